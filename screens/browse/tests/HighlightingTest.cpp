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

// Terms with characters that mean something to patterns, formats or SQL are matched as they
// stand; spaces around the term add only empty words; ranges stay in the string's units.
TEST(HighlightingTest, AwkwardTermsAreMatchedLiterally) {
    struct Case {
        std::string text, search;
        std::vector<std::string> bold;
    };
    const std::string longText(500, 'a');
    const std::vector<Case> cases = {
        {"100% Rock", "%", {"3+1"}},
        {"100% Rock", "%s", {}},
        {"100% Rock", "%d", {}},
        {"Rock'n'Roll", "'", {"4+1", "6+1"}},
        {"Rock'n'Roll", "' OR '1'='1", {"4+1", "6+1"}},  // the word "'" still matches
        {"AC\\DC Live", "\\", {"2+1"}},
        {"AC\\DC Live", "\\d", {"2+2"}},  // the backslash as it stands, "D" folded
        {"AC\\DC Live", "\\w", {}},
        {"[Live] Jazz", "[live]", {"0+6"}},
        {"[Live] Jazz", "[", {"0+1"}},
        {"Live Jazz", "[live]", {}},  // not a character class
        {"Top*40", "*", {"3+1"}},
        {"Top*40", ".*", {}},
        {"Top*40", "top*4", {"0+5"}},
        {"Rock Radio", " rock ", {"0+4"}},
        {"Rock Radio", "   ", {}},
        {"Chill 🎧 Beats", "🎧", {"6+4"}},  // four bytes
        {"Chill 🎧 Beats", "🎧 beats", {"6+4", "11+5"}},
        {"ÜBER ÖL", "über öl", {"0+5", "6+3"}},  // case of non-ASCII letters folded
        {"Été", "ete", {}},
        {longText, std::string(500, 'A'), {"0+500"}},
        {longText, std::string(501, 'a'), {}},
    };
    const auto font = UIFontRadio::tnr_stationTextFont();
    const auto bold = Time::boldVariant(font);
    for (const auto& c : cases) {
        const auto s = Time::highlightedForString(c.text, c.search, font);
        EXPECT_EQ(s.string(), c.text);
        EXPECT_EQ(boldRanges(s, bold), c.bold)
            << c.text.substr(0, 20) << " / " << c.search.substr(0, 20);
    }
}

}  // namespace
}  // namespace tunora
