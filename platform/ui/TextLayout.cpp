#include "ui/internal/TextLayout.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"
#include "ui/Screen.h"

namespace ui {

namespace {

// Pango's font map is not thread-safe: every use of the shared context holds this lock (the
// main thread, and the warm-up below). Never destroyed: the warm-up may outlive exit's
// destructors.
std::mutex& textLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Callers waiting for the lock; the warm-up lets them go first, so that a screen's text never
// waits for more than the one font being warmed.
std::atomic<int> gWaiting{0};
// Set at exit: the warm-up stops after its current step.
std::atomic<bool> gStopWarming{false};

struct TextLock {
    TextLock() {
        ++gWaiting;
        textLock().lock();
        --gWaiting;
    }
    ~TextLock() { textLock().unlock(); }
    TextLock(const TextLock&) = delete;
    TextLock& operator=(const TextLock&) = delete;
};

PangoContext* sharedContext() {
    static PangoContext* ctx = [] {
        // Pango's font map starts fontconfig on a thread of its own, which reads the
        // environment while loading the configuration; started here first, that thread finds
        // it loaded and reads nothing.
        FcInit();
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, opts);
        cairo_font_options_destroy(opts);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return ctx;
}

PangoFontDescription* describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.familyName().c_str());
    pango_font_description_set_weight(d, PangoWeight(f.weight()));
    pango_font_description_set_style(d, f.isItalic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    if (f.isCondensed()) pango_font_description_set_stretch(d, PANGO_STRETCH_CONDENSED);
    pango_font_description_set_absolute_size(d, f.pointSize() * PANGO_SCALE);
    return d;
}

guint16 channel(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

thread_local long tShapings = 0;

// `withColour` false: the base colour is left to cairo's source at drawing, so that one shaped
// layout serves every colour (a label is measured without its colour, then drawn with it).
// `length`: the text's first bytes only (the attributes past them go unused).
LayoutPtr makeLayout(const TextLayoutSpec& spec, int maxLines, bool withColour,
                     std::size_t length = std::string::npos) {
    ++tShapings;
    LayoutPtr layout(pango_layout_new(sharedContext()));
    const std::string& text = spec.text.string();
    pango_layout_set_text(layout.get(), text.c_str(), int(std::min(length, text.size())));
    PangoFontDescription* base = describe(spec.font);
    pango_layout_set_font_description(layout.get(), base);
    pango_font_description_free(base);

    PangoAttrList* attrs = pango_attr_list_new();
    auto insert = [&](PangoAttribute* a, std::size_t start, std::size_t len) {
        a->start_index = guint(start);
        a->end_index = guint(start + len);
        pango_attr_list_insert(attrs, a);
    };
    if (withColour) {
        PangoAttribute* fg = pango_attr_foreground_new(channel(spec.color.r), channel(spec.color.g),
                                                       channel(spec.color.b));
        fg->start_index = 0;
        fg->end_index = G_MAXUINT;
        pango_attr_list_insert(attrs, fg);
        if (spec.color.a < 1) {
            PangoAttribute* al = pango_attr_foreground_alpha_new(channel(spec.color.a));
            al->start_index = 0;
            al->end_index = G_MAXUINT;
            pango_attr_list_insert(attrs, al);
        }
    }
    std::optional<ParagraphStyle> paragraph;
    for (const auto& run : spec.text.runs()) {
        const TextAttributes& a = run.attributes;
        if (a.font) {
            PangoFontDescription* d = describe(*a.font);
            insert(pango_attr_font_desc_new(d), run.start, run.length);
            pango_font_description_free(d);
        }
        if (a.foregroundColor) {
            const Color c = a.foregroundColor->resolved(spec.dark);
            insert(pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), run.start,
                   run.length);
            insert(pango_attr_foreground_alpha_new(channel(c.a)), run.start, run.length);
        }
        if (a.backgroundColor) {
            const Color c = a.backgroundColor->resolved(spec.dark);
            insert(pango_attr_background_new(channel(c.r), channel(c.g), channel(c.b)), run.start,
                   run.length);
            insert(pango_attr_background_alpha_new(channel(c.a)), run.start, run.length);
        }
        if (a.underline && *a.underline)
            insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run.start, run.length);
        if (a.strikethrough && *a.strikethrough)
            insert(pango_attr_strikethrough_new(TRUE), run.start, run.length);
        if (a.kern)
            insert(pango_attr_letter_spacing_new(int(*a.kern * PANGO_SCALE)), run.start,
                   run.length);
        if (a.paragraphStyle && !paragraph) paragraph = a.paragraphStyle;
    }
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);

    TextAlignment align = paragraph ? paragraph->alignment : spec.alignment;
    if (paragraph && paragraph->alignment == TextAlignment::Natural) align = spec.alignment;
    switch (align) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_justify(layout.get(), TRUE);
            break;
        default:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
    }
    if (paragraph) {
        pango_layout_set_spacing(layout.get(), int(paragraph->lineSpacing * PANGO_SCALE));
        if (paragraph->lineHeightMultiple > 0)
            pango_layout_set_line_spacing(layout.get(), float(paragraph->lineHeightMultiple));
        pango_layout_set_indent(
            layout.get(),
            int((paragraph->firstLineHeadIndent - paragraph->headIndent) * PANGO_SCALE));
    }

    LineBreakMode mode = spec.lineBreakMode;
    bool wraps = spec.width > 0 && mode != LineBreakMode::ByClipping && maxLines != 1;
    bool truncates = mode == LineBreakMode::ByTruncatingHead ||
                     mode == LineBreakMode::ByTruncatingTail ||
                     mode == LineBreakMode::ByTruncatingMiddle;
    // Pango widths are ints in 1/1024 points: a width past that range (a "no limit" of 1e9)
    // means no width at all.
    if (spec.width > 0 && (wraps || truncates) && spec.width * PANGO_SCALE < double(INT_MAX))
        pango_layout_set_width(layout.get(), int(spec.width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), mode == LineBreakMode::ByCharWrapping
                                            ? PANGO_WRAP_CHAR
                                            : PANGO_WRAP_WORD_CHAR);
    if (truncates && spec.width > 0) {
        pango_layout_set_ellipsize(
            layout.get(), mode == LineBreakMode::ByTruncatingHead     ? PANGO_ELLIPSIZE_START
                          : mode == LineBreakMode::ByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                      : PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout.get(), maxLines > 0 ? -maxLines : -1000000);
    }
    return layout;
}

