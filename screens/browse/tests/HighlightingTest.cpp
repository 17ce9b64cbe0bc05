// The words of a search marked in bold: case folded, diacritics kept, byte ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/browse/StringHighlighting.h"
#include "toolkit/UIFontRadio.h"

namespace tunora {
namespace {

// The bold stretches of the text, as "start+length" in bytes.
std::vector<std::string> boldRanges(const ui::AttributedString& s, const ui::Font& bold) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (const auto& run : s.runs()) {
        if (run.attributes.font && *run.attributes.font == bold)
            out.push_back(std::to_string(pos) + "+" + std::to_string(run.length));
        pos += run.length;
    }
    return out;
}

TEST(HighlightingTest, MarksEachWordOfTheSearch) {
    struct Case {
        std::string text, search;
        std::vector<std::string> bold;
    };
    const std::vector<Case> cases = {
        {"Rock Radio", "rock", {"0+4"}},
        {"Rock Radio", "o", {"1+1", "9+1"}},
        {"Rock Radio", "rock radio", {"0+4", "5+5"}},
        {"Rock Radio", "rock  radio", {"0+4", "5+5"}},  // the empty word matches nothing
        {"Rock Radio", "jazz", {}},
        {"Über Musik", "über", {"0+5"}},  // "Ü" is two bytes
        {"Über Musik", "uber", {}},       // diacritics are not folded
    };
    const auto font = UIFontRadio::tnr_stationTextFont();
    const auto bold = Time::boldVariant(font);
    EXPECT_NE(bold, font);
    EXPECT_EQ(bold.pointSize(), font.pointSize());
    for (const auto& c : cases) {
        const auto s = Time::highlightedForString(c.text, c.search, font);
        EXPECT_EQ(s.string(), c.text);
        EXPECT_EQ(boldRanges(s, bold), c.bold) << c.text << " / " << c.search;
    }
}

}  // namespace
}  // namespace tunora
