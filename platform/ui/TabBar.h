#pragma once
// The bar of tabs at the bottom of a tab bar controller: one button per item with its
// image, title and badge; the selected one drawn in the tint colour. It stands over the
// home indicator, so its height grows by the bottom safe area.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Color.h"
#include "ui/View.h"

namespace ui {

class TabBarItem;
class Label;
class ImageView;

class TabBar : public View {
public:
    using Ptr = std::shared_ptr<TabBar>;
    // Settings every new tab bar starts with.
    struct Appearance {
        std::optional<Color> backgroundColor;
        std::optional<Color> tintColor;
        std::optional<Color> unselectedItemTintColor;
    };
    static Appearance& appearance();

    explicit TabBar(const Rect& frame = {});
    ~TabBar() override;
    const char* className() const override { return "TabBar"; }

    // Not owned (the controllers' items).
    const std::vector<TabBarItem*>& items() const { return items_; }
    void setItems(std::vector<TabBarItem*> items);
    // Forgets the items without redrawing (their owners are going away).
    void detachItems();
    TabBarItem* selectedItem() const;
    void setSelectedIndex(std::optional<std::size_t> index);
    std::optional<std::size_t> selectedIndex() const { return selected_; }
    std::optional<Color> unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(std::optional<Color> color);

    // What a tap on an item does (set by the tab bar controller).
    void setSelectionHandler(std::function<void(std::size_t)> handler) {
        handler_ = std::move(handler);
    }
    // The person taps the item at `index` (tests call it directly).
    void tapItemAtIndex(std::size_t index);
    // The button views, in item order.
    const std::vector<std::shared_ptr<View>>& itemViews() const { return buttons_; }
    // The badge label of an item, null without a badge.
    Label* badgeLabelAtIndex(std::size_t index) const;

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override { return {size.width, kHeight}; }
    void tintColorDidChange() override { refresh(); }

    static constexpr double kHeight = 49;

private:
    void rebuild();
    void refresh();
    std::vector<TabBarItem*> items_;
    std::vector<std::shared_ptr<View>> buttons_;
    std::optional<std::size_t> selected_;
    std::optional<Color> unselectedTint_;
    std::function<void(std::size_t)> handler_;
};

}  // namespace ui
