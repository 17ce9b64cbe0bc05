#pragma once
// An image view paints one picture: at an opacity it needs no offscreen group, which lets the
// renderer fade a translucent superview holding only it without one.
typedef struct _cairo cairo_t;

namespace ui {

class ImageView;
struct Rect;

// What ImageView::draw paints, at `opacity`.
void drawImageViewAtOpacity(const ImageView& view, cairo_t* cr, const Rect& bounds, double opacity);

}  // namespace ui
