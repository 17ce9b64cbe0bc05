/*
 * Carries a car session from connect to disconnect and turns a selected row or artwork into a play
 * request. Connecting registers the observers, stores the controller, builds the three tabs and
 * makes them the root; disconnecting releases the controller and takes down what was started.
 * Selections arrive in didSelectListItem or didSelectArtwork, which either open a podcast's
 * episodes or call play. Playback is not started here: play shows the shared now-playing template
 * and posts a notification. The tab members are replaced at every rebuild, so handlers reach the
 * current ones through the delegate.
 */
#include "carplay/CarPlaySceneDelegate.h"

#include "backend/GeoLocationManager.h"
#include "backend/RadioRestAPI.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/NowPlayingTemplate.h"
#include "car/TabBarTemplate.h"
#include "carplay/CarPlayDataSource.h"
#include "carplay/CarPlayLog.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "store/ManagedObject.h"
#include "ui/Image.h"

namespace tunora {

using foundation::Value;

namespace {
// Written before updateFirebaseUserProperties on both connect and disconnect, so that call runs
// with the new value already stored.
constexpr const char* kCarUserKey = "TNRCarUser";
}  // namespace

// Empty, untitled lists keep the tab accessors and the bar usable before a car connects;
// rebuildTemplates swaps in the titled ones.
CarPlaySceneDelegate::CarPlaySceneDelegate() : tabTemplate_(car::TabBarTemplate::create({})) {
    favoritesTab_ = car::ListTemplate::create("", {});
    radioTab_ = car::ListTemplate::create("", {});
    podcastTab_ = car::ListTemplate::create("", {});
}

CarPlaySceneDelegate::~CarPlaySceneDelegate() {
    removeAllObservers();
    removeNowPlayingObserver();
    if (episodeObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(episodeObserver_);
    if (radioTimer_) radioTimer_->invalidate();
    // The last shared_ptr can be dropped on any thread, and the cancel is made only when that is
    // the main one.
    if (foundation::RunLoop::isMainThread())
        foundation::dispatch::cancelPreviousPerformRequests(this);
}

void CarPlaySceneDelegate::templateApplicationSceneDidConnectInterfaceController(
    car::TemplateApplicationScene&, const car::InterfaceController::Ptr& controller) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.logEventWithName("car_connected");
    foundation::UserDefaults::standardUserDefaults().setBool(true, kCarUserKey);
    analytics.updateFirebaseUserProperties();
    CarPlayLog::log().debug("Starting geolocation updates");
    // Start and stop go through the same main queue, so a quick connect and disconnect still run
    // in that order.
    foundation::dispatch::mainAsync(
        [] { GeoLocationManager::sharedInstance().startLocationUpdates(); });
    // Clears a rate button left on the shared template by an earlier episode; play sets the
    // buttons for the next object.
    car::NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons({});
    // A reconnect registers each observer once: the ones of an earlier connection go first.
    removeAllObservers();
    addObservers();
    // Stored before rebuildTemplates, which asks this controller for its top template.
    interfaceController_ = controller;
    controller->setDelegate(weak_from_this());
    rebuildTemplates();
    favoritesTab_->setTabImage(ui::Image::named("cv_tab_heart"));
    favoritesTab_->setTabTitle(favoritesTab_->title());
    radioTab_->setTabImage(ui::Image::named("RadioTab"));
    radioTab_->setTabTitle(radioTab_->title());
    podcastTab_->setTabImage(ui::Image::named("Podcast"));
    podcastTab_->setTabTitle(podcastTab_->title());
    // A new bar is made from the rebuilt lists, so the root shows them even if rebuildTemplates
    // returned early and left the former bar alone.
    tabTemplate_ = car::TabBarTemplate::create({favoritesTab_, radioTab_, podcastTab_});
    controller->setRootTemplate(tabTemplate_, true);
}

void CarPlaySceneDelegate::templateApplicationSceneDidDisconnectInterfaceController(
    car::TemplateApplicationScene&, const car::InterfaceController::Ptr&) {
    foundation::UserDefaults::standardUserDefaults().setBool(false, kCarUserKey);
    TNRAnalyticsHelper::sharedInstance().updateFirebaseUserProperties();
    // From here on play, openPodcast and the row handlers skip their pushes; play would still post
    // its request.
    interfaceController_.reset();
    CarPlayLog::log().debug("Stopping geolocation updates");
    foundation::dispatch::mainAsync(
        [] { GeoLocationManager::sharedInstance().stopLocationUpdates(); });
    // Nothing of the car keeps running without it: observers, the poll, pending updates.
    removeAllObservers();
    removeNowPlayingObserver();
    if (episodeObserver_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(episodeObserver_);
        episodeObserver_ = {};
    }
    endPoll("disconnect");
    foundation::dispatch::cancelPreviousPerformRequests(this);
}

// Acts only when the tab bar is back on screen. For a pushed list or now playing it returns early
// and leaves the poll as it is.
void CarPlaySceneDelegate::templateDidAppear(const car::Template::Ptr& shown, bool) {
    CarPlayLog::log().debug(std::string("Template ") + shown->className() + " did appear.");
    if (!std::dynamic_pointer_cast<car::TabBarTemplate>(shown)) return;
    endPoll(shown->className());
    // The pushed list is gone: its refresh would restart the poll for rows no longer shown.
    removeNowPlayingObserver();
}

void CarPlaySceneDelegate::templateDidDisappear(const car::Template::Ptr&, bool) {
    if (!episodeObserver_) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(episodeObserver_);
    CarPlayLog::log().debug("Removed episode observer");
}

// No result is used here. The sections are built from what EntityManager holds at that moment, and
// later arrivals reach the tabs through notifications.
void CarPlaySceneDelegate::fetchCarLists() {
    auto& api = RadioRestAPI::sharedInstance();
    api.fetchPodcastsForRadioFavorites();
    api.fetchEpisodesOfFavoritePodcasts();
    api.fetchLocalStations();
    api.fetchRecommendedStationListsForStationType(0);
    api.fetchRadioTop100();
    api.fetchPodcastsOfLocalStations();
    api.fetchPodcastTop100();
    api.fetchRankedPodcastTop100();
    api.fetchRecommendedStationListsForStationType(1);
    api.fetchPodcastsTrending();
}

// Makes three new lists instead of refilling the old ones. The members must point at the new lists
// before the section builders run, because each builder writes into its tab member.
void CarPlaySceneDelegate::rebuildTemplates() {
    fetchCarLists();
    auto favorites = car::ListTemplate::create(foundation::LocalizedString("tnr_menu_myStuff"), {});
    auto radio = car::ListTemplate::create(foundation::LocalizedString("tnr_label_radio"), {});
    auto podcast = car::ListTemplate::create(foundation::LocalizedString("tnr_label_podcast"), {});
    // The map is keyed by raw list address, so entries of the lists being replaced must go: a
    // later list could be allocated at the same address and find stale kinds.
    sectionKinds_.clear();
    favoritesTab_ = favorites;
    radioTab_ = radio;
    podcastTab_ = podcast;
    // Each tab's sections with the kind of each (also of a section built empty).
    favoritesSections();
    // The returned vectors are not needed, since each builder hands its sections to the tab
    // through setSections.
    radioSections();
    podcastSections();
    favoritesTab_->setTabImage(ui::Image::named("cv_tab_heart"));
    favoritesTab_->setTabTitle(favoritesTab_->title());
    radioTab_->setTabImage(ui::Image::named("RadioTab"));
    radioTab_->setTabTitle(radioTab_->title());
    podcastTab_->setTabImage(ui::Image::named("Podcast"));
    podcastTab_->setTabTitle(podcastTab_->title());
    // Without a controller top is null, so the bar is updated.
    auto top = interfaceController_ ? interfaceController_->topTemplate() : nullptr;
    if (top && top == car::NowPlayingTemplate::sharedTemplate()) {
        CarPlayLog::log().debug("Not updating templates because NowPlaying is visible");
        return;
    }
    CarPlayLog::log().debug("UPDATING templates because NowPlaying is NOT visible");
    tabTemplate_->updateTemplates({favoritesTab_, radioTab_, podcastTab_});
}

// Replaces the whole button set: an episode gets the rate button, anything else an empty set,
// which also removes the button of an earlier episode.
void CarPlaySceneDelegate::configureNowPlayingButtons(const ObjectPtr& object) {
    auto rate = car::NowPlayingPlaybackRateButton::create([](car::NowPlayingButton& button) {
        CarPlayLog::log().debug(std::string("Handling playback rate button: ") +
                                button.className());
        Player::changeToNextPlaybackRate();
    });
    std::vector<car::NowPlayingButton::Ptr> buttons;
    if (PlayingInfo::isEpisode(object)) buttons.push_back(rate);
    car::NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons(std::move(buttons));
}

// Buttons are set and the template is pushed before the request is posted. Without a controller
// only the push is skipped.
void CarPlaySceneDelegate::play(const ObjectPtr& object, const Objects& items,
                                std::optional<std::string> listTitle, const Value& listPredicate,
                                const Value& listSortDescriptors) {
    configureNowPlayingButtons(object);
    if (interfaceController_)
        interfaceController_->pushTemplate(
            car::NowPlayingTemplate::sharedTemplate(), true,
            [](bool ok, const std::optional<foundation::Error>& error) {
                if (ok)
                    CarPlayLog::log().debug("Pushed now playing template successfully");
                else
                    CarPlayLog::log().debug("Error pushing now playing template " +
                                            (error ? error->description() : std::string()));
            });
    // An episode takes its list, title, filter and order along; a nil order becomes an empty
    // array. Any other object is sent without them, whatever the caller passed.
    Value info;
    if (PlayingInfo::isEpisode(object))
        info = PlayingInfo::playInfoForEpisodeListName(
            object, std::move(listTitle), listPredicate,
            listSortDescriptors.isNil() ? Value::array() : listSortDescriptors, &items, true);
    else
        info = PlayingInfo::playInfoWithStationListName(object, std::nullopt, Value(), Value(),
                                                        nullptr, true);
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this,
                                                         std::move(info));
}

