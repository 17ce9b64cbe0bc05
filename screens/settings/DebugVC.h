#pragma once
// PLACEHOLDER until the diagnostics screens are built: the scene "DebugVC" of the storyboard
// "Modules", an empty page whose title its opener sets.
#include "ui/ViewController.h"

namespace tunora {

class DebugVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "DebugVC";

    const char* className() const override { return "DebugVC"; }

protected:
    void loadView() override;
};

}  // namespace tunora
