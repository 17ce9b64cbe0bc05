// Station records from the backend into Station rows, the relations between stations,
// played songs and the account's bookmarks.
#include <algorithm>
#include <map>
#include <mutex>

#include "backend/NetworkMonitor.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/CharacterSet.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/PropertyList.h"
#include "foundation/StringFormat.h"
#include "foundation/StringUtils.h"
#include "foundation/URLComponents.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "store/MutableSet.h"
#include "store/SortDescriptor.h"
#include "toolkit/TNRDeviceModel.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

// The record's value for a key, or nullptr when the key is absent.
const Value* field(const Value& record, std::string_view key) {
    if (!record.isDictionary()) return nullptr;
    const auto& dict = record.dictionaryValue();
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

// Absent and JSON null both store nothing.
Value orNil(const Value* v) { return v && !v->isJsonNull() ? *v : Value(); }

bool presentNotNull(const Value* v) { return v && !v->isNil(); }

std::vector<std::string> strings(const Value* v) {
    std::vector<std::string> out;
    if (!v || !v->isArray()) return out;
    for (const auto& item : v->arrayValue())
        if (item.isString()) out.push_back(item.string());
    return out;
}

// Ids named by the request's "stationIds" query item; nothing when the request names none.
std::optional<std::vector<std::string>> requestedIds(std::string_view urlString) {
    auto components = foundation::URLComponents::fromString(urlString);
    if (!components) return std::nullopt;
    auto items = components->queryItems();
    if (!items) return std::nullopt;
    for (const auto& item : *items) {
        if (item.name != "stationIds" || !item.value) continue;
        std::vector<std::string> ids;
        std::string_view rest = *item.value;
        while (true) {
            auto comma = rest.find(',');
            ids.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return ids;
    }
    return std::nullopt;
}

bool contains(const std::optional<std::vector<std::string>>& list, std::string_view s) {
    return list && std::find(list->begin(), list->end(), s) != list->end();
}

// Ad parameters are query text themselves, so their separators are encoded as well.
const foundation::CharacterSet& adParamsAllowedChars() {
    static const foundation::CharacterSet set =
        foundation::CharacterSet::URLQueryAllowed().removing("=&,");
    return set;
}

void queueDiagnosticsUpdate(const std::string& id, const Value& name, bool valid);

// Records an ingest writes between two saves: enough that commits no longer dominate, few
// enough that a look-up's fetch, which also scans the context's unsaved objects, stays cheap
// and other contexts see the answer arrive in steps.
constexpr std::size_t kIngestBatchSize = 128;

struct RecordOutcome {
    bool autoplay = false;
    Value missingImages;
    std::string objectURI;
    // Held until its batch is saved and the URI taken: a whole answer's objects would
    // otherwise stay in memory to its end.
    store::ManagedObjectPtr station;
    bool stored = false;  // a station was written for the record
};

// Rows by the value of one attribute.
using RowsByKey = std::map<std::string, std::vector<store::ManagedObjectPtr>, std::less<>>;

// The stations and streams a batch's records name, read with one fetch each before the batch
// (under its write lock): every row found, and the rows the batch makes are added as it
// goes. Rows renamed during the batch make it stale: it is dropped then.
struct BatchReads {
    RowsByKey stations;  // by subdomain
    RowsByKey streams;   // by stream URL
};

// The rows of the entity whose attribute is one of the keys (and meet the extra filter),
// or nullopt when the fetch fails.
std::optional<RowsByKey> fetchRows(const char* entity, const char* attribute,
                                   const std::string& filter, std::vector<std::string> keys,
                                   const ContextPtr& context) {
    RowsByKey found;
    if (keys.empty()) return found;
    foundation::Array list;
    list.reserve(keys.size());
    for (auto& key : keys) list.emplace_back(std::move(key));
    store::FetchRequest request(entity);
    request.setPredicate(Predicate::predicateWithFormat(
        filter + (filter.empty() ? "" : " && ") + attribute + " IN %@",
        filter.empty() ? std::vector<store::PredicateArgument>{Value(std::move(list))}
                       : std::vector<store::PredicateArgument>{true, Value(std::move(list))}));
    // In the attribute's order SQLite reads the rows straight from its index; in the default
    // order (by key) it first copies every row, all its columns, into a sort.
    request.setSortDescriptors({store::SortDescriptor(attribute, true)});
    auto fetched = context->executeFetchRequest(request);
    if (!fetched) return std::nullopt;
    for (auto& row : fetched->objects)
        found[row->valueForKey(attribute).stringValue()].push_back(std::move(row));
    return found;
}

// The rows a batch of records names, read ahead.
std::optional<BatchReads> readAhead(const std::vector<std::string>& ids,
                                    std::vector<std::string> streamURLs, bool isPodcast,
                                    const ContextPtr& context) {
    // The station look-up's own filter (see stationWithSubdomain).
    auto stations = fetchRows("Station", "subdomain",
                              isPodcast ? "isPodcastStation = %@" : "isPodcastStation != %@",
                              ids, context);
    if (!stations) return std::nullopt;
    auto streams = fetchRows("Stream", "streamURL", "", std::move(streamURLs), context);
    if (!streams) return std::nullopt;
    return BatchReads{std::move(*stations), std::move(*streams)};
}

// The trimmed URL of a stream object, empty when it has none.
std::string streamURLOf(const Value& stream) {
    const Value* url = field(stream, "url");
    if (!url || !url->isString()) return {};
    return foundation::StringUtils::trimmingWhitespaceAndNewlines(url->string());
}

// When the station's stored streams are already the answer's (its URLs, in its order, and no
// other row of those URLs), writes the answer's content types and the first URL onto them and
// returns true: deleting them and making them again would give the same rows. Otherwise
// changes nothing: the caller replaces them.
bool keepStoredStreams(store::ManagedObject& station, const foundation::Array& streams,
                       std::optional<BatchReads>& prefetched) {
    // Only the read-ahead knows every row of a URL.
    if (!prefetched || streams.empty()) return false;
    const auto stored = station.objectsValueForKey("streamURLs");
    if (stored.size() != streams.size()) return false;
    std::vector<std::string> urls;
    urls.reserve(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        urls.push_back(streamURLOf(streams[i]));
        if (urls.back().empty() || stored[i]->valueForKey("streamURL").string() != urls.back())
            return false;
        auto rows = prefetched->streams.find(urls.back());
        if (rows == prefetched->streams.end() || rows->second.size() != 1 ||
            rows->second.front() != stored[i])
            return false;
    }
    for (std::size_t i = 0; i < streams.size(); ++i)
        stored[i]->setValueForKey("contentType", orNil(field(streams[i], "contentFormat")));
    station.setValueForKey("streamURL", Value(urls.front()));
    return true;
}

// Writes one record onto its station in the given context (on the context's queue).
RecordOutcome writeRecord(EntityManager& em, const Value& record, const std::string& id,
                          bool isPodcast, bool callingAllStations, const ContextPtr& context,
                          const std::optional<std::vector<std::string>>& requested,
                          std::string_view urlString,
                          std::vector<store::ManagedObjectPtr>& heldTags,
                          std::map<std::vector<std::string>, Value>& archivedFamilies,
                          std::optional<BatchReads>& prefetched) {
    RecordOutcome outcome;
    foundation::Array missing;

    // Former ids first: the row that carries the listener's data must be renamed before the
    // look-up, or the look-up creates a second, blank row under the new id.
    if (!contains(requested, id)) {
        for (const auto& alias : strings(field(record, "aliases"))) {
            if (!contains(requested, alias)) continue;
            modelLog().debug(fmt("Alias: Got new subdomain %@ for %@", {id, alias}));
            em.changeStationIds({alias}, id, context);
            prefetched.reset();
            RadioRestAPI::sharedInstance().resetThrottlingForURLsContaining(id);
            RadioRestAPI::sharedInstance().resetThrottlingForURLsContaining(alias);
        }
    }

    // The rows read before the batch answer the look-up: one row is the station; none means
    // a new one (the batch holds the write lock, so nobody else can have made it since);
    // more (duplicates to clear) go through the look-up itself.
    store::ManagedObjectPtr station;
    if (prefetched && !context->holdsWriteTransaction()) prefetched.reset();
    if (prefetched) {
        auto it = prefetched->stations.find(id);
        if (it == prefetched->stations.end()) {
            station = context->insertNewObjectForEntityForName("Station");
            if (station) {
                station->setValueForKey("subdomain", Value(id));
                station->setValueForKey("autoplay", Value(false));
                station->setValueForKey("isPodcastStation", Value(isPodcast));
                prefetched->stations[id].push_back(station);
            }
        } else if (it->second.size() == 1 && !it->second.front()->isDeleted()) {
            station = it->second.front();
        }
    }
    if (!station)
        station = em.stationWithSubdomain(
            id, context, true, false, std::nullopt, false,
            isPodcast ? EntityManager::kTypePodcast : EntityManager::kTypeRadio);
    if (!station) return outcome;
    outcome.station = station;
    outcome.stored = true;

    if (callingAllStations && !isPodcast) station->setValueForKey("streamURLs", nullptr);

    // Streams: an answer without stream URLs keeps the stored streams. They belong to this
    // record's station (a podcast's too), which the stream look-up takes as it is.
    const Value* streams = field(record, "streams");
    std::string joined;
    if (streams && streams->isArray())
        for (const auto& s : streams->arrayValue())
            if (const Value* url = field(s, "url"); url && url->isString()) joined += url->string();
    const bool replace = !joined.empty() && !callingAllStations;
    const bool kept = replace && keepStoredStreams(*station, streams->arrayValue(), prefetched);
    if (replace && !kept) {
        for (const auto& old : station->objectsValueForKey("streamURLs"))
            context->deleteObject(old);
    }
    if (!kept && streams && streams->isArray()) {
        const auto& list = streams->arrayValue();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Value* url = field(list[i], "url");
            if (!url || !url->isString()) continue;
            const std::string trimmed =
                foundation::StringUtils::trimmingWhitespaceAndNewlines(url->string());
            if (trimmed.empty()) continue;
            // As with the station: one row read ahead (or none, to be made) answers the
            // look-up; more go through the look-up, which picks among them.
            store::ManagedObjectPtr stream;
            if (prefetched && context->holdsWriteTransaction()) {
                auto& rows = prefetched->streams[trimmed];
                std::erase_if(rows, [](const auto& r) { return r->isDeleted(); });
                if (rows.empty()) {
                    stream = context->insertNewObjectForEntityForName("Stream");
                    if (stream) rows.push_back(stream);
                } else if (rows.size() == 1) {
                    stream = rows.front();
                }
                if (stream) stream->setValueForKey("station", station);
            }
            if (!stream) stream = em.streamMOWithStreamURL(trimmed, station, true);
            if (!stream) continue;
            stream->setValueForKey("streamURL", Value(trimmed));
            stream->setValueForKey("contentType", orNil(field(list[i], "contentFormat")));
            if (i == 0) station->setValueForKey("streamURL", Value(trimmed));
        }
    }

    if (const Value* v = field(record, "lastModified"))
        station->setValueForKey("lastModified", v->isNumber() ? *v : Value());
    if (const Value* v = field(record, "playableInfo"))
        station->setValueForKey("nowPlaying", orNil(v));

    for (const auto& key : EntityManager::logoKeys()) {
        const Value* v = field(record, key);
        if (!v || !v->isString()) continue;
        const Value old = station->valueForKey(key);
        station->setValueForKey(key, *v);
        if (station->valueForKey(key + "Data").isNil() || old != *v)
            missing.push_back(Value::dictionary({{"imageURL", *v}, {"attributeName", key}}));
    }

    station->setValueForKey("continent", orNil(field(record, "continent")));
    station->setValueForKey("country", orNil(field(record, "country")));
    if (const Value* v = field(record, "hideReferer")) {
        if (!v->isJsonNull()) station->setValueForKey("hideReferer", Value(v->boolValue()));
    } else {
        station->setValueForKey("hideReferer", Value(false));
    }
    if (const Value* blocking = field(record, "blockingInformation")) {
        const Value* v = field(*blocking, "isBlocked");
        if (presentNotNull(v)) station->setValueForKey("isLocallyBlocked", Value(v->boolValue()));
    }
    const Value* valid = field(record, "hasValidStreams");
    if (presentNotNull(valid)) {
        station->setValueForKey("hasValidStreams", Value(valid->boolValue()));
        if (TNRAnalyticsHelper::sharedInstance().isDebugRun())
            queueDiagnosticsUpdate(id, orNil(field(record, "name")), valid->boolValue());
    } else if (!isPodcast && TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) {
        TNRAnalyticsHelper::sharedInstance().logServerAttributeMissingDescription(
            "Missing attribute hasValidStreams for " + id, urlString);
    }
    if (const Value* v = field(record, "city")) {
        if (!v->isJsonNull()) station->setValueForKey("city", *v);
    } else {
        station->setValueForKey("city", Value());
    }
    station->setValueForKey("type", orNil(field(record, "stationType")));
    station->setValueForKey("isPodcastStation", Value(isPodcast));
    if (const Value* v = field(record, "description"); presentNotNull(v))
        station->setValueForKey("descriptionText", *v);
    if (const Value* v = field(record, "nowPlaying"); presentNotNull(v))
        station->setValueForKey("nowPlaying", *v);
    station->setValueForKey("rank", orNil(field(record, "rank")));
    station->setValueForKey("website", orNil(field(record, "homepageUrl")));
    if (const Value* v = field(record, "shortDescription"); presentNotNull(v))
        station->setValueForKey("shortDescriptionText", *v);
    if (const Value* v = field(record, "numberEpisodes")) {
        station->setValueForKey("numberEpisodes", orNil(v));
        station->setValueForKey("numberEpisodesDate", Value(foundation::Clock::current().now()));
    }
    station->setValueForKey("name", orNil(field(record, "name")));
    station->setValueForKey("subdomain", Value(id));
    if (const Value* v = field(record, "region"); presentNotNull(v))
        station->setValueForKey("region", *v);
    const Value* adParams = field(record, "adParams");
    station->setValueForKey("adParamsString", adParams && adParams->isString()
                                                  ? Value(foundation::addingPercentEncoding(
                                                        adParams->string(), adParamsAllowedChars()))
                                                  : Value());

    const auto families = strings(field(record, "families"));
    if (!families.empty()) {
        station->setValueForKey("family", Value(families.front()));
        // Answers share a few family lists among many stations: each is archived once.
        auto cached = archivedFamilies.find(families);
        if (cached == archivedFamilies.end()) {
            foundation::Array archived;
            for (const auto& f : families) archived.emplace_back(f);
            Value data;
            if (auto bytes = foundation::plist::writeBinary(Value(std::move(archived))))
                data = Value(foundation::Data(bytes->begin(), bytes->end()));
            cached = archivedFamilies.emplace(families, std::move(data)).first;
        }
        if (!cached->second.isNil()) station->setValueForKey("familiesData", cached->second);
    }
    const auto languages = strings(field(record, "languages"));
    if (!languages.empty()) station->setValueForKey("language", Value(languages.front()));

    // Genres and topics are only ever added: the backend lists the current ones, and a
    // station that left a genre keeps showing there until the store is rebuilt.
    const std::pair<const char*, const char*> tags[] = {
        {"genres", "Genre"}, {isPodcast ? "categories" : "topics", "Topic"}};
    for (const auto& [key, entity] : tags) {
        for (const auto& name : strings(field(record, key))) {
            // A tag an earlier record of this answer looked up is already at hand: an answer
            // names a handful of genres and topics over thousands of records.
            store::ManagedObjectPtr tag;
            for (const auto& held : heldTags)
                if (held->entityName() == entity && !held->isDeleted() &&
                    held->valueForKey("name").string() == name) {
                    tag = held;
                    break;
                }
            if (!tag) tag = em.entityNamed(entity, name, context);
            if (!tag) continue;
            tag->mutableSetValueForKey("stations").addObject(station);
            // Held for the whole answer: a tag nobody holds leaves the context, and the next
            // record would read its member list (every station of a genre) again.
            if (std::find(heldTags.begin(), heldTags.end(), tag) == heldTags.end())
                heldTags.push_back(tag);
        }
    }

    if (!isPodcast && station->valueForKey("autoplay").boolValue()) {
        station->setValueForKey("autoplay", Value(false));
        outcome.autoplay = true;
    }
    outcome.missingImages = Value(std::move(missing));
    return outcome;
}

// Debug runs keep which stations have valid streams, for the calling-all-stations check.
void queueDiagnosticsUpdate(const std::string& id, const Value& name, bool valid) {
    RadioRestAPI::sharedInstance().callingAllStationsOperationQueue().addOperation(
        [id, name, valid] {
            auto& defaults = foundation::UserDefaults::standardUserDefaults();
            auto load = [&](const char* key) {
                Value v = defaults.objectForKey(key);
                return v.isDictionary() ? v.dictionaryValue() : foundation::Dictionary{};
            };
            auto invalid = load("TNRInvalidRadios");
            auto validRadios = load("TNRValidRadios");
            const std::size_t invalidCount = invalid.size();
            const std::size_t validCount = validRadios.size();
            auto& target = valid ? validRadios : invalid;
            target[id] = name;
            defaults.setObject(Value(target), valid ? "TNRValidRadios" : "TNRInvalidRadios");
            defaults.setObject(Value(validCount + (valid ? 1 : 0)), "TNRValidCount");
            defaults.setObject(Value(invalidCount + (valid ? 0 : 1)), "TNRInvalidCount");
        });
}

// Logos are fetched during ingest on debug runs, or on Wi-Fi by a fast device; screens that
// show a station without its logo ask for it themselves.
bool logoDownloadsAllowed() {
    if (TNRAnalyticsHelper::sharedInstance().isDebugRun()) return true;
    // Held while asked: an ingest on a worker may outlive a swap of the shared client.
    const auto client = RadioRestAPI::sharedPointer();
    const NetworkMonitor* monitor = client ? client->networkMonitor() : nullptr;
    return monitor && monitor->netStatus() == 1 && TNRDeviceModel::isFastDevice();
}

}  // namespace