// A podcast opens its episodes and leaves the playing mark where it is. Anything else is played
// and the mark moves: the former row is cleared before lastPlayedItem_ is overwritten. Selecting
// the same row twice clears it, then marks it again.
void CarPlaySceneDelegate::didSelectListItem(car::ListItem& item, const ObjectPtr& object,
                                             const Objects& items,
                                             std::optional<std::string> listTitle,
                                             Completion completion, const Value& listPredicate,
                                             const Value& listSortDescriptors) {
    CarPlayLog::log().debug("Selected item: " + item.text());
    if (PlayingInfo::isPodcast(object)) {
        openPodcast(object);
    } else {
        if (lastPlayedItem_) lastPlayedItem_->setPlaying(false);
        play(object, items, std::move(listTitle), listPredicate, listSortDescriptors);
        item.setPlaying(true);
        lastPlayedItem_ = std::static_pointer_cast<car::ListItem>(item.shared_from_this());
        lastPlayableMO_ = object;
    }
    // Called on both paths, without waiting for the push or for playback.
    if (completion) completion();
}

// The index is checked against the items captured when the row was built: with 5 items, 4 is
// accepted and 5 is ignored, and the completion is called in both cases. The row's text serves as
// list title. No row gets the playing mark, as an artwork has no ListItem.
void CarPlaySceneDelegate::didSelectArtwork(std::size_t index, const Objects& items,
                                            const std::string& rowText, Completion completion) {
    CarPlayLog::log().debug("Selected artwork at index " + std::to_string(index) + ": " + rowText +
                            "!");
    if (index < items.size() && items[index]) {
        const auto& object = items[index];
        if (PlayingInfo::isPodcast(object))
            openPodcast(object);
        else
            play(object, items, rowText);
    }
    if (completion) completion();
}

// The list is built before the controller is checked, so the episode fetch starts even when
// nothing can be pushed. The callback holds podcast and list strongly but the delegate weakly, so
// a push in progress does not keep the delegate alive.
void CarPlaySceneDelegate::openPodcast(const ObjectPtr& podcast) {
    auto list = listTemplate(ImageRowType::PodcastDetails, std::nullopt, podcast);
    if (!interfaceController_) return;
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    interfaceController_->pushTemplate(
        list, true, [weak, podcast, list](bool ok, const std::optional<foundation::Error>& e) {
            if (auto self = weak.lock()) self->episodesPushCompletion(podcast, list, ok, e);
        });
}

void CarPlaySceneDelegate::registerScene() {
    // The older playable-content tree is served beside the template scene.
    CarPlayDataSource::install();
    // The delegate must be owned by a shared_ptr: otherwise weak_from_this would be empty and the
    // row handlers would only complete.
    car::TemplateApplicationScene::registerDelegateClass(
        kClassName, [] { return std::make_shared<CarPlaySceneDelegate>(); });
}

}  // namespace tunora
