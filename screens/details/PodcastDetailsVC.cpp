/*
 * Runs the details page of a podcast or of a podcast playlist; isPlaylist_, fixed at load, picks
 * the variant almost everywhere. The page is a stage with logo and buttons above embedded modules
 * for description, episodes and similar podcasts, closed by a padding. State lives in the store
 * object podcastMO_, which is replaced by fresh copies; the update methods copy its flags to the
 * buttons. Data observers exist between enteringForeground and enteringBackground, so entering
 * re-reads everything that may have changed meanwhile. Button handlers write to the store or post
 * requests to the player.
 */
#include "screens/details/PodcastDetailsVC.h"

#include <algorithm>
#include <cctype>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/EpisodePlayback.h"
#include "screens/details/ExpandableInfoViewController.h"
#include "screens/details/FavoriteButtonAnimation.h"
#include "screens/details/FullscreenPlayerNotifications.h"
#include "shell/TNRAppDelegate.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/TNRDeviceModel.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AlertController.h"
#include "ui/AnimationView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/RefreshControl.h"
#include "ui/TableView.h"
#include "ui/TooltipView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

using foundation::LocalizedString;
using foundation::NotificationCenter;

// The bell animation's frame at which the bell rests while notifications are on;
// updateAnimationOnPushButtonAnimated turns it into a progress value.
constexpr double kBellFrame = 70;
constexpr double kPodcastDetailsVCLogoSize = 100;
// Wait before the bell and heart are read again after a subscriptions or favorites notification.
constexpr double kDelayedUpdate = 1.0;
constexpr double kTooltipLife = 5.0;

// How many episodes are asked of the backend at once. Both values lie above the fetch limit of the
// episode list in embedModules (50 and 20).
unsigned episodeCount() { return TNRDeviceModel::isFastDevice() ? 70 : 40; }

// Loading counts as running, so a press on the play button while the stream still loads pauses it
// instead of asking for it again.
bool podcastDetailsVCLoadingOrPlaying(long long status) {
    return status == StreamIsLoading || status == StreamIsPlaying;
}

}  // namespace

PodcastDetailsVC::PodcastDetailsVC() = default;

PodcastDetailsVC::~PodcastDetailsVC() {
    auto& center = NotificationCenter::defaultCenter();
    // These tokens last from viewDidLoad until here, unlike the data observers, which come and go
    // as the screen does.
    for (const auto& token : lifeObservers_) center.removeObserver(token);
}

std::string PodcastDetailsVC::subdomain() const {
    // Empty when there is no podcast. Callers test for the empty string before they ask the store
    // or the backend, and a non-empty result also proves that podcastMO_ is set.
    return podcastMO_ ? podcastMO_->valueForKey("subdomain").stringValue() : std::string();
}

std::string PodcastDetailsVC::episodesListName(long long count, bool episodesFetched) {
    // A count of zero has two readings: nothing to be had once the fetch is done, or a fetch still
    // under way.
    if (count == 0)
        return LocalizedString(episodesFetched ? "no episodes retrievable" : "fetching episodes");
    std::string format = LocalizedString("%d episodes");
    const auto at = format.find("%d");
    // The number is put in by text replacement, so 12 turns "%d episodes" into "12 episodes", and
    // a translation without the placeholder comes back unchanged.
    if (at != std::string::npos) format.replace(at, 2, std::to_string(count));
    return format;
}

// Looked up anew on each call and never kept, so the play button and the download act on whichever
// episode is the latest at that moment. Callers must handle null.
PodcastDetailsVC::ObjectPtr PodcastDetailsVC::latestEpisode() const {
    const auto sub = subdomain();
    return sub.empty() ? nullptr
                       : EntityManager::sharedInstance().latestEpisodeForPodcastSubdomain(sub);
}

// --- loading ---

void PodcastDetailsVC::viewDidLoad() {
    // Set ahead of the base class's load step, because setupStage, updateStageLayout and
    // embedModules all branch on it. setupStage builds its views once, so a later change would not
    // add or remove the bell.
    isPlaylist_ = PlayingInfo::isPodcastPlaylist(podcastMO_);
    headerPlay_ = foundation::UserDefaults::standardUserDefaults().boolForKey(kHeaderPlayKey);
    DetailsVC::viewDidLoad();
    view()->setAccessibilityIdentifier("PodcastDetailsVC");
    embedModules();
    const auto sub = subdomain();
    if (!sub.empty()) RadioRestAPI::sharedInstance().fetchStationForSubdomain(sub, 1);
    auto& center = NotificationCenter::defaultCenter();
    // The notification center keeps the handlers, so they hold the screen weakly and do nothing
    // once it is gone. shared_from_this needs the screen to be owned by a shared_ptr already.
    std::weak_ptr<PodcastDetailsVC> weak =
        std::static_pointer_cast<PodcastDetailsVC>(shared_from_this());
    auto life = [&](const char* name, std::function<void(PodcastDetailsVC&)> f) {
        lifeObservers_.push_back(center.addObserver(name, nullptr,
                                                    NotificationCenter::Delivery::MainQueue,
                                                    [weak, f](const foundation::Notification&) {
                                                        if (auto self = weak.lock()) f(*self);
                                                    }));
    };
    life(ui::Application::WillEnterForegroundNotification,
         [](PodcastDetailsVC& self) { self.enteringForeground(); });
    life(ui::Application::DidEnterBackgroundNotification,
         [](PodcastDetailsVC& self) { self.enteringBackground(); });
}

void PodcastDetailsVC::reloadBannersOnBecomingActive() {
    if (!isPlaylist_) loadBelowTheStageRectAd();
}

