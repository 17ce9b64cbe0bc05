#pragma once
// A configured text when it is not empty, else the translation from the "Onboarding" table.
#include <string>
#include <string_view>

#include "foundation/Bundle.h"

namespace tunora::onboarding_text {

inline std::string localized(std::string_view key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, {}, "Onboarding");
}

inline std::string configuredOr(const std::string& configured, std::string_view key) {
    return configured.empty() ? localized(key) : configured;
}

}  // namespace tunora::onboarding_text
