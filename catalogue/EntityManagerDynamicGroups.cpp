// Dynamic groups of lists and tag results (recommendations, interests, highlights), editor
// tips, recommended stations and the sponsored entries of native ads.
#include <functional>

#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "catalogue/SaveDone.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

// The group names below do double duty: they are stored in the dynamicGroup attribute and are the
// user defaults key for the name list, so a renamed constant no longer matches objects marked
// under the old name and cleaning passes them by.
constexpr const char* kStationGroup = "StationRecommendations";
constexpr const char* kPodcastGroup = "PodcastRecommendations";
constexpr const char* kHighlights = "highlights";
// Caps how many entries of an answer saveRecommendedStations marks. Ids past the cap are still
// checked against the store and requested when missing.
constexpr std::size_t kMaxRecommended = 12;

using catalogue_log::fmt;
using catalogue_log::modelLog;

foundation::UserDefaults& entityManagerDynamicGroupsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Lets lookups on a malformed answer end in a null value instead of indexing something that is not
// a dictionary. The result is a reference, so the value passed in has to outlive it.
const Value& entityManagerDynamicGroupsAt(const Value& v, std::string_view key) {
    return v.isDictionary() ? v[key] : Value::null();
}

// Turns an explicit JSON null into an empty Value, the form used here to clear an attribute, so
// that no JSON null object reaches the store.
Value entityManagerDynamicGroupsOrNil(const Value& v) { return v.isJsonNull() ? Value() : v; }

// A missing or non-string date goes to the formatter as nullopt, which keeps "no date given"
// distinct from an empty text.
std::optional<foundation::Date> lastModifiedOf(const Value& entry) {
    const Value& text = entityManagerDynamicGroupsAt(entry, "lastModified");
    return Formatter::dateForLastModifiedStringWithZeros(
        text.isString() ? std::optional<std::string_view>(text.string()) : std::nullopt);
}

// Ids of an array, nulls and non-strings dropped; nothing when it is not an array.
std::optional<std::vector<std::string>> idsOf(const Value& v) {
    // A nil value counts as an empty list, so a highlight may carry just stations or just
    // podcasts. Another non-array, such as a plain string, yields nullopt, and
    // saveHighlightStations then rejects the whole answer.
    if (v.isNil()) return std::vector<std::string>{};
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> ids;
    // Order and duplicates survive the filter: ["a", 5, "", "a"] becomes ["a", "a"].
    for (const auto& item : v.arrayValue())
        if (item.isString() && !item.string().empty()) ids.push_back(item.string());
    return ids;
}

}  // namespace

// With both flags off, the names come from the answer's "values" array and end up as StationList
// objects instead of search results.
void EntityManager::saveRecommendedStationLists(const Value& answer, unsigned stationType) {
    saveRecommendedStationLists(answer, stationType, false, false);
}

// With both flags on, the answer itself is the array, its entries carry systemName, tagType and
// marketingName, and the group is built from SearchResult objects.
void EntityManager::saveInterestRadioLists(const Value& answer, std::function<void()> done) {
    saveRecommendedStationLists(answer, kTypeRadio, true, true, std::move(done));
}

// Works like the radio variant, but the podcast type makes the shared method turn names into slugs
// and use "categories" as the tag type, whatever tagType the entry holds.
void EntityManager::saveInterestPodcastLists(const Value& answer, std::function<void()> done) {
    saveRecommendedStationLists(answer, kTypePodcast, true, true, std::move(done));
}

