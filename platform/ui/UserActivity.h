#pragma once
// A user activity handed to the application: its type, an optional web page and its
// user info (a dictionary).
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "foundation/Value.h"

namespace ui {

class UserActivity {
public:
    // The activity type of a browsed web page (a universal link).
    static constexpr const char* BrowsingWeb = "NSUserActivityTypeBrowsingWeb";

    explicit UserActivity(std::string activityType) : activityType_(std::move(activityType)) {}

    const std::string& activityType() const { return activityType_; }
    const std::optional<foundation::URL>& webpageURL() const { return webpageURL_; }
    void setWebpageURL(std::optional<foundation::URL> url) { webpageURL_ = std::move(url); }
    const foundation::Value& userInfo() const { return userInfo_; }
    void setUserInfo(foundation::Value info) { userInfo_ = std::move(info); }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

private:
    std::string activityType_;
    std::optional<foundation::URL> webpageURL_;
    foundation::Value userInfo_;
    std::string title_;
};

}  // namespace ui