void PodcastDetailsVC::embedModules() {
    // Containers come first because each child controller is embedded into one. The description is
    // filled at the very end, since setupDescription returns at once while podcastInfoVC_ is
    // missing.
    infoContainer_ = makeModuleContainer("PodcastDetailsVC.infoContainer");
    episodesContainer_ = makeModuleContainer("PodcastDetailsVC.episodesContainer");
    similarContainer_ = makeModuleContainer("PodcastDetailsVC.similarContainer");
    const auto sub = subdomain();

    podcastInfoVC_ = std::make_shared<ExpandableInfoViewController>();
    podcastInfoVC_->setReferencingViewForLayoutAnimation(
        std::static_pointer_cast<ui::View>(scrollView().shared_from_this()));
    embedModule(podcastInfoVC_, infoContainer_);

    auto episodes = std::make_shared<PlayableTableVC>();
    episodes->setIsLongVersion(false);
    episodes->setNeedsNowPlaying(false);
    episodes->setHasShowMoreFooter(true);
    episodes->setFetchLimit(TNRDeviceModel::isFastDevice() ? 50 : 20);
    // A playlist counts the episodes linked to it; a podcast relies on the number stored with its
    // record. Without a podcast the count stays 0 and the list name tells that episodes are being
    // fetched.
    long long count = 0;
    if (podcastMO_)
        count =
            isPlaylist_
                ? static_cast<long long>(podcastMO_->objectsValueForKey("playlistEpisodes").size())
                : podcastMO_->valueForKey("numberEpisodes").integerValue();
    const bool fetched = podcastMO_ && podcastMO_->valueForKey("episodesFetched").boolValue();
    episodes->setListName(episodesListName(count, fetched));
    // Clamped before the cast: a negative stored number would otherwise wrap round to a huge
    // unsigned total.
    episodes->setTotalCount(static_cast<unsigned long>(std::max(0LL, count)));
    episodes->setModuleContentType(3);
    episodes->setPodcastSubdomain(sub);
    episodes->setModuleListType(isPlaylist_ ? 18 : 24);
    episodes->setFetchEntityName(std::string("PodcastEpisode"));
    episodes->setShowLoadingStateIfNeeded(true);
    episodes->setSortDescriptors(
        {store::SortDescriptor("published", false), store::SortDescriptor("title", true)});
    // The two variants feed the same table differently. A playlist hands over its ordered episodes
    // directly, while a podcast describes them with a predicate on the store. The server blocks
    // capture the subdomain by value and so do not depend on this screen being alive.
    if (isPlaylist_) {
        episodes->setFetchServerDataBlock([sub] {
            EntityManager::sharedInstance().updateEpisodesForDynamicPodcastPlaylist(sub);
        });
        if (podcastMO_)
            episodes->setPlayableElements(
                PlayableElements(podcastMO_->mutableOrderedSetValueForKey("playlistEpisodes")));
        episodes->setPlaylistPodcastMO(podcastMO_);
        episodes->setPlaylistPodcastSubdomain(sub);
        episodes->setIsPlaylist(true);
    } else {
        episodes->setFetchPredicate(
            store::Predicate::predicateWithFormat("station.subdomain = %@", {sub}));
        episodes->setFetchServerDataBlock([sub] {
            RadioRestAPI::sharedInstance().fetchPodcastEpisodesForPodcast(sub, 0, episodeCount(),
                                                                          true);
        });
    }
    // Reads the name back from the list, so it has to follow setListName above.
    episodes->setAnalyticsModule(episodes->listName());
    episodesVC_ = episodes;
    embedModule(episodes, episodesContainer_);

    auto similar = std::make_shared<PlayableTableVC>();
    similar->setListName(LocalizedString("tnr_label_similarPodcasts"));
    similar->setIsCarousel(true);
    similar->setCarouselShouldUpdateOnPlayChanges(true);
    similar->setIsLongVersion(false);
    similar->setNeedsNowPlaying(false);
    similar->setFetchLimit(8);
    similar->setFetchEntityName(std::string("Station"));
    similar->setModuleContentType(2);
    // The list takes stations flagged as podcasts from the store, the most recently played first.
    similar->setFetchPredicate(
        store::Predicate::predicateWithFormat("isPodcastStation = %@", {true}));
    similar->setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
    similar->setAnalyticsModule(LocalizedString("tnr_label_similarPodcasts"));
    similarVC_ = similar;
    embedModule(similar, similarContainer_);
    paddingViewForRubberbandEffect_ =
        makeModuleContainer("PodcastDetailsVC.paddingViewForRubberbandEffect");
    setupDescription();
}

std::vector<std::shared_ptr<ui::View>> PodcastDetailsVC::modules() const {
    auto base = DetailsVC::modules();
    // The padding has to stay last: resizePadding stretches it from its own top to the bottom of
    // the view, which would push any module after it off the screen.
    return {base[0], infoContainer_, episodesContainer_, similarContainer_,
            paddingViewForRubberbandEffect_};
}

double PodcastDetailsVC::heightOfModule(const ui::View& module, double width) const {
    // Modules are told apart by address. The padding answers with the height resizePadding stored
    // last; whatever is not matched here goes to the base class.
    if (&module == infoContainer_.get() && podcastInfoVC_)
        return fitModule(podcastInfoVC_, width, podcastInfoVC_->heightForWidth(width));
    if (&module == paddingViewForRubberbandEffect_.get()) return paddingHeight_;
    if (auto h = listModuleHeight(module, width, {episodesVC_, similarVC_})) return *h;
    return DetailsVC::heightOfModule(module, width);
}

// --- stage ---