// Replaces a recommendation group in three steps: unmark the old members and wait for that, store
// the new name list in user defaults, then mark the new members on a private context while asking
// the API for their contents. The optional done runs on the caller's thread when there is no
// context, otherwise on the context's queue after the save.
void EntityManager::saveRecommendedStationLists(const Value& answer, unsigned stationType,
                                                bool asSearchResults, bool fromRemoteConfig,
                                                std::function<void()> done) {
    const bool podcast = stationType == kTypePodcast;
    const std::string group = podcast ? kPodcastGroup : kStationGroup;
    // Both entities are cleaned although just one is about to be filled, because lists and search
    // results share the group name. Cleaning one alone would leave old members behind when the
    // source switches between them. The calls wait, so they cannot wipe the marks set further
    // down.
    cleanStationTagSearchResultsForDynamicGroup(group);
    cleanStationListsForDynamicGroup(group);
    if (fromRemoteConfig) RadioRestAPI::sharedInstance().resetThrottlingForURLsContaining("by-tag");

    foundation::Array names;
    if (fromRemoteConfig) {
        // An entry without a systemName still adds a nil to names. That keeps names[i] and
        // answer[i] on the same index, which the block below needs to pick the matching tagType
        // and marketingName.
        if (answer.isArray())
            for (const auto& entry : answer.arrayValue())
                names.push_back(entityManagerDynamicGroupsOrNil(
                    entityManagerDynamicGroupsAt(entry, "systemName")));
    } else if (entityManagerDynamicGroupsAt(answer, "values").isArray()) {
        names = entityManagerDynamicGroupsAt(answer, "values").arrayValue();
    }
    // Stored before the context is known to exist and even when names is empty, so an answer
    // without usable entries replaces the previous list with an empty one.
    entityManagerDynamicGroupsDefaults().setObject(Value(names), group);

    auto context = createPrivateContext();
    if (!context) {
        // A caller waiting for done would otherwise never hear back, since the block below is not
        // queued on this path.
        if (done) done();
        return;
    }
    // The block runs later, so it holds the manager and context through shared pointers and the
    // answer and names as copies. References to the parameters would dangle by then.
    context->perform([this, self = shared_from_this(), context, answer, names, group, stationType,
                      podcast, asSearchResults, done = std::move(done)] {
        const auto client = RadioRestAPI::sharedPointer();  // held: the block may outlive a swap
        auto& api = *client;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Blank and nil names are skipped while i moves on, so positions may have gaps:
            // ["ROCK", nil, "JAZZ"] is stored with positions 0 and 2.
            if (!names[i].isString() || names[i].string().empty()) continue;
            // Trending podcasts have their own shelf; the gap keeps the other positions.
            if (names[i].string() == "TRENDING_PODCASTS") continue;
            // The slug is made after the comparison with TRENDING_PODCASTS, which is written in
            // the raw form of the name.
            const std::string name =
                podcast ? Formatter::systemNameToSlug(names[i].string()) : names[i].string();
            if (asSearchResults) {
                // The bounds check matters when search results are wanted from a "values" answer:
                // the answer is then a dictionary, so there is no matching entry and the tag type
                // and marketing name stay blank.
                const Value& entry = answer.isArray() && i < answer.arrayValue().size()
                                         ? answer.arrayValue()[i]
                                         : Value::null();
                const std::string tagType =
                    podcast ? std::string("categories")
                            : entityManagerDynamicGroupsAt(entry, "tagType").stringValue();
                auto result = searchResultForTagType(tagType, name, stationType, context);
                if (!result) continue;
                result->setValueForKey("marketingName",
                                       entityManagerDynamicGroupsOrNil(
                                           entityManagerDynamicGroupsAt(entry, "marketingName")));
                result->setValueForKey("dynamicGroup", Value(group));
                // The position is more than sort order. cleanDynamicGroup finds members by group
                // and non-nil position, so an object with a group but no position would stay in
                // the group for good.
                result->setValueForKey("dynamicGroupPosition", Value(i));
                api.searchStationsForSystemTag(name, group, podcast ? 15 : 14, tagType, stationType,
                                               20, 0);
            } else {
                auto list =
                    entity("StationList",
                           Predicate::predicateWithFormat("systemName == %@", {Value(name)}),
                           context, true);
                if (!list) continue;
                // Written on each pass because the lookup above goes by systemName; an object that
                // lacks the name would not be found by the next answer.
                list->setValueForKey("systemName", Value(name));
                list->setValueForKey("dynamicGroupPosition", Value(i));
                list->setValueForKey("dynamicGroup", Value(group));
                api.fetchStationListForSystemName(name, group, stationType, 20, podcast ? 33 : 32);
                // Set as soon as the request has been handed to the API, not when its stations
                // arrive, so it says that the list was asked for.
                list->setValueForKey("fetched", Value(true));
            }
        }
        // One save covers the whole group, and done follows it without looking at whether the save
        // succeeded.
        saveLocalContext(context);
        if (done) done();
    });
}

