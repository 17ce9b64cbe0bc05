// Facts about the listener for the push provider: channel attributes, custom events with
// system names of tags, and the recently heard tags kept in user defaults. Nothing is sent or
// stored without consent for the push provider.
#include <algorithm>

#include "catalogue/EntityManager.h"
#include "foundation/StringUtils.h"
#include "measurement/TNRAppDelegatePush.h"
#include "measurement/TNRPushLog.h"
#include "services/Airship.h"
#include "services/CustomEvent.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

using foundation::StringUtils;
using foundation::Value;
using push_log::defaults;
using push_log::pushLog;

namespace {

// Entries that are not texts, and empty texts, are dropped silently, so callers can take front()
// or join the result without meeting an empty part. The order of the array is kept.
std::vector<std::string> textsOf(const Value& array) {
    std::vector<std::string> texts;
    for (const auto& v : array.arrayValue())
        if (v.isString() && !v.string().empty()) texts.push_back(v.string());
    return texts;
}

// Folds three cases into one nullopt: no text under the key, a value of another type, and an empty
// text. Callers then choose their own fallback, "" for event properties or no action for
// attributes and recent lists.
std::optional<std::string> textOf(const Value& object, std::string_view key) {
    const auto text = object[key].ifString();
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

// An empty list gives an empty text, and entries are not escaped, so a name that holds a comma
// reads as two in the event.
std::string joined(const std::vector<std::string>& parts) {
    return StringUtils::componentsJoinedBy(parts, ",");
}

// A stored list of texts, newest first without duplicates.
class RecentList {
public:
    // Loading keeps the first copy of a repeated text, which is its newest position. The cap is
    // not applied here, so a longer stored list stays whole until store. key is held as a bare
    // pointer and must outlive the object; the callers pass literals.
    RecentList(const char* key, std::size_t cap) : key_(key), cap_(cap) {
        for (const auto& v : defaults().arrayForKey(key).arrayValue())
            if (v.isString() && std::find(items_.begin(), items_.end(), v.string()) == items_.end())
                items_.push_back(v.string());
    }
    // Removing before inserting is what keeps the list free of duplicates: with a, b, c stored,
    // moving c gives c, a, b, and moving d gives d, a, b, c. The change stays in memory until
    // store is called. entry must not refer to an element of items_, since the erase would
    // overwrite it before the insert.
    void moveToFront(const std::string& entry) {
        items_.erase(std::remove(items_.begin(), items_.end(), entry), items_.end());
        items_.insert(items_.begin(), entry);
    }
    // Cuts from the back, so the oldest entries go first: with a cap of 5 and six entries, the
    // sixth is lost. The whole list under the key is replaced.
    void store() {
        if (items_.size() > cap_) items_.resize(cap_);
        Value array = Value::array();
        for (const auto& item : items_) array.append(Value(item));
        defaults().setObject(array, key_);
    }

private:
    const char* key_;
    std::size_t cap_;
    std::vector<std::string> items_;
};

}  // namespace

// --- attributes ---

void TNRAppDelegatePush::setAttribute(std::optional<std::string> value,
                                      std::string_view attribute) {
    // The consent gate for the attribute methods below, which therefore do not check it
    // themselves. A missing value ends here too, so an unnamed station does not overwrite the
    // attribute with an empty text.
    if (!app().cmpAllowsPushProvider() || !value) return;
    pushLog().debug("PushProvider: updateDeviceInfo " + std::string(attribute) + ": " + *value);
    app().trackPushProviderCustomField(*value, attribute);
}

// This method and the ones after it differ only in the attribute key. The keys are the names the
// provider receives, so changing one starts a new attribute instead of renaming the old one.
void TNRAppDelegatePush::trackPushProviderCustomFieldLastListenedStation(
    std::optional<std::string> name) {
    setAttribute(std::move(name), "name_of_last_listened_station");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldLastListenedPodcast(
    std::optional<std::string> name) {
    setAttribute(std::move(name), "name_of_last_listened_podcast");
}
// The key says "continued" while the method says "listened"; listening to a podcast episode is
// what sets it here.
void TNRAppDelegatePush::trackPushProviderCustomFieldLastListenedEpisodeName(
    std::optional<std::string> title) {
    setAttribute(std::move(title), "name_of_last_continued_episode");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldLastAddedFavorite(
    std::optional<std::string> name) {
    setAttribute(std::move(name), "name_of_last_added_favorite_station");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldLastAddedFavoritePodcast(
    std::optional<std::string> name) {
    setAttribute(std::move(name), "name_of_last_added_favorite_podcast");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldUserSetAlarm(std::optional<std::string> name) {
    setAttribute(std::move(name), "user_set_alarm");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldUserSetSleeptimer(
    std::optional<std::string> name) {
    setAttribute(std::move(name), "user_set_sleeptimer");
}
void TNRAppDelegatePush::trackPushProviderCustomFieldUserLastSong(
    std::optional<std::string> title) {
    setAttribute(std::move(title), "name_of_last_listened_song");
}

void TNRAppDelegatePush::trackPushProviderCustomFieldNumberOfFavorites() {
    // No value passes through setAttribute on this path, so consent has to be checked here before
    // the entity manager is asked to report the count.
    if (!app().cmpAllowsPushProvider()) return;
    EntityManager::sharedInstance().reportRadioFavoritesCount();
}

void TNRAppDelegatePush::trackPushProviderCustomFieldNumberOfPodcastFavorites() {
    if (!app().cmpAllowsPushProvider()) return;
    EntityManager::sharedInstance().reportPodcastFavoritesCount();
}

// --- custom events ---

void TNRAppDelegatePush::trackAirshipCustomEvent(std::string_view name, const Value& properties) {
    // Checked again although most callers have done so, because the preroll event relies on this
    // check alone.
    if (!app().cmpAllowsPushProvider()) return;
    // Without a running Airship the event is dropped with a log line; it is not queued for later.
    if (!services::Airship::isFlying()) {
        pushLog().debug("PushProvider: event " + std::string(name) + " not sent (no take-off)");
        return;
    }
    services::CustomEvent event{std::string(name)};
    // A null Value, as the preroll event passes, leaves the event without properties.
    if (properties.isDictionary()) event.setProperties(properties);
    event.track();
}

void TNRAppDelegatePush::trackPushProviderCustomEventListenToStation(const Value& station) {
    // Must stay ahead of the calls below: the helpers that write the recent lists and the start
    // counter do not ask for consent themselves.
    if (!app().cmpAllowsPushProvider()) return;
    trackPushProviderCustomFieldLastListenedStation(textOf(station, "name"));
    // The three helpers with a result do two jobs: they update the stored recent list and return
    // what the event needs. The names are thus looked up once for both uses.
    const std::string genres = trackAirshipGenresStation(station);
    trackAirshipSubdomainStation(station);
    const auto topic = trackAirshipTopicsStation(station);
    const auto family = trackAirshipFamiliesStation(station);
    trackAirshipStationAudioStarts();
    // Missing parts are sent as empty texts, so the event has the same four keys for each station.
    // radio_genre may hold several names joined by commas, while topic and family hold one at
    // most.
    trackAirshipCustomEvent(
        "listen_to_station",
        Value::dictionary({{"radio_topic", topic.value_or("")},
                           {"subdomain", textOf(station, "subdomain").value_or("")},
                           {"radio_genre", genres},
                           {"family", family.value_or("")}}));
}

void TNRAppDelegatePush::trackPushProviderCustomEventListenToPodcast(
    const Value& podcast, std::optional<std::string> episodeId,
    std::optional<std::string> episodeName) {
    // Guards the write to the recent categories further down, which has no check of its own.
    if (!app().cmpAllowsPushProvider()) return;
    trackPushProviderCustomFieldLastListenedEpisodeName(episodeName);
    trackPushProviderCustomFieldLastListenedPodcast(textOf(podcast, "name"));
    const auto categories = trackAirshipCategoriesForPodcast(podcast);
    const auto families = textsOf(podcast["familyNames"]);
    // All matched categories are sent, joined by commas, but only the first family. podcast_id is
    // the subdomain of the podcast, not a numeric id.
    trackAirshipCustomEvent(
        "listen_to_podcast",
        Value::dictionary({{"podcast_category", joined(categories)},
                           {"podcast_id", textOf(podcast, "subdomain").value_or("")},
                           {"podcast_name", textOf(podcast, "name").value_or("")},
                           {"episode_id", episodeId.value_or("")},
                           {"family", families.empty() ? std::string() : families.front()}}));
}

void TNRAppDelegatePush::trackPushProviderCustomEventPrerollStarted() {
    trackAirshipCustomEvent("preroll", Value());
}

void TNRAppDelegatePush::trackPushProviderCustomEventAddStationToFavorites(const Value& station) {
    // Spares the look-ups below when there is no consent; the calls that send something check
    // again.
    if (!app().cmpAllowsPushProvider()) return;
    trackPushProviderCustomFieldLastAddedFavorite(textOf(station, "name"));
    trackPushProviderCustomFieldNumberOfFavorites();
    // Reads the families and, below, the system names directly instead of through the trackAirship
    // helpers, so adding a favourite leaves the recent lists as they are. Those follow listening
    // only.
    const auto families = textsOf(station["familyNames"]);
    trackAirshipCustomEvent(
        "add_station_to_favorites",
        Value::dictionary({{"radio_topic", mainSystemTopicForRadio(station).value_or("")},
                           {"subdomain", textOf(station, "subdomain").value_or("")},
                           {"radio_genre", joined(systemGenresForRadio(station))},
                           {"family", families.empty() ? std::string() : families.front()}}));
}

void TNRAppDelegatePush::trackPushProviderCustomEventAddPodcastToFavorites(const Value& podcast) {
    // Same shape as for stations: the name and count attributes first, then the event, with no
    // change to the recent categories.
    if (!app().cmpAllowsPushProvider()) return;
    trackPushProviderCustomFieldLastAddedFavoritePodcast(textOf(podcast, "name"));
    trackPushProviderCustomFieldNumberOfPodcastFavorites();
    const auto families = textsOf(podcast["familyNames"]);
    trackAirshipCustomEvent(
        "add_podcast_to_favorites",
        Value::dictionary({{"podcast_category", joined(mainSystemCategoriesForPodcast(podcast))},
                           {"podcast_id", textOf(podcast, "subdomain").value_or("")},
                           {"podcast_name", textOf(podcast, "name").value_or("")},
                           {"family", families.empty() ? std::string() : families.front()}}));
}

// --- system names ---

std::optional<std::string> TNRAppDelegatePush::systemEnglishForWord(std::optional<std::string> word,
                                                                    std::string_view listName) {
    // An empty word must not reach the comparison; there is nothing to look up for it.
    if (!word || word->empty() || listName.empty()) return std::nullopt;
    // Equal ignoring case and accents; the word is plain text, never a pattern.
    const std::string folded = StringUtils::folding(*word, true, true);
    // A linear scan of records with "name" and "systemName", where the first equal name decides.
    // "Électro" finds a record named "electro" and yields its systemName. If that record has no
    // systemName the result is nullopt, and later records are not tried.
    for (const auto& record : defaults().arrayForKey(listName).arrayValue()) {
        const auto name = textOf(record, "name");
        if (!name || StringUtils::folding(*name, true, true) != folded) continue;
        return textOf(record, "systemName");
    }
    return std::nullopt;
}

std::vector<std::string> TNRAppDelegatePush::systemGenresForRadio(const Value& station) {
    // Names without a system name are left out, so the result can be shorter than genreNames or
    // empty. The order of the station is kept.
    std::vector<std::string> genres;
    for (const auto& name : textsOf(station["genreNames"]))
        if (auto system = systemEnglishForWord(name, "radioGenres")) genres.push_back(*system);
    return genres;
}

std::optional<std::string> TNRAppDelegatePush::mainSystemTopicForRadio(const Value& station) {
    // The first topic that can be translated wins, not simply the first topic: if topicNames is A,
    // B and only B is in radioTopics, the result is the system name of B.
    for (const auto& name : textsOf(station["topicNames"]))
        if (auto system = systemEnglishForWord(name, "radioTopics")) return system;
    return std::nullopt;
}

std::vector<std::string> TNRAppDelegatePush::mainSystemCategoriesForPodcast(const Value& podcast) {
    // Podcast categories come from topicNames, the same field as station topics, but are looked up
    // in the podcastCategories list.
    std::vector<std::string> categories;
    for (const auto& name : textsOf(podcast["topicNames"]))
        if (auto system = systemEnglishForWord(name, "podcastCategories"))
            categories.push_back(*system);
    return categories;
}

// --- recent tags ---

std::string TNRAppDelegatePush::trackAirshipGenresStation(const Value& station) {
    RecentList recent("TNRRecentRadioGenres", 30);
    const auto genres = systemGenresForRadio(station);
    // Each genre goes to the front in turn, so the last one ends up first: genres pop, rock give a
    // list starting rock, pop. The returned text keeps the station's order, "pop,rock".
    for (const auto& genre : genres) recent.moveToFront(genre);
    recent.store();
    return joined(genres);
}

void TNRAppDelegatePush::trackAirshipSubdomainStation(const Value& station) {
    const auto subdomain = textOf(station, "subdomain");
    // Leaves before the list is loaded, so a station without a subdomain changes nothing.
    if (!subdomain) return;
    RecentList recent("TNRRecentRadioSubdomains", 35);
    recent.moveToFront(*subdomain);
    recent.store();
}

std::optional<std::string> TNRAppDelegatePush::trackAirshipTopicsStation(const Value& station) {
    RecentList recent("TNRRecentRadioTopics", 5);
    // Holds the first translated topic for the event while the loop goes on to record all of them.
    // It is the same topic mainSystemTopicForRadio would return.
    std::optional<std::string> first;
    for (const auto& name : textsOf(station["topicNames"]))
        if (auto system = systemEnglishForWord(name, "radioTopics")) {
            if (!first) first = system;
            recent.moveToFront(*system);
        }
    recent.store();
    return first;
}

std::optional<std::string> TNRAppDelegatePush::trackAirshipFamiliesStation(const Value& station) {
    RecentList recent("TNRRecentRadioFamilies", 35);
    // Families are stored as the station names them; unlike genres and topics they are not
    // translated to system names.
    const auto families = textsOf(station["familyNames"]);
    for (const auto& family : families) recent.moveToFront(family);
    recent.store();
    if (families.empty()) return std::nullopt;
    return families.front();
}

std::vector<std::string> TNRAppDelegatePush::trackAirshipCategoriesForPodcast(
    const Value& podcast) {
    RecentList recent("TNRRecentPodcastCategories", 35);
    // These system names serve both the stored list and the event, so the two cannot differ.
    const auto categories = mainSystemCategoriesForPodcast(podcast);
    for (const auto& category : categories) recent.moveToFront(category);
    recent.store();
    return categories;
}

void TNRAppDelegatePush::trackAirshipStationAudioStarts() {
    // Adds one per listened station event. The counter is kept in user defaults, so it goes on
    // counting across launches.
    defaults().setInteger(defaults().integerForKey("TNRStationAudioStarts") + 1,
                          "TNRStationAudioStarts");
}

}  // namespace tunora
