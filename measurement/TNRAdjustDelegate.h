#pragma once
// The attribution client's callbacks on the application's side: each is logged on the
// "AdjustDelegate" log; a deferred deep link marks a first-time user who came by a link.
#include <string>

#include "services/AdjustDelegate.h"

namespace tunora {

class TNRAdjustDelegate : public services::AdjustDelegate {
public:
    void adjustAttributionChanged(const foundation::Value& attribution) override;
    void adjustEventTrackingSucceeded(const services::AdjustResponseData& data) override;
    void adjustEventTrackingFailed(const services::AdjustResponseData& data) override;
    void adjustSessionTrackingSucceeded(const services::AdjustResponseData& data) override;
    void adjustSessionTrackingFailed(const services::AdjustResponseData& data) override;
    // Sends "first_time_user_with_deeplink" for a first-time user, clears the deferred-link
    // marker and always lets the client open the link.
    bool adjustDeeplinkResponse(const std::string& url) override;
    void adjustConversionValueUpdated(long long value) override;
};

}  // namespace tunora
