#pragma once
// The one encoding for values put into a request's path or query.
#include <string>
#include <string_view>
#include <vector>

namespace tunora::query_value {

// Only unreserved characters stay as they are: "&", "=", "+", "/", "?", "#" and "," inside a
// value are all encoded, so a value can never change the path or the query around it.
std::string encode(std::string_view value);
// The values encoded one by one and joined with ",".
std::string joinEncoded(const std::vector<std::string>& values);

}  // namespace tunora::query_value