void PodcastDetailsVC::setupStage() {
    DetailsVC::setupStage();
    // setupStage runs again whenever the station is saved, so the views are created once, with the
    // logo view as the mark, and the part below the block refreshes texts and states each time.
    if (!podcastImageView_) {
        podcastImageView_ = makeStageLogo("PodcastDetailsVC.podcastImageView");
        auto button = [this](const char* id, std::function<void()> action) {
            auto b = std::make_shared<AnimatedButton>();
            b->setAccessibilityIdentifier(id);
            b->addTarget(this, ui::ControlEventTouchUpInside,
                         [action](ui::Control&, unsigned) { action(); });
            stageContainer_->addSubview(b);
            return b;
        };
        favBtn_ = button("PodcastDetailsVC.favBtn", [this] { handleFavBtn(); });
        moreBtn_ = button("PodcastDetailsVC.moreBtn", [this] { handleMoreBtn(); });
        // A playlist has no bell, so pushButton_ stays null there and code that uses it must check
        // first.
        if (!isPlaylist_)
            pushButton_ = button("PodcastDetailsVC.pushButton", [this] { handlePushButton(); });
        if (hasPodcastPlayButton()) {
            playPauseBtn_ = PlayPauseButton::create();
            playPauseBtn_->setAccessibilityIdentifier("PodcastDetailsVC.playPauseBtn");
            playPauseBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                                     [this](ui::Control&, unsigned) { handlePlayBtn(); });
            playPauseBtn_->setupWithSize(78, 78);
            stageContainer_->addSubview(playPauseBtn_);
        }
        autoDownloadBtn_ = std::make_shared<ui::Button>();
        autoDownloadBtn_->setAccessibilityIdentifier("PodcastDetailsVC.autoDownloadBtn");
        autoDownloadBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                                    [this](ui::Control&, unsigned) { handleAutoDownloadBtn(); });
        autoDownloadBtn_->setTitleColor(ui::Color::white());
        autoDownloadBtn_->setTitle(LocalizedString("tnr_auto_download"));
        autoDownloadBtn_->setTitle(LocalizedString("tnr_auto_download_isactive"),
                                   ui::ControlStateSelected);
        // Built for both variants but shown for playlists; a podcast offers the same switch in the
        // sheet of handleMoreBtn.
        autoDownloadBtn_->setHidden(!isPlaylist_);
        playlistName_ = std::make_shared<ui::Label>();
        playlistName_->setAccessibilityIdentifier("PodcastDetailsVC.playlistName");
        playlistName_->setFont(UIFontRadio::tnr_largeTextFont());
        playlistName_->setTextColor(ui::Color::white());
        playlistName_->setTextAlignment(ui::TextAlignment::Center);
        playlistName_->setHidden(!isPlaylist_);
        updateLabel_ = std::make_shared<ui::Label>();
        updateLabel_->setAccessibilityIdentifier("PodcastDetailsVC.updateLabel");
        updateLabel_->setFont(UIFontRadio::tnr_smallTextFont());
        updateLabel_->setTextColor(ui::Color::white());
        updateLabel_->setBackgroundColor(UIColorRadio::radioGreenColor());
        // Stays hidden until setupImage has given the badge its text and fitted size.
        updateLabel_->setHidden(true);
        for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
                 podcastImageView_, autoDownloadBtn_, playlistName_, updateLabel_})
            stageContainer_->addSubview(v);
    }
    // Must come before the texts below, because it may replace podcastMO_ with a fresh object, and
    // after the views above, because it writes to them.
    setupImage();
    std::vector<std::string> topics;
    if (podcastMO_)
        for (const auto& topic : podcastMO_->objectsValueForKey("topics"))
            if (topic) topics.push_back(topic->valueForKey("name").stringValue());
    // Sorted without regard to case, so "news" and "Arts" give "Arts, news". The characters are
    // taken as unsigned because tolower is undefined for negative values, which bytes of accented
    // letters can be.
    std::sort(topics.begin(), topics.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    });
    std::string info;
    for (const auto& t : topics) info += (info.empty() ? "" : ", ") + t;
    // A playlist shows its own subtitle in place of the topics.
    if (isPlaylist_ && podcastMO_) info = podcastMO_->valueForKey("subTitle").stringValue();
    stageInfoLabel_->setText(info);
    navigationItem().setTitle(isPlaylist_  ? LocalizedString("Podcast Playlist")
                              : podcastMO_ ? podcastMO_->valueForKey("name").stringValue()
                                           : "");
    updateAutoDownloadBtn();
    favBtn_->setupWithAnimation("favorite_white", 36, 36);
    moreBtn_->setupWithAnimation("more", 36, 36);
    if (pushButton_) {
        pushButton_->setupWithAnimation("notification_bell", 36, 36);
        const bool on = podcastMO_ && podcastMO_->valueForKey("pushNewEpisodes").boolValue();
        pushButton_->setSelected(on);
        // An inactive bell starts from the first frame of its animation.
        if (!on && pushButton_->animation()) pushButton_->animation()->setCurrentProgress(0);
    }
    updateFavButton();
}

