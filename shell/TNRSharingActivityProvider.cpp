/*
 * Wraps one piece of shared content and turns it into a share sheet item on request. Each factory
 * fills just one of image, link or text, and itemForActivityType returns the first it finds in
 * that order. Images are delivered as PNG data, after scaling down if they are too large.
 */
#include "shell/TNRSharingActivityProvider.h"

#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/Screen.h"

namespace tunora {

TNRSharingActivityProvider TNRSharingActivityProvider::initWithImage(
    std::shared_ptr<ui::Image> image) {
    TNRSharingActivityProvider p;
    p.image_ = std::move(image);
    return p;
}

TNRSharingActivityProvider TNRSharingActivityProvider::initWithString(std::string text) {
    TNRSharingActivityProvider p;
    p.text_ = std::move(text);
    return p;
}

TNRSharingActivityProvider TNRSharingActivityProvider::initWithURL(
    std::optional<foundation::URL> url) {
    TNRSharingActivityProvider p;
    p.url_ = std::move(url);
    return p;
}

std::optional<ui::ActivityItem> TNRSharingActivityProvider::itemForActivityType(
    ui::ActivityType) const {
    if (image_) {
        std::shared_ptr<ui::Image> shared = image_;
        const auto size = image_->size();
        // Either side over 300 triggers scaling: 400 by 200 is scaled, 300 by 300 is not. If
        // scaling fails, the original image is used.
        if (size.width > kMaxImageLength || size.height > kMaxImageLength)
            if (auto scaled = UIImageRadio::imageForLength(*image_, kMaxImageLength))
                shared = scaled;
        auto png = shared->pngData();
        // An image that cannot be encoded yields no item, and the sheet is built without it.
        if (!png) return std::nullopt;
        return ui::ActivityItem::withImage(std::move(png.value()), "image/png");
    }
    if (url_) return ui::ActivityItem::withURL(*url_);
    if (text_) return ui::ActivityItem::withText(*text_);
    return std::nullopt;
}

std::shared_ptr<ui::Image> TNRSharingActivityProvider::thumbnailImageForActivityType(
    ui::ActivityType, ui::Size suggestedSize) const {
    if (!image_) return nullptr;
    // Points are converted to pixels: a suggested height of 60 at scale 3 asks for a length of
    // 180.
    return UIImageRadio::imageForLength(*image_,
                                        suggestedSize.height * ui::Screen::mainScreen().scale());
}

}  // namespace tunora
