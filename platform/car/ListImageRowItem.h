#pragma once
// A row of a title over a strip of artworks: the title and each artwork are selected
// on their own.
#include <vector>

#include "car/ListTemplateItem.h"

namespace ui {
class Image;
}

namespace car {

// How many artworks a grid or image row can show.
std::size_t maximumNumberOfGridImages();

class ListImageRowItem : public ListTemplateItem {
public:
    using Ptr = std::shared_ptr<ListImageRowItem>;
    using Handler = std::function<void(ListImageRowItem&, Completion)>;
    using ArtworkHandler = std::function<void(ListImageRowItem&, std::size_t index, Completion)>;
    static Ptr create(std::string text, std::vector<std::shared_ptr<ui::Image>> images);
    const char* className() const override { return "ListImageRowItem"; }

    const std::vector<std::shared_ptr<ui::Image>>& gridImages() const { return images_; }
    void updateImages(std::vector<std::shared_ptr<ui::Image>> images);
    // Selecting the title.
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const Handler& handler() const { return handler_; }
    // Selecting an artwork.
    void setListImageRowHandler(ArtworkHandler handler) { artworkHandler_ = std::move(handler); }
    const ArtworkHandler& listImageRowHandler() const { return artworkHandler_; }

private:
    std::vector<std::shared_ptr<ui::Image>> images_;
    Handler handler_;
    ArtworkHandler artworkHandler_;
};

}  // namespace car
