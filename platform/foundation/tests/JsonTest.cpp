/*
 * Runs the JSON reader and writer against each other and against fixed text. Text goes in through
 * json::parse or json::parseFile and is checked as a Value tree; trees go out through json::write
 * and are compared character by character. Where success is expected, parsed turns a parse error
 * into a test failure, while the error tests call json::parse themselves and look at both the
 * ParseError and the Error in the result. The last tests keep, change, move and release pieces of
 * a parsed tree, whose strings and containers share memory.
 */
#include "foundation/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <string>
#include <vector>

using foundation::Value;
namespace json = foundation::json;

namespace {

// A failed parse is recorded but does not stop the test: the caller gets an empty Value() and goes
// on with it.
Value parsed(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : Value();
}

// Wraps the number 1 in depth containers. An opening is one character for an array and five for an
// object, so at depth 3 the 1 stands at index 3 or 15. The nesting test works out its offsets from
// these widths.
std::string nested(int depth, bool objects) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += objects ? "{\"k\":" : "[";
    s += "1";
    for (int i = 0; i < depth; ++i) s += objects ? "}" : "]";
    return s;
}

}  // namespace

TEST(Json, ParsesScalarsAndFragmentsWithTheirTypes) {
    struct Case {
        const char* text;
        Value::Type type;
        Value expected;
    };
    // The type turns on how a number is written and whether int64 can hold it: 1e3 is a Double
    // although it is whole, and 9223372036854775807 is an Integer while one more becomes a Double.
    // 1e-400 is too small for a double and reads as 0.0 without an error, unlike 1e400, which is
    // refused.
    const Case cases[] = {
        {"3", Value::Type::Integer, Value(3)},
        {" -17 ", Value::Type::Integer, Value(-17)},
        {"-0", Value::Type::Integer, Value(0)},
        {"2.5", Value::Type::Double, Value(2.5)},
        {"1e3", Value::Type::Double, Value(1000.0)},
        {"-1.5E-2", Value::Type::Double, Value(-0.015)},
        {"1e-400", Value::Type::Double, Value(0.0)},
        {"9223372036854775807", Value::Type::Integer, Value(INT64_MAX)},
        {"-9223372036854775808", Value::Type::Integer, Value(INT64_MIN)},
        // Beyond int64: unsigned range, then integers no 64-bit type holds.
        {"9223372036854775808", Value::Type::Double, Value(9223372036854775808.0)},
        {"18446744073709551615", Value::Type::Double, Value(18446744073709551615.0)},
        {"123456789012345678901234567890", Value::Type::Double, Value(1.2345678901234568e29)},
        {"-99999999999999999999", Value::Type::Double, Value(-1e20)},
        {"true", Value::Type::Bool, Value(true)},
        {"false", Value::Type::Bool, Value(false)},
        {"null", Value::Type::JsonNull, Value::jsonNull()},
        {"\"x\"", Value::Type::String, Value("x")},
        {"\"\"", Value::Type::String, Value("")},
    };
    for (const auto& c : cases) {
        Value v = parsed(c.text);
        EXPECT_EQ(v.type(), c.type) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(Json, BigIntegersInsideContainersBecomeDoubles) {
    // One oversized number must not change its neighbours: in the list, 1 stays an Integer and the
    // element after it turns into a Double.
    Value v = parsed(R"({"big":123456789012345678901234567890,"list":[1,-99999999999999999999]})");
    EXPECT_TRUE(v["big"].isDouble());
    EXPECT_DOUBLE_EQ(v["big"].doubleValue(), 1.2345678901234568e29);
    EXPECT_TRUE(v["list"][0].isInteger());
    EXPECT_TRUE(v["list"][1].isDouble());
    EXPECT_DOUBLE_EQ(v["list"][1].doubleValue(), -1e20);
}

TEST(Json, DecodesEscapesAndUnicode) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.text).string(), c.expected) << c.text;
    }
    // Kept out of the table because a const char* is read up to its first NUL. The explicit length
    // 2 makes the expected string hold both the NUL and the x.
    EXPECT_EQ(parsed(R"("\u0000x")").string(), std::string("\0x", 2));
}

