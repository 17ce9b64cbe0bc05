/*
 * Pins down the behaviour callers of the dynamically typed Value and its Dictionary can rely on:
 * lenient conversions, numeric equality, null results for failed lookups, and copies that do not
 * affect each other. The dictionary tests push entries in through several routes at small and
 * large sizes, then check position, lookup and size together, so that an index that no longer
 * agrees with the entry order shows up. The last test does the same for strings of different
 * lengths, embedded NULs included. Each test builds its own values and shares no state with the
 * others, so their order does not matter.
 */
#include "foundation/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using foundation::Value;

TEST(Value, StringNumberConversionsFollowLeadingDigitRules) {
    struct Case {
        const char* text;
        long long integer;
        double dbl;
        bool boolean;
    };
    // The three results are independent readings of one text. "1e3" stops at the 'e' as an
    // integer, giving 1, but is 1000 as a double; "YES" and "true" are true although both numbers
    // are 0. "inf" must give 0, which a bare strtod would not, and an integer too large for 64
    // bits is held at INT64_MAX instead of wrapping.
    const Case cases[] = {
        {"12abc", 12, 12, true},  {"  -7", -7, -7, true},
        {"abc", 0, 0, false},     {"", 0, 0, false},
        {"3.75x", 3, 3.75, true}, {"YES", 0, 0, true},
        {"true", 0, 0, true},     {"no", 0, 0, false},
        {"0009", 9, 9, true},     {"+0", 0, 0, false},
        {"-0001", -1, -1, true},  {"1e3", 1, 1000, true},
        {"inf", 0, 0, false},     {"99999999999999999999", INT64_MAX, 1e20, true},
    };
    for (const auto& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.integerValue(), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.dbl) << c.text;
        EXPECT_EQ(v.boolValue(), c.boolean) << c.text;
    }
}

TEST(Value, NumbersCompareNumericallyAcrossKinds) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    // Numbers of different kinds compare by value, but a string is never converted for equality,
    // even when its text reads as the same number.
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_EQ(Value(2).compare(Value(2.5)), -1);
    EXPECT_EQ(Value(false).compare(Value(0)), 0);
    EXPECT_EQ(Value(static_cast<long long>(INT64_MAX)), Value(static_cast<long long>(INT64_MAX)));
    // As doubles, INT64_MAX and INT64_MAX - 1 both round to 2^63, so a comparison that went
    // through double would call them equal. Two integers have to be compared as integers.
    EXPECT_NE(Value(static_cast<long long>(INT64_MAX)),
              Value(static_cast<long long>(INT64_MAX - 1)));
}

TEST(Value, JsonNullIsDistinctFromAbsent) {
    Value d = Value::dictionary({{"a", Value::jsonNull()}});
    EXPECT_TRUE(d["a"].isJsonNull());
    EXPECT_TRUE(d["missing"].isNull());
    EXPECT_TRUE(d.contains("a"));
    EXPECT_NE(Value::jsonNull(), Value());
    // isNil covers the explicit JSON null, while isNull above is true for the missing key. Code
    // that must tell "present but null" from "absent" needs isJsonNull or contains.
    EXPECT_TRUE(d["a"].isNil());
}

TEST(Value, ContainersAreCopiedOnWrite) {
    Value a = Value::dictionary({{"list", Value::array({1, 2})}});
    Value b = a;
    // The list sits one level below the dictionary that is made mutable, so both levels must
    // separate from a. Detaching only the outer dictionary would let the append reach a's list as
    // well.
    b.mutableDictionary()["list"].append(3);
    EXPECT_EQ(a["list"].count(), 2u);
    EXPECT_EQ(b["list"].count(), 3u);
    EXPECT_EQ(b["list"][2].integerValue(), 3);
}

TEST(Value, LookupsOnWrongTypesGiveNull) {
    Value s("text");
    EXPECT_TRUE(s["key"].isNull());
    EXPECT_TRUE(s[0].isNull());
    EXPECT_TRUE(Value::array({1})[5].isNull());
    EXPECT_EQ(s.count(), 0u);
}

