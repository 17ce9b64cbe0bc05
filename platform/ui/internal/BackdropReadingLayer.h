#pragma once
// A layer that draws from the pixels already drawn under its whole box (a backdrop blur). A
// frame that redraws any part of it redraws all of it: a part alone would read the kept
// frame, in which the layer's own output already lies, around it. Unless nothing under it
// changed since the renderer last drew it whole: then what it made of its backdrop then
// still holds, and a part is drawn from that.
#include "ui/Layer.h"

namespace ui {

class BackdropReadingLayer : public Layer {
public:
    // Whether the layer kept what it made of its backdrop the last time `renderer` drew it.
    virtual bool keepsBackdropFor(const void* renderer) const {
        (void)renderer;
        return false;
    }
    // Set by the renderer for the frame it draws: which renderer draws, and whether nothing
    // under the layer changed since that renderer's last reading of the backdrop.
    mutable const void* drawingRenderer = nullptr;
    mutable bool backdropUnchanged = false;
};

}  // namespace ui
