/*
 * Compiles ICU patterns and runs them over UTF-8 text. A pattern is compiled once and held behind
 * a shared pointer to const data, so copies of an expression share it. Each search converts its
 * text to UTF-16 and makes its own matcher; searches that report ranges then map the UTF-16
 * positions back to bytes of the caller's text. A bad pattern comes back as an Error, while a
 * matcher that fails during a search just ends it.
 */
#include "foundation/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/utf8.h>

#include "foundation/Log.h"
#include "foundation/internal/IcuUtil.h"

namespace foundation {

namespace {

const Logger& regularExpressionLog() {
    static const Logger log("foundation", "RegularExpression");
    return log;
}

// UTF-8 byte offset of every UTF-16 offset of a text (the second unit of a surrogate pair
// maps to the end of its code point). Walks the original bytes, not the UTF-16 text: an
// ill-formed sequence became one U+FFFD there, but spans its own bytes here.
std::vector<std::size_t> byteOffsets(std::string_view text, const icu::UnicodeString& u) {
    // For "a", "é" and one emoji in a row, the characters start at bytes 0, 1 and 3 of 7 and take
    // 1, 1 and 2 units, so the result is 0, 1, 3, 7, 7.
    const auto units = static_cast<std::size_t>(u.length());
    // There is one entry more than there are units, so a match that ends at the end of the text
    // can look up its end; the fill value makes that entry the byte length.
    std::vector<std::size_t> offsets(units + 1, text.size());
    const auto length = static_cast<int32_t>(text.size());
    std::size_t unit = 0;
    for (int32_t i = 0; i < length && unit < units;) {
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        // This moves i past the sequence, which is why start is saved first, and sets c negative
        // for ill-formed bytes, so they count as one unit below.
        U8_NEXT(text.data(), i, length, c);
        offsets[unit] = start;
        if (c > 0xFFFF && unit + 1 < units) offsets[++unit] = static_cast<std::size_t>(i);
        ++unit;
    }
    return offsets;
}

// The groups of the matcher's current match.
RegexMatch currentMatch(const icu::RegexMatcher& m, const std::vector<std::size_t>& offsets,
                        std::string_view text) {
    RegexMatch match;
    int32_t groups = m.groupCount();
    // ICU's group count leaves out the whole match, hence the extra slot for group 0.
    match.groups.resize(static_cast<std::size_t>(groups) + 1);
    for (int32_t g = 0; g <= groups; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t start = m.start(g, status);
        int32_t end = m.end(g, status);
        // ICU reports -1 for a group that took no part; its slot stays in place with matched
        // false, so later groups keep their numbers.
        if (U_FAILURE(status) || start < 0) continue;
        auto& group = match.groups[static_cast<std::size_t>(g)];
        group.matched = true;
        group.utf16Location = static_cast<std::size_t>(start);
        group.utf16Length = static_cast<std::size_t>(end - start);
        group.utf8Location = offsets[static_cast<std::size_t>(start)];
        // The length is a difference of byte offsets, not of units: "é" at units 1 to 2 of "aé"
        // spans bytes 1 to 3, so 2 bytes.
        group.utf8Length = offsets[static_cast<std::size_t>(end)] - group.utf8Location;
        group.text = std::string(text.substr(group.utf8Location, group.utf8Length));
    }
    return match;
}

}  // namespace

struct RegularExpression::Impl {
    std::string pattern;
    unsigned options = 0;
    std::unique_ptr<icu::RegexPattern> compiled;
};

// A group that matched empty text also gives an empty string; only its matched flag tells the
// cases apart.
std::string RegexMatch::group(std::size_t index) const {
    return index < groups.size() ? groups[index].text : std::string();
}

RegularExpression::RegularExpression(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Result<RegularExpression> RegularExpression::make(std::string_view pattern, unsigned options) {
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & IgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & AnchorsMatchLines) flags |= UREGEX_MULTILINE;

    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    impl->options = options;
    // ICU hands over ownership of the compiled pattern, so it is stored before the status is
    // checked.
    impl->compiled.reset(
        icu::RegexPattern::compile(icu_util::toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !impl->compiled) {
        return Error{"NSCocoaErrorDomain", 2048,
                     "invalid regular expression \"" + std::string(pattern) + "\": " +
                         u_errorName(status) + " at offset " + std::to_string(parseError.offset)};
    }
    return RegularExpression(std::move(impl));
}

const std::string& RegularExpression::pattern() const { return impl_->pattern; }
unsigned RegularExpression::options() const { return impl_->options; }

std::size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    // The group count is asked of a matcher, which needs no input text for this.
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

std::vector<RegexMatch> RegularExpression::matches(std::string_view text) const {
    std::vector<RegexMatch> out;
    // The matcher refers to this string without copying it, so the string must outlive the matcher
    // and stay unchanged; the other searches rely on the same order of declaration.
    icu::UnicodeString u = icu_util::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, status));
    if (U_FAILURE(status)) return out;
    std::vector<std::size_t> offsets;
    while (m->find(status) && U_SUCCESS(status)) {
        // The table is built once, at the first match, so a text without matches skips the walk.
        // It has at least one entry once built, so empty means not built yet.
        if (offsets.empty()) offsets = byteOffsets(text, u);
        out.push_back(currentMatch(*m, offsets, text));
    }
    return out;
}

std::optional<RegexMatch> RegularExpression::firstMatch(std::string_view text) const {
    icu::UnicodeString u = icu_util::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::size_t> offsets = byteOffsets(text, u);
    return currentMatch(*m, offsets, text);
}

std::size_t RegularExpression::numberOfMatches(std::string_view text) const {
    icu::UnicodeString u = icu_util::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, status));
    if (U_FAILURE(status)) return 0;
    std::size_t n = 0;
    while (m->find(status) && U_SUCCESS(status)) ++n;
    return n;
}

std::string RegularExpression::stringByReplacingMatches(std::string_view text,
                                                        std::string_view templ) const {
    icu::UnicodeString u = icu_util::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(u, status));
    if (U_FAILURE(status)) return std::string(text);
    // The result is converted back from UTF-16, so ill-formed bytes in the text come out as U+FFFD
    // here, unlike in the group texts above.
    icu::UnicodeString result = m->replaceAll(icu_util::toUnicode(templ), status);
    if (U_FAILURE(status)) {
        regularExpressionLog().error("bad replacement template \"" + std::string(templ) +
                                     "\": " + u_errorName(status));
        return std::string(text);
    }
    return icu_util::toUtf8(result);
}

std::string RegularExpression::escapedPattern(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Going byte by byte works for UTF-8 because bytes of multi-byte characters are never
        // ASCII. "1+1" becomes "1\+1".
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace foundation
