#pragma once
// How the cast context is set up. The receivers are found at an address: the option, else the
// setting TUNORA_CAST_RECEIVER_URL (environment), else the standard user default
// "CastReceiverURL"; none means no devices.
#include <string>

#include "services/DiscoveryCriteria.h"

namespace services {

struct CastOptions {
    DiscoveryCriteria discoveryCriteria;
    std::string receiverURL;
    explicit CastOptions(DiscoveryCriteria criteria = DiscoveryCriteria()) : discoveryCriteria(std::move(criteria)) {}
};

}  // namespace services
