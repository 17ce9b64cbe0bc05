// The values of one key across an ordered list's members, read without making them: in the
// list's order, an unsaved change or member as the context holds it, a member whose row went
// elsewhere as nothing, and no object made for the members that were not in use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"

namespace {

using foundation::Value;
using namespace store;

TEST(MemberValuesTest, ValuesComeInTheListsOrderAsTheContextHoldsThem) {
    foundation::RunLoop::main();
    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    auto db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    ASSERT_TRUE(db);
    auto main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(db);
    {
        auto owner = main->insertNewObjectForEntityForName("Owner");
        auto picks = owner->mutableOrderedSetValueForKey("picks");
        for (int i = 0; i < 300; ++i) {
            auto item = main->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("p" + std::to_string(i)));
            picks.addObject(item);
        }
        ASSERT_TRUE(main->save().ok());
    }
    main->reset();
    auto owners = main->executeFetchRequest(FetchRequest("Owner"));
    ASSERT_TRUE(owners.ok() && owners->objects.size() == 1);
    auto owner = owners->objects[0];
    auto picks = owner->mutableOrderedSetValueForKey("picks");
    const auto ids = picks.objectIDs();
    ASSERT_EQ(ids.size(), 300u);

    // In use here: one renamed (unsaved), one new at the front (unsaved).
    auto renamed = main->objectWithID(ids[2]);
    renamed->setValueForKey("name", Value("renamed"));
    auto fresh = main->insertNewObjectForEntityForName("Item");
    fresh->setValueForKey("name", Value("fresh"));
    picks.insertObject(fresh, 0);
    // Gone elsewhere: another context deletes the fourth member's row.
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    bg->performAndWait([&] {
        bg->deleteObject(bg->objectWithID(ids[3]));
        ASSERT_TRUE(bg->save().ok());
    });

    const auto registeredBefore = main->registeredObjects().size();
    const auto values = picks.valuesForKey("name");
    ASSERT_EQ(values.size(), 301u);
    EXPECT_EQ(values[0], Value("fresh"));
    EXPECT_EQ(values[1], Value("p0"));
    EXPECT_EQ(values[3], Value("renamed"));
    EXPECT_TRUE(values[4].isNull());
    EXPECT_EQ(values[5], Value("p4"));
    EXPECT_EQ(values[300], Value("p299"));
    EXPECT_EQ(main->registeredObjects().size(), registeredBefore);
    // Not an attribute: nothing.
    for (const auto& v : picks.valuesForKey("channel")) EXPECT_TRUE(v.isNull());
}

}  // namespace

namespace {

// Blobs come as their objects give them: a small one from its row, a large one from the file
// it is kept in.
TEST(MemberValuesTest, BlobsComeFromTheirRowsOrTheirFiles) {
    foundation::RunLoop::main();
    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    auto db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    ASSERT_TRUE(db);
    auto main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(db);
    const foundation::Data small(100, 7), large(200 * 1024, 9);
    {
        auto home = main->insertNewObjectForEntityForName("Channel");
        home->setValueForKey("slug", Value("home"));
        auto related = home->mutableOrderedSetValueForKey("related");
        for (const auto* art : {&small, &large}) {
            auto c = main->insertNewObjectForEntityForName("Channel");
            c->setValueForKey("art", Value(*art));
            related.addObject(c);
        }
        ASSERT_TRUE(main->save().ok());
    }
    main->reset();
    FetchRequest request("Channel");
    request.setPredicate(Predicate::predicateWithFormat("slug == 'home'"));
    auto homes = main->executeFetchRequest(request);
    ASSERT_TRUE(homes.ok() && homes->objects.size() == 1);
    const auto values =
        homes->objects[0]->mutableOrderedSetValueForKey("related").valuesForKey("art");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], Value(small));
    EXPECT_EQ(values[1], Value(large));
}

}  // namespace