void PodcastDetailsVC::layoutStage(double width, double height) {
    const double top = podcastImageTop_;
    // A playlist is stacked and centred: name, badge, info line, download button, with the two
    // icon buttons tied to the bottom edge of the stage. A podcast puts the logo on the left and
    // the rest beside it.
    if (isPlaylist_) {
        playlistName_->setFrame({16, top, width - 32, 30});
        // The update badge keeps its fitted size, centred under the name.
        const auto badge = updateLabel_ ? updateLabel_->frame().size : ui::Size{};
        if (updateLabel_)
            updateLabel_->setFrame(
                {(width - badge.width) / 2, top + 34, badge.width, badge.height});
        // The info line moves down only when there is a badge. With top at 100 and a badge 20 high
        // it starts at 160, without one at 134.
        const double below = top + 34 + (badge.height > 0 ? badge.height + 6 : 0);
        stageInfoLabel_->setTextAlignment(ui::TextAlignment::Center);
        stageInfoLabel_->setFrame({16, below, width - 32, 20});
        autoDownloadBtn_->setFrame({16, below + 36, width - 32, 36});
        // Both buttons stand 24 points from the middle and leave 16 points below them.
        favBtn_->setFrame({width / 2 - 60, height - 52, 36, 36});
        moreBtn_->setFrame({width / 2 + 24, height - 52, 36, 36});
        return;
    }
    podcastImageView_->setFrame({16, top, kPodcastDetailsVCLogoSize, kPodcastDetailsVCLogoSize});
    const double x = 16 + kPodcastDetailsVCLogoSize + 16;
    const double w = std::max(0.0, width - x - 16);
    stageInfoLabel_->setTextAlignment(ui::TextAlignment::Left);
    stageInfoLabel_->setFrame({x, top, w, 20});
    // The row is 78 high and starts 22 below the top, so it ends level with the 100-point logo.
    const double row = top + 22;
    // Three small buttons are certain here, since the bell is missing on playlists alone and those
    // returned above; the play button is the optional fourth.
    const int n = playPauseBtn_ ? 4 : 3;
    // Spreads what the buttons leave free over the gaps between them. At a width of 375, w is 227:
    // with the play button that is (227 - 108 - 78) / 3, about 13.7, and without it (227 - 108) /
    // 2 = 59.5. The last button thus ends at the right margin.
    const double gap =
        (w - 36 * (n - (playPauseBtn_ ? 1 : 0)) - (playPauseBtn_ ? 78 : 0)) / (n - 1);
    double cx = x;
    for (const auto& b : std::initializer_list<std::shared_ptr<ui::Button>>{
             favBtn_, pushButton_, playPauseBtn_, moreBtn_}) {
        if (!b) continue;
        const double size = b == playPauseBtn_ ? 78 : 36;
        // Centres each button in the row: a 36-point one moves down by 21, the play button by 0.
        b->setFrame({cx, row + (78 - size) / 2, size, size});
        cx += size + gap;
    }
}

void PodcastDetailsVC::updateStageLayout() {
    // Only stores numbers; layoutStage reads podcastImageTop_ later. With an inset of 88 a
    // podcast's stage is 244 high and its logo runs from 104 to 204, leaving 40 below.
    const double value = stageTopInset();
    setStageHeight(isPlaylist_ ? value + 286 : value + 156);
    podcastImageTop_ = value + 16;
}

// Done before the layout pass, so that the pass already works with the current inset.
void PodcastDetailsVC::viewWillLayoutSubviews() { updateStageLayout(); }

void PodcastDetailsVC::viewDidLayoutSubviews() {
    DetailsVC::viewDidLayoutSubviews();
    // Follows the base class's layout because it reads the frame the padding was given.
    resizePadding();
}

void PodcastDetailsVC::resizePadding() {
    if (!paddingViewForRubberbandEffect_ || !isViewLoaded()) return;
    // Where the padding starts on the page at its top (the column's own offset, not the
    // scroll position: a page left scrolled keeps its length).
    const double top = paddingViewForRubberbandEffect_->frame().origin.y;
    // Fills the rest of the view: with a height of 800 and a padding that starts at 650 it becomes
    // 150, and with one that starts at 900 it becomes 0.
    const double height = std::max(0.0, view()->bounds().size.height - top);
    // This method runs after each layout pass and may ask for a new layout itself; stopping on an
    // unchanged height lets that settle.
    if (height == paddingHeight_) return;
    paddingHeight_ = height;
    layoutContent();
}

void PodcastDetailsVC::viewWillTransitionToSize(ui::Size size,
                                                ui::TransitionCoordinator& coordinator) {
    DetailsVC::viewWillTransitionToSize(size, coordinator);
    // Its arrow would point at where the bell was.
    if (pushTooltip_) pushTooltip_->dismiss(false);
}

void PodcastDetailsVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    DetailsVC::traitCollectionDidChange(previous);
    const auto& now = traitCollection();
    // Other trait changes end here. Only a new size class can make the tooltip's position and the
    // chosen banner out of date.
    if (!isViewLoaded() || (now.verticalSizeClass == previous.verticalSizeClass &&
                            now.horizontalSizeClass == previous.horizontalSizeClass))
        return;
    if (pushTooltip_) pushTooltip_->dismiss(false);
    if (isPlaylist_) return;
    // The classes change before the new size reaches the page: the banner is chosen for the
    // width once the resize is through.
    std::weak_ptr<PodcastDetailsVC> weak =
        std::static_pointer_cast<PodcastDetailsVC>(shared_from_this());
    foundation::dispatch::mainAsync([weak] {
        if (auto self = weak.lock()) self->loadBelowTheStageRectAd();
    });
}