const std::vector<std::string>& EntityManager::logoKeys() {
    static const std::vector<std::string> keys{"logo300x300", "logoBackground"};
    return keys;
}

long long EntityManager::bitRateForStreamURL(std::string_view streamURL) {
    for (long long rate : {48, 64, 128, 192, 256})
        if (streamURL.find(std::to_string(rate)) != std::string_view::npos) return rate;
    return 0;
}

void EntityManager::saveStations(const Value& answer, bool isPodcast, std::string_view urlString) {
    saveStations(answer, isPodcast, false, urlString);
}

void EntityManager::saveStations(const Value& answer, bool isPodcast, bool /*isPlaylist*/,
                                 std::string_view urlString) {
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    const bool callingAllStations = analytics.isCallingAllStations();
    auto context = createPrivateContextWithMergePolicy(
        callingAllStations ? store::MergePolicy::Rollback
                           : store::MergePolicy::MergeByPropertyObjectTrump);
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveStations:isPodcast:isPlaylist:urlString:"}));
        return;
    }
    if (!answer.isArray()) {
        modelLog().debug("API Warning. Working around API bug: Station JSON is not an array.");
        return;
    }
    const auto requested = requestedIds(urlString);
    foundation::Array ids;
    std::vector<RecordOutcome> outcomes;
    std::vector<std::string> outcomeIds;
    std::vector<store::ManagedObjectPtr> tags;
    std::map<std::vector<std::string>, Value> archivedFamilies;
    {
        // The look-ups would save once per record; the ingest saves once per batch instead.
        struct DeferredLookupSaves {
            const store::ManagedObjectContext* previous;
            explicit DeferredLookupSaves(const store::ManagedObjectContext* context)
                : previous(lookupSavesDeferredContext()) {
                deferLookupSaves(context);
            }
            ~DeferredLookupSaves() { deferLookupSaves(previous); }
        } deferred(context.get());
        // Each batch's look-ups read in the write transaction that its save commits: a
        // look-up on another thread waits for the commit and finds the batch's new rows.
        const auto& records = answer.arrayValue();
        std::size_t next = 0;
        while (next < records.size()) {
            const std::size_t batchOutcomes = outcomes.size();
            context->performAndWaitInOneTransaction([&] {
                std::vector<std::string> batchIds, batchURLs;
                for (std::size_t r = next; r < records.size() && batchIds.size() < kIngestBatchSize;
                     ++r) {
                    const Value* v = field(records[r], "id");
                    if (!v || !v->isString() || v->string().empty()) continue;
                    batchIds.push_back(v->string());
                    if (const Value* streams = field(records[r], "streams");
                        streams && streams->isArray())
                        for (const auto& s : streams->arrayValue())
                            if (const Value* url = field(s, "url"); url && url->isString())
                                batchURLs.push_back(
                                    foundation::StringUtils::trimmingWhitespaceAndNewlines(
                                        url->string()));
                }
                // Read ahead only under the write lock, which keeps the rows as read.
                std::optional<BatchReads> prefetched;
                if (context->holdsWriteTransaction())
                    prefetched = readAhead(batchIds, std::move(batchURLs), isPodcast, context);
                std::size_t written = 0;
                while (next < records.size() && written < kIngestBatchSize) {
                    const Value& record = records[next++];
                    const Value* idValue = field(record, "id");
                    ids.push_back(orNil(idValue));
                    if (!idValue || !idValue->isString() || idValue->string().empty()) continue;
                    const std::string id = idValue->string();
                    outcomes.push_back(writeRecord(*this, record, id, isPodcast,
                                                   callingAllStations, context, requested,
                                                   urlString, tags, archivedFamilies,
                                                   prefetched));
                    outcomeIds.push_back(id);
                    ++written;
                }
                saveLocalContext(context);
            });
            // The image store resolves the station in its own context, which cannot see
            // temporary IDs (the save gave them theirs unless it failed).
            context->performAndWait([&] {
                std::vector<store::ManagedObjectPtr> stations;
                for (std::size_t i = batchOutcomes; i < outcomes.size(); ++i)
                    if (outcomes[i].station) stations.push_back(outcomes[i].station);
                (void)context->obtainPermanentIDsForObjects(stations);
                for (std::size_t i = batchOutcomes; i < outcomes.size(); ++i) {
                    auto& o = outcomes[i];
                    if (o.station) o.objectURI = o.station->objectID().URIRepresentation();
                    o.station.reset();
                }
            });
        }
    }
    // Asked for by id and left out of the answer: not known to the backend.
    bool unknownToPlay = false;
    if (requested)
        context->performAndWait([&] {
            for (const auto& id : *requested)
                if (std::find(outcomeIds.begin(), outcomeIds.end(), id) == outcomeIds.end())
                    unknownToPlay |= takeAutoplay(stationWithSubdomain(
                        id, context, isPodcast ? kTypePodcast : kTypeRadio));
        });
    saveLocalContext(context);
    if (unknownToPlay)
        foundation::dispatch::mainAsync([isPodcast] {
            TNRAppDelegate::sharedInstance().showPlayableNotFound(isPodcast ? kTypePodcast
                                                                            : kTypeRadio);
        });

    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& outcome = outcomes[i];
        const std::string& id = outcomeIds[i];
        // Queued after the save, so that by the time it runs the main context holds the
        // station's streams and the player does not fall back to the alternatives sheet.
        if (outcome.autoplay) {
            foundation::dispatch::mainAsync([id] {
                TNRAppDelegate::sharedInstance().playStationWithSubdomain(id, kTypeRadio);
                TNRAppDelegate::sharedInstance().showStationForSubdomain(id, kTypeRadio);
            });
        }
        if (outcome.stored && logoDownloadsAllowed()) {
            // Held: the block may outlive a swap of the shared client.
            const auto client = RadioRestAPI::sharedPointer();
            auto& api = *client;
            if (!api.lastLogoCheckForStationSubdomain(id, 300)) {
                api.setLastLogoCheckDateForStationSubdomain(id);
                api.fetchMissingImages(outcome.missingImages.arrayValue(), outcome.objectURI,
                                       !isPodcast, id);
            }
        }
    }
    enqueueNotification("StationsSaved", 0, Value::dictionary({{"stationIds", Value(ids)}}));
}

