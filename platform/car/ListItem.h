/*
 * Declares a list row whose setters for what it shows store the value and announce the change
 * through templatesChanged(), so that listeners can draw again. Setting the handler only stores
 * it, as nothing visible changes.
 */
#pragma once
// A plain row: text, detail text, image, a play-progress bar, a playing mark and an
// optional disclosure indicator; selecting it runs its handler.
#include <optional>

#include "car/ListTemplateItem.h"

namespace ui {
class Image;
}

namespace car {

enum class ListItemAccessoryType { None, DisclosureIndicator };

class ListItem : public ListTemplateItem {
public:
    using Ptr = std::shared_ptr<ListItem>;
    using Handler = std::function<void(ListItem&, Completion)>;
    // Rows must be owned by a shared_ptr for shared_from_this to work, which making them here
    // ensures.
    static Ptr create(std::string text, std::optional<std::string> detailText = std::nullopt,
                      std::shared_ptr<ui::Image> image = nullptr);
    const char* className() const override { return "ListItem"; }

    // Empty optional means no detail text was given, which differs from an empty string.
    const std::optional<std::string>& detailText() const { return detailText_; }
    void setDetailText(std::optional<std::string> text);
    // Null when the row has no image.
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> image);
    ListItemAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(ListItemAccessoryType type);
    // 0 to 1; values outside are clamped.
    double playbackProgress() const { return progress_; }
    void setPlaybackProgress(double progress);
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const Handler& handler() const { return handler_; }

private:
    std::optional<std::string> detailText_;
    std::shared_ptr<ui::Image> image_;
    ListItemAccessoryType accessory_ = ListItemAccessoryType::None;
    // Stays within 0 to 1 because setPlaybackProgress, its only writer, clamps.
    double progress_ = 0;
    bool playing_ = false;
    // May be empty, so check it before calling.
    Handler handler_;
};

}  // namespace car
