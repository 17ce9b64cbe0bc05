/*
 * Tests syncing by letting several KeyValueCloudStore objects stand for devices: they share one
 * temporary folder, and each name has its own state file. A virtual clock, advanced by hand, puts
 * their writes in order. One observer collects the change notifications of the store that observed
 * points to, so a test sets observed before the sync it wants to see, then runs the main run loop
 * and reads got. Further tests cover a restart, another folder, the size limit, watching and a
 * damaged file.
 */
#include "foundation/KeyValueCloudStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"

using namespace foundation;

namespace {

struct Received {
    long long reason = -1;
    Value keys;
    int count = 0;
};

class CloudStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        token = testsupport::ScopedObserver(
            NotificationCenter::defaultCenter(),
            KeyValueCloudStore::DidChangeExternallyNotification, nullptr,
            NotificationCenter::Delivery::PostingThread, [this](const Notification& n) {
                // observed starts out null, so a store's changes count once the test has chosen
                // that store.
                if (n.sender != observed) return;
                got.reason = n.userInfo[KeyValueCloudStore::ChangeReasonKey].integerValue();
                got.keys = n.userInfo[KeyValueCloudStore::ChangedKeysKey];
                ++got.count;
            });
    }
    // got is declared after token and so is destroyed before it. Dropping the observer here keeps
    // the handler from writing to it then.
    void TearDown() override { token.reset(); }

    std::string folder() const { return dir.file("cloud"); }
    // The same name gives the same state file, so a second store made with it takes up where the
    // first left off.
    std::unique_ptr<KeyValueCloudStore> device(const std::string& name) {
        return std::make_unique<KeyValueCloudStore>(folder(), dir.file(name + "-state.plist"));
    }

    testsupport::TempDir dir;
    ScopedVirtualClock clock;
    testsupport::ScopedObserver token;
    const void* observed = nullptr;
    Received got;
};

}  // namespace

TEST_F(CloudStoreTest, AnotherDevicesWriteArrivesWithReasonAndKeys) {
    auto phone = device("phone");
    auto laptop = device("laptop");
    // Without this the sync below would be laptop's first and report InitialSyncChange.
    laptop->synchronize();  // first contact with the folder
    observed = laptop.get();

    phone->setObject(Value::array({"swr3", "bayern3"}), "RadioFavoriteSubdomains");
    clock.clock().advance(5);
    EXPECT_TRUE(laptop->synchronize());
    RunLoop::main().runUntilIdle();

    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(got.reason, KeyValueCloudStore::ServerChange);
    EXPECT_EQ(got.keys, Value::array({"RadioFavoriteSubdomains"}));
    EXPECT_EQ(laptop->arrayForKey("RadioFavoriteSubdomains")[1].string(), "bayern3");
}

TEST_F(CloudStoreTest, FirstSyncIsAnInitialSyncChange) {
    auto phone = device("phone");
    phone->setObject("swr3", "PlayerActiveSubdomain");
    auto fresh = device("fresh");
    observed = fresh.get();
    // phone did not call synchronize, so its setObject alone has to make the value reach other
    // devices.
    fresh->synchronize();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(got.reason, KeyValueCloudStore::InitialSyncChange);
    EXPECT_EQ(fresh->stringForKey("PlayerActiveSubdomain"), "swr3");
}

TEST_F(CloudStoreTest, LatestWriteWinsAndRemovalsTravel) {
    auto a = device("a");
    auto b = device("b");
    a->synchronize();
    b->synchronize();
    a->setObject(1, "k");
    clock.clock().advance(1);
    b->setObject(2, "k");  // later
    clock.clock().advance(1);
    // Both wrote k, b later by the clock, so a has to give up its own 1 for b's 2.
    a->synchronize();
    EXPECT_EQ(a->longLongForKey("k"), 2);
    b->synchronize();
    EXPECT_EQ(b->longLongForKey("k"), 2);  // a's older write does not come back

    clock.clock().advance(1);
    // A removal competes by time like a write: it is later than b's 2 and wins. The key has to
    // leave the dictionary too, not stay in it as null.
    a->removeObjectForKey("k");
    b->synchronize();
    EXPECT_TRUE(b->objectForKey("k").isNull());
    EXPECT_FALSE(b->dictionaryRepresentation().contains("k"));
}

