#pragma once
// The in-app message manager's delegate, on the main run loop.
#include <string>

#include "services/InAppMessage.h"

namespace services {

class InAppMessagingDelegate {
public:
    virtual ~InAppMessagingDelegate() = default;
    // A chance to change the message before it shows.
    virtual InAppMessage extendMessage(const InAppMessage& message) { return message; }
    virtual void messageWillBeDisplayed(const InAppMessage& /*message*/,
                                        const std::string& /*scheduleID*/) {}
    virtual void messageFinishedDisplaying(const InAppMessage& /*message*/,
                                           const std::string& /*scheduleID*/,
                                           const InAppMessageResolution& /*resolution*/) {}
};

}  // namespace services
