// Search answers and tag lists as SearchResult rows that accumulate pages, and the clean-ups
// of search results and of logos of stations only seen in searches.
#include <algorithm>
#include <unordered_set>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/Formatter.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

// One day in seconds (24 * 60 * 60). A term result older than this loses its stations before it is
// handed out again.
constexpr double kSearchStaleSeconds = 86400;
// Three days in seconds (3 * 86400), the age limit for tag results that belong to no dynamic
// group.
constexpr double kTagStaleSeconds = 259200;

using catalogue_log::fmt;
using catalogue_log::modelLog;

// Lets look-ups be chained through an answer of unknown shape: when v is no dictionary the shared
// null value comes back instead of a failure. The result is a reference, so v has to outlive it.
const Value& entityManagerSearchAt(const Value& v, std::string_view key) {
    return v.isDictionary() ? v[key] : Value::null();
}

// Turns a JSON null into an empty Value, so that writing it to an attribute clears the attribute
// instead of handing the store a JSON marker. Other values pass through unchanged.
Value entityManagerSearchOrNil(const Value& v) { return v.isJsonNull() ? Value() : v; }

// For log text: absent filters show as "-". The result must not be used as a predicate argument or
// stored.
Value dash(const Value& v) { return v.isNil() ? Value("-") : v; }

// Age in seconds, positive for dates in the past. A value that is no date gives 0, so a row
// without a timestamp counts as fresh and keeps its stations.
double secondsSince(const Value& date) {
    return date.isDate() ? foundation::Clock::current().now().timeIntervalSinceDate(date.date())
                         : 0;
}

// Prefers the total reported by the backend over the size of the page. With a total of 240 and a
// page of 20 the count is 240; without a numeric total it is 20.
Value countOr(const Value& total, std::size_t fallback) {
    return total.isNumber() ? total : Value(fallback);
}

// Appends a page of playables to the result; stations already in it keep their place.
void appendMembers(EntityManager& em, const ManagedObjectPtr& result, const Value& playables,
                   unsigned type, const ContextPtr& context, bool withLogos,
                   const std::function<void(std::size_t)>& logMissingId) {
    // An answer without a list leaves the result and its earlier pages as they are.
    if (!playables.isArray()) return;
    const auto& list = playables.arrayValue();
    // A look-up may save its context: members are added after the look-ups, so a page
    // reaches the list in one save and a shown list never holds part of a page.
    std::vector<ManagedObjectPtr> found;
    found.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value& p = list[i];
        const Value& id = entityManagerSearchAt(p, "id");
        // The id becomes the station's subdomain and is the key for the look-up, so an entry whose
        // id is missing, empty or not a string is logged with its index in the page and skipped.
        // The rest of the page still goes in.
        if (!id.isString() || id.string().empty()) {
            logMissingId(i);
            continue;
        }
        const Value& modified = entityManagerSearchAt(p, "lastModified");
        // The modification time is passed on only when the record has a numeric one, read as
        // seconds since 1970; otherwise the look-up gets no date at all.
        auto station = em.stationWithSubdomain(
            id.string(), context, true, false,
            modified.isNumber()
                ? std::optional<foundation::Date>(
                      foundation::Date::fromTimeIntervalSince1970(modified.doubleValue()))
                : std::nullopt,
            false, type);
        if (!station) continue;
        // These attributes are written to each station the look-up returns, whether or not it is
        // already in the list, so a repeated hit still refreshes its name.
        station->setValueForKey("isPodcastStation", Value(type == EntityManager::kTypePodcast));
        station->setValueForKey("subdomain", id);
        station->setValueForKey("name", entityManagerSearchOrNil(entityManagerSearchAt(p, "name")));
        // Search answers pass false here and leave the stored logo attributes alone; tag answers
        // pass true and overwrite both.
        if (withLogos) {
            station->setValueForKey(
                "logo100x100", entityManagerSearchOrNil(entityManagerSearchAt(p, "logo100x100")));
            station->setValueForKey(
                "logo300x300", entityManagerSearchOrNil(entityManagerSearchAt(p, "logo300x300")));
        }
        // The key has to be present: a record without "playableInfo" keeps the stored value, while
        // one with an explicit JSON null clears it.
        if (p.isDictionary() && p.contains("playableInfo"))
            station->setValueForKey(
                "nowPlaying", entityManagerSearchOrNil(entityManagerSearchAt(p, "playableInfo")));
        found.push_back(std::move(station));
    }
    // Without a result row the stations above have still been updated; they just join no list.
    if (!result) return;
    auto members = result->mutableOrderedSetValueForKey("stations");
    for (const auto& station : found) members.addObject(station);
}

}  // namespace

