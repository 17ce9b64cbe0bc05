// Byte lengths of binary attributes without reading the blobs: per object, summed over a
// to-many, and summed over a fetch request in one query.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/Model.h"
#include "store/MutableSet.h"
#include "store/Predicate.h"
#include "store/Store.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

using namespace store;
using foundation::Value;

namespace {

constexpr long long kMiB = 1024 * 1024;

// The data attribute allows external storage, which is what lets large blobs live in files beside
// the database. Both relationships name their inverse, so adding an episode to a podcast's set
// also sets the episode's podcast.
std::shared_ptr<const Model> podcastModel() {
    EntityDescription podcast("Podcast");
    podcast.addAttribute({.name = "title", .type = AttributeType::String})
        .addRelationship({.name = "podcastEpisodes",
                          .destinationEntity = "PodcastEpisode",
                          .inverseName = "podcast",
                          .toMany = true,
                          .deleteRule = DeleteRule::Cascade});
    EntityDescription episode("PodcastEpisode");
    episode.addAttribute({.name = "title", .type = AttributeType::String})
        .addAttribute({.name = "downloaded", .type = AttributeType::Boolean, .defaultValue = false})
        .addAttribute({.name = "data",
                       .type = AttributeType::Binary,
                       .allowsExternalBinaryDataStorage = true})
        .addRelationship(
            {.name = "podcast", .destinationEntity = "Podcast", .inverseName = "podcastEpisodes"});
    auto m = Model::create({podcast, episode});
    EXPECT_TRUE(m.ok());
    return *m;
}

using testsupport::LogCapture;

// SetUp saves through a context of its own that is released when it returns. The tests read
// through new contexts, so lengths come from the store and not from objects left in memory.
class BlobLengthTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        auto s = Store::open(dir.file("Model.sqlite"), podcastModel());
        ASSERT_TRUE(s.ok());
        db = *s;
        // Three downloaded episodes of 5, 2 and 1 MiB (in files), a small one kept in its
        // row, and one without audio.
        auto ctx = context();
        auto podcast = ctx->insertNewObjectForEntityForName("Podcast");
        podcast->setValueForKey("title", Value("Show"));
        // A size of -1 means no blob: E4 gets neither data nor an explicit downloaded value and
        // keeps the default of false.
        const long long sizes[] = {5 * kMiB, 2 * kMiB, 1 * kMiB, 1000, -1};
        for (int i = 0; i < 5; ++i) {
            auto e = ctx->insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("title", Value("E" + std::to_string(i)));
            if (sizes[i] >= 0) {
                e->setValueForKey("data",
                                  Value(foundation::Data(static_cast<std::size_t>(sizes[i]),
                                                         static_cast<std::uint8_t>(i + 1))));
                // The 1000-byte episode is marked not downloaded, so a sum over downloaded
                // episodes takes 5 + 2 + 1 = 8 MiB and skips both E3 and E4.
                e->setValueForKey("downloaded", Value(i < 3));
            }
            podcast->mutableSetValueForKey("podcastEpisodes").addObject(e);
        }
        ASSERT_TRUE(ctx->save().ok());
        // Read after the save, when the ID is permanent and can be looked up from another context.
        podcastID = podcast->objectID();
    }

    std::shared_ptr<ManagedObjectContext> context() {
        auto c = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        c->setPersistentStoreCoordinator(db);
        return c;
    }
    // Expects exactly one episode of that title. A failed or empty fetch fails the test and gives
    // nullptr.
    ManagedObjectPtr episode(ManagedObjectContext& ctx, const std::string& title) {
        FetchRequest r("PodcastEpisode");
        r.setPredicate(Predicate::predicateWithFormat("title == %@", {Value(title)}));
        auto found = ctx.executeFetchRequest(r);
        EXPECT_TRUE(found.ok() && found->objects.size() == 1);
        return found.ok() && !found->objects.empty() ? found->objects[0] : nullptr;
    }
    std::vector<std::filesystem::path> blobFiles() const {
        std::vector<std::filesystem::path> out;
        for (auto& f : std::filesystem::directory_iterator(db->externalStorageDirectory()))
            out.push_back(f.path());
        return out;
    }
    // Asks for a dictionary result with one aggregate expression, so the answer is a single
    // dictionary with the total under "size".
    FetchRequest downloadedSum() {
        FetchRequest r("PodcastEpisode");
        r.setPredicate(Predicate::predicateWithFormat("downloaded == YES"));
        r.setResultType(FetchRequest::ResultType::Dictionary);
        r.setExpressionsToFetch({{"size", "sum:", "data.length", ExpressionResultType::Integer64}});
        return r;
    }

    testsupport::TempDir dir;
    std::shared_ptr<Store> db;
    ManagedObjectID podcastID;
};

