// The membership index of a relationship list must answer exactly like a scan of the list
// after every kind of edit, whether the index was built before the edit or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "store/EntityDescription.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "store/internal/RelationshipIds.h"

namespace {

using store::ManagedObjectID;
using store::detail::RelationshipIds;

// One static description serves every ID, so the pointer each of them is built with stays valid
// and the same for the whole run.
const store::EntityDescription& entity() {
    static const store::EntityDescription e("Thing");
    return e;
}

// Builds a new ID on each call, so the tests lean on two IDs with the same key comparing equal.
ManagedObjectID idOf(std::int64_t pk) {
    return ManagedObjectID::permanent(&entity(), std::string_view("store"), pk);
}

// The linear scan is the reference answer. Probes that are not in the list matter as much as
// members: they catch an entry that outlived its removal.
void expectAgrees(const RelationshipIds& list, const std::vector<ManagedObjectID>& probes) {
    for (const auto& p : probes)
        EXPECT_EQ(list.contains(p), std::find(list.begin(), list.end(), p) != list.end())
            << "pk " << p.primaryKey();
}

struct EditCase {
    const char* name;
    std::function<void(RelationshipIds&)> edit;
};

TEST(RelationshipIdsTest, MembershipFollowsEveryEdit) {
    const std::vector<EditCase> cases = {
        {"push_back", [](RelationshipIds& l) { l.push_back(idOf(500)); }},
        {"insert at front", [](RelationshipIds& l) { l.insert(l.begin(), idOf(501)); }},
        {"erase first", [](RelationshipIds& l) { l.erase(l.begin()); }},
        {"erase a repeat once",
         [](RelationshipIds& l) {
             // At length 40 the list already holds 3, so one copy must remain after the erase and
             // still be found. At length 3 it holds only 0, 1 and 2, so the same erase takes the
             // sole copy and 3 must be gone.
             l.push_back(idOf(3));
             l.erase(std::find(l.begin(), l.end(), idOf(3)));
         }},
        {"clear then refill",
         [](RelationshipIds& l) {
             l.clear();
             for (int i = 100; i < 140; ++i) l.push_back(idOf(i));
         }},
        {"assign a vector",
         [](RelationshipIds& l) {
             l = std::vector{idOf(7), idOf(900)};
         }},
        {"copy assign",
         [](RelationshipIds& l) {
             // The lookup on the source has its result dropped; it is there so that the list being
             // copied has already been queried.
             RelationshipIds other;
             for (int i = 200; i < 240; ++i) other.push_back(idOf(i));
             (void)other.contains(idOf(0));
             l = other;
         }},
        {"move assign",
         [](RelationshipIds& l) {
             RelationshipIds other;
             for (int i = 300; i < 340; ++i) other.push_back(idOf(i));
             (void)other.contains(idOf(0));
             l = std::move(other);
         }},
        {"replace members",
         [](RelationshipIds& l) {
             // Length 3 goes from 0, 1, 2 to 1000, 1, 1002, and then position 1 takes the first
             // ID, giving 1000 twice and no 1.
             for (std::size_t i = 0; i < l.size(); i += 2)
                 l.replace(i, idOf(l[i].primaryKey() + 1000));
             if (l.size() > 1) l.replace(1, l[0]);
         }},
        {"rewrite in place",
         [](RelationshipIds& l) {
             // The writes go through the returned reference after edit() has finished, and the
             // next lookup must still see them.
             auto& v = l.edit();
             for (auto& id : v)
                 if (id.primaryKey() % 2 == 0) id = idOf(id.primaryKey() + 1000);
         }},
        {"remove in place",
         [](RelationshipIds& l) {
             // Length 3 ends up empty; length 40 keeps 20 to 39.
             auto& v = l.edit();
             v.erase(std::remove_if(v.begin(), v.end(),
                                    [](const ManagedObjectID& id) { return id.primaryKey() < 20; }),
                     v.end());
         }},
    };
    // The probes cover the starting keys, the refilled ranges, the keys shifted by 1000 and the
    // single odd ones. A new case that inserts a key outside these needs it added here, or its
    // membership goes unchecked.
    std::vector<ManagedObjectID> probes;
    for (int i = 0; i < 350; ++i) probes.push_back(idOf(i));
    for (int i = 1000; i < 1050; ++i) probes.push_back(idOf(i));
    for (int i : {500, 501, 900}) probes.push_back(idOf(i));
    for (bool indexFirst : {false, true})
        for (std::size_t length : {std::size_t{3}, std::size_t{40}})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (indexFirst ? ", index built" : "") +
                             ", length " + std::to_string(length));
                RelationshipIds list;
                for (std::size_t i = 0; i < length; ++i)
                    list.push_back(idOf(static_cast<std::int64_t>(i)));
                // Without this pass the first lookup comes only after the edit.
                if (indexFirst) expectAgrees(list, probes);
                c.edit(list);
                expectAgrees(list, probes);
                // The copy is made from a list that has just been queried, and must answer for
                // itself.
                RelationshipIds copy(list);
                expectAgrees(copy, probes);
            }
}

class RelationshipMembershipTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        // If the open fails, the assertion below ends SetUp and gtest skips the test body, so the
        // null context is never used.
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        ASSERT_TRUE(db);
        main = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(db);
    }

    store::ManagedObjectPtr newChannel(int n) {
        auto c = main->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", foundation::Value("c" + std::to_string(n)));
        return c;
    }

    // Members are destroyed in reverse order, so the directory outlives the fixture's hold on the
    // store and the context.
    storetest::TempDir dir;
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<store::Store> db;
    std::shared_ptr<store::ManagedObjectContext> main;
};

// A tag with a long member list: adds of members already there change nothing, and the list
// stays right through ID rewrites on save, replacement, removal, reload and refresh.
TEST_F(RelationshipMembershipTest, LongListStaysRightThroughSaveReplaceAndRefresh) {
    auto tag = main->insertNewObjectForEntityForName("Tag");
    std::vector<store::ManagedObjectPtr> channels;
    for (int i = 0; i < 40; ++i) channels.push_back(newChannel(i));
    // This one proxy is used through the save, the replacement and the refresh, so it has to
    // follow the tag's current list each time.
    auto members = tag->mutableSetValueForKey("channels");
    for (const auto& c : channels) members.addObject(c);
    for (const auto& c : channels) members.addObject(c);
    EXPECT_EQ(members.count(), 40u);
    // The inverse side is checked as well, since a repeated add could leave 40 members here and
    // still enter the tag twice there.
    for (const auto& c : channels) EXPECT_EQ(c->objectsValueForKey("tags").size(), 1u);

    // The save swaps temporary IDs for permanent ones inside the list.
    ASSERT_TRUE(main->save().ok());
    EXPECT_FALSE(tag->hasChanges());
    // A list still holding the temporary IDs would miss these matches, grow to 80 and mark the tag
    // as changed.
    for (const auto& c : channels) members.addObject(c);
    EXPECT_FALSE(tag->hasChanges());
    EXPECT_EQ(members.count(), 40u);

    members.removeObject(channels[5]);
    EXPECT_FALSE(members.containsObject(channels[5]));
    EXPECT_TRUE(channels[5]->objectsValueForKey("tags").empty());
    members.addObject(channels[5]);
    EXPECT_TRUE(members.containsObject(channels[5]));

    // Replacement keeps the first half; the rest leave both sides.
    std::vector<store::ManagedObjectPtr> half(channels.begin(), channels.begin() + 20);
    tag->setValueForKey("channels", half);
    for (const auto& c : half) members.addObject(c);
    EXPECT_EQ(members.count(), 20u);
    EXPECT_TRUE(channels[30]->objectsValueForKey("tags").empty());
    // Channel 30 was dropped by the replacement, so this add must take effect and restore both
    // sides.
    members.addObject(channels[30]);
    EXPECT_EQ(members.count(), 21u);
    EXPECT_EQ(channels[30]->objectsValueForKey("tags").size(), 1u);
    ASSERT_TRUE(main->save().ok());

    // A refresh reads the list again; adds after it still see every member.
    main->refreshObject(tag, false);
    // The saved list has channels 0 to 19 and 30, so 21 of these adds must do nothing and 19 must
    // append.
    for (const auto& c : channels) members.addObject(c);
    EXPECT_EQ(members.count(), 40u);
    ASSERT_TRUE(main->save().ok());
    // Resetting makes the last count come from the saved rows and not from objects in memory. The
    // earlier objects and the proxy are not used after it.
    main->reset();
    store::FetchRequest r("Tag");
    auto tags = main->executeFetchRequest(r);
    ASSERT_TRUE(tags.ok());
    ASSERT_EQ(tags->objects.size(), 1u);
    EXPECT_EQ(tags->objects[0]->mutableSetValueForKey("channels").count(), 40u);
}

}  // namespace
