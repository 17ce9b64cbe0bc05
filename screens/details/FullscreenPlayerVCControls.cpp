// The full-screen player's views and controls: play/pause, stream status, the episode seek
// slider and skips, speed, favourite, download, the more menu, volume and route, banner.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "av/RoutePickerView.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "lists/ProgressCircleView.h"
#include "measurement/TNRAdUnits.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRBannerSlot.h"
#include "playback/AlarmManager.h"
#include "playback/GoogleCastManager.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/EpisodePlayback.h"
#include "screens/details/FavoriteButtonAnimation.h"
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/PlayerLook.h"
#include "screens/details/PlayerProgressSlider.h"
#include "screens/details/PlayerVolumeView.h"
#include "services/AdManagerBannerView.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/AudioRouteAdapter.h"
#include "toolkit/Formatter.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/PlayerVolumeAdapter.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageViewRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/AlertController.h"
#include "ui/AnimationView.h"
#include "ui/Button.h"
#include "ui/CarouselView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/PopupBarController.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/VisualEffectView.h"

namespace tunora {

namespace {

using foundation::NotificationCenter;

// White bold text is only the starting point. Callers override what differs, for example the red
// of the playback error label. The id gets the screen's name as a prefix, so identifiers here
// share the form "FullscreenPlayerVC.nameLabel".
std::shared_ptr<ui::Label> makeLabel(double size, const std::string& id) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(PlayerLook::boldFont(size));
    label->setTextColor(ui::Color::white());
    label->setAccessibilityIdentifier("FullscreenPlayerVC." + id);
    return label;
}

// Builds an icon button. Template rendering makes the icon take the tint colour, so the artwork's
// own colours do not show. If the named image can't be found, the button is still returned, with
// its target, identifier and spoken label intact but no picture.
std::shared_ptr<ui::Button> makeButton(const char* image, const std::string& id,
                                       const std::string& label) {
    auto button = std::make_shared<ui::Button>();
    if (auto img = ui::Image::named(image))
        button->setImage(img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    button->setTintColor(ui::Color::white());
    button->setAccessibilityIdentifier("FullscreenPlayerVC." + id);
    button->setAccessibilityLabel(label);
    return button;
}

// Formats with two decimals, then trims what carries no information: 1.0 goes "1.00", "1.", "1"
// and ends as "1 x", while 1.5 goes "1.50", "1.5" and ends as "1.5 x".
std::string speedText(float speed) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", double(speed));
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The zero trimming stops at the decimal point, so zeros of the whole part survive: 10.0
    // becomes "10." and then "10". Only the bare point is left to remove here.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + " x";
}

}  // namespace

