/*
 * Exercises compiling patterns, searching, counting, replacing and escaping through
 * foundation::RegularExpression. Most tests build an expression with the make() helper, run it
 * over a short text and compare the match, its groups or the replaced string with literals.
 * Positions are checked in two units, bytes of the given text and UTF-16 units, because the two
 * drift apart as soon as the text holds non-ASCII characters. The tests share no state, so they
 * may run in any order.
 */
#include <gtest/gtest.h>

#include "foundation/RegularExpression.h"

using namespace foundation;

namespace {

// Unwraps the compile result for patterns that are expected to be valid. The error is read only
// when the result is not ok, so the message shows up in the test's failure text.
RegularExpression make(std::string_view pattern, unsigned options = RegularExpression::None) {
    auto re = RegularExpression::make(pattern, options);
    EXPECT_TRUE(re.ok()) << (re.ok() ? "" : re.error().message);
    return re.value();
}

TEST(RegularExpression, BadPatternIsAnError) {
    // Each pattern breaks a different rule: an unclosed group, an unclosed set, a repeat whose
    // lower bound exceeds its upper one, a backslash with nothing after it, and a repeat with
    // nothing to repeat.
    for (const char* pattern : {"(", "[a-", "a{2,1}", "\\", "*x"}) {
        SCOPED_TRACE(pattern);
        auto re = RegularExpression::make(pattern);
        ASSERT_FALSE(re.ok());
        EXPECT_FALSE(re.error().message.empty());
    }
}

TEST(RegularExpression, FirstParenthesisedPart) {
    // The set excludes both kinds of parenthesis, so a match cannot contain a nested pair. In
    // "!(2,Int(>3))" the attempt at the first "(" stops at the second one, and the match found is
    // "(>3)".
    auto re = make("\\(([^()]*)\\)");
    struct Case {
        const char* text;
        std::optional<std::string> group1;
    };
    // nullopt stands for no match at all, while "" is a match whose group is empty, as in "!()".
    // The two must stay distinct.
    const Case cases[] = {
        {"!(2,Int(>3))", ">3"},
        {"!hello", std::nullopt},
        {"!()", ""},
        {"!(ä,ö)", "ä,ö"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = re.firstMatch(c.text);
        ASSERT_EQ(m.has_value(), c.group1.has_value());
        if (m) {
            EXPECT_EQ(m->group(1), *c.group1);
        }
    }
}

TEST(RegularExpression, RangesInBytesAndUtf16WithNonAscii) {
    // The optional (x)? takes no part in this match, yet it keeps its number: the emoji is group
    // 3, and four ranges are reported, the whole match included.
    auto re = make("(ü+)(x)?(😀)");
    const std::string text = "aä üü😀 end";
    auto m = re.firstMatch(text);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->numberOfRanges(), 4u);
    // "aä " is 4 bytes and 3 UTF-16 units.
    EXPECT_EQ(m->range().utf8Location, 4u);
    EXPECT_EQ(m->range().utf16Location, 3u);
    EXPECT_EQ(m->range().utf8Length, 8u);   // 2 × 2 + 4
    EXPECT_EQ(m->range().utf16Length, 4u);  // 2 + 2
    EXPECT_EQ(m->range().text, "üü😀");
    EXPECT_EQ(m->group(1), "üü");
    // The matched flag is what tells a group that took no part from one that matched an empty
    // string, since both give "" as text.
    EXPECT_FALSE(m->groups[2].matched);
    EXPECT_EQ(m->group(2), "");
    EXPECT_TRUE(m->groups[3].matched);
    // 3 units for "aä " plus 2 for "üü" make 5. The emoji itself is a surrogate pair, 2 units
    // long.
    EXPECT_EQ(m->groups[3].utf16Location, 5u);
    EXPECT_EQ(text.substr(m->groups[3].utf8Location, m->groups[3].utf8Length), "😀");
    EXPECT_EQ(re.numberOfCaptureGroups(), 3u);
}

TEST(RegularExpression, RangesIndexTheBytesGivenWhenTheTextIsNotUtf8) {
    // Each ill-formed sequence reads as one U+FFFD (three bytes in UTF-8), yet spans its own
    // bytes in the text that was given.
    auto re = make("\\(([^()]*)\\)");
    struct Case {
        std::string text;
        std::size_t open;  // byte offset of the "("
    };
    // The offsets count raw bytes. In the first case "In" is 2, the continuation bytes are 7 and
    // "t" is 1, so the parenthesis is at 10.
    const Case cases[] = {
        {"In\xb6\xb6\xb6\xb6\xb6\xb6\xb6t(1,5)", 10},  // lone continuation bytes
        {"\xe2\x82(a)", 2},                             // a sequence cut short
        {"\xc0\xaf\xed\xa0\x80(a)", 5},                 // overlong form, a surrogate
        {"\xf0(a)\xff", 1},                             // a lead byte alone; after the match
        {"\xf0\x9f\x98\x80\xb6(\xb6)", 5},              // well-formed, then not, in the group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const auto close = c.text.find(')', c.open);
        const std::string group1 = c.text.substr(c.open + 1, close - c.open - 1);
        auto m = re.firstMatch(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->range().utf8Location, c.open);
        EXPECT_EQ(m->range().utf8Length, close + 1 - c.open);
        EXPECT_EQ(m->group(1), group1);
        // Doubling the text puts ill-formed bytes in front of the second match as well, so a
        // mapping error that builds up along the text shows here. For the five-byte "\xf0(a)\xff"
        // the second match must start at 5 + 1 = 6.
        auto all = re.matches(c.text + c.text);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].range().utf8Location, c.text.size() + c.open);
        EXPECT_EQ(all[1].group(1), group1);
    }
}