void EntityManager::saveFamilyPodcasts(const Value& answer, std::string_view forStation,
                                       std::string_view urlString) {
    saveStations(answer, kTypePodcast, "familyPodcasts", forStation, "numberFamilyPodcasts",
                 "FamilyPodcastsUpdated", urlString);
}

void EntityManager::saveFamilyStations(const Value& answer, std::string_view forStation,
                                       std::string_view urlString) {
    saveStations(answer, kTypeRadio, "familyStations", forStation, "numberFamilyStations",
                 "FamilyStationsUpdated", urlString);
}

void EntityManager::saveSimilarStations(const Value& answer, std::string_view forStation,
                                        std::string_view urlString) {
    saveStations(answer, kTypeRadio, "similarStations", forStation, "numberSimilarStations",
                 "SimilarStationsUpdated", urlString);
}

void EntityManager::saveStations(const Value& answer, unsigned type, std::string_view withRelation,
                                 std::string_view toStation, std::string_view totalCountName,
                                 std::string_view notificationName, std::string_view urlString) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveStations:type:withRelation:toStation:totalCountName:"
                              "notificationName:urlString:"}));
        return;
    }
    const Value* playables = field(answer, "playables");
    const Value totalCount = orNil(field(answer, "totalCount"));
    const std::string relation(withRelation);
    context->performAndWait([&] {
        auto owner = radioForSubdomain(toStation, context);
        if (!owner) return;
        if (!playables || !playables->isArray()) {
            modelLog().debug("API Warning. Working around API bug: Stations list is not an array.");
            return;
        }
        const auto& list = playables->arrayValue();
        if (relation == "similarStations" && list.size() <= 2)
            TNRAnalyticsHelper::sharedInstance().logServerCountProblemDescription(
                fmt("Less than 3 items for %@", {toStation}), "similar stations");
        auto members = owner->mutableOrderedSetValueForKey(relation);
        for (const auto& record : list) {
            const Value* id = field(record, "id");
            if (!id || !id->isString()) continue;
            if (relation == "familyStations" && id->string() == toStation) {
                modelLog().debug(fmt("Ignoring %@ for relation %@", {id->string(), relation}));
                continue;
            }
            auto member =
                stationWithSubdomain(id->string(), context, true, false, std::nullopt, false, type);
            if (member) members.addObject(member);
        }
        saveStations(*playables, type == kTypePodcast, urlString);
        owner->setValueForKey(totalCountName, totalCount);
        owner->setValueForKey(relation + "Fetched", Value(true));
    });
    saveLocalContext(context);
    enqueueNotification(notificationName, 0, Value::dictionary({{"subdomain", Value(toStation)}}));
}

