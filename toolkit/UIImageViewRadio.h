#pragma once
// Helpers of the image-view category "Radio".
#include <memory>
#include <vector>

namespace ui {
class Image;
}

namespace tunora::UIImageViewRadio {

// The 8 frames "audio_charts_1" to "audio_charts_8" of the equalizer animation, loaded
// once and shared by every animated image view; missing frames are left out.
const std::vector<std::shared_ptr<ui::Image>>& equalizerImages();

}  // namespace tunora::UIImageViewRadio
