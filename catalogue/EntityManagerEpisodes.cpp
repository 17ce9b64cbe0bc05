// Episode ingest and the bookkeeping of downloaded episode audio.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/StringFormat.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"
#include "toolkit/Formatter.h"

namespace tunora {

using foundation::Value;

namespace {

// Given to records without a publishDate. Being a fixed past date, it sorts such episodes behind
// newer ones in newestEpisodeOfPodcast instead of making them look freshly published.
constexpr double kDefaultPublishDate = 1540143622.0;  // 2018-10-21 17:40:22 UTC

using catalogue_log::fmt;
using catalogue_log::modelLog;

// Stores an empty text as no value, so readers need not tell a missing title or description from a
// blank one.
Value nilOr(const std::string& s) { return s.empty() ? Value() : Value(s); }

// Saves like saveLocalContext, but tells whether the changes reached the store, so that
// nothing is announced for a write that did not happen.
bool saveReportingSuccess(const ContextPtr& context) {
    // A context without changes counts as success, since nothing was lost. Callers use this from
    // inside blocks already running on the same context, so performAndWait has to allow nesting.
    bool ok = true;
    context->performAndWait([&] {
        if (!context->hasChanges()) return;
        auto saved = context->save();
        if (!saved) {
            modelLog().debug(fmt("Error saving context: %@", {saved.error().description()}));
            ok = false;
        }
    });
    return ok;
}

// Delivered at once on the calling thread (the private context's queue).
void postNow(EntityManager* sender, const char* name, Value userInfo) {
    // Without coalescing, several progress reports in a row are delivered one by one instead of
    // being merged into one.
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification{name, sender, std::move(userInfo)}, foundation::PostingStyle::Now,
        foundation::NotificationNoCoalescing);
}

// The podcast's newest episode (a playlist podcast: its first playlist episode).
ManagedObjectPtr newestEpisodeOfPodcast(const ManagedObjectPtr& podcast,
                                        const ContextPtr& context) {
    // A playlist keeps its own order, so its first entry is taken even if another episode has a
    // later publish date.
    if (podcast->valueForKey("isPlaylist").boolValue()) {
        auto episodes = podcast->objectsValueForKey("playlistEpisodes");
        return episodes.empty() ? nullptr : episodes.front();
    }
    store::FetchRequest request("PodcastEpisode");
    request.setPredicate(store::Predicate::predicateWithFormat(
        "station.subdomain = %@", {podcast->valueForKey("subdomain")}));
    // Newest first with a limit of one lets the store pick the episode without loading the
    // podcast's whole list. A failed fetch and a podcast without episodes both come back as null.
    request.setSortDescriptors({store::SortDescriptor("published", false)});
    request.setFetchLimit(1);
    auto fetched = context->executeFetchRequest(request);
    if (!fetched || fetched->objects.empty()) return nullptr;
    return fetched->objects.front();
}

// A value that is not an array, such as a favourites list that was never stored, simply contains
// nothing.
bool containsString(const Value& array, const std::string& s) {
    if (const auto* items = array.ifArray())
        for (const auto& item : *items)
            if (item.isString() && item.string() == s) return true;
    return false;
}

}  // namespace

// Builds the dictionary that accompanies a download request. entityID is the object id in URI
// form, the form episodeForObjectIDString turns back into an episode. The address appears under
// two spellings of the key, so a change to one has to be made to both.
Value EntityManager::playInfoForEpisode(const ManagedObjectPtr& episode) {
    const std::string url = episode->valueForKey("streamURL").stringValue();
    std::string contentType = episode->valueForKey("contentType").stringValue();
    if (contentType.empty()) contentType = "audio/mpeg";
    Value station = Value::dictionary({{"type", Value(EntityManager::kTypePodcast)}});
    // An episode without a podcast still gets a station entry, holding nothing but the podcast
    // type.
    if (auto podcast = episode->objectValueForKey("station")) {
        station.set("subdomain", podcast->valueForKey("subdomain"));
        station.set("name", podcast->valueForKey("name"));
        station.set("autoDownload", Value(podcast->valueForKey("autoDownload").boolValue()));
    }
    return Value::dictionary({
        {"station", station},
        {"entityID", Value(episode->objectID().URIRepresentation())},
        {"episodeId", episode->valueForKey("id")},
        {"streamURL", Value(url)},
        {"streamUrl", Value(url)},
        {"contentType", Value(contentType)},
        {"title", episode->valueForKey("title")},
        {"noPrerollAd", Value(true)},
    });
}