bool truncatingMode(LineBreakMode mode) {
    return mode == LineBreakMode::ByTruncatingHead || mode == LineBreakMode::ByTruncatingTail ||
           mode == LineBreakMode::ByTruncatingMiddle;
}

// The width makeLayout gives Pango for these lines, or -1 when it gives none.
double appliedWidth(const TextLayoutSpec& spec, int maxLines) {
    const LineBreakMode mode = spec.lineBreakMode;
    const bool wraps = spec.width > 0 && mode != LineBreakMode::ByClipping && maxLines != 1;
    if (spec.width > 0 && (wraps || truncatingMode(mode)) &&
        spec.width * PANGO_SCALE < double(INT_MAX))
        return spec.width;
    return -1;
}

template <class T>
void putValue(std::string& key, const T& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putString(std::string& key, const std::string& s) {
    putValue(key, s.size());
    key += s;
}

void putFont(std::string& key, const Font& f) {
    putString(key, f.familyName());
    putValue(key, f.weight());
    putValue(key, f.isItalic());
    putValue(key, f.isCondensed());
    putValue(key, f.pointSize());
}

void putColor(std::string& key, const Color& c) {
    putValue(key, c.r), putValue(key, c.g), putValue(key, c.b), putValue(key, c.a);
}

// Everything makeLayout (without the colour) hands Pango, in a canonical form: the line limit
// only where it changes the layout, the width only where it is applied.
std::string layoutKey(const TextLayoutSpec& spec, int maxLines) {
    std::string key;
    key.reserve(spec.text.length() + 64 + spec.text.runs().size() * 48);
    const bool truncates = truncatingMode(spec.lineBreakMode);
    putFont(key, spec.font);
    putValue(key, int(spec.alignment));
    putValue(key, int(spec.lineBreakMode));
    putValue(key, truncates && spec.width > 0 ? maxLines : (maxLines == 1 ? 1 : 0));
    const double width = appliedWidth(spec, maxLines);
    putValue(key, width > 0 ? width : (truncates && spec.width > 0 ? -2.0 : -1.0));
    putValue(key, spec.text.runs().size());
    for (const auto& run : spec.text.runs()) {
        const TextAttributes& a = run.attributes;
        putValue(key, run.start), putValue(key, run.length);
        key += char(a.font ? 1 : 0);
        if (a.font) putFont(key, *a.font);
        key += char(a.foregroundColor ? 1 : 0);
        if (a.foregroundColor) putColor(key, a.foregroundColor->resolved(spec.dark));
        key += char(a.backgroundColor ? 1 : 0);
        if (a.backgroundColor) putColor(key, a.backgroundColor->resolved(spec.dark));
        key += char(a.underline && *a.underline ? 1 : 0);
        key += char(a.strikethrough && *a.strikethrough ? 1 : 0);
        key += char(a.kern ? 1 : 0);
        if (a.kern) putValue(key, *a.kern);
        key += char(a.paragraphStyle ? 1 : 0);
        if (a.paragraphStyle) {
            const ParagraphStyle& p = *a.paragraphStyle;
            putValue(key, int(p.alignment));
            putValue(key, p.lineSpacing), putValue(key, p.firstLineHeadIndent);
            putValue(key, p.headIndent), putValue(key, p.lineHeightMultiple);
        }
    }
    putString(key, spec.text.string());
    return key;
}

// Shaping is most of what text costs, and a label's text is shaped again and again: measured
// with its line limit, without it (to know whether it is cut), then drawn. Layouts are kept by
// what shapes them, the most recently used first, so each of these after the first is free.
class LayoutCache {
public:
    PangoLayout* find(const std::string& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        uses_.splice(uses_.begin(), uses_, it->second.use);
        return it->second.layout.get();
    }
    PangoLayout* insert(std::string key, PangoLayout* layout) {
        g_object_ref(layout);
        bytes_ += key.size();
        auto [it, added] = entries_.try_emplace(std::move(key));
        if (!added) bytes_ -= it->first.size();
        it->second.layout.reset(layout);
        if (added) {
            uses_.push_front(&it->first);
            it->second.use = uses_.begin();
        }
        while (entries_.size() > kEntries || (bytes_ > kBytes && entries_.size() > 1)) {
            auto last = entries_.find(*uses_.back());
            bytes_ -= last->first.size();
            uses_.pop_back();
            entries_.erase(last);
        }
        return layout;
    }

    void clear() {
        entries_.clear();
        uses_.clear();
        bytes_ = 0;
    }

private:
    // About two screens of labels. A layout holds some tens of bytes per byte of its text:
    // the bound on the texts' bytes keeps a few long ones from holding many megabytes.
    static constexpr std::size_t kEntries = 160;
    static constexpr std::size_t kBytes = std::size_t(256) << 10;
    struct Entry {
        LayoutPtr layout;
        std::list<const std::string*>::iterator use;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::list<const std::string*> uses_;
    std::size_t bytes_ = 0;
};

// Under the text lock, like the font map.
LayoutCache& layoutCache() {
    static auto* cache = new LayoutCache;
    return *cache;
}
// Set by the warm-up for its steps: its texts are nobody's, they would only push out a
// screen's.
bool gUncached = false;
// Off in tests only: every use shapes anew, the colour in the layout.
bool gKeeps = true;

// A layout of the cache (a reference of its own: a later insertion may drop the cache's) or
// one made for this use only.
struct LayoutRef {
    LayoutPtr layout;
    bool kept = false;
    PangoLayout* get() const { return layout.get(); }
};

LayoutRef kept(PangoLayout* layout) {
    return {LayoutPtr(PANGO_LAYOUT(g_object_ref(layout))), true};
}

LayoutRef uncachedLayout(const TextLayoutSpec& spec, int maxLines, bool withColour) {
    return {makeLayout(spec, maxLines, withColour), false};
}

TextLayoutSpec withoutLineLimit(const TextLayoutSpec& spec) {
    TextLayoutSpec unlimited = spec;
    unlimited.numberOfLines = 0;
    unlimited.lineBreakMode = LineBreakMode::ByWordWrapping;
    return unlimited;
}

// Where a text cut at its end after `maxLines` lines may end without changing what is shown:
// after the line that follows them in its wrapped layout `full`. Its last shown line takes
// the rest of its paragraph and is cut to the width at the end, keeping no more of it than
// fits; the next line already holds more than that. One paragraph only: each paragraph of a
// text would show its own first lines. npos when the whole text is needed.
std::size_t tailCutEnd(PangoLayout* full, int maxLines) {
    if (maxLines < 1 || pango_layout_get_line_count(full) <= maxLines + 1) return std::string::npos;
    int index = 0;
    std::size_t end = std::string::npos;
    for (GSList* l = pango_layout_get_lines_readonly(full); l; l = l->next, ++index) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        if (index > 0 && line->is_paragraph_start) return std::string::npos;
        if (index == maxLines) end = std::size_t(line->start_index + line->length);
    }
    return end;
}

// The layout of `spec` cut at `maxLines`, shaped once per text, width and attributes. With
// the text's wrapped layout at hand (a measure makes it first): a text that needs no more
// than `maxLines` lines is cut at nothing, its truncating layout is its wrapped one; a text
// cut at its end shapes only the lines up to the cut, not the rest of a long paragraph.
LayoutRef layoutFor(const TextLayoutSpec& spec, int maxLines) {
    if (!gKeeps) return uncachedLayout(spec, maxLines, true);
    if (gUncached) return uncachedLayout(spec, maxLines, false);
    LayoutCache& cache = layoutCache();
    std::string key = layoutKey(spec, maxLines);
    if (PangoLayout* hit = cache.find(key)) return kept(hit);
    std::size_t length = std::string::npos;
    if (truncatingMode(spec.lineBreakMode) && appliedWidth(spec, maxLines) > 0) {
        const TextLayoutSpec unlimited = withoutLineLimit(spec);
        if (PangoLayout* full = cache.find(layoutKey(unlimited, 0))) {
            if (maxLines <= 0 || pango_layout_get_line_count(full) <= maxLines)
                return kept(cache.insert(std::move(key), full));
            if (spec.lineBreakMode == LineBreakMode::ByTruncatingTail)
                length = tailCutEnd(full, maxLines);
        }
    }
    LayoutPtr made = makeLayout(spec, maxLines, false, length);
    return kept(cache.insert(std::move(key), made.get()));
}

// Height of the first `lines` lines in Pango units.
int heightOfLines(PangoLayout* layout, int lines) {
    int count = pango_layout_get_line_count(layout);
    if (lines <= 0 || lines >= count) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return logical.height;
    }
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int bottom = 0;
    for (int i = 0; i < lines; ++i) {
        int y0, y1;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        bottom = y1;
        if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    return bottom;
}

double ceilHalf(double v) { return std::ceil(v * 2 - 1e-6) / 2; }

TextMeasure measureTextLocked(const TextLayoutSpec& spec) {
    TextMeasure m;
    if (spec.text.empty()) return m;
    // Lines the text needs without a line limit: the layout below when it had none (no limit
    // and word wrapping, or no width to wrap or cut at), else one of its own, made first so
    // that a text the limit does not cut is shaped once.
    const bool widthApplies = spec.width > 0 && spec.width * PANGO_SCALE < double(INT_MAX);
    const bool ownTotal =
        (spec.numberOfLines == 0 && spec.lineBreakMode == LineBreakMode::ByWordWrapping) ||
        !widthApplies;
    LayoutRef full;
    if (!ownTotal) full = layoutFor(withoutLineLimit(spec), 0);
    LayoutRef layout = layoutFor(spec, spec.numberOfLines);
    int lines = pango_layout_get_line_count(layout.get());
    int shown = spec.numberOfLines > 0 ? std::min(lines, spec.numberOfLines) : lines;
    int height = heightOfLines(layout.get(), shown);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    double width = double(logical.width) / PANGO_SCALE;
    if (spec.width > 0) width = std::min(width, spec.width);
    m.size = {ceilHalf(width), ceilHalf(double(height) / PANGO_SCALE)};
    m.lineCount = shown;
    m.truncated = pango_layout_is_ellipsized(layout.get()) || shown < lines;
    if (spec.lineBreakMode == LineBreakMode::ByClipping && spec.width > 0 &&
        double(logical.width) / PANGO_SCALE > spec.width)
        m.truncated = true;
    m.totalLines = pango_layout_get_line_count(ownTotal ? layout.get() : full.get());
    return m;
}

guint16 drawnAlpha(double a) { return a < 1 ? channel(a) : guint16(65535); }

void drawTextLocked(void* cairo, const TextLayoutSpec& spec, const Rect& rect,
                    bool centreVertically) {
    if (spec.text.empty()) return;
    auto* cr = static_cast<cairo_t*>(cairo);
    // The base colour is cairo's source, as Pango would set it from an attribute; an alpha
    // of zero is no alpha to Pango, so that colour keeps its attribute.
    const bool sourceColour = gKeeps && drawnAlpha(spec.color.a) != 0;
    LayoutRef layout = sourceColour ? layoutFor(spec, spec.numberOfLines)
                                    : uncachedLayout(spec, spec.numberOfLines, true);
    // A layout is drawn at the width it was shaped at; a kept one is not changed.
    const int drawWidth = int(rect.size.width * PANGO_SCALE);
    const int shapedWidth = pango_layout_get_width(layout.get());
    if (layout.kept && shapedWidth >= 0 && shapedWidth != drawWidth)
        layout = uncachedLayout(spec, spec.numberOfLines, !sourceColour);
    int lines = pango_layout_get_line_count(layout.get());
    int shown = spec.numberOfLines > 0 ? std::min(lines, spec.numberOfLines) : lines;
    double height = double(heightOfLines(layout.get(), shown)) / PANGO_SCALE;
    double y = rect.origin.y;
    if (centreVertically) y += std::max(0.0, (rect.size.height - height) / 2);
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // A layout without a width aligns within itself: place it by hand.
    double x = rect.origin.x;
    if (pango_layout_get_width(layout.get()) < 0) {
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        double w = double(logical.width) / PANGO_SCALE;
        if (spec.alignment == TextAlignment::Center) x += (rect.size.width - w) / 2;
        if (spec.alignment == TextAlignment::Right) x += rect.size.width - w;
    } else {
        pango_layout_set_width(layout.get(), drawWidth);
    }
    if (sourceColour)
        cairo_set_source_rgba(cr, channel(spec.color.r) / 65535., channel(spec.color.g) / 65535.,
                              channel(spec.color.b) / 65535., drawnAlpha(spec.color.a) / 65535.);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void fontMetricsLocked(const Font& font, double& ascent, double& descent, double& lineHeight) {
    // Never destroyed, like the lock: the warm-up may still fill it while the process ends.
    static auto& cache =
        *new std::map<std::tuple<std::string, int, bool, bool, double>, std::array<double, 3>>;
    auto key = std::make_tuple(font.familyName(), font.weight(), font.isItalic(),
                               font.isCondensed(), font.pointSize());
    if (auto it = cache.find(key); it != cache.end()) {
        ascent = it->second[0], descent = it->second[1], lineHeight = it->second[2];
        return;
    }
    PangoFontDescription* d = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), d, nullptr);
    ascent = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    descent = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    int h = pango_font_metrics_get_height(m);
    lineHeight = h > 0 ? double(h) / PANGO_SCALE : ascent + descent;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    cache[key] = {ascent, descent, lineHeight};
}

