// Favourites, recents and play state mirrored to the standard defaults, the cloud store and
// the app group; changes from other devices; the widget export.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "MirrorTestSupport.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// The list holds radios with a play date only, sorted from the latest and cut at 20. Of r0 to r24,
// the cut leaves r24 down to r5.
TEST_F(MirrorTest, RecentStationsKeepTheTwentyLatestMostRecentFirst) {
    defaults().setBool(true, "TNRiCloudSync");
    // A higher number means played later: r0 is at ago(1000) and r24 at ago(976).
    for (int i = 0; i < 25; ++i) radio("r" + std::to_string(i), {{"lastPlayed", ago(1000 - i)}});
    radio("never-played");
    // Played later than every radio, this podcast would head the list if podcasts were not left
    // out.
    podcast("played-podcast", {{"lastPlayed", ago(1)}});

    em->saveRecentStationsToUserDefaultsAndCloud();

    const auto stored = strings(defaults().objectForKey("recentStationsSubdomains"));
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(stored.front(), "r24");
    EXPECT_EQ(stored.back(), "r5");
    // With sync on, the cloud and the app group receive the very list written to the standard
    // defaults.
    EXPECT_EQ(strings(cloud->objectForKey("recentStationsSubdomains")), stored);
    EXPECT_EQ(strings(group()->objectForKey("recentStationsSubdomains")), stored);
}

// Each stored episode carries the same ten keys, with defaults where the row has no value. An
// episode needs a non-empty id and a podcast, named by parentId or by its station, so two of the
// four rows are stored.
TEST_F(MirrorTest, RecentEpisodesAreStoredWithTheirTenKeys) {
    auto pod = podcast("pod");
    episode("full", {{"parentId", Value("pod")},
                     {"title", Value("Full")},
                     {"contentDescription", Value("About")},
                     {"duration", Value("1:02:03")},
                     {"streamURL", Value("https://cdn.example/full.mp3")},
                     {"published", ago(86400)},
                     {"lastPlayed", ago(10)},
                     {"lastPlayedPosition", Value(75.0)},
                     {"hiddenInRecent", Value(true)}});
    auto bare = episode("bare", {{"lastPlayed", ago(20)}});
    // This row has no parentId; the station relation is its only link to the podcast.
    main->performAndWait([&] { bare->setValueForKey("station", pod); });
    // At ago(5) this row would come first in the list, but its empty id keeps it out.
    episode("", {{"parentId", Value("pod")}, {"lastPlayed", ago(5)}});
    episode("orphan", {{"lastPlayed", ago(30)}});
    em->saveContext();

    em->saveRecentEpisodesToUserDefaultsAndCloud();

    const Value stored = defaults().objectForKey("recentEpisodesMetaData");
    // The order is by last play, so "full" at ago(10) comes before "bare" at ago(20).
    ASSERT_EQ(stored.count(), 2u);
    const Value& full = stored[0];
    EXPECT_EQ(full.count(), 10u);
    EXPECT_EQ(full["id"], Value("full"));
    EXPECT_EQ(full["duration"], Value("1:02:03"));
    EXPECT_EQ(full["lastPlayedPosition"].doubleValue(), 75.0);
    EXPECT_TRUE(full["hiddenInRecent"].boolValue());
    EXPECT_EQ(full["published"], ago(86400));
    const Value& fallback = stored[1];
    // Missing values are filled in and not left out: empty text, position 0, not hidden, and the
    // current time for the date.
    EXPECT_EQ(fallback.count(), 10u);
    EXPECT_EQ(fallback["id"], Value("bare"));
    EXPECT_EQ(fallback["parentId"], Value("pod")) << "the podcast stands in for parentId";
    EXPECT_EQ(fallback["contentDescription"], Value(""));
    EXPECT_EQ(fallback["title"], Value(""));
    EXPECT_EQ(fallback["published"], Value(now()));
    EXPECT_EQ(fallback["lastPlayedPosition"].doubleValue(), 0.0);
    EXPECT_FALSE(fallback["hiddenInRecent"].boolValue());
    // Writing the whole list reloads the widget once, not once per episode.
    EXPECT_EQ(widget->reloads.load(), 1);
    // Sync is off: nothing leaves the device.
    EXPECT_TRUE(cloud->objectForKey("recentEpisodesMetaData").isNull());
    EXPECT_TRUE(group()->objectForKey("recentEpisodesMetaData").isNull());
}