void EntityManager::saveSongs(const Value& answer, std::string_view forStation) {
    Value songs = answer;
    if (!songs.isArray()) {
        modelLog().debug("API Warning. Working around API bug: Songs list is not an array.");
        songs = orNil(field(answer, "Items"));
    }
    auto context = createPrivateContext();
    if (!context) return;
    const std::string subdomain(forStation);
    context->perform([this, self = shared_from_this(), context, songs, subdomain] {
        auto station = stationWithSubdomain(subdomain, context, kTypeRadio);
        if (station && songs.isArray()) {
            std::vector<store::ManagedObjectPtr> playlist;
            for (const auto& s : songs.arrayValue()) {
                auto song = songWithArtist(orNil(field(s, "artist")).stringValue(),
                                           orNil(field(s, "title")).stringValue(),
                                           orNil(field(s, "rawInfo")).stringValue(), context, true);
                if (song) playlist.push_back(song);
            }
            station->mutableOrderedSetValueForKey("playlist").setArray(playlist);
            saveLocalContext(context);
        }
        enqueueNotification("TNRPlaylistSavedNotification", 0,
                            Value::dictionary({{"subdomain", Value(subdomain)}}));
    });
}

void EntityManager::saveBookmarks(const Value& answer) {
    auto idsAt = [&](const char* group) {
        std::vector<std::string> ids;
        const Value* items = field(orNil(field(answer, group)), "pageItems");
        if (!items || !items->isArray()) return ids;
        for (const auto& item : items->arrayValue())
            if (const Value* s = field(item, "subdomain");
                s && s->isString() && !s->string().empty())
                ids.push_back(s->string());
        return ids;
    };
    const auto radios = idsAt("stationBookmarks");
    const auto podcasts = idsAt("podcastBookmarks");
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@", {"saveBookmarks:"}));
        return;
    }
    context->performAndWait([&] {
        for (const auto& id : radios) {
            if (auto s = stationWithSubdomain(id, context, true, kTypeRadio)) {
                s->setValueForKey("type", Value("radio_station"));
                s->setValueForKey("isPodcastStation", Value(false));
            }
        }
        for (const auto& id : podcasts) {
            if (auto s = stationWithSubdomain(id, context, true, kTypePodcast)) {
                s->setValueForKey("type", Value("podcast"));
                s->setValueForKey("isPodcastStation", Value(true));
            }
        }
    });
    saveLocalContext(context);
    for (const auto& id : radios) addFavoriteStation(id, kTypeRadio);
    for (const auto& id : podcasts) addFavoriteStation(id, kTypePodcast);
}

