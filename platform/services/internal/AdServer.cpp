/*
 * Prepares ad requests and translates their failures: adQuery turns a request and the stored
 * privacy settings into query pairs, and adError maps service errors to the ad error codes.
 */
#include "services/internal/AdServer.h"

#include "foundation/UserDefaults.h"
#include "services/MobileAds.h"
#include "services/internal/ServiceHTTP.h"

namespace services::internal {

// The map iterates in key order, so equal targeting gives equal text: genre=rock and age=30 become
// "age=30&genre=rock". An empty map gives an empty string.
std::string encodeTargeting(const std::map<std::string, std::string>& targeting) {
    std::string out;
    for (const auto& [k, v] : targeting) out += (out.empty() ? "" : "&") + k + "=" + v;
    return out;
}

std::vector<std::pair<std::string, std::string>> adQuery(const std::string& adUnitID,
                                                         const AdManagerRequest& request) {
    // The ad unit is always sent; the other parameters are left out when they have no value.
    std::vector<std::pair<std::string, std::string>> q{{"iu", adUnitID}};
    if (request.customTargeting && !request.customTargeting->empty())
        q.emplace_back("cust_params", encodeTargeting(*request.customTargeting));
    if (!request.publisherProvidedID.empty()) q.emplace_back("ppid", request.publisherProvidedID);
    if (!request.contentURL.empty()) q.emplace_back("url", request.contentURL);
    // Read on each call, so a changed privacy setting applies from the next query.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(kRestrictedDataProcessingKey)) q.emplace_back("rdp", "1");
    if (auto usp = defaults.stringForKey(kUSPrivacyStringKey); usp && !usp->empty())
        q.emplace_back("us_privacy", *usp);
    return q;
}

foundation::Error adError(long long code, std::string message) {
    return foundation::Error{AdErrorDomain, code, std::move(message)};
}

// Chooses by code alone; the domain is not looked at.
foundation::Error adError(const foundation::Error& e) {
    switch (e.code) {
        case kServiceErrorNoFill:
            return adError(AdErrorNoFill, "Request Error: No ad to show.");
        case kServiceErrorNotConfigured:
            return adError(AdErrorInvalidRequest, "Invalid request: no ad server address set.");
        case kServiceErrorMalformed:
            return adError(AdErrorServerError, "Received invalid response: " + e.message);
        case kServiceErrorStatus:
            return adError(AdErrorServerError, "Ad server error: " + e.message);
        default:
            // Timeouts have no case of their own here and are recognised by their text: "connect
            // timed out" becomes AdErrorTimeout, while "connection refused" becomes a network
            // error that keeps the message.
            if (e.message.find("timed out") != std::string::npos)
                return adError(AdErrorTimeout, "Request Error: The request timed out.");
            return adError(AdErrorNetworkError, "Network Error: " + e.message);
    }
}

}  // namespace services::internal
