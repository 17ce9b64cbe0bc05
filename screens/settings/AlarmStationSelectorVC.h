#pragma once
// The station chooser of the alarm: under its title, the list module with the recently played
// radio stations (the alarm-station list: the alarm's one ticked, a tap makes a station the
// alarm station without playing it). With no recent station the call-to-action module offers the
// discover page and the station search instead.
#include <memory>

#include "ui/ViewController.h"

namespace ui {
class StackView;
class View;
}  // namespace ui

namespace tunora {

class ActionModuleViewController;
class ListModuleInput;

class AlarmStationSelectorVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "AlarmStationSelectorVC";
    static constexpr const char* kLastPlayedStationsSegue = "embedLastPlayedStations";
    static constexpr const char* kDiscoverRadioSegue = "embedDiscoverRadio";
    static constexpr unsigned long kFetchLimit = 100;
    // The list module's list type that chooses the alarm station.
    static constexpr long long kAlarmStationListType = 23;

    AlarmStationSelectorVC();
    ~AlarmStationSelectorVC() override;
    const char* className() const override { return "AlarmStationSelectorVC"; }

    bool shouldShowLastPlayedStationsModule() const;
    void updateModuleVisibiltyAnimated(bool animated);
    ui::View& lastPlayedStationsContainer() { return *lastPlayedStationsContainer_; }
    ui::View& discoverRadioContainer() { return *discoverRadioContainer_; }
    // The embedded modules (null until the view loaded, or when a scene is not registered).
    const ui::ViewController::Ptr& lastPlayedStationsModule() const { return listModule_; }
    const std::shared_ptr<ActionModuleViewController>& discoverRadioModule() const {
        return actionModule_;
    }

    void handleDiscoverRadio();
    void handleSearchStations();

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void configureList(ListModuleInput& module);
    void updateModuleVisibilityWithModuleContainer(ui::View& container, bool show, bool animated);
    std::shared_ptr<ui::StackView> stackView_;
    std::shared_ptr<ui::View> lastPlayedStationsContainer_, discoverRadioContainer_;
    // Inside the last-played container, below the list's title: the list module's view.
    std::shared_ptr<ui::View> lastPlayedListContainer_;
    ui::ViewController::Ptr listModule_;
    std::shared_ptr<ActionModuleViewController> actionModule_;
};

}  // namespace tunora