// Creates every view once and wires its events, but gives almost no frames; layoutViews() does
// that. The other methods use these members without null checks, so this has to run before any of
// them. Subviews added later lie above earlier ones, which is why the order of the addSubview
// calls matters.
void FullscreenPlayerVC::buildViews() {
    auto& root = *view();
    root.setBackgroundColor(UIColorRadio::grey100FixColor());
    root.setAccessibilityIdentifier("FullscreenPlayerVC");
    // Added first so that it stays behind everything else. Clipping keeps a backdrop larger than
    // the screen from drawing outside the container.
    bgLogoContainer_ = std::make_shared<ui::View>();
    bgLogoContainer_->setClipsToBounds(true);
    root.addSubview(bgLogoContainer_);
    // Until the first logo has faded in, the screen's colour under the same cover.
    bgLogoContainer_->addSubview(makeBackdrop(nullptr));

    closeBtn_ = makeButton("downArrow", "closeBtn", foundation::LocalizedString("tnr_btn_close"));
    closeBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                         [this](ui::Control&, unsigned) { handleClose(); });
    chromecastButton_ = services::CastButton::create(services::CastContext::sharedInstance());
    chromecastButton_->setTintColor(ui::Color::white());
    chromecastButton_->setAccessibilityIdentifier("FullscreenPlayerVC.chromecastButton");
    listTitleLabel_ = makeLabel(13, "listTitleLabel");
    listTitleLabel_->setTextAlignment(ui::TextAlignment::Center);
    playbackErrorLabel_ = makeLabel(12, "playbackErrorLabel");
    playbackErrorLabel_->setTextColor(UIColorRadio::brickRedColor());
    carouselView_ = std::make_shared<ui::CarouselView>();
    carouselView_->setAccessibilityIdentifier("FullscreenPlayerVC.carouselView");
    nameLabel_ = makeLabel(16, "nameLabel");
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    nowPlayingLabel_ = makeLabel(13, "nowPlayingLabel");
    nowPlayingLabel_->setTextColor(UIColorRadio::grey20Color());
    volumeImage_ = std::make_shared<ui::ImageView>(PlayerLook::listStationImage());
    volumeImage_->setTintColor(ui::Color::white());
    volumeImage_->setContentMode(ui::ContentMode::ScaleAspectFit);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             closeBtn_, chromecastButton_, listTitleLabel_, playbackErrorLabel_, carouselView_,
             nameLabel_, nowPlayingLabel_, volumeImage_})
        root.addSubview(v);

    // Progress: the seek slider with its times (episodes) or the status bars (stations).
    progressContainer_ = std::make_shared<ui::View>();
    // These two bars share one frame and take turns: updateStreamPlayingStatus() shows one or the
    // other for stations and hides both for episodes, where the slider takes their place.
    progressBgNotPlaying_ = std::make_shared<ui::View>();
    progressBgPlaying_ = std::make_shared<ui::View>();
    progressSlider_ = std::make_shared<PlayerProgressSlider>();
    progressSlider_->setAccessibilityIdentifier("FullscreenPlayerVC.progressSlider");
    const auto green = ui::Color::colorWithDisplayP3Red(126 / 255.0, 211 / 255.0, 33 / 255.0);
    progressSlider_->setMinimumTrackTintColor(green);
    // The same green at half opacity, so the part still to be played reads as a paler continuation
    // of the played part.
    progressSlider_->setMaximumTrackTintColor(
        ui::Color::colorWithDisplayP3Red(126 / 255.0, 211 / 255.0, 33 / 255.0, 0.5));
    progressSlider_->setThumbTintColor(ui::Color::white());
    progressSlider_->addTarget(this, ui::ControlEventValueChanged,
                               [this](ui::Control&, unsigned) { progressSliderValueChanged(); });
    progressSlider_->addTarget(this, ui::ControlEventTouchDown, [this](ui::Control&, unsigned) {
        progressSliderDidStartDragging();
    });
    // A drag can end on the slider, outside it, or by the system cancelling the touch. All three
    // must reach the end handler, because the drag sets isProgressDragging_ and progress updates
    // are ignored until the seek started there has finished.
    progressSlider_->addTarget(this,
                               ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside |
                                   ui::ControlEventTouchCancel,
                               [this](ui::Control&, unsigned) { progressSliderDidEndDragging(); });
    // Matches a stream that isn't playing, the state assumed until updateStreamPlayingStatus()
    // runs for the first time.
    progressBgPlaying_->setHidden(true);
    currentTimeLabel_ = makeLabel(13, "currentTimeLabel");
    totalTimeLabel_ = makeLabel(13, "totalTimeLabel");
    totalTimeLabel_->setTextAlignment(ui::TextAlignment::Right);
    // The bars go in before the slider so that the slider and its thumb are drawn above them.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             progressBgNotPlaying_, progressBgPlaying_, progressSlider_, currentTimeLabel_,
             totalTimeLabel_})
        progressContainer_->addSubview(v);
    root.addSubview(progressContainer_);

    // The control row.
    controlsRow_ = std::make_shared<ui::View>();
    playPauseBtn_ = PlayPauseButton::create();
    // The same 78 points that layoutViews() uses for the button's frame; change both together.
    playPauseBtn_->setupWithSize(78, 78);
    playPauseBtn_->setAccessibilityIdentifier("FullscreenPlayerVC.playPauseBtn");
    playPauseBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                             [this](ui::Control&, unsigned) { handlePlayBtn(); });
    rewindBtn_ = makeButton("rewind_15", "rewindBtn", "-15");
    rewindBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                          [this](ui::Control&, unsigned) { handleRewind(); });
    forwardBtn_ = makeButton("forward_15", "forwardBtn", "+15");
    forwardBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                           [this](ui::Control&, unsigned) { handleForward(); });
    favBtn_ = std::make_shared<AnimatedButton>();
    favBtn_->setupWithAnimation("favorite_white", 36, 36);
    favBtn_->setAccessibilityIdentifier("FullscreenPlayerVC.favBtn");
    favBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                       [this](ui::Control&, unsigned) { handleFavBtn(); });
    moreBtn_ = std::make_shared<AnimatedButton>();
    moreBtn_->setupWithAnimation("more", 36, 36);
    moreBtn_->setAccessibilityIdentifier("FullscreenPlayerVC.moreBtn");
    moreBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                        [this](ui::Control&, unsigned) { handleMoreBtn(); });
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             favBtn_, rewindBtn_, playPauseBtn_, forwardBtn_, moreBtn_})
        controlsRow_->addSubview(v);
    root.addSubview(controlsRow_);

    // The episode row: speed and download.
    podcastControlsContainer_ = std::make_shared<ui::View>();
    speedBtn_ = std::make_shared<ui::Button>();
    speedBtn_->setAccessibilityIdentifier("FullscreenPlayerVC.speedBtn");
    speedBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                         [this](ui::Control&, unsigned) { handleSpeedBtn(); });
    downloadBtn_ = std::make_shared<AnimatedButton>();
    downloadBtn_->setupWithAnimation("stageDownload", 24, 24);
    downloadBtn_->setAccessibilityIdentifier("FullscreenPlayerVC.downloadBtn");
    downloadBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                            [this](ui::Control&, unsigned) { handleDownloadBtn(); });
    // Lies on the same frame as the download button and is shown only while a download is under
    // way.
    downloadProgressView_ = ProgressCircleView::create();
    downloadProgressView_->setHidden(true);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{speedBtn_, downloadBtn_,
                                                                   downloadProgressView_})
        podcastControlsContainer_->addSubview(v);
    root.addSubview(podcastControlsContainer_);

    // Volume and output route.
    volumeView_ = std::make_shared<PlayerVolumeView>();
    // The screen owns the adapter, while the volume view and the engine observer below receive a
    // plain pointer to it. The adapter therefore has to stay alive as long as either of them can
    // still use it.
    volumeAdapter_ = std::make_unique<PlayerVolumeAdapter>(Player::sharedInstance().avPlayer());
    // The adapter is bound to one audio player, so it has to be pointed at the new one when the
    // engine changes; otherwise the volume control would go on working with the old player. The
    // null filter accepts the notification from any sender, because the sender is itself the new
    // player.
    engineObserver_ = NotificationCenter::defaultCenter().addObserver(
        PlayerNotification::EngineChanged, nullptr, NotificationCenter::Delivery::PostingThread,
        [adapter = volumeAdapter_.get()](const foundation::Notification& n) {
            // The notification carries its sender as an untyped const pointer. The cast relies on
            // EngineChanged being posted with an av::Player as the sender; any other object there
            // would be misread.
            adapter->setPlayer(static_cast<av::Player*>(const_cast<void*>(n.sender)));
        });
    volumeView_->setVolumeSource(volumeAdapter_.get());
    // The route choice has its own button, routePickerView_, so the one built into the volume view
    // would be a duplicate.
    volumeView_->setShowsRouteButton(false);
    volumeView_->setTintColor(ui::Color::white());
    volumeView_->setHidden(true);
    routePickerContainer_ = std::make_shared<ui::View>();
    routePickerView_ = ui::RoutePickerButton::create({0, 0, 44, 44});
    routeAdapter_ = std::make_unique<AudioRouteAdapter>(av::RoutePickerView::shared());
    routePickerView_->setSource(routeAdapter_.get());
    routePickerView_->setTintColor(ui::Color::white());
    // Being the delegate is what brings routePickerViewWillBeginPresentingRoutes() into play,
    // where the touch is reported.
    routePickerView_->setDelegate(this);
    routePickerContainer_->addSubview(routePickerView_);
    root.addSubview(volumeView_);
    root.addSubview(routePickerContainer_);

    adContainerView_ = std::make_shared<ui::View>();
    adContainerView_->setAccessibilityIdentifier("FullscreenPlayerVC.adContainerView");
    root.addSubview(adContainerView_);

    // Taps on the texts and on the slider's track.
    progressSlider_->addGestureRecognizer(ui::TapGestureRecognizer::create(
        [this](ui::GestureRecognizer& tap) { handleSliderTap(tap); }));
    // A label takes no touches until interaction is enabled, so without this the recogniser would
    // never fire. The same holds for nowPlayingLabel_ below.
    nameLabel_->setUserInteractionEnabled(true);
    nameLabel_->addGestureRecognizer(
        ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { handleNameTap(); }));
    nowPlayingLabel_->setUserInteractionEnabled(true);
    nowPlayingLabel_->addGestureRecognizer(ui::TapGestureRecognizer::create(
        [this](ui::GestureRecognizer&) { handleNowPlayingTap(); }));
    nowPlayingLabel_->setText("");
    // Both calls work on views created above: the first needs chromecastButton_, and the second
    // searches inside volumeView_. They have to stay at the end.
    configureChromecastButton();
    configureVolumeSliderTracking();
}