// ---------------------------------------------------------------------------------------
// Ingest

void EntityManager::savePodcastEpisodes(const Value& answer, std::string_view subdomain) {
    savePodcastEpisodes(answer, std::string(subdomain), std::nullopt, std::nullopt);
}

// No podcast is looked up up front here, so the stored episode total is not updated and no
// automatic download starts. The given subdomains are the ones announced at the end.
void EntityManager::savePodcastEpisodes(const Value& answer,
                                        const std::vector<std::string>& subdomains) {
    savePodcastEpisodes(answer, std::nullopt, subdomains, std::nullopt);
}

// Naming the requested episodes lets the ingest notice that one is missing from the answer, which
// can remove the active episode or tell the listener that something cannot be played.
void EntityManager::savePodcastEpisodes(const Value& answer, std::string_view subdomain,
                                        const std::vector<std::string>& requestedEpisodeIds) {
    savePodcastEpisodes(answer, std::string(subdomain), std::nullopt, requestedEpisodeIds);
}

// Runs synchronously: one block on a private context updates podcasts and episodes, saves, and
// then starts downloads or playback. Results leave the block through the flags declared before it,
// and the notifications that depend on them are sent afterwards on the calling thread. A failed
// save suppresses the PodcastEpisodesSaved announcement.
void EntityManager::savePodcastEpisodes(
    const Value& answer, std::optional<std::string> subdomain,
    std::optional<std::vector<std::string>> subdomains,
    std::optional<std::vector<std::string>> requestedEpisodeIds) {
    // An empty subdomain is treated like a missing one, which avoids looking up a podcast with a
    // blank name and announcing a blank id later.
    if (subdomain && subdomain->empty()) subdomain.reset();
    // A nil answer stands for a failed fetch. Nothing stored is touched, so known episodes survive
    // a network problem.
    if (answer.isNil()) {
        modelLog().debug(
            fmt("Fetching episodes for %@ went wrong", {subdomain ? Value(*subdomain) : Value()}));
        return;
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::optional<std::string> activeId = defaults.stringForKey("PlayerActiveEpisodeId");
    // True when the request was for exactly the episode the player has active: with "e7" active, a
    // request for ["e7"] qualifies and one for ["e7", "e8"] does not. This is the precondition for
    // deleting an episode further down.
    const bool activeCase = requestedEpisodeIds && activeId && requestedEpisodeIds->size() == 1 &&
                            requestedEpisodeIds->front() == *activeId;
    if (activeCase) modelLog().debug("Saving active episode");

    auto context = createPrivateContext();
    if (!context || !context->persistentStoreCoordinator()) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"savePodcastEpisodes:subdomain:subdomains:requestedEpisodeIds:"}));
        return;
    }

    const Value& episodes = answer["episodes"];
    // Starts as the requested podcast and follows the parent named by each record, so without a
    // list of subdomains the last parent is the one announced.
    std::optional<std::string> lastPodcastId = subdomain;
    bool favoritesAffected = false;
    bool saved = false;
    bool activeDeleted = false;
    bool unknownToPlay = false;
    context->performAndWait([&] {
        const auto* records = episodes.ifArray();
        if (!records) {
            // A malformed answer says nothing about whether an episode still exists.
            modelLog().debug("API Warning. Working around API bug: Episodes is not an array.");
            return;
        }
        ManagedObjectPtr podcast =
            subdomain ? podcastStationForSubdomain(*subdomain, context) : nullptr;
        // Kept separately because podcast is reassigned in the loop as records name other parents,
        // while records without a parent still belong to the podcast that was asked for.
        const ManagedObjectPtr requestedPodcast = podcast;
        if (podcast) {
            const long long total = answer["totalCount"].integerValue();
            // The stored total is not lowered: with 40 stored, a total of 35 changes nothing and
            // 42 replaces it. A missing totalCount reads as zero and so cannot wipe a known
            // number.
            if (total >= podcast->valueForKey("numberEpisodes").integerValue())
                podcast->setValueForKey("numberEpisodes", Value(total));
        }
        const Value favorites = defaults.arrayForKey("PodcastFavoriteSubdomains");
        bool logoChanged = false;
        bool activeListed = false;
        std::optional<std::string> episodeToPlay;
        std::set<std::string> listed;
        for (const auto& record : *records) {
            if (!record.isDictionary()) continue;
            const std::string id = record["id"].stringValue();
            // Noted before the checks for id and address, so an episode that the backend lists
            // without a playable address still counts as known and is not treated as gone.
            listed.insert(id);
            const std::string url = record["url"].stringValue();
            const std::string parentId = record["parentId"].stringValue();
            const Value& logo = record["parentLogo300x300"];
            if (activeId && id == *activeId) activeListed = true;
            // A record that names no parent keeps the episode's stored link.
            const bool namesParent = !parentId.empty();
            if (namesParent && containsString(favorites, parentId)) favoritesAffected = true;
            // Looks the podcast up again just when the parent differs from the current one, which
            // saves a lookup per record in the usual answer for a single podcast.
            if (namesParent &&
                (!podcast || podcast->valueForKey("subdomain").stringValue() != parentId))
                podcast = stationWithSubdomain(parentId, context, true, false, std::nullopt, false,
                                               kTypePodcast);
            if (namesParent) lastPodcastId = parentId;
            if (podcast && namesParent) {
                // A logo that is not a string is stored as no logo, replacing the old one.
                const Value logoValue = logo.isString() ? logo : Value();
                logoChanged = !(podcast->valueForKey("logo300x300") == logoValue);
                if (logoChanged) podcast->setValueForKey("forceLogoUpdate", Value(true));
                podcast->setValueForKey("logo300x300", logoValue);
                podcast->setValueForKey("episodesFetched", Value(true));
            }
            // Such a record creates no episode, though its podcast has already been updated above.
            if (id.empty() || url.empty()) continue;
            auto episode = episodeForId(id, context);
            if (!episode) {
                episode = context->insertNewObjectForEntityForName("PodcastEpisode");
                if (!episode) continue;
                // Set on insertion alone, so receiving a known episode again does not flag it as
                // new.
                episode->setValueForKey("isNew", Value(true));
            }
            episode->setValueForKey("contentDescription",
                                    nilOr(record["description"].stringValue()));
            // Filled in while the stored duration still reads as zero; a length that is already
            // known is not overwritten by later answers.
            if (episode->valueForKey("duration").integerValue() == 0)
                episode->setValueForKey("duration", nilOr(record["duration"].stringValue()));
            const Value& published = record["publishDate"];
            const double seconds =
                published.isNil() ? kDefaultPublishDate : double(published.integerValue());
            episode->setValueForKey("published",
                                    Value(foundation::Date::fromTimeIntervalSince1970(seconds)));
            episode->setValueForKey("streamURL", Value(url));
            episode->setValueForKey("id", Value(id));
            episode->setValueForKey("title", nilOr(record["title"].stringValue()));
            if (namesParent) {
                episode->setValueForKey("parentId", Value(parentId));
                episode->setValueForKey("station", podcast);
            } else if (!episode->objectValueForKey("station") && requestedPodcast) {
                // A new episode in the answer for one podcast belongs to that podcast.
                episode->setValueForKey("station", requestedPodcast);
            }
            // Without a contentFormat the stored type stays, and playInfoForEpisode falls back to
            // "audio/mpeg" when there is none.
            if (record["contentFormat"].isString())
                episode->setValueForKey("contentType", record["contentFormat"]);
            // The request to play is used up as it is read, so the next answer does not start the
            // episode again. If several episodes carry the flag, the last one in the answer is
            // played.
            if (episode->valueForKey("autoplay").boolValue()) {
                episodeToPlay = id;
                episode->setValueForKey("autoplay", Value(false));
            }
        }
        // Only a well-formed answer that lacks the one requested episode means the backend
        // no longer offers it; audio the listener downloaded stays playable.
        if (activeCase && !activeListed) {
            // The downloaded flag decides: a downloaded episode survives because its audio can be
            // played without the backend. Otherwise the object is removed, which takes effect in
            // the store with the save below.
            if (auto gone = episodeForId(*activeId, context)) {
                if (gone->valueForKey("downloaded").boolValue()) {
                    modelLog().debug("Active episode is not available, keeping its download");
                } else {
                    modelLog().debug("Active episode is not available, deleting it");
                    context->deleteObject(gone);
                    activeDeleted = true;
                }
            }
        }
        // Requested episodes that the answer does not mention lose their pending autoplay too. The
        // |= form matters: it calls takeAutoplay for each of them, where a short-circuiting ||
        // would stop at the first hit.
        if (requestedEpisodeIds)
            for (const auto& id : *requestedEpisodeIds)
                if (!listed.count(id)) unknownToPlay |= takeAutoplay(episodeForId(id, context));
        saved = saveReportingSuccess(context);
        // After a failed save neither the logo check nor a download or playback follows, since
        // those would work with episodes that the store does not have.
        if (!saved) return;
        if (logoChanged && podcast) checkMissingLogosForStation(podcast);

        // Automatic download applies to an answer fetched for one named podcast. It looks at the
        // newest episode alone, so older ones are not loaded in bulk.
        if (podcast && subdomain && podcast->valueForKey("autoDownload").boolValue()) {
            // Read in this context: it has just written the episodes, so it sees them and
            // their download state as they are now.
            if (auto latest = newestEpisodeOfPodcast(podcast, context)) {
                const Value title = latest->valueForKey("title");
                // Both conditions are needed because data may also hold the resume data of an
                // unfinished download, as saveResumeablePodcastData writes to the same attribute.
                if (!latest->valueForKey("data").isNil() &&
                    latest->valueForKey("downloaded").boolValue()) {
                    modelLog().debug(
                        fmt("Do not start download for '%@' because it was already downloaed",
                            {title}));
                } else if (latest->valueForKey("manuallyDeleted").boolValue()) {
                    modelLog().debug(fmt("Episode was manually deleted %@", {title}));
                } else if (latest->valueForKey("downloading").boolValue()) {
                    modelLog().debug(
                        fmt("Do not start download for '%@' because it is already downloading",
                            {title}));
                } else {
                    // No audio is loaded here. The download is handed over through the
                    // notification, whose content has to let the receiver find the episode again,
                    // hence playInfoForEpisode.
                    TNRAnalyticsHelper::sharedInstance().logDownloadForEpisodeId(
                        latest->valueForKey("id").stringValue(), true, false);
                    foundation::NotificationCenter::defaultCenter().post(
                        "TNRStartDownloadNotification", this, playInfoForEpisode(latest));
                }
            }
        }

        if (episodeToPlay) {
            // An episode waiting to be played wins over the podcast's own autoplay flag. The id is
            // copied because playback starts a second later, when this block and its locals are
            // gone.
            const std::string id = *episodeToPlay;
            foundation::dispatch::mainAfter(
                1.0, [id] { TNRAppDelegate::sharedInstance().playEpisodeWithId(id); });
        } else if (subdomain && podcast && podcast->valueForKey("autoplay").boolValue()) {
            // Cleared and saved before playback is scheduled, so that another answer for this
            // podcast does not start it a second time. The extra save is needed because the main
            // one has already happened.
            podcast->setValueForKey("autoplay", Value(false));
            saveLocalContext(context);
            const std::string sub = *subdomain;
            foundation::dispatch::mainAfter(1.0, [sub] {
                TNRAppDelegate::sharedInstance().playStationWithSubdomain(sub, kTypePodcast);
            });
        }
    });

    // One message covers several missing episodes, and it goes to the main thread because it is
    // shown on screen.
    if (unknownToPlay && saved)
        foundation::dispatch::mainAsync(
            [] { TNRAppDelegate::sharedInstance().showPlayableNotFound(kTypeEpisode); });
    if (activeDeleted)
        enqueueNotification("PodcastEpisodesDeleted", foundation::NotificationNoCoalescing,
                            Value::dictionary({{"episodeIds", Value::array({Value(*activeId)})}}));
    // The ids of a malformed answer are not defined, so only a list is announced.
    if (!episodes.isArray() || !saved) return;
    foundation::Array podcastIds;
    // The requested subdomains take precedence over the parents found in the records, so a podcast
    // that returned no episodes is announced as well.
    if (subdomains) {
        for (const auto& s : *subdomains) podcastIds.emplace_back(s);
    } else if (lastPodcastId) {
        podcastIds.emplace_back(*lastPodcastId);
    }
    foundation::Array episodeIds;
    // Takes the ids from the answer and not from the store, so the list can include records that
    // were skipped for lack of an address.
    for (const auto& record : episodes.arrayValue())
        if (record["id"].isString()) episodeIds.push_back(record["id"]);
    // Delivered when the run loop is idle, which keeps a large ingest from making listeners reload
    // in the middle of other work.
    enqueueNotification("PodcastEpisodesSaved", foundation::PostingStyle::WhenIdle,
                        foundation::NotificationNoCoalescing,
                        Value::dictionary({{"PodcastIds", Value(std::move(podcastIds))},
                                           {"episodeIds", Value(std::move(episodeIds))}}));
    if (favoritesAffected) notifyAboutBookmarksUpdate();
}

