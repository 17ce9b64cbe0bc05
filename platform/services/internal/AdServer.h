#pragma once
// What every ad request shares: the query (unit, targeting, publisher-provided id and the
// privacy switches read from user defaults at that moment) and the mapping of failures to
// ad errors.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "services/AdManagerRequest.h"

namespace services::internal {

// The keys the ad server client reads from the standard user defaults at every request.
inline constexpr const char* kRestrictedDataProcessingKey = "gad_rdp";
inline constexpr const char* kUSPrivacyStringKey = "IABUSPrivacy_String";

std::vector<std::pair<std::string, std::string>> adQuery(const std::string& adUnitID,
                                                         const AdManagerRequest& request);
// "k1=v1&k2=v2", keys sorted, as the ad server's cust_params.
std::string encodeTargeting(const std::map<std::string, std::string>& targeting);
// A service error of an ad request as an ad error with a message a person can act on.
foundation::Error adError(const foundation::Error& serviceError);
foundation::Error adError(long long code, std::string message);

}  // namespace services::internal