// Finds or creates the row for this exact combination of term, segment and filters, and renews its
// timestamp. It does not save, so the caller has to save the context afterwards. It enters the
// context's queue itself and is also called from blocks already running there, so it relies on
// performAndWait being nestable.
ManagedObjectPtr EntityManager::searchResultForTerm(const Value& term, const Value& segment,
                                                    const Value& filterDate,
                                                    const Value& filterLanguages,
                                                    const ContextPtr& context) {
    if (!context) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        store::FetchRequest request("SearchResult");
        // These four values together are the row's key. The insert branch below writes the same
        // four, which is what lets the next page of the same search find this row again.
        request.setPredicate(Predicate::predicateWithFormat(
            "term = %@ && segment = %@ && filterDate = %@ && filterLanguages = %@",
            {term, segment, filterDate, filterLanguages}));
        auto fetched = context->executeFetchRequest(request);
        // A failed fetch returns null instead of falling through to the insert, which could add a
        // second row for a key that already exists.
        if (!fetched) {
            modelLog().debug(
                fmt("SearchResults: Fetching SearchResult for term '%@' segment '%@' "
                    "filterDate '%@' filterLanguages '%@' went wrong %@",
                    {term, segment, filterDate, filterLanguages, fetched.error().description()}));
            return;
        }
        if (!fetched->objects.empty()) {
            // If several rows match, the last one fetched is used. The request sets no sort order,
            // so nothing here decides which one that is.
            result = fetched->objects.back();
            modelLog().debug(
                fmt("SearchResults: Using existing searchresult for term = %@ segment "
                    "= %@ filterDate = %@ filterLanguages = %@",
                    {term, segment, dash(filterDate), dash(filterLanguages)}));
            // Must run before the timestamp is renewed below, or the age would be about 0 each
            // time. It measures the time since the last call for this key: after 90000 seconds the
            // stations are dropped, after exactly 86400 they stay. The row itself is kept and
            // refilled.
            if (secondsSince(result->valueForKey("timestamp")) > kSearchStaleSeconds) {
                modelLog().debug(
                    fmt("SearchResults: Dropping too old results (> %@ seconds) for %@ search '%@'",
                        {kSearchStaleSeconds, segment, term}));
                result->setValueForKey("stations", nullptr);
            }
        } else {
            result = context->insertNewObjectForEntityForName("SearchResult");
            if (!result) return;
            result->setValueForKey("term", term);
            result->setValueForKey("segment", segment);
            result->setValueForKey("filterDate", filterDate);
            result->setValueForKey("filterLanguages", filterLanguages);
            modelLog().debug(
                fmt("SearchResults: Using new searchresult for term = %@ segment = %@ "
                    "filterDate = %@ filterLanguages = %@",
                    {term, segment, dash(filterDate), dash(filterLanguages)}));
        }
        // Applies to new and existing rows alike, so asking for the next page also keeps the
        // earlier pages from going stale.
        result->setValueForKey("timestamp", Value(foundation::Clock::current().now()));
    });
    return result;
}