TEST(Json, BuildsContainersAndLastDuplicateKeyWins) {
    Value v = parsed(R"({"z":1,"a":[true,null,{"q":"r"}],"m":{},"a2":[],"dup":1,"dup":2})");
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.count(), 5u);
    EXPECT_EQ(v["z"].integerValue(), 1);
    EXPECT_TRUE(v["a"][1].isJsonNull());
    EXPECT_EQ(v.valueForKeyPath("a").count(), 3u);
    EXPECT_EQ(v["a"][2]["q"].string(), "r");
    EXPECT_TRUE(v["m"].isDictionary());
    EXPECT_TRUE(v["a2"].isArray());
    EXPECT_EQ(v["dup"].integerValue(), 2);
}

TEST(Json, ARepeatedKeyInALargeObjectKeepsItsFirstPlaceAndLastValue) {
    std::string text = "{";
    for (int i = 0; i < 30; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k3":"again","k20":[1],"last":true,"k3":{"third":3}})";
    Value v = parsed(text);
    // 30 numbered keys plus last. The repeats of k3 and k20 add no entry.
    ASSERT_EQ(v.count(), 31u);
    std::vector<std::string> keys;
    for (const auto& [key, item] : v.dictionaryValue()) keys.push_back(key);
    EXPECT_EQ(keys[3], "k3");
    EXPECT_EQ(keys[20], "k20");
    EXPECT_EQ(keys.back(), "last");
    EXPECT_EQ(v["k3"]["third"].integerValue(), 3);
    EXPECT_EQ(v["k20"][0].integerValue(), 1);
    EXPECT_EQ(v["k29"].integerValue(), 29);
}

// Keys alike in length and in their first, middle and last bytes are still different keys;
// a repeated key's later container replaces the earlier one whole. Sizes cover a scanned
// object, one past the scan limit and one past where repeats are screened before insertion.
TEST(Json, LookalikeKeysStayApartAndARepeatedContainerIsReplacedWhole) {
    // With these fillers the object ends up with 5, 19 and 45 distinct keys: four at the start,
    // the fillers, and awyb.
    for (int filler : {0, 14, 40}) {
        // axyb, azyb and awyb differ only in their second byte. awyb first turns up after the
        // fillers, so it has to be recognised as new in an object that already holds two keys much
        // like it.
        std::string text = R"({"axyb":1,"azyb":2,"list":[1,2],"map":{"x":1},)";
        std::vector<std::string> expected = {"axyb", "azyb", "list", "map"};
        for (int i = 0; i < filler; ++i) {
            const std::string key = "f" + std::to_string(i);
            text += "\"" + key + "\":" + std::to_string(i) + ",";
            expected.push_back(key);
        }
        text += R"("list":[3],"map":{"y":2},"awyb":3,"axyb":"again"})";
        expected.push_back("awyb");
        Value v = parsed(text);
        SCOPED_TRACE(filler);
        std::vector<std::string> keys;
        for (const auto& [key, item] : v.dictionaryValue()) keys.push_back(key);
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(v["axyb"].string(), "again");
        EXPECT_EQ(v["azyb"].integerValue(), 2);
        EXPECT_EQ(v["awyb"].integerValue(), 3);
        EXPECT_EQ(v["list"], Value::array({3}));
        // The later map is not merged into the earlier one, so x is gone.
        EXPECT_EQ(v["map"], Value::dictionary({{"y", 2}}));
        EXPECT_EQ(json::write(v["map"]), R"({"y":2})");
    }
}

// Keys of every length up to past the string's own buffer, and keys that share their length
// and their first and last eight bytes, each kept once in document order with its last value.
TEST(Json, KeysOfEveryLengthAndLookalikesStayApartWithTheirLastValues) {
    // Ends up with 46 keys: 41 made for the lengths 0 to 40, three that differ only in the middle
    // one of 17 bytes, and two with a NUL inside.
    std::vector<std::string> keys;
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string key;
        for (std::size_t i = 0; i < length; ++i) key += static_cast<char>('a' + (i * 7 + length) % 26);
        keys.push_back(key);
    }
    for (char middle : {'1', '2', '3'}) keys.push_back(std::string("headhead") + middle + "tailtail");
    // The length 6 keeps the part after the NUL. Together with the next key this catches a
    // comparison that stops at the NUL, where both would read nul.
    keys.push_back(std::string("nul\0in", 6));
    keys.push_back(std::string("nul\0in", 6) + "side");
    // Small objects are scanned, larger ones indexed: both sides of that size.
    for (std::size_t size : {std::size_t{3}, std::size_t{12}, std::size_t{20}, keys.size()}) {
        // Takes whole runs of size keys and leaves out a remainder: size 3 gives 15 objects and
        // skips the 46th key. The last size puts all the keys into one object, so none goes
        // untested.
        for (std::size_t start = 0; start + size <= keys.size(); start += size) {
            SCOPED_TRACE(testing::Message() << "size " << size << " from " << start);
            const std::vector<std::string> part(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                                keys.begin() + static_cast<std::ptrdiff_t>(start + size));
            auto quoted = [](const std::string& key) {
                std::string q = "\"";
                for (char c : key) q += c == '\0' ? std::string("\\u0000") : std::string(1, c);
                return q + "\"";
            };
            std::string text = "{";
            for (std::size_t i = 0; i < part.size(); ++i) {
                text += quoted(part[i]) + ":" + std::to_string(i) + ",";
            }
            // Every third key again, last ones first.
            for (std::size_t i = part.size(); i-- > 0;) {
                // In an object of 12 the keys at 9, 6, 3 and 0 come again in that order. An entry
                // that moved to the place of its repeat would therefore break the order checked
                // below.
                if (i % 3 == 0) text += quoted(part[i]) + ":\"again" + std::to_string(i) + "\",";
            }
            text.back() = '}';
            const Value v = parsed(text);
            const auto& d = v.dictionaryValue();
            // Stops on a wrong count, because the loop below uses i to index part.
            ASSERT_EQ(d.size(), part.size());
            std::size_t i = 0;
            for (const auto& [key, item] : d) {
                EXPECT_EQ(key, part[i]) << i;
                if (i % 3 == 0) {
                    EXPECT_EQ(item.string(), "again" + std::to_string(i)) << i;
                } else {
                    EXPECT_EQ(item.integerValue(), static_cast<long long>(i)) << i;
                }
                // Compares addresses, not values: looking a key up must land on the very entry
                // that iteration visits.
                EXPECT_EQ(&d.find(part[i])->second, &item) << i;
                ++i;
            }
        }
    }
}