// Takes two passes over the answer. The first checks its shape and collects ids so that missing
// stations can be requested in bulk; the second builds one StationList per highlight. The old
// group is cleaned before the check, so an unreadable answer leaves the group empty.
void EntityManager::saveHighlightStations(const Value& answer, std::function<void()> done) {
    cleanStationListsForDynamicGroup(kHighlights);
    auto context = createPrivateContext();
    if (!context) {
        if (done) done();
        return;
    }
    context->perform([this, self = shared_from_this(), context, answer, done = std::move(done)] {
        // The block calls done nowhere else, so both ways out, the early return for an unreadable
        // answer and the normal end, depend on this object. It has to be created before the first
        // return.
        const SaveDone finished{done};
        std::vector<std::string> stationIds, podcastIds;
        bool readable = answer.isArray();
        if (readable) {
            for (const auto& h : answer.arrayValue()) {
                auto s = idsOf(entityManagerDynamicGroupsAt(h, "stations"));
                auto p = idsOf(entityManagerDynamicGroupsAt(h, "podcasts"));
                // One bad entry rejects the whole answer before a list is written: [{"stations":
                // ["a"]}, {"stations": "b"}] fails on its second entry and the first is not stored
                // either.
                if (!h.isDictionary() || !s || !p) {
                    readable = false;
                    break;
                }
                stationIds.insert(stationIds.end(), s->begin(), s->end());
                podcastIds.insert(podcastIds.end(), p->begin(), p->end());
            }
        }
        if (!readable) {
            modelLog().debug(fmt("%@: %@", {"Highlights bad format", answer}));
            // The toast is limited to debug runs and test devices, so ordinary listeners do not
            // see a configuration message. It is moved to the main thread because this block runs
            // on the context's queue.
            if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
                foundation::dispatch::mainAsync([] {
                    TNRAppDelegate::sharedInstance().showToast("Highlights bad format", 30,
                                                               "Remote Config Problem", true, 0);
                });
            return;
        }
        const auto client = RadioRestAPI::sharedPointer();  // held: the block may outlive a swap
        auto& api = *client;
        // Checked before the second pass looks the stations up, so the answer reflects the store
        // as it was. Radio and podcast ids are kept apart because a request carries a single
        // station type.
        if (auto missing = filterForNotExistingStations(stationIds, context, kTypeRadio);
            missing && !missing->empty())
            api.fetchStationsForSubdomains(*missing, kTypeRadio);
        if (auto missing = filterForNotExistingStations(podcastIds, context, kTypePodcast);
            missing && !missing->empty())
            api.fetchStationsForSubdomains(*missing, kTypePodcast);

        const auto& list = answer.arrayValue();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Value& h = list[i];
            const bool hasStations = entityManagerDynamicGroupsAt(h, "stations").isArray();
            const bool hasPodcasts = entityManagerDynamicGroupsAt(h, "podcasts").isArray();
            // A highlight with neither array is left out, but i still advances, so the positions
            // of the others match their place in the answer.
            if (!hasStations && !hasPodcasts) continue;
            // A highlight becomes a list of one type. With both arrays present the stations win,
            // even when that array is empty, and the podcast ids are not used as members.
            const unsigned type = hasStations ? kTypeRadio : kTypePodcast;
            // Dereferencing is fine here because the first pass already returned for an answer in
            // which idsOf gives nullopt.
            const std::vector<std::string> ids =
                *idsOf(hasStations ? entityManagerDynamicGroupsAt(h, "stations")
                                   : entityManagerDynamicGroupsAt(h, "podcasts"));
            // A highlight without its own systemName gets one derived from its display name,
            // "Summer" giving "DCS_Summer". The lookup uses this key, so a changed display name
            // leads to a different list.
            const Value systemName =
                entityManagerDynamicGroupsAt(h, "systemName").isString()
                    ? entityManagerDynamicGroupsAt(h, "systemName")
                    : Value("DCS_" + entityManagerDynamicGroupsAt(h, "name").stringValue());
            auto stationList = entity(
                "StationList", Predicate::predicateWithFormat("systemName == %@", {systemName}),
                context, true);
            if (!stationList) continue;
            // A date that cannot be parsed becomes an empty value, which clears a start or
            // expiration date left from an earlier answer.
            auto day = [&](const char* key) {
                auto date = Formatter::dateForYearMonthDayString(
                    entityManagerDynamicGroupsAt(h, key).stringValue());
                return date ? Value(*date) : Value();
            };
            stationList->setValueForKey("systemName", systemName);
            stationList->setValueForKey(
                "name", entityManagerDynamicGroupsOrNil(entityManagerDynamicGroupsAt(h, "name")));
            stationList->setValueForKey("dynamicGroup", Value(kHighlights));
            stationList->setValueForKey("dynamicGroupPosition", Value(i));
            stationList->setValueForKey("startDate", day("startDate"));
            stationList->setValueForKey("expirationDate", day("expirationDate"));
            stationList->setValueForKey("fetched", Value(true));
            std::vector<store::ManagedObjectPtr> members;
            for (const auto& id : ids) {
                auto station =
                    stationWithSubdomain(id, context, true, false, std::nullopt, false, type);
                if (!station) continue;
                station->setValueForKey("subdomain", Value(id));
                members.push_back(station);
            }
            // Replaces the whole ordered set rather than adding to it: stations that left the
            // highlight drop out of the list, and the order follows the ids in the answer.
            stationList->mutableOrderedSetValueForKey("stations").setArray(members);
        }
        saveLocalContext(context);
        // Reached just for a readable answer, so a badly formatted one does not count as a
        // refresh.
        entityManagerDynamicGroupsDefaults().setObject(Value(foundation::Clock::current().now()),
                                                       "latestClassicHighlightsRefreshDate");
        // Posted after the save so that listeners reading the store can find the new lists.
        // Coalescing by name lets several updates close together reach them as one.
        enqueueNotificationCoalescedOnName(
            "DynamicGroupUpdate", Value::dictionary({{"dynamicGroupName", kHighlights},
                                                     {"stationListSystemName", kHighlights}}));
    });
}