// The system font's regular and bold cuts at the sizes most screens show (rows, details,
// titles): each cut's first use costs about a millisecond (fontconfig's substitution and
// match, the face, its metrics, the glyphs), more than a whole frame of a list when a new
// screen shows several at once. Resolved on a thread of their own after the first window is
// made, so neither the start nor a later screen's first frame pays for them.
void warmFonts(double scale) {
    static const double kSizes[] = {13, 15, 17};
    static const double kWeights[] = {FontWeight::Regular, FontWeight::Bold};
    static const char* const kPieces[] = {"abcdefghijklm", "nopqrstuvwxyz", "ABCDEFGHIJKLM",
                                          "NOPQRSTUVWXYZ", "0123456789",    " .,:;-+/()'\"&%"};
    // Short steps under the lock, each at most a fraction of a millisecond, and none while a
    // caller waits: the screen being made never waits long for the warm-up.
    auto step = [](auto&& work) {
        while (gWaiting.load() > 0 && !gStopWarming.load()) std::this_thread::yield();
        if (gStopWarming.load()) return false;
        std::lock_guard lock(textLock());
        gUncached = true;
        work();
        gUncached = false;
        return true;
    };
    // Wide enough for a piece: only glyphs inside the surface are drawn (and kept).
    const double width = 240, height = 24;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(std::ceil(width * scale)), int(std::ceil(height * scale)));
    auto warmCut = [&](double weight, double size) {
        TextLayoutSpec spec;
        spec.font = Font::systemFontOfSize(size, weight);
        spec.text = AttributedString("Warm");
        if (!step([&] {
                (void)measureTextLocked(spec);
                double ascent, descent, lineHeight;
                fontMetricsLocked(spec.font, ascent, descent, lineHeight);
            }))
            return false;
        // A truncated text shapes its ellipsis with a font set of its own.
        if (!step([&] {
                TextLayoutSpec cut = spec;
                cut.text = AttributedString(std::string(kPieces[0]) + kPieces[1]);
                cut.width = 20;
                (void)measureTextLocked(cut);
            }))
            return false;
        for (const char* piece : kPieces)
            if (!step([&] {
                    spec.text = AttributedString(piece);
                    cairo_t* cr = cairo_create(surface);
                    cairo_scale(cr, scale, scale);
                    drawTextLocked(cr, spec, Rect(0, 0, width, height), false);
                    cairo_destroy(cr);
                }))
                return false;
        return true;
    };
    [&] {
        for (double weight : kWeights)
            for (double size : kSizes)
                if (!warmCut(weight, size)) return;
    }();
    cairo_surface_destroy(surface);
}

