#pragma once
// The settings sheet: a bar with its title and close button, the header table with the
// alarm and sleep-timer tiles, and the settings list below it. The scene "SettingsContainer"
// of the storyboard "Radio".
#include <memory>
#include <string>

#include "ui/ViewController.h"

namespace tunora {

class SettingsVC;

class SettingsContainer : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "SettingsContainer";
    static constexpr double kBarHeight = 56;

    SettingsContainer();
    ~SettingsContainer() override;
    const char* className() const override { return "SettingsContainer"; }
    // The screen and module it covers, for measurement; handed to the header table.
    const std::string& coveredScreenName() const { return coveredScreenName_; }
    void setCoveredScreenName(std::string name) { coveredScreenName_ = std::move(name); }
    const std::string& coveredModuleName() const { return coveredModuleName_; }
    void setCoveredModuleName(std::string name) { coveredModuleName_ = std::move(name); }

    SettingsVC& header() { return *header_; }
    SettingsVC& list() { return *list_; }
    ui::View& closeButton() { return *closeButton_; }

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;

private:
    std::string coveredScreenName_, coveredModuleName_;
    std::shared_ptr<SettingsVC> header_, list_;
    std::shared_ptr<ui::View> bar_, closeButton_;
};

}  // namespace tunora
