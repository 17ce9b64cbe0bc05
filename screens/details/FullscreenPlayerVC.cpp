/*
 * Drives a carousel over the player's current list and keeps the labels, backdrop, controls, ad
 * and analytics in step with it. The list is fetched lazily from the entity, predicate and sort
 * order that the player holds, and fetched anew at each appearance. A change of the centre item
 * only refreshes what is shown; playback is requested when scrolling ends, and only if
 * isCarousselUserInteraction_ was set before. Steps made by the player scroll the carousel without
 * that flag, so they don't ask for playback again. Observers are added while the screen appears,
 * removed when it disappears, and once more in the destructor.
 */
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/PlayerLook.h"

#include <algorithm>
#include <cmath>

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRBannerSlot.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/PlayerVolumeView.h"
#include "screens/details/TNRStationCarouselItem.h"
#include "services/AdManagerBannerView.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/FetchRequest.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "toolkit/AudioRouteAdapter.h"
#include "toolkit/PlayerVolumeAdapter.h"
#include "toolkit/UIColorRadio.h"
#include "ui/BlurredImageView.h"
#include "ui/Image.h"
#include "ui/ImageCache.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/ProgressView.h"
#include "ui/Screen.h"
#include "ui/VisualEffectView.h"

namespace tunora {

namespace {

using foundation::NotificationCenter;

// Used both for preparing a backdrop and for showing it: the effect and the tint have to be the
// same in both places for the prepared picture to be of use.
const ui::BlurEffect kBackdropEffect(ui::BlurEffectStyle::Dark);

// Starts making a station's blurred backdrop for `container` before it is first shown.
void prepareBackdrop(const ui::View& container, const std::shared_ptr<ui::Image>& logo) {
    // With reduced transparency makeBackdrop uses a plain darkening and no blur, so there is
    // nothing to prepare.
    if (!logo || ui::VisualEffectView::isReduceTransparencyEnabled()) return;
    ui::BlurredImageView::prepare(logo, container.bounds().size, ui::Screen::mainScreen().scale(),
                                  kBackdropEffect, container.traitCollection().isDark(),
                                  UIColorRadio::grey100FixColor());
}

// Loading and failed streams count as listening, so scrolling away from a station that failed
// still starts the next one. In any other status the carousel can be browsed without starting
// playback.
bool isListener(unsigned status) {
    return status == StreamIsLoading || status == StreamIsPlaying || status == StreamFailedPlaying;
}

}  // namespace

FullscreenPlayerVC::FullscreenPlayerVC() = default;

FullscreenPlayerVC::~FullscreenPlayerVC() {
    stopListeningToStreamChanges();
    auto& center = NotificationCenter::defaultCenter();
    // These tokens are separate from vcObserver_; one that is still set here means that the screen
    // went away without passing through its usual removal.
    for (auto* token : {&episodeDownloadProgressObserver_, &episodeDownloadCompletionObserver_,
                        &stationLogoObserver_, &playbackErrorObserver_, &engineObserver_})
        if (*token) center.removeObserver(**token);
    if (fspAutoSwitchTimer_) fspAutoSwitchTimer_->invalidate();
    foundation::dispatch::cancelPreviousPerformRequests(this);
    // The views may outlive this controller: they let go of the adapters it owns.
    if (volumeView_) volumeView_->setVolumeSource(nullptr);
    // The recognizer is held weakly and may already be gone. If it lives on, it must not call a
    // delegate that no longer exists.
    if (auto pan = volumePan_.lock()) {
        pan->setDelegate(nullptr);
        pan->setEnabled(false);
    }
    if (routePickerView_) routePickerView_->setSource(nullptr);
}

// Needs a controller owned by a shared pointer, so it can't be used in the constructor or the
// destructor. The observers and timers capture the result, which keeps them from prolonging the
// controller's life.
std::weak_ptr<FullscreenPlayerVC> FullscreenPlayerVC::weakSelf() {
    return std::static_pointer_cast<FullscreenPlayerVC>(shared_from_this());
}

// --- the list ---

store::FetchedResultsController* FullscreenPlayerVC::fetchedResultsController() {
    // The first successful call keeps the controller until viewIsAppearing resets it, so a list
    // changed in the player meanwhile is not seen here. A null answer is not kept: the next call
    // tries again, and callers have to allow for null.
    if (fetchedResultsController_) return fetchedResultsController_.get();
    auto& player = Player::sharedInstance();
    std::string entity = player.entityName();
    auto context = EntityManager::sharedInstance().mainContext();
    if (entity.empty() || !context || !context->persistentStoreCoordinator()) return nullptr;
    const auto predicate = PlayingInfo::predicateFromValue(player.stationListPredicate());
    if (!predicate) {
        details_log::fsp().info("No station list predicate => no fetched results controller");
        return nullptr;
    }
    // A prefix test on the predicate text. Such a list names a podcast by its subdomain, so
    // stations are fetched instead of episodes; isPodcastCarousel then answers false and the
    // podcast is shown like a station.
    if (entity == "PodcastEpisode" && predicate->formatString().rfind("subdomain ==", 0) == 0) {
        details_log::fsp().info("Changing fetchrequest to use Station when asking for subdomain");
        entity = "Station";
    }
    store::FetchRequest request(entity);
    request.setSortDescriptors(
        PlayingInfo::sortDescriptorsFromValue(player.stationListSortDescriptors()));
    request.setPredicate(*predicate);
    fetchedResultsController_ =
        std::make_unique<store::FetchedResultsController>(std::move(request), context);
    // A failed fetch is only logged; the controller is kept and returned all the same.
    if (auto status = fetchedResultsController_->performFetch(); !status.ok())
        details_log::fsp().error("Unresolved error " + status.error().description());
    details_log::fsp().debug("_fetchedResultsController " +
                             std::to_string(fetchedResultsController_->fetchedObjects().size()));
    return fetchedResultsController_.get();
}

// Asks the entity that was really fetched, not the player's entity name, because the two differ
// once the fetch was switched to stations.
bool FullscreenPlayerVC::isPodcastCarousel() {
    auto* frc = fetchedResultsController();
    return frc && frc->fetchRequest().entityName() == "PodcastEpisode";
}

// In an episode list the entry is the episode, so its station is looked up from there. An index
// outside the list gives null; a list of 3 accepts 0 to 2. Each call also has the station checked
// for missing logos.
FullscreenPlayerVC::ObjectPtr FullscreenPlayerVC::stationAtIndex(long index) {
    auto* frc = fetchedResultsController();
    if (!frc || index < 0 || index >= long(frc->fetchedObjects().size())) return nullptr;
    auto object = frc->fetchedObjects()[std::size_t(index)];
    if (isPodcastCarousel()) object = object->objectValueForKey("station");
    if (object) EntityManager::sharedInstance().checkMissingLogosForStation(object);
    return object;
}

// Answers null for a station list, so callers need not check the kind of list first.
FullscreenPlayerVC::ObjectPtr FullscreenPlayerVC::episodeAtIndex(long index) {
    auto* frc = fetchedResultsController();
    if (!frc || !isPodcastCarousel() || index < 0 || index >= long(frc->fetchedObjects().size()))
        return nullptr;
    return frc->fetchedObjects()[std::size_t(index)];
}

// Compares object pointers, not ids, so the station must be the very object the list holds. An
// object that isn't in the list gives 0, the same answer as for the first entry.
long FullscreenPlayerVC::indexOfRadioMO(const ObjectPtr& station) {
    auto* frc = fetchedResultsController();
    if (!frc || !station) return 0;
    const auto& objects = frc->fetchedObjects();
    auto it = std::find(objects.begin(), objects.end(), station);
    return it == objects.end() ? 0 : long(it - objects.begin());
}

// The search compares objects of whatever entity the list holds, so episodes can share it.
long FullscreenPlayerVC::indexOfEpisodeMO(const ObjectPtr& episode) {
    return indexOfRadioMO(episode);
}

// The smaller of half the width and three tenths of the height, in whole points. A screen of 390
// by 844 gives min(195, 253) = 195; turned to 844 by 390 it gives min(422, 117) = 117.
long FullscreenPlayerVC::calculateCarouselItemSizeForSreenSize(ui::Size size) {
    return long(std::min(size.width * 0.5, std::floor(size.height * 0.3)));
}

// --- carousel ---

void FullscreenPlayerVC::configureCarousel() {
    carouselView_->setClipsToBounds(true);
    carouselView_->setScrollSpeed(0.4);
    carouselView_->setType(ui::CarouselType::Rotary);
    carouselView_->setDelegate(this);
    carouselView_->setDataSource(this);
    carouselEnabled_ = true;
}

long FullscreenPlayerVC::numberOfItemsInCarousel(ui::CarouselView&) {
    auto* frc = fetchedResultsController();
    return frc ? long(frc->fetchedObjects().size()) : 0;
}

ui::View::Ptr FullscreenPlayerVC::viewForItemAtIndex(ui::CarouselView&, long index,
                                                     ui::View::Ptr reusing) {
    ObjectPtr station =
        isPodcastCarousel()
            ? (episodeAtIndex(index) ? episodeAtIndex(index)->objectValueForKey("station")
                                     : nullptr)
            : stationAtIndex(index);
    // The largest logo is tried first, then the 100 one, then the bundled picture and last the
    // look's default.
    std::shared_ptr<ui::Image> image;
    if (station) {
        image = PlayerLook::imageOfData(station->valueForKey("logo300x300Data"));
        if (!image) image = PlayerLook::imageOfData(station->valueForKey("logo100x100Data"));
    }
    if (!image) {
        // Loaded once and shared by all later items without a logo.
        static const auto fallback = ui::Image::named("default_station_logo_175");
        image = fallback ? fallback : PlayerLook::defaultLogo100();
    }
    // Only a view of the right type is reused; anything else, null included, leads to a new item
    // in the current size.
    auto item = std::dynamic_pointer_cast<TNRStationCarouselItem>(reusing);
    if (!item) {
        const double s = double(carouselitemSize_);
        item = std::make_shared<TNRStationCarouselItem>(ui::Rect{0, 0, s, s});
        item->layer()->setCornerRadius(4);
        item->setClipsToBounds(true);
    }
    item->logo().setImage(image);
    // The item is about to come into view: its station's backdrop can be made meanwhile.
    if (station && bgLogoContainer_) prepareBackdrop(*bgLogoContainer_, image);
    if (station) item->setAccessibilityLabel(station->valueForKey("name").stringValue());
    return item;
}

double FullscreenPlayerVC::valueForOption(ui::CarouselView&, ui::CarouselOption option,
                                          double value) {
    switch (option) {
        case ui::CarouselOption::VisibleItems:
            return 3;
        case ui::CarouselOption::Radius:
            // A radius below 300 is raised to 300 and a larger one widened by a fifth: 250 becomes
            // 300, and 400 becomes 480.
            return value < 300 ? 300 : value * 1.2;
        case ui::CarouselOption::Spacing:
            return value * 1.1;
        case ui::CarouselOption::FadeMin:
        case ui::CarouselOption::FadeMax:
            return 0;
        case ui::CarouselOption::FadeMinAlpha:
            return 0.4;
        default:
            return value;
    }
}

// Runs for each change of the centre item, whether it comes from a finger or from the program, and
// therefore never requests playback itself; that is left to carouselDidEndScrollingAnimation.
void FullscreenPlayerVC::carouselCurrentItemIndexDidChange(ui::CarouselView& carousel) {
    currentItemIndex_ = carousel.currentItemIndex();
    auto station = activeStationMO();
    const std::string name = station ? station->valueForKey("name").stringValue() : "";
    if (isPodcastCarousel()) {
        details_log::fsp().debug(std::to_string(currentItemIndex_) + ". Podcast: '" + name + "'");
        auto episode = activeEpisodeMO();
        details_log::fsp().debug(
            std::to_string(currentItemIndex_) + ". Episode: '" +
            (episode ? episode->valueForKey("title").stringValue() : std::string()) + "'");
    } else {
        details_log::fsp().debug(std::to_string(currentItemIndex_) + ". Radio: '" + name + "'");
    }
    NotificationCenter::defaultCenter().post(kCurrentItemIndexDidChange);
    if (isPodcastCarousel()) {
        auto episode = activeEpisodeMO();
        updateNowPlayingWithText(episode ? episode->valueForKey("title").stringValue() : "");
    } else {
        // Set directly, because updateNowPlayingWithText ignores an empty text: a station without
        // a title has to clear the line, or the title of the station before it would stay.
        nowPlayingLabel_->setText(station ? station->valueForKey("nowPlaying").stringValue() : "");
    }
    nameLabel_->setText(name);
    updateBackgroundFromStation(station, false);
    updatePodcastControls();
    updateButtonsForCurrentStation();
}

void FullscreenPlayerVC::carouselWillBeginDragging(ui::CarouselView&) {
    isCarousselUserInteraction_ = true;
}

void FullscreenPlayerVC::carouselDidSelectItemAtIndex(ui::CarouselView& carousel, long index) {
    details_log::fsp().debug("didSelectItemAtIndex: " + std::to_string(index));
    logFullscreenPlayerAction();
    // A tap on a side item only marks the move as the listener's, so the end of the scroll to it
    // starts playback. A tap on the centre item opens its page instead.
    if (index != carousel.currentItemIndex()) {
        isCarousselUserInteraction_ = true;
        return;
    }
    auto& app = TNRAppDelegate::sharedInstance();
    if (isPodcastCarousel()) {
        auto episode = activeEpisodeMO();
        if (auto tabs = app.tabBarController(); tabs && episode)
            tabs->showEpisodeWithId(episode->valueForKey("id").stringValue());
    } else if (auto station = activeStationMO()) {
        // A one-item podcast carousel shows the podcast as a station: its kind decides.
        app.showStationForSubdomain(station->valueForKey("subdomain").stringValue(),
                                    PlayingInfo::isPodcast(station) ? 1 : 0);
    }
    preventFullscreenPopupMessingWithScreen();
}

// Switches off touches on the popup bar for one second while the page opens. The tab bar
// controller is held weakly, so the delay doesn't keep it alive.
void FullscreenPlayerVC::preventFullscreenPopupMessingWithScreen() {
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (!tabs) return;
    auto& bar = tabs->popupBarController().popupBar();
    bar.setUserInteractionEnabled(false);
    std::weak_ptr<TabBarController> weak = tabs;
    foundation::dispatch::mainAfter(1.0, [weak] {
        if (auto t = weak.lock())
            t->popupBarController().popupBar().setUserInteractionEnabled(true);
    });
}

void FullscreenPlayerVC::carouselDidEndScrollingAnimation(ui::CarouselView&) {
    // The flag is cleared before the checks below, so a scroll that ends without a play request
    // leaves nothing behind for the next one.
    if (!isCarousselUserInteraction_) return;
    isCarousselUserInteraction_ = false;
    auto& player = Player::sharedInstance();
    if (!isListener(player.streamPlayingStatus())) return;
    foundation::Value info;
    if (isPodcastCarousel()) {
        auto episode = activeEpisodeMO();
        if (!episode) return;
        const auto current = player.currentEpisodeId();
        // Scrolling away and back to the playing episode must not start it again; the station
        // branch makes the same check by subdomain.
        if (current && *current == episode->valueForKey("id").stringValue()) return;
        // The request carries the player's present list name, predicate and sort order along, so
        // the player stays in the same list and only the item changes. A list name that isn't a
        // string is passed on as missing.
        info = PlayingInfo::playInfoForEpisodeListName(
            episode,
            player.stationListName().isString()
                ? std::optional<std::string>(player.stationListName().stringValue())
                : std::nullopt,
            player.stationListPredicate(), player.stationListSortDescriptors(), nullptr, true);
    } else {
        auto station = activeStationMO();
        if (!station) return;
        const auto current = player.currentStationSubdomain();
        if (current && *current == station->valueForKey("subdomain").stringValue()) return;
        info = PlayingInfo::playInfoWithStationListName(
            station,
            player.stationListName().isString()
                ? std::optional<std::string>(player.stationListName().stringValue())
                : std::nullopt,
            player.stationListPredicate(), player.stationListSortDescriptors(), false);
    }
    if (info.isNull()) return;
    NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this, info);
    logFullscreenPlayerPlay();
}

