// A process killed while it writes an episodes answer leaves the listener's favourites,
// playlist and downloaded audio intact in the store file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CatalogueTestSupport.h"

namespace tunora::testing {
namespace {

using foundation::Value;

constexpr const char* kLogo = "https://img.example/pod";
// Thirteen bytes with a zero in the middle. The check after reopening compares them all, so a
// truncated or altered blob shows.
const foundation::Data kAudio{'I', 'D', '3', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// A large answer, so that a kill is likely to land inside its write; the downloaded
// episode is listed too, so its row is rewritten each time.
Value bigAnswer(int round) {
    // Record 0 reuses the seeded id and the other 1499 are e1 to e1499, so each round rewrites the
    // same rows. Titles and dates do change: dates move by 10000 per round, more than the 1500
    // records need, so round 201 covers 1702010000 to 1702011499.
    foundation::Array records;
    for (int i = 0; i < 1500; ++i) {
        const std::string id = i == 0 ? "kept" : "e" + std::to_string(i);
        records.push_back(
            Value::dictionary({{"id", Value(id)},
                               {"url", Value("https://cdn.example/" + id + ".mp3")},
                               {"title", Value("Round " + std::to_string(round) + " " + id)},
                               {"description", Value(std::string(200, 'x'))},
                               {"duration", Value("30:00")},
                               {"publishDate", Value(1700000000 + round * 10000 + i)},
                               {"parentId", Value("pod")},
                               {"parentLogo300x300", Value(kLogo)}}));
    }
    return Value::dictionary({{"episodes", Value(std::move(records))}});
}

class EpisodeIngestKillTest : public CatalogueTest {};

TEST_F(EpisodeIngestKillTest, KillDuringIngestKeepsFavouritesPlaylistAndAudio) {
    main->performAndWait([&] {
        auto fav = insert(main, "Station", {{"subdomain", Value("fav")}, {"name", Value("Fav")}});
        auto pod = insert(main, "Station",
                          {{"subdomain", Value("pod")},
                           {"isPodcastStation", Value(true)},
                           {"logo300x300", Value(kLogo)}});
        auto kept = insert(main, "PodcastEpisode",
                           {{"id", Value("kept")},
                            {"downloaded", Value(true)},
                            {"downloadProgress", Value(1.0)},
                            {"fileName", Value("kept.mp3")},
                            {"data", Value(kAudio)}});
        kept->setValueForKey("station", pod);
        em->favoriteStations()->addObject(fav);
        em->favoritePodcasts()->addObject(pod);
        em->episodesInUserPlaylist()->addObject(kept);
        // The rows must be in the store file before the fork, because the child and the later
        // reader each open that file through a context of their own.
        ASSERT_TRUE(main->save().ok());
    });

    // Kill after the first, second and third ingest began.
    for (int killAfter = 1; killAfter <= 3; ++killAfter) {
        // The pipe carries one byte from child to parent for each ingest begun. The three passes
        // share one store file without seeding it again, so a later pass starts from what the
        // previous kill left.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block: it ends by _exit or by the signal. Falling out of it
        // would run the parent's checks and the rest of the test program a second time.
        if (child == 0) {
            close(fds[0]);
            // The child opens the store itself, as a new process of the application would.
            auto opened = store::Store::open(storePath, CatalogueModel::model());
            // _exit skips the exit handlers and buffered output copied from the parent, which
            // would otherwise run or print twice.
            if (!opened.ok()) _exit(3);
            auto context = store::ManagedObjectContext::create(
                store::ManagedObjectContext::ConcurrencyType::MainQueue);
            context->setMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
            context->setPersistentStoreCoordinator(opened.value());
            auto manager = std::make_shared<EntityManager>();
            manager->setPersistentStoreCoordinator(opened.value());
            manager->setMainContext(context);
            for (int round = 0;; ++round) {
                const Value answer = bigAnswer(killAfter * 100 + round);
                const char started = 1;
                // The byte goes out before the ingest, so byte n proves that n - 1 calls have
                // returned and that the nth is about to start.
                if (write(fds[1], &started, 1) != 1) _exit(4);
                manager->savePodcastEpisodes(answer, "pod");
            }
        }
        // Once the parent's copy of the write end is closed, only the child holds one, and its
        // early death makes read return 0. Left open, the loop below would block for good.
        close(fds[1]);
        char byte = 0;
        for (int seen = 0; seen < killAfter;) {
            const ssize_t n = read(fds[0], &byte, 1);  // blocks until the child reports
            ASSERT_EQ(n, 1) << "the ingest process ended early";
            ++seen;
        }
        // SIGKILL cannot be caught, so no destructor or rollback in the child gets to run.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting for the child's end makes sure its file handles and locks are gone before the
        // store is opened again.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(fds[0]);
        // False if the child had left through _exit with 3 or 4 instead of dying by the signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << killAfter;

        // Reopened as at the next launch.
        auto reopened = store::Store::open(storePath, CatalogueModel::model());
        ASSERT_TRUE(reopened.ok()) << reopened.error().description();
        auto reader = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        reader->setPersistentStoreCoordinator(reopened.value());
        reader->performAndWait([&] {
            auto users = reader->executeFetchRequest(store::FetchRequest("User"));
            ASSERT_TRUE(users.ok());
            ASSERT_EQ(users->objects.size(), 1u);
            const auto& user = users->objects.front();
            auto favorites = user->objectsValueForKey("favoriteStations");
            ASSERT_EQ(favorites.size(), 1u);
            EXPECT_EQ(favorites.front()->valueForKey("subdomain"), Value("fav"));
            auto podcasts = user->objectsValueForKey("favoritePodcasts");
            ASSERT_EQ(podcasts.size(), 1u);
            EXPECT_EQ(podcasts.front()->valueForKey("subdomain"), Value("pod"));
            auto playlist = user->objectsValueForKey("episodePlaylist");
            ASSERT_EQ(playlist.size(), 1u);
            const auto& kept = playlist.front();
            EXPECT_EQ(kept->valueForKey("id"), Value("kept"));
            EXPECT_TRUE(kept->valueForKey("downloaded").boolValue());
            ASSERT_TRUE(kept->valueForKey("data").isData());
            EXPECT_EQ(kept->valueForKey("data").data(), kAudio);
            EXPECT_EQ(kept->valueForKeyPath("station.subdomain"), Value("pod"));
            // Every episode row is whole: an id and a stream each.
            store::FetchRequest broken("PodcastEpisode");
            // The seeded episode was inserted without a streamURL and may still have none if the
            // kill came before the first answer was stored, hence its exemption.
            broken.setPredicate(store::Predicate::predicateWithFormat(
                "id == nil OR streamURL == nil AND id != %@", {Value("kept")}));
            auto rows = reader->executeFetchRequest(broken);
            ASSERT_TRUE(rows.ok());
            EXPECT_TRUE(rows->objects.empty());
            // Answers written before the kill are there in full.
            if (killAfter > 1) {
                // For killAfter 2 the second byte shows that the first call returned, so the
                // seeded row and 1499 new ones must exist. After killAfter 1 no call is known to
                // have returned, so the count is left unchecked.
                auto all = reader->executeFetchRequest(store::FetchRequest("PodcastEpisode"));
                ASSERT_TRUE(all.ok());
                EXPECT_EQ(all->objects.size(), 1500u);
            }
        });
    }
}

}  // namespace
}  // namespace tunora::testing
