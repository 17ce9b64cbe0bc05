/*
 * Supplies the app's colours from two sources, a palette file looked up by name and constants
 * written in code, and converts colours to and from hex and integers. Named colours go through
 * namedColor to a palette that is loaded on first use and then shared. The remaining functions
 * compute a new colour from one passed in, from an image or from a team name, and leave their
 * input unchanged.
 */
#include "toolkit/UIColorRadio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/StringUtils.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"

namespace tunora::UIColorRadio {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// "RRGGBB" or "RRGGBBAA"; nothing for any other text.
std::optional<ui::Color> parseCatalogueValue(const std::string& text) {
    // The length and digit checks come first so that stoul cannot throw: the text is all hex and
    // at most 32 bits wide.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const unsigned long v = std::stoul(text, nullptr, 16);
    // Each shift brings one byte to the bottom and the mask isolates it: "43C61E" gives 67, 198,
    // 30.
    if (text.size() == 6) return ui::Color::rgb255(int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255));
    // With eight digits the alpha is the lowest byte, so the colours sit 8 bits higher than in the
    // short form; an alpha of "80" is 128 / 255, about 0.5.
    return ui::Color::rgb255(int(v >> 24 & 255), int(v >> 16 & 255), int(v >> 8 & 255),
                             double(v & 255) / 255.0);
}

// The palette, read once: the file is small and the values do not change while running.
const std::map<std::string, ui::Color, std::less<>>& catalogue() {
    // Initialised once, even with several threads calling, and never deleted, so references into
    // the map stay valid until the process ends. A failed load leaves the map empty for good, and
    // each lookup then returns the fallback colour.
    static const auto* colors = [] {
        auto* out = new std::map<std::string, ui::Color, std::less<>>();
        auto path = foundation::Bundle::mainBundle().pathForResource("Colors", "plist");
        if (!path) {
            generalLog().error("Colour palette Colors.plist is missing");
            return out;
        }
        auto doc = foundation::plist::readFile(*path);
        if (!doc.ok()) {
            generalLog().error("Colour palette Colors.plist cannot be read");
            return out;
        }
        const foundation::Value& root = doc.value().value;
        for (const auto& [name, entry] : root.dictionaryValue()) {
            auto any = parseCatalogueValue(entry["any"].string());
            // An entry without a valid "any" value is left out entirely, even if its "dark" value
            // is valid; without a valid "dark" value, "any" alone is used.
            if (!any) continue;
            auto dark = parseCatalogueValue(entry["dark"].string());
            (*out)[name] = dark ? ui::Color::withDark(*any, *dark) : *any;
        }
        return out;
    }();
    return *colors;
}

ui::Color fixed(int r, int g, int b, double a = 1) { return ui::Color::rgb255(r, g, b, a); }

// Applies f to red, green and blue and keeps alpha. The dark variant is changed only when the
// colour has one. The amount is a parameter because f is a plain function pointer, which a lambda
// with captures cannot become.
ui::Color mapComponents(const ui::Color& color, double (*f)(double, double), double amount) {
    ui::Color out = color;
    out.r = f(color.r, amount), out.g = f(color.g, amount), out.b = f(color.b, amount);
    if (color.dynamic) out.dr = f(color.dr, amount), out.dg = f(color.dg, amount), out.db = f(color.db, amount);
    return out;
}

}  // namespace

ui::Color namedColor(std::string_view name) {
    const auto& colors = catalogue();
    if (auto it = colors.find(name); it != colors.end()) return it->second;
    generalLog().error("No palette colour named " + std::string(name));
    // Full magenta stands out on screen, so a misspelt or missing name is noticed without stopping
    // the app.
    return ui::Color(1, 0, 1, 1);
}

