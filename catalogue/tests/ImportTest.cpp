// Favourites, recents and play state read back into the store from the defaults, and the
// legacy property-list files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "MirrorTestSupport.h"
#include "foundation/PropertyList.h"

namespace tunora::testing {
namespace {

using foundation::Value;

class ImportTest : public MirrorTest {
protected:
    // The set belongs to the main context, so it is read inside that context's block. A missing
    // set gives the same empty list as an empty one.
    std::vector<std::string> ids(const std::optional<store::MutableOrderedSet>& set) {
        std::vector<std::string> out;
        main->performAndWait([&] {
            if (set)
                for (const auto& o : set->array())
                    out.push_back(o->valueForKey("id").stringValue());
        });
        return out;
    }

    // Looks a row up by its key, which is the subdomain for a station and the id for other
    // entities. A wrong number of rows is reported with the key but does not stop the test: with
    // no row the caller compares against a null Value, with several it gets the first.
    Value onDisk(const char* entity, const std::string& key, const char* attribute) {
        // One side is made a std::string so that the names are compared as text; two plain char
        // pointers would be compared by address.
        auto rows = rowsOnDisk(
            entity, entity == std::string("Station") ? "subdomain = %@" : "id = %@", {Value(key)});
        EXPECT_EQ(rows.size(), 1u) << key;
        return rows.empty() ? Value() : rows.front()->valueForKey(attribute);
    }