// ---------------------------------------------------------------------------------------
// Stored audio and download state

ManagedObjectPtr EntityManager::episodeForObjectIDString(std::string_view objectIDString,
                                                         const ContextPtr& context) {
    // Resolves the URI form of an object id to an episode. Null covers a missing context or store,
    // an unreadable id, an object that is gone and an object of another entity. The result belongs
    // to the given context and may be used just on that context's queue.
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        auto id = context->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(
            objectIDString);
        if (!id) {
            modelLog().debug(fmt("No object id for %@", {objectIDString}));
            return;
        }
        // Asks for an object that really exists, so an episode deleted in the meantime is reported
        // here instead of failing later when an attribute is read.
        auto existing = context->existingObjectWithID(*id);
        if (!existing || existing.value()->entityName() != "PodcastEpisode") {
            modelLog().debug(
                fmt("Object %@ should exist %@",
                    {objectIDString,
                     existing ? Value("not an episode") : Value(existing.error().description())}));
            return;
        }
        result = existing.value();
    });
    return result;
}

// Picks a file name that stays inside its directory. "show.mp3" is kept as it is; "../show.mp3"
// contains a slash, so the episode id is used instead, "ep:12" giving "ep_12.mp3". The fallback
// ends in .mp3 whatever the content type is.
std::string EntityManager::safeEpisodeFileName(std::string_view proposed,
                                               std::string_view episodeId) {
    // A slash or one of the two dot names would lead to another directory, and a null character
    // would cut the path short in C file calls.
    auto plain = [](std::string_view name) {
        return !name.empty() && name != "." && name != ".." &&
               name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
    };
    if (plain(proposed)) return std::string(proposed);
    // An id is only used when it makes a plain name of safe characters itself.
    std::string stem;
    // The cast to unsigned char is required because isalnum is undefined for negative values,
    // which plain char can have for bytes of non-ASCII text.
    for (char c : episodeId)
        stem.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c
                                                                                           : '_');
    // With an empty id a random name is made, so repeated calls give different names and the
    // result has to be stored, as both callers do.
    if (stem.empty()) stem = foundation::UUID().UUIDString();
    return stem + ".mp3";
}

