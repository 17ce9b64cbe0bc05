/*
 * Builds a compact playback bar and keeps it in step with the player. On load it restores the last
 * station or episode from the user defaults; after that, player notifications replace the shown
 * item, its text, its progress and the state of the buttons. Frames are computed from which
 * buttons and icons are hidden, so code that changes visibility asks for a new layout. Play and
 * pause do not call the player but post a request carrying the play info, while the skips call it
 * directly. Observers and the delayed title update run on the main queue, so the fields need no
 * locking between them. The views must be built first, since the other methods dereference them
 * unchecked.
 */
#include "screens/details/StickyPlayerVC.h"

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "measurement/ModuleTracker.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsScreen.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/EpisodePlayback.h"
#include "screens/details/PlayerLook.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageViewRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/MarqueeLabel.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/ProgressView.h"
#include "ui/Screen.h"
#include "ui/VisualEffectView.h"

namespace tunora {

namespace {

using foundation::NotificationCenter;

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// The controller the selected tab shows on top; none for a tab page holding a paging
// container, whose pages name their screens as they appear.
ui::ViewController* stickyPlayerVCTopOfSelectedTab() {
    // With no tab bar or no selected container the result is null. A navigation controller is
    // unwrapped one level to its top page, and only that page's direct children are searched for a
    // paging container.
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    auto* top = tabs ? tabs->selectedTabContainer() : nullptr;
    if (auto* nav = dynamic_cast<ui::NavigationController*>(top)) top = nav->topViewController();
    if (!top) return nullptr;
    for (const auto& child : top->childViewControllers())
        if (dynamic_cast<PagingSegmentedVC*>(child.get())) return nullptr;
    return top;
}

// A controller that is itself a module tracker is named as a module, even if it also has a stack
// holder. When neither applies the result is empty, which handlePlayBtn() turns into an empty
// screen name.
std::optional<std::string> stickyPlayerVCScreenName(ui::ViewController& controller) {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    if (auto* module = dynamic_cast<ModuleTracker*>(&controller))
        return hub.screenNameForModule(*module);
    if (auto* holder = TNRAnalyticsHelper::stackHolderForVC(&controller))
        return dynamic_cast<TNRAnalyticsScreen*>(holder)->analyticsScreenName();
    return std::nullopt;
}

}  // namespace

StickyPlayerVC::StickyPlayerVC() = default;

// Takes back each registration made in viewDidLoad(). The callbacks hold only weak pointers, so
// one that is already queued finds nothing to lock and does nothing.
StickyPlayerVC::~StickyPlayerVC() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto& token : observers_) center.removeObserver(token);
}

// No station counts as "not a podcast", so an empty bar takes the radio path throughout: no skips
// and no playback progress.
bool StickyPlayerVC::isPodcast() const { return stationMO_ && PlayingInfo::isPodcast(stationMO_); }