TEST(Value, DeepEqualityAndKeyPaths) {
    Value a = Value::dictionary({{"x", Value::dictionary({{"y", Value::array({1, "z"})}})}});
    Value b = Value::dictionary({{"x", Value::dictionary({{"y", Value::array({1.0, "z"})}})}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.valueForKeyPath("x.y").count(), 2u);
    // The path breaks at "q", with "r" still to go; a missing step in the middle gives null just
    // as a missing last key does.
    EXPECT_TRUE(a.valueForKeyPath("x.q.r").isNull());
    // Setting a key to a null Value removes it rather than storing a null entry.
    b.set("x", Value());
    EXPECT_FALSE(b.contains("x"));
}

TEST(Value, DescriptionOfDoublesIsShortestRoundTrip) {
    EXPECT_EQ(Value(0.1).stringValue(), "0.1");
    EXPECT_EQ(Value(2.0).stringValue(), "2");
    EXPECT_EQ(Value(-1.5e-7).stringValue(), "-1.5e-07");
}

// Small dictionaries are scanned, larger ones indexed: both sizes go through every change.
TEST(Value, EveryInsertionFindsItsKeyOnceAsTheDictionaryGrows) {
    // Each way in, through the sizes where the scan gives way to the hash index and the
    // index grows; a second insertion of a present key neither adds nor moves it.
    using Insert = void (*)(foundation::Dictionary&, const std::string&, int);
    const std::pair<const char*, Insert> ways[] = {
        {"operator[]", [](foundation::Dictionary& d, const std::string& k, int i) { d[k] = i; }},
        {"insert",
         [](foundation::Dictionary& d, const std::string& k, int i) {
             d.insert({k, Value(i)});
         }},
        {"try_emplace",
         [](foundation::Dictionary& d, const std::string& k, int i) { d.try_emplace(k, i); }},
        {"insert_or_assign",
         [](foundation::Dictionary& d, const std::string& k, int i) { d.insert_or_assign(k, i); }},
    };
    for (const auto& [name, insert] : ways) {
        foundation::Dictionary d;
        std::vector<std::string> keys;
        for (int i = 0; i < 150; ++i) {
            // 151 is prime, so i * 37 % 151 gives a different remainder for each i below 150: 0,
            // 37, 74, 111, 148, 34 and so on. The keys are therefore unique but not in sorted
            // order, and "key-151" can never occur, which makes it a sure miss further down.
            keys.push_back("key-" + std::to_string(i * 37 % 151));
            insert(d, keys.back(), i);
            insert(d, keys.back(), -1);
            // Repeating the first key as well as the newest checks that old entries are still
            // recognised after each growth, not just the one added last.
            insert(d, keys.front(), -1);
            ASSERT_EQ(d.size(), keys.size()) << name << " at " << i;
        }
        std::size_t position = 0;
        for (const auto& [key, item] : d) EXPECT_EQ(key, keys[position++]) << name;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = d.find(keys[i]);
            ASSERT_NE(it, d.end()) << name << " " << keys[i];
            EXPECT_EQ(it - d.begin(), static_cast<std::ptrdiff_t>(i)) << name;
        }
        EXPECT_EQ(d.find("key-151"), d.end()) << name;
        // Only insert_or_assign and operator[] replace the value of a present key.
        const bool replaces =
            std::string(name) == "insert_or_assign" || std::string(name) == "operator[]";
        // keys[5] is "key-34", first inserted with 5 and then again with -1, so the value left
        // shows which insertion won.
        EXPECT_EQ(d.at(keys[5]).integerValue(), replaces ? -1 : 5) << name;
    }
}

TEST(Value, DictionariesKeepInsertionOrderThroughChanges) {
    for (int size : {3, 40}) {
        Value v;
        std::vector<std::string> expected;
        for (int i = size; i > 0; --i) {
            // The first set is made on a null Value and turns it into a dictionary. Keys go in
            // from the highest number down, so insertion order differs from sorted order: size 3
            // starts as key3, key2, key1 and ends as key2, key1, key3.
            v.set("key" + std::to_string(i), i);
            expected.push_back("key" + std::to_string(i));
        }
        // Replacing keeps the place; removing closes the gap; re-adding goes to the end.
        v.set("key2", "two");
        v.remove("key3");
        expected.erase(std::find(expected.begin(), expected.end(), "key3"));
        v.set("key3", 3);
        expected.push_back("key3");
        std::vector<std::string> keys;
        for (const auto& [key, item] : v.dictionaryValue()) keys.push_back(key);
        EXPECT_EQ(keys, expected) << size;
        for (int i = 1; i <= size; ++i) EXPECT_TRUE(v.contains("key" + std::to_string(i))) << i;
        EXPECT_EQ(v["key2"].string(), "two");
        EXPECT_FALSE(v.contains("key0"));
        EXPECT_EQ(v.count(), static_cast<std::size_t>(size));

        // Equality ignores order; the description lists keys sorted.
        foundation::Dictionary reversed;
        const auto& entries = v.dictionaryValue();
        for (auto it = entries.end(); it != entries.begin();) {
            --it;
            reversed.emplace(it->first, it->second);
        }
        EXPECT_EQ(Value(reversed), v);
        // Same keys and same count, with only key1 changed from 1 to 99, so equality has to look
        // at the values too.
        reversed["key1"] = Value(99);
        EXPECT_FALSE(Value(reversed) == v);
    }
    Value d = Value::dictionary({{"b", 1}, {"a", 2}, {"c", 3}});
    EXPECT_EQ(d.description(), "{\n    a = 2;\n    b = 1;\n    c = 3;\n}");
}