// Returns before the change is stored. The block therefore owns copies of the strings, since the
// views passed in may be gone when it runs. A missing object id is logged and ignored.
void EntityManager::setPodcastURL(std::string_view url, std::string_view fileName,
                                  std::optional<std::string> objectIDString) {
    if (!objectIDString) {
        modelLog().debug(fmt("No objectIDString for podcast url %@ and file %@", {url, fileName}));
        return;
    }
    auto context = createPrivateContext();
    if (!context) return;
    context->perform([this, self = shared_from_this(), context, url = std::string(url), fileName = std::string(fileName),
                      idString = *objectIDString] {
        auto episode = episodeForObjectIDString(idString, context);
        if (!episode) return;
        episode->setValueForKey("podcastURLString", Value(url));
        // The proposed name passes through safeEpisodeFileName, so the stored name can differ from
        // the one given; readers should take it from the episode.
        episode->setValueForKey(
            "fileName",
            Value(safeEpisodeFileName(fileName, episode->valueForKey("id").stringValue())));
        saveLocalContext(context);
    });
}

// Stores the flag and waits until that is done. The start is announced just when the flag reached
// the store; clearing the flag sends nothing.
void EntityManager::setDownloading(bool downloading, std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) return;
    // Waited for: the download that follows may fail and clear the flag at once, and a late
    // save of this one would then leave the episode shown as downloading for good.
    context->performAndWait([this, context, downloading, idString = std::string(objectIDString)] {
        auto episode = episodeForObjectIDString(idString, context);
        if (!episode) return;
        episode->setValueForKey("downloading", Value(downloading));
        // Stamped on starting and on clearing alike, and written again by savePodcastData on
        // completion, so the date alone does not prove that a download finished.
        episode->setValueForKey("downloadedDate", Value(foundation::Clock::current().now()));
        if (!saveReportingSuccess(context)) return;
        if (downloading)
            postNow(this, "EpisodeDownloadStarted",
                    Value::dictionary({{"EpisodeId", episode->valueForKey("id")}}));
    });
}

