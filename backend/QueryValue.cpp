/*
 * Percent-encodes single values and comma-separated lists for use in request URLs.
 */
#include "backend/QueryValue.h"

#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"

namespace tunora::query_value {

std::string encode(std::string_view value) {
    // Built on the first call and shared by later ones.
    static const foundation::CharacterSet allowed =
        foundation::CharacterSet::fromRange('a', 'z')
            .unionWith(foundation::CharacterSet::fromRange('A', 'Z'))
            .unionWith(foundation::CharacterSet::fromRange('0', '9'))
            .adding("-._~");
    return foundation::addingPercentEncoding(value, allowed);
}

std::string joinEncoded(const std::vector<std::string>& values) {
    std::string out;
    // {"a b", "c,d"} gives "a%20b,c%2Cd": a bare comma is a separator, an encoded one belongs to a
    // value.
    for (const auto& v : values) out += (out.empty() ? "" : ",") + encode(v);
    return out;
}

}  // namespace tunora::query_value