// Adds a second target beside the button's own behaviour. The handler uses only shared instances
// and captures nothing from the screen.
void FullscreenPlayerVC::configureChromecastButton() {
    // The receiver choice is the button's own; the screen reports the touch as every cast
    // button does.
    chromecastButton_->addTarget(this, ui::ControlEventTouchUpInside, [](ui::Control&, unsigned) {
        GoogleCastManager::sharedInstance().reportCastButtonAnalytics();
        TNRAnalyticsHelper::sharedInstance().logTouchOnGoogleCastButton();
    });
}

// The volume slider is not exposed by its view, so it is looked up by class name in the view tree.
// If no such subview exists, the method leaves quietly: volume still works, only the drag is not
// tracked.
void FullscreenPlayerVC::configureVolumeSliderTracking() {
    auto* slider = UIViewRadio::subViewWithClassName(*volumeView_, "MPVolumeSlider");
    if (!slider) return;
    auto pan = ui::PanGestureRecognizer::create(
        [this](ui::GestureRecognizer&) { debouncedTrackSliderAction(); });
    // The recogniser only watches. With cancelling left on, a recognised pan would take the touch
    // away from the slider and the volume would stop following the finger.
    pan->setCancelsTouchesInView(false);
    pan->setDelegate(this);
    slider->addGestureRecognizer(pan);
    volumePan_ = pan;
}

// Collapses the stream of pan events into one report. Each event drops the pending call and starts
// a new three-second wait, so events at 0, 1 and 2 seconds give a single trackSliderAction() at
// about 5 seconds.
void FullscreenPlayerVC::debouncedTrackSliderAction() {
    foundation::dispatch::cancelPreviousPerformRequests(this, "trackSliderAction");
    // The delayed call holds the screen weakly: waiting three seconds doesn't keep a closed screen
    // alive, and if it has gone by then nothing happens.
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    foundation::dispatch::performAfterDelay(this, "trackSliderAction", 3.0, [weak] {
        if (auto self = weak.lock()) self->trackSliderAction();
    });
}

void FullscreenPlayerVC::trackSliderAction() {
    details_log::fsp().debug("VolumeSlider was dragged");
}

