// The listener's favourites, listen-later playlist and podcast push subscriptions, and the
// renaming of stations whose id changed.
#include <algorithm>
#include <cmath>

#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "store/EntityDescription.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableSet.h"

namespace tunora {

using foundation::Value;
using store::Predicate;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

// Either mark is enough: the flag being true or the type being "podcast". addFavoriteStation uses
// the answer to choose which of the two favourites lists takes the row.
bool isPodcastRow(const store::ManagedObjectPtr& station) {
    return station->valueForKey("isPodcastStation").boolValue() ||
           station->valueForKey("type") == Value("podcast");
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" by "aa" in "aba" gives "aabaa" and ends. The pattern must not be empty,
// because an empty one matches at every position and the loop would never finish.
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Moves every membership of `from` onto `to` (which takes `from`'s place in ordered
// collections it is not yet in), then leaves `from` without relationships.
void moveRelationships(const store::ManagedObjectPtr& from, const store::ManagedObjectPtr& to) {
    const auto& entity = from->entity();
    const auto& relationships = entity.relationships();
    for (std::size_t r = 0; r < relationships.size(); ++r) {
        const auto& rel = relationships[r];
        // Relationships and their inverses are paired by index, so r must stay the position in
        // entity.relationships().
        const auto* inverse = entity.inverse(static_cast<int>(r));
        // A to-one value is carried over only when `to` has none of its own; where both have one,
        // the value of `to` wins.
        if (!rel.toMany) {
            if (auto target = from->objectValueForKey(rel.name);
                target && !to->objectValueForKey(rel.name))
                to->setValueForKey(rel.name, target);
            continue;
        }
        for (const auto& target : from->objectsValueForKey(rel.name)) {
            // Here the position is stored on the owner's side, so the owner's list is edited
            // rather than the station's own set.
            if (inverse && inverse->toMany && inverse->ordered) {
                // The owner's order is the listener's order (favourites, lists): keep the slot.
                auto set = target->mutableOrderedSetValueForKey(inverse->name);
                // The slot is read while `from` is still listed. With [A, from, B] it is 1:
                // inserting gives [A, to, from, B] and removing gives [A, to, B]. If `to` is
                // already in the list it keeps its own place and only `from` goes.
                const std::size_t at = set.indexOfObject(from);
                if (!set.containsObject(to) && at != store::MutableOrderedSet::NotFound)
                    set.insertObject(to, at);
                set.removeObject(from);
            } else if (rel.ordered) {
                // The order belongs to this side, so the targets are added to the list of `to` in
                // the order in which they are visited.
                auto own = to->mutableOrderedSetValueForKey(rel.name);
                own.addObject(target);
            } else {
                to->mutableSetValueForKey(rel.name).addObject(target);
            }
        }
    }
}

}  // namespace

// Works on a private context and waits for both of its blocks, so the save has finished before
// anything is announced. The message and the updates are then queued on the main thread and may
// run after this method has returned.
void EntityManager::addFavoriteStation(std::string_view subdomain, unsigned type) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"addFavoriteStation:type:"}));
        return;
    }
    context->performAndWait([&] {
        auto station =
            stationWithSubdomain(subdomain, context, true, true, std::nullopt, false, type);
        auto user = userWithID(std::nullopt, context);
        if (!station || !user) return;
        // The list is chosen from the row found, not from the `type` argument, and index 0 puts
        // the newest favourite first.
        user->mutableOrderedSetValueForKey(isPodcastRow(station) ? "favoritePodcasts"
                                                                 : "favoriteStations")
            .insertObject(station, 0);
    });
    // Written inside the block and read after it, which works only because performAndWait blocks
    // until the block is done.
    bool saved = false;
    context->performAndWait([&] {
        // Confirm only what reached the disk.
        if (!context->hasChanges()) {
            saved = true;
            return;
        }
        auto result = context->save();
        if (!result)
            modelLog().debug(fmt("Error saving context: %@", {result.error().description()}));
        saved = result.ok();
    });
    // A failed save ends here, so neither the success message nor the update notification goes
    // out.
    if (!saved) return;
    auto& bundle = foundation::Bundle::mainBundle();
    const std::string message =
        replaceAll(bundle.localizedStringForKey("tnr_msg_success_favouriteStored"), "%s",
                   bundle.localizedStringForKey("tnr_label_myStations"));
    foundation::dispatch::mainAsync([message] {
        foundation::NotificationCenter::defaultCenter().post(
            "TNRSuccessNotification", nullptr,
            Value::dictionary({{"TNRNotificationOverlayMessage", Value(message)}}));
    });
    // The mirror reads the main context, which takes the save in a block already queued on
    // the main thread: queued after it, the mirror sees the new favourite. The mirror comes
    // before the update, whose observers read the user defaults.
    foundation::dispatch::mainAsync([self = shared_from_this()] {
        self->saveFavoritesToUserDefaultsAndCloud();
        self->notifyAboutBookmarksUpdate();
    });
}

