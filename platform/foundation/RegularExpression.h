#pragma once
// Regular expressions in ICU syntax (the platform's own engine) over UTF-8 text. Ranges are
// given both in UTF-8 bytes (for slicing std::strings) and in UTF-16 units (as the platform
// counts). An invalid pattern gives an error, never a crash. Shareable across threads.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace foundation {

struct RegexMatch {
    struct Group {
        bool matched = false;  // an optional group that took no part has no range
        std::size_t utf8Location = 0;
        std::size_t utf8Length = 0;
        std::size_t utf16Location = 0;
        std::size_t utf16Length = 0;
        std::string text;
    };
    // Group 0 is the whole match; then one per capture group, in pattern order.
    std::vector<Group> groups;

    const Group& range() const { return groups.front(); }
    std::size_t numberOfRanges() const { return groups.size(); }
    // The text of a group; empty for a group that did not take part or does not exist.
    std::string group(std::size_t index) const;
};

class RegularExpression {
public:
    enum Options : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,
        AllowCommentsAndWhitespace = 1u << 1,
        IgnoreMetacharacters = 1u << 2,
        DotMatchesLineSeparators = 1u << 3,
        AnchorsMatchLines = 1u << 4,
    };

    static Result<RegularExpression> make(std::string_view pattern, unsigned options = None);

    const std::string& pattern() const;
    unsigned options() const;
    std::size_t numberOfCaptureGroups() const;

    std::vector<RegexMatch> matches(std::string_view text) const;
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::size_t numberOfMatches(std::string_view text) const;
    // Replaces every match by the template, where "$n" is capture group n and "\" escapes;
    // a template naming a group that does not exist leaves the text unchanged (logged).
    std::string stringByReplacingMatches(std::string_view text, std::string_view templ) const;

    // The pattern that matches the text literally.
    static std::string escapedPattern(std::string_view text);

private:
    struct Impl;
    explicit RegularExpression(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation
