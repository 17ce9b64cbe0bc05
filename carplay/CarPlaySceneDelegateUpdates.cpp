// How the car's lists follow the catalogue: observers, debounced section updates, the
// refresh of the pushed lists and the now-playing poll of their radios.
#include "backend/RadioRestAPI.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "carplay/CarPlayLog.h"
#include "carplay/CarPlayNotifications.h"
#include "carplay/CarPlaySceneDelegate.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObject.h"
#include "toolkit/Formatter.h"

namespace tunora {

namespace N = CarPlayNotification;
using foundation::NotificationCenter;

namespace {

// Each name here gets its own observer in addObservers and is told apart by name in
// handleNotification, so a new entry also needs a branch there; without one it ends in the debug
// log. NowPlayingSaved and PodcastEpisodesSaved are absent because their observers are bound to
// one pushed list and are set up by the push completions.
const char* const kObserved[] = {
    N::FavoritesUpdated,       N::LastPlayedUpdate,    N::StationChanged,
    N::StreamStatusChanged,    N::RadioTop100Update,   N::AddfreeRadiosUpdated,
    N::DynamicGroupUpdate,     N::LocationUpdateSaved, N::LocationUpdate,
    N::LocalPodcastsUpdate,    N::PodcastTop100Update, N::TrendingPodcastsUpdate,
    N::PlaybackPositionUpdate, N::InageSaved};

// For the poll's log line: {"a", "b"} gives "a, b" and an empty list gives an empty text. The
// separator is left out for as long as nothing has been written.
std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
    return out;
}

}  // namespace

// Must run once the delegate is owned by a shared_ptr; before that weak_from_this is empty and the
// handlers would do nothing. The tokens are appended, so a second call without removeAllObservers
// in between registers a second set, and each notification is then handled twice.
void CarPlaySceneDelegate::addObservers() {
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    for (const char* name : kObserved)
        observers_.push_back(NotificationCenter::defaultCenter().addObserver(
            name, nullptr, NotificationCenter::Delivery::MainQueue,
            [weak](const foundation::Notification& n) {
                // The lock keeps the delegate alive while the notification is handled. Holding a
                // strong pointer in the closure instead would let the notification centre keep the
                // delegate alive for as long as the observer is registered.
                if (auto self = weak.lock()) self->handleNotification(n);
            }));
}

