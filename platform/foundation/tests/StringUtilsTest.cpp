#include <gtest/gtest.h>

#include "foundation/CharacterSet.h"
#include "foundation/StringUtils.h"

using namespace foundation;

namespace {

TEST(StringUtils, TrimsUnicodeWhitespace) {
    EXPECT_EQ(StringUtils::trimmingWhitespaceAndNewlines(" \t\n http://h/s \r\n"), "http://h/s");
    EXPECT_EQ(StringUtils::trimmingWhitespaceAndNewlines("\u00A0\u2003x y\u3000"), "x y");
    EXPECT_EQ(StringUtils::trimmingWhitespace("\n x \n"), "\n x \n");
    EXPECT_EQ(StringUtils::trimmingWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(StringUtils::trimming("--a-b--", CharacterSet::fromCharactersInString("-")), "a-b");
}

TEST(StringUtils, CaseMappingIsFullUnicode) {
    EXPECT_EQ(StringUtils::uppercase("straße"), "STRASSE");
    EXPECT_EQ(StringUtils::lowercase("ÄÖÜ ABC"), "äöü abc");
    EXPECT_EQ(StringUtils::lowercase("CATEGORY_TRUE_CRIME"), "category_true_crime");
}

TEST(StringUtils, FoldingForCaseAndDiacriticInsensitiveMatching) {
    struct Case {
        const char* in;
        bool c;
        bool d;
        const char* out;
    };
    const Case cases[] = {
        {"Ärger", true, true, "arger"},     {"Ärger", true, false, "ärger"},
        {"Ärger", false, true, "Arger"},    {"Crème Brûlée", true, true, "creme brulee"},
        {"Straße", true, false, "strasse"}, {"e\u0301", false, true, "e"},  // decomposed é
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(StringUtils::folding(c.in, c.c, c.d), c.out);
    }
    EXPECT_TRUE(StringUtils::contains("Österreich Radio", "osterreich", true, true));
    EXPECT_FALSE(StringUtils::contains("Österreich Radio", "osterreich", true, false));
}

TEST(StringUtils, Comparisons) {
    EXPECT_EQ(StringUtils::caseInsensitiveCompare("abc", "ABC"), 0);
    EXPECT_EQ(StringUtils::caseInsensitiveCompare("a", "B"), -1);
    EXPECT_EQ(StringUtils::caseInsensitiveCompare("b", "A"), 1);
    // Collation puts umlauts with their base letter, unlike binary order.
    EXPECT_EQ(StringUtils::localizedCaseInsensitiveCompare("Ärzte", "Bach", "de_DE"), -1);
    EXPECT_EQ(StringUtils::localizedCaseInsensitiveCompare("pop", "Pop", "de_DE"), 0);
    EXPECT_EQ(StringUtils::localizedStandardCompare("Folge 2", "Folge 10", "en_US"), -1);
    EXPECT_EQ(StringUtils::localizedStandardCompare("folge 10", "Folge 10", "en_US"), 0);
}

TEST(StringUtils, PrefixSuffixAndSplitting) {
    EXPECT_TRUE(StringUtils::hasPrefix("playlist_12", "playlist_"));
    EXPECT_FALSE(StringUtils::hasPrefix("x", ""));  // the platform's answer for ""
    EXPECT_TRUE(StringUtils::hasSuffix("a.mp3", ".mp3"));
    EXPECT_FALSE(StringUtils::hasSuffix("mp3", ".mp3"));

    using V = std::vector<std::string>;
    EXPECT_EQ(StringUtils::componentsSeparatedBy("a,,b,", ","), (V{"a", "", "b", ""}));
    EXPECT_EQ(StringUtils::componentsSeparatedBy("", ","), (V{""}));
    EXPECT_EQ(StringUtils::componentsSeparatedBy("https://h/share/podcast/x", "/"),
              (V{"https:", "", "h", "share", "podcast", "x"}));
    EXPECT_EQ(StringUtils::componentsSeparatedBy("a b\tc", CharacterSet::whitespaces()),
              (V{"a", "b", "c"}));
    EXPECT_EQ(StringUtils::componentsJoinedBy({"a", "b"}, ", "), "a, b");
    EXPECT_EQ(StringUtils::replacingOccurrences("/share/podcast/a/share/podcast/",
                                                "/share/podcast/", "/podcast/"),
              "/podcast/a/podcast/");
    EXPECT_EQ(StringUtils::replacingOccurrences("abc", "", "x"), "abc");
}

TEST(StringUtils, UppercaseLetterSet) {
    EXPECT_TRUE(StringUtils::containsCharacterFromSet("abcÄ", CharacterSet::uppercaseLetters()));
    EXPECT_FALSE(StringUtils::containsCharacterFromSet("abc-1", CharacterSet::uppercaseLetters()));
}

TEST(StringUtils, Utf16Counting) {
    // "aä😀b": 1 + 1 + 2 + 1 UTF-16 units; 1 + 2 + 4 + 1 bytes.
    const std::string s = "aä😀b";
    EXPECT_EQ(StringUtils::utf16Length(s), 5u);
    EXPECT_EQ(StringUtils::toUTF16(s).size(), 5u);
    EXPECT_EQ(StringUtils::fromUTF16(StringUtils::toUTF16(s)), s);
    EXPECT_EQ(StringUtils::utf8Offset(s, 2), 3u);
    EXPECT_EQ(StringUtils::utf8Offset(s, 4), 7u);
    EXPECT_EQ(StringUtils::utf16Offset(s, 7), 4u);
    EXPECT_EQ(StringUtils::substringWithUTF16Range(s, 1, 3), "ä😀");
    EXPECT_EQ(StringUtils::substringWithUTF16Range(s, 1, 2), "ä");  // half a pair is dropped
    EXPECT_EQ(StringUtils::substringWithUTF16Range(s, 4, 100), "b");
    EXPECT_EQ(StringUtils::substringWithUTF16Range(s, 9, 1), "");
    EXPECT_TRUE(StringUtils::isValidUTF8(s));
    EXPECT_FALSE(StringUtils::isValidUTF8("\xC3"));
}

}  // namespace
