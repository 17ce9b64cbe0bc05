#pragma once
// The station chooser of the alarm: the recently played radio stations, the alarm's one
// ticked; a tap makes a station the alarm station without playing it. With no recent
// station it offers the discover page and the station search instead.
#include <memory>
#include <vector>

#include "ui/ViewController.h"

namespace store {
class ManagedObject;
}
namespace ui {
class StackView;
class TableView;
class View;
}  // namespace ui

namespace tunora {

class AlarmStationSelectorVC : public ui::ViewController {
public:
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "AlarmStationSelectorVC";
    static constexpr std::size_t kFetchLimit = 100;

    AlarmStationSelectorVC();
    ~AlarmStationSelectorVC() override;
    const char* className() const override { return "AlarmStationSelectorVC"; }

    bool shouldShowLastPlayedStationsModule() const;
    void updateModuleVisibiltyAnimated(bool animated);
    ui::View& lastPlayedStationsContainer() { return *lastPlayedStationsContainer_; }
    ui::View& discoverRadioContainer() { return *discoverRadioContainer_; }
    ui::TableView& stationsTable();
    // The subdomains listed, most recently played first.
    std::vector<std::string> listedSubdomains() const;

    void handleDiscoverRadio();
    void handleSearchStations();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    struct List;
    void updateModuleVisibilityWithModuleContainer(ui::View& container, bool show, bool animated);
    std::shared_ptr<ui::StackView> stackView_;
    std::shared_ptr<ui::View> lastPlayedStationsContainer_, discoverRadioContainer_;
    std::shared_ptr<List> list_;
};

}  // namespace tunora
