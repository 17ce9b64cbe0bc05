/*
 * Builds the frame list inside a function-local static, so the first call does the loading, even
 * with several threads, and the returned reference stays valid for later calls.
 */
#include "toolkit/UIImageViewRadio.h"

#include <string>

#include "ui/Image.h"

namespace tunora::UIImageViewRadio {

const std::vector<std::shared_ptr<ui::Image>>& equalizerImages() {
    static const auto frames = [] {
        std::vector<std::shared_ptr<ui::Image>> out;
        for (int i = 1; i <= 8; ++i)
            if (auto frame = ui::Image::named("audio_charts_" + std::to_string(i)))
                out.push_back(std::move(frame));
        return out;
    }();
    return frames;
}

}  // namespace tunora::UIImageViewRadio
