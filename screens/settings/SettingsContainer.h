#pragma once
// PLACEHOLDER until the settings screens are built: the scene "SettingsContainer" of the
// storyboard "Radio" with the two values its opener sets; it shows an empty page.
#include <string>

#include "ui/ViewController.h"

namespace tunora {

class SettingsContainer : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "SettingsContainer";

    const char* className() const override { return "SettingsContainer"; }
    // The screen and module it covers, for measurement.
    const std::string& coveredScreenName() const { return coveredScreenName_; }
    void setCoveredScreenName(std::string name) { coveredScreenName_ = std::move(name); }
    const std::string& coveredModuleName() const { return coveredModuleName_; }
    void setCoveredModuleName(std::string name) { coveredModuleName_ = std::move(name); }

protected:
    void loadView() override;

private:
    std::string coveredScreenName_, coveredModuleName_;
};

}  // namespace tunora