// Empties the user's list by clearing the relationship; the station rows are not deleted here. No
// save is made and no notification is sent here, and without a main context or a user nothing
// happens.
void EntityManager::removeRadioFavorites() {
    if (!mainContext()) return;
    mainContext()->performAndWait([&] {
        if (auto user = userWithID(std::nullopt, mainContext()))
            user->setValueForKey("favoriteStations", nullptr);
    });
}

void EntityManager::removePodcastFavorites() {
    if (!mainContext()) return;
    mainContext()->performAndWait([&] {
        if (auto user = userWithID(std::nullopt, mainContext()))
            user->setValueForKey("favoritePodcasts", nullptr);
    });
}

void EntityManager::removeEpisodeFavorites() {
    if (!mainContext()) return;
    mainContext()->performAndWait([&] {
        if (auto user = userWithID(std::nullopt, mainContext()))
            user->setValueForKey("episodePlaylist", nullptr);
    });
}

// Three separate blocks, each looking up the user again, so other work on the main context can run
// between them.
void EntityManager::removeFavorites() {
    removeRadioFavorites();
    removePodcastFavorites();
    removeEpisodeFavorites();
}

void EntityManager::removePodcastSubscriptions() {
    if (!mainContext()) return;
    mainContext()->performAndWait([&] {
        changeStationAttribute("pushNewEpisodes", Value(true), Value(false), mainContext());
    });
    // Queued once the waiting block has returned, so the attribute change comes first. Without a
    // main context, neither takes place.
    enqueueNotificationCoalescedOnName("TNRSubscriptionsUpdatedNotification");
}

// Runs in the caller's context and waits for it. One save after the loop covers all aliases, and
// the save and the notification follow even when no alias matched a row.
void EntityManager::changeStationIds(const std::vector<std::string>& aliases, std::string_view toId,
                                     const ContextPtr& context) {
    if (!context) return;
    foundation::Array names;
    for (const auto& a : aliases) names.emplace_back(a);
    modelLog().debug(fmt("Alias: Replacing aliases %@ with %@", {Value(names), toId}));
    context->performAndWait([&] {
        // Matches on the id alone, so the result can hold both a station and a podcast; the loop
        // below tells them apart.
        auto rows = [&](std::string_view subdomain) {
            return itemsForEntity(
                "Station", Predicate::predicateWithFormat("subdomain = %@", {Value(subdomain)}),
                context);
        };
        for (const auto& alias : aliases) {
            // Without this skip, the row would also turn up under the new id, be folded into
            // itself and then be deleted.
            if (alias == toId) continue;
            auto renamed = rows(alias);
            if (renamed.empty()) continue;
            auto survivor = renamed.front();
            // A row that already holds the new id (made by an earlier look-up) would leave two
            // rows, and the next look-up deletes one of them at random: fold it into the
            // renamed row, which carries the listener's data. A row of the other kind under
            // that id is a different item and stays.
            const bool podcast = survivor->valueForKey("isPodcastStation").boolValue();
            // Looked up afresh for each alias: with aliases a and b, the pass for b can meet the
            // row just renamed from a and fold it into b's row.
            for (const auto& other : rows(toId)) {
                if (other->valueForKey("isPodcastStation").boolValue() != podcast) continue;
                // Must come before the deletion, while the memberships can still be read. Only
                // relationships move; the other row's attributes are dropped with it.
                moveRelationships(other, survivor);
                context->deleteObject(other);
            }
            // Renaming comes last, so that the look-up under the new id does not return the
            // renamed rows themselves. Every row of the alias is renamed, not just the survivor.
            for (const auto& row : renamed) row->setValueForKey("subdomain", Value(toId));
        }
    });
    saveLocalContext(context);
    notifyAboutBookmarksUpdate();
}