// These accessors depend on the exact spelling of the palette keys: renaming a key in the file
// turns its colour into the magenta fallback.
ui::Color grey100FixColor() { return namedColor("Grey100Fix"); }
ui::Color grey0FixColor() { return namedColor("Grey0Fix"); }
ui::Color grey100Color() { return namedColor("Grey100"); }
ui::Color grey80Color() { return namedColor("Grey80"); }
ui::Color grey80FixColor() { return namedColor("Grey80Fix"); }
ui::Color grey70Color() { return namedColor("Grey70"); }
ui::Color grey60Color() { return namedColor("Grey60"); }
ui::Color grey50Color() { return namedColor("Grey50"); }
ui::Color grey20Color() { return namedColor("Grey20"); }
ui::Color grey10Color() { return namedColor("Grey10"); }
ui::Color grey5Color() { return namedColor("Grey5"); }
ui::Color grey0Color() { return namedColor("Grey0"); }
ui::Color radioGreenColor() { return namedColor("RadioGreen"); }
ui::Color brickRedColor() { return namedColor("BrickRed"); }
ui::Color swipeRedColor() { return namedColor("SwipeRed"); }
ui::Color vantraPinkColor() { return namedColor("VantraPink"); }

// The colours from here on are written in code and do not need the palette file.
ui::Color tnr_bodyTextColor() { return fixed(41, 43, 47); }
// Derived from the body text colour, so a change there carries over to this one and to the section
// header colour.
ui::Color tnr_secondaryBodyTextColor() { return tnr_bodyTextColor().withAlpha(0.4); }
ui::Color tnr_sectionHeaderTextColor() { return tnr_bodyTextColor().withAlpha(0.6); }
ui::Color tnr_editButtonTextColor() { return fixed(41, 43, 47); }
ui::Color tnr_seeAllTextColor() { return fixed(41, 43, 47); }
ui::Color tnr_nameTitleTextColor() { return fixed(41, 43, 47); }
ui::Color tnr_boxTextColor() { return fixed(238, 238, 238); }
ui::Color tnr_headerTextColor() { return ui::Color(1, 1, 1, 1); }
ui::Color tnr_highlightTextColor() { return fixed(67, 198, 30); }
ui::Color tnr_buttonEnabledBackgroundColor() { return fixed(67, 198, 30); }
ui::Color tnr_buttonDisabledBackgroundColor() { return fixed(147, 149, 152); }
ui::Color tnr_viewBackgroundColor() { return ui::Color::white(245 / 255.0); }
ui::Color tnr_tableviewBackgroundColor() { return ui::Color::white(); }
ui::Color tnr_itemBackgroundColor() { return ui::Color::white(1); }
ui::Color tnr_selectionBackgroundColor() { return fixed(55, 59, 61, 0.8); }
ui::Color tnr_headerBackgroundColor() { return fixed(222, 222, 222); }
ui::Color tnr_logoFrameColor() { return fixed(188, 190, 192); }
ui::Color tnr_mandatoryControlBackgroundColor() { return fixed(225, 67, 0); }
ui::Color tnr_tableViewSeparatorColor() { return fixed(41, 43, 47, 0.2); }

std::shared_ptr<ui::GradientLayer> tnr_darkBackgroundGradient() {
    auto layer = ui::GradientLayer::create();
    layer->setColors({fixed(55, 57, 58), fixed(55, 57, 58), fixed(27, 28, 26)});
    // The first two stops share one colour, so the first 4% stays flat and the fade to the darker
    // tone fills the rest.
    layer->setLocations({0, 0.04, 1});
    return layer;
}