// A parsed tree is shared by its copies until one of them changes.
TEST(Json, CopiesOfAParsedTreeChangeApart) {
    const Value original = parsed(R"({"station":{"name":"One","tags":["a","b"]},"n":1})");
    Value copy = original;
    // The change is two levels down, so the station dictionary and the tags array have to part
    // from the original along with the root. If only the root did, c would appear in both trees.
    copy.mutableDictionary()["station"].mutableDictionary()["tags"].append("c");
    copy.set("n", 2);
    EXPECT_EQ(json::write(original), R"({"station":{"name":"One","tags":["a","b"]},"n":1})");
    EXPECT_EQ(json::write(copy), R"({"station":{"name":"One","tags":["a","b","c"]},"n":2})");
}

TEST(Json, ReportsTheOffsetOfBadInput) {
    struct Case {
        std::string text;
        std::size_t offset;
        const char* message;
    };
    // Offsets count bytes from 0. A wrong token is reported where it stands and a document that
    // breaks off at its end. An unterminated string is reported at its opening quote (7 in the row
    // with abc), a bad escape or lone surrogate at its backslash, broken UTF-8 at the first byte
    // of the sequence, and a number out of range at its first character. The text is a std::string
    // so that the last row can hold a NUL.
    const Case cases[] = {
        {"", 0, "Unexpected end of input"},
        {"   ", 3, "Unexpected end of input"},
        {"[1,2", 4, "Unexpected end of input in array"},
        {"[1,]", 3, "Invalid value"},
        {"[1 2]", 3, "Badly formed array"},
        {R"({"a" 1})", 5, "No ':' after key"},
        {R"({"a":1,})", 7, "No string key"},
        {R"({"a":1 "b":2})", 7, "Badly formed object"},
        {"{a:1}", 1, "No string key"},
        {"[1] x", 4, "Garbage at end"},
        {"[1]]", 3, "Garbage at end"},
        {"3 4", 2, "Garbage at end"},
        {R"(["ok", "abc)", 7, "Unterminated string"},
        {R"(["a\qb"])", 3, "Invalid escape sequence"},
        {R"(["\u12G4"])", 2, "Invalid escape sequence"},
        {R"(["\ud800"])", 2, "lone surrogate"},
        {R"(["\ud800\u0041"])", 2, "lone surrogate"},
        {R"(["\udc00"])", 2, "lone surrogate"},
        {"[01]", 2, "Number wrongly formed"},
        {"[1.]", 3, "Number wrongly formed"},
        {"[-]", 1, "Number wrongly formed"},
        {"[1e400]", 1, "Number out of range"},
        {"[tru]", 1, "Invalid value"},
        {"[nul]", 1, "Invalid value"},
        {"[NaN]", 1, "Invalid value"},
        {"[\"a\x01\"]", 3, "Unescaped control character"},
        {"[\"ab\xFF\"]", 4, "Invalid UTF-8"},
        {"[\"\xC0\xAF\"]", 2, "Invalid UTF-8"},      // overlong "/"
        {"[\"\xED\xA0\x80\"]", 2, "Invalid UTF-8"},  // encoded surrogate
        {"[\"\xE2\x82\"]", 2, "Invalid UTF-8"},      // truncated sequence
        {std::string("[1]\0", 4), 3, "Garbage at end"},
    };
    for (const auto& c : cases) {
        json::ParseError error;
        auto r = json::parse(c.text, &error);
        // Must stop the test here, since r.error() is read below and belongs to a failed parse.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(error.offset, c.offset) << c.text;
        EXPECT_NE(error.message.find(c.message), std::string::npos)
            << c.text << ": " << error.message;
        // The same failure is reported twice: error has the message and the offset as separate
        // fields, while the Error in the result has the offset worked into its message.
        EXPECT_EQ(r.error().domain, "NSCocoaErrorDomain");
        EXPECT_EQ(r.error().code, 3840);
        EXPECT_NE(r.error().message.find("around character " + std::to_string(c.offset)),
                  std::string::npos)
            << r.error().message;
    }
}