void EntityManager::cleanStationListsForDynamicGroup(std::string_view group) {
    cleanDynamicGroup(group, "StationList");
}

void EntityManager::cleanStationTagSearchResultsForDynamicGroup(std::string_view group) {
    cleanDynamicGroup(group, "SearchResult");
}

// Takes objects out of a group without deleting them, so the stations and contents they hold
// remain. Without a context it logs and changes nothing. It returns after the save, which lets
// callers mark new members straight away.
void EntityManager::cleanDynamicGroup(std::string_view group, std::string_view forEntity) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"cleanDynamicGroup:forEntity:"}));
        return;
    }
    // Waiting is also what permits capturing by reference: group and forEntity are views that need
    // not outlive this call.
    context->performAndWait([&] {
        for (const auto& member : itemsForEntity(
                 forEntity,
                 Predicate::predicateWithFormat("dynamicGroup = %@ AND dynamicGroupPosition != %@",
                                                {Value(group), Value()}),
                 context)) {
            member->setValueForKey("dynamicGroup", Value());
            member->setValueForKey("dynamicGroupPosition", Value());
        }
    });
    saveLocalContext(context);
}

// Replaces the tips as a whole: both kinds of old tip are cleared and saved first, then the new
// ones are marked. An answer that is not an array therefore ends with no new tips, and
// EditorTipsSaved is still announced.
void EntityManager::saveEditorTips(const Value& answer) {
    clearEditorSponsoredStations();
    clearEditorTips();
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([this, self = shared_from_this(), context, answer] {
        if (answer.isArray()) {
            const auto& tips = answer.arrayValue();
            for (std::size_t i = 0; i < tips.size(); ++i) {
                const std::string subdomain =
                    entityManagerDynamicGroupsAt(tips[i], "subdomain").stringValue();
                // The entry's lastModified is passed along here, unlike in saveHighlightStations,
                // which has no such date and passes nullopt.
                auto radio = stationWithSubdomain(subdomain, context, true, true,
                                                  lastModifiedOf(tips[i]), false, kTypeRadio);
                if (!radio) continue;
                radio->setValueForKey("name", entityManagerDynamicGroupsOrNil(
                                                  entityManagerDynamicGroupsAt(tips[i], "name")));
                radio->setValueForKey("subdomain", Value(subdomain));
                radio->setValueForKey("editorTip", Value(true));
                // The rank is the index in the answer, so a tip whose station could not be
                // obtained leaves a gap instead of moving the later ones up.
                radio->setValueForKey("editorRank", Value(i));
            }
        }
        saveLocalContext(context);
        // Queued after the save, so the main thread hears of the tips when the write has been
        // attempted and not while it is still pending.
        foundation::dispatch::mainAsync([this, self = shared_from_this()] {
            enqueueNotificationCoalescedOnName("EditorTipsSaved");
        });
    });
}

