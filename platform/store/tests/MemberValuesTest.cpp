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
