#pragma once
// The sheet offered when a station cannot be played: a title, a subtitle, a carousel of up
// to three similar stations and a button to the radio discover page. 240 points high while
// the station has no similar stations; when the backend saves them, the sheet grows and the
// carousel fades in.
#include <any>
#include <memory>
#include <optional>

#include "foundation/NotificationCenter.h"
#include "shell/PlayableDetailsInput.h"
#include "toolkit/HalfwaysPresentationController.h"
#include "ui/ViewController.h"

namespace store {
class ManagedObject;
}
namespace ui {
class Button;
class Label;
class PanGestureRecognizer;
class View;
}  // namespace ui

namespace tunora {

class PlayableTableVC;

class AlternativeStationsVC : public ui::ViewController,
                              public PlayableDetailsInput,
                              public DismissControllerResponder,
                              public PreferredHeightProvider {
public:
    using Ptr = std::shared_ptr<AlternativeStationsVC>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "AlternativeStationsVC";
    static constexpr double kHeightWithAlternatives = 402;
    static constexpr double kHeightWithout = 240;
    static constexpr double kStationsHeight = 180;
    static constexpr double kDismissVelocity = 1300;

    AlternativeStationsVC();
    ~AlternativeStationsVC() override;
    const char* className() const override { return "AlternativeStationsVC"; }

    void setStationMO(ObjectPtr station) override;
    const std::shared_ptr<store::ManagedObject>& stationMO() const { return stationMO_; }
    bool isLocallyBlockedRadio() const { return isLocallyBlockedRadio_; }
    double preferredHeight() const override;
    void dismissController(const std::any& sender) override;
    bool noAlternativesToShow();
    void updateGUIantimated(bool animated);
    void showRadioDiscover();
    // The drag on the sheet: `translation` and `velocity` are vertical, in points.
    void panGestureChanged(double translation);
    void panGestureEnded(double translation, double velocity);

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::Label& subtitleLabel() const { return *subtitleLabel_; }
    ui::Button& discoverStationsButton() const { return *discoverStationsButton_; }
    ui::View& grabber() const { return *grabber_; }
    double stationsContainerHeight() const { return stationsContainerHeight_; }
    PlayableTableVC* stationList() const { return stationList_.get(); }
    ui::Point pointOrigin() const { return pointOrigin_; }

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    void configureStationList();
    void layoutViews();
    void panGestureAction(ui::PanGestureRecognizer& recognizer);

    std::shared_ptr<store::ManagedObject> stationMO_;
    bool isLocallyBlockedRadio_ = false;
    std::shared_ptr<PlayableTableVC> stationList_;
    ui::Point pointOrigin_;
    bool hasSetPointOrigin_ = false;
    double stationsContainerHeight_ = 0;
    std::optional<foundation::NotificationCenter::ObserverToken> similarObserver_;
    std::shared_ptr<ui::View> similarStationsContainer_, grabber_;
    std::shared_ptr<ui::Label> titleLabel_, subtitleLabel_;
    std::shared_ptr<ui::Button> discoverStationsButton_;
};

}  // namespace tunora
