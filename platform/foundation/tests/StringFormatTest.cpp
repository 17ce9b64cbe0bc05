/*
 * Checks stringWithFormat, which fills a printf-like format, %@ and numbered arguments included,
 * from a list of Values. Tables of format, arguments and expected text cover the ordinary
 * conversions. The other tests cover missing arguments, unknown specifiers, huge widths and
 * invalid code points, where the result must stay bounded and valid UTF-8. Tests that provoke log
 * messages turn off the log's stderr output and turn it on again at the end, because that setting
 * is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "foundation/Log.h"
#include "foundation/StringFormat.h"

using namespace foundation;

namespace {

TEST(StringFormat, Specifiers) {
    struct Case {
        const char* format;
        std::vector<Value> args;
        const char* expected;
    };
    // Some rows fix less obvious rules. Width counts characters and not bytes: "ä" in %-4s gets
    // three spaces though it takes two bytes. %x cuts -1 to 32 bits, while %lx keeps 64. 2.25 and
    // 1.25 are exact ties in binary and round to the even digit, giving 2.2 and 1.2, whereas 0.05
    // is stored slightly above its decimal value and gives 0.1.
    const Case cases[] = {
        {"%@ %@", {"iOS", "Vantra"}, "iOS Vantra"},
        {"%@", {42}, "42"},
        {"%@", {2.5}, "2.5"},
        {"%@", {true}, "1"},
        {"%@", {Value()}, "(null)"},
        {"%@", {Value::jsonNull()}, "<null>"},
        {"%@", {Value::array({1, "a b"})}, "(\n    1,\n    \"a b\"\n)"},
        {"%d|%i|%ld|%lld|%zd|%lu|%zu|%u", {-5, 7, 8L, 9LL, 10, 11, 12, 13}, "-5|7|8|9|10|11|12|13"},
        {"%02i:%02i", {5, 9}, "05:09"},
        {"%02i:%02i", {120, 0}, "120:00"},
        {"%5d|%-5d|%+d|%05.1f", {42, 42, 42, 3.14159}, "   42|42   |+42|003.1"},
        {"%x %X %02X %o", {255, 255, 10, 8}, "ff FF 0A 10"},
        {"%x", {-1}, "ffffffff"},
        {"%lx", {-1}, "ffffffffffffffff"},
        {"%f %.1f %.2f %g %e",
         {1.5, 0.05, 2.345, 0.0001, 12345.678},
         "1.500000 0.1 2.35 0.0001 1.234568e+04"},
        {"%s and %s", {"AC/DC", "Grüße"}, "AC/DC and Grüße"},
        {"%c%c", {'O', 'K'}, "OK"},
        {"%C", {0x00E4}, "ä"},
        {"100%% %@", {"sure"}, "100% sure"},
        {"%2$@ %1$@", {"world", "hello"}, "hello world"},
        {"%1$@-%1$@", {"x"}, "x-x"},
        {"%2$d/%1$.1f", {1.25, 7}, "7/1.2"},
        {"%@", {"12abc"}, "12abc"},
        {"%d", {"12abc"}, "12"},
        {"%5@|%-4s|", {"ab", "ä"}, "   ab|ä   |"},
        {"%.2@", {"Grüße"}, "Gr"},
        {"%*d", {4, 7}, "   7"},
        {"%.*f", {1, 2.25}, "2.2"},
        {"tail %", {}, "tail %"},
        {"no specifiers", {"ignored"}, "no specifiers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(stringWithFormat(c.format, c.args), c.expected);
    }
}

TEST(StringFormat, MissingArgumentPrintsNothingAndLogs) {
    std::vector<std::string> messages;
    // Collects the messages so that they can be counted. The sink refers to a local vector and has
    // to be removed before the test ends.
    log::setSink([&](LogLevel, std::string_view, std::string_view, std::string_view message) {
        messages.emplace_back(message);
    });
    log::setStderrEnabled(false);
    // The missing %d leaves nothing between its two spaces. It logs one message, the %3$@ below
    // another, and "%d %s" two more, which makes the 4 counted at the end.
    EXPECT_EQ(stringWithFormat("a %@ b %d c", {"x"}), "a x b  c");
    EXPECT_EQ(stringWithFormat("%3$@", {"x"}), "");
    EXPECT_EQ(stringWithFormat("%d %s", {}), " ");
    log::setSink({});
    log::setStderrEnabled(true);
    EXPECT_EQ(messages.size(), 4u);
}

TEST(StringFormat, UnknownSpecifierIsKeptAsWritten) {
    log::setStderrEnabled(false);
    EXPECT_EQ(stringWithFormat("a %k b", {1}), "a %k b");
    log::setStderrEnabled(true);
}

bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length: 110 means 2, 1110 means 3 and
        // 11110 means 4. A continuation byte in this place gives 0 and is rejected, as is a
        // sequence that would run past the end.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // Strips the length bits from the lead byte; the loop then adds six bits per continuation
        // byte. For "ä", C3 A4: C3 & 1F = 3, and (3 << 6) | 24 = E4.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

// Formats from a bad translation file give a wrong text, never a crash, a hang or gigabytes.
TEST(StringFormat, HostileFormatsStayBoundedAndValid) {
    std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/format/hostile.txt");
    ASSERT_TRUE(in);
    log::setStderrEnabled(false);
    // Each format meets too few arguments, the extremes of int and long long, a huge double, a
    // surrogate, a code beyond Unicode, and text where a number may be wanted. When a format uses
    // '*', the integers also serve as widths and precisions.
    const std::vector<std::vector<Value>> argSets = {
        {},
        {"x"},
        {INT_MIN, 1.5},
        {INT_MAX, INT_MAX},
        {LLONG_MIN, 1e300},
        {0xD800, 0x110000},
        {-1, "text"},
    };
    int formats = 0;
    for (std::string format; std::getline(in, format);) {
        ++formats;
        for (const auto& args : argSets) {
            SCOPED_TRACE(format);
            std::string out = stringWithFormat(format, args);
            EXPECT_LT(out.size(), 4096u);
            EXPECT_TRUE(validUtf8(out));
        }
    }
    log::setStderrEnabled(true);
    // Keeps the test from passing on an empty or shortened fixture, where the loop would check
    // little or nothing.
    EXPECT_GE(formats, 8);
}

TEST(StringFormat, WidthsAndPrecisionsAreClamped) {
    log::setStderrEnabled(false);
    EXPECT_EQ(stringWithFormat("%999999999@", {"x"}).size(), 1024u);
    // A precision only cuts text, so one longer than the string leaves it whole and adds no
    // padding.
    EXPECT_EQ(stringWithFormat("%.999999999@", {"abc"}), "abc");
    // The digits exceed any integer type, so the width has to be limited while it is being read.
    EXPECT_EQ(stringWithFormat("%99999999999999999999d", {7}).size(), 1024u);
    // INT_MIN as a '*' width: left-justified, clamped, no overflow negating it.
    std::string left = stringWithFormat("%*d|", {INT_MIN, 7});
    // 1024 for the padded number plus 1 for the "|".
    EXPECT_EQ(left.size(), 1025u);
    EXPECT_EQ(left.substr(0, 2), "7 ");
    // A negative '*' precision means none.
    EXPECT_EQ(stringWithFormat("%.*f", {-5, 2.5}), "2.500000");
    EXPECT_LT(stringWithFormat("%.999999999f", {1.0}).size(), 1100u);
    log::setStderrEnabled(true);
}

TEST(StringFormat, CharacterConversionsEmitValidUtf8) {
    struct Case {
        long long code;
        const char* expected;
    };
    // Surrogates, codes above 0x10FFFF and negative ones have no UTF-8 form, so each is replaced
    // by U+FFFD instead of being written as broken bytes.
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, "\u00e9"},
        {0x1F600, "\U0001F600"},
        {0xD800, "\uFFFD"},
        {0xDFFF, "\uFFFD"},
        {0x110000, "\uFFFD"},
        {-1, "\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(stringWithFormat("%C", {c.code}), c.expected);
    }
    // %c too treats its argument as a code point: 0xE9 comes out as the two-byte form of "é", not
    // as one raw byte.
    EXPECT_EQ(stringWithFormat("%c", {0xE9}), "\u00e9");
}

}  // namespace