// The sponsored flag splits the tips into two sets that can be cleared separately; saveEditorTips
// clears both.
void EntityManager::clearEditorTips() {
    clearEditorTipsWithPredicate(
        Predicate::predicateWithFormat("editorTip == 1 AND sponsored == 0", {}));
}

void EntityManager::clearEditorSponsoredStations() {
    clearEditorTipsWithPredicate(
        Predicate::predicateWithFormat("editorTip == 1 AND sponsored == 1", {}));
}

// Resets the tip flag and rank but leaves the station and its sponsored flag in place. It waits
// for the change and saves, so saveEditorTips can set new ranks right after it.
void EntityManager::clearEditorTipsWithPredicate(const Predicate& predicate) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"clearEditorTipsWithPredicate:"}));
        return;
    }
    context->performAndWait([&] {
        for (const auto& station : itemsForEntity("Station", predicate, context)) {
            station->setValueForKey("editorTip", Value(false));
            station->setValueForKey("editorRank", Value());
        }
    });
    saveLocalContext(context);
}

// Moves the recommended marks from the old stations to the ones in the answer. The refresh date is
// stored first, whatever the answer holds, so an empty or malformed answer counts as a refresh
// too.
void EntityManager::saveRecommendedStations(const Value& answer) {
    entityManagerDynamicGroupsDefaults().setObject(Value(foundation::Clock::current().now()),
                                                   "latestRecommendedStationsRefreshDate");
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([this, self = shared_from_this(), context, answer] {
        const Value& items = entityManagerDynamicGroupsAt(answer, "pageItems");
        std::vector<std::string> ids;
        if (items.isArray())
            for (const auto& item : items.arrayValue())
                if (auto id = entityManagerDynamicGroupsAt(item, "subdomain").stringValue();
                    !id.empty())
                    ids.push_back(id);
        // Asked before the loop below looks up the same subdomains, so that it describes the store
        // as it was before this answer was applied.
        const auto missing = filterForNotExistingStations(ids, context, kTypeRadio);

        // Matches a station by either sign of the earlier recommendation, the flag or position 10,
        // so one that carries just one of them is picked up as well.
        const Predicate marked = Predicate::predicateWithFormat(
            "recommended == %@ OR sectionPosition == %@", {true, 10});
        changeStationAttribute("recommended", Value(false), marked, context);
        // Position -10 marks a station released from the recommended section. The loop below
        // accepts it again, so a station that stays recommended goes from 10 to -10 and back to 10
        // within this block.
        changeStationAttribute("sectionPosition", Value(-10), marked, context);

        if (items.isArray()) {
            const auto& list = items.arrayValue();
            // The cap counts entries of the answer, not stations stored: an entry that yields no
            // station still uses up one of the twelve places.
            for (std::size_t i = 0; i < list.size() && i < kMaxRecommended; ++i) {
                const std::string subdomain =
                    entityManagerDynamicGroupsAt(list[i], "subdomain").stringValue();
                auto radio = stationWithSubdomain(subdomain, context, true, false,
                                                  lastModifiedOf(list[i]), false, kTypeRadio);
                if (!radio) continue;
                radio->setValueForKey("name", entityManagerDynamicGroupsOrNil(
                                                  entityManagerDynamicGroupsAt(list[i], "name")));
                radio->setValueForKey("subdomain", Value(subdomain));
                // A station with another position keeps it and is not flagged as recommended. One
                // at position 4, for example, gets its name and subdomain updated and nothing
                // else.
                const auto position = radio->valueForKey("sectionPosition").integerValue();
                if (position == 10 || position == -10) {
                    radio->setValueForKey("sectionPosition", Value(10));
                    radio->setValueForKey("recommended", Value(true));
                }
            }
        }
        // Saved before the missing stations are requested, so the marks are written before that
        // request goes out.
        saveLocalContext(context);
        if (missing && !missing->empty())
            RadioRestAPI::sharedInstance().fetchStationsForSubdomains(*missing, kTypeRadio);
    });
}

