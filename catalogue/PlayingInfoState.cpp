// State tests and display texts of stations, podcasts and episodes (rows, players, details).
#include <algorithm>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/DateComponents.h"
#include "foundation/PropertyList.h"
#include "foundation/StringUtils.h"
#include "playback/Player.h"
#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/Formatter.h"

namespace tunora::PlayingInfo {
namespace {

using catalogue_log::fmt;
using foundation::Value;

// The limit is inclusive: an episode published 7 days ago is still new, one published 8 days ago
// is not.
constexpr long kNewEpisodeDays = 7;
// An episode counts as finished this many seconds before its end: with a length of 600, position
// 595 is complete and 594 is not.
constexpr long long kCompletedMarginSeconds = 5;
// Lookup keys for localised strings, so they must match the string tables letter for letter.
constexpr const char* kCompletedKey = "tnr_episode_playing_completed";
constexpr const char* kRemainingKey = "tnr_episode_remaing_time";

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// Reads an attribute only when the entity declares it, otherwise gives an empty Value. This lets
// the functions below be called with stations and episodes alike.
Value playingInfoStateAttr(const store::ManagedObject& object, std::string_view key) {
    if (!object.entity().attributeNamed(key)) return {};
    return object.valueForKey(key);
}

std::string playingInfoStateText(const store::ManagedObject& object, std::string_view key) {
    const Value v = playingInfoStateAttr(object, key);
    return v.isString() ? v.string() : std::string();
}

bool isStation(const ObjectPtr& o) { return o && o->entityName() == "Station"; }

// The names of the related objects, sorted as the listener's language sorts, joined by ", ".
std::string sortedNames(const store::ManagedObject& object, std::string_view relationship) {
    std::vector<std::string> names;
    // An undeclared relationship leaves the list empty, and related objects whose name is not a
    // string are left out.
    if (object.entity().relationshipNamed(relationship))
        for (const auto& o : object.objectsValueForKey(relationship))
            if (auto n = o->valueForKey("name"); n.isString()) names.push_back(n.string());
    // Case is ignored, so "pop" and "Jazz" come out as "Jazz, pop" and not in byte order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return foundation::StringUtils::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// A missing set, as when there is no user, counts as not containing the object.
bool inOrderedSet(const std::optional<store::MutableOrderedSet>& set, const ObjectPtr& object) {
    return set && set->containsObject(object);
}

// Seconds of the episode's duration text; nothing when it is empty or unreadable.
std::optional<long long> durationSeconds(const store::ManagedObject& episode) {
    const std::string duration = playingInfoStateText(episode, "duration");
    if (duration.empty()) return std::nullopt;
    return Formatter::totalSecondsForDurationString(duration);
}

// An episode is new while its isNew flag is set, it has never been played, and it is recent
// enough. An episode without a publishing date cannot age, so it stays new until the flag or a
// play ends that.
bool isNewEpisodeObject(const store::ManagedObject& episode) {
    if (!playingInfoStateAttr(episode, "isNew").boolValue()) return false;
    if (!playingInfoStateAttr(episode, "lastPlayed").isNil()) return false;
    const Value published = playingInfoStateAttr(episode, "published");
    if (!published.isDate()) return true;
    const auto& calendar = foundation::Calendar::current();
    const auto between = calendar.componentsBetween(foundation::CalendarUnitDay, published.date(),
                                                    foundation::Clock::current().now());
    // Only whole days are counted, so 7 days and 20 hours still gives 7. A future date gives zero
    // or a negative number and therefore also passes.
    return between.day.value_or(0) <= kNewEpisodeDays;
}

}  // namespace

bool isPodcastPlaylist(const ObjectPtr& object) {
    if (!object) return false;
    // A null object returns quietly above, while an object of another entity is logged, since
    // asking this of it points to a mistake in the caller.
    if (!isStation(object)) {
        generalLog().debug("Only podcasts stations can be playlists.");
        return false;
    }
    return playingInfoStateAttr(*object, "isPlaylist").boolValue();
}

bool isPlaying(const ObjectPtr& object) {
    if (!object) return false;
    const auto status = playingInfoStateAttr(*object, "streamPlayingStatus").integerValue();
    // Two status values count as playing; every other one, including the 0 of an unset attribute,
    // does not.
    return status == 1 || status == 2;
}

bool isStationBookmark(const ObjectPtr& object) {
    if (!object) return false;
    auto& em = EntityManager::sharedInstance();
    // Stations and podcasts are kept in separate lists, so both are searched and the caller need
    // not know which kind it holds.
    return inOrderedSet(em.favoriteStations(), object) ||
           inOrderedSet(em.favoritePodcasts(), object);
}

bool isEpisodeInUserPlaylist(const ObjectPtr& object) {
    if (!object) return false;
    return inOrderedSet(EntityManager::sharedInstance().episodesInUserPlaylist(), object);
}

bool isNewEpisode(const ObjectPtr& object) {
    if (!object) return false;
    if (!isEpisode(object)) {
        generalLog().debug("Only PodcastEpisodes can check isNewEpisode.");
        return false;
    }
    return isNewEpisodeObject(*object);
}

// Walks all the podcast's episodes on each call and applies the same test as isNewEpisode; radio
// stations give 0.
unsigned long numberOfNewEpisodes(const ObjectPtr& object) {
    if (!object) return 0;
    if (!isStation(object)) {
        generalLog().debug("Only stations can count number of episodes.");
        return 0;
    }
    if (!isPodcast(object)) return 0;
    unsigned long count = 0;
    for (const auto& e : object->objectsValueForKey("podcastEpisodes"))
        if (isNewEpisodeObject(*e)) ++count;
    return count;
}

// Gives a fraction from 0 to 1. The completed flag wins before the duration is read, so a finished
// episode shows 1 even when its duration is missing or unreadable. With a duration of 600,
// position 300 gives 0.5 and position 595 gives 1.
float playbackProgress(const ObjectPtr& object) {
    if (!isEpisode(object)) return 0;
    if (playingInfoStateAttr(*object, "completed").boolValue()) return 1;
    const auto total = durationSeconds(*object);
    if (!total || *total <= 0) return 0;
    const long long position = playingInfoStateAttr(*object, "lastPlayedPosition").integerValue();
    if (position >= *total - kCompletedMarginSeconds) return 1;
    if (position <= 0) return 0;
    // Divides as double, since dividing the two integers would give 0 for every position before
    // the end.
    return static_cast<float>(static_cast<double>(position) / static_cast<double>(*total));
}

// Puts the country on the first line and the sorted genres on the second. Without a country the
// text is empty, even if the station has genres.
std::string countryAndGenresLabelText(const ObjectPtr& object) {
    if (!isRadio(object)) return {};
    const std::string country = playingInfoStateText(*object, "country");
    if (country.empty()) return {};
    return fmt("%@\n%@", {country, sortedNames(*object, "genres")});
}

std::string podcastDescriptionText(const ObjectPtr& object) {
    if (!isStation(object) || !isPodcast(object)) return {};
    return sortedNames(*object, "topics");
}

// Starts from the stored position and replaces it with the player's live time when this episode is
// the one loaded there, so a visible row keeps up with playback.
std::string subtitleForEpisodeMO(const ObjectPtr& episode) {
    if (!episode) return {};
    long long position = playingInfoStateAttr(*episode, "lastPlayedPosition").integerValue();
    // Titles repeat across podcasts ("Trailer", "Folge 1"): the player's episode is the same
    // one only when the ids match.
    if (auto current = Player::sharedInstance().episodeMO()) {
        const std::string id = playingInfoStateText(*episode, "id");
        // The same object matches at once. Two objects match by id only if the id is not empty,
        // otherwise any two episodes without ids would be taken for the same one.
        if (current == episode || (!id.empty() && playingInfoStateText(*current, "id") == id))
            position = Player::currentTime();
    }
    return subtitleForCurrentTime(position, episode);
}

std::string subtitleForCurrentTime(long long seconds, const ObjectPtr& episode) {
    if (!episode) return {};
    const Value published = playingInfoStateAttr(*episode, "published");
    // An episode without a date shows its time alone.
    const std::string day = published.isDate() ? Formatter::dayNameRelative(published.date()) : "";
    const std::string duration = playingInfoStateText(*episode, "duration");
    if (duration.empty()) return day;
    // An unreadable duration becomes 0, which the first branch below turns into an empty time.
    const long long total = Formatter::totalSecondsForDurationString(duration).value_or(0);
    std::string time;
    using Style = foundation::DateComponentsFormatter::UnitsStyle;
    // The order of the branches matters: completion is tested before the start of playback, so a
    // completed episode with position 0 is not shown as unplayed. With a total of 1800, second 0
    // shows the full 1800, second 600 shows 1200 remaining, and second 1795 shows the completed
    // text.
    if (total < 1)
        time.clear();
    else if (playingInfoStateAttr(*episode, "completed").boolValue() ||
             seconds >= total - kCompletedMarginSeconds)
        time = foundation::LocalizedString(kCompletedKey);
    else if (seconds < 1)
        time = Formatter::formattedTimeStringFromSeconds(total, Style::Short);
    else
        time = foundation::LocalizedStringWithFormat(
            kRemainingKey,
            {Formatter::formattedTimeStringFromSeconds(total - seconds, Style::Short)});
    if (day.empty()) return time;
    return fmt("%@   %@", {day, time});
}

std::optional<std::vector<std::string>> families(const ObjectPtr& object) {
    if (!object) return std::nullopt;
    return families(playingInfoStateAttr(*object, "familiesData"),
                    playingInfoStateAttr(*object, "family"));
}

// Prefers the serialised list in data and falls back to the single family name. Data that is
// empty, unreadable, not an array or without any strings leads to the fallback.
std::optional<std::vector<std::string>> families(const Value& data, const Value& familyValue) {
    if (data.isData() && !data.data().empty()) {
        auto doc = foundation::plist::read(std::string_view(
            reinterpret_cast<const char*>(data.data().data()), data.data().size()));
        if (doc.ok() && doc->value.isArray()) {
            std::vector<std::string> names;
            for (const auto& v : doc->value.arrayValue())
                if (v.isString()) names.push_back(v.string());
            // Returned only when a name was found, so a present result always holds at least one
            // entry and callers need to test only for nullopt.
            if (!names.empty()) return names;
        }
    }
    const std::string family = familyValue.isString() ? familyValue.string() : std::string();
    if (!family.empty()) return std::vector<std::string>{family};
    return std::nullopt;
}

}  // namespace tunora::PlayingInfo
