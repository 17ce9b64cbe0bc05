// Word ranges with folding, Unicode normalisation and hexadecimal text.
#include <gtest/gtest.h>

#include "foundation/StringUtils.h"

using foundation::StringUtils;
using Range = foundation::StringUtils::Range;
using Units = foundation::StringUtils::Units;

namespace {

TEST(TextRanges, FoldedWordRangesInBothUnitKinds) {
    const std::string cafeComposed = "Le Caf\u00e9 et le caf\u00e9";
    const std::string cafeDecomposed = "Le Cafe\u0301";
    struct Case {
        std::string text, word;
        bool caseless, diacriticless;
        std::vector<Range> utf16, utf8;
    };
    const Case cases[] = {
        // ß is one character (2 bytes) matching the two letters SS.
        {"Stra\u00dfe", "STRASSE", true, false, {{0, 6}}, {{0, 7}}},
        {"Die STRASSE, die Stra\u00dfe",
         "stra\u00dfe",
         true,
         false,
         {{4, 7}, {17, 6}},
         {{4, 7}, {17, 7}}},
        {"Stra\u00dfe", "STRASSE", false, false, {}, {}},
        {cafeComposed, "cafe", true, true, {{3, 4}, {14, 4}}, {{3, 5}, {15, 5}}},
        // Accents matter unless folded away; case matters unless folded.
        {cafeComposed, "cafe", true, false, {}, {}},
        {cafeComposed, "caf\u00e9", false, true, {{14, 4}}, {{15, 5}}},
        {cafeDecomposed, "cafe", true, true, {{3, 5}}, {{3, 6}}},
        {cafeDecomposed, "caf\u00e9", true, false, {{3, 5}}, {{3, 6}}},
        // A match begins and ends on characters: "s" alone is not half of "ß".
        {"Stra\u00dfe", "STRAS", true, false, {}, {}},
        {"Rock Radio", "o", true, false, {{1, 1}, {9, 1}}, {{1, 1}, {9, 1}}},
        {"Rock Radio", "", true, true, {}, {}},
        {"\U0001F3B5 Rock", "rock", true, true, {{3, 4}}, {{5, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.word);
        EXPECT_EQ(StringUtils::rangesOfString(c.text, c.word, c.caseless, c.diacriticless,
                                              Units::UTF16, "en_US"),
                  c.utf16);
        EXPECT_EQ(StringUtils::rangesOfString(c.text, c.word, c.caseless, c.diacriticless,
                                              Units::UTF8, "en_US"),
                  c.utf8);
    }
}

TEST(TextRanges, CanonicalNormalisation) {
    const std::string composed = "Caf\u00e9";
    const std::string decomposed = "Cafe\u0301";
    EXPECT_EQ(StringUtils::precomposedStringWithCanonicalMapping(decomposed), composed);
    EXPECT_EQ(StringUtils::decomposedStringWithCanonicalMapping(composed), decomposed);
    EXPECT_EQ(StringUtils::precomposedStringWithCanonicalMapping("plain"), "plain");
}

TEST(TextRanges, HexadecimalTextIsLowerCaseTwoDigitsAByte) {
    const unsigned char token[] = {0x00, 0x0f, 0xa0, 0xff, 0x7e};
    EXPECT_EQ(StringUtils::hexadecimalString(token, sizeof token), "000fa0ff7e");
    EXPECT_EQ(StringUtils::hexadecimalString(token, 0), "");
    std::vector<unsigned char> bytes(32, 0xAB);
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "ab";
    EXPECT_EQ(StringUtils::hexadecimalString(bytes.data(), bytes.size()), expected);
}

}  // namespace
