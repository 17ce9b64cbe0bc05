#pragma once
// A home-screen quick action: a type the application knows, a title and user info. On
// the desktop they are the launcher's desktop actions.
#include <string>

#include "foundation/Value.h"

namespace ui {

class ApplicationShortcutItem {
public:
    ApplicationShortcutItem(std::string type, std::string localizedTitle,
                            foundation::Value userInfo = {})
        : type_(std::move(type)),
          localizedTitle_(std::move(localizedTitle)),
          userInfo_(std::move(userInfo)) {}

    const std::string& type() const { return type_; }
    const std::string& localizedTitle() const { return localizedTitle_; }
    const foundation::Value& userInfo() const { return userInfo_; }

private:
    std::string type_;
    std::string localizedTitle_;
    foundation::Value userInfo_;
};

}  // namespace ui