// Places everything from top to bottom with a running y. Below the carousel the rows depend on
// isPodcastCarousel(), so a switch between station and episode needs a new layout pass. With the
// fixed steps used here, the banner area starts at safe.top + carousel item size + 400 for an
// episode and + 356 for a station.
void FullscreenPlayerVC::layoutViews() {
    const auto b = view()->bounds();
    const auto safe = view()->safeAreaInsets();
    const double W = b.size.width, H = b.size.height;
    const double top = safe.top + 4;
    bgLogoContainer_->setFrame(b);
    closeBtn_->setFrame({8, top, 44, 44});
    chromecastButton_->setFrame({W - 8 - 44, top, 44, 44});
    listTitleLabel_->setFrame({60, top, W - 120, 44});
    playbackErrorLabel_->setFrame({16, top + 44, W - 32, 18});
    const double item = double(carouselitemSize_);
    carouselView_->setFrame({0, top + 64, W, item + 24});
    // Rows below hang from the carousel's lower edge, so a larger carousel item pushes all of them
    // down and shrinks the banner area at the end.
    double y = carouselView_->frame().maxY() + 16;
    nameLabel_->setFrame({24, y, W - 48, 24});
    y += 28;
    // The text starts at x = 52 when volumeTrailingSet_ is true and at 44 otherwise. Its width is
    // cut by the same amount, so the right margin stays 24 either way.
    const double textX = volumeTrailingSet_ ? 24 + 20 + 8 : 24 + 20;
    volumeImage_->setFrame({24, y, 18, 18});
    nowPlayingLabel_->setFrame({textX, y, W - textX - 24, 20});
    y += 32;
    // Episodes pull the slider and times in by 12 on each side. On a view 390 wide, pw is 342, so
    // the slider runs from 12 to 330 within the container.
    const double inset = isPodcastCarousel() ? 12 : 0;
    progressContainer_->setFrame({24, y, W - 48, 44});
    const double pw = W - 48;
    // A 4-point bar at y = 12 has its middle at 14, which is also the middle of the 28-point
    // slider, so both kinds of progress sit on the same line.
    progressBgNotPlaying_->setFrame({0, 12, pw, 4});
    progressBgPlaying_->setFrame({0, 12, pw, 4});
    progressSlider_->setFrame({inset, 0, pw - 2 * inset, 28});
    currentTimeLabel_->setFrame({inset, 28, 80, 16});
    totalTimeLabel_->setFrame({pw - inset - 80, 28, 80, 16});
    y += 52;
    controlsRow_->setFrame({0, y, W, 80});
    // The skips stand 24 points from the play button on either side. For W = 390 the play button
    // spans 156 to 234, rewind 88 to 132 and forward 258 to 302. All buttons share the vertical
    // middle y = 40: 1 + 39 for the large one, 18 + 22 for the others.
    const double cx = W / 2;
    playPauseBtn_->setFrame({cx - 39, 1, 78, 78});
    rewindBtn_->setFrame({cx - 39 - 24 - 44, 18, 44, 44});
    forwardBtn_->setFrame({cx + 39 + 24, 18, 44, 44});
    favBtn_->setFrame({24, 18, 44, 44});
    moreBtn_->setFrame({W - 24 - 44, 18, 44, 44});
    y += 88;
    podcastControlsContainer_->setFrame({24, y, W - 48, 36});
    speedBtn_->setFrame({0, 0, 80, 36});
    downloadBtn_->setFrame({W - 48 - 36, 0, 36, 36});
    downloadProgressView_->setFrame({W - 48 - 36, 0, 36, 36});
    // The speed and download row only takes up space for episodes; for stations the volume row
    // moves up into its place.
    y += isPodcastCarousel() ? 44 : 0;
    // The 52 points taken off the width are the 44-point route button plus a gap of 8. The button
    // starts 4 points higher because it is 8 points taller, which keeps both centred on one line.
    volumeView_->setFrame({24, y, W - 48 - 52, 36});
    routePickerContainer_->setFrame({W - 24 - 44, y - 4, 44, 44});
    y += 48;
    // On short screens the rows above can reach past the safe area. The height then becomes 0
    // instead of negative, and loadRectAd() passes that size on when it asks for a unit.
    adContainerView_->setFrame({0, y, W, std::max(0.0, H - safe.bottom - y)});
    // The banner keeps the size it was loaded with and is only centred: 320 wide in a 390-wide
    // container gives x = 35. A banner larger than the container gets a negative offset and
    // overlaps evenly on both sides.
    if (banner_ && banner_->bannerView()) {
        auto& banner = *banner_->bannerView();
        const auto size = banner.frame().size;
        const auto ad = adContainerView_->bounds();
        banner.setFrame({(ad.size.width - size.width) / 2, (ad.size.height - size.height) / 2,
                         size.width, size.height});
    }
}

// --- status and progress ---

void FullscreenPlayerVC::updateStreamPlayingStatus() {
    // Read once so that every control below is set from the same status, even if the player moves
    // on in the meantime.
    const unsigned s = Player::sharedInstance().streamPlayingStatus();
    const bool podcast = isPodcastCarousel();
    // Skipping is possible only in the two settled states. In any other one, such as loading, both
    // buttons are disabled.
    rewindBtn_->setEnabled(s == StreamIsNotPlaying || s == StreamIsPlaying);
    forwardBtn_->setEnabled(s == StreamIsNotPlaying || s == StreamIsPlaying);
    playPauseBtn_->configureForStreamStatus(s);
    if (s == StreamIsPlaying) {
        progressBgNotPlaying_->setHidden(true);
        progressBgPlaying_->setHidden(podcast);
        startVolumeAnimation();
        nowPlayingLabel_->setHidden(false);
        // The text comes from the carousel's active station. Without one, the label keeps what it
        // showed before.
        if (auto station = activeStationMO())
            updateNowPlayingWithText(station->valueForKey("nowPlaying").stringValue());
        // Station bars are brought up only if the view is at least kProgressMinHeight tall. On
        // smaller views this branch leaves the container's visibility as it was.
        if (!podcast && view()->bounds().size.height >= kProgressMinHeight) {
            progressContainer_->setHidden(false);
            progressBgPlaying_->setHidden(false);
        }
    } else {
        progressBgPlaying_->setHidden(true);
        progressBgNotPlaying_->setHidden(podcast);
        stopVolumeAnimation();
        // For a station the line is hidden once the stream isn't playing. For an episode it stays,
        // since it is also the tap target that opens the episode.
        nowPlayingLabel_->setHidden(!podcast);
    }
}