// Stores progress without telling listeners; notifyAboutProgress is its counterpart, which tells
// them and stores nothing. This method also sets downloading, so a call after savePodcastData or a
// cancellation would turn the flag on again.
void EntityManager::setProgress(double progress, std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug("Podcast Saving: Cannot save podcast episode, missing context");
        return;
    }
    // Waited for, so that reports reach listeners in the order they were made (a failure's
    // zero never overtaken by an earlier step).
    context->performAndWait([this, context, progress, idString = std::string(objectIDString)] {
        auto episode = episodeForObjectIDString(idString, context);
        if (!episode) return;
        episode->setValueForKey("downloadProgress", Value(progress));
        episode->setValueForKey("downloading", Value(true));
        modelLog().debug(fmt("Podcast Saving: progress %@", {Value(progress)}));
        saveLocalContext(context);
    });
}

// Opens a context just to read the episode's id, because listeners identify episodes by that id
// and not by the object id. An unknown episode is ignored without a report.
void EntityManager::notifyAboutProgress(double progress, std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) return;
    // Waited for, so that reports reach listeners in the order they were made (a failure's
    // zero never overtaken by an earlier step).
    context->performAndWait([this, context, progress, idString = std::string(objectIDString)] {
        auto episode = episodeForObjectIDString(idString, context);
        if (!episode) return;
        postNow(this, "ProgressEpisodeDownload",
                Value::dictionary({{"EpisodeId", episode->valueForKey("id")},
                                   {"kEpisodeProgress", Value(progress)}}));
    });
}

