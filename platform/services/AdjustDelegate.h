#pragma once
// Callbacks of the attribution client, on the main run loop. Each has an empty default.
#include <string>

#include "foundation/Value.h"

namespace services {

// What a tracked session or event answered: the service's message, the device's "adid",
// the event token (events) and the raw answer.
struct AdjustResponseData {
    std::string message;
    std::string adid;
    std::string eventToken;
    foundation::Value jsonResponse;
    std::string description() const;
};

class AdjustDelegate {
public:
    virtual ~AdjustDelegate() = default;
    virtual void adjustAttributionChanged(const foundation::Value& /*attribution*/) {}
    virtual void adjustEventTrackingSucceeded(const AdjustResponseData&) {}
    virtual void adjustEventTrackingFailed(const AdjustResponseData&) {}
    virtual void adjustSessionTrackingSucceeded(const AdjustResponseData&) {}
    virtual void adjustSessionTrackingFailed(const AdjustResponseData&) {}
    // YES lets the client open the deferred link.
    virtual bool adjustDeeplinkResponse(const std::string& /*url*/) { return true; }
    virtual void adjustConversionValueUpdated(long long /*value*/) {}
};

}  // namespace services