TEST_F(CloudStoreTest, LocalValuesSurviveARestartWithoutTheFolder) {
    {
        auto a = device("a");
        a->setObject(7.5, "PlayerActiveEpisodePlayPosition");
    }
    std::filesystem::remove_all(folder());
    auto again = device("a");
    // The folder is gone and nothing was synced, so the value has to come from a's state file.
    EXPECT_DOUBLE_EQ(again->doubleForKey("PlayerActiveEpisodePlayPosition"), 7.5);
}

TEST_F(CloudStoreTest, SwitchingFolderIsAnAccountChange) {
    auto a = device("a");
    a->setObject("old", "k");
    RunLoop::main().runUntilIdle();
    // Another account's folder, written by another device.
    std::filesystem::create_directories(dir.file("other"));
    Value other = Value::dictionary(
        {{"device", "X"},
         {"entries", Value::dictionary({{"j", Value::dictionary({{"value", "new"}, {"modified", 1.0}})}})}});
    ASSERT_TRUE(plist::writeXMLFile(other, dir.file("other/X.plist")));

    // Same state file as a but another folder, which makes this an account change. The old
    // account's k must not carry over.
    KeyValueCloudStore moved(dir.file("other"), dir.file("a-state.plist"));
    observed = &moved;
    moved.synchronize();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(got.reason, KeyValueCloudStore::AccountChange);
    EXPECT_TRUE(moved.objectForKey("k").isNull());
    EXPECT_EQ(moved.stringForKey("j"), "new");
}

TEST_F(CloudStoreTest, QuotaViolationStoresNothing) {
    auto a = device("a");
    observed = a.get();
    // The value alone is one byte over the limit for the whole store.
    a->setObject(Data(KeyValueCloudStore::kMaximumTotalBytes + 1, 7), "huge");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(got.reason, KeyValueCloudStore::QuotaViolationChange);
    EXPECT_TRUE(a->objectForKey("huge").isNull());
}

TEST_F(CloudStoreTest, WatcherSeesAFileWrittenByAnotherMachine) {
    auto laptop = device("laptop");
    laptop->synchronize();
    observed = laptop.get();
    laptop->startWatching();
    // A sync tool drops another machine's file into the folder.
    Value file = Value::dictionary(
        {{"device", "REMOTE"},
         {"entries", Value::dictionary({{"recentStationsSubdomains",
                                         Value::dictionary({{"value", Value::array({"ffh"})},
                                                            {"modified", 2e9}})}})}});
    ASSERT_TRUE(plist::writeXMLFile(file, folder() + "/REMOTE.plist"));
    // Nothing calls synchronize after startWatching, so the change has to arrive through the
    // watcher. The 10 bounds the wait if it does not.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return got.count > 0; }, 10));
    laptop->stopWatching();
    EXPECT_EQ(laptop->arrayForKey("recentStationsSubdomains")[0].string(), "ffh");
}

// Another device's file that does not parse is moved aside and logged; the rest still syncs.
TEST_F(CloudStoreTest, DamagedDeviceFileIsMovedAsideAndTheRestSyncs) {
    auto phone = device("phone");
    auto laptop = device("laptop");
    laptop->synchronize();
    phone->setObject(Value("swr3"), "LastStation");
    std::filesystem::copy_file(std::string(TEST_FIXTURES_DIR) + "/plist/utf16-key-nul.bplist",
                               folder() + "/tablet.plist");
    clock.clock().advance(5);
    // Has to report success although one file in the folder does not parse.
    EXPECT_TRUE(laptop->synchronize());
    EXPECT_EQ(laptop->stringForKey("LastStation").value_or(""), "swr3");
    EXPECT_FALSE(std::filesystem::exists(folder() + "/tablet.plist"));
    EXPECT_TRUE(std::filesystem::exists(folder() + "/tablet.plist.damaged"));
    RunLoop::main().runUntilIdle();
}
