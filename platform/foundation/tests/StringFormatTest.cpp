#include <gtest/gtest.h>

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
    log::setSink([&](LogLevel, std::string_view, std::string_view, std::string_view message) {
        messages.emplace_back(message);
    });
    log::setStderrEnabled(false);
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

}  // namespace
