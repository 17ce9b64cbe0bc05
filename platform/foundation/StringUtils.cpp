/*
 * Text operations on UTF-8, done by stepping through code points with nextCodePoint or by handing
 * the text to ICU, which does case mapping, folding, normalisation and collation. Offset
 * conversions walk the text from its start and count two UTF-16 units for a code point above
 * U+FFFF. Folded comparison and search send both sides through the same folding, and localized
 * comparison falls back on the folded one when ICU fails. ICU takes 32-bit lengths, so texts must
 * stay below 2 GiB. The collator cache is the only state that outlives a call.
 */
#include "foundation/StringUtils.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <memory>
#include <mutex>

#include "foundation/CharacterSet.h"
#include "foundation/Locale.h"
#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

// Decodes the code point at byte i and advances i; invalid bytes give U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Callers pass i < s.size(), because U8_NEXT reads a byte before it checks the length. It
    // moves on by at least one byte even for invalid input, so the callers' loops end.
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(offset);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

icu::UnicodeString removeDiacritics(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    // Decomposition splits "é" into "e" and U+0301 so that the mark can be dropped; composing
    // again afterwards rejoins what was split but kept, such as Hangul syllables. A letter with no
    // canonical decomposition, such as "ø", stays as it is.
    icu::UnicodeString decomposed = nfd->normalize(s, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    icu::UnicodeString out = nfc->normalize(stripped, status);
    return U_SUCCESS(status) ? out : stripped;
}

icu::UnicodeString fold(std::string_view s, bool caseInsensitive, bool diacriticInsensitive) {
    icu::UnicodeString u = icu_util::toUnicode(s);
    if (diacriticInsensitive) u = removeDiacritics(u);
    if (caseInsensitive) u.foldCase();
    return u;
}

// Collators are costly to open and safe to share for comparing, so keep one per locale
// and flavour.
const icu::Collator* collator(std::string_view localeIdentifier, bool numeric) {
    // The returned pointer stays valid after the lock is released: entries are never erased, and a
    // filled slot is not replaced. Creation happens under the lock, so two threads asking for the
    // same key share one collator.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::Collator>> cache;
    std::string id =
        localeIdentifier.empty() ? Locale::current().identifier() : std::string(localeIdentifier);
    std::string key = id + (numeric ? "|n" : "|c");
    std::lock_guard lock(mutex);
    auto& slot = cache[key];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::Collator::createInstance(icu_util::locale(id), status));
        if (U_FAILURE(status) || !slot) {
            // The empty slot stays in the map, so a later call tries again; null tells collate to
            // fall back.
            slot.reset();
            return nullptr;
        }
        // Secondary strength ignores case but not accents: "a" equals "A" and differs from "ä".
        slot->setStrength(icu::Collator::SECONDARY);
        if (numeric) slot->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    return slot.get();
}

int collate(std::string_view a, std::string_view b, std::string_view locale, bool numeric) {
    const icu::Collator* c = collator(locale, numeric);
    if (!c) return StringUtils::caseInsensitiveCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return StringUtils::caseInsensitiveCompare(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

std::string StringUtils::trimming(std::string_view s, const CharacterSet& set) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!set.contains(nextCodePoint(s, next))) break;
        begin = next;
    }
    // `end` only moves past characters outside the set, so inner ones are kept and a text made up
    // wholly of set characters gives an empty result. " a b " ends with begin 1 and end 4.
    // Scanning forward avoids decoding UTF-8 backwards.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        if (!set.contains(nextCodePoint(s, i))) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string StringUtils::trimmingWhitespace(std::string_view s) {
    return trimming(s, CharacterSet::whitespaces());
}

std::string StringUtils::trimmingWhitespaceAndNewlines(std::string_view s) {
    return trimming(s, CharacterSet::whitespacesAndNewlines());
}

std::string StringUtils::lowercase(std::string_view s) {
    // The root locale keeps "I" lower-casing to "i" whatever the user's language; Turkish rules
    // would give a dotless "ı".
    return icu_util::toUtf8(icu_util::toUnicode(s).toLower(icu::Locale::getRoot()));
}

std::string StringUtils::uppercase(std::string_view s) {
    return icu_util::toUtf8(icu_util::toUnicode(s).toUpper(icu::Locale::getRoot()));
}

std::string StringUtils::folding(std::string_view s, bool caseInsensitive,
                                 bool diacriticInsensitive) {
    return icu_util::toUtf8(fold(s, caseInsensitive, diacriticInsensitive));
}

// Nothing is normalised or stripped here, so accents count and composed "é" differs from "e"
// followed by U+0301.
int StringUtils::caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return sign(fold(a, true, false).compare(fold(b, true, false)));
}

int StringUtils::localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                 std::string_view localeIdentifier) {
    return collate(a, b, localeIdentifier, false);
}

int StringUtils::localizedStandardCompare(std::string_view a, std::string_view b,
                                          std::string_view localeIdentifier) {
    return collate(a, b, localeIdentifier, true);
}