// Tag counterpart of searchResultForTerm, with two differences: it does not enter the context's
// queue, so the caller must already be on it, and it saves a newly inserted row itself.
ManagedObjectPtr EntityManager::searchResultForTagType(std::string_view tagType,
                                                       std::string_view systemTag,
                                                       unsigned stationType,
                                                       const ContextPtr& context) {
    if (!context) return nullptr;
    // Podcast tags are stored under their slug, radio tags under the system name as given. The
    // converted tag serves both the predicate and the insert; using the raw one in either place
    // would miss the stored row.
    const std::string tag = stationType == kTypePodcast ? Formatter::systemNameToSlug(systemTag)
                                                        : std::string(systemTag);
    store::FetchRequest request("SearchResult");
    // The podcast flag is part of the key, so a radio tag and a podcast tag with the same name
    // keep separate lists.
    request.setPredicate(Predicate::predicateWithFormat(
        "tagType = %@ && tagSystemName = %@  && tagIsPodcast = %@",
        {Value(tagType), Value(tag), Value(stationType == kTypePodcast)}));
    auto fetched = context->executeFetchRequest(request);
    if (!fetched) {
        modelLog().debug(fmt("Fetching SearchResult for %@ %@ went wrong %@",
                             {tagType, tag, fetched.error().description()}));
        return nullptr;
    }
    ManagedObjectPtr result;
    if (!fetched->objects.empty()) {
        result = fetched->objects.back();
        // A row with a dynamic group keeps its stations whatever its age. For other rows the old
        // timestamp is compared before it is renewed below; 259200 seconds exactly is still fresh.
        if (result->valueForKey("dynamicGroup").isNil() &&
            secondsSince(result->valueForKey("timestamp")) > kTagStaleSeconds) {
            modelLog().debug(fmt("Dropping too old tag results (> %@ seconds) for %@ %@",
                                 {kTagStaleSeconds, tagType, tag}));
            result->setValueForKey("stations", nullptr);
        }
    } else {
        result = context->insertNewObjectForEntityForName("SearchResult");
        if (!result) return nullptr;
        result->setValueForKey("tagType", Value(tagType));
        result->setValueForKey("tagSystemName", Value(tag));
        result->setValueForKey("tagIsPodcast", Value(stationType == kTypePodcast));
        // Stores the new row with its key at once. The timestamp set below comes after this save
        // and reaches the store with the caller's next one.
        saveLocalContext(context);
    }
    result->setValueForKey("timestamp", Value(foundation::Clock::current().now()));
    return result;
}

// Blocks until the page is stored and then posts "SearchSaved", so a listener that reacts to it
// can read the new rows. Look-up, members and counts share one private context and go out with the
// save at the end.
void EntityManager::saveSearchStation(const Value& answer, const Value& searchTerm,
                                      const Value& searchSegment, unsigned stationType,
                                      const Value& filterDate, const Value& filterLanguages,
                                      std::string_view urlString) {
    modelLog().fault(fmt("SearchResults: Saving results for search term '%@' search segment '%@'",
                         {searchTerm, searchSegment}));
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveSearchStation:searchTerm:searchSegment:stationType:filterDate:"
                              "filterLanguages:urlString:"}));
        return;
    }
    // Has to come before the page is added. For the segment "song" it empties the very row that is
    // about to be filled, so song results hold just the latest page, while other segments go on
    // collecting pages.
    deleteSongSearchResults(context);
    const Value& playables = entityManagerSearchAt(answer, "playables");
    context->performAndWait([&] {
        auto result =
            searchResultForTerm(searchTerm, searchSegment, filterDate, filterLanguages, context);
        // The fallback counts the raw entries of this page, including those that are later skipped
        // for a missing id.
        const Value total = countOr(entityManagerSearchAt(answer, "totalCount"),
                                    playables.isArray() ? playables.arrayValue().size() : 0);
        saveStations(playables, stationType == kTypePodcast, urlString);
        appendMembers(*this, result, playables, stationType, context, false, [&](std::size_t i) {
            modelLog().fault(
                fmt("Station without id for search term '%@' search segment '%@' index '%@'",
                    {searchTerm, searchSegment, i}));
        });
        // resultsAvailable is set for an empty page too, so a search answered with nothing is
        // stored as available with its own count.
        if (result) {
            result->setValueForKey("term", searchTerm);
            result->setValueForKey("segment", searchSegment);
            result->setValueForKey("matchCount", total);
            result->setValueForKey("resultsAvailable", Value(true));
        }
    });
    saveLocalContext(context);
    enqueueNotification("SearchSaved", 0, Value());
}