// Creates the views and their hierarchy without frames; viewDidLayoutSubviews() places them.
// Fonts, corner radius and the initial hidden states follow in viewDidLoad().
void StickyPlayerVC::buildViews() {
    auto& root = *view();
    root.setBackgroundColor(UIColorRadio::grey100FixColor());
    root.setClipsToBounds(true);
    root.setAccessibilityIdentifier("StickyPlayerVC");
    bgLogoImageView_ = std::make_shared<ui::ImageView>();
    bgLogoImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgLogoBlurContainer_ = std::make_shared<ui::View>();
    contentStackView_ = std::make_shared<ui::View>();
    stationLogo_ = std::make_shared<ui::ImageView>();
    stationLogo_->setContentMode(ui::ContentMode::ScaleAspectFill);
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setTextColor(ui::Color::white());
    nameLabel_->setAccessibilityIdentifier("StickyPlayerVC.nameLabel");
    nowPlayingLabel_ = std::make_shared<ui::MarqueeLabel>();
    nowPlayingLabel_->setTextColor(UIColorRadio::grey20Color());
    nowPlayingLabel_->setAccessibilityIdentifier("StickyPlayerVC.nowPlayingLabel");
    volumeImage_ = std::make_shared<ui::ImageView>(PlayerLook::listStationImage());
    volumeImage_->setTintColor(ui::Color::white());
    volumeImage_->setContentMode(ui::ContentMode::ScaleAspectFit);
    playPauseBtn_ = PlayPauseButton::create();
    playPauseBtn_->setAccessibilityIdentifier("StickyPlayerVC.playPauseBtn");
    // The handler captures a plain this because the controller owns the button and the button
    // keeps the handler; a shared pointer here would form a cycle that keeps both alive.
    playPauseBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                             [this](ui::Control&, unsigned) { handlePlayBtn(); });
    // Template rendering makes the icon take the white tint instead of its own colours. If the
    // image cannot be found the button is still created, with its identifier and label but no
    // icon.
    auto skipButton = [](const char* image, const char* id, const char* label) {
        auto b = std::make_shared<ui::Button>();
        if (auto img = ui::Image::named(image))
            b->setImage(img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        b->setTintColor(ui::Color::white());
        b->setAccessibilityIdentifier(id);
        b->setAccessibilityLabel(label);
        return b;
    };
    rewindBtn_ = skipButton("rewind_15", "StickyPlayerVC.rewindBtn", "-15");
    rewindBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                          [this](ui::Control&, unsigned) { handleRewind(); });
    forwardBtn_ = skipButton("forward_15", "StickyPlayerVC.forwardBtn", "+15");
    forwardBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                           [this](ui::Control&, unsigned) { handleForward(); });
    progressBgNotPlaying_ = std::make_shared<ui::View>();
    progressBgPlaying_ = std::make_shared<ui::View>();
    progressView_ = ui::ProgressView::create();
    progressView_->setProgressTintColor(UIColorRadio::radioGreenColor());
    // Later subviews draw over earlier ones: logo, blur, content, then the progress lines. The
    // progress view goes in last so that its fill covers both backgrounds, which share its frame.
    root.addSubview(bgLogoImageView_);
    root.addSubview(bgLogoBlurContainer_);
    root.addSubview(contentStackView_);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             stationLogo_, nameLabel_, volumeImage_, nowPlayingLabel_, rewindBtn_, playPauseBtn_,
             forwardBtn_})
        contentStackView_->addSubview(v);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             progressBgNotPlaying_, progressBgPlaying_, progressView_})
        root.addSubview(v);
    // A long press on a test device copies the stream address.
    root.addGestureRecognizer(ui::LongPressGestureRecognizer::create([](ui::GestureRecognizer& g) {
        // A long press reports further states while the finger moves and lifts; reacting only to
        // the first keeps one press from copying and showing the address several times.
        if (g.state() != ui::GestureRecognizerState::Began) return;
        if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
        std::string url;
        bool fromErrors = false;
        // The stream in use wins. Without one, the first entry of the stored streaming errors
        // supplies the address, and fromErrors switches the toast title and the log text to match.
        if (const auto& current = Player::sharedInstance().currentStreamURL()) {
            url = *current;
        } else {
            const auto errors = defaults().arrayForKey(Player::LastStreamingErrorsKey);
            if (errors.isArray() && !errors.empty())
                url = errors[0]["player_details"]["stream_url"].stringValue();
            fromErrors = true;
        }
        // With no address from either source the press ends here, leaving the pasteboard untouched
        // and giving no haptic or toast.
        if (url.empty()) return;
        ui::Pasteboard::general().setString(url);
        auto& feedback = AppFeedback::sharedInstance();
        feedback.hapticFeedbackType(0, true);
        feedback.showToast(
            url, 5,
            foundation::LocalizedString(fromErrors ? "Last Error Stream" : "Current Stream URL"),
            nullptr);
        details_log::general().debug(
            (fromErrors ? "Last Error Stream URL: " : "Current Stream URL: ") + url);
    }));
}

