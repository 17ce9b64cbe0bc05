#pragma once
// Deep links the messaging client meets in notifications and in-app message buttons.
#include <functional>
#include <string>

namespace services {

class DeepLinkDelegate {
public:
    virtual ~DeepLinkDelegate() = default;
    // A deep link from a notification or an in-app message button; call the completion when
    // it was handled.
    virtual void receivedDeepLink(const std::string& url, std::function<void()> completion) = 0;
};

}  // namespace services
