/*
 * Defines the ordering that makes header names case-insensitive and the request methods that read
 * and change fields through it.
 */
#include "net/URLRequest.h"

#include <strings.h>

namespace net {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    // Compares the common length only, since string_view data need not be terminated.
    std::size_t n = std::min(a.size(), b.size());
    int c = strncasecmp(a.data(), b.data(), n);
    if (c != 0) return c < 0;
    // On a shared prefix the shorter name comes first: "Accept" before "Accept-Encoding".
    return a.size() < b.size();
}

URLRequest::URLRequest(std::string url, URLRequestCachePolicy cachePolicy,
                       std::optional<double> timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeout_(timeoutInterval) {}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    auto it = headers_.find(field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

// No value removes the field, whereas an empty string is stored. Replacing a value keeps the
// name's first spelling.
void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
    auto it = headers_.find(field);
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    if (it != headers_.end())
        it->second = std::move(*value);
    else
        headers_.emplace(std::string(field), std::move(*value));
}

// Joins repeated values into one field: "a" then "b" gives "a, b".
void URLRequest::addValue(std::string_view value, std::string_view field) {
    auto it = headers_.find(field);
    if (it == headers_.end())
        headers_.emplace(std::string(field), std::string(value));
    else
        it->second += ", " + std::string(value);
}

}  // namespace net
