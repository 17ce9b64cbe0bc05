/*
 * Checks that property lists are read from XML, binary and OpenStep text, and written as XML and
 * binary. Fixture files and inline text pin down the values and types the reader yields, and the
 * error message for each kind of malformed input. Binary documents with extreme nesting or a
 * reference cycle are assembled byte by byte instead. The writer is judged mainly by feeding its
 * output back to the reader and comparing the result with the original Value, so a failure there
 * can come from either side.
 */
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

using foundation::Data;
using foundation::Date;
using foundation::Value;
namespace plist = foundation::plist;

namespace {

std::string fixture(const std::string& name) {
    return std::string(TEST_FIXTURES_DIR) + "/plist/" + name;
}

// Reads input that is expected to parse. It uses EXPECT because the ASSERT macros need a function
// returning void; a failure is recorded and an empty Document goes back, so the caller carries on
// and its own comparison fails too.
plist::Document readOk(std::string_view bytes) {
    auto r = plist::read(bytes);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : plist::Document{};
}

// One value of each kind the formats must carry, picked for the awkward cases: the largest 64-bit
// integer, a fraction with no exact binary form, characters XML must escape, a character that
// needs a surrogate pair in UTF-16, data with a zero byte, and empty containers.
Value sample() {
    return Value::dictionary({
        {"bool", true},
        {"false", false},
        {"int", -42},
        {"big", Value(std::numeric_limits<long long>::max())},
        {"real", 0.1},
        {"string", "Caf\xC3\xA9 <&> \"quoted\" \xF0\x9F\x8E\xB5"},
        {"empty", ""},
        {"date", Value(Date::fromTimeIntervalSince1970(1700000000.0))},
        {"data", Value(Data{0x00, 0xDE, 0xAD, 0xFF})},
        {"list", Value::array({1, "two", Value::array({}), Value::dictionary({})})},
        {"nested", Value::dictionary({{"k", Value::dictionary({{"deep", 2.5}})}})},
    });
}

// A binary property list of `depth` arrays, each holding the next; `loop` makes the
// innermost refer back to the outermost.
std::string chainedArrays(std::uint32_t depth, bool loop = false) {
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    // Each object is a marker byte, 0xA1 for an array of one or 0xA0 for an empty one, and the
    // former is followed by a four-byte reference. With depth 3 the objects start at 8, 13 and 18,
    // and the offset table at 19; with the loop the last one is also five bytes long, so the table
    // starts at 23.
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        bool last = i + 1 == depth;
        if (last && !loop) {
            out += '\xA0';
        } else {
            out += '\xA1';
            // References are object indexes, not byte offsets. Index 0 is the outermost array,
            // which closes the cycle when loop is set.
            be32(last ? 0 : i + 1);
        }
    }
    std::uint32_t table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t o : offsets) be32(o);
    // The trailer is 32 bytes: six zero bytes, the widths of offsets and references (four bytes
    // each, matching be32), then the object count, the root index and the table position as
    // big-endian 64-bit numbers. The reader finds everything else from here, so these must agree
    // with the bytes written above.
    out += std::string(6, '\0');
    out += '\x04';
    out += '\x04';
    for (std::uint64_t v : {std::uint64_t{depth}, std::uint64_t{0}, std::uint64_t{table}}) {
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    }
    return out;
}

}  // namespace