// An empty radio list is sent to the cloud only once this device has had a favourite, which a flag
// in the defaults records. The test saves three times: empty without the flag, filled, and empty
// with the flag.
TEST_F(MirrorTest, EmptyFavouritesReachTheCloudOnlyFromADeviceThatOnceHadSome) {
    defaults().setBool(true, "TNRiCloudSync");
    // A fresh installation must not wipe the listener's cloud list.
    cloud->setObject(Value::array({Value("from-other-device")}), "RadioFavoriteSubdomains");
    em->saveFavoritesToUserDefaultsAndCloud();
    EXPECT_EQ(strings(cloud->objectForKey("RadioFavoriteSubdomains")),
              std::vector<std::string>{"from-other-device"});
    // Saving an empty list must not set the flag, or the next empty save would replace the cloud
    // list.
    EXPECT_FALSE(defaults().boolForKey("TNRAppHadRadioFavoritesOnce"));
    // The app group always gets the lists.
    EXPECT_TRUE(group()->objectForKey("RadioFavoriteSubdomains").isArray());

    auto a = radio("a");
    auto b = radio("b");
    auto p = podcast("p", {{"pushNewEpisodes", Value(true)}});
    auto e = episode("e1");
    main->performAndWait([&] {
        // Added as b, then a: the lists keep the order of the collection and are not sorted.
        em->favoriteStations()->addObject(b);
        em->favoriteStations()->addObject(a);
        em->favoritePodcasts()->addObject(p);
        em->episodesInUserPlaylist()->addObject(e);
    });
    em->saveContext();
    em->saveFavoritesToUserDefaultsAndCloud();
    EXPECT_EQ(strings(defaults().objectForKey("RadioFavoriteSubdomains")),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(strings(cloud->objectForKey("RadioFavoriteSubdomains")),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(strings(cloud->objectForKey("PodcastFavoriteSubdomains")),
              std::vector<std::string>{"p"});
    EXPECT_EQ(strings(cloud->objectForKey("EpisodesUserPlaylistIds")),
              std::vector<std::string>{"e1"});
    // The push list comes from the pushNewEpisodes value of the station rows. Nothing was added to
    // a collection for it.
    EXPECT_EQ(strings(group()->objectForKey("PodcastPushSubdomains")),
              std::vector<std::string>{"p"});
    // From here on an empty list means that the listener removed the favourites.
    EXPECT_TRUE(defaults().boolForKey("TNRAppHadRadioFavoritesOnce"));

    em->removeRadioFavorites();
    em->saveContext();
    em->saveFavoritesToUserDefaultsAndCloud();
    // An emptied list is stored as an array without elements. The type check tells that from a key
    // that was removed.
    EXPECT_TRUE(cloud->objectForKey("RadioFavoriteSubdomains").isArray());
    EXPECT_EQ(cloud->objectForKey("RadioFavoriteSubdomains").count(), 0u)
        << "removing the last favourite reaches the other devices";
}

// A store that comes up without the lists (a new, emptied or lost file) must not wipe the
// copy that restores them: the mirror keeps each kept list the store never held in this
// process, until the import brings its items back.
TEST_F(MirrorTest, AStoreThatLostTheListsLeavesTheKeptCopy) {
    defaults().setBool(true, "TNRiCloudSync");
    const std::pair<const char*, std::vector<std::string>> kept[] = {
        {"RadioFavoriteSubdomains", {"r1", "r2", "r3"}},
        {"PodcastFavoriteSubdomains", {"p1", "p2"}},
        {"EpisodesUserPlaylistIds", {"e1"}},
        {"PodcastPushSubdomains", {"p2"}},
    };
    // Written straight to the defaults, as an earlier run would have left them, while the store
    // itself has no rows.
    for (const auto& [key, items] : kept) {
        foundation::Array values(items.begin(), items.end());
        defaults().setObject(Value(std::move(values)), key);
    }
    // Each list has one bit. All four copies have items, while the store holds none of these
    // lists, so the second mask is 0.
    EXPECT_EQ(EntityManager::keptCollections(defaults()), 0b1111u);
    EXPECT_EQ(em->storedCollections(), 0u);

    em->saveFavoritesToUserDefaultsAndCloud();
    for (const auto& [key, items] : kept) {
        EXPECT_EQ(strings(defaults().objectForKey(key)), items) << key;
        // The cloud and the app group get the kept lists, not empty ones.
        EXPECT_EQ(strings(cloud->objectForKey(key)), items) << key;
        EXPECT_EQ(strings(group()->objectForKey(key)), items) << key;
    }

    // The test inserted no stations, so the import has to create them from the kept subdomains
    // before it can restore the favourites in order.
    em->importFavoritesFromUserDefaults();
    EXPECT_EQ(subdomainsOf(em->favoriteStations()), (std::vector<std::string>{"r1", "r2", "r3"}));
    // Now an emptied list is the listener's own removal, and it reaches the copy.
    em->removeRadioFavorites();
    em->saveContext();
    em->saveFavoritesToUserDefaultsAndCloud();
    EXPECT_EQ(defaults().objectForKey("RadioFavoriteSubdomains").count(), 0u);
    EXPECT_EQ(cloud->objectForKey("RadioFavoriteSubdomains").count(), 0u);
    // Emptying the radio list must not touch the copies of the others, which now have their items
    // in the store again.
    EXPECT_EQ(strings(defaults().objectForKey("PodcastFavoriteSubdomains")),
              (std::vector<std::string>{"p1", "p2"}));
    // Bit 0 stands for the radio favourites and is off after the removal; the three imported lists
    // keep theirs.
    EXPECT_EQ(em->storedCollections(), 0b1110u);
}

// The lists the store holds at start count as held: removing the last favourite of one
// empties its copy, so that it is not brought back at the next start.
TEST_F(MirrorTest, TheLastFavouriteRemovedEmptiesTheCopy) {
    auto a = radio("a");
    main->performAndWait([&] { em->favoriteStations()->addObject(a); });
    em->saveContext();
    // The copy is set by hand, so the test starts with a store and a copy that agree, with no
    // earlier save by the mirror.
    defaults().setObject(Value::array({Value("a")}), "RadioFavoriteSubdomains");
    EXPECT_EQ(em->storedCollections(), 0b0001u);  // as the start-up asks
    main->performAndWait([&] { em->favoriteStations()->removeObject(a); });
    em->saveContext();
    em->saveFavoritesToUserDefaultsAndCloud();
    EXPECT_TRUE(defaults().objectForKey("RadioFavoriteSubdomains").isArray());
    EXPECT_EQ(defaults().objectForKey("RadioFavoriteSubdomains").count(), 0u);
    // A copy that is present but empty does not count as kept, so the next start finds nothing to
    // import.
    EXPECT_EQ(EntityManager::keptCollections(defaults()), 0u);
}

// The lists are written as the main context holds them, saved or not: a favourite added at
// the front and a subdomain changed since the save, a subscription not saved yet; a member
// removed before the save is gone.
TEST_F(MirrorTest, FavouritesAreWrittenInTheirOrderAsTheMainContextHoldsThem) {
    std::vector<store::ManagedObjectPtr> radios;
    // The keys r0 to r149 follow the order of adding, so a wrong order shows in the first four
    // entries and in the last.
    for (int i = 0; i < 150; ++i) radios.push_back(radio("r" + std::to_string(i)));
    auto fresh = radio("fresh");
    auto pod = podcast("pod");
    main->performAndWait([&] {
        for (const auto& r : radios) em->favoriteStations()->addObject(r);
    });
    em->saveContext();
    // These edits come after the save and stay pending until the mirror runs, so a list read from
    // disk would miss all of them.
    main->performAndWait([&] {
        em->favoriteStations()->insertObject(fresh, 0);
        em->favoriteStations()->removeObject(radios[1]);
        radios[2]->setValueForKey("subdomain", Value("r2-renamed"));
        pod->setValueForKey("pushNewEpisodes", Value(true));
    });
    em->saveFavoritesToUserDefaultsAndCloud();
    const auto stored = strings(defaults().objectForKey("RadioFavoriteSubdomains"));
    // 150 favourites, one added at the front and one removed, make 150 again. Without r1 the list
    // starts fresh, r0, r2-renamed, r3.
    ASSERT_EQ(stored.size(), 150u);
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.begin() + 4),
              (std::vector<std::string>{"fresh", "r0", "r2-renamed", "r3"}));
    EXPECT_EQ(stored.back(), "r149");
    EXPECT_EQ(strings(defaults().objectForKey("PodcastPushSubdomains")),
              std::vector<std::string>{"pod"});
}