// Places the controls from the right edge inwards, each visible one moving "right" by its width
// plus 4, and gives the labels what remains. For a podcast with W = 375 and forward hidden, right
// starts at 367, play covers 323 to 367, rewind 279 to 319, and right ends at 275, so the name is
// 275 - 66 = 209 wide. A hidden skip button takes no room.
void StickyPlayerVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const auto b = view()->bounds();
    const double W = b.size.width, H = b.size.height;
    bgLogoImageView_->setFrame(b);
    bgLogoBlurContainer_->setFrame(b);
    // The cover made by addBlurToBackgroundView() sits in one of these two containers depending on
    // a system setting, so the children of both are stretched to the new bounds.
    for (const auto& sub : bgLogoBlurContainer_->subviews()) sub->setFrame(b);
    for (const auto& sub : bgLogoImageView_->subviews()) sub->setFrame(b);
    contentStackView_->setFrame({0, 0, W, H});
    stationLogo_->setFrame({10, (H - 46) / 2, 46, 46});
    double right = W - 8;
    if (!forwardBtn_->isHidden()) {
        forwardBtn_->setFrame({right - 40, (H - 40) / 2, 40, 40});
        right -= 44;
    }
    playPauseBtn_->setFrame({right - 44, (H - 44) / 2, 44, 44});
    right -= 48;
    if (!rewindBtn_->isHidden()) {
        rewindBtn_->setFrame({right - 40, (H - 40) / 2, 40, 40});
        right -= 44;
    }
    const double textX = 66;
    nameLabel_->setFrame({textX, 11, right - textX, 20});
    // A visible volume image takes 14 points plus a gap, so the text starts at 86; when it is
    // hidden the text moves back to 66, in line with the name. This is why the methods that show
    // or hide the image request a layout.
    const double npX = volumeImage_->isHidden() ? textX : textX + 20;
    volumeImage_->setFrame({textX, 35, 14, 14});
    nowPlayingLabel_->setFrame({npX, 33, right - npX, 18});
    progressBgNotPlaying_->setFrame({0, H - 2, W, 2});
    progressBgPlaying_->setFrame({0, H - 2, W, 2});
    progressView_->setFrame({0, H - 2, W, 2});
    updateProgressBgGradient();
}

void StickyPlayerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Has to come before everything below, which already dereferences the views it creates.
    buildViews();
    updatePreferredHeightToContent();
    stationLogo_->layer()->setCornerRadius(4);
    stationLogo_->setClipsToBounds(true);
    setNowPlayingText("");
    progressBgPlaying_->setHidden(true);
    progressView_->setHidden(true);
    addBlurToBackgroundView();
    playPauseBtn_->setupWithSize(36, 36);
    nameLabel_->setFont(PlayerLook::boldFont(16));
    nowPlayingLabel_->setFont(PlayerLook::boldFont(13));
    nowPlayingLabel_->setScrollRate(40);

    auto& center = NotificationCenter::defaultCenter();
    // The notification center keeps the callbacks. Strong pointers in them would hold the
    // controller alive, and its destructor, the place where the observers are removed, would never
    // run.
    std::weak_ptr<StickyPlayerVC> weak =
        std::static_pointer_cast<StickyPlayerVC>(shared_from_this());
    observers_.push_back(center.addObserver(PlayerNotification::StreamStatusChanged, nullptr,
                                            NotificationCenter::Delivery::MainQueue,
                                            [weak](const foundation::Notification& n) {
                                                if (auto self = weak.lock())
                                                    self->updateWithNotificationInfo(n.userInfo);
                                            }));
    observers_.push_back(center.addObserver(
        PlayerNotification::StreamNowPlayingChanged, nullptr,
        NotificationCenter::Delivery::MainQueue, [weak](const foundation::Notification& n) {
            // Changes the text only. Whether the label is visible is decided by the stream status
            // in updateWithNotificationInfo().
            if (auto self = weak.lock())
                self->setNowPlayingText(n.userInfo["nowPlaying"].stringValue() + kGap);
        }));
    observers_.push_back(center.addObserver(PlayerNotification::PlaybackPositionUpdate, nullptr,
                                            NotificationCenter::Delivery::MainQueue,
                                            [weak](const foundation::Notification&) {
                                                if (auto self = weak.lock())
                                                    self->handlePlaybackProgressUpdate();
                                            }));
    observers_.push_back(
        center.addObserver("InageSaved", nullptr, NotificationCenter::Delivery::MainQueue,
                           [weak](const foundation::Notification& n) {
                               auto self = weak.lock();
                               // Saved images of other stations are ignored by comparing
                               // subdomains; only a match with the shown station reloads the logo.
                               if (self && self->stationMO_ &&
                                   n.userInfo["subdomain"].stringValue() ==
                                       self->stationMO_->valueForKey("subdomain").stringValue())
                                   self->updateStationImage();
                           }));
    // Comes last because it writes into the labels and images prepared above.
    setupWithRecentStation();
}

void StickyPlayerVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The flag clears itself as soon as a non-empty subdomain is found, so later appearances leave
    // the shown item alone.
    if (awaitsRecentStation_) setupWithRecentStation();
}

// With reduced transparency a plain black cover at 80 percent opacity goes inside the logo view;
// otherwise a dark blur goes into the container lying above it. Either way the content is drawn
// over a darkened logo.
void StickyPlayerVC::addBlurToBackgroundView() {
    std::shared_ptr<ui::View> cover;
    if (ui::VisualEffectView::isReduceTransparencyEnabled()) {
        cover = std::make_shared<ui::View>(view()->bounds());
        cover->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
        bgLogoImageView_->addSubview(cover);
    } else {
        cover = ui::VisualEffectView::create(ui::BlurEffect(ui::BlurEffectStyle::Dark),
                                             view()->bounds());
        bgLogoBlurContainer_->addSubview(cover);
    }
    cover->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                               ui::ViewAutoresizingFlexibleHeight);
}

void StickyPlayerVC::setNowPlayingText(const std::string& text) {
    nowPlayingLabel_->setText(text);
    // Readers see the title without the scrolling gap.
    std::string plain = text;
    // The comparison works on bytes: the gap is six bytes long, so a four-letter title arrives as
    // ten bytes and is cut back to four. Texts shorter than the gap, such as the empty one, skip
    // the check, which also keeps the subtraction from wrapping below zero. Only one trailing gap
    // is removed.
    const std::string gap = kGap;
    if (plain.size() >= gap.size() &&
        plain.compare(plain.size() - gap.size(), gap.size(), gap) == 0)
        plain.resize(plain.size() - gap.size());
    nowPlayingLabel_->setAccessibilityLabel(plain);
}

void StickyPlayerVC::updatePreferredHeightToContent() { setPreferredContentSize({0, kHeight}); }

// Rebuilds the bar from the user defaults. The podcast flag selects which subdomain key is read
// and which type is looked up, so the three stored values have to describe the same item.
void StickyPlayerVC::setupWithRecentStation() {
    auto& d = defaults();
    const bool podcast = d.boolForKey("recentStationTypeWasPodcast");
    auto& em = EntityManager::sharedInstance();
    std::string subdomainKey = "recentStationSubdomain";
    if (podcast) {
        const auto episodeId = d.stringForKey("recentPodcastEpisode");
        if (episodeId) {
            // The player is given the id before the lookup, so it knows the episode even when the
            // store does not find it; the title is set only when it does.
            Player::sharedInstance().setCurrentEpisodeId(*episodeId);
            episodeMO_ = em.episodeForId(*episodeId);
        }
        if (episodeMO_) setNowPlayingText(episodeMO_->valueForKey("title").stringValue() + kGap);
        subdomainKey = "recentPodcastSubdomain";
    }
    volumeImage_->setHidden(!podcast);
    const auto subdomain = d.stringForKey(subdomainKey);
    // A missing and an empty subdomain are treated alike: the station stays null and
    // viewWillAppear() tries again. A subdomain that is stored but not found in the catalogue does
    // not cause a retry.
    awaitsRecentStation_ = !subdomain || subdomain->empty();
    // The last argument is the item type, 1 for a podcast and 0 for a station;
    // updateWithNotificationInfo() fills the same argument from the play info.
    stationMO_ = subdomain && !subdomain->empty()
                     ? em.stationWithSubdomain(*subdomain, em.mainContext(), podcast ? 1u : 0u)
                     : nullptr;
    updateLayoutToCurrentStationAnimated(false);
}

// Repaints whatever depends on the shown item, so stationMO_ and playInfo_ must be up to date
// before the call. Without a station object the name comes from the play info, and is blank if
// that has none either.
void StickyPlayerVC::updateLayoutToCurrentStationAnimated(bool) {
    updatePodcastControls();
    updatePreferredHeightToContent();
    updateStationImage();
    std::string name = stationMO_ ? stationMO_->valueForKey("name").stringValue() : "";
    if (!stationMO_) name = playInfo_["name"].stringValue();
    nameLabel_->setText(name);
    view()->setNeedsLayout();
}

