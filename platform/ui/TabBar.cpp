/*
 * Shows one button per tab item and keeps it in step with the item. setItems() puts a change
 * observer on each item and builds the buttons; after that a changed item, selection or tint runs
 * refresh(), which updates the existing buttons. A tap only calls the selection handler, so the
 * highlight moves when the owner calls setSelectedIndex(). Items are raw pointers: setItems() or
 * detachItems() must drop them before they are freed.
 */
#include "ui/TabBar.h"

#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TabBarItem.h"
#include "ui/TapGestureRecognizer.h"

namespace ui {

namespace {
// One tab: image over title, badge at the image's top right.
class TabButton : public View {
public:
    TabButton() {
        image = std::make_shared<ImageView>();
        title = std::make_shared<Label>();
        title->setFont(Font::systemFontOfSize(10, FontWeight::Medium));
        title->setTextAlignment(TextAlignment::Center);
        badge = std::make_shared<Label>();
        badge->setFont(Font::systemFontOfSize(12));
        badge->setTextColor(Color::white());
        badge->setTextAlignment(TextAlignment::Center);
        // Half the badge's height of 18, so the narrowest badge is a circle and a wider one has
        // round ends.
        badge->layer()->setCornerRadius(9);
        badge->setClipsToBounds(true);
        addSubview(image);
        addSubview(title);
        addSubview(badge);
    }
    const char* className() const override { return "TabBarButton"; }
    void layoutSubviews() override {
        View::layoutSubviews();
        Rect b = bounds();
        image->setFrame(Rect{b.midX() - 14, 5, 28, 28}.inset(imageInsets));
        title->setFrame({0, 34, b.width(), 13});
        Size s = badge->sizeThatFits({100, 18});
        // Ten points of padding, but never narrower than high: text 6 wide gives 18, text 20 wide
        // gives 30.
        double w = std::max(18.0, s.width + 10);
        badge->setFrame({b.midX() + 8, 2, w, 18});
    }
    std::shared_ptr<ImageView> image;
    std::shared_ptr<Label> title, badge;
    EdgeInsets imageInsets;
};
}  // namespace

TabBar::Appearance& TabBar::appearance() {
    static Appearance a;
    return a;
}

TabBar::TabBar(const Rect& frame) : View(frame) {
    const Appearance& a = appearance();
    // The shared appearance is read at construction, so changing it later leaves existing bars as
    // they are.
    setBackgroundColor(a.backgroundColor.value_or(Color::barBackground()));
    if (a.tintColor) setTintColor(a.tintColor);
    unselectedTint_ = a.unselectedItemTintColor;
}

TabBar::~TabBar() {
    // The observers capture this bar, and the items may outlive it.
    for (auto* item : items_) item->setChangeObserver({});
}

void TabBar::setItems(std::vector<TabBarItem*> items) {
    // Old observers go before new ones are set, so an item in both lists ends up observed.
    for (auto* item : items_) item->setChangeObserver({});
    items_ = std::move(items);
    // The position is kept, not the item: with index 3 selected, a new list of three clears the
    // selection.
    if (selected_ && *selected_ >= items_.size()) selected_.reset();
    for (auto* item : items_) item->setChangeObserver([this] { refresh(); });
    rebuild();
}

void TabBar::detachItems() {
    for (auto* item : items_) item->setChangeObserver({});
    items_.clear();
    selected_.reset();
}

TabBarItem* TabBar::selectedItem() const { return selected_ ? items_[*selected_] : nullptr; }

void TabBar::setSelectedIndex(std::optional<std::size_t> index) {
    // An index past the end clears the selection, which keeps the unchecked lookup in
    // selectedItem() in range.
    if (index && *index >= items_.size()) index.reset();
    selected_ = index;
    refresh();
}

void TabBar::setUnselectedItemTintColor(std::optional<Color> color) {
    unselectedTint_ = color;
    refresh();
}

void TabBar::tapItemAtIndex(std::size_t index) {
    if (index >= items_.size() || !items_[index]->isEnabled()) return;
    if (handler_) handler_(index);
}

Label* TabBar::badgeLabelAtIndex(std::size_t index) const {
    if (index >= buttons_.size() || index >= items_.size() || !items_[index]->badgeValue())
        return nullptr;
    return static_cast<TabButton*>(buttons_[index].get())->badge.get();
}

void TabBar::rebuild() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto button = std::make_shared<TabButton>();
        // The captured index stays right because setItems() builds new buttons for each new list.
        button->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
            [this, i](GestureRecognizer&) { tapItemAtIndex(i); }));
        addSubview(button);
        buttons_.push_back(button);
    }
    refresh();
    setNeedsLayout();
}

void TabBar::refresh() {
    Color selectedColor = tintColor();
    Color other = unselectedTint_.value_or(Color::white(0.56));
    // Both bounds count: after detachItems() the buttons are still there while the items are gone.
    for (std::size_t i = 0; i < buttons_.size() && i < items_.size(); ++i) {
        auto* button = static_cast<TabButton*>(buttons_[i].get());
        TabBarItem* item = items_[i];
        bool selected = selected_ && *selected_ == i;
        // Disabled wins over selected, so a disabled item loses the tint even while it is the
        // current tab.
        Color c = item->isEnabled() ? (selected ? selectedColor : other) : Color::white(0.8);
        button->image->setImage(selected ? item->selectedImage() : item->image());
        if (button->imageInsets != item->imageInsets()) {
            button->imageInsets = item->imageInsets();
            button->setNeedsLayout();
        }
        button->image->setTintColor(c);
        button->title->setText(item->title().value_or(""));
        button->title->setTextColor(c);
        button->badge->setHidden(!item->badgeValue());
        button->badge->setText(item->badgeValue().value_or(""));
        // Assistive technology (and the tests driving the program) read a tab as a button
        // named by its title, marked while selected.
        button->setIsAccessibilityElement(true);
        button->setAccessibilityLabel(item->title().value_or(""));
        button->setAccessibilityTraits(
            AccessibilityTraitButton |
            (selected ? AccessibilityTraitSelected : AccessibilityTraitNone));
        button->badge->setBackgroundColor(item->badgeColor().value_or(Color::rgb255(255, 59, 48)));
        button->setNeedsLayout();
    }
    setNeedsDisplay();
}

void TabBar::layoutSubviews() {
    View::layoutSubviews();
    if (buttons_.empty()) return;
    Rect b = bounds();
    // A bar 320 wide with four tabs gives 80 each, at 0, 80, 160 and 240. The buttons keep kHeight
    // however tall the bar is, which leaves the strip over the home indicator free.
    double w = b.width() / double(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame({b.minX() + w * double(i), b.minY(), w, kHeight});
}

}  // namespace ui