void PodcastDetailsVC::setupImage() {
    const auto sub = subdomain();
    // The stored object is looked up again to pick up new logo data; if the lookup finds nothing,
    // the current object is kept.
    if (!sub.empty())
        if (auto fresh = EntityManager::sharedInstance().stationForSubdomain(sub, 1))
            podcastMO_ = fresh;
    std::shared_ptr<ui::Image> image;
    // Tries the logos from largest to smallest and takes the first that decodes. A missing or
    // damaged one just leads to the next, and the bundled default stands in when none is usable.
    if (podcastMO_)
        for (const char* key :
             {"logo1200x1200Data", "logo300x300Data", "logo175x175Data", "logo100x100Data"}) {
            const auto data = podcastMO_->valueForKey(key);
            if (!data.isData()) continue;
            if (auto decoded = ui::Image::decode(data.data()); decoded.ok()) {
                image = decoded.value();
                break;
            }
        }
    if (!image) image = ui::Image::named("default_station_logo_100");
    if (isPlaylist_ && updateLabel_) {
        bgLogoBlurContainer().setHidden(true);
        podcastImageView_->setHidden(true);
        // The badge: the playlist's updates between two no-break spaces on each side.
        const std::string gap = "\u00A0\u00A0";
        updateLabel_->setText(
            gap + (podcastMO_ ? podcastMO_->valueForKey("updates").stringValue() : "") + gap);
        // The order matters: the corner radius is half the fitted height, which gives round ends
        // (20 high, radius 10), and layoutStage later reuses this fitted size.
        updateLabel_->sizeToFit();
        updateLabel_->layer()->setCornerRadius(updateLabel_->frame().height() / 2);
        updateLabel_->setClipsToBounds(true);
        updateLabel_->setHidden(false);
        playlistName_->setText(podcastMO_ ? podcastMO_->valueForKey("name").stringValue() : "");
        // The badge may have changed its size, and the lines below it are placed from its height.
        view()->setNeedsLayout();
    }
    podcastImageView_->setImage(image);
    bgLogoIV_->setImage(image);
}

void PodcastDetailsVC::setupDescription() {
    if (!podcastInfoVC_ || !podcastMO_) return;
    auto text = [this](const char* key) -> std::optional<std::string> {
        auto v = podcastMO_->valueForKey(key);
        // A missing value is passed on as absent, not as an empty text, so the info view can tell
        // the two apart.
        if (v.isNull()) return std::nullopt;
        return v.stringValue();
    };
    podcastInfoVC_->setupWithTitle(text(isPlaylist_ ? "descriptionHeadline" : "name"),
                                   text("descriptionText"), text("website"));
    auto& button = podcastInfoVC_->websiteBtn();
    button.setTitle(LocalizedString("tnr_label_podcastLink"));
    // This runs again after each save of the station. Without removing the earlier target, one tap
    // would run the link handler once per setup.
    button.removeTarget(this, ui::ControlEventTouchUpInside);
    button.addTarget(this, ui::ControlEventTouchUpInside,
                     [this](ui::Control&, unsigned) { handleWebsiteLink(); });
}

// --- appearing ---

void PodcastDetailsVC::viewWillAppear(bool animated) {
    DetailsVC::viewWillAppear(animated);
    // Appearing and the application's return to the foreground need the same catching up, so they
    // share one method.
    enteringForeground();
}

void PodcastDetailsVC::viewWillDisappear(bool animated) {
    enteringBackground();
    // The tooltip would otherwise stay up until its timer ends, although the bell it points at is
    // leaving.
    if (pushTooltip_) pushTooltip_->dismiss(false);
    DetailsVC::viewWillDisappear(animated);
}

void PodcastDetailsVC::viewDidAppear(bool animated) {
    DetailsVC::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedAnalyticsScreen(analyticsScreenName());
    hub.logIVWForScreen(analyticsScreenName());
    hub.logScreenViewForScreen(analyticsScreenName(), subdomain(),
                               std::string(isPlaylist_ ? "podcast_playlist" : "podcast"));
    if (!isPlaylist_) loadBelowTheStageRectAd();
}

void PodcastDetailsVC::enteringForeground() {
    // Brings the screen up to date after a time without data observers: episodes are requested,
    // buttons are read from the store, and then the observers are put back. The layout request
    // comes last because updateStageLayout merely stores new measures.
    if (!isViewLoaded()) return;
    updateEpisodesList();
    updateStageLayout();
    updateFavButton();
    updatePushButton();
    updatePlayButton();
    addDataChangeObservers();
    resizePadding();
    view()->setNeedsLayout();
}

void PodcastDetailsVC::enteringBackground() { removeDataChangeObservers(); }

void PodcastDetailsVC::removeDataChangeObservers() {
    removeKeptObservers();
    // The count belongs to the observers just dropped and must be reset with them.
    statusObservers_ = 0;
}