void StickyPlayerVC::updateWithNotificationInfo(const foundation::Value& info) {
    playInfo_ = info["playInfo"];
    const auto subdomain = playInfo_["subdomain"].stringValue();
    // Must be computed before stationMO_ is replaced below, since it compares the incoming
    // subdomain with the item still on show. With no previous station it is false, so the first
    // update does a full repaint.
    const bool same = stationMO_ && subdomain == stationMO_->valueForKey("subdomain").stringValue();
    auto& em = EntityManager::sharedInstance();
    stationMO_ = subdomain.empty()
                     ? nullptr
                     : em.stationWithSubdomain(subdomain, em.mainContext(),
                                               unsigned(playInfo_["type"].integerValue()));
    // isPodcast() already looks at the new item here. Only a podcast that stays the same keeps its
    // text across a status change; radio text is cleared and hidden each time until the stream
    // plays again.
    if (!same || !isPodcast()) {
        setNowPlayingText("");
        nowPlayingLabel_->setHidden(true);
    }
    if (!same) updateLayoutToCurrentStationAnimated(false);
    const auto s = static_cast<unsigned>(info["streamStatus"].integerValue());
    // Skipping is possible only while playing or stopped; in the other states, such as loading,
    // both buttons are disabled.
    rewindBtn_->setEnabled(s == StreamIsNotPlaying || s == StreamIsPlaying);
    forwardBtn_->setEnabled(s == StreamIsNotPlaying || s == StreamIsPlaying);
    playPauseBtn_->configureForStreamStatus(s);
    if (s == StreamIsPlaying) {
        startVolumeAnimation();
        nowPlayingLabel_->setHidden(false);
        if (isPodcast())
            progressView_->setHidden(false);
        else
            progressBgPlaying_->setHidden(false);
    } else {
        // Only the background of the playing state is hidden. A podcast's progress view stays, so
        // a paused episode still shows how far it got.
        stopVolumeAnimation();
        progressBgPlaying_->setHidden(true);
    }
    // The song title follows a second later, once the player read it for the new item.
    std::weak_ptr<StickyPlayerVC> weak =
        std::static_pointer_cast<StickyPlayerVC>(shared_from_this());
    // Each status change takes a new number and the delayed block runs only if its number is still
    // current. If two changes arrive 0.4 seconds apart, the first block finds a newer number and
    // leaves, so just the second one writes the title.
    const auto generation = ++statusGeneration_;
    foundation::dispatch::mainAfter(1.0, [weak, generation] {
        auto self = weak.lock();
        if (!self || generation != self->statusGeneration_) return;
        const auto& title = Player::sharedInstance().currentSongTitle();
        self->setNowPlayingText(title + kGap);
    });
}

// Sets which of the podcast-only controls are visible for the current item. Both ways out request
// a layout, because the space left for the labels depends on the skip buttons.
void StickyPlayerVC::updatePodcastControls() {
    if (!isPodcast()) {
        progressView_->setHidden(true);
        rewindBtn_->setHidden(true);
        forwardBtn_->setHidden(true);
        view()->setNeedsLayout();
        return;
    }
    progressView_->setHidden(false);
    // Fills the bar right away, so it does not show the previous item's position until the next
    // position notification.
    handlePlaybackProgressUpdate();
    const bool phone = view()->traitCollection().userInterfaceIdiom != ui::UserInterfaceIdiom::Pad;
    // The two skips follow different rules: rewind disappears on screens up to 320 points wide and
    // shows at 375, for example, while forward is shown only on the Pad idiom.
    rewindBtn_->setHidden(ui::Screen::mainScreen().bounds().size.width <= 320);
    forwardBtn_->setHidden(phone);
    view()->setNeedsLayout();
}

void StickyPlayerVC::handlePlaybackProgressUpdate() {
    if (!isPodcast()) return;
    const long long total = Player::totalTime();
    // Dividing as doubles keeps the fraction: 30 of 120 gives 0.25, where integer division would
    // give 0. An unknown length of zero or less shows an empty bar and avoids dividing by zero.
    progressView_->setProgress(total > 0 ? float(double(Player::currentTime()) / double(total))
                                         : 0.f);
}

