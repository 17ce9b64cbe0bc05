/*
 * Compares, matches and sorts UTF-8 text, and registers the same code with SQLite so that a query
 * and a comparison in memory agree. Comparisons first fold both sides according to the flags and
 * then work on bytes or code points; regular expressions take a path of their own through ICU.
 * Sorting goes through one function that the registered collations also call. Compiled patterns
 * and collators are kept per thread, so they need no locks.
 */
#include "store/internal/TextOps.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace store::text {
namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Gives one element per code point, so that ? in a pattern stands for a whole character. U+1F600
// takes two UTF-16 units, hence the step by U16_LENGTH, and yields a single element.
std::u32string codePoints(std::string_view s) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

// Matches s from si against p from pi, and the whole rest of s must be used up. For "abc" and
// "a*c": a matches, the star tries the rest from index 1, where b is not c, then from index 2,
// where c matches and both ends are reached.
bool likeMatch(const std::u32string& s, std::size_t si, const std::u32string& p, std::size_t pi) {
    while (pi < p.size()) {
        char32_t c = p[pi];
        if (c == U'*') {
            while (pi < p.size() && p[pi] == U'*') ++pi;
            if (pi == p.size()) return true;
            for (std::size_t k = si; k <= s.size(); ++k)
                if (likeMatch(s, k, p, pi)) return true;
            return false;
        }
        if (si >= s.size()) return false;
        // A backslash makes the next character literal, including * and ?. A lone one at the end
        // of the pattern stands for itself.
        if (c == U'\\' && pi + 1 < p.size())
            c = p[++pi];
        else if (c == U'?') {
            ++si;
            ++pi;
            continue;
        }
        if (s[si] != c) return false;
        ++si;
        ++pi;
    }
    return si == s.size();
}

// The whole string must match, so the pattern "ab" does not match "abc". Case is ignored through
// ICU's flag instead of by folding the pattern, which would turn an escape such as \S into \s.
bool regexMatch(std::string_view s, std::string_view pattern, int flags) {
    struct Cache {
        std::string pattern;
        int flags = -1;
        std::unique_ptr<icu::RegexPattern> compiled;
    };
    // Holds the last pattern of this thread, which suits a scan that tests one pattern on row
    // after row. A pattern that does not compile is remembered as null, so it is not compiled
    // again for each row and matches nothing.
    thread_local Cache cache;
    if (cache.flags != flags || cache.pattern != pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        uint32_t rflags = (flags & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
        cache.compiled.reset(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                           pattern.data(), static_cast<int32_t>(pattern.size()))),
                                       rflags, pe, status));
        if (U_FAILURE(status)) cache.compiled.reset();
        cache.pattern = std::string(pattern);
        cache.flags = flags;
    }
    if (!cache.compiled) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::string subject =
        (flags & DiacriticInsensitive) ? fold(s, DiacriticInsensitive) : std::string(s);
    // The matcher refers to this string without copying it, so it has to outlive the matcher.
    icu::UnicodeString us = icu::UnicodeString::fromUTF8(subject);
    std::unique_ptr<icu::RegexMatcher> m(cache.compiled->matcher(us, status));
    if (U_FAILURE(status)) return false;
    bool r = m->matches(status);
    return U_SUCCESS(status) && r;
}

// Each thread builds its collators on first use and keeps them, so a later change of the default
// locale does not reach those already built. Null means ICU could not create one.
icu::Collator* collator(Collation c) {
    thread_local std::unique_ptr<icu::Collator> coll[3];
    int slot = c == Collation::Localized ? 0 : c == Collation::LocalizedCaseInsensitive ? 1 : 2;
    if (!coll[slot]) {
        UErrorCode status = U_ZERO_ERROR;
        coll[slot].reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !coll[slot]) return nullptr;
        // Secondary strength ignores case but still tells accents apart.
        if (slot == 1) coll[slot]->setStrength(icu::Collator::SECONDARY);
        if (slot == 2) {
            // Runs of digits compare by their number, so "file2" sorts before "file10".
            coll[slot]->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            coll[slot]->setStrength(icu::Collator::SECONDARY);
        }
    }
    return coll[slot].get();
}

void strFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL or other non-text operand gives 0 rather than NULL, for the NotEqual operator too.
    // Negating the result in SQL therefore gives 1 for such rows.
    if (argc != 4 || sqlite3_value_type(argv[2]) != SQLITE_TEXT ||
        sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto op = static_cast<Op>(sqlite3_value_int(argv[0]));
    int flags = sqlite3_value_int(argv[1]);
    auto a = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    int an = sqlite3_value_bytes(argv[2]);
    auto b = reinterpret_cast<const char*>(sqlite3_value_text(argv[3]));
    int bn = sqlite3_value_bytes(argv[3]);
    bool r = compare(op, flags, std::string_view(a, static_cast<std::size_t>(an)),
                     std::string_view(b, static_cast<std::size_t>(bn)));
    sqlite3_result_int(ctx, r ? 1 : 0);
}