// Only scrolls. Whether playback follows depends on isCarousselUserInteraction_, which this method
// leaves as it is.
void FullscreenPlayerVC::scrollToNextItem() {
    carouselView_->scrollByNumberOfItems(1, kScrollToItemDuration);
}

void FullscreenPlayerVC::scrollToPreviousItem() {
    carouselView_->scrollByNumberOfItems(-1, kScrollToItemDuration);
}

void FullscreenPlayerVC::configureScrolling() {
    auto* frc = fetchedResultsController();
    // A single item leaves nothing to scroll to, so at least two are needed.
    carouselView_->setScrollEnabled(frc && frc->fetchedObjects().size() > 1 && carouselEnabled_);
}

// Goes by what the player holds, not by what the carousel shows. An item missing from the list
// moves the carousel to index 0, the answer of the search for an unknown object.
void FullscreenPlayerVC::updateCarouselPosition() {
    auto& player = Player::sharedInstance();
    const long index = isPodcastCarousel() ? indexOfEpisodeMO(player.episodeMO())
                                           : indexOfRadioMO(player.stationMO());
    if (index != carouselView_->currentItemIndex()) carouselView_->setCurrentItemIndex(index);
}

void FullscreenPlayerVC::updateItemSize(ui::Size size) {
    const long itemSize = calculateCarouselItemSizeForSreenSize(size);
    // Sizes are compared in whole points, so a resize that leaves the item size alone causes no
    // reload.
    if (itemSize == carouselitemSize_) return;
    carouselitemSize_ = itemSize;
    // The window can change size before the player's view is loaded (a link opens the player
    // while the window is being opened); the carousel then starts at the new size.
    if (carouselView_) carouselView_->reloadData();
}

