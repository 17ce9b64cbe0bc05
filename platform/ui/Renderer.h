#pragma once
// Draws a view tree with Cairo and Pango into an image at a scale (2 by default): layer
// backgrounds, gradients, shapes, corner radii, borders, shadows, opacity, masks and
// clipping, then each view's content (text, images) and its subviews. Between frames it
// redraws only the damaged area and reuses the cached content of unchanged views.
#include <cstddef>
#include <memory>

#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

class View;
class Layer;

class Renderer {
public:
    explicit Renderer(double scale = 2);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    double scale() const { return scale_; }
    // Renders the tree of `root` over its bounds. Returns the same image object as the
    // previous frame when nothing changed.
    Image::Ptr render(View& root);
    // The area redrawn by the last render (points, root coordinates); empty when none.
    Rect lastDamage() const { return lastDamage_; }
    // Whether a shown layer of the last rendered tree had a running animation (the next
    // frame will differ).
    bool lastHadAnimations() const { return lastHadAnimations_; }
    // How many layers the last render looked at: a frame passes by the branches in which
    // nothing changed.
    std::size_t lastVisitedLayers() const { return lastVisited_; }
    // The bytes of the images it keeps between frames besides the frame itself: views'
    // drawn content, shadows, rasterized layers and the spare images it draws over.
    std::size_t keptImageBytes() const;
    // Forgets the previous frame and the caches (the next render draws everything).
    void reset();

    // A one-off full drawing of a view and its subviews over its bounds.
    static Image::Ptr snapshot(View& view, double scale = 2);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double scale_;
    Rect lastDamage_;
    bool lastHadAnimations_ = false;
    std::size_t lastVisited_ = 0;
};

}  // namespace ui
