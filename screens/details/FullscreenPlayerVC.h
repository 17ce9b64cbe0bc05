/*
 * Declares a view controller that is at once the screen, the data source and delegate of its
 * carousel, and the module it reports to analytics as. The carousel, the controls and the player's
 * skips meet in one piece of shared state, the current index: the active station or episode is
 * looked up from it on each request, not stored beside it. The controls are built by the screen
 * and held in shared pointers that start empty, so the accessors that hand them out as references
 * need the views to exist first.
 */
#pragma once
// The full-screen player: the popup content the mini-player bar opens. It shows the list the
// current item was started from as a carousel of logos, the centred item's name and
// now-playing text over its blurred logo, the playback controls and a banner. A listener's
// swipe while something plays starts the centred item; the player's own skips only move the
// carousel along.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "measurement/ModuleTracker.h"
#include "screens/details/FullscreenPlayerNotifications.h"
#include "ui/CarouselView.h"
#include "ui/GestureRecognizer.h"
#include "ui/RoutePickerButton.h"
#include "ui/ViewController.h"

namespace foundation {
// The classes declared here without a definition appear below only as pointers and references,
// which is all an incomplete type allows. Code that calls into a control it got from an accessor
// has to include that control's own header.
class Timer;
}
namespace services {
class CastButton;
}
namespace store {
class FetchedResultsController;
class ManagedObject;
}  // namespace store
namespace ui {
class Image;
class Button;
class ImageView;
class Label;
class ProgressView;
class View;
}  // namespace ui