// Keeps the state of an interrupted download in data, the attribute that later holds the finished
// audio. The downloaded flag is not touched and tells the two apart, so code reading data has to
// check it.
void EntityManager::saveResumeablePodcastData(const foundation::Data& data,
                                              std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"saveResumeablePodcastData:forObjectIDString:"}));
        return;
    }
    context->performAndWait([&] {
        auto episode = episodeForObjectIDString(objectIDString, context);
        if (!episode) return;
        episode->setValueForKey("data", Value(data));
        saveLocalContext(context);
    });
}

// Completes a download: audio, file name and state flags change in one save, so the store does not
// end up with an episode marked as downloaded but lacking its audio. The audio also replaces
// resume data left in the same attribute.
void EntityManager::savePodcastData(const foundation::Data& data, std::string_view fileName,
                                    std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"savePodcastData:fileName:forObjectIDString:"}));
        return;
    }
    // Carries the outcome out of the block, which works because performAndWait returns after the
    // block has finished.
    bool saved = false;
    context->performAndWait([&] {
        auto episode = episodeForObjectIDString(objectIDString, context);
        if (!episode) return;
        episode->setValueForKey("data", Value(data));
        episode->setValueForKey(
            "fileName",
            Value(safeEpisodeFileName(fileName, episode->valueForKey("id").stringValue())));
        episode->setValueForKey("downloaded", Value(true));
        episode->setValueForKey("downloadedDate", Value(foundation::Clock::current().now()));
        episode->setValueForKey("downloading", Value(false));
        episode->setValueForKey("downloadProgress", Value(1.0));
        saved = saveReportingSuccess(context);
    });
    // A download whose audio did not reach the store is not announced as complete.
    if (saved) notifyAboutDownloadCommpletedForPodcastEntityID(objectIDString);
}

