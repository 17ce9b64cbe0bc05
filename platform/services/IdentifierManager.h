#pragma once
// The advertising identifier: the installation's identifier while tracking is authorised,
// all zeros otherwise. The identifier itself is settable (a reset in the system settings).
#include <string>

namespace services {

class IdentifierManager {
public:
    static constexpr const char* ZeroIdentifier = "00000000-0000-0000-0000-000000000000";

    static IdentifierManager& sharedManager();

    std::string advertisingIdentifier() const;
    // Replaces the identifier (a UUID string; anything else is refused and returns false).
    bool setAdvertisingIdentifier(const std::string& identifier);
};

}  // namespace services