void PodcastDetailsVC::addDataChangeObservers() {
    // Appearing and coming to the foreground can follow each other without a removal in between.
    // Clearing first keeps each handler registered once.
    removeDataChangeObservers();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<PodcastDetailsVC> weak =
        std::static_pointer_cast<PodcastDetailsVC>(shared_from_this());
    auto observe = [&](std::string_view name,
                       std::function<void(PodcastDetailsVC&, const foundation::Value&)> f) {
        keepObserver(center.addObserver(name, nullptr, NotificationCenter::Delivery::MainQueue,
                                        [weak, f](const foundation::Notification& n) {
                                            if (auto self = weak.lock()) f(*self, n.userInfo);
                                        }));
    };
    // Runs an update after a delay. A pending one is not cancelled when the observers go; it
    // simply finds no screen if that has been destroyed.
    auto later = [weak](std::function<void(PodcastDetailsVC&)> f) {
        foundation::dispatch::mainAfter(kDelayedUpdate, [weak, f] {
            if (auto self = weak.lock()) f(*self);
        });
    };
    observe(FullscreenPlayerNotifications::kWillClose,
            [](PodcastDetailsVC& self, const foundation::Value&) {
                self.updateFavButton();
                self.updatePushButton();
                self.updateAutoDownloadBtn();
            });
    // Without a play button there is nothing to show a stream status on, so this observer is left
    // out.
    if (hasPodcastPlayButton()) {
        observe(PlayerNotification::StreamStatusChanged,
                [](PodcastDetailsVC& self, const foundation::Value& info) {
                    self.updateWithNotificationInfo(info);
                });
        ++statusObservers_;
    }
    observe(FullscreenPlayerNotifications::kDidClose,
            [](PodcastDetailsVC& self, const foundation::Value&) {
                // The full-screen player may close over another screen, so the banner is reloaded
                // only if this page is the one in view.
                if (UIViewControllerRadio::isVisible(self) && !self.isPlaylist_)
                    self.loadBelowTheStageRectAd();
            });
    observe("TNRSubscriptionsUpdatedNotification",
            [later](PodcastDetailsVC&, const foundation::Value&) {
                later([](PodcastDetailsVC& self) { self.updatePushButton(); });
            });
    observe("TNRFavoritesUpdatedNotification",
            [later](PodcastDetailsVC&, const foundation::Value&) {
                later([](PodcastDetailsVC& self) {
                    self.updateFavButton();
                    self.updatePushButton();
                });
            });
    observe("StationsSaved", [](PodcastDetailsVC& self, const foundation::Value& info) {
        const auto sub = self.subdomain();
        // The notification can name many stations; the page reacts when its own subdomain is among
        // them.
        bool named = false;
        for (const auto& id : info["stationIds"].arrayValue())
            if (id.stringValue() == sub) named = true;
        if (!named) return;
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->refreshObject(self.podcastMO_, false);
        if (auto fresh = EntityManager::sharedInstance().stationForSubdomain(sub, 1))
            self.podcastMO_ = fresh;
        // setupStage and setupDescription read podcastMO_, so they follow its replacement.
        self.setupStage();
        self.setupDescription();
        self.view()->setNeedsLayout();
    });
    observe("InageSaved", [](PodcastDetailsVC& self, const foundation::Value& info) {
        // A new image changes the pictures alone, so the texts and buttons are not set up again.
        if (info["subdomain"].stringValue() == self.subdomain()) self.setupImage();
    });
}

void PodcastDetailsVC::updateEpisodesList() {
    const auto sub = subdomain();
    if (sub.empty()) return;
    if (isPlaylist_) {
        navigationItem().setTitle(LocalizedString("Podcast Playlist"));
        EntityManager::sharedInstance().updateEpisodesForDynamicPodcastPlaylist(sub);
        return;
    }
    // podcastMO_ needs no check here, because a non-empty subdomain can only come from it.
    navigationItem().setTitle(podcastMO_->valueForKey("name").stringValue());
    auto& api = RadioRestAPI::sharedInstance();
    api.fetchEpisodesAutodownloadPodcasts();
    api.fetchPodcastEpisodesForPodcast(sub, 0, episodeCount(), true);
}

void PodcastDetailsVC::handleRefreshControl() {
    const auto sub = subdomain();
    auto& em = EntityManager::sharedInstance();
    if (!sub.empty())
        if (auto fresh = em.stationWithSubdomain(sub, em.mainContext(), false, false, 1u))
            podcastMO_ = fresh;
    if (isPlaylist_) {
        em.updateEpisodesForDynamicPodcastPlaylist(sub);
        if (episodesVC_ && podcastMO_) {
            auto episodes = [this] {
                return PlayableElements(
                    podcastMO_->mutableOrderedSetValueForKey("playlistEpisodes"));
            };
            // The episodes are handed over before the refresh and read again after it, so the
            // table reloads with the order and content the refresh left behind.
            episodesVC_->setPlayableElements(episodes());
            episodesVC_->refreshPodcastPlaylistEpisodes();
            episodesVC_->setPlayableElements(episodes());
            episodesVC_->tableView().reloadData();
        }
    } else if (!sub.empty()) {
        RadioRestAPI::sharedInstance().fetchPodcastEpisodesForPodcast(sub, 0, episodeCount(),
                                                                      false);
    }
    if (podcastMO_) {
        // The stored logos are deleted first, so that the final check finds them missing. The flag
        // and the reset of the duplicate detection have to be in place before that check runs.
        em.deleteLogosInStationMO(podcastMO_, {}, {});
        podcastMO_->setValueForKey("forceLogoUpdate", true);
        RadioRestAPI::sharedInstance().resetDuplicateImageDownloadDetection();
        em.checkMissingLogosForStation(podcastMO_);
    }
    // Shows what the store holds right now, which may be the default logo; the image observer
    // calls setupImage again once a new one is saved.
    setupImage();
    // The control ends here, without a signal from the requests started above.
    if (auto* control = refreshControl()) control->endRefreshing();
}

void PodcastDetailsVC::loadBelowTheStageRectAd() {
    // Repeated here although callers check as well, so a playlist gets no banner whichever way
    // this is reached.
    if (isPlaylist_) return;
    loadBelowStageBanner(
        TNRBannerPlacement::PodcastDetail,
        TNRAdUnits::contentURL(TNRAppDelegate::sharedInstance().baseWebURL(), true, subdomain()));
}

// --- buttons ---

void PodcastDetailsVC::updatePlayButton() {
    if (!playPauseBtn_) return;
    // The button mirrors the latest episode, not the podcast as a whole; without an episode it
    // gets status 0.
    auto latest = latestEpisode();
    playPauseBtn_->configureForStreamStatus(
        latest ? latest->valueForKey("streamPlayingStatus").integerValue() : 0);
}

void PodcastDetailsVC::updateWithNotificationInfo(const foundation::Value& info) {
    // Status changes of other podcasts are ignored. If another episode of this podcast plays, the
    // button is set to 0, because it stands for the latest one.
    if (!playPauseBtn_ || info["subdomain"].stringValue() != subdomain()) return;
    auto latest = latestEpisode();
    const bool same =
        latest && info["episodeId"].stringValue() == latest->valueForKey("id").stringValue();
    playPauseBtn_->configureForStreamStatus(same ? info["streamStatus"].integerValue() : 0);
}