void EntityManager::resetPlayedStations() {
    for (const auto& station : listRecentlyPlayedRadiosWithLimit(1000)) {
        mainContext()->performAndWait([&] {
            modelLog().debug(
                fmt("Resetting lastPlayed for radio %@", {station->valueForKey("subdomain")}));
            station->setValueForKey("lastPlayed", Value());
        });
    }
}

void EntityManager::resetPlayedEpisodes() {
    for (const auto& episode : listRecentlyPlayedEpisodesWithLimit(1000)) {
        // The three values are cleared in one block, so no other work on this context sees an
        // episode with only some of them reset.
        mainContext()->performAndWait([&] {
            episode->setValueForKey("lastPlayed", Value());
            episode->setValueForKey("lastPlayedPosition", Value());
            episode->setValueForKey("hiddenInRecent", Value());
        });
    }
}

void EntityManager::cleanRecentStations() {
    auto context = createPrivateContext();
    if (!context) return;
    // perform does not wait, so the caller cannot count on the change being made on return. The
    // captured `self` keeps the manager alive until the block has run.
    context->perform([this, self = shared_from_this(), context] {
        for (const auto& station : itemsForEntity(
                 "Station", Predicate::predicateWithFormat("sectionPosition = %@", {1}), context)) {
            modelLog().debug(fmt("Removing %@ from recent section placeholders",
                                 {station->valueForKey("subdomain")}));
            station->setValueForKey("sectionPosition", Value(-10));
        }
        saveLocalContext(context);
    });
}

void EntityManager::deleteStationForSubdomain(std::string_view subdomain, unsigned type) {
    auto context = createPrivateContext();
    if (!context) return;
    // The id is copied into a string because the caller's view may no longer be valid when the
    // block runs.
    context->perform([this, self = shared_from_this(), context, id = std::string(subdomain), type] {
        auto station = stationWithSubdomain(id, context, false, false, std::nullopt, false, type);
        if (!station) return;
        context->deleteObject(station);
        saveLocalContext(context);
    });
}

Value EntityManager::lastDateForAction(std::string_view key) {
    if (key.empty()) return Value();
    return foundation::UserDefaults::standardUserDefaults().objectForKey(key);
}

// Tests and stamps in one call: false means go ahead and records the current time, true means too
// soon and leaves the stored time alone. With 60 seconds, calls at 0, 30 and 61 return false, true
// and false, as the window runs from the last permitted call. A missing or non-date value counts
// as never done.
bool EntityManager::lastAction(std::string_view key, long long wasWithinSeconds) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const auto now = foundation::Clock::current().now();
    const Value stored = defaults.objectForKey(key);
    // The absolute difference keeps a stored date in the future, as after the clock is set back,
    // from blocking for long: two hours ahead is 7200, not below 60, so the action is permitted.
    // The comparison is strict, so exactly 60 seconds also passes.
    if (stored.isDate() && std::abs(now.timeIntervalSinceDate(stored.date())) <
                               static_cast<double>(wasWithinSeconds)) {
        modelLog().debug(fmt("Throttling actions for %@ during %zd seconds makes sense.",
                             {key, wasWithinSeconds}));
        return true;
    }
    defaults.setObject(Value(now), key);
    return false;
}

void EntityManager::notifyAboutBookmarksUpdate() {
    enqueueNotificationCoalescedOnName("TNRFavoritesUpdatedNotification");
}

void EntityManager::notifyAboutUserPlaylistUpdate() {
    enqueueNotificationCoalescedOnName("TNRUserPlaylistUpdatedNotification");
}

}  // namespace tunora
