#pragma once
// The football client's own failures ("Invalid server URL: ...", "bad url"), as platform
// errors whose message is the description.
#include <string>

#include "foundation/Result.h"

namespace tunora {

struct StrapiError {
    static constexpr const char* kDomain = "tunora_vantra.StrapiError";
    static foundation::Error make(std::string description) {
        return foundation::Error{kDomain, 1, std::move(description)};
    }
};

}  // namespace tunora
