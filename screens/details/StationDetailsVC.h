/*
 * Declares the page's state and the hooks its base class calls. Whoever opens the page fills it
 * through the setters, which only store what they get: the station, and a play request made of a
 * flag, a play info and an optional list. The stored request is separate from the station, so
 * setting a station alone does not set the play flag. The view accessors hand out references into
 * shared pointers that start out null, so they may be used only once the views exist.
 */
#pragma once
// The page of one radio station: on the stage its logo, name, country and genres, play,
// favourite and "more"; below it the banners, the partner button, the description box, the
// songs it played last, its podcasts, family stations, similar stations and one sponsored
// station. A module's container is hidden while the module has nothing to show. A page a
// list opens starts the station once it is on screen.
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Value.h"
#include "screens/details/DetailsVC.h"
#include "shell/PlayableDetailsInput.h"

namespace store {
// Forward declarations are enough here because the header only holds these types through pointers
// or returns references to them; code that calls their members has to include the full headers.
class ManagedObject;
}
namespace ui {
class View;
}

namespace tunora {

class AnimatedButton;
class ExpandableInfoViewController;
class PlayableTableVC;
class PlayPauseButton;
class SongTableViewController;

class StationDetailsVC : public DetailsVC, public PlayableDetailsInput {
public:
    using Ptr = std::shared_ptr<StationDetailsVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "StationDetails";
    StationDetailsVC();
    ~StationDetailsVC() override;
    const char* className() const override { return "StationDetailsVC"; }

    void setStationMO(ObjectPtr station) override { stationMO_ = std::move(station); }
    void setPlayAfterAppear(bool v) override { playAfterAppear_ = v; }
    // Takes the value by copy and moves it into the field, so a caller's later changes to its own
    // variable of that name do not replace what is stored here.
    void setPlayInfoAfterAppear(foundation::Value v) override {
        playInfoAfterAppear_ = std::move(v);
    }
    // Assigning engages the optional even for an empty vector, so "an empty list was given" stays
    // distinguishable from "no list was given".
    void setOrderedSetAfterAppear(std::vector<ObjectPtr> v) override {
        orderedSetAfterAppear_ = std::move(v);
    }
    // Returns a reference to the field, so it shows a later setStationMO() at once and is valid
    // only as long as the page. shownObject() returns its own shared pointer instead, which keeps
    // the station alive on its own.
    const ObjectPtr& stationMO() const { return stationMO_; }
    ObjectPtr shownObject() const override { return stationMO_; }
    bool playAfterAppear() const { return playAfterAppear_; }

    std::string analyticsScreenName() const override { return "station_detail"; }
    std::string partnerImageNotificationName() const override {
        return "PartnerStationImageUpdated";
    }
    std::string partnerImageKey() const override { return "PartnerStationImage"; }
    std::shared_ptr<NativeCustomTemplateAd> nativeCustomTemplateAd() const override;

    void ensureStationIsPlayingOnAppear();
    void fetchAllStationDataWithThrottle(bool throttle);
    foundation::Value customTargeting() const;
    void updateModuleVisibiltyAnimated(bool animated);
    bool shouldShowSimilarStations() const;
    bool shouldShowSponsor() const;
    bool shouldShowStationPodcasts() const;
    bool shouldShowFamilyStations() const;
    bool shouldShowPlayedSongs() const;
    void handlePlayBtn();
    void handleFavBtn();
    void handleMoreBtn();
    void handleWebsiteLink();
    void handleRefreshControl() override;
    void handleLongPress(ui::GestureRecognizer& gesture) override;

    // These accessors dereference without a null check: calling one before its view or child
    // controller has been created is undefined behaviour.
    PlayPauseButton& playPauseBtn() const { return *playPauseBtn_; }
    AnimatedButton& favBtn() const { return *favBtn_; }
    AnimatedButton& moreBtn() const { return *moreBtn_; }
    ui::View& similarStationsContainer() const { return *similarStationsContainer_; }
    ui::View& sponsoredPlayableContainer() const { return *sponsoredPlayableContainer_; }
    ui::View& stationPodcastsContainer() const { return *stationPodcastsContainer_; }
    ui::View& familyStationsContainer() const { return *familyStationsContainer_; }
    ui::View& songsContainer() const { return *songsContainer_; }
    ExpandableInfoViewController& stationInfoVC() const { return *stationInfoVC_; }
    double stationImageTopConstraint() const { return stationImageTop_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The empty body replaces the inherited handling of this callback for this page; code added
    // here runs instead of the base version, unless it calls that itself.
    void viewWillLayoutSubviews() override {}
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void reloadBannersOnBecomingActive() override { loadBanners(); }
    void setupStage() override;
    void layoutStage(double width, double height) override;
    std::vector<std::shared_ptr<ui::View>> modules() const override;
    double heightOfModule(const ui::View& module, double width) const override;

private:
    void updateStageLayout();
    void setupImage();
    void setupDescription();
    void updateFavButton();
    void updatePlayButton();
    void updateWithNotificationInfo(const foundation::Value& info);
    void updateModuleVisibility(ui::View& container, bool show, bool animated);
    void loadBanners();
    void embedModules();
    std::string subdomain() const;

    ObjectPtr stationMO_;
    bool playAfterAppear_ = false;
    foundation::Value playInfoAfterAppear_;
    std::optional<std::vector<ObjectPtr>> orderedSetAfterAppear_;
    std::shared_ptr<ui::ImageView> stationImageView_;
    std::shared_ptr<PlayPauseButton> playPauseBtn_;
    std::shared_ptr<AnimatedButton> favBtn_, moreBtn_;
    std::shared_ptr<ui::View> similarStationsContainer_, sponsoredPlayableContainer_,
        stationPodcastsContainer_, familyStationsContainer_, songsContainer_, infoContainer_;
    std::shared_ptr<ExpandableInfoViewController> stationInfoVC_;
    std::shared_ptr<SongTableViewController> songsVC_;
    std::shared_ptr<PlayableTableVC> similarVC_, podcastsVC_, familyVC_, sponsoredVC_;
    // Empty as long as no sponsor observer is registered, so the token can be tested before it is
    // handed back to the notification center.
    std::optional<foundation::NotificationCenter::ObserverToken> sponsorObserver_;
    // Starts at 104, which is what stationImageTopConstraint() reports until something assigns
    // another value.
    double stationImageTop_ = 104;
};

}  // namespace tunora