TEST(Json, ParseErrorConvertsToThePlatformError) {
    foundation::Error e = json::ParseError{12, "Invalid value"};
    EXPECT_EQ(e.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(e.code, 3840);
    EXPECT_EQ(e.message, "Invalid value around character 12.");
}

TEST(Json, NestingIsLimited) {
    for (bool objects : {false, true}) {
        auto deepest = json::parse(nested(json::kMaxDepth, objects));
        ASSERT_TRUE(deepest.ok()) << deepest.error().message;
        const Value* v = &deepest.value();
        // Steps one container down per round, so after kMaxDepth rounds v points at the innermost
        // 1. The pointer leads into deepest, which has to stay alive meanwhile.
        for (int i = 0; i < json::kMaxDepth; ++i) v = objects ? &(*v)["k"] : &(*v)[0];
        EXPECT_EQ(v->integerValue(), 1);

        json::ParseError error;
        std::string tooDeep = nested(json::kMaxDepth + 1, objects);
        EXPECT_FALSE(json::parse(tooDeep, &error).ok());
        EXPECT_NE(error.message.find("Too many nested"), std::string::npos) << error.message;
        // The error points at the first container too many, which follows kMaxDepth openings of
        // one or five characters. Were the limit 3, that would be offset 3 for arrays and 15 for
        // objects.
        EXPECT_EQ(error.offset, json::kMaxDepth * (objects ? 5u : 1u));
    }
    // Integers beyond 64 bits take another path through simdjson; same limit there.
    std::string deepBig = nested(json::kMaxDepth, false);
    // After kMaxDepth brackets the 1 sits at index kMaxDepth. The bracket added in front further
    // down moves the innermost bracket to that same index, hence the offset expected there.
    deepBig.replace(json::kMaxDepth, 1, "99999999999999999999");
    ASSERT_TRUE(json::parse(deepBig).ok());
    deepBig = "[" + deepBig + "]";
    json::ParseError error;
    EXPECT_FALSE(json::parse(deepBig, &error).ok());
    EXPECT_EQ(error.offset, static_cast<std::size_t>(json::kMaxDepth));

    // Far deeper than any stack could recurse: still just an error.
    std::string huge(1 << 20, '[');
    EXPECT_FALSE(json::parse(huge).ok());
}

TEST(Json, ParserIsReusableAfterErrors) {
    // Each failed parse is followed by one that has to succeed, so state left behind by the
    // failure would show. The second pair does the same with a number past 64 bits.
    EXPECT_FALSE(json::parse("[1,").ok());
    EXPECT_EQ(parsed("[1,2]").count(), 2u);
    EXPECT_FALSE(json::parse("{\"a\":99999999999999999999999,").ok());
    EXPECT_EQ(parsed("{\"a\":99999999999999999999999}")["a"].doubleValue(), 1e23);
    // A larger document after a small one, and back.
    std::string big = "[";
    for (int i = 0; i < 100000; ++i) big += std::to_string(i) + ",";
    big += "0]";
    // The loop adds 100000 numbers and the closing 0 is one more.
    EXPECT_EQ(parsed(big).count(), 100001u);
    EXPECT_EQ(parsed("\"s\"").string(), "s");
}

TEST(Json, ParseFileReadsFixturesAndReportsMissingFiles) {
    auto r = json::parseFile(std::string(TEST_FIXTURES_DIR) + "/json/catalogue.json");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Value& station = r.value()["stations"][0];
    EXPECT_EQ(station["id"].integerValue(), 1042);
    EXPECT_EQ(station["name"].string(), "Caf\xC3\xA9 Sonore");
    EXPECT_EQ(station["homepage"].string(), "https://radio.example/cafe");
    EXPECT_DOUBLE_EQ(station["bitrate"].doubleValue(), 128.5);
    EXPECT_TRUE(station["live"].isBool());
    EXPECT_TRUE(station["logo"].isJsonNull());
    EXPECT_EQ(station["streams"][0]["codec"].string(), "MP3");

    auto missing = json::parseFile(std::string(TEST_FIXTURES_DIR) + "/json/absent.json");
    ASSERT_FALSE(missing.ok());
    // An absent file has a code of its own, apart from the 3840 of text that does not parse.
    EXPECT_EQ(missing.error().code, 260);
}

TEST(Json, WritesCompactWithThePlatformEscapes) {
    struct Case {
        Value value;
        unsigned options;
        const char* expected;
    };
    // The double 2.0 is written as 2, so its type is lost. NaN and infinity, which JSON cannot
    // express, become null, as does an empty Value. Dates are rounded to milliseconds, so 59.9999
    // carries into the next minute, and -0.5 lands half a second before 1970. Data becomes Base64:
    // three bytes fill four characters, two bytes need one = as padding and a single byte needs
    // two.
    const Case cases[] = {
        {Value("a\"b\\c/d"), json::Compact, R"("a\"b\\c\/d")"},
        {Value("a/b"), json::WithoutEscapingSlashes, R"("a/b")"},
        {Value("\b\f\n\r\t\x01\x1f"), json::Compact, R"("\b\f\n\r\t\u0001\u001f")"},
        {Value(std::string("\0", 1)), json::Compact, R"("\u0000")"},
        {Value("caf\xC3\xA9 \xF0\x9F\x8E\xB5"), json::Compact, "\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\""},
        {Value(INT64_MIN), json::Compact, "-9223372036854775808"},
        {Value(INT64_MAX), json::Compact, "9223372036854775807"},
        {Value(0.1), json::Compact, "0.1"},
        {Value(2.0), json::Compact, "2"},
        {Value(-1.5e-7), json::Compact, "-1.5e-07"},
        {Value(1e300), json::Compact, "1e+300"},
        {Value(std::nan("")), json::Compact, "null"},
        {Value(std::numeric_limits<double>::infinity()), json::Compact, "null"},
        {Value(true), json::Compact, "true"},
        {Value(), json::Compact, "null"},
        {Value::jsonNull(), json::Compact, "null"},
        {Value(foundation::Date::fromTimeIntervalSince1970(1700000000.25)), json::Compact,
         R"("2023-11-14T22:13:20.250Z")"},
        {Value(foundation::Date::fromTimeIntervalSince1970(-0.5)), json::Compact,
         R"("1969-12-31T23:59:59.500Z")"},
        {Value(foundation::Date::fromTimeIntervalSince1970(59.9999)), json::Compact,
         R"("1970-01-01T00:01:00.000Z")"},
        {Value(foundation::Data{'M', 'a', 'n'}), json::Compact, R"("TWFu")"},
        {Value(foundation::Data{'M', 'a'}), json::Compact, R"("TWE=")"},
        {Value(foundation::Data{'M'}), json::Compact, R"("TQ==")"},
        {Value(foundation::Data{}), json::Compact, R"("")"},
        {Value::array({}), json::Pretty, "[]"},
        {Value::dictionary({}), json::Pretty, "{}"},
        {Value::dictionary({{"b", 1}, {"a", Value::array({1, "x"})}}), json::Compact,
         R"({"b":1,"a":[1,"x"]})"},
        {Value::dictionary({{"b", 1}, {"a", 2}}), json::SortedKeys, R"({"a":2,"b":1})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write(c.value, c.options), c.expected) << c.value.description();
    }
}

TEST(Json, PrettyOutputUsesTwoSpacesAndSpacedColons) {
    Value v = Value::dictionary({
        {"name", "Radio"},
        {"streams", Value::array({Value::dictionary({{"url", "http://x/y"}}), 2})},
        {"empty", Value::array({})},
    });
    // Pretty alone would write the slashes in the url as \/, so the second flag is joined to it.
    EXPECT_EQ(json::write(v, json::Pretty | json::WithoutEscapingSlashes),
              "{\n"
              "  \"name\" : \"Radio\",\n"
              "  \"streams\" : [\n"
              "    {\n"
              "      \"url\" : \"http://x/y\"\n"
              "    },\n"
              "    2\n"
              "  ],\n"
              "  \"empty\" : []\n"
              "}");
}

TEST(Json, WriteThenParseRoundTrips) {
    // The control string needs its length of 3 to keep the final NUL. A double such as 2.0 would
    // not fit in this tree: it is written as 2 and comes back as an Integer.
    Value v = Value::dictionary({
        {"text", "line\nbreak \"quoted\" back\\slash /slash \x7f caf\xC3\xA9"},
        {"control", std::string("\x01\x02\0", 3)},
        {"ints", Value::array({0, -1, INT64_MAX, INT64_MIN})},
        {"doubles", Value::array({0.1, -2.5e-300, 1.7976931348623157e308, 3.0e-5})},
        {"flags", Value::array({true, false, Value::jsonNull()})},
        {"nested", Value::dictionary({{"", Value::dictionary({{"k", Value::array({})}})}})},
    });
    // Compact, Pretty, Pretty without escaped slashes.
    for (unsigned options : {0u, 1u, 5u}) {
        std::string text = json::write(v, options);
        Value back = parsed(text);
        EXPECT_EQ(back, v) << text;
        // Writing again must give the same text, which also covers what equality ignores, such as
        // the order of keys.
        EXPECT_EQ(json::write(back, options), text);
    }
    // Canonical compact text survives parse + write unchanged.
    const char* canonical = R"({"a":[1,2.5,"x\/y",null,true,{}],"b":{"c":-3}})";
    // The slash is escaped in the source text because the writer escapes it by default; a bare one
    // would not come back unchanged.
    EXPECT_EQ(json::write(parsed(canonical)), canonical);
}

TEST(Json, KeysKeepTheDocumentOrderThroughParseAndWrite) {
    // Unsorted keys, nested objects, a repeated key (first place, last value) and an object
    // large enough to be looked up through its hash index.
    std::string large = "{";
    // 41 is prime, so i * 7 % 41 takes each value from 1 to 40 once: 40 distinct keys in scattered
    // order. i = 40 comes first and gives 280 % 41 = 34, hence k34 with the value 40; i = 1 comes
    // last and gives k7 with the value 1.
    for (int i = 40; i > 0; --i) {
        if (i != 40) large += ",";
        large += "\"k" + std::to_string(i * 7 % 41) + "\":" + std::to_string(i);
    }
    large += "}";
    const std::string text = R"({"zeta":1,"alpha":{"y":true,"b":null,"x":[{"q":1,"c":2}]},)"
                             R"("mid":"m","dup":1,"big":)" +
                             large + R"(,"dup":2,"Upper":0})";
    Value v = parsed(text);
    std::vector<std::string> keys;
    for (const auto& [key, item] : v.dictionaryValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "dup", "big", "Upper"}));
    EXPECT_EQ(v["dup"].integerValue(), 2);
    EXPECT_EQ(v["big"].count(), 40u);
    EXPECT_EQ(v["big"]["k7"].integerValue(), 1);
    EXPECT_EQ(v["big"]["k34"].integerValue(), 40);

    // The input with the first dup set to 2 and the second one gone. The large object must come
    // back character for character.
    const std::string expected = R"({"zeta":1,"alpha":{"y":true,"b":null,"x":[{"q":1,"c":2}]},)"
                                 R"("mid":"m","dup":2,"big":)" +
                                 large + R"(,"Upper":0})";
    EXPECT_EQ(json::write(v), expected);
    EXPECT_EQ(json::write(parsed(json::write(v, json::Pretty)), json::Compact), expected);
    // Sorted output is still there when asked for; order does not change equality.
    EXPECT_EQ(json::write(v["alpha"], json::SortedKeys),
              R"({"b":null,"x":[{"c":2,"q":1}],"y":true})");
    EXPECT_EQ(parsed(R"({"a":1,"b":{"c":2,"d":3}})"), parsed(R"({"b":{"d":3,"c":2},"a":1})"));
    // Same keys and same count, but a is 1 on one side and 3 on the other, so comparing keys alone
    // would not do.
    EXPECT_FALSE(parsed(R"({"a":1,"b":2})") == parsed(R"({"b":2,"a":3})"));
}