void PodcastDetailsVC::handlePlayBtn() {
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    auto episode = latestEpisode();
    // Without an episode there is nothing to ask for: a request without play info would be
    // ignored by the player while the page reported success.
    if (!episode) {
        details_log::general().debug("No latest episode to play");
        return;
    }
    // The stored status decides what a press means, not the look of the button.
    const bool pause = podcastDetailsVCLoadingOrPlaying(
        episode->valueForKey("streamPlayingStatus").integerValue());
    // Written before the request is posted, so the store already shows the episode as stopped when
    // handlers read it.
    if (pause) episode->setValueForKey("streamPlayingStatus", 0LL);
    foundation::Value predicate, sort = foundation::Value::array();
    std::vector<ObjectPtr> elements;
    std::optional<std::string> listName;
    // The request carries the list around the episode as well: its name, and its predicate and
    // sort order or its fixed elements. The predicate travels as format text plus argument, the
    // argument being the subdomain used in embedModules.
    if (episodesVC_) {
        listName = episodesVC_->listName();
        if (const auto& p = episodesVC_->fetchPredicate(); p && !p->isEmpty())
            predicate = PlayingInfo::listPredicate(
                p->predicateFormat(), foundation::Value::array({foundation::Value(subdomain())}));
        for (const auto& d : episodesVC_->sortDescriptors())
            sort.append(PlayingInfo::sortDescriptor(d.key(), d.ascending()));
        if (const auto& e = episodesVC_->playableElements()) elements = e->array();
    }
    NotificationCenter::defaultCenter().post(
        pause ? PlayRequest::PauseNotification : PlayRequest::PlayNotification, this,
        PlayingInfo::playInfoForEpisodeListName(episode, listName, predicate, sort,
                                                elements.empty() ? nullptr : &elements, false));
}

void PodcastDetailsVC::updateFavButton() {
    if (!favBtn_ || !favBtn_->animation()) return;
    const bool favorite = PlayingInfo::isStationBookmark(podcastMO_);
    setAccessibilitySelected(*favBtn_, favorite);
    FavoriteButtonAnimation::show(*favBtn_, favorite);
}

void PodcastDetailsVC::handleFavBtn() {
    if (!podcastMO_) return;
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    // Read before the toggle, since both the accessibility state and the animation start from the
    // old value.
    const bool was = PlayingInfo::isStationBookmark(podcastMO_);
    PlayingInfo::toggleBookmark(podcastMO_);
    setAccessibilitySelected(*favBtn_, !was);
    FavoriteButtonAnimation::playToggle(favBtn_, was);
}

void PodcastDetailsVC::handlePushButton() {
    if (!pushButton_ || !podcastMO_) return;
    // The button flips at once for immediate feedback; the tooltip follows its new state, while
    // the choice further down follows the stored flag.
    pushButton_->setSelected(!pushButton_->isSelected());
    if (pushButton_->isSelected())
        showPushTooltip();
    else if (pushTooltip_)
        pushTooltip_->dismiss(true);
    const bool stored = podcastMO_->valueForKey("pushNewEpisodes").boolValue();
    updateAnimationOnPushButtonAnimated(true);
    // A stored subscription is removed. Otherwise a bookmarked podcast gets one, and a podcast
    // that is not yet a bookmark is made one through the heart's handler, which in this branch can
    // only switch it on.
    if (stored)
        PlayingInfo::removeNewEpisodePushSubscription(podcastMO_);
    else if (PlayingInfo::isStationBookmark(podcastMO_))
        PlayingInfo::addNewEpisodePushSubscription(podcastMO_);
    else
        handleFavBtn();
}

void PodcastDetailsVC::updatePushButton() {
    if (!pushButton_ || !podcastMO_) return;
    const bool on = podcastMO_->valueForKey("pushNewEpisodes").boolValue();
    // Compared before the selection is overwritten. An unchanged bell is then set to its resting
    // frame without motion, so routine refreshes do not replay the animation.
    const bool changed = on != pushButton_->isSelected();
    pushButton_->setSelected(on);
    updateAnimationOnPushButtonAnimated(changed);
}

void PodcastDetailsVC::updateAnimationOnPushButtonAnimated(bool animated) {
    std::weak_ptr<AnimatedButton> bell = pushButton_;
    // The selection is read when the block runs, so after quick taps the last state counts. The
    // button is held weakly and may be gone by then.
    foundation::dispatch::mainAsync([bell, animated] {
        auto b = bell.lock();
        if (!b || !b->animation()) return;
        // The animation covers both directions: from 0 to the mark turns the bell on, from the
        // mark to 1 turns it off. With 140 frames the mark is 0.5. The lower bound of 1 avoids a
        // division by zero.
        const double mark = kBellFrame / std::max(1.0, b->totalFrames());
        b->animation()->stop();
        if (b->isSelected()) {
            if (animated)
                b->animation()->playFromProgress(0, mark);
            else
                b->animation()->setCurrentProgress(mark);
        } else if (animated) {
            b->animation()->playFromProgress(mark, 1.0);
        } else {
            b->animation()->setCurrentProgress(1.0);
        }
    });
}

