/*
 * Drives favourites, podcast subscriptions and throttled actions through the entity manager and
 * checks both the rows that reach the disk and the notifications that are posted. Cases that count
 * notifications register the counter before acting and run the main run loop until idle before
 * reading it, because a count read earlier could miss queued posts. Two cases make saving
 * impossible, one by removing the store coordinator and one with an SQLite trigger, to show that a
 * confirmation depends on a completed save.
 */
#include <sqlite3.h>

#include "CatalogueTestSupport.h"
#include "foundation/UserDefaults.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {
namespace {

using foundation::Value;

class FavoritesTest : public CatalogueTest {
protected:
    // Reads the relationship from the first User row on disk, so a favourite that was never saved
    // does not show up. With no User row the list is empty.
    std::vector<std::string> favourites(const char* key) {
        std::vector<std::string> out;
        auto users = rowsOnDisk("User");
        if (users.empty()) return out;
        for (const auto& s : users[0]->objectsValueForKey(key))
            out.push_back(s->valueForKey("subdomain").stringValue());
        return out;
    }
};

TEST_F(FavoritesTest, NewFavouritesGoToTheFrontOnce) {
    NotificationCounter stored("TNRSuccessNotification");
    NotificationCounter updated("TNRFavoritesUpdatedNotification", em.get());
    // Adding a, b and c puts each in front, which gives c, b, a. The second a leaves that order
    // alone; moving it would give a, c, b.
    for (const char* id : {"a", "b", "c", "a"})
        em->addFavoriteStation(id, EntityManager::kTypeRadio);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(favourites("favoriteStations"), (std::vector<std::string>{"c", "b", "a"}));
    // Confirmations are counted per call, the repeated a included, so they are not merged the way
    // the update is.
    EXPECT_EQ(stored.count, 4);
    EXPECT_EQ(updated.count, 1);  // coalesced on name
    // Missing stations are created and asked for.
    EXPECT_EQ(api->stationRequests.size(), 3u);
}

TEST_F(FavoritesTest, PodcastGoesToPodcastFavourites) {
    em->addFavoriteStation("pod", EntityManager::kTypePodcast);
    EXPECT_EQ(favourites("favoritePodcasts"), std::vector<std::string>{"pod"});
    EXPECT_TRUE(favourites("favoriteStations").empty());
}

TEST_F(FavoritesTest, NoConfirmationWithoutAStore) {
    NotificationCounter stored("TNRSuccessNotification");
    // Must come before the add, so that the favourite has no store to be saved to.
    em->setPersistentStoreCoordinator(nullptr);
    em->addFavoriteStation("a", EntityManager::kTypeRadio);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(stored.count, 0);
}

// A failed save (a trigger rejects the new station's row) confirms nothing and announces
// nothing, with the store in place.
TEST_F(FavoritesTest, NoConfirmationWhenTheSaveFails) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    // A trigger is part of the database file, so it also applies to the entity manager's own
    // connection. SQLite refuses a trigger on a missing table, so the Station table has to exist
    // by now.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER reject_station BEFORE INSERT ON \"Station\" "
                           "BEGIN SELECT RAISE(ABORT, 'rejected'); END;",
                           nullptr, nullptr, &message),
              SQLITE_OK)
        << (message ? message : "");
    sqlite3_close(db);
    NotificationCounter stored("TNRSuccessNotification");
    NotificationCounter updated("TNRFavoritesUpdatedNotification", em.get());
    em->addFavoriteStation("rejected", EntityManager::kTypeRadio);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(stored.count, 0);
    EXPECT_EQ(updated.count, 0);
    EXPECT_TRUE(favourites("favoriteStations").empty());
}

// Observers of the update read the mirror: it is written before the update is announced.
TEST_F(FavoritesTest, MirrorIsWrittenBeforeTheUpdateIsAnnounced) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey("RadioFavoriteSubdomains");
    defaults.removeObjectForKey("PodcastFavoriteSubdomains");
    foundation::Value radiosSeen, podcastsSeen;
    // Delivery on the posting thread runs the callback during the post itself, so it sees the
    // defaults as they are at that moment. A later delivery could read a mirror written after the
    // announcement and hide a wrong order.
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "TNRFavoritesUpdatedNotification",
        em.get(), foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification&) {
            radiosSeen = defaults.objectForKey("RadioFavoriteSubdomains");
            podcastsSeen = defaults.objectForKey("PodcastFavoriteSubdomains");
        });
    // One subdomain is added under both types, so each mirror must end up with its own single
    // entry.
    em->addFavoriteStation("shared", EntityManager::kTypeRadio);
    em->addFavoriteStation("shared", EntityManager::kTypePodcast);
    foundation::RunLoop::main().runUntilIdle();
    token.reset();
    EXPECT_EQ(radiosSeen, foundation::Value::array({foundation::Value("shared")}));
    EXPECT_EQ(podcastsSeen, foundation::Value::array({foundation::Value("shared")}));
    // The defaults are shared by the whole process, so both keys are cleared before and after;
    // otherwise a leftover value could satisfy this case or leak into another.
    defaults.removeObjectForKey("RadioFavoriteSubdomains");
    defaults.removeObjectForKey("PodcastFavoriteSubdomains");
}

TEST_F(FavoritesTest, RemovePodcastSubscriptionsTouchesOnlySubscribed) {
    auto on = insert(main, "Station", {{"subdomain", "on"}, {"pushNewEpisodes", true}});
    auto off = insert(main, "Station", {{"subdomain", "off"}, {"pushNewEpisodes", false}});
    NotificationCounter updated("TNRSubscriptionsUpdatedNotification", em.get());
    em->removePodcastSubscriptions();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(on->valueForKey("pushNewEpisodes"), Value(false));
    EXPECT_EQ(off->valueForKey("pushNewEpisodes"), Value(false));
    EXPECT_EQ(updated.count, 1);
}

// A false answer lets the action through and records its date; a true answer leaves the date
// alone. The window therefore runs from the last action let through: the call at 30 is held back,
// and the one at 61 (30 + 31) passes. Had the call at 30 restarted the window, the last one would
// come only 31 after it and be held back.
TEST_F(FavoritesTest, LastActionThrottlesWithinTheWindow) {
    EXPECT_FALSE(em->lastAction("testAction", 60));
    const Value first = em->lastDateForAction("testAction");
    foundation::RunLoop::main().advance(30);
    EXPECT_TRUE(em->lastAction("testAction", 60));
    EXPECT_EQ(em->lastDateForAction("testAction"), first);
    foundation::RunLoop::main().advance(31);
    EXPECT_FALSE(em->lastAction("testAction", 60));
}

}  // namespace
}  // namespace tunora::testing
