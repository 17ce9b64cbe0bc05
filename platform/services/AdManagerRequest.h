#pragma once
// One ad request: custom targeting (text keys and values), the publisher-provided id and
// the content address.
#include <map>
#include <optional>
#include <string>

namespace services {

struct AdManagerRequest {
    std::optional<std::map<std::string, std::string>> customTargeting;
    std::string publisherProvidedID;
    std::string contentURL;
};

}  // namespace services
