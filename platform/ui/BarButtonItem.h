#pragma once
// A button in a navigation bar: a title or an image (or a custom view) with an action.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Image.h"

namespace ui {

class View;
class BarButtonBadge;

enum class BarButtonItemStyle { Plain, Done };

class BarButtonItem {
public:
    using Ptr = std::shared_ptr<BarButtonItem>;
    using Action = std::function<void(BarButtonItem&)>;
    // Settings every new item starts with.
    struct Appearance {
        std::optional<Color> tintColor;
        // Per control state (normal, highlighted, disabled).
        std::map<unsigned, TextAttributes> titleTextAttributes;
    };
    static Appearance& appearance();

    BarButtonItem();
    static Ptr withTitle(std::string title, Action action = {},
                         BarButtonItemStyle style = BarButtonItemStyle::Plain);
    static Ptr withImage(Image::Ptr image, Action action = {});
    static Ptr withCustomView(std::shared_ptr<View> view);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const Image::Ptr& image() const { return image_; }
    void setImage(Image::Ptr image) { image_ = std::move(image); }
    const std::shared_ptr<View>& customView() const { return customView_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> color) { tint_ = color; }
    // Per state; missing fields fall back to the normal state's.
    void setTitleTextAttributes(const TextAttributes& attributes, unsigned state);
    TextAttributes titleTextAttributesForState(unsigned state) const;
    const std::map<unsigned, TextAttributes>& titleTextAttributes() const { return attributes_; }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    void setAction(Action action) { action_ = std::move(action); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

    // The numeric badge on the custom view, created on first use.
    BarButtonBadge& badge();
    const std::string& badgeValue() const;
    void setBadgeValue(std::string_view value);
    bool shouldHideBadgeAtZero() const;
    void setShouldHideBadgeAtZero(bool hide);
    double badgeOriginX() const;
    void setBadgeOriginX(double x);

    // The person taps it (tests call it directly); nothing when disabled.
    void trigger() {
        if (enabled_ && action_) action_(*this);
    }

private:
    std::optional<std::string> title_;
    Image::Ptr image_;
    std::shared_ptr<View> customView_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    bool enabled_ = true;
    std::optional<Color> tint_;
    std::map<unsigned, TextAttributes> attributes_;
    long tag_ = 0;
    std::string accessibilityLabel_;
    Action action_;
    std::shared_ptr<BarButtonBadge> badge_;
};

}  // namespace ui