namespace tunora {

class AnimatedButton;
class PlayerProgressSlider;
class PlayerVolumeView;
class PlayerVolumeAdapter;
class AudioRouteAdapter;
class PlayPauseButton;
class ProgressCircleView;
class TNRBannerSlot;

class FullscreenPlayerVC : public ui::ViewController,
                           public ui::CarouselViewDataSource,
                           public ui::CarouselViewDelegate,
                           public ui::RoutePickerButtonDelegate,
                           public ui::GestureRecognizerDelegate,
                           public ModuleTracker {
public:
    using Ptr = std::shared_ptr<FullscreenPlayerVC>;
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "FullscreenPlayerVC";
    // These are the same pointers that FullscreenPlayerNotifications holds, not second copies of
    // the text, so a notification posted under one spelling reaches an observer registered under
    // the other.
    static constexpr const char* kWillShow = FullscreenPlayerNotifications::kWillShow;
    static constexpr const char* kWillClose = FullscreenPlayerNotifications::kWillClose;
    static constexpr const char* kDidClose = FullscreenPlayerNotifications::kDidClose;
    static constexpr const char* kCurrentItemIndexDidChange =
        FullscreenPlayerNotifications::kCurrentItemIndexDidChange;
    static constexpr const char* kAutoSwitchKey = "TNRFspAutoSwitch";
    static constexpr const char* kAutoSwitchSecondsKey = "TNRFspAutoSwitchSeconds";
    // A view lower than this has no room for the progress row of a station.
    static constexpr double kProgressMinHeight = 700;
    static constexpr double kScrollToItemDuration = 2.0;

    // The constructor and destructor are only declared here because three members are unique_ptrs
    // to types that are incomplete in this header. Both have to be defined where
    // FetchedResultsController, PlayerVolumeAdapter and AudioRouteAdapter are complete; an inline
    // or defaulted body here would not compile wherever those types are unknown.
    FullscreenPlayerVC();
    ~FullscreenPlayerVC() override;
    const char* className() const override { return "FullscreenPlayerVC"; }
    // Differs from systemName(), which returns "player_fullscreen" for the same screen. The two
    // strings are not interchangeable, so a change to one does not carry over to the other.
    std::string analyticsScreenName() const { return "full_screen_player"; }
    const std::string& analyticsModuleName() const { return analyticsModule_; }

    // --- the list and the active item ---
    store::FetchedResultsController* fetchedResultsController();
    bool isPodcastCarousel();
    ObjectPtr stationAtIndex(long index);
    ObjectPtr episodeAtIndex(long index);
    // Looked up afresh on each call: with the index at 2 this is stationAtIndex(2), and after a
    // move to 3 the next call asks for item 3. Code that must stay with one item across a carousel
    // move should keep the returned pointer instead of calling again.
    ObjectPtr activeStationMO() { return stationAtIndex(currentItemIndex_); }
    // Uses the same index as activeStationMO(), so one number is read as a place among episodes
    // here and among stations there. Check isPodcastCarousel() to know which reading applies.
    ObjectPtr activeEpisodeMO() { return episodeAtIndex(currentItemIndex_); }
    long indexOfRadioMO(const ObjectPtr& station);
    long indexOfEpisodeMO(const ObjectPtr& episode);
    long currentItemIndex() const { return currentItemIndex_; }
    long carouselitemSize() const { return carouselitemSize_; }
    // Static, so it works from the size passed in and not from the members of a screen. It can
    // therefore be asked about a size the view has not taken yet, as during a rotation.
    static long calculateCarouselItemSizeForSreenSize(ui::Size size);

    // Called by the player through the tab bar while the screen is open.
    void scrollToNextItem();
    void scrollToPreviousItem();

    // --- operations of the controls ---
    void updateStreamPlayingStatus();
    void handlePlaybackProgressUpdate();
    void updatePodcastControls();
    void updateButtonsForCurrentStation();
    void updateSpeedBtn();
    void updateNowPlayingWithText(const std::string& text);
    void loadRectAd();
    void configureAutoSwitchTimer();
    bool hasAutoSwitchTimer() const;

    // --- actions (wired to the controls) ---
    void handleClose();
    // The handlers take no argument, so the item they act on has to come from the state at the
    // time of the call. If the index moves between two calls, the second may concern another item.
    void handlePlayBtn();
    void handleRewind();
    void handleForward();
    void handleSpeedBtn();
    void handleDownloadBtn();
    void handleFavBtn();
    void handleMoreBtn();
    void handleNameTap();
    void handleNowPlayingTap();
    void progressSliderValueChanged();
    void progressSliderDidStartDragging();
    void progressSliderDidEndDragging();
    // A tap on the slider's track seeks to where it landed.
    void handleSliderTap(ui::GestureRecognizer& tap);
    bool isProgressDragging() const { return isProgressDragging_; }

    // --- outlets (tests read and touch them) ---
    ui::CarouselView& carouselView() const { return *carouselView_; }
    // Like the other accessors that return a reference, this dereferences its pointer without a
    // check. Calling it before the views are built is undefined behaviour, not an empty result.
    ui::Label& nameLabel() const { return *nameLabel_; }
    ui::Label& nowPlayingLabel() const { return *nowPlayingLabel_; }
    ui::Label& listTitleLabel() const { return *listTitleLabel_; }
    ui::Label& currentTimeLabel() const { return *currentTimeLabel_; }
    ui::Label& totalTimeLabel() const { return *totalTimeLabel_; }
    PlayerProgressSlider& progressSlider() const { return *progressSlider_; }
    PlayPauseButton& playPauseBtn() const { return *playPauseBtn_; }
    ui::Button& rewindBtn() const { return *rewindBtn_; }
    ui::Button& forwardBtn() const { return *forwardBtn_; }
    ui::Button& speedBtn() const { return *speedBtn_; }
    ui::Button& closeBtn() const { return *closeBtn_; }
    services::CastButton& chromecastButton() const { return *chromecastButton_; }
    AnimatedButton& downloadBtn() const { return *downloadBtn_; }
    ui::View& podcastControlsContainer() const { return *podcastControlsContainer_; }
    ui::View& progressContainer() const { return *progressContainer_; }
    ui::View& adContainerView() const { return *adContainerView_; }
    ui::View& bgLogoContainer() const { return *bgLogoContainer_; }
    ui::ImageView& volumeImage() const { return *volumeImage_; }
    PlayerVolumeView& volumeView() const { return *volumeView_; }
    // Returns the pointer itself, so a caller can test it for empty, unlike the reference
    // accessors above. The result is a reference to the member and follows later changes to it;
    // copy it to keep the current slot alive.
    const std::shared_ptr<TNRBannerSlot>& bannerSlot() const { return banner_; }

    // --- carousel ---
    long numberOfItemsInCarousel(ui::CarouselView&) override;
    ui::View::Ptr viewForItemAtIndex(ui::CarouselView&, long index, ui::View::Ptr reusing) override;
    double valueForOption(ui::CarouselView&, ui::CarouselOption option, double value) override;
    void carouselCurrentItemIndexDidChange(ui::CarouselView&) override;
    void carouselWillBeginDragging(ui::CarouselView&) override;
    void carouselDidSelectItemAtIndex(ui::CarouselView&, long index) override;
    void carouselDidEndScrollingAnimation(ui::CarouselView&) override;

    // --- route picker ---
    void routePickerViewWillBeginPresentingRoutes(ui::RoutePickerButton&) override;

    // --- the screen as the hub's module ---
    long long moduleListType() const override { return 0; }
    long long moduleContentType() const override { return 0; }
    bool isLongVersion() const override { return false; }
    std::optional<std::string> systemName() const override { return "player_fullscreen"; }
    // Always holds a value, a copy of the same string that analyticsModuleName() returns by
    // reference.
    std::optional<std::string> analyticsModule() const override { return analyticsModule_; }
    ui::ViewController* moduleViewController() const override {
        // The interface's method is const but asks for a mutable controller, and this object is
        // that controller, hence the cast. The result is a plain pointer that does not keep the
        // screen alive.
        return const_cast<FullscreenPlayerVC*>(this);
    }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewIsAppearing(bool animated) override;
    void viewDidAppear(bool animated) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    void buildViews();
    // One station's blurred, tinted backdrop (the screen's colour alone without a logo).
    std::shared_ptr<ui::View> makeBackdrop(const std::shared_ptr<ui::Image>& logo);
    void layoutViews();
    void configureCarousel();
    void configureScrolling();
    void updateCarouselPosition();
    void updateItemSize(ui::Size size);
    // Taken by pointer, so null and an empty vector are two distinct arguments. The bytes stay the
    // caller's.
    void updateBackgroundImageWithImageData(const std::vector<std::uint8_t>* data);
    void updateBackgroundFromStation(const ObjectPtr& station, bool with175);
    void listenToStreamChanges();
    void stopListeningToStreamChanges();
    void configureChromecastButton();
    void configureVolumeSliderTracking();
    // A drag of the system volume slider is written to the debug log once it has rested 3 s.
    void debouncedTrackSliderAction();
    void trackSliderAction();
    void startListeningToLogoUpdates();
    void startListeningToDownloadUpdates();
    void stopListeningToDownloadUpdates();
    void startVolumeAnimation();
    void stopVolumeAnimation();
    void updateProgressBgGradient();
    void playNextItem();
    // No position is passed in, so the slider must already stand at the target when this is
    // called.
    void seekToSliderPosition();
    void showPositionOfEpisode(long long position, long long length);
    void logFullscreenPlayerAction();
    void logFullscreenPlayerPlay();
    void preventFullscreenPopupMessingWithScreen();
    // For callbacks that may run after the screen is gone: lock the result and stop if it is
    // empty. A strong pointer captured by a callback that this screen's own timer or observers
    // hold would form a cycle and keep the screen alive.
    std::weak_ptr<FullscreenPlayerVC> weakSelf();

    // Declared first and so destroyed last among the members, after the carousel view whose items
    // come from it.
    std::unique_ptr<store::FetchedResultsController> fetchedResultsController_;
    // Starts at 0, which is also its value before there is a list, so 0 alone does not prove that
    // an item exists.
    long currentItemIndex_ = 0;
    bool carouselEnabled_ = false;
    bool isProgressDragging_ = false;
    // Starts false, so a carousel move before any drag does not count as the listener's.
    bool isCarousselUserInteraction_ = false;
    long carouselitemSize_ = 195;
    std::shared_ptr<foundation::Timer> fspAutoSwitchTimer_;
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    // An empty optional means that no registration is held. Each of these can be dropped on its
    // own, while the tokens in the vector above are kept as a group.
    std::optional<foundation::NotificationCenter::ObserverToken> episodeDownloadProgressObserver_,
        episodeDownloadCompletionObserver_, stationLogoObserver_, playbackErrorObserver_;
    std::string analyticsModule_ = "FullScreenPlayer";
    std::string coveredScreenName_, coveredModuleName_;

    // Shared ownership keeps these views alive as long as the screen, even while one is taken out
    // of the view tree.
    std::shared_ptr<ui::View> bgLogoContainer_, adContainerView_, progressContainer_,
        progressBgNotPlaying_, progressBgPlaying_, podcastControlsContainer_, routePickerContainer_,
        controlsRow_;
    std::shared_ptr<ui::Label> playbackErrorLabel_, listTitleLabel_, nameLabel_, nowPlayingLabel_,
        currentTimeLabel_, totalTimeLabel_;
    std::shared_ptr<ui::CarouselView> carouselView_;
    std::shared_ptr<ui::ImageView> volumeImage_;
    std::shared_ptr<PlayerProgressSlider> progressSlider_;
    std::shared_ptr<PlayPauseButton> playPauseBtn_;
    std::shared_ptr<ui::Button> rewindBtn_, forwardBtn_, speedBtn_, closeBtn_;
    std::shared_ptr<services::CastButton> chromecastButton_;
    // On the volume view's slider, which may outlive this screen.
    std::weak_ptr<ui::GestureRecognizer> volumePan_;
    std::shared_ptr<AnimatedButton> favBtn_, moreBtn_, downloadBtn_;
    std::shared_ptr<ProgressCircleView> downloadProgressView_;
    std::shared_ptr<PlayerVolumeView> volumeView_;
    std::shared_ptr<ui::RoutePickerButton> routePickerView_;
    // Members are destroyed in reverse order, so the adapter goes before this screen lets go of
    // volumeView_, and engineObserver_ goes before the adapter it moves. Keep the three in this
    // order.
    std::unique_ptr<PlayerVolumeAdapter> volumeAdapter_;
    // Moves the adapter to each new playback engine before the old one goes.
    std::optional<foundation::NotificationCenter::ObserverToken> engineObserver_;
    std::unique_ptr<AudioRouteAdapter> routeAdapter_;
    // Released before adContainerView_, though a copy taken through bannerSlot() can outlive the
    // screen.
    std::shared_ptr<TNRBannerSlot> banner_;
    bool volumeTrailingSet_ = false;
};

}  // namespace tunora
