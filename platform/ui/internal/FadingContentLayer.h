#pragma once
// A layer whose own content is all it draws and which can draw that content at any opacity
// itself. Faded, it needs no offscreen group: for a full-screen layer a group would clear,
// fill and blend a screenful of pixels on every frame of the fade.
#include "ui/Layer.h"

typedef struct _cairo cairo_t;

namespace ui {

class FadingContentLayer : public Layer {
public:
    bool hasOwnContent() const override { return true; }
    void drawContent(void* cairo, const LayerState& state) const override {
        drawContentAtOpacity(static_cast<cairo_t*>(cairo), state, 1);
    }
    virtual void drawContentAtOpacity(cairo_t* cr, const LayerState& state,
                                      double opacity) const = 0;
};

}  // namespace ui