void FullscreenPlayerVC::startVolumeAnimation() { PlayerLook::startEqualizer(*volumeImage_); }

// After stopping, the icon disappears for stations but remains for episodes, in step with the text
// line beside it.
void FullscreenPlayerVC::stopVolumeAnimation() {
    PlayerLook::stopEqualizer(*volumeImage_);
    volumeImage_->setHidden(!isPodcastCarousel());
}

void FullscreenPlayerVC::updateProgressBgGradient() {
    PlayerLook::setProgressBackgrounds(*progressBgNotPlaying_, *progressBgPlaying_);
}

// Switches the screen between its episode and station forms. Call it when the kind of item or the
// active episode changes: it shows or hides the episode controls, requests the matching layout and
// fills in the stored position.
void FullscreenPlayerVC::updatePodcastControls() {
    const bool podcast = isPodcastCarousel();
    for (ui::View* v :
         {static_cast<ui::View*>(rewindBtn_.get()), static_cast<ui::View*>(forwardBtn_.get()),
          static_cast<ui::View*>(downloadProgressView_.get()),
          static_cast<ui::View*>(progressSlider_.get()),
          static_cast<ui::View*>(currentTimeLabel_.get()),
          static_cast<ui::View*>(totalTimeLabel_.get()),
          static_cast<ui::View*>(podcastControlsContainer_.get())})
        v->setHidden(!podcast);
    // The loop has just revealed the ring together with the other episode views, so it is hidden
    // again here unless a download is running. For stations the loop has already hidden it.
    if (podcast)
        downloadProgressView_->setHidden(EpisodePlayback::downloadState(activeEpisodeMO()) !=
                                         EpisodePlayback::DownloadState::Downloading);
    // Slider insets and the height of the episode row depend on the kind of item, so the old
    // frames no longer fit.
    view()->setNeedsLayout();
    auto episode = activeEpisodeMO();
    if (podcast && episode) {
        // The stored position is shown first, which also covers an episode the player hasn't
        // loaded. Once it is loaded, handlePlaybackProgressUpdate() takes over with live values.
        showPositionOfEpisode(EpisodePlayback::storedPosition(episode),
                              EpisodePlayback::lengthOfEpisode(episode));
    } else {
        progressSlider_->setValue(0);
        currentTimeLabel_->setText("");
        totalTimeLabel_->setText("");
    }
}

// Sets slider and both times together so they can't disagree. Position 90 of 600 seconds gives a
// slider value of 0.15, an elapsed time of 90 seconds and a remaining time of 510 with a minus in
// front. A position beyond the length shows 0 remaining.
void FullscreenPlayerVC::showPositionOfEpisode(long long position, long long length) {
    // Length 0 (an unreadable duration) shows progress 0.
    progressSlider_->setValue(length > 0 ? float(double(position) / double(length)) : 0.f);
    currentTimeLabel_->setText(Formatter::timeStringFromSeconds(position));
    totalTimeLabel_->setText("-" +
                             Formatter::timeStringFromSeconds(std::max(0LL, length - position)));
}

void FullscreenPlayerVC::handlePlaybackProgressUpdate() {
    // Comes before the early returns on purpose: any progress report enables the slider, even one
    // that is not displayed.
    progressSlider_->setEnabled(true);
    // While the finger is down, or the seek after it is still running, live positions would pull
    // the thumb away from the chosen place.
    if (isProgressDragging_) return;
    const long long total = Player::totalTime();
    if (total <= 0) return;
    // Only the episode the player holds follows its position.
    if (isPodcastCarousel() && !EpisodePlayback::isLoaded(activeEpisodeMO())) return;
    // The reported time may run slightly past the total; 603 of 600 seconds is shown as 600.
    const long long current = std::min(Player::currentTime(), total);
    showPositionOfEpisode(current, total);
}

// A touch without movement sends no value change. Running the same handler at touch-down marks the
// drag at once and shows the time under the thumb.
void FullscreenPlayerVC::progressSliderDidStartDragging() { progressSliderValueChanged(); }

// Previews the chosen time without seeking. It also raises isProgressDragging_, which only the
// completion in seekToSliderPosition() lowers, so every path through here has to end in a seek.
void FullscreenPlayerVC::progressSliderValueChanged() {
    isProgressDragging_ = true;
    const long long length = EpisodePlayback::effectiveLength(activeEpisodeMO());
    // The fraction becomes seconds, cut to whole ones. With a length of 1200 and the thumb at
    // 0.25, the labels show 300 and 900 seconds. Both use the same cut value, so together they
    // always make up the length.
    const double at = double(progressSlider_->value()) * double(length);
    currentTimeLabel_->setText(Formatter::timeStringFromSeconds((long long)at));
    totalTimeLabel_->setText(
        "-" + Formatter::timeStringFromSeconds(std::max(0LL, length - (long long)at)));
}

void FullscreenPlayerVC::progressSliderDidEndDragging() {
    logFullscreenPlayerAction();
    seekToSliderPosition();
}

