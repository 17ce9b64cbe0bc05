#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObjectContext.h"

using namespace store;
using foundation::Value;

namespace {

struct Recorder : FetchedResultsControllerDelegate {
    std::vector<std::string> events;
    void controllerWillChangeContent(FetchedResultsController&) override {
        events.push_back("will");
    }
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& s,
                                    std::size_t i, FetchedResultsChangeType t) override {
        events.push_back("section " + std::to_string(static_cast<int>(t)) + " " + s.name + "@" +
                         std::to_string(i));
    }
    void controllerDidChangeObject(FetchedResultsController&, const ManagedObjectPtr& o,
                                   std::optional<IndexPath> from, FetchedResultsChangeType t,
                                   std::optional<IndexPath> to) override {
        auto p = [](const std::optional<IndexPath>& ip) {
            return ip ? std::to_string(ip->section) + "." + std::to_string(ip->row)
                      : std::string("-");
        };
        events.push_back("object " + std::to_string(static_cast<int>(t)) + " " +
                         o->valueForKey("slug").stringValue() + " " + p(from) + ">" + p(to));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { events.push_back("did"); }
};

class FrcTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
        main = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(db);
        for (auto [slug, rank] :
             std::vector<std::pair<const char*, int>>{{"a", 1}, {"b", 1}, {"c", 2}, {"d", 3}}) {
            auto c = main->insertNewObjectForEntityForName("Channel");
            c->setValueForKey("slug", Value(slug));
            c->setValueForKey("rank", Value(rank));
        }
        ASSERT_TRUE(main->save().ok());
    }
    storetest::TempDir dir;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> main;
};

TEST_F(FrcTest, SectionsIndexPathsAndCallbacksAfterMergedSave) {
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("rank < %@", {3}));
    r.setSortDescriptors({SortDescriptor("rank", true), SortDescriptor("slug", true)});
    FetchedResultsController frc(r, main, "rank");
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    ASSERT_EQ(frc.sections().size(), 2u);
    EXPECT_EQ(frc.sections()[0].name, "1");
    EXPECT_EQ(frc.sections()[0].numberOfObjects(), 2u);
    auto c = frc.objectAtIndexPath({1, 0});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->valueForKey("slug"), Value("c"));
    EXPECT_EQ(frc.indexPathForObject(c), (IndexPath{1, 0}));

    // A background save merged into the main context: insert, move, delete, leave.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification& n) {
            if (n.sender != main.get())
                main->perform([this, n] { main->mergeChangesFromContextDidSaveNotification(n); });
        });
    auto bg = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    bg->setPersistentStoreCoordinator(db);
    bg->performAndWait([&] {
        FetchRequest all("Channel");
        auto fetched = bg->executeFetchRequest(all);
        for (auto& o : fetched->objects) {
            std::string slug = o->valueForKey("slug").string();
            if (slug == "a") o->setValueForKey("rank", Value(2));  // moves to section 2
            if (slug == "b") bg->deleteObject(o);                  // section "1" empties
            if (slug == "d") o->setValueForKey("title", Value("still out"));
        }
        auto e = bg->insertNewObjectForEntityForName("Channel");
        e->setValueForKey("slug", Value("e"));
        e->setValueForKey("rank", Value(0));
        ASSERT_TRUE(bg->save().ok());
    });
    foundation::RunLoop::main().runUntilIdle();
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"will", "section 2 1@0", "section 1 0@0",
                                                    "object 2 b 0.1>-", "object 1 e ->0.0",
                                                    "object 3 a 0.0>1.0", "did"}));
    ASSERT_EQ(frc.fetchedObjects().size(), 3u);
    EXPECT_EQ(frc.sections()[1].name, "2");
    EXPECT_EQ(frc.sections()[1].objects[0]->valueForKey("slug"), Value("a"));
}

TEST_F(FrcTest, OwnSaveReportsUpdateInPlaceAndDerivedSectionNames) {
    FetchRequest r("Channel");
    r.setSortDescriptors({SortDescriptor("slug", true)});
    FetchedResultsController frc(r, main);
    frc.setSectionNameProvider([](const ManagedObject& o) {
        return o.valueForKey("rank").integerValue() > 1 ? "high" : "low";
    });
    Recorder rec;
    frc.setDelegate(&rec);
    ASSERT_TRUE(frc.performFetch().ok());
    EXPECT_EQ(frc.sections().size(), 2u);  // low (a, b) then high (c, d)
    frc.fetchedObjects()[2]->setValueForKey("title", Value("renamed"));
    ASSERT_TRUE(main->save().ok());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"will", "object 4 c 1.0>-", "did"}));
    rec.events.clear();
    ASSERT_TRUE(main->save().ok());  // nothing to save, nothing heard
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace
