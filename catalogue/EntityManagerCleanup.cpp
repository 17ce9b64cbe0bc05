// Keeping the store tidy: automatic deletion of listened downloads, duplicate episodes,
// orphaned streams, resumed downloads, the downloaded count and the recency ranks.
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

// Whole minutes the listener must leave a played download alone before it goes.
constexpr long long kAutoDeleteMinutes = 2880;
// The wait used on debug runs and test devices. An episode goes only when its age exceeds the
// wait, so with 2 it is still kept at two whole minutes and goes at three.
constexpr long long kAutoDeleteMinutesTestDevice = 2;
// A position this close to the end counts as played to the end.
constexpr long long kEndToleranceSeconds = 5;

// The user's and the podcasts' playlists are ordered by the listener or the editor: the
// survivor takes the duplicate's slot where it is not a member yet.
void moveEpisodeMemberships(const ManagedObjectPtr& from, const ManagedObjectPtr& to) {
    // Each pair holds the episode's key for its owners, then the owner's key for the ordered set
    // that contains the episode.
    const std::pair<const char*, const char*> memberships[] = {
        {"inPlaylistOf", "episodePlaylist"},
        {"playlistOf", "playlistEpisodes"},
    };
    for (const auto& [relationship, inverse] : memberships) {
        for (const auto& owner : from->objectsValueForKey(relationship)) {
            auto set = owner->mutableOrderedSetValueForKey(inverse);
            // The slot is read before anything changes. With [A, from, B] it is 1: inserting gives
            // [A, to, from, B] and removing gives [A, to, B]. If the survivor is already a member
            // it keeps its own place and only the duplicate is taken out.
            const std::size_t at = set.indexOfObject(from);
            if (!set.containsObject(to) && at != store::MutableOrderedSet::NotFound)
                set.insertObject(to, at);
            set.removeObject(from);
        }
    }
    // A podcast the survivor already has wins; the duplicate's is used only to fill a gap.
    if (!to->objectValueForKey("station"))
        if (auto podcast = from->objectValueForKey("station"))
            to->setValueForKey("station", podcast);
}

}  // namespace

// Does nothing unless the listener's setting is on. The work is queued on a private context, so
// callers must not expect the episodes to be updated on return. The captured shared pointer keeps
// the manager alive until the block has run, which requires the manager to be owned by a shared
// pointer.
void EntityManager::checkAutoDeletion() {
    if (!foundation::UserDefaults::standardUserDefaults().boolForKey("TNRAutoDelete")) return;
    auto context = createPrivateContext();
    if (!context) return;
    const long long waitMinutes = TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()
                                      ? kAutoDeleteMinutesTestDevice
                                      : kAutoDeleteMinutes;
    context->perform([this, self = shared_from_this(), context, waitMinutes] {
        store::FetchRequest request("PodcastEpisode");
        request.setPredicate(Predicate::predicateWithFormat("downloaded = %@ AND lastPlayed != %@",
                                                            {true, Value()}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching PodcastEpisodes went wrong %@", {fetched.error().description()}));
            return;
        }
        // Read once, so that every episode in this pass is measured against the same moment.
        const auto now = foundation::Clock::current().now();
        bool deleted = false;
        for (const auto& episode : fetched->objects) {
            const auto total = Formatter::totalSecondsForDurationString(
                episode->valueForKey("duration").stringValue());
            // In seconds, like the total: for an episode of 1800 seconds, 1795 counts as played to
            // the end and 1794 does not.
            const long long position = episode->valueForKey("lastPlayedPosition").integerValue();
            // A length that cannot be read says nothing about how much is left.
            const bool toTheEnd = total && *total > 0 && position >= *total - kEndToleranceSeconds;
            // The completed flag is enough by itself, so an episode with an unreadable duration
            // can still qualify through it.
            if (!toTheEnd && !episode->valueForKey("completed").boolValue()) continue;
            const Value lastPlayed = episode->valueForKey("lastPlayed");
            if (!lastPlayed.isDate()) continue;
            // Rounded down to whole minutes: with the normal wait, 2880.9 minutes becomes 2880 and
            // the episode stays, while 2881 lets it go. A last played date in the future gives a
            // negative number and also keeps it.
            const auto minutes = static_cast<long long>(
                std::floor(now.timeIntervalSinceDate(lastPlayed.date()) / 60.0));
            if (minutes <= waitMinutes) continue;
            modelLog().debug(fmt("Auto deleting episode with id:%@", {episode->valueForKey("id")}));
            // The episode's record stays in the store along with its last played date and
            // position; only the download state is reset. With downloaded cleared, the fetch above
            // no longer picks it up on the next run.
            episode->setValueForKey("downloadProgress", Value(0.0));
            episode->setValueForKey("downloaded", Value(false));
            episode->setValueForKey("downloadedDate", nullptr);
            episode->setValueForKey("downloading", Value(false));
            episode->setValueForKey("data", nullptr);
            episode->setValueForKey("manuallyDeleted", Value(true));
            deleted = true;
        }
        // One save covers the whole pass, and it is skipped when no episode changed.
        if (deleted) saveLocalContext(context);
    });
}

// Works in two steps: a private context finds the pairs, then the main context moves the
// memberships and deletes. Only object IDs pass between them, since a managed object belongs to
// the context that fetched it. Both blocks are waited for, which is what makes capturing locals by
// reference valid.
void EntityManager::cleanEpisodeDuplicates() {
    auto context = createPrivateContext();
    auto main = mainContext();
    if (!context || !main) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"cleanEpisodeDuplicates"}));
        return;
    }
    // (duplicate, survivor) pairs.
    std::vector<std::pair<store::ManagedObjectID, store::ManagedObjectID>> duplicates;
    context->performAndWait([&] {
        store::FetchRequest request("PodcastEpisode");
        // Episodes without an id are left out, as they have nothing to show that they are copies
        // of one another.
        request.setPredicate(Predicate::predicateWithFormat("id != %@", {Value()}));
        // Sorting by id first puts equal ids next to each other, and the loop below depends on
        // that because it compares each episode only with the current survivor.
        request.setSortDescriptors({store::SortDescriptor("id", false),
                                    store::SortDescriptor("downloaded", false),
                                    store::SortDescriptor("lastPlayedPosition", false)});
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching PodcastEpisodes went wrong %@", {fetched.error().description()}));
            return;
        }
        // The first of each id survives: downloaded before not, then the furthest played.
        ManagedObjectPtr survivor;
        Value survivorId;
        for (const auto& episode : fetched->objects) {
            const Value id = episode->valueForKey("id");
            // Three episodes sharing one id give the pairs (second, first) and (third, first), so
            // each duplicate points straight at the survivor and never at another duplicate.
            if (survivor && id == survivorId) {
                duplicates.emplace_back(episode->objectID(), survivor->objectID());
                continue;
            }
            survivor = episode;
            survivorId = id;
        }
    });
    // A failed fetch also ends here, because it leaves the list empty.
    if (duplicates.empty()) return;
    modelLog().debug(fmt("Deleting %@ duplicate episodes", {Value(duplicates.size())}));
    main->performAndWait([&] {
        for (const auto& [duplicateID, survivorID] : duplicates) {
            auto duplicate = main->existingObjectWithID(duplicateID);
            // The episode may have gone from the store since the first step.
            if (!duplicate) continue;
            if (auto survivor = main->existingObjectWithID(survivorID))
                moveEpisodeMemberships(duplicate.value(), survivor.value());
            main->deleteObject(duplicate.value());
        }
        (void)main->save();
    });
}