// A tap on the track acts like a very short drag. The order is fixed: the new value is set first,
// because both the preview and the seek read it back from the slider.
void FullscreenPlayerVC::handleSliderTap(ui::GestureRecognizer& tap) {
    logFullscreenPlayerAction();
    const double width = progressSlider_->bounds().width();
    // Without a width there is no fraction to compute, and the division below would be by zero.
    if (width <= 0) return;
    const double x = tap.locationInView(progressSlider_.get()).x;
    // On a track 318 wide, a tap at x = 159 gives 0.5. Clamping keeps taps just beyond the ends at
    // 0 or 1.
    progressSlider_->setValue(float(std::clamp(x / width, 0.0, 1.0)), false);
    progressSliderValueChanged();
    seekToSliderPosition();
}

// The drag flag is lowered in the completion and not right after the call, so updates with the old
// position can't make the thumb jump back while the seek is running. The weak reference lets the
// screen go away before the seek completes.
void FullscreenPlayerVC::seekToSliderPosition() {
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    EpisodePlayback::seekToFraction(activeEpisodeMO(), progressSlider_->value(), [weak] {
        if (auto self = weak.lock()) self->isProgressDragging_ = false;
    });
}

void FullscreenPlayerVC::handleRewind() {
    logFullscreenPlayerAction();
    auto episode = activeEpisodeMO();
    // skip() returns a position only in some cases. When it does, the display is refreshed here
    // directly; when it returns nothing, slider and times are left untouched.
    if (auto stored = EpisodePlayback::skip(episode, -15))
        showPositionOfEpisode(*stored, EpisodePlayback::lengthOfEpisode(episode));
}

void FullscreenPlayerVC::handleForward() {
    logFullscreenPlayerAction();
    auto episode = activeEpisodeMO();
    // The counterpart of handleRewind(), with the same rule: only a returned position is drawn
    // here.
    if (auto stored = EpisodePlayback::skip(episode, 15))
        showPositionOfEpisode(*stored, EpisodePlayback::lengthOfEpisode(episode));
}

void FullscreenPlayerVC::handleSpeedBtn() {
    logFullscreenPlayerAction();
    // The player holds the current rate and picks the next one. The button stores nothing and
    // reads the speed back afterwards, so the title can't drift from what is really set.
    Player::changeToNextPlaybackRate();
    updateSpeedBtn();
}

void FullscreenPlayerVC::updateSpeedBtn() {
    ui::TextAttributes attributes;
    attributes.font = PlayerLook::boldFont(18);
    attributes.foregroundColor = ui::Color::white();
    speedBtn_->setAttributedTitle(
        ui::AttributedString(speedText(Player::sharedInstance().speed()), attributes));
}

// --- play, buttons of the item ---

void FullscreenPlayerVC::handlePlayBtn() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedModule(*this);
    auto& player = Player::sharedInstance();
    const unsigned s = player.streamPlayingStatus();
    // Loading counts as playing here, so a press during loading asks for a pause instead of a
    // second start.
    const bool pause = s == StreamIsLoading || s == StreamIsPlaying;
    if (pause)
        logFullscreenPlayerAction();
    else
        logFullscreenPlayerPlay();
    // Stays null when the carousel has no active item. That blocks a play request further down,
    // but a pause is still posted, since stopping needs no item.
    foundation::Value info;
    if (isPodcastCarousel()) {
        if (auto episode = activeEpisodeMO())
            info = PlayingInfo::playInfoForEpisodeListName(
                episode, PlayerLook::playerListName(), player.stationListPredicate(),
                player.stationListSortDescriptors(), nullptr, true);
    } else if (auto station = activeStationMO()) {
        info = PlayingInfo::playInfoWithStationListName(station, PlayerLook::playerListName(),
                                                        player.stationListPredicate(),
                                                        player.stationListSortDescriptors(), false);
    }
    // Without an item there is nothing to ask for.
    if (!pause && info.isNull()) return;
    NotificationCenter::defaultCenter().post(
        pause ? PlayRequest::PauseNotification : PlayRequest::PlayNotification, this, info);
}

// Brings the favourite, more and download buttons into line with the active item. It jumps
// straight to the end states without animation; handleFavBtn() and handleDownloadBtn() play the
// animated versions.
void FullscreenPlayerVC::updateButtonsForCurrentStation() {
    auto station = activeStationMO();
    FavoriteButtonAnimation::show(*favBtn_, PlayingInfo::isStationBookmark(station));
    const bool football = station && station->valueForKey("isBundesliga").boolValue();
    // Stations with this flag offer neither favourite nor more. A missing station counts as not
    // flagged, so both buttons are shown.
    favBtn_->setHidden(football);
    moreBtn_->setHidden(football);
    // Done before the early return so that moving from an episode to a station also drops the
    // observers. Only the Downloading case below subscribes again.
    stopListeningToDownloadUpdates();
    if (!isPodcastCarousel()) return;
    auto episode = activeEpisodeMO();
    // The floor of 1 avoids dividing by zero when the animation reports no frames.
    const double frames = std::max(1.0, downloadBtn_->totalFrames());
    switch (EpisodePlayback::downloadState(episode)) {
        case EpisodePlayback::DownloadState::Downloaded:
            downloadBtn_->animation()->setCurrentProgress(1.0);
            downloadProgressView_->setProgress(1.0);
            downloadProgressView_->setHidden(true);
            break;
        case EpisodePlayback::DownloadState::Downloading:
            // The animation takes a fraction, not a frame number: frame 14 of 56 would be 0.25.
            // handleDownloadBtn() animates to this same point, so a restored button looks like one
            // that was just pressed.
            downloadBtn_->animation()->setCurrentProgress(14 / frames);
            downloadProgressView_->setProgress(
                float(episode->valueForKey("downloadProgress").doubleValue()));
            downloadProgressView_->setHidden(false);
            startListeningToDownloadUpdates();
            break;
        case EpisodePlayback::DownloadState::None:
            downloadBtn_->animation()->setCurrentProgress(0);
            downloadProgressView_->setHidden(true);
            break;
    }
}

