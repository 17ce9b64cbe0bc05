#pragma once
// What a controller shows in the tab bar: title, image and selected image, tag and badge.
#include <functional>
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

class TabBarItem {
public:
    TabBarItem() = default;
    TabBarItem(std::string title, Image::Ptr image, long tag)
        : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) {
        title_ = std::move(title);
        changed();
    }
    const Image::Ptr& image() const { return image_; }
    void setImage(Image::Ptr image) {
        image_ = std::move(image);
        changed();
    }
    // The image while selected; the plain image when unset.
    const Image::Ptr& selectedImage() const { return selectedImage_ ? selectedImage_ : image_; }
    void setSelectedImage(Image::Ptr image) {
        selectedImage_ = std::move(image);
        changed();
    }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    const std::optional<std::string>& badgeValue() const { return badgeValue_; }
    void setBadgeValue(std::optional<std::string> value) {
        badgeValue_ = std::move(value);
        changed();
    }
    const std::optional<Color>& badgeColor() const { return badgeColor_; }
    void setBadgeColor(std::optional<Color> color) {
        badgeColor_ = color;
        changed();
    }
    // Moves and resizes the image inside its place (positive values shrink it from that edge).
    const EdgeInsets& imageInsets() const { return imageInsets_; }
    void setImageInsets(EdgeInsets insets) {
        imageInsets_ = insets;
        changed();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        changed();
    }
    // The tab bar listens to redraw the item's button.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    void changed() {
        if (observer_) observer_();
    }
    std::optional<std::string> title_;
    Image::Ptr image_, selectedImage_;
    EdgeInsets imageInsets_;
    long tag_ = 0;
    std::optional<std::string> badgeValue_;
    std::optional<Color> badgeColor_;
    bool enabled_ = true;
    std::function<void()> observer_;
};

}  // namespace ui