TEST_F(BlobLengthTest, AnObjectsBlobLengthComesFromItsFileWithoutReadingIt) {
    auto ctx = context();
    auto e0 = episode(*ctx, "E0");
    ASSERT_EQ(blobFiles().size(), 3u);  // the small blob stays in its row
    // The read counter is static and may already be above zero, so the test compares it with its
    // value at this point.
    const auto reads = ManagedObjectContext::externalBlobReadCount();
    EXPECT_EQ(e0->byteLengthForKey("data"), 5 * kMiB);
    EXPECT_EQ(e0->valueForKeyPath("data.length"), Value(5 * kMiB));
    EXPECT_EQ(ManagedObjectContext::externalBlobReadCount(), reads);
    // Inline, none, and a value set but not saved.
    EXPECT_EQ(episode(*ctx, "E3")->valueForKeyPath("data.length"), Value(1000));
    // An episode without a blob has length 0, not null.
    EXPECT_EQ(episode(*ctx, "E4")->valueForKeyPath("data.length"), Value(0));
    auto e4 = episode(*ctx, "E4");
    e4->setValueForKey("data", Value(foundation::Data(42, 7)));
    EXPECT_EQ(e4->byteLengthForKey("data"), 42);
    // Once read, the value in memory answers.
    EXPECT_EQ(e0->valueForKey("data").data().size(), static_cast<std::size_t>(5 * kMiB));
    // Fetching the value itself is what reads the file, so the counter moves here and not at the
    // length calls above.
    EXPECT_GT(ManagedObjectContext::externalBlobReadCount(), reads);
    EXPECT_EQ(e0->byteLengthForKey("data"), 5 * kMiB);

    // Summed over the podcast's episodes.
    auto podcast = ctx->existingObjectWithID(podcastID);
    ASSERT_TRUE(podcast.ok());
    // The total mixes all the places a blob can be: E0 in memory, E1 and E2 in files, E3 in its
    // row and E4 unsaved. That is 8388608 + 1000 + 42 = 8389650 bytes.
    EXPECT_EQ((*podcast)->valueForKeyPath("podcastEpisodes.@sum.data.length"),
              Value(8 * kMiB + 1000 + 42));
}

TEST_F(BlobLengthTest, TheSumOverAFetchRequestIsOneQueryThatTouchesNoObject) {
    auto ctx = context();
    const auto reads = ManagedObjectContext::externalBlobReadCount();
    auto result = ctx->executeFetchRequest(downloadedSum());
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_EQ(result->dictionaries.size(), 1u);
    EXPECT_EQ(result->dictionaries[0]["size"], Value(8 * kMiB));
    EXPECT_EQ(ManagedObjectContext::externalBlobReadCount(), reads);
    EXPECT_TRUE(ctx->registeredObjects().empty());  // no object was fetched to add it up

    // The length compiles into predicates too.
    FetchRequest big("PodcastEpisode");
    // The limit is 1536000 bytes, between 1 MiB (1048576) and 2 MiB (2097152), so the 5 and 2 MiB
    // episodes match.
    big.setPredicate(Predicate::predicateWithFormat("data.length > %@", {Value(1500 * 1024)}));
    EXPECT_EQ(ctx->countForFetchRequest(big), 2u);
}

TEST_F(BlobLengthTest, ABlobWhoseFileIsGoneCountsZeroAndIsLogged) {
    auto ctx = context();
    // The object is fetched while its file still exists, so the loss shows at the length call and
    // not at the fetch.
    auto e1 = episode(*ctx, "E1");
    // Remove the 2 MiB file behind the store's back.
    bool removed = false;
    // The file is recognised by its size, which works because the three blob files have different
    // lengths.
    for (auto& f : blobFiles())
        if (std::filesystem::file_size(f) == 2 * kMiB) removed = std::filesystem::remove(f);
    ASSERT_TRUE(removed);
    LogCapture capture;
    EXPECT_EQ(e1->byteLengthForKey("data"), 0);
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_NE(capture.errors[0].find("missing"), std::string::npos);
    auto result = ctx->executeFetchRequest(downloadedSum());
    ASSERT_TRUE(result.ok());
    // The missing blob adds zero and the query goes on with the others: 5 + 0 + 1 = 6 MiB.
    EXPECT_EQ(result->dictionaries[0]["size"], Value(6 * kMiB));
    // One error came from the single length call and one from the sum.
    EXPECT_EQ(capture.errors.size(), 2u);
    // Asking for a key that is no blob is an error, not a crash.
    EXPECT_EQ(e1->byteLengthForKey("title"), 0);
}

}  // namespace