TEST(Json, ValidJsonObjectsAreContainersOfJsonTypes) {
    struct Case {
        Value value;
        bool valid;
    };
    // Stricter than parse and write. A bare scalar parses but is not valid here, and NaN,
    // infinity, dates, data and an empty Value can be written yet make their container invalid.
    // Value::jsonNull() is accepted as an element where Value() is not.
    const Case cases[] = {
        {Value::array({1, "a", true, 2.5, Value::jsonNull()}), true},
        {Value::dictionary({{"a", Value::dictionary({{"b", Value::array({})}})}}), true},
        {Value::array({}), true},
        {Value("fragment"), false},
        {Value(1), false},
        {Value::jsonNull(), false},
        {Value::array({std::nan("")}), false},
        {Value::array({std::numeric_limits<double>::infinity()}), false},
        {Value::array({Value(foundation::Date())}), false},
        {Value::dictionary({{"d", Value(foundation::Data{1})}}), false},
        {Value::array({Value()}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::isValidJSONObject(c.value), c.valid) << c.value.description();
    }
}

namespace {

// A document whose strings and containers are made in the reader's shared blocks.
std::string sharedBlockDocument(int records) {
    std::string text = "[";
    for (int i = 0; i < records; ++i) {
        if (i) text += ',';
        text += R"({"name":"a station name number )" + std::to_string(i) +
                R"(","short":"s)" + std::to_string(i) +
                R"(","tags":["a long tag for the record )" + std::to_string(i) +
                R"(","t"],"inner":{"url":"https://example.org/stream/)" + std::to_string(i) +
                R"("}})";
    }
    return text + "]";
}

}  // namespace