// --- now playing and background ---

void FullscreenPlayerVC::updateNowPlayingWithText(const std::string& text) {
    // An empty update is ignored and the last text stays.
    if (text.empty()) return;
    nowPlayingLabel_->setText(text);
    volumeTrailingSet_ = true;
}

// Tries the 300 logo, then the 175 one if `with175` is set, then the 100 one. A station with
// nothing but the 175 logo shows it when `with175` is true and gets the default picture otherwise.
void FullscreenPlayerVC::updateBackgroundFromStation(const ObjectPtr& station, bool with175) {
    foundation::Value data;
    if (station) {
        data = station->valueForKey("logo300x300Data");
        if (with175 && !data.isData()) data = station->valueForKey("logo175x175Data");
        if (!data.isData()) data = station->valueForKey("logo100x100Data");
    }
    if (data.isData()) {
        auto bytes = data.data();
        // The pointer refers to a local and is used only during this call.
        updateBackgroundImageWithImageData(&bytes);
    } else {
        updateBackgroundImageWithImageData(nullptr);
    }
}

std::shared_ptr<ui::View> FullscreenPlayerVC::makeBackdrop(const std::shared_ptr<ui::Image>& logo) {
    // The logo filling the screen under the blur, or under a darkening where transparency is
    // reduced. A change of station fades between two finished backdrops (the blur and the
    // tint are linear, so the fade looks the same as blurring the mixed picture); the blurred
    // one is drawn from a picture made ahead when the station's carousel item was.
    std::shared_ptr<ui::View> backdrop;
    if (ui::VisualEffectView::isReduceTransparencyEnabled()) {
        backdrop = std::make_shared<ui::View>(bgLogoContainer_->bounds());
        backdrop->setBackgroundColor(UIColorRadio::grey100FixColor());
        backdrop->setClipsToBounds(true);
        backdrop->layer()->setShouldRasterize(true);
        std::vector<std::shared_ptr<ui::View>> layers;
        if (logo) {
            auto image = std::make_shared<ui::ImageView>(logo);
            image->setContentMode(ui::ContentMode::ScaleAspectFill);
            layers.push_back(image);
        }
        auto darkening = std::make_shared<ui::View>();
        // Black at 0.8 lets a fifth of the logo through: a brightness of 200 ends up at 40. It has
        // to come after the logo in the list, because the layers are added in this order and the
        // later one lies on top.
        darkening->setBackgroundColor(ui::Color(0, 0, 0, 0.8));
        layers.push_back(darkening);
        for (const auto& layer : layers) {
            layer->setFrame(backdrop->bounds());
            layer->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                       ui::ViewAutoresizingFlexibleHeight);
            backdrop->addSubview(layer);
        }
    } else {
        backdrop = std::make_shared<ui::BlurredImageView>(
            logo, kBackdropEffect, UIColorRadio::grey100FixColor(), bgLogoContainer_->bounds());
    }
    // The backdrop is made for the container's present bounds and has to stretch when the window
    // changes size.
    backdrop->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  ui::ViewAutoresizingFlexibleHeight);
    return backdrop;
}

