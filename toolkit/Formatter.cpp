#include "toolkit/Formatter.h"

#include <cctype>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Value.h"

namespace tunora::Formatter {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// Fields of "a:b[:c]" as numbers; nothing when a field is not all digits.
bool splitFields(std::string_view text, std::vector<long long>& out) {
    std::string field;
    auto flush = [&] {
        if (field.empty()) return false;
        for (char c : field)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        out.push_back(std::stoll(field));
        field.clear();
        return true;
    };
    for (char c : text) {
        if (c == ':') {
            if (!flush()) return false;
        } else {
            field.push_back(c);
        }
    }
    return flush();
}

}  // namespace

long long totalSecondsForDurationString(std::string_view duration) {
    if (duration.find(':') == std::string_view::npos)
        return foundation::Value(duration).integerValue();
    std::string_view text = duration;
    const std::size_t n = text.size();
    if (n >= 9) {
        // Fractional seconds are dropped.
        auto dot = text.find('.');
        if (dot != std::string_view::npos) text = text.substr(0, dot);
    }
    std::vector<long long> f;
    const bool ok = n != 7 && splitFields(text, f);
    if (ok && (n >= 8) && f.size() == 3) return f[0] * 3600 + f[1] * 60 + f[2];
    if (ok && (n <= 6) && f.size() == 2) return f[0] * 60 + f[1];
    generalLog().debug("Duration: cannot read '" + std::string(duration) + "'");
    return 0;
}

}  // namespace tunora::Formatter