void EntityManager::saveLetterStations(const Value& answer, const Value& metaData,
                                       std::string_view urlString) {
    const Value& playables =
        orNil(field(answer, "playables")).isArray() ? *field(answer, "playables") : Value::null();
    std::vector<std::string> ids;
    foundation::Array idValues;
    if (playables.isArray())
        for (const auto& p : playables.arrayValue())
            if (const Value* id = field(p, "id"); id && id->isString()) {
                ids.push_back(id->string());
                idValues.push_back(*id);
            }
    const Value firstLetter = orNil(field(metaData, "firstLetter"));
    const Value count = orNil(field(metaData, "count"));
    const Value offset = orNil(field(metaData, "offset"));
    modelLog().debug(fmt("LetterStation: additionalData %@", {metaData}));
    modelLog().debug(fmt("LetterStation: urlString %@", {urlString}));
    modelLog().debug(fmt("LetterStation: totalCount %@", {orNil(field(answer, "totalCount"))}));
    modelLog().debug(fmt("LetterStation: offset %@", {offset}));
    modelLog().debug(fmt("LetterStation: count %@", {count}));
    modelLog().debug(fmt("LetterStation: firstLetter %@", {firstLetter}));
    modelLog().debug(fmt("LetterStation: subdomains %@", {Value(idValues)}));
    auto& queue = RadioRestAPI::sharedInstance().callingAllStationsOperationQueue();
    if (playables.isArray() && !playables.arrayValue().empty()) {
        const std::string letter = firstLetter.stringValue();
        const auto pageCount = static_cast<unsigned>(count.integerValue());
        const auto next = static_cast<unsigned>(offset.integerValue() + 100);
        queue.addOperation([letter, pageCount, next] {
            RadioRestAPI::sharedInstance().fetchRadiosStartingWithLetter(letter, pageCount, next);
        });
    } else {
        modelLog().debug(fmt("LetterStation: done with firstLetter %@", {firstLetter}));
    }
    queue.addOperation([ids] { RadioRestAPI::sharedInstance().fetchRadiosForSubdomains(ids); });
}

}  // namespace tunora
