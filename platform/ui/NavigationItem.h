#pragma once
// What a controller shows in the navigation bar while it is on top: its title (or a
// title view) and the title of the back button that leads to it.
#include <memory>
#include <optional>
#include <string>

namespace ui {

class View;

class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view) { titleView_ = std::move(view); }
    const std::optional<std::string>& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::optional<std::string> t) { backButtonTitle_ = std::move(t); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool v) { hidesBackButton_ = v; }

private:
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::optional<std::string> backButtonTitle_;
    bool hidesBackButton_ = false;
};

}  // namespace ui