TEST(Json, PartsOfAParsedDocumentOutliveItAndTheNextParse) {
    // Enough records to fill several shared blocks.
    constexpr int kRecords = 2000;
    std::vector<Value> kept;
    std::vector<Value> keptStrings;
    {
        // root ends with this block. From then on the kept records and strings have to keep the
        // memory they use alive by themselves.
        Value root = parsed(sharedBlockDocument(kRecords));
        ASSERT_EQ(root.count(), static_cast<std::size_t>(kRecords));
        for (int i = 0; i < kRecords; i += 97) {
            kept.push_back(root[i]);
            keptStrings.push_back(root[i]["inner"]["url"]);
        }
    }
    // The reader's buffers are reused by another document of the same size.
    Value other = parsed(sharedBlockDocument(kRecords));
    ASSERT_EQ(other.count(), static_cast<std::size_t>(kRecords));
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // Undoes the step of the loop above: entry 3 in kept is record 291.
        const std::string i = std::to_string(k * 97);
        const Value& record = kept[k];
        EXPECT_EQ(record["name"].string(), "a station name number " + i);
        EXPECT_EQ(record["short"].string(), "s" + i);
        EXPECT_EQ(record["tags"][0].string(), "a long tag for the record " + i);
        EXPECT_EQ(record["tags"][1].string(), "t");
        EXPECT_EQ(keptStrings[k].string(), "https://example.org/stream/" + i);
        // c_str() has to end right after the text, so each string needs a NUL behind it wherever
        // its bytes are stored.
        EXPECT_STREQ(keptStrings[k].string().c_str(), ("https://example.org/stream/" + i).c_str());
        EXPECT_EQ(record["inner"]["url"], keptStrings[k]);
    }
}

