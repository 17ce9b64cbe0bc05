#pragma once
// Where and how the configuration is fetched.
#include <string>

namespace services {

struct RemoteConfigSettings {
    // The configuration's address: a JSON object of key -> value. Empty means
    // $TUNORA_REMOTE_CONFIG_URL, else $TUNORA_BACKEND_URL followed by "/remote-config".
    std::string fetchURL;
    double fetchTimeout = 60;

    // The address the settings resolve to; empty when nothing is configured.
    std::string resolvedFetchURL() const;
};

}  // namespace services
