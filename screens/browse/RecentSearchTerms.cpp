/*
 * Keeps a short history of search terms in the user defaults, oldest first and newest last. load
 * filters what is stored, adding works on a list in memory, and store writes a list back, so
 * recording a term takes all three in that order.
 */
#include "screens/browse/RecentSearchTerms.h"

#include <algorithm>

#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "screens/browse/BrowseLog.h"

namespace tunora {
namespace {
constexpr const char* kKey = "RecentSearchTerms";
constexpr std::size_t kMax = 5, kMinLength = 2;
}  // namespace

// Counts UTF-16 units in UTF-8 text by skipping continuation bytes. A two-byte "é" counts 1, while
// a four-byte emoji counts 2 and so reaches kMinLength alone.
std::size_t RecentSearchTerms::length(std::string_view term) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < term.size(); ++i) {
        const auto c = static_cast<unsigned char>(term[i]);
        if ((c & 0xC0) == 0x80) continue;
        units += (c >= 0xF0) ? 2 : 1;  // beyond the basic plane: a surrogate pair
    }
    return units;
}

std::vector<std::string> RecentSearchTerms::load() {
    std::vector<std::string> out;
    const auto stored = foundation::UserDefaults::standardUserDefaults().objectForKey(kKey);
    const auto* array = stored.ifArray();
    if (!array) {
        // Nothing stored yet is normal and is not logged.
        if (!stored.isNil())
            browse_log::search().error("stored recent search terms are not a list");
        return out;
    }
    for (const auto& v : *array) {
        if (!v.isString() || length(v.stringValue()) < kMinLength) {
            browse_log::search().error("stored recent search term dropped: " + v.description());
            continue;
        }
        auto term = v.stringValue();
        // Removing the earlier copy first lets the latest position win: a, b, a becomes b, a.
        std::erase(out, term);
        out.push_back(std::move(term));
    }
    // Seven terms lose their first two. The size check keeps end() - kMax from pointing before
    // begin().
    if (out.size() > kMax) out.erase(out.begin(), out.end() - kMax);
    return out;
}

void RecentSearchTerms::store(const std::vector<std::string>& terms) {
    foundation::Array array;
    for (const auto& t : terms) array.push_back(foundation::Value(t));
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Value(std::move(array)),
                                                               kKey);
}

std::vector<std::string> RecentSearchTerms::adding(std::vector<std::string> terms,
                                                   const std::string& term) {
    std::erase(terms, term);
    terms.push_back(term);
    if (terms.size() > kMax) terms.erase(terms.begin(), terms.end() - kMax);
    return terms;
}

}  // namespace tunora
