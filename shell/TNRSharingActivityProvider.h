#pragma once
// One item of a share sheet (a text, a link or a logo) that hands each activity the fitting
// form: logos larger than 300 points are scaled down, the subject is the shared item's name.
#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "ui/ActivityViewController.h"
#include "ui/Geometry.h"

namespace ui {
class Image;
}

namespace tunora {

class TNRSharingActivityProvider {
public:
    static constexpr double kMaxImageLength = 300;

    static TNRSharingActivityProvider initWithImage(std::shared_ptr<ui::Image> image);
    static TNRSharingActivityProvider initWithString(std::string text);
    // A text that is no URL gives a provider without URL.
    static TNRSharingActivityProvider initWithURL(std::optional<foundation::URL> url);

    const std::string& playableName() const { return playableName_; }
    void setPlayableName(std::string name) { playableName_ = std::move(name); }
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    const std::optional<std::string>& text() const { return text_; }
    const std::optional<foundation::URL>& url() const { return url_; }

    // The item handed to an activity: the image (at most 300 points on its longer side),
    // else the URL, else the text; nothing when the provider holds none.
    std::optional<ui::ActivityItem> itemForActivityType(ui::ActivityType type) const;
    std::string placeholderItem() const { return {}; }
    std::string subjectForActivityType(ui::ActivityType) const { return playableName_; }
    // The image scaled to the suggested height at the screen's scale; none without image.
    std::shared_ptr<ui::Image> thumbnailImageForActivityType(ui::ActivityType,
                                                             ui::Size suggestedSize) const;

private:
    std::string playableName_;
    std::shared_ptr<ui::Image> image_;
    std::optional<std::string> text_;
    std::optional<foundation::URL> url_;
};

}  // namespace tunora