// What the libraries read from the environment on their first use of a font (fontconfig's
// default language and debug flags, HarfBuzz's shaper list, FreeType's properties when cairo
// starts its library) is read here, on the thread that makes the first window: a test or the
// program may write the environment later, and glibc's setenv can move it under a reader.
// Cheap (no font is matched); cairo only checks the file of a face it is not asked to open.
void readTheEnvironmentFontsUse() {
    FcPattern* pattern = FcPatternCreate();
    FcDefaultSubstitute(pattern);
    FcPatternDestroy(pattern);
    (void)hb_shape_list_shapers();
    FcPattern* file = FcPatternCreate();
    FcPatternAddString(file, FC_FILE, reinterpret_cast<const FcChar8*>("/dev/null"));
    FcPatternAddInteger(file, FC_INDEX, 0);
    cairo_font_face_destroy(cairo_ft_font_face_create_for_pattern(file));
    FcPatternDestroy(file);
    (void)pango_language_get_default();
}

// HarfBuzz frees its language list and its shared function tables with atexit handlers it
// registers on first use. Made here, before the warm-up's join is registered, they run after
// it at exit: made by the warm-up's first shaping, they ran first and freed what it was using.
// A shaping of one letter with an empty face; no font is opened.
void startTheShapersStatics() {
    (void)hb_language_get_default();
    (void)hb_unicode_funcs_get_default();
    hb_font_t* font = hb_font_create(hb_face_get_empty());
    hb_ot_font_set_funcs(font);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, "a", -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
}

