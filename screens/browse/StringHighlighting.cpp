/*
 * Marks the words of a search in bold: the search is cut at spaces, each word is looked up in the
 * text, and its ranges get a bold font from a per-name cache.
 */
#include "screens/browse/StringHighlighting.h"

#include <map>
#include <string>

#include "foundation/StringUtils.h"

namespace tunora::Time {

ui::Font boldVariant(const ui::Font& font) {
    static std::map<std::string, ui::Font> cache;
    auto it = cache.find(font.fontName());
    if (it == cache.end()) {
        const ui::Font bold(font.fontName(), font.familyName(), font.pointSize(), 700,
                            font.isItalic(), font.isCondensed());
        it = cache.emplace(font.fontName(), bold).first;
    }
    // The cached font keeps the size it was first made with, so the size asked for is set here.
    return it->second.fontWithSize(font.pointSize());
}

ui::AttributedString highlightedForString(std::string_view text, std::string_view search,
                                          const ui::Font& font) {
    ui::AttributedString out{std::string(text)};
    ui::TextAttributes bold;
    bold.font = boldVariant(font);
    std::size_t start = 0;
    // At start == size, substr gives an empty word: "rock " yields "rock", then "" at 5.
    while (start <= search.size()) {
        const auto end = search.find(' ', start);
        const auto word = search.substr(start, end == std::string_view::npos ? end : end - start);
        // Byte ranges: the attributed string's own units.
        for (const auto& r : foundation::StringUtils::rangesOfString(
                 text, word, true, false, foundation::StringUtils::Units::UTF8))
            out.addAttributes(bold, r.location, r.length);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace tunora::Time