// SQLite hands over lengths, and the bytes need not end in a zero. The collation is a template
// argument, so each instance is a plain function that needs no user data pointer.
template <Collation C>
int collationCallback(void*, int an, const void* a, int bn, const void* b) {
    return collate(C, std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(an)),
                   std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(bn)));
}

}  // namespace

// With no flags the bytes come back unchanged, so a composed and a decomposed é stay different.
// With a flag set, the result is normalized to NFC and the two become equal.
std::string fold(std::string_view s, int flags) {
    if (flags == 0) return std::string(s);
    // ASCII text has no accents and is already normalized, so lowering A to Z is all the work and
    // ICU is not needed.
    if (isAscii(s)) {
        std::string out(s);
        if (flags & CaseInsensitive)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    if (flags & DiacriticInsensitive) {
        // Decomposing splits é into e and a combining accent, and the loop then drops the accent
        // as a non-spacing mark.
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString d = nfd->normalize(u, status);
            icu::UnicodeString stripped;
            for (int32_t i = 0; i < d.length();) {
                UChar32 c = d.char32At(i);
                if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
                i += U16_LENGTH(c);
            }
            u = stripped;
        }
    }
    // Case folding can change the length: "ß" becomes "ss".
    if (flags & CaseInsensitive) u.foldCase();
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) u = nfc->normalize(u, status);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool compare(Op op, int flags, std::string_view lhs, std::string_view rhs) {
    // Taken before folding, because regexMatch needs the pattern as written.
    if (op == Op::Matches) return regexMatch(lhs, rhs, flags);
    std::string a = fold(lhs, flags), b = fold(rhs, flags);
    switch (op) {
        case Op::Equal:
            return a == b;
        case Op::NotEqual:
            return a != b;
        case Op::Less:
            // Ordering is by UTF-8 bytes, which is code point order and not a language's: "Z"
            // comes before "a" unless case is folded.
            return a < b;
        case Op::LessEqual:
            return a <= b;
        case Op::Greater:
            return a > b;
        case Op::GreaterEqual:
            return a >= b;
        case Op::BeginsWith:
            return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
        case Op::EndsWith:
            // The size test comes first because the subtraction is unsigned: with a longer b it
            // would wrap to a huge position and compare would throw.
            return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
        case Op::Contains:
            return a.find(b) != std::string::npos;
        case Op::Like:
            // The pattern has been folded along with the text; the wildcards and the backslash are
            // not letters and come through unchanged.
            return likeMatch(codePoints(a), 0, codePoints(b), 0);
        case Op::Matches:
            break;
    }
    return false;
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is two
// bytes and counts as 1.
long long length(std::string_view s) {
    long long n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Returns exactly -1, 0 or 1. If no collator can be created, the localized orders fall back to
// byte order.
int collate(Collation c, std::string_view a, std::string_view b) {
    int r = 0;
    if (c == Collation::Binary) {
        r = a.compare(b);
    } else if (c == Collation::CaseInsensitive) {
        r = fold(a, CaseInsensitive).compare(fold(b, CaseInsensitive));
    } else {
        icu::Collator* coll = collator(c);
        if (!coll) {
            r = a.compare(b);
        } else {
            UErrorCode status = U_ZERO_ERROR;
            r = coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                  status);
        }
    }
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// These names must stay the same as those in registerTextFunctions. Binary has none, as no
// collation is registered for it.
const char* collationName(Collation c) {
    switch (c) {
        case Collation::Binary:
            return nullptr;
        case Collation::CaseInsensitive:
            return "TN_NOCASE";
        case Collation::Localized:
            return "TN_LOCALIZED";
        case Collation::LocalizedCaseInsensitive:
            return "TN_LOCALIZED_NOCASE";
        case Collation::LocalizedStandard:
            return "TN_STANDARD";
    }
    return nullptr;
}

// Functions and collations belong to one connection, so each connection needs this call before it
// prepares SQL that uses them. DETERMINISTIC tells SQLite that equal arguments give equal results.
void registerTextFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "tn_str", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               strFunction, nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(db, "TN_NOCASE", SQLITE_UTF8, nullptr,
                                collationCallback<Collation::CaseInsensitive>, nullptr);
    sqlite3_create_collation_v2(db, "TN_LOCALIZED", SQLITE_UTF8, nullptr,
                                collationCallback<Collation::Localized>, nullptr);
    sqlite3_create_collation_v2(db, "TN_LOCALIZED_NOCASE", SQLITE_UTF8, nullptr,
                                collationCallback<Collation::LocalizedCaseInsensitive>, nullptr);
    sqlite3_create_collation_v2(db, "TN_STANDARD", SQLITE_UTF8, nullptr,
                                collationCallback<Collation::LocalizedStandard>, nullptr);
}

}  // namespace store::text