// Search without filters: the empty values become part of the row's key, so these pages go to a
// different row than those of a filtered search.
void EntityManager::saveSearchEpisode(const Value& answer, const Value& searchTerm,
                                      const Value& searchSegment) {
    saveSearchEpisode(answer, searchTerm, searchSegment, Value(), Value(), "");
}

// Unlike saveSearchStation this returns before the work is done; the "SearchSaved" notification
// marks its end. Episodes go into the row's "episodes" list, and each one is linked to its podcast
// when the record names a parent.
void EntityManager::saveSearchEpisode(const Value& answer, const Value& searchTerm,
                                      const Value& searchSegment, const Value& filterDate,
                                      const Value& filterLanguages, std::string_view urlString) {
    modelLog().fault(fmt("SearchResults: Saving results for search term '%@' search segment '%@'",
                         {searchTerm, searchSegment}));
    auto context = createPrivateContext();
    if (!context) return;
    // The block runs later, so it owns all it needs: the values are copied, the URL view is turned
    // into a string because its buffer may be gone by then, and self keeps the manager alive.
    context->perform([this, self = shared_from_this(), context, answer, searchTerm, searchSegment,
                      filterDate, filterLanguages, url = std::string(urlString)] {
        auto result =
            searchResultForTerm(searchTerm, searchSegment, filterDate, filterLanguages, context);
        // Without a row nothing from the page is stored and no notification is posted.
        if (!result) return;
        const Value& episodes = entityManagerSearchAt(answer, "episodes");
        const std::size_t pageSize = episodes.isArray() ? episodes.arrayValue().size() : 0;
        result->setValueForKey("term", searchTerm);
        result->setValueForKey("segment", searchSegment);
        result->setValueForKey("matchCount",
                               countOr(entityManagerSearchAt(answer, "totalCount"), pageSize));
        result->setValueForKey("resultsAvailable", Value(true));
        auto members = result->mutableOrderedSetValueForKey("episodes");
        std::size_t duplicates = 0;
        std::string duplicatesText;
        std::vector<ManagedObjectPtr> podcasts;
        if (episodes.isArray()) {
            for (const auto& e : episodes.arrayValue()) {
                auto episode = episodeForIdInManagedObjectContext(
                    entityManagerSearchAt(e, "id").stringValue(), context);
                if (!episode) continue;
                const Value parentId =
                    entityManagerSearchOrNil(entityManagerSearchAt(e, "parentId"));
                // A record that names no parent says nothing about the stored link.
                const bool namesParent = parentId.isString() && !parentId.string().empty();
                if (namesParent) episode->setValueForKey("parentId", parentId);
                episode->setValueForKey(
                    "title", entityManagerSearchOrNil(entityManagerSearchAt(e, "title")));
                // A stored duration other than 0 wins over the one in the answer. With 1800 stored
                // and 1750 sent, 1800 stays; with 0 stored, the sent value is written.
                if (episode->valueForKey("duration").integerValue() == 0 &&
                    !entityManagerSearchOrNil(entityManagerSearchAt(e, "duration")).isNil())
                    episode->setValueForKey(
                        "duration", Value(entityManagerSearchAt(e, "duration").stringValue()));
                episode->setValueForKey("streamURL",
                                        entityManagerSearchOrNil(entityManagerSearchAt(e, "url")));
                const Value& published = entityManagerSearchAt(e, "publishDate");
                // The publish time is read as seconds since 1970. A value that is not a number
                // clears the stored date.
                episode->setValueForKey("published",
                                        published.isNumber()
                                            ? Value(foundation::Date::fromTimeIntervalSince1970(
                                                  published.doubleValue()))
                                            : Value());
                episode->setValueForKey(
                    "contentDescription",
                    entityManagerSearchOrNil(entityManagerSearchAt(e, "description")));
                // The flag is part of the look-up because a radio station may carry the same
                // subdomain. Both attributes are written again below, so the podcast matches this
                // predicate the next time.
                auto podcast =
                    !namesParent
                        ? nullptr
                        : entity("Station",
                                 Predicate::predicateWithFormat(
                                     "subdomain = %@ AND isPodcastStation = %@", {parentId, true}),
                                 context, true);
                if (podcast) {
                    podcast->setValueForKey("subdomain", parentId);
                    podcast->setValueForKey("isPodcastStation", Value(true));
                    podcast->setValueForKey(
                        "logo300x300",
                        entityManagerSearchOrNil(entityManagerSearchAt(e, "parentLogo300x300")));
                    episode->setValueForKey("station", podcast);
                    podcasts.push_back(podcast);
                }
                // Must be checked before the episode is added, or each episode would count as a
                // duplicate. It catches hits from earlier pages as well as repeats within this
                // page; adding such an episode again does not lengthen the list.
                if (members.containsObject(episode)) {
                    ++duplicates;
                    duplicatesText +=
                        "\u203C\uFE0F\u00A0" + episode->valueForKey("title").stringValue() + "\n";
                }
                members.addObject(episode);
            }
        }
        // Saving comes before the URIs are read, because a newly inserted object has just a
        // temporary id until it is saved, and another context cannot resolve that.
        saveLocalContext(context);
        // The logo check resolves the podcasts in the main context.
        std::vector<std::string> podcastURIs;
        for (const auto& p : podcasts) podcastURIs.push_back(p->objectID().URIRepresentation());
        // Plain URI strings cross to the main thread, not the podcasts themselves, since managed
        // objects belong to the queue of their context.
        foundation::dispatch::mainAsync([this, self = shared_from_this(), podcastURIs] {
            for (const auto& uri : podcastURIs) checkMissingLogosForStationObjectID(uri);
        });
        modelLog().debug(
            fmt("SearchResults: Duplicates/PageHits '%@'/'%@'", {duplicates, pageSize}));
        auto& analytics = TNRAnalyticsHelper::sharedInstance();
        // The toast and the report about repeated hits are limited to debug runs and test devices.
        // For a page of 20 with 3 known episodes the title reports 3 duplicates.
        if (duplicates > 0 && analytics.isDebugRunOrTestDevice()) {
            const std::string title = fmt("%@ search got %@ more duplicates for term '%@'",
                                          {searchSegment, duplicates, searchTerm});
            foundation::dispatch::mainAsync([duplicatesText, title] {
                TNRAppDelegate::sharedInstance().showToast(duplicatesText, 5, title, true, 0);
            });
            analytics.logServerDuplicatesInSearchPagingDescription(title, url);
        }
        enqueueNotification("SearchSaved", foundation::PostingStyle::ASAP, 0, Value());
    });
}