// Covers the observers from addObservers. The now-playing and episode observers have tokens of
// their own and stay registered. Clearing the vector makes a second call harmless and lets
// addObservers start afresh.
void CarPlaySceneDelegate::removeAllObservers() {
    for (const auto& token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

void CarPlaySceneDelegate::removeNowPlayingObserver() {
    if (!nowPlayingObserver_) return;
    NotificationCenter::defaultCenter().removeObserver(nowPlayingObserver_);
    // An empty token marks that nothing is registered, so the guard above turns a repeated call
    // into a no-op.
    nowPlayingObserver_ = {};
    CarPlayLog::timer().debug("Removed nowplaying observer");
}

// Runs on the main queue, as the observers ask for. A notification leads to one of three things: a
// debounced message through schedule, a row rebuilt at once through updateRow, or a request to the
// backend whose result is announced by a later notification.
void CarPlaySceneDelegate::handleNotification(const foundation::Notification& n) {
    CarPlayLog::log().debug("Handling notification: " + n.name);
    const std::string& name = n.name;
    using T = ImageRowType;
    if (name == N::FavoritesUpdated) {
        schedule("updateFavoritesDebounced");
    } else if (name == N::LastPlayedUpdate || name == N::StreamStatusChanged) {
        // These two rows are rebuilt directly, without the debounce, so a burst of these
        // notifications rebuilds them each time.
        updateRow(T::RecentRadios, favoritesTab_);
        updateRow(T::ContinueEpisode, favoritesTab_);
    } else if (name == N::RadioTop100Update) {
        schedule("updateRadioTop100Debounced");
    } else if (name == N::AddfreeRadiosUpdated) {
        schedule("updateVantraRadiosDebounced");
    } else if (name == N::DynamicGroupUpdate) {
        // The highlight lists are only read at connect.
    } else if (name == N::LocationUpdateSaved) {
        schedule("updateLocalRadiosDebounced");
    } else if (name == N::LocationUpdate) {
        // A new location changes no list by itself. It starts the two requests, and the rows
        // follow when LocationUpdateSaved or LocalPodcastsUpdate arrives.
        RadioRestAPI::sharedInstance().fetchLocalStations();
        RadioRestAPI::sharedInstance().fetchPodcastsOfLocalStations();
    } else if (name == N::LocalPodcastsUpdate) {
        schedule("updateLocalPodcastsDebounced");
    } else if (name == N::PodcastTop100Update) {
        schedule("updatePodcastTop100Debounced");
    } else if (name == N::TrendingPodcastsUpdate) {
        schedule("updateTrendingPodcastsDebounced");
    } else if (name == N::PlaybackPositionUpdate) {
        // Without a last played object there is no progress to read, and the continue row is left
        // as it is.
        if (!lastPlayableMO_) return;
        // The item can be absent while the object is known. The row below is rebuilt in both
        // cases.
        if (lastPlayedItem_)
            lastPlayedItem_->setPlaybackProgress(PlayingInfo::playbackProgress(lastPlayableMO_));
        updateRow(T::ContinueEpisode, favoritesTab_);
    } else {
        CarPlayLog::log().debug("Cannot handle notification: " + name);
    }
}

// The message is both the key under which a pending update is cancelled and the command that
// perform compares, so its spelling must match a branch in perform; an unknown one is dropped
// there without a log. As each call restarts the delay, the update runs kDebounceSeconds after the
// last call of a burst.
void CarPlaySceneDelegate::schedule(const std::string& message) {
    // Each message is debounced on its own: a burst of one kind gives one update, and an
    // update of another kind pending meanwhile still runs.
    foundation::dispatch::cancelPreviousPerformRequests(this, message);
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    foundation::dispatch::performAfterDelay(this, message, kDebounceSeconds, [weak, message] {
        if (auto self = weak.lock()) self->perform(message);
    });
}

// Row updates for the radio and podcast tabs take two steps: the row's message rebuilds its
// section, then a message for the whole tab is scheduled. If top 100 and local radios change
// together, both rows are rebuilt, but their two tab messages share one key and give a single
// refresh of the tab.
void CarPlaySceneDelegate::perform(const std::string& message) {
    using T = ImageRowType;
    // Hands a list its own sections again, so that the template takes them as an update. The copy
    // is needed because the sections are moved into the call. The list must not be null.
    auto again = [this](const std::shared_ptr<car::ListTemplate>& list) {
        auto sections = list->sections();
        list->updateSections(std::move(sections));
    };
    if (message == "updateFavoritesDebounced") {
        updateRow(T::FavoriteRadios, favoritesTab_);
        updateRow(T::FavoritePodcasts, favoritesTab_);
        // Both favourite rows are handled under one message, so the tab is refreshed here directly
        // instead of through a second debounce.
        again(favoritesTab_);
    } else if (message == "updateRadioTop100Debounced") {
        updateRow(T::TopRadios, radioTab_);
        schedule("updateRadioTabDebounced");
    } else if (message == "updateLocalRadiosDebounced") {
        updateRow(T::LocalRadios, radioTab_);
        schedule("updateRadioTabDebounced");
    } else if (message == "updateVantraRadiosDebounced") {
        updateRow(T::AdFreeRadios, radioTab_);
        schedule("updateRadioTabDebounced");
    } else if (message == "updatePodcastTop100Debounced") {
        updateRow(T::TopPodcasts, podcastTab_);
        schedule("updatePodcastTabDebounced");
    } else if (message == "updateTrendingPodcastsDebounced") {
        updateRow(T::TrendingPodcasts, podcastTab_);
        schedule("updatePodcastTabDebounced");
    } else if (message == "updateLocalPodcastsDebounced") {
        updateRow(T::LocalPodcasts, podcastTab_);
        schedule("updatePodcastTabDebounced");
    } else if (message == "updateRadioTabDebounced") {
        again(radioTab_);
    } else if (message == "updatePodcastTabDebounced") {
        again(podcastTab_);
    }
}

// Finds where a kind stands now, not where the layout first put it. The first row's user info is
// compared with the kind's name: if the first row of section 2 carries "TopRadios", TopRadios
// gives 2. Sections without rows cannot be matched that way and are looked up in sectionKinds_, by
// the same index.
std::optional<std::size_t> CarPlaySceneDelegate::sectionIndex(
    ImageRowType type, const std::shared_ptr<car::ListTemplate>& list) const {
    if (!list) return std::nullopt;
    const auto& sections = list->sections();
    const std::string name = imageRowTypeName(type);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& items = sections[i].items();
        // The emptiness test must come first, since front() on an empty section is undefined. The
        // first match wins.
        if (!items.empty() && items.front()->userInfo().stringValue() == name) return i;
    }
    // A section built without rows keeps its kind beside the template.
    if (auto kinds = sectionKinds_.find(list.get()); kinds != sectionKinds_.end())
        for (std::size_t i = 0; i < kinds->second.size() && i < sections.size(); ++i)
            if (kinds->second[i] == type && sections[i].items().empty()) return i;
    // No such section, which updateRow takes as nothing to do.
    return std::nullopt;
}

// Replaces one section of a list and keeps the others. The section is rebuilt in a copy of the
// list's sections, which goes back through setSections together with the matching kinds, so that
// sectionIndex finds the section again even if it came out empty.
void CarPlaySceneDelegate::updateRow(ImageRowType type,
                                     const std::shared_ptr<car::ListTemplate>& list) {
    using T = ImageRowType;
    CarPlayLog::log().debug(std::string("Trying update for row type ") + imageRowTypeName(type));
    // These four kinds are not refreshed through this path; a call for one of them ends before the
    // list is searched.
    if (type == T::DownloadedEpisodes || type == T::NewEpisodes ||
        type == T::RecentlyPlayedEpisodes || type == T::EpisodesPlaylist)
        return;
    auto index = sectionIndex(type, list);
    if (!index) {
        CarPlayLog::log().debug(std::string("No row for type ") + imageRowTypeName(type));
        return;
    }
    CarPlayLog::log().debug(std::string("Updating row type ") + imageRowTypeName(type) + " at " +
                            std::to_string(*index));
    auto sections = list->sections();
    // The header is carried over from the section being replaced, because the last branch below
    // builds a new section and would lose it. The two local kinds take theirs anew from Formatter.
    std::optional<std::string> header = sections[*index].header();
    if (type == T::LocalRadios) header = Formatter::localRadioListTitle();
    if (type == T::LocalPodcasts) header = Formatter::localPodcastListTitle();
    car::ListSection fresh;
    if (type == T::ContinueEpisode) {
        fresh = continueListeningSection();
    } else if (type == T::RecentRadios) {
        // As the tab's layout builds it: a header with rows, nothing without.
        fresh = optionalImageSection(
            type, foundation::LocalizedString("tnr_label_recentlyListened_stations"),
            "No recent radios to display");
    } else if (type == T::AdFreeRadios) {
        fresh = optionalImageSection(type, headlineOfAdfreeRadios(), "No vantra radios to display");
    } else {
        // The row or its placeholder fills the section, so it has an item whose kind can be looked
        // up, unlike the optional sections above.
        fresh = car::ListSection({rowOrPlaceholder(imageRow(type))}, header);
    }
    sections[*index] = std::move(fresh);
    // A list with no recorded kinds yet gets an empty entry here. The resize then makes the index
    // valid: with 4 sections, index 2 and nothing recorded, the vector grows to 4 entries and the
    // third is set.
    auto kinds = sectionKinds_[list.get()];
    kinds.resize(sections.size());
    kinds[*index] = type;
    setSections(list, std::move(sections), std::move(kinds));
}

// Makes the list just pushed the one that follows now-playing changes. There is one token for
// this, so a further push takes the role from the list before. The type, group name and index are
// kept in the closure because each notification rebuilds the list from them.
void CarPlaySceneDelegate::listPushCompletion(ImageRowType type,
                                              std::optional<std::string> groupName,
                                              std::optional<std::size_t> listIndex,
                                              const std::shared_ptr<car::ListTemplate>& pushed,
                                              bool ok,
                                              const std::optional<foundation::Error>& error) {
    if (!ok) {
        CarPlayLog::log().debug("Error pushing list " + (error ? error->description() : ""));
        return;
    }
    CarPlayLog::log().debug("Pushed list successfully");
    if (interfaceController_ && interfaceController_->topTemplate())
        CarPlayLog::log().debug(std::string("top template = ") +
                                interfaceController_->topTemplate()->className());
    // The old observer has to go before its token is overwritten below; otherwise it would stay
    // registered with nothing left to remove it by.
    removeNowPlayingObserver();
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    // Held weakly so the observer does not keep a list alive after it has left the screen. Once
    // the list is gone, the handler returns early.
    std::weak_ptr<car::ListTemplate> weakList = pushed;
    nowPlayingObserver_ = NotificationCenter::defaultCenter().addObserver(
        N::NowPlayingSaved, nullptr, NotificationCenter::Delivery::MainQueue,
        [weak, weakList, type, groupName, listIndex](const foundation::Notification&) {
            auto self = weak.lock();
            auto list = weakList.lock();
            if (!self || !list) return;
            CarPlayLog::timer().debug(std::string("Handling nowplaying notification, updating ") +
                                      imageRowTypeName(type));
            // A new template is built just for its sections, which are put into the list already
            // pushed. The shown template stays the same object, so nothing has to be pushed again.
            auto fresh = self->listTemplate(type, std::nullopt, nullptr, groupName, listIndex);
            list->updateSections(fresh->sections());
        });
    // Asks for now playing at once instead of waiting for the next tick. It comes after the
    // observer is registered, so the answer finds it in place.
    if (radioTimer_) radioTimer_->fire();
}

// Follows the same pattern as listPushCompletion, for a podcast's episodes: register an observer
// bound to the pushed list, then request the data. It has its own token, so it does not disturb
// the now-playing observer.
void CarPlaySceneDelegate::episodesPushCompletion(const ObjectPtr& podcast,
                                                  const std::shared_ptr<car::ListTemplate>& pushed,
                                                  bool ok,
                                                  const std::optional<foundation::Error>& error) {
    if (!ok) {
        CarPlayLog::log().debug("Error pushing list " + (error ? error->description() : ""));
        return;
    }
    CarPlayLog::log().debug("Pushed episodes list of podcast successfully");
    if (interfaceController_ && interfaceController_->topTemplate())
        CarPlayLog::log().debug(std::string("top template = ") +
                                interfaceController_->topTemplate()->className());
    // The token is not cleared here because it is assigned again right below.
    if (episodeObserver_) {
        NotificationCenter::defaultCenter().removeObserver(episodeObserver_);
        CarPlayLog::log().debug("Removed episode observer");
    }
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    std::weak_ptr<car::ListTemplate> weakList = pushed;
    episodeObserver_ = NotificationCenter::defaultCenter().addObserver(
        N::PodcastEpisodesSaved, nullptr, NotificationCenter::Delivery::MainQueue,
        [weak, weakList, podcast](const foundation::Notification& n) {
            auto self = weak.lock();
            auto list = weakList.lock();
            if (!self || !list) return;
            CarPlayLog::log().debug("Handling notification: " + n.name);
            auto fresh = self->listTemplate(ImageRowType::PodcastDetails, std::nullopt, podcast);
            list->updateSections(fresh->sections());
        });
    // Requested last, so that the observer above is already there when the episodes are saved and
    // announced.
    RadioRestAPI::sharedInstance().fetchPodcastEpisodesForPodcast(
        podcast->valueForKey("subdomain").stringValue(), 0, 20, 120, true);
}

// Keeps a timer that is still valid, so calling this for another list neither restarts the
// interval nor adds a second timer. The title is used for the log alone.
void CarPlaySceneDelegate::startPoll(const std::string& title) {
    if (radioTimer_ && radioTimer_->isValid()) return;
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    // Repeats until endPoll. The ids are read from the delegate at each tick rather than captured,
    // so a change of radioIds_ takes effect without a new timer.
    radioTimer_ = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), kPollSeconds, true, [weak](foundation::Timer&) {
            auto self = weak.lock();
            if (!self) return;
            CarPlayLog::timer().debug("Fetching now playing with timer for " +
                                      joined(self->radioIds_));
            RadioRestAPI::sharedInstance().fetchNowPlayingForStationSubdomains(self->radioIds_);
        });
    CarPlayLog::timer().debug("Adding now playing timer for radios in " + title);
    CarPlayLog::timer().debug("Initial fetch of now playing before timer fires in " + title);
}

// Invalidating comes before the reset, which by itself would just drop the delegate's reference.
// Afterwards startPoll creates a new timer; a second call here does nothing.
void CarPlaySceneDelegate::endPoll(const std::string& where) {
    if (!radioTimer_) return;
    radioTimer_->invalidate();
    radioTimer_.reset();
    CarPlayLog::timer().debug("Invalidated and removed now playing timer for radios in " + where);
}

}  // namespace tunora
