#pragma once
// What the consent platform's manager is built from: the property, the campaign with its
// environment, the message language.
#include <map>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace services {

// A property name is a dotted text ("app.tunora.example"); anything else is refused.
class PropertyName {
public:
    static foundation::Result<PropertyName> create(std::string_view text);
    const std::string& rawValue() const { return value_; }

private:
    explicit PropertyName(std::string value) : value_(std::move(value)) {}
    std::string value_;
};

enum class CampaignEnv { Stage = 0, Public = 1 };

// The client's language values.
enum class MessageLanguage {
    BrowserDefault = 0,
    English = 1,
    French = 11,
    German = 13,
    Italian = 17,
    Spanish = 30
};

struct GPPConfig {
    std::optional<bool> coveredTransaction, optOutOptionMode, serviceProviderMode;
};

struct Campaign {
    std::map<std::string, std::string> targetingParams;
    std::string groupPmId;
    GPPConfig gppConfig;
    int transitionCCPAAuth = 0;
    int supportLegacyUSPString = 0;
};

struct Campaigns {
    std::optional<Campaign> gdpr;
    CampaignEnv environment = CampaignEnv::Public;
};

}  // namespace services
