#include "foundation/Result.h"

namespace foundation {

std::string Error::description() const {
    std::string out = domain.empty() ? std::string("Error") : domain;
    out += " ";
    out += std::to_string(code);
    if (!message.empty()) {
        out += ": ";
        out += message;
    }
    return out;
}

}  // namespace foundation