    std::string legacyPath(const std::string& name) {
        return foundation::paths::documentsDirectory() + "/" + name;
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // importer can read the whole file straight afterwards.
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(legacyPath(name), std::ios::binary) << bytes;
    }
    bool exists(const std::string& name) { return std::filesystem::exists(legacyPath(name)); }
};

TEST_F(ImportTest, FavouritesAreRestoredInOrderAndRequested) {
    defaults().setBool(true, "NeedToImportFavorites");
    // Both first-favourite flags start out true, so the end state tells the kinds apart: radios
    // were imported and clear theirs, while podcasts were not and keep theirs.
    defaults().setBool(true, "TNRIsFirstRadioFavorite");
    defaults().setBool(true, "TNRIsFirstPodcastFavorite");
    // Only two of the four entries are usable. The number and the empty string are skipped, and a
    // and b keep their relative order.
    defaults().setObject(Value::array({Value("a"), Value(3), Value(""), Value("b")}),
                         "RadioFavoriteSubdomains");
    defaults().setObject(Value::array({Value("e1"), Value("e2")}), "EpisodesUserPlaylistIds");
    // A value that is not a list counts as nothing to import and does not stop the other lists
    // from being read.
    defaults().setObject(Value("not a list"), "PodcastFavoriteSubdomains");
    NotificationCounter bookmarks("TNRFavoritesUpdatedNotification", em.get());

    // Runs only while NeedToImportFavorites is set and clears it afterwards, so a second call
    // would do nothing.
    em->importFavoritesFromUserDefaultsIfNecessary();
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(subdomainsOf(em->favoriteStations()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(em->episodesInUserPlaylist()), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(subdomainsOf(em->favoritePodcasts()), std::vector<std::string>{});
    EXPECT_EQ(recordingApi->stationRequests,
              (std::vector<std::pair<std::string, unsigned>>{{"a", 0}, {"b", 0}}));
    EXPECT_EQ(recordingApi->episodeRequests, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_FALSE(defaults().boolForKey("NeedToImportFavorites"));
    EXPECT_FALSE(defaults().boolForKey("TNRIsFirstRadioFavorite"));
    EXPECT_FALSE(defaults().boolForKey("TNRIsFirstEpisodeFavorite"));
    EXPECT_TRUE(defaults().boolForKey("TNRIsFirstPodcastFavorite")) << "no podcast was imported";
    // Radios and playlist episodes are both imported in this run, yet the update is announced
    // once.
    EXPECT_EQ(bookmarks.count.load(), 1);
    // Saved: a fresh context reads the favourites from disk.
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.front()->objectsValueForKey("favoriteStations").size(), 2u);
}

TEST_F(ImportTest, ImportAddsMissingFavouritesAfterThePresentOnes) {
    auto c = radio("c");
    auto b = radio("b");
    main->performAndWait([&] {
        em->favoriteStations()->addObject(c);
        em->favoriteStations()->addObject(b);
    });
    // Saved first, so that the import meets favourites that are already in the store.
    em->saveContext();
    defaults().setObject(Value::array({Value("a"), Value("b")}), "RadioFavoriteSubdomains");
    em->importFavoritesFromUserDefaultsIfNecessary();  // flag not set: nothing happens
    EXPECT_EQ(subdomainsOf(em->favoriteStations()), (std::vector<std::string>{"c", "b"}));

    // This variant does not look at the flag, so it imports where the call above did not.
    em->importFavoritesFromUserDefaults();
    // The import merges: c and b keep their places, b from the defaults is already there and is
    // not added twice, and a goes to the end. Only a had no station, so it alone is requested
    // below.
    EXPECT_EQ(subdomainsOf(em->favoriteStations()), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(recordingApi->stationRequests,
              (std::vector<std::pair<std::string, unsigned>>{{"a", 0}}));
}

TEST_F(ImportTest, PushSubscriptionsAreSetAndAnnounced) {
    // No station p exists yet. The import has to create it, and since the key lists podcasts the
    // new row must also be marked as a podcast station.
    defaults().setObject(Value::array({Value("p")}), "PodcastPushSubdomains");
    NotificationCounter updated("TNRSubscriptionsUpdatedNotification", em.get());
    em->importFavoritesFromUserDefaults();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(onDisk("Station", "p", "pushNewEpisodes").boolValue());
    EXPECT_TRUE(onDisk("Station", "p", "isPodcastStation").boolValue());
    EXPECT_TRUE(defaults().boolForKey("TNRNeedToSendPodcastNewEpisodeSubscriptions"));
    EXPECT_EQ(updated.count.load(), 1);
}

TEST_F(ImportTest, PlayStateRestoresRecencyOrderAndTheActiveItem) {
    // Of the three recent stations only y exists beforehand, which is why the batch request below
    // names just x and z.
    radio("y");
    // The list runs from the most recent to the oldest. The import turns positions into lastPlayed
    // dates that fall along the list, so x must be later than y and y later than z.
    defaults().setObject(Value::array({Value("x"), Value("y"), Value("z")}),
                         "recentStationsSubdomains");
    defaults().setObject(Value("live"), "PlayerActiveSubdomain");
    defaults().setObject(Value("ep-active"), "PlayerActiveEpisodeId");
    defaults().setObject(Value(421.0), "PlayerActiveEpisodePlayPosition");

    // The import may run on any thread; the player is still restored on the main thread.
    std::thread worker([&] { em->importPlayStateFromUserDefaults(); });
    worker.join();
    // The worker has finished but the main run loop has not run yet, so a count of zero shows that
    // the restore was queued and not done on the worker. The loop then runs it on this thread.
    EXPECT_EQ(player->restores.load(), 0);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(player->restores.load(), 1);
    EXPECT_EQ(player->restoredOnThread, std::this_thread::get_id());

    const auto x = onDisk("Station", "x", "lastPlayed").date();
    const auto y = onDisk("Station", "y", "lastPlayed").date();
    const auto z = onDisk("Station", "z", "lastPlayed").date();
    EXPECT_GT(x, y);
    EXPECT_GT(y, z);
    EXPECT_EQ(recordingApi->batchStationRequests,
              (std::vector<std::pair<std::string, unsigned>>{{"x", 0}, {"z", 0}}));
    // The active station and the active episode are stamped with the current time, not with a date
    // derived from a list position.
    EXPECT_EQ(onDisk("Station", "live", "lastPlayed"), Value(now()));
    EXPECT_EQ(onDisk("PodcastEpisode", "ep-active", "lastPlayedPosition").doubleValue(), 421.0);
    EXPECT_EQ(onDisk("PodcastEpisode", "ep-active", "lastPlayed"), Value(now()));
    // The active episode is asked for by a request of its own and not through the batch call used
    // for the recent items.
    EXPECT_EQ(recordingApi->episodeRequests, std::vector<std::string>{"ep-active"});
}

TEST_F(ImportTest, RecentEpisodesAreRecreatedAndLinkedToTheirPodcasts) {
    podcast("known-pod");
    const Value played = ago(3600);
    // Four entries, of which two can be imported. The string and the dictionary without an id make
    // no row, so two episodes are expected on disk.
    defaults().setObject(Value::array({
                             Value::dictionary({{"id", Value("e-new")},
                                                {"parentId", Value("new-pod")},
                                                {"title", Value("New")},
                                                {"duration", Value("12:00")},
                                                {"lastPlayed", played},
                                                {"lastPlayedPosition", Value(30)},
                                                {"hiddenInRecent", Value(true)}}),
                             Value::dictionary({{"id", Value("e-known")},
                                                {"parentId", Value("known-pod")},
                                                {"title", Value(12)},  // wrong type: left out
                                                {"lastPlayed", played}}),
                             Value("not a dictionary"),
                             Value::dictionary({{"title", Value("no id")}}),
                         }),
                         "recentEpisodesMetaData");

    em->importPlayStateFromUserDefaults();

    EXPECT_EQ(rowsOnDisk("PodcastEpisode").size(), 2u);
    EXPECT_EQ(onDisk("PodcastEpisode", "e-new", "title"), Value("New"));
    EXPECT_EQ(onDisk("PodcastEpisode", "e-new", "lastPlayed"), played);
    EXPECT_EQ(onDisk("PodcastEpisode", "e-new", "lastPlayedPosition").doubleValue(), 30.0);
    EXPECT_TRUE(onDisk("PodcastEpisode", "e-new", "hiddenInRecent").boolValue());
    // A field of the wrong type costs only that field; the episode is still created with its id,
    // its date and its podcast.
    EXPECT_TRUE(onDisk("PodcastEpisode", "e-known", "title").isNull());
    // The predicate goes through the relationship, so a match proves that the episode is linked to
    // the podcast and not merely that both rows exist.
    auto linked = rowsOnDisk("PodcastEpisode", "station.subdomain = %@", {Value("new-pod")});
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_TRUE(onDisk("Station", "new-pod", "isPodcastStation").boolValue());
    // Only new-pod is requested, because known-pod was created above. A podcast is asked for with
    // 1 where the radio stations in the other cases have 0.
    EXPECT_EQ(recordingApi->batchStationRequests,
              (std::vector<std::pair<std::string, unsigned>>{{"new-pod", 1}}));
    EXPECT_EQ(recordingApi->batchEpisodeRequests, (std::vector<std::string>{"e-new", "e-known"}));
}

TEST_F(ImportTest, LegacyFilesAreImportedAndOnlyImportedOnesRemoved) {
    // A favourite saved beforehand shows how files differ from the defaults: importing the
    // defaults merges into the present list, while a radio favourites file replaces it, so old
    // must be gone.
    auto old = radio("old");
    main->performAndWait([&] { em->favoriteStations()->addObject(old); });
    em->saveContext();
    // One list is written as a binary property list and the other files as XML, so both encodings
    // have to be readable. The number 5 is skipped like other entries that are not strings.
    auto binary =
        foundation::plist::writeBinary(Value::array({Value("r1"), Value(5), Value("r2")}));
    ASSERT_TRUE(binary.ok());
    writeFile("radio_favorites.plist", binary.value());
    writeFile("player_episode_position.plist", foundation::plist::writeXML(Value(95)));
    // The text starts with the header of a binary property list, so the reader has to get past the
    // header before it can refuse the file.
    writeFile("recent_radios.plist", "bplist00 this is not a property list");
    // This one parses without error but holds a dictionary where a list is needed.
    writeFile("podcast_favorites.plist",
              foundation::plist::writeXML(Value::dictionary({{"a", Value("b")}})));
    writeFile("unrelated.plist", foundation::plist::writeXML(Value(1)));

    // The import runs off the main thread and is joined first; the run loop afterwards carries out
    // what it queued for the main thread.
    std::thread setupQueue([&] { cloudDelegate->importDataFromPropertyLists(); });
    setupQueue.join();
    foundation::RunLoop::main().runUntilIdle();

    EXPECT_EQ(subdomainsOf(em->favoriteStations()), (std::vector<std::string>{"r1", "r2"}))
        << "the file replaces the radio favourites";
    // The position is not written to an episode here but handed on through the defaults, under the
    // key that the play state import reads.
    EXPECT_EQ(defaults().objectForKey("PlayerActiveEpisodePlayPosition"), Value(95));
    EXPECT_FALSE(exists("radio_favorites.plist"));
    EXPECT_FALSE(exists("player_episode_position.plist"));
    EXPECT_TRUE(exists("recent_radios.plist")) << "a file that could not be read is kept";
    EXPECT_TRUE(exists("podcast_favorites.plist")) << "a file of the wrong shape is kept";
    EXPECT_TRUE(exists("unrelated.plist"));
    ASSERT_EQ(cloudDelegate->toasts.size(), 1u);
    EXPECT_EQ(cloudDelegate->toasts[0].title, "Files Imported and Removed");
    // Each imported file is named on a line of its own, ending in a newline. The files that were
    // kept are not mentioned.
    EXPECT_EQ(cloudDelegate->toasts[0].message,
              "radio_favorites.plist\nplayer_episode_position.plist\n");
    EXPECT_EQ(cloudDelegate->toasts[0].duration, 10);
    EXPECT_GE(player->restores.load(), 1);

    // Nothing left to import: no toast.
    cloudDelegate->toasts.clear();
    // The two refused files are still in the directory, so this also shows that a run which
    // imports none of them stays silent.
    cloudDelegate->importDataFromPropertyLists();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(cloudDelegate->toasts.empty());
    // Names and defaults keys are expected to be equal in number, so a new file needs an entry in
    // both lists and both counts raised.
    EXPECT_EQ(TNRAppDelegate::propertyListFileNames().size(), 9u);
    EXPECT_EQ(TNRAppDelegate::defaultsKeysForPropertyFiles().size(), 9u);
}

}  // namespace
}  // namespace tunora::testing
