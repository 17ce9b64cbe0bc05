#pragma once
// The player's volume view: its slider and route button keep their x and width but fill
// the view's whole height, so the thin control takes touches over the full row.
#include "ui/VolumeView.h"

namespace tunora {

class PlayerVolumeView : public ui::VolumeView {
public:
    using Ptr = std::shared_ptr<PlayerVolumeView>;
    explicit PlayerVolumeView(const ui::Rect& frame = {}) : ui::VolumeView(frame) {}
    const char* className() const override { return "PlayerVolumeView"; }
    void layoutSubviews() override;
};

}  // namespace tunora