// Reads leniently: leading white space and a 0x prefix are skipped, and reading ends at the first
// character that is not a hex digit. Empty text, or text starting with "#", therefore gives 0,
// which is opaque black.
ui::Color colorFromHexString(std::string_view hex) {
    std::size_t i = 0;
    while (i < hex.size() && std::isspace(static_cast<unsigned char>(hex[i]))) ++i;
    if (i + 1 < hex.size() && hex[i] == '0' && (hex[i + 1] == 'x' || hex[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
        // Each digit moves the earlier ones up by four bits. With more than six digits only the
        // last six count, because the components are taken from the low 24 bits.
        value = value << 4 | std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return ui::Color(double(value >> 16 & 255) / 255, double(value >> 8 & 255) / 255,
                     double(value & 255) / 255, 1);
}

ui::Color colorFromInt(std::int64_t value) {
    // The detour through float rounds each component to single precision, so it can differ in the
    // last digits from the same colour made by colorFromHexString; compare the two with a
    // tolerance. Bits above the low 24 are ignored.
    auto part = [&](int shift) { return double(float(double(value >> shift & 255) / 255.0)); };
    return ui::Color(part(16), part(8), part(0), 1);
}

std::uint32_t hexValue(const ui::Color& color) {
    // Adding 0.5 before the cut rounds to the nearest byte: 0.5 becomes 128. Clamping keeps a
    // component outside 0 to 1 from spilling into its neighbour's bits.
    auto part = [](double c) { return std::uint32_t(std::clamp(c, 0.0, 1.0) * 255 + 0.5); };
    // Alpha and the dark variant are not part of the result.
    return part(color.r) << 16 | part(color.g) << 8 | part(color.b);
}

ui::Color darkerColor(const ui::Color& color) {
    // Subtracts a fixed step and not a share: 0.5 becomes 0.4, and 0.05 stops at 0. The amount
    // passed is unused.
    return mapComponents(color, [](double c, double) { return std::max(c - 0.1, 0.0); }, 0);
}

// The percentage is added to each component, not multiplied: 20 turns 0.5 into 0.7, and 0.9 into 1
// because of the cap.
ui::Color adjustBy(const ui::Color& color, double percentage) {
    return mapComponents(
        color, [](double c, double amount) { return std::min(c + amount, 1.0); }, percentage / 100);
}

ui::Color lighterBy(const ui::Color& color, double percentage) {
    // The sign of the percentage is dropped, so -20 lightens just as 20 does; darkerBy likewise
    // darkens for either sign.
    return adjustBy(color, std::abs(percentage));
}

ui::Color darkerBy(const ui::Color& color, double percentage) {
    return adjustBy(color, -std::abs(percentage));
}

ui::Color tnr_averageColorFromImage(const ui::Image& image) {
    auto average = image.averageColor();
    // An image that yields no average gives a transparent colour, so callers need no separate
    // check.
    if (!average) return ui::Color::clear();
    // One premultiplied pixel, its bytes read back as they are.
    auto byte = [](double c) { return std::round(std::clamp(c, 0.0, 1.0) * 255) / 255; };
    // Alpha is rounded to a byte first and then multiplied into the colours. An opaque image keeps
    // its average, while full red at alpha 0.5 gives 128 / 255 for both red and alpha.
    const double a = byte(average->a);
    return ui::Color(byte(average->r * a), byte(average->g * a), byte(average->b * a), a);
}

ui::Color colorForTeamName(std::string_view teamName) {
    static constexpr std::pair<std::string_view, std::string_view> kClubs[] = {
        {"heidenheim", "E2001A"}, {"köln", "ED1C24"},       {"berlin", "D4011D"},
        {"mainz", "C3141E"},      {"hoffenheim", "00559E"}, {"augsburg", "FFFFFF"},
        {"leverkusen", "E22726"}, {"bayern", "DC052D"},     {"dortmund", "FDE100"},
        {"gladbach", "E2001A"},   {"darmstadt", "004A9C"},  {"frankfurt", "CD0303"},
        {"freiburg", "D12E2E"},   {"leipzig", "FFFFFF"},    {"stuttgart", "FFFFFF"},
        {"bochum", "005CA9"},     {"bremen", "1D9053"},     {"wolfsburg", "52A600"},
    };
    // The fragments in the table are lower case, so the name is folded before the search.
    const std::string name = foundation::StringUtils::lowercase(teamName);
    // A fragment may stand anywhere in the name, and the first match in table order wins: a name
    // holding both "bremen" and "berlin" gets the colour for "berlin".
    for (const auto& [fragment, hex] : kClubs)
        if (name.find(fragment) != std::string::npos) return colorFromHexString(hex);
    // The platform's system purple.
    return ui::Color::rgb255(175, 82, 222);
}

}  // namespace tunora::UIColorRadio