// The four configure methods differ in the API slot that keeps the ad, the attribute that marks
// the station and the notification. The attribute must equal the one in the matching clear method
// below, or the mark would stay on. A null ad is passed on as well, so the slot is overwritten
// too.
void EntityManager::configureHomeStationWithNativeCustomTemplateAd(
    const std::shared_ptr<NativeCustomTemplateAd>& ad) {
    RadioRestAPI::sharedInstance().setNativeAdHomeStation(ad);
    configureSponsoredStationAd(ad, "isHomeSponsoredStation", "HomeSponsorUpdate");
}

void EntityManager::configureRadioDiscoverSponsoredStationAd(
    const std::shared_ptr<NativeCustomTemplateAd>& ad) {
    RadioRestAPI::sharedInstance().setNativeAdRadioDiscoverStation(ad);
    configureSponsoredStationAd(ad, "isRadioDiscoverSponsoredStation",
                                "RadioDiscoverSponsorUpdate");
}

void EntityManager::configurePodcastDiscoverSponsoredStationAd(
    const std::shared_ptr<NativeCustomTemplateAd>& ad) {
    RadioRestAPI::sharedInstance().setNativeAdPodcastDiscoverStation(ad);
    configureSponsoredStationAd(ad, "isPodcastDiscoverSponsoredStation",
                                "PodcastDiscoverSponsorUpdate");
}

void EntityManager::configureRadioDetailsSponsoredStationAd(
    const std::shared_ptr<NativeCustomTemplateAd>& ad) {
    RadioRestAPI::sharedInstance().setNativeAdRadioDetailsStation(ad);
    configureSponsoredStationAd(ad, "isRadioDetailsSponsoredStation", "RadioDetailsSponsorUpdate");
}

