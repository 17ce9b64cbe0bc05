/*
 * Checks the catalogue's data model through real store contexts: default values, the attributes
 * and relationships other code relies on, and the sharing of songs between stations. Rows are
 * inserted and saved in the main context, then read back from disk, so both the in-memory and the
 * stored form are tested. The last test covers how the app delegate opens its store and hands it
 * to the entity manager.
 */
#include <filesystem>

#include "CatalogueTestSupport.h"
#include "store/EntityDescription.h"
#include "store/Model.h"

namespace tunora::testing {
namespace {

using foundation::Value;

class CatalogueModelTest : public CatalogueTest {};

TEST_F(CatalogueModelTest, UnwrittenFlagsReadAsNoInPredicatesAndValues) {
    // Only the subdomain is written, so every other value checked below comes from the model's
    // defaults.
    auto station = insert(main, "Station", {{"subdomain", "a"}});
    ASSERT_TRUE(main->save().ok());
    EXPECT_FALSE(station->valueForKey("isBundesliga").boolValue());
    EXPECT_EQ(station->valueForKey("streamPlayingStatus"), Value(0));
    EXPECT_EQ(station->valueForKey("sectionPosition"), Value(-10));
    // Attributes without a default must stay null and not turn into 0, since a score of 0 differs
    // from no score.
    EXPECT_TRUE(station->valueForKey("lastPlayed").isNull());
    EXPECT_TRUE(station->valueForKey("matchScoreHomeTeam").isNull());
    // Through SQL, as a fresh context reads it.
    EXPECT_EQ(rowsOnDisk("Station", "isBundesliga = NO").size(), 1u);
    EXPECT_EQ(rowsOnDisk("Station", "sponsored == 0").size(), 1u);
    // Passes the value as an argument, so the binding of a false is tested as well as the literals
    // NO and 0.
    EXPECT_EQ(rowsOnDisk("Station", "isVantra = %@", {false}).size(), 1u);
    EXPECT_EQ(rowsOnDisk("Station", "streamPlayingStatus == 0").size(), 1u);
    EXPECT_EQ(rowsOnDisk("Station", "matchScoreHomeTeam == nil").size(), 1u);
}

TEST_F(CatalogueModelTest, HoldsKeysThatOtherFeaturesRead) {
    // Looks the names up in the model itself, without any rows, so a renamed or dropped attribute
    // fails here with its key in the message.
    auto model = CatalogueModel::model();
    const auto* station = model->entityNamed("Station");
    ASSERT_NE(station, nullptr);
    for (const char* key :
         {"lastPlayedPosition", "isVantra", "matchScoreAwayTeam", "logo44x44Data"})
        EXPECT_NE(station->attributeNamed(key), nullptr) << key;
    EXPECT_NE(model->entityNamed("SearchResult")->attributeNamed("marketingName"), nullptr);
    const auto* songStation = model->entityNamed("Song")->relationshipNamed("station");
    ASSERT_NE(songStation, nullptr);
    EXPECT_TRUE(songStation->toMany);
    EXPECT_TRUE(station->relationshipNamed("playlist")->ordered);
}

TEST_F(CatalogueModelTest, SongIsSharedByStationsPlaylists) {
    auto a = insert(main, "Station", {{"subdomain", "a"}});
    auto b = insert(main, "Station", {{"subdomain", "b"}});
    auto song = insert(main, "Song", {{"artist", "X"}, {"title", "Y"}, {"source", "X - Y"}});
    // The song is added from the station side only; the count of 2 at the end shows that the
    // inverse relationship was filled in and stored.
    a->mutableOrderedSetValueForKey("playlist").addObject(song);
    b->mutableOrderedSetValueForKey("playlist").addObject(song);
    ASSERT_TRUE(main->save().ok());
    auto songs = rowsOnDisk("Song");
    // One row, not one per playlist: both stations point to the same song.
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]->objectsValueForKey("station").size(), 2u);
}

TEST_F(CatalogueModelTest, AppDelegateOpensModelSqliteInDocuments) {
    auto appDelegate = std::make_shared<TNRAppDelegate>();
    // The fixture's manager already works on a store at that path: only a store other than
    // the fixture's shows that the delegate handed its own to the catalogue.
    const auto before = em->persistentStoreCoordinator();
    ASSERT_TRUE(appDelegate->setupPersistentStoreCoordinator());
    ASSERT_TRUE(em->persistentStoreCoordinator());
    EXPECT_NE(em->persistentStoreCoordinator(), before);
    // The delegate's context and the entity manager must work on the same store, or changes saved
    // by one would not reach the other.
    EXPECT_EQ(em->persistentStoreCoordinator(),
              appDelegate->managedObjectContext()->persistentStoreCoordinator());
    EXPECT_EQ(em->persistentStoreCoordinator()->path(),
              foundation::paths::documentsDirectory() + "/Model.sqlite");
    EXPECT_TRUE(std::filesystem::exists(foundation::paths::documentsDirectory() + "/Model.sqlite"));
    auto context = appDelegate->managedObjectContext();
    EXPECT_EQ(context->concurrencyType(), store::ManagedObjectContext::ConcurrencyType::MainQueue);
    // With this policy, in-memory changes win over the stored ones when a save conflicts, property
    // by property.
    EXPECT_EQ(context->mergePolicy(), store::MergePolicy::MergeByPropertyObjectTrump);
}

}  // namespace
}  // namespace tunora::testing
