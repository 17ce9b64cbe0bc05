#pragma once
// The consent the platform reports: per-vendor grants, the accepted categories and the
// consent-mode statuses of the analytics service.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace services {

enum class ConsentModeStatus { Granted = 0, Denied = 1 };

struct GoogleConsentMode {
    std::optional<ConsentModeStatus> analyticsStorage, adStorage, adUserData, adPersonalization;
};

struct VendorGrant {
    bool granted = false;
};

struct GDPRConsent {
    std::string uuid;
    std::map<std::string, VendorGrant> vendorGrants;
    std::vector<std::string> acceptedCategories;
    GoogleConsentMode googleConsentMode;
    bool applies = true;

    foundation::Value toValue() const;
    static std::optional<GDPRConsent> fromValue(const foundation::Value& value);
};

struct ConsentUserData {
    std::optional<GDPRConsent> gdpr;
    std::string description() const;
};

}  // namespace services