void FullscreenPlayerVC::handleFavBtn() {
    logFullscreenPlayerAction();
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedModule(*this);
    auto station = activeStationMO();
    if (!station) return;
    // Read before the toggle, because afterwards the answer would be the new state. The animation
    // needs the old one to know which way to play.
    const bool was = PlayingInfo::isStationBookmark(station);
    PlayingInfo::toggleBookmark(station);
    FavoriteButtonAnimation::playToggle(favBtn_, was);
}

// What a press does depends on the episode's download state: ask to delete, cancel, or start. The
// state is read once, before any of these actions can change it.
void FullscreenPlayerVC::handleDownloadBtn() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.logActionForModuleSystemName("player_fullscreen");
    auto episode = activeEpisodeMO();
    if (!episode) return;
    hub.setUsedModule(*this);
    const auto state = EpisodePlayback::downloadState(episode);
    const auto id = episode->valueForKey("id").stringValue();
    switch (state) {
        case EpisodePlayback::DownloadState::Downloaded: {
            details_log::fsp().debug("Episode is already downloaded " + id);
            std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
            // Deleting waits for the user's answer, so nothing changes on screen yet. The callback
            // redraws the buttons from the actual state, provided the screen still exists.
            EpisodePlayback::confirmDelete(episode, [weak] {
                if (auto self = weak.lock()) self->updateButtonsForCurrentStation();
            });
            break;
        }
        case EpisodePlayback::DownloadState::Downloading:
            details_log::fsp().debug("Episode is downloading: " + id);
            EpisodePlayback::cancelDownload(episode, false);
            // The button goes back to its start at once, without waiting for a notification about
            // the cancelled download.
            downloadBtn_->animation()->setCurrentProgress(0);
            downloadProgressView_->setProgress(0);
            downloadProgressView_->setHidden(true);
            break;
        case EpisodePlayback::DownloadState::None: {
            // Subscribing comes before the start so that an early progress or completion
            // notification isn't missed.
            startListeningToDownloadUpdates();
            EpisodePlayback::startDownload(episode, this);
            const double frames = std::max(1.0, downloadBtn_->totalFrames());
            downloadBtn_->animation()->playToProgress(14 / frames);
            downloadProgressView_->setHidden(false);
            break;
        }
    }
}

// Subscribes to progress and completion, dropping any earlier pair first. Repeated calls therefore
// don't stack observers that would each update the same views.
void FullscreenPlayerVC::startListeningToDownloadUpdates() {
    stopListeningToDownloadUpdates();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    // Notifications arrive for every episode, so each is compared with the active one. That
    // episode is looked up on delivery, not at subscription: if the carousel has moved on
    // meanwhile, a late notification for the previous episode is ignored.
    auto sameEpisode = [weak](const foundation::Notification& n) -> FullscreenPlayerVC* {
        auto self = weak.lock();
        if (!self || !self->isPodcastCarousel()) return nullptr;
        auto episode = self->activeEpisodeMO();
        if (!episode ||
            n.userInfo["EpisodeId"].stringValue() != episode->valueForKey("id").stringValue())
            return nullptr;
        return self.get();
    };
    episodeDownloadProgressObserver_ = center.addObserver(
        "ProgressEpisodeDownload", nullptr, NotificationCenter::Delivery::MainQueue,
        [sameEpisode](const foundation::Notification& n) {
            if (auto* self = sameEpisode(n))
                self->downloadProgressView_->setProgress(
                    float(n.userInfo["kEpisodeProgress"].doubleValue()));
        });
    episodeDownloadCompletionObserver_ = center.addObserver(
        "EpisodeDownloadCompleted", nullptr, NotificationCenter::Delivery::MainQueue,
        [sameEpisode](const foundation::Notification& n) {
            if (auto* self = sameEpisode(n)) {
                self->downloadBtn_->animation()->playToProgress(1.0);
                self->downloadProgressView_->setProgress(1.0);
                self->downloadProgressView_->setHidden(true);
            }
        });
}

// Can be called at any time, also twice in a row: a token is cleared once its observer is removed,
// and empty tokens are skipped.
void FullscreenPlayerVC::stopListeningToDownloadUpdates() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto* token : {&episodeDownloadProgressObserver_, &episodeDownloadCompletionObserver_})
        if (*token) {
            center.removeObserver(**token);
            token->reset();
        }
}

