#pragma once
// What a controller shows in the navigation bar while it is on top: its title (or a
// title view) and the title of the back button that leads to it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/BarButtonItem.h"

namespace ui {

class View;
class SearchController;

enum class LargeTitleDisplayMode { Automatic, Always, Never };
// Where the search bar goes: in the bar's row (inline) or in a row under it (stacked).
enum class NavigationItemSearchBarPlacement { Automatic = 0, Inline = 1, Stacked = 2 };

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

    // Buttons, outermost first.
    const std::vector<BarButtonItem::Ptr>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<BarButtonItem::Ptr> items) { left_ = std::move(items); }
    void setLeftBarButtonItem(BarButtonItem::Ptr item) {
        left_.clear();
        if (item) left_.push_back(std::move(item));
    }
    const std::vector<BarButtonItem::Ptr>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<BarButtonItem::Ptr> items) {
        right_ = std::move(items);
    }
    void setRightBarButtonItem(BarButtonItem::Ptr item) {
        right_.clear();
        if (item) right_.push_back(std::move(item));
    }
    // The back button shown on the next controller pushed above this one.
    const BarButtonItem::Ptr& backBarButtonItem() const { return backItem_; }
    void setBackBarButtonItem(BarButtonItem::Ptr item) { backItem_ = std::move(item); }
    LargeTitleDisplayMode largeTitleDisplayMode() const { return largeTitleMode_; }
    void setLargeTitleDisplayMode(LargeTitleDisplayMode mode) { largeTitleMode_ = mode; }
    // Whether the left items stand beside the back button rather than replacing it.
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool v) { supplementBack_ = v; }
    const std::shared_ptr<SearchController>& searchController() const { return search_; }
    void setSearchController(std::shared_ptr<SearchController> c) { search_ = std::move(c); }
    // Whether the search bar scrolls away with the content.
    bool hidesSearchBarWhenScrolling() const { return hidesSearchBarWhenScrolling_; }
    void setHidesSearchBarWhenScrolling(bool v) { hidesSearchBarWhenScrolling_ = v; }
    // Stored; the navigation bar lays its search bar out under the title either way.
    NavigationItemSearchBarPlacement preferredSearchBarPlacement() const {
        return searchBarPlacement_;
    }
    void setPreferredSearchBarPlacement(NavigationItemSearchBarPlacement placement) {
        searchBarPlacement_ = placement;
    }

private:
    std::vector<BarButtonItem::Ptr> left_, right_;
    BarButtonItem::Ptr backItem_;
    LargeTitleDisplayMode largeTitleMode_ = LargeTitleDisplayMode::Automatic;
    bool supplementBack_ = false;
    std::shared_ptr<SearchController> search_;
    bool hidesSearchBarWhenScrolling_ = true;
    NavigationItemSearchBarPlacement searchBarPlacement_ =
        NavigationItemSearchBarPlacement::Automatic;
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::optional<std::string> backButtonTitle_;
    bool hidesBackButton_ = false;
};

}  // namespace ui
