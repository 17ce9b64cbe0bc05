#pragma once
// The root tab bar controller. Only what the catalogue calls is declared so far.
#include <string_view>

namespace tunora {

class TabBarController {
public:
    virtual ~TabBarController() = default;
    // Shows the mini player for the last played item (logged no-op until the shell is built).
    virtual void showStickyPlayerAnimated(bool animated);
    // Shows a local notification (logged no-op until the shell is built).
    virtual void presentLocalNotificationWithBody(std::string_view body, std::string_view title,
                                                  std::string_view identifier);
};

}  // namespace tunora