// Variant for tags outside a dynamic group: the page is stored the same way, but no
// "DynamicGroupUpdate" is posted.
void EntityManager::saveTaggedStations(const Value& answer, std::string_view tagType,
                                       std::string_view systemTag, unsigned stationType,
                                       std::string_view urlString) {
    saveTaggedStations(answer, tagType, systemTag, std::nullopt, stationType, urlString);
}

// Blocks until the tag page is stored. dynamicGroup is used just for the notification at the end;
// it is not written to the row here.
void EntityManager::saveTaggedStations(const Value& answer, std::string_view tagType,
                                       std::string_view systemTag,
                                       std::optional<std::string> dynamicGroup,
                                       unsigned stationType, std::string_view urlString) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveTaggedStations:tagType:systemTag:dynamicGroup:stationType:"
                              "urlString:"}));
        return;
    }
    // Only an answer the backend sent can say that a tag has no stations; without one the
    // stored result and its group stay as they are.
    if (!answer.isDictionary()) {
        modelLog().debug(
            fmt("No tag answer for '%@' '%@', keeping the stored result", {tagType, systemTag}));
        return;
    }
    const bool podcast = stationType == kTypePodcast;
    Value playables = entityManagerSearchAt(answer, "playables");
    // Podcast answers may carry their list under "podcasts". That key is consulted only when
    // "playables" is absent altogether; a "playables" that is present but null or empty is taken
    // as it is.
    if (podcast && !answer.contains("playables"))
        playables = entityManagerSearchAt(answer, "podcasts");
    context->performAndWait([&] {
        // Called inside the block because searchResultForTagType expects to be on the context's
        // queue already.
        auto result = searchResultForTagType(tagType, systemTag, stationType, context);
        const Value known =
            entityManagerSearchAt(entityManagerSearchAt(answer, "searchTag"), "systemName");
        // A radio answer that does not echo the tag's system name, or has no "searchTag" at all,
        // marks the tag as unknown to the backend. Podcast answers are exempt from this check.
        if (known.stringValue().empty() && !podcast) {
            modelLog().fault(fmt("%@ systemTag '%@' for search tagType '%@' is unkown to API",
                                 {"Radio", systemTag, tagType}));
            auto& analytics = TNRAnalyticsHelper::sharedInstance();
            if (analytics.isDebugRunOrTestDevice())
                analytics.speak(fmt("API says: %@ systemTag '%@' with tagType '%@' does not exist",
                                    {"Radio", systemTag, tagType}),
                                true, "TNRAnalyticsRemoteConfigFeedback");
            if (result) {
                // Without its group the row is subject to the three-day limit again the next time
                // it is looked up.
                result->setValueForKey("dynamicGroup", Value());
                result->setValueForKey("tagSystemNameUnknownToAPI", Value(true));
            }
        }
        appendMembers(*this, result, playables, stationType, context, true, [&](std::size_t i) {
            modelLog().fault(
                fmt("Station without id for search tagType '%@' systemTag '%@' index '%@'",
                    {tagType, systemTag, i}));
        });
        if (result) {
            const Value& total = entityManagerSearchAt(answer, "totalCount");
            // A missing total is not replaced by the page size as it is for searches: podcasts get
            // 0 and radio tags no count at all.
            result->setValueForKey("matchCount",
                                   total.isNumber() ? total : (podcast ? Value(0) : Value()));
            result->setValueForKey("resultsAvailable", Value(true));
        }
    });
    saveLocalContext(context);
    enqueueNotificationCoalescedOnName("SearchSaved");
    saveStations(entityManagerSearchAt(answer, "playables"), podcast, urlString);
    // The listener gets the system tag as the caller passed it, which for podcasts can differ from
    // the slug stored in the row.
    if (dynamicGroup)
        enqueueNotificationCoalescedOnName(
            "DynamicGroupUpdate", Value::dictionary({{"dynamicGroupName", Value(*dynamicGroup)},
                                                     {"stationListSystemName", Value(systemTag)}}));
}