// Entries appended without a look-up (the JSON reader's way in) are made in place from the
// given arguments and are found like any other, on both sides of the size where the scan
// gives way to the hash index, also after a removal.
TEST(Value, AppendedEntriesAreFoundOnBothSidesOfTheScanLimit) {
    for (int size : {3, 16, 17, 40}) {
        SCOPED_TRACE(size);
        foundation::Dictionary d;
        std::vector<std::string> keys;
        for (int i = 0; i < size; ++i) {
            keys.push_back("key" + std::to_string(i));
            switch (i % 3) {
                // With no value argument the new entry starts out null, and mutableArray makes it
                // an array in place. The returned reference is used within the same statement,
                // before another append could move the entries.
                case 0: d.appendNew(keys.back()).mutableArray().push_back(i); break;
                case 1: d.appendNew(keys.back(), std::string_view("value")); break;
                default: d.appendNew(keys.back(), i); break;
            }
        }
        ASSERT_EQ(d.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = d.find(keys[i]);
            ASSERT_NE(it, d.end()) << keys[i];
            EXPECT_EQ(it - d.begin(), static_cast<std::ptrdiff_t>(i));
            const Value& item = it->second;
            switch (i % 3) {
                case 0: EXPECT_EQ(item, Value::array({static_cast<int>(i)})); break;
                case 1: EXPECT_EQ(item.string(), "value"); break;
                default: EXPECT_EQ(item.integerValue(), static_cast<long long>(i)); break;
            }
        }
        EXPECT_EQ(d.find("key-1"), d.end());
        // A refused insertion must leave the size alone, because the checks after the removal
        // count on it.
        EXPECT_FALSE(d.try_emplace(keys.back(), 7).second);
        // Removing the second entry moves each later one down a place, key2 from 2 to 1, so
        // positions remembered for lookup must follow. At size 17 this also steps down to 16
        // entries, and the insertion below goes back up to 17.
        EXPECT_EQ(d.erase(keys[1]), 1u);
        keys.erase(keys.begin() + 1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(d.find(keys[i]) - d.begin(), static_cast<std::ptrdiff_t>(i)) << keys[i];
        }
        EXPECT_EQ(d.find("key1"), d.end());
        EXPECT_TRUE(d.insert_or_assign("key1", 1).second);
        EXPECT_EQ(d.size(), static_cast<std::size_t>(size));
    }
}

TEST(Value, StringsInsideAndOutsideTheValueReadTheSame) {
    // 13 bytes fit inside the value; 14 and more are shared blocks.
    for (std::size_t length : {0u, 1u, 12u, 13u, 14u, 15u, 40u, 1000u}) {
        std::string text(length, 'x');
        if (length > 2) text[length / 2] = '\0';  // embedded NUL kept
        Value v(text);
        EXPECT_TRUE(v.isString());
        // The size has to be stored, not found by scanning for a terminator: with length 12 the
        // NUL at index 6 would cut the text in half.
        EXPECT_EQ(v.string().size(), length);
        EXPECT_EQ(std::string(v.string()), text);
        EXPECT_EQ(v.string().c_str()[length], '\0');
        Value copy = v;
        Value moved = std::move(v);
        EXPECT_EQ(copy, moved);
        EXPECT_EQ(copy.string(), text);
        EXPECT_TRUE(v.isNull());  // NOLINT(bugprone-use-after-move): a moved-from value is null
        // For length 0 the optional must still be engaged; an empty string is a string, unlike the
        // number tested after the loop.
        auto seen = copy.ifString();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, text);
    }
    EXPECT_FALSE(Value(3).ifString().has_value());
    EXPECT_STREQ(Value(3).string().c_str(), "");
    // A member that makes Value larger fails here, since every array element and dictionary entry
    // would grow with it.
    EXPECT_EQ(sizeof(Value), 16u);
}