// Works asynchronously on a context of its own, so it finds the episode through the store. That is
// why savePodcastData calls it after its save and not before.
void EntityManager::notifyAboutDownloadCommpletedForPodcastEntityID(
    std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) return;
    context->perform(
        [this, self = shared_from_this(), context, idString = std::string(objectIDString)] {
            auto episode = episodeForObjectIDString(idString, context);
            if (!episode) return;
            // Sent ahead of the check of the user's setting: listeners inside the app hear of the
            // completed download regardless, while the visible notification depends on
            // TNRNotifyDownloads.
            postNow(this, "EpisodeDownloadCompleted",
                    Value::dictionary({{"EpisodeId", episode->valueForKey("id")}}));
            if (!foundation::UserDefaults::standardUserDefaults().boolForKey("TNRNotifyDownloads"))
                return;
            const std::string title = episode->valueForKey("title").stringValue();
            // Waiting for the main thread keeps title alive for the reference capture; an
            // asynchronous call would need a copy.
            foundation::dispatch::mainSync([&] {
                if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
                    tabs->presentLocalNotificationWithBody(title, "Episode was downloaded",
                                                           "EPISODE_AVAILABLE");
            });
        });
}

// The short form treats cancelling as deleting: finished audio is dropped as well.
void EntityManager::setCancelledForPodcastObjectIDString(std::string_view objectIDString) {
    setCancelledForPodcastObjectIDString(objectIDString, true);
}

// Resets the running download and, on request, removes the finished one. Passing false leaves data
// in place, so resume data or existing audio survives.
void EntityManager::setCancelledForPodcastObjectIDString(std::string_view objectIDString,
                                                         bool deleteCompletedDownload) {
    auto context = createPrivateContext();
    if (!context) return;
    context->perform(
        [this, self = shared_from_this(), context, deleteCompletedDownload, idString = std::string(objectIDString)] {
            auto episode = episodeForObjectIDString(idString, context);
            if (!episode) return;
            episode->setValueForKey("downloading", Value(false));
            episode->setValueForKey("downloadProgress", Value(0.0));
            if (deleteCompletedDownload) {
                episode->setValueForKey("downloaded", Value(false));
                episode->setValueForKey("downloadedDate", nullptr);
                episode->setValueForKey("data", nullptr);
                // Remembered so that savePodcastEpisodes does not download the episode again
                // automatically after the listener removed it.
                episode->setValueForKey("manuallyDeleted", Value(true));
            }
            saveLocalContext(context);
            // Sent after the save, so a listener that reads the episode in response to the zero
            // can see the reset state.
            notifyAboutProgress(0.0, idString);
        });
}

// Returns the content of data without looking at the downloaded flag, so for an unfinished
// download it can be resume data. Callers that need playable audio have to check the flag. The
// bytes are copied out because the episode belongs to a context that ends with this call.
std::optional<foundation::Data> EntityManager::downloadedDataForPodcastObjectIDString(
    std::string_view objectIDString) {
    auto context = createPrivateContext();
    if (!context) return std::nullopt;
    std::optional<foundation::Data> result;
    context->performAndWait([&] {
        auto episode = episodeForObjectIDString(objectIDString, context);
        if (!episode) return;
        const Value data = episode->valueForKey("data");
        if (data.isData()) result = data.data();
    });
    return result;
}

// Estimates a download's size from its length. Zero means that no estimate is possible: no id or
// context, no such episode, or a duration that is empty or unreadable.
long long EntityManager::estimatedBytesForEpisode(std::optional<std::string> objectIDString,
                                                  const ContextPtr& context) {
    if (!objectIDString) {
        modelLog().debug("No objectIDString, returning zero length");
        return 0;
    }
    long long bytes = 0;
    if (!context) return 0;
    context->performAndWait([&] {
        auto episode = episodeForObjectIDString(*objectIDString, context);
        if (!episode) return;
        const std::string duration = episode->valueForKey("duration").stringValue();
        if (duration.empty()) return;
        // No estimate for a length that cannot be read.
        const auto seconds = Formatter::totalSecondsForDurationString(duration);
        if (!seconds) return;
        // Counts a million bytes a minute plus one extra minute: 1800 seconds give 30 + 1 = 31,
        // hence 31,000,000 bytes. The extra minute keeps very short episodes from being estimated
        // at next to nothing.
        bytes = (*seconds / 60 + 1) * 1000000LL;
    });
    return bytes;
}

}  // namespace tunora