// Empties the song rows but keeps them, so their timestamps and keys survive. It does not save;
// the caller has to save the context it passed in.
void EntityManager::deleteSongSearchResults(const ContextPtr& context) {
    if (!context) return;
    context->performAndWait([&] {
        for (const auto& result :
             itemsForEntity("SearchResult",
                            Predicate::predicateWithFormat("segment = %@", {"song"}), context)) {
            result->setValueForKey("stations", nullptr);
            result->setValueForKey("matchCount", Value());
        }
    });
}

// Runs asynchronously and deletes whole rows, tag results included, since the predicate looks at
// the count alone. A row with a count of 12 goes, one with 0 stays.
void EntityManager::removeSearchResults() {
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([this, self = shared_from_this(), context] {
        for (const auto& result :
             itemsForEntity("SearchResult",
                            Predicate::predicateWithFormat("self.matchCount > %@", {0}), context))
            context->deleteObject(result);
        saveLocalContext(context);
    });
}

// Clears the stored image data of one station unless it is on the keep list. The list holds object
// URIs, not subdomains; the subdomain and the segment serve the log text. Saving is left to the
// caller.
void EntityManager::deleteLogosInStationMO(const ManagedObjectPtr& station,
                                           const Value& foundInSearchSegment,
                                           const std::vector<std::string>& ifNotInStationIds) {
    if (!station) return;
    const Value subdomain = station->valueForKey("subdomain");
    const std::string uri = station->objectID().URIRepresentation();
    if (std::find(ifNotInStationIds.begin(), ifNotInStationIds.end(), uri) !=
        ifNotInStationIds.end()) {
        modelLog().debug(fmt("Logos: Not deleting logos (search segment %@) for %@",
                             {foundInSearchSegment, subdomain}));
        return;
    }
    modelLog().debug(
        fmt("Logos: Deleting logos (search segment %@) for %@", {foundInSearchSegment, subdomain}));
    // Just the image data goes. The "logo100x100" and "logo300x300" attributes taken from the
    // answers stay.
    for (const char* key : {"logo300x300Data", "logo100x100Data", "logo44x44Data",
                            "logo175x175Data", "logo1200x1200Data"})
        station->setValueForKey(key, Value());
}

