#pragma once
// Text helpers with the platform's string semantics on UTF-8 std::strings: lengths and
// ranges count UTF-16 units, as the platform's strings do, and case/diacritic folding and
// localized comparison follow Unicode (ICU) rather than the C library.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class CharacterSet;

class StringUtils {
public:
    StringUtils() = delete;

    // Removes leading and trailing characters of the set.
    static std::string trimming(std::string_view s, const CharacterSet& set);
    // Unicode white space only (blanks, tabs, no-break spaces) / white space and line breaks.
    static std::string trimmingWhitespace(std::string_view s);
    static std::string trimmingWhitespaceAndNewlines(std::string_view s);

    // Full Unicode case mapping ("straße" upper-cases to "STRASSE"), locale-neutral.
    static std::string lowercase(std::string_view s);
    static std::string uppercase(std::string_view s);
    // Case folding and/or diacritic removal, for case- and diacritic-insensitive matching
    // (the [c], [d] and [cd] comparisons): "Ärger" folds to "arger" with both on.
    static std::string folding(std::string_view s, bool caseInsensitive, bool diacriticInsensitive);

    // Ordering of folded UTF-16 units: -1, 0 or 1.
    static int caseInsensitiveCompare(std::string_view a, std::string_view b);
    // Collation of the locale (default: the current one) ignoring case: -1, 0 or 1.
    static int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                               std::string_view localeIdentifier = {});
    // The Finder-like order: collation that ignores case and orders digit runs by their
    // numeric value ("file2" before "file10"): -1, 0 or 1.
    static int localizedStandardCompare(std::string_view a, std::string_view b,
                                        std::string_view localeIdentifier = {});

    static bool hasPrefix(std::string_view s, std::string_view prefix);
    static bool hasSuffix(std::string_view s, std::string_view suffix);
    static bool contains(std::string_view s, std::string_view needle);
    // Substring search ignoring case and diacritics where asked.
    static bool contains(std::string_view s, std::string_view needle, bool caseInsensitive,
                         bool diacriticInsensitive);
    // Whether any character of the string belongs to the set.
    static bool containsCharacterFromSet(std::string_view s, const CharacterSet& set);

    // Split at every occurrence of the separator; empty pieces are kept ("a,,b" gives
    // "a", "", "b"; "" gives one empty piece).
    static std::vector<std::string> componentsSeparatedBy(std::string_view s,
                                                          std::string_view separator);
    // Split at every character of the set, keeping empty pieces.
    static std::vector<std::string> componentsSeparatedBy(std::string_view s,
                                                          const CharacterSet& separators);
    static std::string componentsJoinedBy(const std::vector<std::string>& parts,
                                          std::string_view separator);
    static std::string replacingOccurrences(std::string_view s, std::string_view target,
                                            std::string_view replacement);

    // UTF-16 view of UTF-8 text (invalid bytes count as one U+FFFD each).
    static std::size_t utf16Length(std::string_view s);
    static std::u16string toUTF16(std::string_view s);
    static std::string fromUTF16(std::u16string_view s);
    // Byte offset of a UTF-16 offset (clamped to the end of the text).
    static std::size_t utf8Offset(std::string_view s, std::size_t utf16Offset);
    // UTF-16 offset of a byte offset.
    static std::size_t utf16Offset(std::string_view s, std::size_t utf8Offset);
    // The text of a UTF-16 range, clamped to the string; half a surrogate pair is dropped.
    static std::string substringWithUTF16Range(std::string_view s, std::size_t location,
                                               std::size_t length);
    static bool isValidUTF8(std::string_view s);

    // Where a word occurs in a text: every match, scanning on after each one, with the
    // folding asked for (ICU string search at the matching collation strength, so "STRASSE"
    // finds "Straße" and "cafe" finds "Café", composed or not). Locations and lengths count
    // UTF-16 units (the platform's ranges) or UTF-8 bytes. An empty word matches nothing.
    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };
    enum class Units { UTF16, UTF8 };
    static std::vector<Range> rangesOfString(std::string_view text, std::string_view word,
                                             bool caseInsensitive, bool diacriticInsensitive,
                                             Units units = Units::UTF16,
                                             std::string_view localeIdentifier = {});

    // Unicode canonical normalisation: composed (NFC) and decomposed (NFD) forms.
    static std::string precomposedStringWithCanonicalMapping(std::string_view s);
    static std::string decomposedStringWithCanonicalMapping(std::string_view s);

    // Bytes as lower-case hexadecimal text, two digits a byte, no separators.
    static std::string hexadecimalString(const unsigned char* bytes, std::size_t count);
};

}  // namespace foundation