// The mirror reads a member's key once and keeps it: every later change of the store that
// bears on the lists (a key changed or a member deleted, by the main context or by a write
// merged into it, saved or not; a subscription made or ended; a new subscribed station)
// still reaches the next copy.
TEST_F(MirrorTest, EveryEditAfterACopyReachesTheNextOne) {
    using Lists = std::vector<std::vector<std::string>>;  // radios, podcasts, playlist, push
    struct Case {
        const char* name;
        // The edit, given the main context's members by subdomain (and episode by id).
        std::function<void(std::map<std::string, ManagedObjectPtr>&)> edit;
        Lists expected;
    };
    // In a private context of the manager, saved there and merged into the main one.
    auto elsewhere =
        [&](const ManagedObjectPtr& object,
            const std::function<void(store::ManagedObjectContext&, const ManagedObjectPtr&)>&
                change) {
            // The edit runs in a context of its own, so the main context learns of it only through
            // the merge after the save.
            auto context = em->createPrivateContext();
            context->performAndWait([&] {
                // A managed object belongs to one context, so the member is looked up again here
                // by its object id. A null object is passed on as null, for edits that insert a
                // row.
                auto there = object ? context->objectWithID(object->objectID()) : nullptr;
                change(*context, there);
                EXPECT_TRUE(context->save().ok());
            });
            // Lets the main loop finish its queued work, so that the saved change has reached the
            // main context before the next copy is taken.
            foundation::RunLoop::main().runUntilIdle();
        };
    auto set = [](const char* key, Value value) {
        // The key and value are captured by copy because the returned function is called after set
        // has ended.
        return [key, value](store::ManagedObjectContext&, const ManagedObjectPtr& o) {
            o->setValueForKey(key, value);
        };
    };
    // Only q starts with a subscription, so it stands both among the podcasts and in the push
    // list.
    const Lists before = {{"a", "b", "c"}, {"p", "q"}, {"e1", "e2"}, {"q"}};
    // An expected result differs from the starting lists only where the edit bears on them.
    // Renaming q changes two lists, podcasts and push, because q is in both.
    const std::vector<Case> cases = {
        {"a station renamed elsewhere",
         [&](auto& m) { elsewhere(m["b"], set("subdomain", Value("b2"))); },
         {{"a", "b2", "c"}, {"p", "q"}, {"e1", "e2"}, {"q"}}},
        {"a podcast renamed in the main context, not saved",
         [&](auto& m) {
             main->performAndWait([&] { m["q"]->setValueForKey("subdomain", Value("q2")); });
         },
         {{"a", "b", "c"}, {"p", "q2"}, {"e1", "e2"}, {"q2"}}},
        {"a station renamed in the main context and saved",
         [&](auto& m) {
             main->performAndWait([&] { m["a"]->setValueForKey("subdomain", Value("a2")); });
             em->saveContext();
         },
         {{"a2", "b", "c"}, {"p", "q"}, {"e1", "e2"}, {"q"}}},
        {"an episode's id changed elsewhere",
         [&](auto& m) { elsewhere(m["e2"], set("id", Value("e2-new"))); },
         {{"a", "b", "c"}, {"p", "q"}, {"e1", "e2-new"}, {"q"}}},
        {"a member deleted elsewhere",
         [&](auto& m) {
             // The row is deleted without being taken out of the favourites first; the list must
             // drop it all the same.
             elsewhere(m["c"], [](store::ManagedObjectContext& c, const ManagedObjectPtr& o) {
                 c.deleteObject(o);
             });
         },
         {{"a", "b"}, {"p", "q"}, {"e1", "e2"}, {"q"}}},
        {"a subscription made elsewhere",
         [&](auto& m) { elsewhere(m["p"], set("pushNewEpisodes", Value(true))); },
         {{"a", "b", "c"}, {"p", "q"}, {"e1", "e2"}, {"p", "q"}}},
        {"a subscription ended in the main context and saved",
         [&](auto& m) {
             // Ending the only subscription empties the push list, while q stays a favourite
             // podcast.
             main->performAndWait([&] { m["q"]->setValueForKey("pushNewEpisodes", Value(false)); });
             em->saveContext();
         },
         {{"a", "b", "c"}, {"p", "q"}, {"e1", "e2"}, {}}},
        {"a subscribed podcast added elsewhere",
         [&](auto&) {
             // The new station has no earlier object, hence the null. It is not a favourite, so it
             // may appear in the push list alone, after q.
             elsewhere(nullptr, [&](store::ManagedObjectContext& c, const ManagedObjectPtr&) {
                 auto n = c.insertNewObjectForEntityForName("Station");
                 n->setValueForKey("subdomain", Value("n"));
                 n->setValueForKey("isPodcastStation", Value(true));
                 n->setValueForKey("pushNewEpisodes", Value(true));
             });
         },
         {{"a", "b", "c"}, {"p", "q"}, {"e1", "e2"}, {"q", "n"}}},
    };
    // The order has to match that of Lists, because the copies are compared by position.
    const char* const keys[] = {"RadioFavoriteSubdomains", "PodcastFavoriteSubdomains",
                                "EpisodesUserPlaylistIds", "PodcastPushSubdomains"};
    auto copy = [&] {
        em->saveFavoritesToUserDefaultsAndCloud();
        Lists lists;
        for (const char* key : keys) lists.push_back(strings(defaults().objectForKey(key)));
        return lists;
    };
    // Each case on its own rows (a new row may take the key of a deleted one).
    auto clear = [&] {
        main->performAndWait([&] {
            for (const char* entity : {"Station", "PodcastEpisode"}) {
                auto all = main->executeFetchRequest(store::FetchRequest(entity));
                ASSERT_TRUE(all.ok());
                for (const auto& o : all->objects) main->deleteObject(o);
            }
            ASSERT_TRUE(main->save().ok());
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        // An edit may name only members entered here. For an unknown name operator[] would yield a
        // null pointer, which elsewhere treats as no object at all.
        std::map<std::string, ManagedObjectPtr> members;
        for (const char* r : {"a", "b", "c"}) members[r] = radio(r);
        members["p"] = podcast("p");
        members["q"] = podcast("q", {{"pushNewEpisodes", Value(true)}});
        for (const char* e : {"e1", "e2"}) members[e] = episode(e);
        main->performAndWait([&] {
            for (const char* r : {"a", "b", "c"}) em->favoriteStations()->addObject(members[r]);
            for (const char* p : {"p", "q"}) em->favoritePodcasts()->addObject(members[p]);
            for (const char* e : {"e1", "e2"}) em->episodesInUserPlaylist()->addObject(members[e]);
        });
        // The members must be on disk before an edit, because a private context loads them by
        // object id.
        em->saveContext();
        // This first copy also makes the mirror read and keep the members' keys. Only an edit made
        // after it can show whether a kept key is renewed.
        ASSERT_EQ(copy(), before);
        c.edit(members);
        EXPECT_EQ(copy(), c.expected);
    }
}

// Without the sync setting the lists and the play state are written to the standard defaults
// alone. Only the settings copy still goes to the app group.
TEST_F(MirrorTest, SyncOffKeepsFavouritesRecentsAndPlayStateOnTheDevice) {
    auto a = radio("a", {{"lastPlayed", ago(5)}});
    main->performAndWait([&] { em->favoriteStations()->addObject(a); });
    em->saveContext();
    defaults().setObject(Value("a"), "PlayerActiveSubdomain");
    defaults().setBool(true, "TNRAutoPlay");

    em->saveFavoritesToUserDefaultsAndCloud();
    em->saveRecentStationsToUserDefaultsAndCloud();
    cloudDelegate->savePlayStateToCloud();
    em->saveUserSettingsToSharedDefaults();

    EXPECT_EQ(strings(defaults().objectForKey("RadioFavoriteSubdomains")),
              std::vector<std::string>{"a"});
    // The app group is checked along with the cloud, since its copies of the lists and the play
    // state depend on sync too.
    for (const char* key :
         {"RadioFavoriteSubdomains", "recentStationsSubdomains", "PlayerActiveSubdomain"}) {
        EXPECT_TRUE(cloud->objectForKey(key).isNull()) << key;
        EXPECT_TRUE(group()->objectForKey(key).isNull()) << key;
    }
    EXPECT_TRUE(group()->boolForKey("TNRAutoPlay")) << "the settings copy does not depend on sync";
}

// A play state value missing from the defaults is skipped, not sent as a removal: the cloud keeps
// its old subdomain and the app group gets none.
TEST_F(MirrorTest, PlayStateGoesOutOnlyForValuesThatArePresent) {
    defaults().setBool(true, "TNRiCloudSync");
    defaults().setObject(Value("ep-7"), "PlayerActiveEpisodeId");
    defaults().setObject(Value(312.5), "PlayerActiveEpisodePlayPosition");
    cloud->setObject(Value("kept"), "PlayerActiveSubdomain");

    cloudDelegate->savePlayStateToCloud();

    EXPECT_EQ(cloud->objectForKey("PlayerActiveEpisodeId"), Value("ep-7"));
    EXPECT_EQ(cloud->objectForKey("PlayerActiveEpisodePlayPosition"), Value(312.5));
    EXPECT_EQ(cloud->objectForKey("PlayerActiveSubdomain"), Value("kept"));
    EXPECT_EQ(group()->objectForKey("PlayerActiveEpisodeId"), Value("ep-7"));
    EXPECT_TRUE(group()->objectForKey("PlayerActiveSubdomain").isNull());
}

// The settings copy works on a fixed set of keys and makes the target equal to the source for
// these. A setting the source lacks is removed from the app group, and a key outside the set is
// left alone.
TEST_F(MirrorTest, SettingsCopyRemovesWhatTheSourceLacks) {
    // This speed exists only in the target, so the copy has to remove it.
    group()->setObject(Value(1.5), "TNRPlaybackSpeed");
    group()->setObject(Value("not a setting"), "SomethingElse");
    defaults().setBool(true, "TNRDownloadViaWiFiOnlySwitch");
    defaults().setObject(Value(now()), "TNRSleepTimerTargetDate");

    em->saveUserSettingsToSharedDefaults();

    EXPECT_TRUE(group()->boolForKey("TNRDownloadViaWiFiOnlySwitch"));
    EXPECT_EQ(group()->objectForKey("TNRSleepTimerTargetDate"), Value(now()));
    EXPECT_TRUE(group()->objectForKey("TNRPlaybackSpeed").isNull());
    EXPECT_EQ(group()->objectForKey("SomethingElse"), Value("not a setting"));
    // The size of the key set is fixed here, so a setting added to the set or taken from it needs
    // a change in this test.
    EXPECT_EQ(EntityManager::userSettingsKeys().size(), 15u);

    // The other direction: a setting changed in the app group is brought back into the standard
    // defaults.
    group()->setObject(Value(2.0), "TNRPlaybackSpeed");
    em->importUserSettingsFromSharedDefaults();
    EXPECT_EQ(defaults().objectForKey("TNRPlaybackSpeed"), Value(2.0));
}

// A push list from another device replaces the local subscriptions and is not added to them. The
// flag of p1 is cleared, and p2, which has no row yet, is created with its flag set.
TEST_F(MirrorTest, ACloudChangeOfPushSubscriptionsClearsAndReimports) {
    defaults().setBool(true, "TNRiCloudSync");
    podcast("p1", {{"pushNewEpisodes", Value(true)}});
    cloudDelegate->registerForCloudSyncAndIsAppLaunch(true);
    // Work queued by the registration is finished first, so that what follows comes from the other
    // device's change.
    foundation::RunLoop::main().runUntilIdle();

    foundation::RunLoop::main().advance(1);
    auto other = otherDevice();
    // Only the first element is text; the number and the dictionary must be dropped without losing
    // the whole list.
    other->setObject(Value::array({Value("p2"), Value(7), Value::dictionary()}),
                     "PodcastPushSubdomains");
    // The synchronize call fetches the other device's value, and the main loop then has to run
    // before the effects can be checked.
    ASSERT_TRUE(cloud->synchronize());
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(strings(defaults().objectForKey("PodcastPushSubdomains")),
              std::vector<std::string>{"p2"})
        << "elements of the wrong type are dropped";
    auto pushed = rowsOnDisk("Station", "pushNewEpisodes = YES");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed.front()->valueForKey("subdomain"), Value("p2"));
    EXPECT_TRUE(defaults().boolForKey("TNRNeedToSendPodcastNewEpisodeSubscriptions"));
    // Applying the change asks the player to restore once, unlike the quota and account notices,
    // which must not do so at all.
    EXPECT_EQ(player->restores.load(), 1);
}

// A dictionary where a list belongs and a number where an id belongs are both passed over. The
// store, the local list and the play state stay as they were.
TEST_F(MirrorTest, ACloudValueOfTheWrongShapeIsIgnored) {
    defaults().setBool(true, "TNRiCloudSync");
    auto a = radio("a");
    main->performAndWait([&] { em->favoriteStations()->addObject(a); });
    em->saveContext();
    defaults().setObject(Value::array({Value("a")}), "RadioFavoriteSubdomains");
    cloudDelegate->registerForCloudSync();

    foundation::RunLoop::main().advance(1);
    otherDevice()->setObject(Value::dictionary({{"a", Value(1)}}), "RadioFavoriteSubdomains");
    otherDevice()->setObject(Value(42), "PlayerActiveEpisodeId");
    ASSERT_TRUE(cloud->synchronize());
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(subdomainsOf(em->favoriteStations()), std::vector<std::string>{"a"});
    EXPECT_EQ(strings(defaults().objectForKey("RadioFavoriteSubdomains")),
              std::vector<std::string>{"a"});
    EXPECT_TRUE(defaults().objectForKey("PlayerActiveEpisodeId").isNull());
}

// The notification names a key for which the cloud holds a list, so a notice that was wrongly
// applied would put that list into the defaults. Reason 2, the quota one, shows a toast, but only
// on a test device; reasons 3 and 9 show none even there.
TEST_F(MirrorTest, QuotaAndAccountChangesApplyNothing) {
    defaults().setBool(true, "TNRiCloudSync");
    cloud->setObject(Value::array({Value("x")}), "RadioFavoriteSubdomains");
    struct Case {
        int reason;
        bool testDevice;
        std::size_t toasts;
    };
    for (const Case& c :
         {Case{2, false, 0}, Case{2, true, 1}, Case{3, true, 0}, Case{9, true, 0}}) {
        recordingAnalytics->testDevice = c.testDevice;
        // The toasts are cleared for each case, so the expected number belongs to that case alone.
        cloudDelegate->toasts.clear();
        foundation::Notification n{
            foundation::KeyValueCloudStore::DidChangeExternallyNotification, cloud.get(),
            Value::dictionary({{foundation::KeyValueCloudStore::ChangeReasonKey, Value(c.reason)},
                               {foundation::KeyValueCloudStore::ChangedKeysKey,
                                Value::array({Value("RadioFavoriteSubdomains")})}})};
        // The handler is called directly with a notification built by hand, so neither
        // registration nor the main loop plays a part.
        cloudDelegate->updateKVStoreItems(n);
        EXPECT_TRUE(defaults().objectForKey("RadioFavoriteSubdomains").isNull()) << c.reason;
        ASSERT_EQ(cloudDelegate->toasts.size(), c.toasts) << c.reason;
        if (c.toasts) {
            EXPECT_EQ(cloudDelegate->toasts[0].title, "iCloud Key Value Storage Quota Exceeded");
            EXPECT_EQ(cloudDelegate->toasts[0].duration, 5);
        }
    }
    EXPECT_EQ(player->restores.load(), 0);
}

// Two ways of not listening: registering while sync is off has no effect, and unregistering ends a
// registration that was in force.
TEST_F(MirrorTest, NoChangesAreAppliedWhenUnregisteredOrSyncIsOff) {
    cloudDelegate->registerForCloudSyncAndIsAppLaunch(true);  // sync off: not registered
    foundation::RunLoop::main().advance(1);
    otherDevice()->setObject(Value::array({Value("a")}), "RadioFavoriteSubdomains");
    cloud->synchronize();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(defaults().objectForKey("RadioFavoriteSubdomains").isNull());

    defaults().setBool(true, "TNRiCloudSync");
    cloudDelegate->registerForCloudSync();
    cloudDelegate->unRegisterForCloudSync();
    foundation::RunLoop::main().advance(1);
    otherDevice()->setObject(Value::array({Value("b")}), "RadioFavoriteSubdomains");
    cloud->synchronize();
    foundation::RunLoop::main().runUntilIdle();
    // The defaults are still empty, so neither the new "b" nor the earlier "a" was taken over,
    // although sync is on by now.
    EXPECT_TRUE(defaults().objectForKey("RadioFavoriteSubdomains").isNull());
}

// The export lists radios that have a logo, latest first, with names and logos in matching order.
// The station being played gets the current time as its last play, which moves "playing" from the
// oldest place, ago(9000), to the front; "no-logo" is left out.
TEST_F(MirrorTest, WidgetExportWritesRecentLogosAndMarksWhatPlays) {
    // The three byte strings differ, so a logo stored under the wrong name or key shows up.
    const foundation::Data big{1, 7, 5}, small{1, 0, 0}, podLogo{9, 9};
    radio("with-175", {{"lastPlayed", ago(300)}, {"logo175x175Data", Value(big)}});
    radio("no-logo", {{"lastPlayed", ago(200)}});
    radio("with-100", {{"lastPlayed", ago(100)}, {"logo100x100Data", Value(small)}});
    auto playing = radio("playing", {{"lastPlayed", ago(9000)}, {"logo100x100Data", Value(small)}});
    podcast("pod", {{"logo175x175Data", Value(podLogo)}});
    player->station = playing;
    // These two defaults name the podcast and the radio whose logos are also exported singly, each
    // under a key of its own.
    defaults().setObject(Value("pod"), "recentPodcastSubdomain");
    defaults().setObject(Value("with-175"), "recentStationSubdomain");
    // An older logo is already in place and has to be replaced by that of "with-175".
    group()->setObject(Value(foundation::Data{4}), "recentRadioLogo");

    em->exportRecentlyPlayed();

    EXPECT_EQ(strings(group()->objectForKey("recentSubdomains")),
              (std::vector<std::string>{"playing", "with-100", "with-175"}));
    const Value logos = group()->objectForKey("recentLogos");
    ASSERT_EQ(logos.count(), 3u);
    // Index 1 belongs to "with-100" and index 2 to "with-175", as in the list of subdomains above.
    EXPECT_EQ(logos[1].data(), small);
    EXPECT_EQ(logos[2].data(), big);
    EXPECT_EQ(group()->dataForKey("recentPodcastLogo"), podLogo);
    EXPECT_EQ(group()->dataForKey("recentRadioLogo"), big);
    // The new play date is on disk as well, not only in the exported order.
    auto stored = rowsOnDisk("Station", "subdomain = %@", {Value("playing")});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->valueForKey("lastPlayed"), Value(now()));
}

