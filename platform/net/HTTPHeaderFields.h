#pragma once
// Header fields keyed case-insensitively, as HTTP wants them.
#include <map>
#include <string>
#include <string_view>

namespace net {

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using HTTPHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

}  // namespace net
