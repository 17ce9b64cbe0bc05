/*
 * Reduces an image to a few representative colours, working on a grid of its sufficiently opaque
 * pixels. One path groups the samples by k-means and returns the group means by size. The other
 * counts them in coarse colour boxes, converts each box's mean to HSL and picks the best match for
 * each of six swatch targets. Both are deterministic, because neither the sampling, the seeding
 * nor the tie-breaking uses random numbers.
 */
#include "ui/ImagePalette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "ui/Image.h"

namespace ui {
namespace {

// Un-premultiplied channels from 0 to 1.
struct Sample {
    double r, g, b;
};

std::vector<Sample> samplePixels(const Image& image, int maxSamples) {
    std::vector<Sample> out;
    int w = image.pixelWidth(), h = image.pixelHeight();
    if (w == 0 || h == 0) return out;
    long total = long(w) * h;
    // The step is rounded down, so maxSamples is a target and not a limit. A 640 x 640 image with
    // 4096 wanted gives step 10 and 64 x 64 samples; 1000 x 1000 gives step 15 and 67 x 67, which
    // is 4489.
    int step = std::max(1, int(std::sqrt(double(total) / std::max(1, maxSamples))));
    const std::uint32_t* px = image.pixels();
    for (int y = step / 2; y < h; y += step) {
        for (int x = step / 2; x < w; x += step) {
            std::uint32_t v = px[std::size_t(y) * w + x];
            unsigned a = v >> 24;
            if (a < 128) continue;  // mostly transparent pixels carry no colour
            // Dividing by alpha undoes the premultiplication: a red byte of 64 at alpha 128
            // becomes 0.5. The test above also keeps a zero alpha away from this division.
            out.push_back({((v >> 16) & 255) / 255.0 * 255 / a, ((v >> 8) & 255) / 255.0 * 255 / a,
                           (v & 255) / 255.0 * 255 / a});
        }
    }
    return out;
}

// Squared distance, enough for comparisons without a root; black to white is 3.
double dist2(const Sample& a, const Sample& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// All three results lie in 0 to 1, hue included. For (1, 0.5, 0) lightness is 0.5, saturation 1
// and hue 0.5 / 6, about 0.083. Greys return early with zero hue and saturation, which avoids
// dividing by a zero spread.
void toHSL(double r, double g, double b, double& h, double& s, double& l) {
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    if (mx == mn) {
        h = s = 0;
        return;
    }
    double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h /= 6;
}

}  // namespace

std::vector<Color> ImagePalette::dominantColors(const Image& image, int maxColors, int maxSamples) {
    std::vector<Sample> samples = samplePixels(image, maxSamples);
    if (samples.empty() || maxColors <= 0) return {};
    // k-means seeded by farthest points (deterministic), a few rounds.
    std::vector<Sample> centres{samples[0]};
    // Each new seed is the sample farthest from its nearest existing centre; on a tie the earlier
    // sample wins.
    while (int(centres.size()) < maxColors) {
        double best = 0;
        std::size_t bestIdx = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double d = 1e9;
            for (auto& c : centres) d = std::min(d, dist2(samples[i], c));
            if (d > best) best = d, bestIdx = i;
        }
        // This is a distance of 0.1, so fewer than maxColors groups may result. Greys 0.05 apart
        // give 0.0075 and stay together.
        if (best < 0.01) break;  // the rest are near an existing group
        centres.push_back(samples[bestIdx]);
    }
    std::vector<int> assign(samples.size(), 0);
    std::vector<int> counts(centres.size(), 0);
    for (int round = 0; round < 8; ++round) {
        std::vector<Sample> sums(centres.size(), {0, 0, 0});
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            int best = 0;
            double bd = 1e9;
            for (std::size_t c = 0; c < centres.size(); ++c) {
                double d = dist2(samples[i], centres[c]);
                if (d < bd) bd = d, best = int(c);
            }
            assign[i] = best;
            sums[best].r += samples[i].r, sums[best].g += samples[i].g,
                sums[best].b += samples[i].b;
            ++counts[best];
        }
        // A group left empty keeps its old centre, which avoids a division by zero and lets it
        // gain samples in a later round.
        for (std::size_t c = 0; c < centres.size(); ++c)
            if (counts[c])
                centres[c] = {sums[c].r / counts[c], sums[c].g / counts[c], sums[c].b / counts[c]};
    }
    std::vector<std::size_t> order(centres.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so groups of equal size stay in seeding order. Groups still empty after the last
    // round are left out below.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    std::vector<Color> out;
    for (std::size_t i : order)
        if (counts[i]) out.emplace_back(centres[i].r, centres[i].g, centres[i].b, 1.0);
    return out;
}

ImagePalette ImagePalette::from(const Image& image) {
    ImagePalette palette;
    std::vector<Sample> samples = samplePixels(image, 16384);
    // Group into 5-bit-per-channel boxes; each box is a candidate swatch.
    std::map<int, std::pair<Sample, int>> boxes;
    for (auto& s : samples) {
        // The factor stays just under 32 so that a full channel gives 31 and does not spill into
        // its neighbour's bits. (1, 0.5, 0) gives 31, 15 and 0, hence key 32224.
        int key = (int(s.r * 31.999) << 10) | (int(s.g * 31.999) << 5) | int(s.b * 31.999);
        auto& box = boxes[key];
        box.first.r += s.r, box.first.g += s.g, box.first.b += s.b;
        ++box.second;
    }
    struct Candidate {
        Color color;
        // Counts samples, not image pixels.
        int population;
        double h, s, l;
        bool used = false;
    };
    std::vector<Candidate> cands;
    int maxPop = 1;
    for (auto& [key, box] : boxes) {
        Candidate c{Color(box.first.r / box.second, box.first.g / box.second,
                          box.first.b / box.second, 1.0),
                    box.second, 0, 0, 0};
        toHSL(c.color.r, c.color.g, c.color.b, c.h, c.s, c.l);
        maxPop = std::max(maxPop, c.population);
        cands.push_back(c);
    }
    // A slot of the palette to fill, with the accepted ranges and ideal values of lightness and
    // saturation.
    struct Target {
        std::optional<Swatch>* slot;
        double minL, targetL, maxL, minS, targetS, maxS;
    };
    std::array<Target, 6> targets{{
        {&palette.vibrant, 0.3, 0.5, 0.7, 0.35, 1.0, 1.0},
        {&palette.lightVibrant, 0.55, 0.74, 1.0, 0.35, 1.0, 1.0},
        {&palette.darkVibrant, 0.0, 0.26, 0.45, 0.35, 1.0, 1.0},
        {&palette.muted, 0.3, 0.5, 0.7, 0.0, 0.3, 0.4},
        {&palette.lightMuted, 0.55, 0.74, 1.0, 0.0, 0.3, 0.4},
        {&palette.darkMuted, 0.0, 0.26, 0.45, 0.0, 0.3, 0.4},
    }};
    // The order matters, because a chosen candidate is taken. One with saturation 0.9 and
    // lightness 0.6 fits both vibrant and lightVibrant, and vibrant chooses first.
    for (auto& t : targets) {
        Candidate* best = nullptr;
        double bestScore = -1;
        for (auto& c : cands) {
            if (c.used || c.s < t.minS || c.s > t.maxS || c.l < t.minL || c.l > t.maxL) continue;
            // Lightness weighs most and population least: saturation 0.8, lightness 0.5 and half
            // the largest population score 2.4 + 6.5 + 0.25 = 9.15 for vibrant.
            double score = (1 - std::fabs(c.s - t.targetS)) * 3 +
                           (1 - std::fabs(c.l - t.targetL)) * 6.5 +
                           double(c.population) / maxPop * 0.5;
            if (score > bestScore) bestScore = score, best = &c;
        }
        // With no candidate in range the slot stays nullopt.
        if (best) {
            best->used = true;
            *t.slot = Swatch{best->color, best->population};
        }
    }
    return palette;
}

}  // namespace ui
