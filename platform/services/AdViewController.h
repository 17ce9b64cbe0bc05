#pragma once
// The pre-roll ad player as the pre-roll gate drives it.
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/Value.h"

namespace services {

class PrerollStatusDelegate;

class AdViewController {
public:
    virtual ~AdViewController() = default;
    // Requests and plays an ad for the station (a play-info station dictionary); reports
    // its progress to the status delegate. It never starts the station's stream.
    virtual void startAdForStation(const foundation::Value& station) = 0;
    virtual void setPrerollStatusDelegate(std::weak_ptr<PrerollStatusDelegate> delegate) = 0;
    // Ends a running ad early (e.g. reason "player_reconnect").
    virtual void skipVideoAdWithReason(std::string_view reason) = 0;
    // Runs once after the current (or next) ad ended.
    virtual void setAfterPrerollCompletionHandler(std::function<void()> handler) = 0;
};

}  // namespace services