void EntityManager::removeOrphanedStreams() {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"removeOrphanedStreams"}));
        return;
    }
    context->performAndWait([&] {
        store::FetchRequest request("Stream");
        // The empty value selects the streams that belong to no station.
        request.setPredicate(Predicate::predicateWithFormat("station == %@", {Value()}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) return;
        modelLog().debug(fmt("Deleting %@ orphaned streams.", {Value(fetched->objects.size())}));
        for (const auto& stream : fetched->objects) context->deleteObject(stream);
    });
    saveLocalContext(context);
}

// Deletes in the caller's context and issues no save of its own.
void EntityManager::deleteAllStreamsForStationSubdomain(std::string_view subdomain,
                                                        const ContextPtr& context) {
    deleteItemsForEntity(
        "Stream", Predicate::predicateWithFormat("station.subdomain = %@", {Value(subdomain)}),
        context);
}

// Downloads still in progress are counted too. A result of 0 can mean either that there are none
// or that the count could not be made.
std::size_t EntityManager::downloadedEpisodesCount() {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"downloadedEpisodesCount"}));
        return 0;
    }
    std::size_t count = 0;
    context->performAndWait([&] {
        store::FetchRequest request("PodcastEpisode");
        request.setPredicate(
            Predicate::predicateWithFormat("downloaded = %@ OR downloading = %@", {true, true}));
        foundation::Error error;
        count = context->countForFetchRequest(request, &error);
        // The failure marker shares the type of a real count, so it must be turned into 0 before
        // it reaches the caller.
        if (count == store::NotFound) {
            modelLog().debug(fmt("Fetch error: %@", {error.description()}));
            count = 0;
        }
    });
    return count;
}

// Downloads are not started here: each unfinished one is announced by a notification carrying its
// play info.
void EntityManager::resumeDownloads() {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"resumeDownloads"}));
        return;
    }
    context->performAndWait([&] {
        store::FetchRequest request("PodcastEpisode");
        request.setPredicate(
            Predicate::predicateWithFormat("downloaded = %@ AND downloading = %@", {false, true}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching Station for %@ went wrong %@",
                                 {request.entityName(), fetched.error().description()}));
            return;
        }
        for (const auto& episode : fetched->objects) {
            modelLog().debug(
                fmt("incomplete download for title  %@", {episode->valueForKey("title")}));
            // The play info is built before the reset below, so it is made from the episode with
            // its stored progress.
            foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification",
                                                                 this, playInfoForEpisode(episode));
            // Without resume data the download starts from the beginning.
            const Value data = episode->valueForKey("data");
            // Empty data is treated like missing data. When there is resume data, the stored
            // progress is kept.
            if (!data.isData() || data.data().empty())
                episode->setValueForKey("downloadProgress", Value(0.0));
        }
    });
    // The return after a failed fetch leaves only the block, so this line is reached in that case
    // as well.
    saveLocalContext(context);
}

// Queued like the automatic deletion, so the new ranks may not be there yet when this returns.
void EntityManager::updateLastPlayedPositions() {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug("missing context");
        return;
    }
    context->perform([this, self = shared_from_this(), context] {
        if (!context->persistentStoreCoordinator()) {
            modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                                 {"updateLastPlayedPositions"}));
            return;
        }
        store::FetchRequest request("Station");
        // Stations outside this predicate are not touched and keep whatever rank they had.
        request.setPredicate(recentRadiosPredicate());
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching Station for %@ went wrong %@",
                                 {"updateLastPlayedPositions", fetched.error().description()}));
            return;
        }
        // Ranks start at 0 for the most recently played: stations played at 9:00, 11:00 and 10:00
        // get 2, 0 and 1. On a station lastPlayedPosition is this rank, whereas on an episode the
        // same key holds seconds.
        long long rank = 0;
        for (const auto& station : fetched->objects)
            station->setValueForKey("lastPlayedPosition", Value(rank++));
        saveLocalContext(context);
    });
}

}  // namespace tunora
