// The chosen interests turned into the station and podcast discover lists.
#include <utility>

#include "backend/RemoteConfigIngest.h"
#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingLog.h"
#include "services/RemoteConfig.h"
#include "services/RemoteConfigValue.h"

namespace tunora {

using foundation::Value;
using onboarding_log::defaults;
using onboarding_log::log;

namespace {

// The member pointer lets one function read any of a tag's lists. `tagType` goes into the saved
// entries, while `logName` is used only for the log.
struct Field {
    std::optional<std::vector<std::string>> OnboardingConfig::Tag::*member;
    const char* tagType;
    const char* logName;
};

// The table order is the order of a tag's station entries: its cities come first and its topics
// last.
constexpr Field kStationFields[] = {
    {&OnboardingConfig::Tag::cities, "cities", "city"},
    {&OnboardingConfig::Tag::countries, "countries", "country"},
    {&OnboardingConfig::Tag::genres, "genres", "genre"},
    {&OnboardingConfig::Tag::languages, "languages", "language"},
    {&OnboardingConfig::Tag::topics, "topics", "topic"},
};
constexpr Field kPodcastField{&OnboardingConfig::Tag::categories, "categories", "category"};

// Adds one entry per value and does not look for repeats: two chosen tags with the same genre give
// two entries, and topUp() counts both.
void appendField(const OnboardingConfig::Tag& tag, const Field& field, Value& list) {
    const auto& values = tag.*(field.member);
    if (!values) return;
    long position = 0;
    for (const auto& value : *values) {
        log().debug(std::string("Found interest: ") + field.logName + " '" + value +
                    "' at position " + std::to_string(position++));
        list.append(Value::dictionary({{"tagType", field.tagType}, {"systemName", value}}));
    }
}

// Tops `list` up to `minimum` from the default list of the remote parameter, skipping
// defaults whose system name is already in the list.
void topUp(Value& list, long long minimum, const char* parameter, const char* kind) {
    if (static_cast<long long>(list.count()) >= minimum) {
        log().debug(std::string("No additional standard recommended ") + kind +
                    " needed to be appended");
        return;
    }
    const auto value =
        RemoteConfigIngest::sharedInstance().remoteConfig().configValueForKey(parameter);
    if (value.stringValue().empty()) return;
    const Value defaultsList = value.JSONValue();
    if (!defaultsList.isArray()) return;
    // With one entry "jazz" and a minimum of 3, two are needed. From the defaults jazz, rock,
    // news, pop the loop skips jazz, appends rock and news, and stops. If the defaults run out
    // earlier, the list stays below the minimum.
    const long long needed = minimum - static_cast<long long>(list.count());
    log().debug(std::to_string(needed) + " additional standard recommended " + kind +
                " needed to be appended");
    // Collected before anything is appended, so defaults are compared with the entries from the
    // chosen tags and not with one another.
    std::vector<std::string> present;
    for (const auto& entry : list.arrayValue())
        if (entry["systemName"].isString()) present.push_back(entry["systemName"].stringValue());
    long long appended = 0;
    for (const auto& entry : defaultsList.arrayValue()) {
        if (appended >= needed) break;
        if (!entry.isDictionary()) continue;
        const Value& name = entry["systemName"];
        bool taken = false;
        // A default without a text system name cannot match anything, so it is appended.
        if (name.isString())
            for (const auto& p : present)
                if (p == name.string()) taken = true;
        if (taken) continue;
        list.append(entry);
        ++appended;
    }
}

}  // namespace

void OnboardingConfig::updateDiscoverListsWithSelectedTagRows(const std::set<long long>& rows) {
    auto& d = defaults();
    // The tags are empty when saveOnboardingConfig() has not filled them in this object, so the
    // copy it stored earlier is tried.
    if (interestTags.empty()) {
        log().debug("Interests were not available");
        if (auto data = d.dataForKey(kInterestTagsDataKey)) {
            const std::string text(data->begin(), data->end());
            if (auto parsed = foundation::json::parse(std::string_view(text));
                parsed && parsed->isArray()) {
                std::vector<Tag> tags;
                bool ok = true;
                for (const auto& item : parsed->arrayValue()) {
                    auto tag = decodeTag(item);
                    if (!tag) {
                        // One bad tag discards the whole stored list. Leaving out just that tag
                        // would shift the later ones, and the rows would then pick the wrong
                        // interests.
                        ok = false;
                        break;
                    }
                    tags.push_back(std::move(*tag));
                }
                if (ok) interestTags = std::move(tags);
            }
        }
    }

    // Ascending rows (the set's order); a row outside the tags is skipped.
    std::vector<const Tag*> chosen;
    std::string names;
    for (long long row : rows) {
        if (row < 0 || row >= static_cast<long long>(interestTags.size())) continue;
        // These pointers stay valid because `interestTags` is not changed again in this method.
        chosen.push_back(&interestTags[static_cast<std::size_t>(row)]);
        names += (names.empty() ? "" : ", ") + interestTags[static_cast<std::size_t>(row)].name;
    }
    log().debug("selectedInterests: [" + names + "]");

    Value ids = Value::array();
    for (const Tag* tag : chosen) {
        const std::string id = tag->id.value_or(kEmptyInterestId);
        // A tag without an id, or with the placeholder id, is left out of the stored ids but still
        // adds to the lists below.
        if (id != kEmptyInterestId) ids.append(Value(id));
    }
    d.setObject(ids, kSelectedInterestsKey);

    Value stations = Value::array();
    Value podcasts = Value::array();
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        log().debug("Found " + chosen[i]->name + " at position " + std::to_string(i));
        for (const auto& field : kStationFields) appendField(*chosen[i], field, stations);
        appendField(*chosen[i], kPodcastField, podcasts);
    }
    // Topping up comes after all chosen tags, so defaults stand last. Entries are counted, not
    // tags: one tag with two cities and a genre already meets a minimum of 3.
    topUp(stations, minRadioDiscoverLists, "station_discover_selection_default", "radios");
    topUp(podcasts, minPodcastDiscoverLists, "podcast_discover_selection_default", "podcasts");