std::thread* gWarmUp = nullptr;

void stopWarmingFonts() {
    gStopWarming = true;
    if (gWarmUp && gWarmUp->joinable()) gWarmUp->join();
}

}  // namespace

void prepareFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        {
            TextLock lock;
            (void)sharedContext();
            readTheEnvironmentFontsUse();
            startTheShapersStatics();
        }
        foundation::DateFormatter::readTheEnvironmentDatesUse();
        // Never destroyed; joined at exit, before the libraries' teardown and the
        // destructors of whatever was made before it.
        const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
        gWarmUp = new std::thread([scale = Screen::mainScreen().scale(),
                                   locale = foundation::Locale::current(),
                                   zone = foundation::TimeZone::current(), &bundle,
                                   localizations = bundle.preferredLocalizations()] {
            warmFonts(scale);
            // ICU's data for the user's locale and zone, about five milliseconds on first
            // use that a screen of dated rows would otherwise pay in its first frame. Not
            // under the text lock: no text waits for it.
            if (!gStopWarming.load()) foundation::DateFormatter::loadSharedData(locale, zone);
            // The strings tables, read and parsed on a screen's first localized text.
            if (!gStopWarming.load()) bundle.loadStringsTables(localizations);
        });
        std::atexit(stopWarmingFonts);
    });
}

long textShapingsOnThisThread() { return tShapings; }

void setKeepsTextLayoutsForTesting(bool keeps) {
    TextLock lock;
    gKeeps = keeps;
    layoutCache().clear();
}

TextMeasure measureText(const TextLayoutSpec& spec) {
    TextLock lock;
    return measureTextLocked(spec);
}

void drawText(void* cairo, const TextLayoutSpec& spec, const Rect& rect, bool centreVertically) {
    TextLock lock;
    drawTextLocked(cairo, spec, rect, centreVertically);
}

void fontMetrics(const Font& font, double& ascent, double& descent, double& lineHeight) {
    TextLock lock;
    fontMetricsLocked(font, ascent, descent, lineHeight);
}

}  // namespace ui