// Moves a placement's mark to the station named by the ad, stores the ad's texts and colours on it
// and announces the change. With a null ad the old mark is removed and no notification is sent.
void EntityManager::configureSponsoredStationAd(const std::shared_ptr<NativeCustomTemplateAd>& ad,
                                                std::string_view sponsoredAttribute,
                                                std::string_view notificationName) {
    // Comes before the null check so that the previous sponsor loses the mark even when no new ad
    // arrives.
    clearSponsoredStationForAttribute(sponsoredAttribute);
    if (!ad) return;
    auto context = createPrivateContext();
    if (!context) return;
    // Read on the caller's thread and captured, because the block runs on the context's queue. The
    // colours stored are those that suit the appearance at this moment.
    const bool dark = TNRAppDelegate::sharedInstance().isDarkAppearance();
    context->perform([this, self = shared_from_this(), context, ad, dark,
                      mark = std::string(sponsoredAttribute),
                      notification = std::string(notificationName)] {
        auto text = [&](const char* key) { return ad->stringForKey(key); };
        auto nilOr = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
        const auto subdomain = text("Subdomain").value_or("");
        const auto parentId = text("Parent_ID");
        const auto kind = text("Type").value_or("");
        const bool isEpisode = kind == "Episode";
        // A dark colour is used when the appearance is dark and the ad supplies one; otherwise the
        // general colour applies, so an ad without dark values still gets its colours.
        const auto textColor = dark && text("Text_Color_Dark_HEX") ? text("Text_Color_Dark_HEX")
                                                                   : text("Text_Color_HEX");
        const auto background = dark && text("Background_Color_Dark_HEX")
                                    ? text("Background_Color_Dark_HEX")
                                    : text("Background_Color_HEX");
        const auto label = text("Label_Text");
        const auto description = text("Decription_Text");

        // For an episode the Subdomain field holds the episode's id and Parent_ID names its
        // podcast: type "Episode" with "e1" and "p1" marks station p1 and stores e1 as its
        // sponsored episode.
        const std::string stationId = isEpisode && parentId ? *parentId : subdomain;
        auto station = stationWithSubdomain(stationId, context, true, true, std::nullopt, false,
                                            kind == "Station" ? kTypeRadio : kTypePodcast);
        if (kind != "Station" && !isEpisode)
            RadioRestAPI::sharedInstance().fetchPodcastEpisodesForPodcast(subdomain, 0, 20);
        if (station) {
            if (isEpisode) {
                station->setValueForKey("sponsoredEpisodeId", Value(subdomain));
                if (auto episode = episodeForId(subdomain, true, true, false, context)) {
                    episode->setValueForKey("station", station);
                    episode->setValueForKey("parentId", nilOr(parentId));
                }
            }
            // The label is written even when absent, which clears an older one. Colours and
            // description are written just when the ad has them, so earlier values stay otherwise.
            station->setValueForKey("sponsoredText", nilOr(label));
            if (textColor) station->setValueForKey("sponsoredTextColor", Value(*textColor));
            if (background) station->setValueForKey("sponsoredBackgroundColor", Value(*background));
            if (description)
                station->setValueForKey("sponsoredDescriptionText", Value(*description));
            station->setValueForKey(mark, Value(true));
        }
        modelLog().debug(fmt("Native Ads: Received %@ discover sponsored for ", {mark}));
        modelLog().debug(fmt("Native Ads: type %@", {kind}));
        modelLog().debug(fmt("Native Ads: playable id %@", {subdomain}));
        modelLog().debug(fmt("Native Ads: label %@", {nilOr(label)}));
        modelLog().debug(fmt("Native Ads: description %@", {nilOr(description)}));
        saveLocalContext(context);
        // Sent after the save, also when no station was obtained, so listeners still learn that
        // the previous mark is gone.
        enqueueNotificationCoalescedOnName(notification);
    });
}

// Removes the mark alone: unlike configuring with a null ad, the clear methods leave the ad held
// by RadioRestAPI untouched.
void EntityManager::clearHomeSponsoredStation() {
    clearSponsoredStationForAttribute("isHomeSponsoredStation");
}

void EntityManager::clearRadioDiscoverSponsoredStation() {
    clearSponsoredStationForAttribute("isRadioDiscoverSponsoredStation");
}

void EntityManager::clearPodcastDiscoverSponsoredStation() {
    clearSponsoredStationForAttribute("isPodcastDiscoverSponsoredStation");
}

void EntityManager::clearRadioDetailsSponsoredStation() {
    clearSponsoredStationForAttribute("isRadioDetailsSponsoredStation");
}

// Takes one placement's mark off the stations that carry it. Sponsored texts and colours stay on
// the station, so readers have to go by the mark and not by the presence of a text.
void EntityManager::clearSponsoredStationForAttribute(std::string_view attribute) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"clearSponsoredStationForAttribute:"}));
        return;
    }
    // The attribute is one of our placement marks; it names a key, never predicate text.
    changeStationAttribute(attribute, Value(false),
                           Predicate::predicateWithFormat("%K == YES", {Value(attribute)}),
                           context);
    saveLocalContext(context);
}

}  // namespace tunora