void FullscreenPlayerVC::updateBackgroundImageWithImageData(const std::vector<std::uint8_t>* data) {
    std::shared_ptr<ui::Image> image;
    if (data) {
        auto decoded = ui::ImageCache::decode(*data);
        if (decoded.ok()) image = decoded.value();
    }
    // Missing data and data that can't be decoded both end up with the default logo.
    if (!image) image = PlayerLook::defaultLogo100();
    auto view = makeBackdrop(image);
    // The new backdrop starts invisible on top of the old one, which stays in place until the fade
    // is over, so no gap shows between them.
    view->setAlpha(0);
    bgLogoContainer_->addSubview(view);
    std::weak_ptr<ui::View> container = bgLogoContainer_;
    ui::View::animate(
        0.2, [view] { view->setAlpha(1); },
        [container](bool) {
            auto c = container.lock();
            // Each finished fade removes the oldest backdrop and leaves at least one. With A
            // showing and B and C added quickly, the first completion removes A and the second B,
            // so C remains.
            if (c && c->subviews().size() > 1) c->subviews().front()->removeFromSuperview();
        });
}

// --- lifecycle ---

void FullscreenPlayerVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The views have to exist before configureCarousel and the error label use them.
    buildViews();
    configureCarousel();
    playbackErrorLabel_->setHidden(true);
}

void FullscreenPlayerVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    volumeView_->setHidden(false);
    // The notification is queued, so it goes out from the run loop and not in the middle of the
    // appearance. Without coalescing, quick openings in a row are each announced.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(kWillShow, this), foundation::PostingStyle::ASAP,
        foundation::NotificationNoCoalescing);
    auto& player = Player::sharedInstance();
    const std::string listName =
        player.stationListName().isString() ? player.stationListName().stringValue() : "";
    // viewDidAppear and configureAutoSwitchTimer later compare this title with the name of the
    // test list, so it has to be set by then.
    setTitle(listName);
    listTitleLabel_->setText(listName);
    auto station = activeStationMO();
    nameLabel_->setText(station ? station->valueForKey("name").stringValue() : "");
    if (station) updateNowPlayingWithText(station->valueForKey("nowPlaying").stringValue());
    updateBackgroundFromStation(station, true);
    updateStreamPlayingStatus();
    handlePlaybackProgressUpdate();
    if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
        tabs->popupBarController().setCloseButtonStyle(ui::PopupCloseButtonStyle::None);
    // Settles the item size before viewIsAppearing reloads the carousel, so the items are made in
    // the right size.
    updateItemSize(view()->frame().size);
}

void FullscreenPlayerVC::viewIsAppearing(bool animated) {
    ui::ViewController::viewIsAppearing(animated);
    // The player's list may have changed since the last time. Dropping the old fetch before the
    // reload makes the carousel ask for the present list.
    fetchedResultsController_.reset();
    carouselView_->reloadData();
    // An empty carousel may report a negative index, which is taken as 0.
    currentItemIndex_ = std::max(0L, carouselView_->currentItemIndex());
    updateSpeedBtn();
    updatePodcastControls();
    updateButtonsForCurrentStation();
    // Comes after the reload, because the index is looked up in the freshly fetched list.
    updateCarouselPosition();
    configureScrolling();
    listenToStreamChanges();
    // In a low window a station list gives up the progress bar; an episode list keeps it.
    if (!isPodcastCarousel() && view()->bounds().size.height < kProgressMinHeight)
        progressContainer_->setHidden(true);
}

void FullscreenPlayerVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    const auto& now = traitCollection();
    // A resize within the same size classes keeps the ad as it is, and so does a change before the
    // view is loaded.
    if (!isViewLoaded() || (now.verticalSizeClass == previous.verticalSizeClass &&
                            now.horizontalSizeClass == previous.horizontalSizeClass))
        return;
    // The classes change before the new size is laid out: the banner that fits the
    // container is chosen once the resize is through and laid out.
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    foundation::dispatch::mainAsync([weak] {
        if (auto self = weak.lock()) {
            self->view()->layoutIfNeeded();
            self->loadRectAd();
        }
    });
}

void FullscreenPlayerVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.logActionForModuleSystemName("player_sticky");
    // Remembers the page under the player so that viewDidDisappear can report it again. The check
    // keeps a second appearance from storing the player's own name as the covered page.
    if (hub.usedAnalyticsScreen() != analyticsScreenName()) {
        coveredScreenName_ = hub.usedAnalyticsScreen();
        coveredModuleName_ = hub.usedAnalyticsModule();
    }
    hub.setUsedAnalyticsScreen(analyticsScreenName());
    hub.logIVWForScreen(analyticsScreenName());
    hub.logScreenViewForScreen(analyticsScreenName());
    hub.setUsedModule(*this);
    loadRectAd();
    if (hub.isDebugRunOrTestDevice()) {
        configureAutoSwitchTimer();
        // Error texts are put on screen only on a debug run or test device that is going through
        // the list of all stations.
        if (hub.isCallingAllStations() && title() == PlayRequest::CallingAllStationsListName) {
            std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
            playbackErrorObserver_ = NotificationCenter::defaultCenter().addObserver(
                PlayerNotification::PlaybackError, nullptr, NotificationCenter::Delivery::MainQueue,
                [weak](const foundation::Notification& n) {
                    if (auto self = weak.lock()) {
                        self->playbackErrorLabel_->setText(
                            n.userInfo["localizedDescription"].stringValue());
                        self->playbackErrorLabel_->setHidden(false);
                    }
                });
        }
    }
    startListeningToLogoUpdates();
}

void FullscreenPlayerVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopListeningToStreamChanges();
    stopListeningToDownloadUpdates();
    auto& center = NotificationCenter::defaultCenter();
    for (auto* token : {&stationLogoObserver_, &playbackErrorObserver_})
        if (*token) {
            center.removeObserver(**token);
            // The token has to be emptied too: startListeningToLogoUpdates does nothing while one
            // is set, so the next appearance would go without logo updates.
            token->reset();
        }
    // Only a radio's subdomain travels: the station page opens it as a radio.
    foundation::Value info;
    // A podcast, a missing station or an empty subdomain leaves the info null, and the
    // notification goes out without a subdomain.
    auto station = activeStationMO();
    if (station && PlayingInfo::isRadio(station)) {
        const auto subdomain = station->valueForKey("subdomain").stringValue();
        if (!subdomain.empty()) info = foundation::Value::dictionary({{"subdomain", subdomain}});
    }
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(kWillClose, this, info), foundation::PostingStyle::ASAP,
        foundation::NotificationNoCoalescing);
    if (fspAutoSwitchTimer_) {
        fspAutoSwitchTimer_->invalidate();
        // Emptied as well as stopped, so hasAutoSwitchTimer answers false from here on.
        fspAutoSwitchTimer_.reset();
    }
}

void FullscreenPlayerVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    volumeView_->setHidden(true);
    if (banner_ && banner_->bannerView()) banner_->bannerView()->setHidden(true);
    // Makes the covered page the current one for analytics again: its screen view is logged anew,
    // and its screen and module names are put back.
    if (!coveredScreenName_.empty()) {
        auto& hub = TNRAnalyticsHelper::sharedInstance();
        hub.logScreenViewForScreen(coveredScreenName_);
        hub.logIVWForScreen(coveredScreenName_);
        hub.setUsedAnalyticsScreen(coveredScreenName_);
        hub.setUsedAnalyticsModule(coveredModuleName_);
    }
    // Posted only once the run loop is idle, so the closing notification, queued as soon as
    // possible, goes out ahead of it.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(kDidClose, this), foundation::PostingStyle::WhenIdle,
        foundation::NotificationNoCoalescing);
}

void FullscreenPlayerVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    layoutViews();
    updateProgressBgGradient();
}

void FullscreenPlayerVC::viewWillTransitionToSize(ui::Size size,
                                                  ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    // Uses the coming size, since the view still has its old bounds at this point.
    updateItemSize(size);
}

// --- observers ---