TEST(Json, AParsedDictionaryGrowsShrinksAndMovesOutOfItsBlock) {
    Value root = parsed(R"({"b":"a value longer than inline","a":1,"c":{"x":true}})");
    Value copy = root;
    // Grow past the room the reader made for three entries, then remove from the middle.
    for (int i = 0; i < 20; ++i) root.set("k" + std::to_string(i), Value(i));
    // 3 parsed plus 20 added minus 1 leaves 22 keys. c moves up to index 1 and the rest keep their
    // order.
    root.remove("a");
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.dictionaryValue()) keys.push_back(key);
    ASSERT_EQ(keys.size(), 22u);
    EXPECT_EQ(keys[0], "b");
    EXPECT_EQ(keys[1], "c");
    EXPECT_EQ(keys[2], "k0");
    EXPECT_EQ(root["b"].string(), "a value longer than inline");
    EXPECT_EQ(root["k19"].integerValue(), 19);
    // The copy taken before still sees the document as parsed.
    EXPECT_EQ(copy.count(), 3u);
    EXPECT_EQ(copy["a"].integerValue(), 1);

    // Moving the entries out of a parsed dictionary leaves them whole in the new one.
    Value moved = parsed(R"({"first":"one more string past the inline size","second":[1,2]})");
    foundation::Dictionary taken = std::move(moved.mutableDictionary());
    // Drops the source, so taken has to hold its entries by itself. Inserting third then shows
    // that it can still grow.
    moved = Value();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.begin()->first, "first");
    EXPECT_EQ(taken.at("first").string(), "one more string past the inline size");
    EXPECT_EQ(taken.at("second")[1].integerValue(), 2);
    taken.insert_or_assign("third", Value(3));
    EXPECT_EQ(Value(taken)["third"].integerValue(), 3);
}

TEST(Json, StringsOfAParsedDocumentAreReleasedFromOtherThreads) {
    Value root = parsed(sharedBlockDocument(300));
    std::vector<Value> strings;
    for (std::size_t i = 0; i < root.count(); ++i) strings.push_back(root[i]["name"]);
    root = Value();
    // Two threads drop their copies of the same strings at once; the last one frees the block.
    std::vector<Value> second = strings;
    // Moving the vectors into the lambdas leaves no copies on this thread, so the last release
    // happens on one of the two. mutable is needed for clear(), since captures are const in a
    // lambda otherwise.
    std::thread a([moved = std::move(strings)]() mutable { moved.clear(); });
    std::thread b([moved = std::move(second)]() mutable {
        std::size_t total = 0;
        // Reads the texts while the other thread may be letting go of the same ones.
        for (const Value& v : moved) total += v.string().size();
        EXPECT_GT(total, 0u);
        moved.clear();
    });
    // Both have to be joined before they go out of scope, as destroying a joinable std::thread
    // ends the process.
    a.join();
    b.join();
}
