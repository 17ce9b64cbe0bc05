#pragma once
// The bar at the top of a navigation controller: the top item's title (or title view), its
// left and right buttons, the back button that leads to the item below, and an optional
// large title under the bar. It stands under the status bar, so its height grows by the
// top safe area.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/View.h"

namespace ui {

class Button;
class Label;
class NavigationItem;
class BarButtonItem;

class NavigationBar : public View {
public:
    using Ptr = std::shared_ptr<NavigationBar>;
    // Background and title attributes; every new bar starts with appearance().
    struct Appearance {
        std::optional<Color> backgroundColor;
        std::optional<Color> titleColor;
        std::optional<Font> titleFont;
        std::optional<Color> largeTitleColor;
        std::optional<Font> largeTitleFont;
        std::optional<Color> tintColor;
        // Whether content runs under the bar (yes unless set); see isTranslucent.
        std::optional<bool> translucent;
    };
    static Appearance& appearance();

    explicit NavigationBar(const Rect& frame = {});
    ~NavigationBar() override;
    const char* className() const override { return "NavigationBar"; }

    // The items of the controllers on the stack, bottom first (not owned).
    const std::vector<NavigationItem*>& items() const { return items_; }
    void setItems(std::vector<NavigationItem*> items);
    // Changes the items with the old titles and buttons fading out over the new ones
    // fading in (a push or pop).
    void crossFadeToItems(std::vector<NavigationItem*> items, double duration);
    // The same fade driven by a finger (an interactive pop): `setCrossFadeProgress` from 0
    // (old items) to 1 (new), and `finishCrossFade` with whether the change was kept (if
    // not, the old items come back).
    void beginInteractiveCrossFade(std::vector<NavigationItem*> items);
    void setCrossFadeProgress(double progress);
    void finishCrossFade(bool completed);
    NavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back(); }
    NavigationItem* backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& largeTitleLabel() const { return largeTitleLabel_; }

    const Appearance& standardAppearance() const { return appearance_; }
    // Set while a page is on top, the look belongs to that page: it comes back when the page
    // shows again, and a newly pushed page starts with the root page's look.
    void setStandardAppearance(const Appearance& appearance);
    // A translucent bar (the default) has the shown controller's view run under it; below
    // an opaque one the view starts at the bar's bottom edge unless the controller asks
    // to include opaque bars (ViewController::extendedLayoutIncludesOpaqueBars).
    bool isTranslucent() const { return appearance_.translucent.value_or(true); }
    void setTranslucent(bool translucent);
    bool prefersLargeTitles() const { return prefersLargeTitles_; }
    void setPrefersLargeTitles(bool prefers);
    // Whether the top item shows its title large under the bar.
    bool showsLargeTitle() const;
    // The top item's search controller's bar, under the (large) title; it hides once the
    // content scrolls when the item asks so (the navigation controller reports scrolling).
    bool showsSearchBar() const;
    bool isSearchBarCollapsed() const { return collapse_ > 0; }
    void setSearchBarCollapsed(bool collapsed);
    // How far the content has scrolled past its top: the bar gives up that much of its
    // height, the search bar first (when the item hides it on scrolling), then the large
    // title, whose text fades into the small title's.
    double collapseOffset() const { return collapse_; }
    void setCollapseOffset(double points);
    // The height now, and with nothing collapsed.
    double barHeight() const;
    double expandedBarHeight() const;

    // What the back button does (the navigation controller pops).
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    // The buttons shown for the top item (after layout), outermost first.
    const std::vector<std::shared_ptr<View>>& leftButtons() const { return leftViews_; }
    const std::vector<std::shared_ptr<View>>& rightButtons() const { return rightViews_; }
    // Null when the top item shows no back button.
    const std::shared_ptr<Button>& backButton() const { return backButton_; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, barHeight()}; }

    static constexpr double kHeight = 44;
    static constexpr double kLargeTitleHeight = 52;
    static constexpr double kSearchBarHeight = 56;  // SearchBar::kBarHeight

private:
    // Moves what shows now to a fading overlay and shows `items` (their views transparent).
    void beginCrossFade(std::vector<NavigationItem*> items);
    void rebuildButtons();
    void applyAppearance(const Appearance& appearance);
    std::shared_ptr<View> makeButton(const std::shared_ptr<BarButtonItem>& item);

    std::vector<NavigationItem*> items_;
    std::shared_ptr<Label> titleLabel_, largeTitleLabel_;
    std::shared_ptr<View> titleView_, searchBar_;
    std::shared_ptr<View> largeTitleClip_;  // what is left of the large title's row
    std::shared_ptr<View> titleHolder_;     // holds the small title (fades as a whole)
    double collapse_ = 0;
    // The visible heights of the search bar and the large title.
    double searchBarVisibleHeight() const;
    double largeTitleVisibleHeight() const;
    Appearance appearance_;
    // Each page's look: its appearance and the bar's colours as they were while it was on top.
    struct Look {
        Appearance appearance;
        std::optional<Color> background, tint;
    };
    std::map<const NavigationItem*, Look> itemAppearances_;
    void recordLook();
    bool prefersLargeTitles_ = false;
    std::function<void()> backAction_;
    std::vector<std::shared_ptr<View>> leftViews_, rightViews_;
    std::shared_ptr<Button> backButton_;
    // What the buttons were built from.
    std::vector<const void*> builtFrom_;
    // A cross-fade under way: the overlay of what went, the views coming in, and the items
    // before it (for an interactive one that is given up).
    std::shared_ptr<View> fadeOut_;
    std::vector<std::shared_ptr<View>> fadeIn_;
    std::vector<NavigationItem*> itemsBeforeFade_;
};

}  // namespace ui