// Tries the sources in turn until one yields an image: the station's small logo, the logo in the
// play info, the station's large logo, then the default. The default ensures that an item without
// any logo does not keep the picture of the one before it.
void StickyPlayerVC::updateStationImage() {
    std::shared_ptr<ui::Image> image;
    if (stationMO_) image = PlayerLook::imageOfData(stationMO_->valueForKey("logo100x100Data"));
    if (!image) image = PlayerLook::imageOfData(playInfo_["logo175Data"]);
    if (!image && stationMO_)
        image = PlayerLook::imageOfData(stationMO_->valueForKey("logo300x300Data"));
    if (!image) image = PlayerLook::defaultLogo100();
    stationLogo_->setImage(image);
    bgLogoImageView_->setImage(image);
}

void StickyPlayerVC::startVolumeAnimation() {
    PlayerLook::startEqualizer(*volumeImage_);
    view()->setNeedsLayout();
}

void StickyPlayerVC::stopVolumeAnimation() {
    PlayerLook::stopEqualizer(*volumeImage_);
    // For a podcast the image stays visible when playback stops, matching
    // setupWithRecentStation(); for radio it goes away and the text moves left.
    if (!isPodcast()) volumeImage_->setHidden(true);
    view()->setNeedsLayout();
}

void StickyPlayerVC::updateProgressBgGradient() {
    PlayerLook::setProgressBackgrounds(*progressBgNotPlaying_, *progressBgPlaying_);
}

// Records where the tap came from, builds the play info for the shown item, then posts either a
// pause or a play request depending on the player's status.
void StickyPlayerVC::handlePlayBtn() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsModule("Sticky Player");
    // If no single top page can be named, the previously recorded screen is kept; a page found but
    // without a name records an empty one.
    if (auto* top = stickyPlayerVCTopOfSelectedTab())
        hub.setUsedAnalyticsScreen(stickyPlayerVCScreenName(*top).value_or(""));
    details_log::general().debug("Stats using screen '" + hub.usedAnalyticsScreen() + "' module '" +
                                 hub.usedAnalyticsModule() + "'");
    auto& player = Player::sharedInstance();
    // Play and pause carry the same play info: the shown item in the player's list.
    foundation::Value info;
    std::optional<std::string> subdomain;
    if (isPodcast()) {
        // The player's own episode takes precedence, since it may have moved on; the one restored
        // from the defaults serves when the player has none.
        auto episode = player.episodeMO() ? player.episodeMO() : episodeMO_;
        if (episode) {
            info = PlayingInfo::playInfoForEpisodeListName(
                episode, PlayerLook::playerListName(), player.stationListPredicate(),
                player.stationListSortDescriptors(), nullptr, true);
            if (auto podcast = episode->objectValueForKey("station"))
                subdomain = podcast->valueForKey("subdomain").stringValue();
        }
    } else if (stationMO_) {
        info = PlayingInfo::playInfoWithStationListName(
            stationMO_, PlayerLook::playerListName(), player.stationListPredicate(),
            player.stationListSortDescriptors(), nullptr, false);
        subdomain = stationMO_->valueForKey("subdomain").stringValue();
    }
    const unsigned s = player.streamPlayingStatus();
    // Loading counts as playing, so a second tap while the stream is starting cancels it instead
    // of asking for it again. The pause is posted even with an empty info; the null check further
    // down concerns play only.
    if (s == StreamIsLoading || s == StreamIsPlaying) {
        hub.logActionForModuleSystemName("player_sticky");
        foundation::NotificationCenter::defaultCenter().post(PlayRequest::PauseNotification, this,
                                                             info);
        return;
    }
    // Without an item the gate would ignore the request: nothing is asked and the button
    // keeps its look.
    if (info.isNull()) {
        details_log::general().info("Sticky player: nothing to play");
        return;
    }
    // Shows the loading look at once, before the request is answered; the next stream status
    // notification then sets the button to the real state.
    playPauseBtn_->configureForStreamStatus(StreamIsLoading);
    hub.logPlayForModuleSystemName("player_sticky", subdomain, isPodcast());
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this, info);
}

// Both skips pass a signed offset in seconds and leave the progress bar alone; it moves with the
// next position notification.
void StickyPlayerVC::handleRewind() { Player::skipSeconds(-15); }
void StickyPlayerVC::handleForward() { Player::skipSeconds(15); }

}  // namespace tunora