void PodcastDetailsVC::showPushTooltip() {
    auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, 200, 50});
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(UIFontRadio::tnr_mediumTextFont());
    label->setText(LocalizedString("notifications for new episodes activated"));
    label->setBackgroundColor(UIColorRadio::grey100Color());
    label->setTextColor(UIColorRadio::grey5Color());
    // An earlier tooltip must go before its pointer is replaced, or nothing here could dismiss it
    // any more.
    if (pushTooltip_) pushTooltip_->dismiss(false);
    pushTooltip_ = std::make_shared<ui::TooltipView>(label, UIColorRadio::grey100Color(),
                                                     UIColorRadio::grey50Color(),
                                                     ui::TooltipArrowDirection::Up);
    pushTooltip_->setAccessibilityIdentifier("PodcastDetailsVC.pushTooltip");
    pushTooltip_->presentFromView(*pushButton_, scrollView(), 10, true);
    pushTooltip_->dismissAfter(kTooltipLife);
}

void PodcastDetailsVC::updateAutoDownloadBtn() {
    if (!autoDownloadBtn_) return;
    const bool on = podcastMO_ && podcastMO_->valueForKey("autoDownload").boolValue();
    // The selected state also switches the title between the two texts set in setupStage.
    autoDownloadBtn_->setSelected(on);
    if (!isPlaylist_)
        autoDownloadBtn_->setBackgroundColor(on ? UIColorRadio::radioGreenColor()
                                                : ui::Color::clear());
}

void PodcastDetailsVC::handleAutoDownloadBtn() {
    if (!podcastMO_) return;
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    // Refreshed before reading, so that the toggle starts from the stored flag and not from an
    // outdated copy.
    if (auto context = EntityManager::sharedInstance().mainContext())
        context->refreshObject(podcastMO_, true);
    const bool was = podcastMO_->valueForKey("autoDownload").boolValue();
    podcastMO_->setValueForKey("autoDownload", was ? 0LL : 1LL);
    updateAutoDownloadBtn();
    // Logs the state of the button, so updateAutoDownloadBtn has to run first.
    TNRAnalyticsHelper::sharedInstance().logSettingForStreamId(
        subdomain(), 2, "auto_download", autoDownloadBtn_->isSelected() ? "on" : "off");
    // Switching on fetches the latest episode right away; switching off cancels its download.
    if (was)
        cancelLatestEpisodeDownload();
    else
        downloadLatestEpisode();
}

void PodcastDetailsVC::downloadLatestEpisode() {
    auto episode = latestEpisode();
    if (!episode) {
        details_log::general().debug("No latest episode to download");
        return;
    }
    const auto title = episode->valueForKey("title").stringValue();
    // Needs both the flag and the data: an episode marked as downloaded whose data is gone passes
    // on to the checks below and can be fetched again.
    if (episode->valueForKey("downloaded").boolValue() && episode->valueForKey("data").isData()) {
        details_log::general().debug("Do not start download for '" + title +
                                     "' because it was already downloaed");
        return;
    }
    // An episode the user deleted is not brought back by switching auto-download on.
    if (episode->valueForKey("manuallyDeleted").boolValue()) {
        details_log::general().debug("Episode was manually deleted " + title);
        return;
    }
    if (episode->valueForKey("downloading").boolValue()) {
        details_log::general().debug("Do not start download for '" + title +
                                     "' because it is already downloading");
        return;
    }
    EpisodePlayback::startDownload(episode, this);
}

void PodcastDetailsVC::cancelLatestEpisodeDownload() {
    auto episode = latestEpisode();
    if (!episode) return;
    // The download is found through the episode's object identifier in the store, written as a URI
    // string.
    RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
        episode->objectID().URIRepresentation(), false);
}

void PodcastDetailsVC::handleMoreBtn() {
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    if (moreBtn_->animation()) moreBtn_->animation()->playToProgress(1.0);
    auto sheet = ui::AlertController::create(std::nullopt, std::nullopt,
                                             ui::AlertControllerStyle::ActionSheet);
    // Captured when the sheet is built, so the action does what its title promised even if the
    // flag changes while the sheet is open.
    const bool on = podcastMO_ && podcastMO_->valueForKey("autoDownload").boolValue();
    std::weak_ptr<PodcastDetailsVC> weak =
        std::static_pointer_cast<PodcastDetailsVC>(shared_from_this());
    sheet->addAction(ui::AlertAction::create(
        LocalizedString(on ? "tnr_auto_download_episodes_disable"
                           : "tnr_auto_download_episodes_enable"),
        ui::AlertActionStyle::Default, [weak, on](ui::AlertAction&) {
            auto self = weak.lock();
            if (!self || !self->podcastMO_) return;
            // Sets the flag and the button alone; starting or cancelling a download belongs to
            // handleAutoDownloadBtn.
            self->podcastMO_->setValueForKey("autoDownload", on ? 0LL : 1LL);
            self->updateAutoDownloadBtn();
        }));
    sheet->addAction(ui::AlertAction::create(
        LocalizedString("tnr_btn_setSleepTimer"), ui::AlertActionStyle::Default,
        [](ui::AlertAction&) { TNRAppDelegate::sharedInstance().showSleepTimer(); }));
    addShareAction(*sheet, "tnr_btn_sharePodcast", podcastMO_, 2, moreBtn_);
    sheet->addAction(
        ui::AlertAction::create(LocalizedString("tnr_btn_cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

void PodcastDetailsVC::handleWebsiteLink() { openWebsiteOf(podcastMO_); }

void PodcastDetailsVC::handleLongPress(ui::GestureRecognizer& gesture) {
    // A long press has no effect unless the base class accepts it as a request for diagnostics.
    if (!diagnosticsRequested(gesture)) return;
    const auto id = subdomain();
    showItemDiagnostics(id, "tnr_btn_sharePodcast", 2);
    details_log::general().debug("Item details, Podcast id: " + id);
}

}  // namespace tunora
