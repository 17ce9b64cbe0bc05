/*
 * Items are built by the factories on top of the shared appearance, and carry a badge that exists
 * only once something asks for it. Badge setters go through badge(), which creates and attaches
 * it; the badge getters answer with defaults instead, so reading never creates one.
 */
#include "ui/BarButtonItem.h"

#include "ui/BarButtonBadge.h"

namespace ui {

BarButtonItem::Appearance& BarButtonItem::appearance() {
    static Appearance a;
    return a;
}

// The appearance is copied here, so changing it later does not affect items that already exist.
BarButtonItem::BarButtonItem()
    : tint_(appearance().tintColor), attributes_(appearance().titleTextAttributes) {}

void BarButtonItem::setTitleTextAttributes(const TextAttributes& attributes, unsigned state) {
    attributes_[state] = attributes;
}

TextAttributes BarButtonItem::titleTextAttributesForState(unsigned state) const {
    TextAttributes a;
    // State 0 is the normal state and the base; the requested state's fields are then laid over
    // it.
    if (auto it = attributes_.find(0); it != attributes_.end()) a = it->second;
    if (state != 0)
        if (auto it = attributes_.find(state); it != attributes_.end()) a.merge(it->second);
    return a;
}

BarButtonItem::Ptr BarButtonItem::withTitle(std::string title, Action action,
                                            BarButtonItemStyle style) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = std::move(title);
    item->action_ = std::move(action);
    item->style_ = style;
    return item;
}

BarButtonItem::Ptr BarButtonItem::withImage(Image::Ptr image, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->action_ = std::move(action);
    return item;
}

BarButtonItem::Ptr BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

BarButtonBadge& BarButtonItem::badge() {
    if (!badge_) badge_ = std::make_shared<BarButtonBadge>();
    // Runs on each call but does nothing once attached. Without a custom view the badge still
    // keeps its values, only with no superview.
    badge_->attachTo(customView_.get());
    return *badge_;
}

const std::string& BarButtonItem::badgeValue() const {
    // Static, so the returned reference stays valid when there is no badge.
    static const std::string kNone;
    return badge_ ? badge_->value() : kNone;
}

void BarButtonItem::setBadgeValue(std::string_view value) { badge().setValue(value); }

// Without a badge the answer is true, the value a new badge starts with.
bool BarButtonItem::shouldHideBadgeAtZero() const { return !badge_ || badge_->shouldHideAtZero(); }

void BarButtonItem::setShouldHideBadgeAtZero(bool hide) { badge().setShouldHideAtZero(hide); }

double BarButtonItem::badgeOriginX() const { return badge_ ? badge_->originX() : 0; }

void BarButtonItem::setBadgeOriginX(double x) { badge().setOriginX(x); }

}  // namespace ui
