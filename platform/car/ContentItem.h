/*
 * Holds what the car screen shows for one node of a content tree and how that node behaves. Items
 * are made through create(), which fixes the identifier, and are then filled in through setters.
 * Setters for displayed values also call templatesChanged(); those for the behaviour flags do not.
 */
#pragma once
// An item of the playable-content tree: a tab, a list, a station, a podcast or an episode.
#include <memory>
#include <optional>
#include <string>

#include "car/Template.h"

namespace ui {
// A declaration is enough here because the item holds the image by shared pointer.
class Image;
}

namespace car {

class ContentItem {
public:
    using Ptr = std::shared_ptr<ContentItem>;
    static Ptr create(std::optional<std::string> identifier) {
        auto item = std::make_shared<ContentItem>();
        item->identifier_ = std::move(identifier);
        return item;
    }
    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) {
        // The value is stored before the call, so code reacting to the change reads the new title.
        title_ = std::move(v);
        templatesChanged();
    }
    const std::string& subtitle() const { return subtitle_; }
    void setSubtitle(std::string v) {
        subtitle_ = std::move(v);
        templatesChanged();
    }
    // Null when no artwork has been set.
    const std::shared_ptr<ui::Image>& artwork() const { return artwork_; }
    void setArtwork(std::shared_ptr<ui::Image> v) {
        artwork_ = std::move(v);
        templatesChanged();
    }
    bool isContainer() const { return container_; }
    // Set the flags before the item is shown, or trigger a refresh by other means, since none
    // follows from here.
    void setContainer(bool v) { container_ = v; }
    bool isPlayable() const { return playable_; }
    void setPlayable(bool v) { playable_ = v; }
    bool isStreamingContent() const { return streaming_; }
    void setStreamingContent(bool v) { streaming_ = v; }
    double playbackProgress() const { return progress_; }
    // Stored as given, without clamping.
    void setPlaybackProgress(double v) {
        progress_ = v;
        templatesChanged();
    }

private:
    std::optional<std::string> identifier_;
    std::string title_, subtitle_;
    std::shared_ptr<ui::Image> artwork_;
    bool container_ = false, playable_ = false, streaming_ = false;
    double progress_ = 0;
};

}  // namespace car