// Works in two steps: first it collects the URIs of stations to keep, then it walks the stored
// results in a private context and clears the logos of the others. The keep list has to be
// complete before the walk begins, as a station missing from it loses its images.
void EntityManager::deleteSearchResultImages() {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"deleteSearchResultImages"}));
        return;
    }
    // The listener's own stations keep their logos.
    std::vector<std::string> keep;
    auto add = [&](const ManagedObjectPtr& station) {
        // URIs are compared across contexts, which works for permanent ids only; a temporary one
        // would match nothing in the private context.
        if (station && !station->objectID().isTemporaryID())
            keep.push_back(station->objectID().URIRepresentation());
    };
    auto addAll = [&](const ObjectList& list) {
        for (const auto& s : list) add(s);
    };
    auto addSet = [&](const std::optional<store::MutableOrderedSet>& set) {
        if (set) addAll(set->array());
    };
    // Only the latest 100 played radios are asked for, so one further back keeps its logos only if
    // another list below contains it.
    addAll(listRecentlyPlayedRadiosWithLimit(100));
    addAll(listLocalRadios());
    addSet(favoriteStations());
    addSet(favoritePodcasts());
    // Episodes have no entry of their own in the keep list; each one protects the station it
    // belongs to.
    if (auto playlist = episodesInUserPlaylist())
        for (const auto& episode : playlist->array()) add(episode->objectValueForKey("station"));
    for (const auto& episode : listRecentlyPlayedEpisodesWithLimit(100))
        add(episode->objectValueForKey("station"));
    addSet(listLocalPodcasts());
    addAll(listDynamicGroupRadioRecommendations());
    addAll(listDynamicGroupPodcastRecommendations());

    context->performAndWait([&] {
        // Both look-ups above set a timestamp, so this covers term and tag results alike. Tag rows
        // are created without a segment, which matters just for the log.
        for (const auto& result : itemsForEntity(
                 "SearchResult", Predicate::predicateWithFormat("timestamp != nil", {}), context)) {
            const Value segment = result->valueForKey("segment");
            for (const auto& station : result->objectsValueForKey("stations"))
                deleteLogosInStationMO(station, segment, keep);
            // An episode that was never linked to a podcast yields no station, which
            // deleteLogosInStationMO ignores. A podcast reached through several episodes is simply
            // cleared again.
            for (const auto& episode : result->objectsValueForKey("episodes"))
                deleteLogosInStationMO(episode->objectValueForKey("station"), segment, keep);
        }
    });
    // One save after the walk stores all cleared logos together.
    saveLocalContext(context);
}

}  // namespace tunora