TEST_F(MirrorTest, AnotherProcessReadsTheAppGroupCopy) {
    // Sync has to be on, as the favourites and recents reach the app group only then.
    defaults().setBool(true, "TNRiCloudSync");
    defaults().setObject(Value(1.25), "TNRPlaybackSpeed");
    auto a = radio("a", {{"lastPlayed", ago(3)}});
    main->performAndWait([&] { em->favoriteStations()->addObject(a); });
    em->saveContext();
    em->saveFavoritesToUserDefaultsAndCloud();
    em->saveRecentStationsToUserDefaultsAndCloud();
    em->saveUserSettingsToSharedDefaults();
    // The path is fetched before the fork, so the child needs nothing from the parent's defaults
    // object.
    const std::string path = group()->filePath();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A separate reader of the same suite file, as the widget process has.
        foundation::UserDefaults reader("group.tunora.shared", path);
        const bool ok =
            reader.doubleForKey("TNRPlaybackSpeed") == 1.25 &&
            reader.objectForKey("RadioFavoriteSubdomains") == Value::array({Value("a")}) &&
            reader.objectForKey("recentStationsSubdomains") == Value::array({Value("a")});
        // A failed assertion in the child would not reach the parent's test result, so the outcome
        // travels as the exit code. _exit leaves at once, without running exit handlers or
        // flushing output buffers copied from the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally, so that is checked before it
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tunora::testing