// Builds the action sheet for the item active at this moment. The actions hold that station and
// episode themselves, so a later move of the carousel doesn't change what an open sheet acts on.
void FullscreenPlayerVC::handleMoreBtn() {
    logFullscreenPlayerAction();
    moreBtn_->animation()->playToProgress(1.0);
    const bool podcast = isPodcastCarousel();
    auto station = activeStationMO();
    auto episode = activeEpisodeMO();
    auto sheet = ui::AlertController::create(std::nullopt, std::nullopt,
                                             ui::AlertControllerStyle::ActionSheet);
    using foundation::LocalizedString;
    if (podcast && station) {
        // Captured along with the station, so the action sets the opposite of what its title was
        // based on: a sheet offering to disable always writes false.
        const bool on = station->valueForKey("autoDownload").boolValue();
        sheet->addAction(ui::AlertAction::create(
            LocalizedString(on ? "tnr_auto_download_episodes_disable"
                               : "tnr_auto_download_episodes_enable"),
            ui::AlertActionStyle::Default,
            [station, on](ui::AlertAction&) { station->setValueForKey("autoDownload", !on); }));
    }
    sheet->addAction(ui::AlertAction::create(
        LocalizedString("tnr_btn_setSleepTimer"), ui::AlertActionStyle::Default,
        [](ui::AlertAction&) { TNRAppDelegate::sharedInstance().showSleepTimer(); }));
    if (!podcast)
        sheet->addAction(ui::AlertAction::create(
            LocalizedString("tnr_btn_setAlarm"), ui::AlertActionStyle::Default,
            [station](ui::AlertAction&) {
                // The station has to be handed over before the alarm screen opens. Without a
                // station or with an empty subdomain, the alarm manager's current choice is left
                // alone and the screen opens all the same.
                if (station) {
                    const auto subdomain = station->valueForKey("subdomain").stringValue();
                    if (!subdomain.empty())
                        AlarmManager::sharedInstance().setCurrentAlarmSubdomain(subdomain);
                }
                TNRAppDelegate::sharedInstance().showAlarm();
            }));
    // The button serves only as the source for the share action. Holding it weakly means an open
    // sheet doesn't keep it alive.
    std::weak_ptr<AnimatedButton> more = moreBtn_;
    sheet->addAction(ui::AlertAction::create(
        LocalizedString(podcast ? "tnr_btn_shareEpisode" : "tnr_btn_shareStation"),
        ui::AlertActionStyle::Default, [podcast, station, episode, more](ui::AlertAction&) {
            auto source = more.lock();
            TNRAppDelegate::sharedInstance().sharePlayable(podcast ? episode : station,
                                                           podcast ? 3 : 1, source);
        }));
    sheet->addAction(
        ui::AlertAction::create(LocalizedString("tnr_btn_cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

void FullscreenPlayerVC::handleNameTap() {
    logFullscreenPlayerAction();
    auto station = activeStationMO();
    if (!station) return;
    // The kind is taken from the station itself, not from the carousel, so the name opens the
    // matching page in either mode.
    TNRAppDelegate::sharedInstance().showStationForSubdomain(
        station->valueForKey("subdomain").stringValue(), PlayingInfo::isPodcast(station) ? 1 : 0);
}

void FullscreenPlayerVC::handleNowPlayingTap() {
    // The recogniser is attached for both kinds of item, but only an episode has a page to open
    // from this line; for stations the tap does nothing.
    if (!isPodcastCarousel()) return;
    auto episode = activeEpisodeMO();
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (episode && tabs) tabs->showEpisodeWithId(episode->valueForKey("id").stringValue());
}

// The player is shown as a popup of the tab bar controller, so closing goes through that
// controller. Without one, the press has no effect.
void FullscreenPlayerVC::handleClose() {
    if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
        tabs->popupBarController().closePopup(true);
}

void FullscreenPlayerVC::routePickerViewWillBeginPresentingRoutes(ui::RoutePickerButton&) {
    TNRAnalyticsHelper::sharedInstance().logTouchOnAirPlayButton();
}

// --- banner ---

void FullscreenPlayerVC::loadRectAd() {
    const bool podcast = isPodcastCarousel();
    const auto container = adContainerView_->bounds().size;
    const auto unit = TNRAdUnits::bannerUnit(
        podcast ? TNRBannerPlacement::FullscreenPodcast : TNRBannerPlacement::FullscreenStation,
        view()->bounds().size.width, container.width, container.height);
    // The old view leaves the screen before the slot is released, since the slot is the way to
    // reach it. This also happens when no new unit fits, so no outdated banner remains.
    if (banner_ && banner_->bannerView()) banner_->bannerView()->removeFromSuperview();
    banner_.reset();
    if (!unit) {
        details_log::general().debug("No banner fits the full-screen player");
        return;
    }
    banner_ = std::make_shared<TNRBannerSlot>(analyticsScreenName());
    banner_->load(*unit);
    // The slot may have no view after loading; then nothing is added and the area stays empty.
    if (auto& banner = banner_->bannerView()) {
        // Only the size matters here. The layout pass requested below moves the banner to the
        // middle of its container.
        banner->setFrame({0, 0, unit->width, unit->height});
        adContainerView_->addSubview(banner);
        view()->setNeedsLayout();
    }
}

// --- analytics ---

void FullscreenPlayerVC::logFullscreenPlayerAction() {
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName("player_fullscreen");
}

// Reports a play with the subdomain of the station, or of the podcast an episode belongs to. If
// that object is missing, the play is still logged, with no subdomain instead of an empty one.
void FullscreenPlayerVC::logFullscreenPlayerPlay() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    if (isPodcastCarousel()) {
        auto episode = Player::sharedInstance().episodeMO();
        auto podcast = episode ? episode->objectValueForKey("station") : nullptr;
        hub.logPlayForModuleSystemName(
            "player_fullscreen",
            podcast ? std::optional<std::string>(podcast->valueForKey("subdomain").stringValue())
                    : std::nullopt,
            true);
    } else {
        auto station = activeStationMO();
        hub.logPlayForModuleSystemName(
            "player_fullscreen",
            station ? std::optional<std::string>(station->valueForKey("subdomain").stringValue())
                    : std::nullopt,
            false);
    }
}

}  // namespace tunora