void FullscreenPlayerVC::listenToStreamChanges() {
    // Removing the old observers first keeps a repeated call from doubling them; with two step
    // observers, one step of the player would move the carousel by two items.
    stopListeningToStreamChanges();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    vcObserver_.push_back(center.addObserver(PlayerNotification::StreamStatusChanged, nullptr,
                                             NotificationCenter::Delivery::MainQueue,
                                             [weak](const foundation::Notification&) {
                                                 if (auto self = weak.lock())
                                                     self->updateStreamPlayingStatus();
                                             }));
    vcObserver_.push_back(center.addObserver(
        PlayerNotification::StreamNowPlayingChanged, nullptr,
        NotificationCenter::Delivery::MainQueue, [weak](const foundation::Notification& n) {
            if (auto self = weak.lock())
                self->updateNowPlayingWithText(n.userInfo["nowPlaying"].stringValue());
        }));
    // The player's own next and previous steps move the carousel along; the scroll is not
    // the listener's, so it asks for nothing itself.
    vcObserver_.push_back(center.addObserver(PlayerNotification::WillStepThroughList, nullptr,
                                             NotificationCenter::Delivery::MainQueue,
                                             [weak](const foundation::Notification& n) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 if (n.userInfo["forward"].boolValue())
                                                     self->scrollToNextItem();
                                                 else
                                                     self->scrollToPreviousItem();
                                             }));
    vcObserver_.push_back(center.addObserver(PlayerNotification::PlaybackPositionUpdate, nullptr,
                                             NotificationCenter::Delivery::MainQueue,
                                             [weak](const foundation::Notification&) {
                                                 if (auto self = weak.lock())
                                                     self->handlePlaybackProgressUpdate();
                                             }));
}

void FullscreenPlayerVC::stopListeningToStreamChanges() {
    auto& center = NotificationCenter::defaultCenter();
    for (auto& token : vcObserver_) center.removeObserver(token);
    // With the tokens cleared, a further call, such as the one in the destructor, finds nothing
    // left to remove.
    vcObserver_.clear();
}

void FullscreenPlayerVC::startListeningToLogoUpdates() {
    // One observer is enough; a second call would otherwise lose the token of the first.
    if (stationLogoObserver_) return;
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    stationLogoObserver_ = NotificationCenter::defaultCenter().addObserver(
        "InageSaved", nullptr, NotificationCenter::Delivery::MainQueue,
        [weak](const foundation::Notification&) {
            if (auto self = weak.lock()) self->carouselView_->reloadData();
        });
}

// --- test-device auto-switch ---

void FullscreenPlayerVC::configureAutoSwitchTimer() {
    // Any running timer is stopped first, so there is never more than one and the interval starts
    // afresh.
    if (fspAutoSwitchTimer_) fspAutoSwitchTimer_->invalidate();
    fspAutoSwitchTimer_.reset();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    double interval = 0;
    // The list of all stations moves on every 10 seconds whatever the settings say. Other lists
    // use the stored number of seconds, and only if the switch is on; a number never stored reads
    // as 0 and gives no timer.
    if (title() == PlayRequest::CallingAllStationsListName)
        interval = 10;
    else if (defaults.boolForKey(kAutoSwitchKey))
        interval = double(defaults.integerForKey(kAutoSwitchSecondsKey));
    // Without a positive interval there is no timer (a zero one would spin).
    if (interval <= 0) return;
    std::weak_ptr<FullscreenPlayerVC> weak = weakSelf();
    fspAutoSwitchTimer_ =
        foundation::Timer::scheduledTimer(interval, true, [weak](foundation::Timer&) {
            if (auto self = weak.lock()) self->playNextItem();
        });
    // The timer may fire up to half a second late, which lets the system combine wake-ups.
    fspAutoSwitchTimer_->setTolerance(0.5);
}

bool FullscreenPlayerVC::hasAutoSwitchTimer() const { return fspAutoSwitchTimer_ != nullptr; }

void FullscreenPlayerVC::playNextItem() {
    // The move counts as the listener's although the timer makes it: without the flag the carousel
    // would scroll but the end of the scroll would request no playback. As a failed stream counts
    // as listening, the switching goes on past a station that doesn't play.
    isCarousselUserInteraction_ = true;
    // The error on show belongs to the station being left.
    playbackErrorLabel_->setHidden(true);
    scrollToNextItem();
}

}  // namespace tunora