TEST(RegularExpression, AllMatchesAndCount) {
    auto re = make("\\d+");
    auto all = re.matches("a1 b22 c333");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].range().text, "333");
    EXPECT_EQ(all[2].range().utf8Location, 8u);
    EXPECT_EQ(re.numberOfMatches("a1 b22 c333"), 3u);
    EXPECT_EQ(re.numberOfMatches("none"), 0u);
    EXPECT_TRUE(re.matches("").empty());
}

TEST(RegularExpression, Options) {
    EXPECT_EQ(make("ÄRGER", RegularExpression::CaseInsensitive).numberOfMatches("ärger"), 1u);
    EXPECT_EQ(make("ÄRGER").numberOfMatches("ärger"), 0u);
    // Without AnchorsMatchLines, ^ and $ hold at the ends of the text and not around the inner
    // newline. With it, each of the two lines matches.
    EXPECT_EQ(make("^x$").numberOfMatches("x\nx"), 0u);
    EXPECT_EQ(make("^x$", RegularExpression::AnchorsMatchLines).numberOfMatches("x\nx"), 2u);
    EXPECT_EQ(make("a.b").numberOfMatches("a\nb"), 0u);
    EXPECT_EQ(make("a.b", RegularExpression::DotMatchesLineSeparators).numberOfMatches("a\nb"), 1u);
    EXPECT_EQ(make("a.b", RegularExpression::IgnoreMetacharacters).numberOfMatches("axb a.b"), 1u);
}

TEST(RegularExpression, ReplacingWithTemplates) {
    // \w has to accept "ü" too: otherwise the second match would end after "b" and leave "üro"
    // behind the swapped text.
    auto re = make("(\\w+)@(\\w+)");
    EXPECT_EQ(re.stringByReplacingMatches("mail anna@host and ben@büro", "$2:$1"),
              "mail host:anna and büro:ben");
    // The template receives \$1, where the backslash makes the dollar sign literal, so no group is
    // inserted.
    EXPECT_EQ(re.stringByReplacingMatches("x@y", "\\$1"), "$1");
    EXPECT_EQ(re.stringByReplacingMatches("none here", "$1"), "none here");
    // A group that does not exist leaves the text as it was.
    EXPECT_EQ(re.stringByReplacingMatches("x@y", "$7"), "x@y");
}

TEST(RegularExpression, EscapedPatternMatchesLiterally) {
    auto re = make(RegularExpression::escapedPattern("a.b(c)*"));
    // Unescaped, the dot would accept any character and "(c)*" would be a repeated group. The
    // count of 1 shows that "axb" is not taken.
    EXPECT_EQ(re.numberOfMatches("a.b(c)* axb"), 1u);
}

}  // namespace
