#pragma once
// A layer that draws from the pixels already drawn under its whole box (a backdrop blur). A
// frame that redraws any part of it redraws all of it: a part alone would read the kept
// frame, in which the layer's own output already lies, around it.
#include "ui/Layer.h"

namespace ui {

class BackdropReadingLayer : public Layer {};

}  // namespace ui