    d.setBool(true, kStationsAreSearchResultsKey);
    d.setBool(true, kPodcastsAreSearchResultsKey);
    // Copied before the lists are moved away two lines below.
    lastStations_ = stations;
    lastPodcasts_ = podcasts;
    saveDiscoverLists(std::move(stations), std::move(podcasts));
}

void OnboardingConfig::saveDiscoverLists(Value stations, Value podcasts) {
    // A save clears both groups and writes them later on a private context: the next one
    // starts only after it has landed, so quick toggles cannot mix groups; of the toggles
    // made meanwhile only the newest is saved.
    if (saving_) {
        waiting_ = std::make_pair(std::move(stations), std::move(podcasts));
        return;
    }
    saving_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Runs when the store reports the end of the save, so it first goes over to the main thread,
    // where `saving_` and `waiting_` are used. The weak flag is tested there, since the object may
    // be gone by then.
    auto done = [this, alive] {
        foundation::dispatch::mainAsync([this, alive] {
            if (alive.lock() && *alive.lock()) saveFinished();
        });
    };
    // Off the main thread: the store's clean-up waits for its write lock.
    foundation::dispatch::globalAsync(
        [stations = std::move(stations), podcasts = std::move(podcasts), done] {
            // The shared pointer is captured by the callback below, which keeps the manager alive
            // until the podcast save has been started.
            auto manager = EntityManager::sharedInstance().shared_from_this();
            // The podcast lists are saved from the completion of the station lists, and `done`
            // goes with the second save, so the next pair cannot start between the two.
            manager->saveInterestRadioLists(stations, [manager, podcasts, done] {
                manager->saveInterestPodcastLists(podcasts, done);
            });
        });
}

void OnboardingConfig::saveFinished() {
    // Cleared before the waiting pair is handed on; otherwise saveDiscoverLists() would only put
    // it back into `waiting_`.
    saving_ = false;
    if (!waiting_) return;
    auto next = std::move(*waiting_);
    // A moved-from optional still counts as engaged. Without the reset isSavingDiscoverLists()
    // would stay true, and the emptied pair would be saved after this one.
    waiting_.reset();
    saveDiscoverLists(std::move(next.first), std::move(next.second));
}

}  // namespace tunora
