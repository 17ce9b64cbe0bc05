/*
 * Builds immutable sets of code points on ICU's UnicodeSet. A CharacterSet holds a shared pointer
 * to a const Impl, so copies share one frozen set. The deriving methods thaw a copy of the source,
 * edit that copy and wrap it in a new Impl, which freezes it again. Lookups go to a bit table for
 * ASCII and to the ICU set for the rest.
 */
#include "foundation/CharacterSet.h"

#include <unicode/uniset.h>

#include <bitset>

#include "foundation/internal/IcuUtil.h"

namespace foundation {

// The table is filled from the set once, at construction, and neither changes afterwards, so both
// give the same answer for an ASCII character.
struct CharacterSet::Impl {
    explicit Impl(icu::UnicodeSet s) : set(std::move(s)) {
        // A frozen set can be read from several threads at once, which sharing one Impl between
        // copies relies on.
        set.freeze();
        for (char32_t c = 0; c < 128; ++c) ascii[c] = set.contains(static_cast<UChar32>(c));
    }
    icu::UnicodeSet set;
    std::bitset<128> ascii;  // Percent encoding asks mostly about ASCII.
};

namespace {

icu::UnicodeSet setOf(std::string_view chars) {
    icu::UnicodeSet s;
    // addAll takes the string apart into code points; add would insert the whole string as one
    // element.
    s.addAll(icu_util::toUnicode(chars));
    return s;
}

// A pattern that ICU rejects gives the empty set, not an error.
icu::UnicodeSet fromPattern(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet s(icu::UnicodeString(pattern, -1, US_INV), status);
    return U_SUCCESS(status) ? s : icu::UnicodeSet();
}

constexpr const char* kAlnumAscii =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

icu::UnicodeSet urlSet(const char* punctuation) {
    icu::UnicodeSet s = setOf(kAlnumAscii);
    s.addAll(icu::UnicodeString(punctuation, -1, US_INV));
    return s;
}

// Copies of a frozen set stay frozen; edits need a thawed copy.
icu::UnicodeSet thawed(const icu::UnicodeSet& s) {
    std::unique_ptr<icu::UnicodeSet> copy(s.cloneAsThawed());
    return *copy;
}

}  // namespace

// The empty set gets an Impl too, because the methods dereference impl_ without a null check.
CharacterSet::CharacterSet() : impl_(std::make_shared<const Impl>(icu::UnicodeSet())) {}
CharacterSet::CharacterSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

CharacterSet CharacterSet::fromCharactersInString(std::string_view characters) {
    return CharacterSet(std::make_shared<const Impl>(setOf(characters)));
}

// ICU makes an empty set when first is greater than last.
CharacterSet CharacterSet::fromRange(char32_t first, char32_t last) {
    return CharacterSet(std::make_shared<const Impl>(
        icu::UnicodeSet(static_cast<UChar32>(first), static_cast<UChar32>(last))));
}

// Each set is built on the first call and then lives as a function-local static, whose
// initialisation C++ makes thread-safe. Copies of the returned reference share its Impl.
#define FOUNDATION_STATIC_SET(name, expr)                                \
    const CharacterSet& CharacterSet::name() {                           \
        static const CharacterSet s(std::make_shared<const Impl>(expr)); \
        return s;                                                        \
    }

// The allowed sets are ASCII only: alphanumerics plus each component's punctuation.
FOUNDATION_STATIC_SET(URLQueryAllowed, urlSet("!$&'()*+,-./:;=?@_~"))
FOUNDATION_STATIC_SET(URLFragmentAllowed, urlSet("!$&'()*+,-./:;=?@_~"))
FOUNDATION_STATIC_SET(URLPathAllowed, urlSet("!$&'()*+,-./:=@_~"))
FOUNDATION_STATIC_SET(URLHostAllowed, urlSet("!$&'()*+,-.:;=[]_~"))
FOUNDATION_STATIC_SET(URLUserAllowed, urlSet("!$&'()*+,-.;=_~"))
FOUNDATION_STATIC_SET(URLPasswordAllowed, urlSet("!$&'()*+,-.;=_~"))
FOUNDATION_STATIC_SET(alphanumerics, fromPattern("[[:L:][:M:][:N:]]"))
FOUNDATION_STATIC_SET(letters, fromPattern("[[:L:][:M:]]"))
FOUNDATION_STATIC_SET(decimalDigits, fromPattern("[:Nd:]"))
FOUNDATION_STATIC_SET(uppercaseLetters, fromPattern("[[:Lu:][:Lt:]]"))
FOUNDATION_STATIC_SET(lowercaseLetters, fromPattern("[:Ll:]"))
FOUNDATION_STATIC_SET(whitespaces, fromPattern("[[:Zs:]\\u0009]"))
FOUNDATION_STATIC_SET(newlines, fromPattern("[\\u000A-\\u000D\\u0085\\u2028\\u2029]"))
FOUNDATION_STATIC_SET(whitespacesAndNewlines,
                      fromPattern("[[:Zs:]\\u0009\\u000A-\\u000D\\u0085\\u2028\\u2029]"))

#undef FOUNDATION_STATIC_SET

bool CharacterSet::contains(char32_t c) const {
    // The test also keeps the index inside the table's 128 bits.
    if (c < 128) return impl_->ascii[c];
    return impl_->set.contains(static_cast<UChar32>(c));
}

CharacterSet CharacterSet::adding(std::string_view characters) const {
    icu::UnicodeSet s = thawed(impl_->set);
    s.addAll(icu_util::toUnicode(characters));
    return CharacterSet(std::make_shared<const Impl>(std::move(s)));
}

CharacterSet CharacterSet::removing(std::string_view characters) const {
    icu::UnicodeSet s = thawed(impl_->set);
    s.removeAll(icu_util::toUnicode(characters));
    return CharacterSet(std::make_shared<const Impl>(std::move(s)));
}

// The complement runs over the whole code point range, U+0000 to U+10FFFF.
CharacterSet CharacterSet::inverted() const {
    icu::UnicodeSet s = thawed(impl_->set);
    s.complement();
    return CharacterSet(std::make_shared<const Impl>(std::move(s)));
}

CharacterSet CharacterSet::unionWith(const CharacterSet& other) const {
    icu::UnicodeSet s = thawed(impl_->set);
    s.addAll(other.impl_->set);
    return CharacterSet(std::make_shared<const Impl>(std::move(s)));
}

// A shared Impl settles it at once; sets built separately are compared by content.
bool CharacterSet::operator==(const CharacterSet& other) const {
    return impl_ == other.impl_ || impl_->set == other.impl_->set;
}

}  // namespace foundation