TEST(PropertyList, ReadsXmlFixture) {
    auto r = plist::readFile(fixture("settings.xml"));
    // A failed ASSERT leaves the test, so r is dereferenced below only when it holds a value. The
    // streamed r.error() is evaluated only on failure.
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->format, plist::Format::XML);
    const Value& v = r->value;
    // The type is checked apart from the value, so that a flag read as the number 1 would not
    // pass.
    EXPECT_TRUE(v["AutoPlay"].isBool());
    EXPECT_TRUE(v["AutoPlay"].boolValue());
    EXPECT_EQ(v["LastOpened"].date(), Date::fromTimeIntervalSince1970(1700000000.0));
    EXPECT_EQ(v["Name"].string(), "Caf\xC3\xA9 & Friends <FM> \xC3\xBC");
    EXPECT_EQ(v["Offset"].integerValue(), -42);
    EXPECT_TRUE(v["Offset"].isInteger());
    EXPECT_EQ(v["Recent"], Value::array({1, "two", Value::dictionary({})}));
    EXPECT_EQ(v["Token"].data(), (Data{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_TRUE(v["Volume"].isDouble());
    EXPECT_DOUBLE_EQ(v["Volume"].doubleValue(), 0.75);
}

TEST(PropertyList, ReadsBinaryFixture) {
    auto r = plist::readFile(fixture("library.bplist"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->format, plist::Format::Binary);
    const Value& v = r->value;
    EXPECT_EQ(v["Count"].integerValue(), 1234567890123LL);
    EXPECT_EQ(v["Negative"].integerValue(), -7);
    EXPECT_DOUBLE_EQ(v["Ratio"].doubleValue(), -2.5);
    EXPECT_TRUE(v["Enabled"].isBool());
    EXPECT_FALSE(v["Enabled"].boolValue());
    EXPECT_EQ(v["Title"].string(), "Nachtmusik \xE2\x99\xAB");
    EXPECT_EQ(v["Added"].date(), Date::fromTimeIntervalSince1970(1700000000.5));
    EXPECT_EQ(v["Blob"].data(), (Data{0x00, 0x01, 0xFE, 0xFF}));
    EXPECT_EQ(v["Items"][0].string(), "x");
    EXPECT_DOUBLE_EQ(v["Items"][1]["k"].doubleValue(), 1e-3);
}

TEST(PropertyList, ReadsOpenStepFixture) {
    auto r = plist::readFile(fixture("legacy.plist"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->format, plist::Format::OpenStep);
    const Value& v = r->value;
    EXPECT_EQ(v["Name"].string(), "Caf\xC3\xA9 \"Sonore\"");
    EXPECT_EQ(v["Path"].string(), "/var/lib/radio-1.2:x");
    EXPECT_EQ(v["Lines"].string(), "one\ntwo\ttab\\ A");
    EXPECT_EQ(v["Empty"].string(), "");
    EXPECT_EQ(v["Single"].string(), "it's");
    EXPECT_EQ(v["Logo"].data(), (Data{0x0F, 0xBD, 0x77, 0x1C}));
    ASSERT_EQ(v["Streams"].count(), 3u);
    EXPECT_EQ(v["Streams"][0].string(), "http://127.0.0.1/a.mp3");
    // OpenStep text has only strings: numbers stay text.
    EXPECT_EQ(v["Streams"][1]["bitrate"], Value("128"));
    EXPECT_TRUE(v["Streams"][2].isArray());
    EXPECT_EQ(v["Emoji"].string(), "\xF0\x9F\x8E\xB5");
}

TEST(PropertyList, ReadsStringsFilesAsDictionaries) {
    auto r = plist::readFile(fixture("Localizable.strings"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->format, plist::Format::OpenStep);
    EXPECT_EQ(r->value, Value::dictionary(
                            {{"Play", "Lecture"}, {"Stop", "Arr\xC3\xAAt"}, {"Unquoted", "ok"}}));
    // Text holding nothing but a comment is an empty dictionary, whereas input of zero bytes is an
    // error, as the malformed cases below show.
    EXPECT_EQ(readOk("// only a comment\n").value, Value::dictionary({}));
}

TEST(PropertyList, OpenStepScalarsAndContainers) {
    struct Case {
        const char* text;
        Value expected;
    };
    // These fix the lenient parts of the grammar: a comma may follow the last array item, comments
    // may stand between tokens, and a repeated key keeps its last value, so "a = 1; a = 2;" yields
    // "2". Unquoted digits stay strings, while "<00>" is data of one byte.
    const Case cases[] = {
        {"plain", Value("plain")},
        {"\"two words\"", Value("two words")},
        // Plain runs between escapes, and the other quote inside.
        {"\"run \\\"in\\\" \\\\ \\n\\U00e9 'end'\"", Value("run \"in\" \\ \n\u00e9 'end'")},
        {"'single \"in\" \\'q\\''", Value("single \"in\" 'q'")},
        {"<>", Value(Data{})},
        {"( )", Value::array({})},
        {"(a, b,)", Value::array({"a", "b"})},
        {"{ }", Value::dictionary({})},
        {"{ a = 1; a = 2; }", Value::dictionary({{"a", "2"}})},
        {"{\"k\"=(x,{y=<00>;});}",
         Value::dictionary(
             {{"k", Value::array({"x", Value::dictionary({{"y", Value(Data{0})}})})}})},
        {"/* a */ ( /* b */ x // c\n )", Value::array({"x"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readOk(c.text).value, c.expected) << c.text;
    }
}

TEST(PropertyList, MalformedInputIsAnErrorWithAMessage) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"", "empty"},
        {"{ a = b }", "Expected ';'"},
        {"{ a b; }", "Expected '='"},
        {"{ a = b;", "Unterminated dictionary"},
        {"( a b )", "Expected ',' or ')'"},
        {"( a,", "Unterminated array"},
        {"\"open", "Unterminated quoted string"},
        {"<0fb>", "odd number"},
        {"<0fbz>", "Invalid character in data"},
        {"{ (a) = b; }", "keys must be strings"},
        {"a b", "Unexpected text"},
        {"/* never closed", "Unterminated comment"},
        {"{\n\n  a = #;\n}", "line 3"},
        {"<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>", "not well-formed"},
        {"<plist version=\"1.0\"><integer>1", "not well-formed"},
        {"bplist00\x01\x02garbage", "damaged"},
    };
    for (const auto& c : cases) {
        auto r = plist::read(c.bytes);
        ASSERT_FALSE(r.ok()) << c.bytes.substr(0, 60);
        EXPECT_EQ(r.error().domain, "NSCocoaErrorDomain");
        EXPECT_EQ(r.error().code, 3840);
        EXPECT_NE(r.error().message.find(c.message), std::string::npos)
            << c.bytes.substr(0, 60) << " -> " << r.error().message;
    }
}

TEST(PropertyList, NestingIsLimitedInEveryFormat) {
    auto xmlArrays = [](int depth) {
        std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (int i = 0; i < depth; ++i) s += "<array>";
        for (int i = 0; i < depth; ++i) s += "</array>";
        return s + "</plist>";
    };
    auto openStepArrays = [](int depth) {
        return std::string(depth, '(') + std::string(depth, ')');
    };

    // 1024 levels are the last accepted depth and 1025 the first refused, in all three formats.
    // The innermost empty array counts as a level.
    EXPECT_TRUE(plist::read(chainedArrays(1024)).ok());
    EXPECT_TRUE(plist::read(xmlArrays(1024)).ok());
    EXPECT_TRUE(plist::read(openStepArrays(1024)).ok());
    // Far beyond the limit, where reading recursively would overflow the stack.
    for (const std::string& deep :
         {chainedArrays(1025), chainedArrays(300000), xmlArrays(1025), xmlArrays(300000),
          openStepArrays(1025), openStepArrays(300000)}) {
        auto r = plist::read(deep);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find("nests too deeply"), std::string::npos)
            << r.error().message;
    }
    // Three arrays are far below the depth limit, so the cycle has to be recognised as such: the
    // error says "damaged", not "nests too deeply".
    auto cyclic = plist::read(chainedArrays(3, true));
    ASSERT_FALSE(cyclic.ok());
    EXPECT_NE(cyclic.error().message.find("damaged"), std::string::npos);
}

TEST(PropertyList, CorruptBinaryNeverCrashes) {
    std::ifstream in(fixture("library.bplist"), std::ios::binary);
    std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A header of 8 bytes and a trailer of 32 make 40, so a usable file must be longer. This also
    // stops the test when the fixture cannot be opened and the string is empty, since the loops
    // would then do nothing.
    ASSERT_GT(good.size(), 40u);
    // Every truncation, and a flipped byte at every position.
    for (std::size_t n = 6; n < good.size(); ++n) {
        (void)plist::read(std::string_view(good).substr(0, n));
    }
    // Starting at 8 leaves the "bplist00" header intact, so the altered bytes still reach the
    // binary reader. The outcome is ignored because a changed byte, say inside a string, may still
    // give a valid document.
    for (std::size_t i = 8; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0xA5);
        (void)plist::read(bad);
    }
    // Cutting the file in half removes the trailer at its end, so this case must fail.
    EXPECT_FALSE(plist::read(std::string_view(good).substr(0, good.size() / 2)).ok());
}

// 53 bytes: a dictionary whose key is UTF-16 "a\0". libplist asserts on such a key.
TEST(PropertyList, BinaryKeyHoldingANulIsDamagedNotAnAbort) {
    std::ifstream in(fixture("utf16-key-nul.bplist"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 53u);
    auto r = plist::read(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, 3840);
    // The same file with an ASCII "ab" key in place of the UTF-16 one reads.
    std::string fine = bytes;
    // The UTF-16 key takes five bytes, a marker and two two-byte units. The replacement is also
    // five: marker 0x52 for two ASCII characters, "ab", and two unused zero bytes, so the offsets
    // of later objects stay right. The literal is split because "ab" would otherwise be read as
    // part of the hex escape.
    fine.replace(11, 5, std::string("\x52" "ab\x00\x00", 5));
    auto ok = plist::read(fine);
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(ok->value["ab"].integerValue(), 1);
}

TEST(PropertyList, WritingTextThatIsNotUtf8IsRefused) {
    // In order: a lone Latin-1 byte, a lead byte without its continuation inside nested
    // containers, an invalid byte in a key, and a NUL in a key. The last is valid UTF-8 but is
    // refused as well; its explicit length keeps the string from ending at the NUL.
    const Value bad[] = {
        Value("caf\xE9"),
        Value::dictionary({{"k", Value::array({Value("ok"), Value("\xC3")})}}),
        Value::dictionary({{std::string("\xFF" "key"), Value(1)}}),
        Value::dictionary({{std::string("a\0b", 3), Value(1)}}),
    };
    testsupport::TempDir dir;
    for (const auto& v : bad) {
        auto bin = plist::writeBinary(v);
        ASSERT_FALSE(bin.ok());
        EXPECT_EQ(bin.error().code, 3851);
        EXPECT_FALSE(plist::writeXMLFile(v, dir.file("x.plist")).ok());
    }
    // Refusal must leave no file behind, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.plist")));
    auto good = plist::writeBinary(Value::dictionary({{"caf\xC3\xA9", Value("\xF0\x9F\x93\xBB")}}));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(readOk(*good).value["caf\xC3\xA9"].string(), "\xF0\x9F\x93\xBB");
}

TEST(PropertyList, XmlAndBinaryRoundTrip) {
    Value v = sample();
    std::string xml = plist::writeXML(v);
    // Searching with rfind from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist", 0), 0u);
    auto fromXml = plist::read(xml);
    ASSERT_TRUE(fromXml.ok()) << fromXml.error().message;
    EXPECT_EQ(fromXml->format, plist::Format::XML);
    EXPECT_EQ(fromXml->value, v);
    EXPECT_TRUE(fromXml->value["int"].isInteger());
    EXPECT_TRUE(fromXml->value["real"].isDouble());
    EXPECT_TRUE(fromXml->value["bool"].isBool());

    auto bin = plist::writeBinary(v);
    ASSERT_TRUE(bin.ok());
    EXPECT_EQ(bin->rfind("bplist00", 0), 0u);
    auto fromBin = plist::read(*bin);
    ASSERT_TRUE(fromBin.ok()) << fromBin.error().message;
    EXPECT_EQ(fromBin->format, plist::Format::Binary);
    EXPECT_EQ(fromBin->value, v);
}

TEST(PropertyList, DatesKeepFractionsInBinaryAndClampToTheStoredRange) {
    struct Case {
        double since1970;
        double expected;
    };
    // Binary dates count seconds from the start of 2001, 978307200 in Unix time. The writer limits
    // them to the signed 32-bit range around that point, so distantFuture comes back as 978307200
    // + 2147483647 = 3125790847. Dates inside the range keep their fraction, also on the negative
    // side.
    const Case cases[] = {
        {1700000000.25, 1700000000.25},
        {978307200.0 - 1.5, 978307200.0 - 1.5},  // before 2001, with a fraction
        {0.0, 0.0},
        {Date::distantFuture().timeIntervalSince1970(), 978307200.0 + 2147483647.0},
        {Date::distantPast().timeIntervalSince1970(), 978307200.0 - 2147483648.0},
    };
    for (const auto& c : cases) {
        auto bin =
            plist::writeBinary(Value::array({Value(Date::fromTimeIntervalSince1970(c.since1970))}));
        ASSERT_TRUE(bin.ok());
        auto back = plist::read(*bin);
        ASSERT_TRUE(back.ok());
        EXPECT_NEAR(back->value[0].date().timeIntervalSince1970(), c.expected, 1e-6) << c.since1970;
    }
}

TEST(PropertyList, NullsAreSkippedAndANullRootIsAnEmptyDictionary) {
    // Both kinds of null, the JSON one and a default Value, are left out. In an array the later
    // items move up, so four entries come back as [1, 2] and indexes are not preserved.
    Value v = Value::dictionary({{"keep", 1}, {"gone", Value::jsonNull()}});
    v.mutableDictionary()["absent"] = Value();
    v.set("list", Value::array({1, Value::jsonNull(), Value(), 2}));
    auto back = plist::read(plist::writeXML(v));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->value, Value::dictionary({{"keep", 1}, {"list", Value::array({1, 2})}}));

    for (const Value& root : {Value(), Value::jsonNull()}) {
        auto empty = plist::read(plist::writeXML(root));
        ASSERT_TRUE(empty.ok());
        EXPECT_EQ(empty->value, Value::dictionary({}));
        auto bin = plist::writeBinary(root);
        ASSERT_TRUE(bin.ok());
        EXPECT_EQ(plist::read(*bin)->value, Value::dictionary({}));
    }
}

TEST(PropertyList, AtomicWriteReplacesTheFileAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    std::string path = dir.file("defaults.plist");
    // The first write creates the file and the second has to replace it, so finding sample() below
    // proves that nothing of the old content remains.
    ASSERT_TRUE(plist::writeXMLFile(Value::dictionary({{"a", 1}}), path).ok());
    ASSERT_TRUE(plist::writeXMLFile(sample(), path).ok());

    auto back = plist::readFile(path);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->value, sample());
    // The count is needed besides the name check, because the loop body would never run in an
    // empty folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "defaults.plist");
    }
    EXPECT_EQ(files, 1u);

    // Writing does not create missing parent folders. The two failures carry different codes, 4
    // for the write and 260 for reading an absent file, so callers can tell them apart from
    // damaged content, which is 3840.
    auto missingFolder = plist::writeXMLFile(sample(), dir.file("no/such/folder.plist"));
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_EQ(missingFolder.error().code, 4);
    auto missingFile = plist::readFile(dir.file("absent.plist"));
    ASSERT_FALSE(missingFile.ok());
    EXPECT_EQ(missingFile.error().code, 260);
}
