#pragma once
// The recent search terms of the user default "RecentSearchTerms": oldest first, newest
// last, at most 5, no two equal, each at least 2 characters (UTF-16 units) long.
#include <string>
#include <string_view>
#include <vector>

namespace tunora {

class RecentSearchTerms {
public:
    // The stored terms; entries that are not text or too short are dropped (logged), and of
    // the rest the newest 5 kept.
    static std::vector<std::string> load();
    static void store(const std::vector<std::string>& terms);
    // A term's length as the platform counts it: UTF-16 code units.
    static std::size_t length(std::string_view term);
    // The terms with `term` moved (or added) to the end, the oldest dropped past 5.
    static std::vector<std::string> adding(std::vector<std::string> terms, const std::string& term);
};

}  // namespace tunora