bool StringUtils::hasPrefix(std::string_view s, std::string_view prefix) {
    // An empty prefix gives false, unlike starts_with. substr clamps the count, so a text shorter
    // than the prefix just compares unequal.
    return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

bool StringUtils::hasSuffix(std::string_view s, std::string_view suffix) {
    // The size test must precede the subtraction, which would otherwise wrap and make substr
    // throw.
    return !suffix.empty() && s.size() >= suffix.size() &&
           s.substr(s.size() - suffix.size()) == suffix;
}

bool StringUtils::contains(std::string_view s, std::string_view needle) {
    return !needle.empty() && s.find(needle) != std::string_view::npos;
}

bool StringUtils::contains(std::string_view s, std::string_view needle, bool caseInsensitive,
                           bool diacriticInsensitive) {
    if (needle.empty()) return false;
    return fold(s, caseInsensitive, diacriticInsensitive)
               .indexOf(fold(needle, caseInsensitive, diacriticInsensitive)) >= 0;
}

bool StringUtils::containsCharacterFromSet(std::string_view s, const CharacterSet& set) {
    for (std::size_t i = 0; i < s.size();) {
        if (set.contains(nextCodePoint(s, i))) return true;
    }
    return false;
}

std::vector<std::string> StringUtils::componentsSeparatedBy(std::string_view s,
                                                            std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator would be found at `start` again and again without moving on, so the text
    // comes back as one piece.
    if (separator.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t start = 0;
    for (std::size_t pos; (pos = s.find(separator, start)) != std::string_view::npos;) {
        out.emplace_back(s.substr(start, pos - start));
        start = pos + separator.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::vector<std::string> StringUtils::componentsSeparatedBy(std::string_view s,
                                                            const CharacterSet& separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (separators.contains(nextCodePoint(s, i))) {
            out.emplace_back(s.substr(start, at - start));
            start = i;
        }
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::string StringUtils::componentsJoinedBy(const std::vector<std::string>& parts,
                                            std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string StringUtils::replacingOccurrences(std::string_view s, std::string_view target,
                                              std::string_view replacement) {
    if (target.empty()) return std::string(s);
    std::string out;
    std::size_t start = 0;
    // The search resumes behind each match in the source, so inserted text is never searched: "aa"
    // to "a" turns "aaa" into "aa".
    for (std::size_t pos; (pos = s.find(target, start)) != std::string_view::npos;) {
        out.append(s.substr(start, pos - start));
        out.append(replacement);
        start = pos + target.size();
    }
    out.append(s.substr(start));
    return out;
}

std::size_t StringUtils::utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) n += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    return n;
}

std::u16string StringUtils::toUTF16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = nextCodePoint(s, i);
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string StringUtils::fromUTF16(std::u16string_view s) {
    icu::UnicodeString u(s.data(), static_cast<int32_t>(s.size()));
    return icu_util::toUtf8(u);
}

// An offset inside a surrogate pair rounds up to the end of that character: for U+1F600 alone,
// offset 1 gives byte 4.
std::size_t StringUtils::utf8Offset(std::string_view s, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size() && units < utf16Offset) {
        units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    }
    return i;
}

std::size_t StringUtils::utf16Offset(std::string_view s, std::size_t utf8Offset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size() && i < utf8Offset;) {
        units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::string StringUtils::substringWithUTF16Range(std::string_view s, std::size_t location,
                                                 std::size_t length) {
    std::size_t units = 0;
    std::size_t i = 0;
    // Begin at the first code point that starts at or after the location.
    while (i < s.size() && units < location) units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    std::size_t begin = i;
    // If the sum wraps, the range runs to the end of the text. The end is counted from `location`,
    // not from where `begin` landed: in "a", U+1F600, "b", location 2 and length 1 fall on the
    // second half of the pair and give nothing.
    std::size_t endUnits = location + length < location ? SIZE_MAX : location + length;
    // End before a code point that would reach past the range.
    while (i < s.size()) {
        std::size_t next = i;
        std::size_t width = nextCodePoint(s, next) > 0xFFFF ? 2 : 1;
        // With location 0 and length 2 in the same text, "a" makes 1 unit and the pair would make
        // 3, so only "a" is returned.
        if (units + width > endUnits) break;
        units += width;
        i = next;
    }
    return std::string(s.substr(begin, i - begin));
}

bool StringUtils::isValidUTF8(std::string_view s) {
    for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        // Tests the raw result instead of using nextCodePoint, where a genuine U+FFFD in the text
        // would look the same as an invalid byte.
        if (c < 0) return false;
    }
    return true;
}

// Without folding a byte search is enough. With it, the text is folded character by character into
// `folded`, searched there, and each hit is mapped back to source bytes, so the ranges describe
// the original text.
std::vector<StringUtils::Range> StringUtils::rangesOfString(std::string_view text,
                                                            std::string_view word,
                                                            bool caseInsensitive,
                                                            bool diacriticInsensitive, Units units,
                                                            std::string_view localeIdentifier) {
    std::vector<Range> out;
    if (word.empty() || text.empty()) return out;
    if (!caseInsensitive && !diacriticInsensitive) {
        // Literal: the same characters, byte for byte.
        for (std::size_t at = text.find(word); at != std::string_view::npos;
             at = text.find(word, at + word.size())) {
            if (units == Units::UTF8) {
                out.push_back({at, word.size()});
            } else {
                const std::size_t start = utf16Offset(text, at);
                out.push_back({start, utf16Offset(text, at + word.size()) - start});
            }
        }
        return out;
    }
    (void)localeIdentifier;  // folding is locale-neutral, like the platform's search
    // Fold each character of the text on its own (canonical decomposition, then marks
    // dropped and/or full case folding: "ß" becomes "ss", "é" becomes "e"), remembering
    // which source bytes each folded byte came from; a match must begin and end on
    // character boundaries of the source.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return out;
    // Decomposes even when accents count, so composed and decomposed "é" both become "e" and
    // U+0301 and match each other.
    auto fold = [&](UChar32 c) {
        icu::UnicodeString piece = nfd->normalize(icu::UnicodeString(c), status);
        if (diacriticInsensitive) {
            icu::UnicodeString kept;
            for (int32_t i = 0; i < piece.length();) {
                const UChar32 d = piece.char32At(i);
                if (u_charType(d) != U_NON_SPACING_MARK) kept.append(d);
                i += U16_LENGTH(d);
            }
            piece = kept;
        }
        if (caseInsensitive) piece.foldCase();
        return icu_util::toUtf8(piece);
    };
    // The three vectors run parallel to `folded`, one entry per byte, and must grow with it.
    // "Straße" folds to "strasse"; both bytes of the "ss" have start 4 and end 6, and only the
    // first starts a piece. Searching "STRASSE" then gives bytes 0 to 7, which are 6 UTF-16 units.
    std::string folded;
    std::vector<std::size_t> sourceStart;  // per folded byte
    std::vector<std::size_t> sourceEnd;    // per folded byte: end of its source character
    std::vector<bool> startsPiece;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t begin = i;
        const char32_t c = nextCodePoint(text, i);
        const std::string piece = fold(static_cast<UChar32>(c));
        if (piece.empty()) {
            // A dropped mark belongs to the character before it.
            for (std::size_t k = sourceEnd.size(); k > 0 && sourceEnd[k - 1] == begin; --k) {
                // Every folded byte of that character is extended, so a match of "cafe" covers a
                // following U+0301 too, and several marks in a row chain on. A mark at the very
                // start has nothing to extend.
                sourceEnd[k - 1] = i;
            }
            continue;
        }
        for (std::size_t k = 0; k < piece.size(); ++k) {
            sourceStart.push_back(begin);
            sourceEnd.push_back(i);
            startsPiece.push_back(k == 0);
        }
        folded += piece;
    }
    std::string needle;
    for (std::size_t i = 0; i < word.size();)
        needle += fold(static_cast<UChar32>(nextCodePoint(word, i)));
    // A word made up only of marks folds to nothing when diacritics are ignored, and find would
    // report an empty needle everywhere.
    if (needle.empty()) return out;
    // A rejected candidate moves on by one byte, so an overlapping one is still tried; an accepted
    // one sets `at` to its last byte, so matches never overlap.
    for (std::size_t at = folded.find(needle); at != std::string::npos;
         at = folded.find(needle, at + 1)) {
        const std::size_t last = at + needle.size() - 1;
        // Turns down a match that stops inside a character: "stras" in "Straße" would end on the
        // first "s" of "ß".
        const bool endsPiece = last + 1 == folded.size() || startsPiece[last + 1];
        if (!startsPiece[at] || !endsPiece) continue;
        const std::size_t from = sourceStart[at];
        const std::size_t to = sourceEnd[last];
        if (units == Units::UTF8) {
            out.push_back({from, to - from});
        } else {
            const std::size_t start = utf16Offset(text, from);
            out.push_back({start, utf16Offset(text, to) - start});
        }
        at = last;  // continue after this match
    }
    return out;
}

namespace {
// `instance` chooses the form. If ICU fails at either step, the text comes back unchanged.
std::string normalized(std::string_view s, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = instance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = form->normalize(icu_util::toUnicode(s), status);
    return U_FAILURE(status) ? std::string(s) : icu_util::toUtf8(out);
}
}  // namespace

std::string StringUtils::precomposedStringWithCanonicalMapping(std::string_view s) {
    return normalized(s, &icu::Normalizer2::getNFCInstance);
}

std::string StringUtils::decomposedStringWithCanonicalMapping(std::string_view s) {
    return normalized(s, &icu::Normalizer2::getNFDInstance);
}

std::string StringUtils::hexadecimalString(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half comes first: 0xAF gives "af".
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace foundation
