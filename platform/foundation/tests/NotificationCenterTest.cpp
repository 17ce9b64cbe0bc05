/*
 * Checks which observers a NotificationCenter calls for a post, in what order and on which thread.
 * PostingThread observers run inside post(). Observers bound to the main thread also run inside it
 * when the post comes from the main thread, but a post from a worker queues them until the main
 * loop runs. Tests therefore join the worker, look at what has not happened yet, and then run the
 * loop. Apart from the last test they use centers of their own, so observers elsewhere cannot
 * disturb the counts.
 */
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "testsupport/ScopedObserver.h"

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::OperationQueue;
using foundation::RunLoop;
using foundation::ScopedVirtualClock;
using Delivery = foundation::NotificationCenter::Delivery;

namespace {

// The main loop is shared by the whole process, so it is emptied on both sides of a test; a block
// left over from one test could otherwise run in the middle of the next. TearDown comes before the
// members are destroyed, so deliveries still queued at that point find center_ alive.
class NotificationCenterTest : public ::testing::Test {
  protected:
    void SetUp() override { loop().runUntilIdle(); }
    void TearDown() override { loop().runUntilIdle(); }
    static RunLoop& loop() { return RunLoop::main(); }

    ScopedVirtualClock clock_;
    NotificationCenter center_;
};

}  // namespace

TEST_F(NotificationCenterTest, FiltersByNameAndSender) {
    // Only the addresses of these two matter, as identities of senders; their values are not read.
    int senderA = 0;
    int senderB = 0;
    struct Case {
        const char* observeName;
        const void* observeSender;
        const char* postName;
        const void* postSender;
        bool delivered;
    };
    // Name and sender must both match. An observer that asks for a sender does not get a post
    // without one (fifth row), and an empty name does not lift the sender filter (last row).
    const Case cases[] = {
        {"Changed", nullptr, "Changed", nullptr, true},
        {"Changed", nullptr, "Changed", &senderA, true},  // null sender: every sender
        {"Changed", &senderA, "Changed", &senderA, true},
        {"Changed", &senderA, "Changed", &senderB, false},
        {"Changed", &senderA, "Changed", nullptr, false},
        {"Changed", nullptr, "Other", nullptr, false},
        {"", nullptr, "Other", &senderB, true},  // empty name: every name
        {"", &senderB, "Other", &senderA, false},
    };
    for (const auto& c : cases) {
        // A new center for each row, so that observers of earlier rows are not called or counted.
        NotificationCenter center;
        int calls = 0;
        center.addObserver(c.observeName, c.observeSender, Delivery::PostingThread,
                           [&](const Notification&) { ++calls; });
        center.post(c.postName, c.postSender);
        EXPECT_EQ(calls, c.delivered ? 1 : 0)
            << "observe '" << c.observeName << "' post '" << c.postName << "'";
    }
}

TEST_F(NotificationCenterTest, DeliversInRegistrationOrderWithTheNotification) {
    std::vector<std::string> order;
    int sender = 0;
    center_.addObserver("N", nullptr, Delivery::PostingThread, [&](const Notification& n) {
        order.push_back("first:" + n.name + ":" + n.userInfo["k"].stringValue());
        EXPECT_EQ(n.sender, &sender);
    });
    // This form is registered under an owner's address instead of giving back a token that is
    // kept, and it takes its turn in the same order as the others.
    center_.addObserver(&order, "N", nullptr,
                        [&](const Notification&) { order.push_back("selector"); });
    // The post comes from the main thread, so this observer runs before post() returns and the
    // loop need not run before the comparison.
    center_.addObserver("", nullptr, Delivery::MainQueue,
                        [&](const Notification&) { order.push_back("main (inline)"); });
    center_.post("N", &sender, foundation::Value::dictionary({{"k", "v"}}));
    EXPECT_EQ(order, (std::vector<std::string>{"first:N:v", "selector", "main (inline)"}));
    EXPECT_EQ(center_.observerCount(), 3u);
}

// One observer is removed by its token, the others by owner, first for a single name and then for
// all names.
TEST_F(NotificationCenterTest, RemovesByTokenAndByObserver) {
    int owner1 = 0;
    int owner2 = 0;
    std::vector<std::string> got;
    auto token = center_.addObserver("N", nullptr, Delivery::PostingThread,
                                     [&](const Notification&) { got.push_back("token"); });
    center_.addObserver(&owner1, "N", nullptr, [&](const Notification&) { got.push_back("1N"); });
    center_.addObserver(&owner1, "M", nullptr, [&](const Notification&) { got.push_back("1M"); });
    center_.addObserver(&owner2, "N", nullptr, [&](const Notification&) { got.push_back("2N"); });

    center_.removeObserver(token);
    // Only the "M" registration of owner1 goes and its "N" one stays, so the two posts give "1N"
    // and "2N" and the post of "M" reaches no one.
    center_.removeObserver(&owner1, "M");
    center_.post("N");
    center_.post("M");
    EXPECT_EQ(got, (std::vector<std::string>{"1N", "2N"}));

    got.clear();
    // Without a name every registration of the owner goes, which leaves owner2's as the only one.
    center_.removeObserver(&owner1);
    center_.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"2N"}));
    EXPECT_EQ(center_.observerCount(), 1u);
}

TEST_F(NotificationCenterTest, RemovalDuringDeliveryIsSafe) {
    std::vector<std::string> got;
    // Both tokens are declared ahead of the callbacks and captured by reference, because the first
    // callback needs values that are assigned only after it has been created.
    NotificationCenter::ObserverToken second;
    NotificationCenter::ObserverToken self;
    self = center_.addObserver("N", nullptr, Delivery::PostingThread, [&](const Notification&) {
        got.push_back("first");
        // The next line still uses the captures, so the callback has to stay alive until it
        // returns, although its registration is already gone.
        center_.removeObserver(self);    // itself
        center_.removeObserver(second);  // one that has not run yet in this post
    });
    second = center_.addObserver("N", nullptr, Delivery::PostingThread,
                                 [&](const Notification&) { got.push_back("second"); });
    center_.addObserver("N", nullptr, Delivery::PostingThread,
                        [&](const Notification&) { got.push_back("third"); });
    center_.post("N");
    center_.post("N");
    // The first post gives "first", skips the removed second observer and gives "third"; the
    // second post finds only the third.
    EXPECT_EQ(got, (std::vector<std::string>{"first", "third", "third"}));
}

TEST_F(NotificationCenterTest, PostFromAWorkerReachesMainQueueObserversOnTheMainThread) {
    // A plain vector will do, as only the main thread touches it; the flag below is written on the
    // worker and is therefore atomic.
    std::vector<std::string> onMain;
    std::atomic<bool> postingThreadOnWorker{false};
    center_.addObserver("N", nullptr, Delivery::MainQueue, [&](const Notification& n) {
        EXPECT_TRUE(RunLoop::isMainThread());
        onMain.push_back(n.userInfo.stringValue());
    });
    center_.addObserver("N", nullptr, Delivery::PostingThread, [&](const Notification&) {
        postingThreadOnWorker = !RunLoop::isMainThread();
    });
    // The main thread is blocked in join() meanwhile, so post() must queue the main deliveries and
    // return; if it waited for them, this would deadlock.
    std::thread([&] {
        center_.post("N", nullptr, "one");
        center_.post("N", nullptr, "two");
    }).join();
    EXPECT_TRUE(postingThreadOnWorker.load());
    EXPECT_TRUE(onMain.empty());  // queued to the main loop, not yet run
    loop().runUntilIdle();
    // Queued deliveries keep the order of the posts, and each brings its own userInfo.
    EXPECT_EQ(onMain, (std::vector<std::string>{"one", "two"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedBeforeAQueuedDeliveryIsNotCalled) {
    int calls = 0;
    auto token = center_.addObserver("N", nullptr, Delivery::MainQueue,
                                     [&](const Notification&) { ++calls; });
    std::thread([&] { center_.post("N"); }).join();
    // The delivery is already queued at this point, so the registration has to be checked again
    // when it runs, not only when it is posted.
    center_.removeObserver(token);
    loop().runUntilIdle();
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterTest, MainQueueObserverMayPostAgain) {
    std::vector<std::string> got;
    center_.addObserver("First", nullptr, Delivery::MainQueue, [&](const Notification&) {
        got.push_back("first");
        // This post is made on the main thread from within a delivery, so "second" is added before
        // this callback returns. The center must not hold a lock here that post() needs.
        center_.post("Second");
    });
    center_.addObserver("Second", nullptr, Delivery::MainQueue,
                        [&](const Notification&) { got.push_back("second"); });
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        center_.post("First");
        posted = true;
    });
    // The loop runs while the worker may still be posting. The condition is read on the main
    // thread, where both observers write `got`, and the limit turns a lost delivery into a failure
    // instead of a hang.
    EXPECT_TRUE(loop().runUntil([&] { return got.size() == 2; }, 10));
    worker.join();
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
}

TEST_F(NotificationCenterTest, OperationQueueObserversRunOnTheirQueue) {
    OperationQueue queue("test.observers", 1);
    // Carries the result from the queue's thread to the test. A promise takes one value only, so a
    // second delivery would throw in set_value.
    std::promise<OperationQueue*> ranOn;
    center_.addObserver("N", nullptr, queue,
                        [&](const Notification&) { ranOn.set_value(OperationQueue::current()); });
    center_.post("N");
    auto f = ranOn.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), &queue);
}

TEST_F(NotificationCenterTest, MainOperationQueueObserverFromAWorkerRunsOnMain) {
    std::vector<bool> onMain;
    center_.addObserver("N", nullptr, OperationQueue::main(),
                        [&](const Notification&) { onMain.push_back(RunLoop::isMainThread()); });
    center_.post("N");  // on the main thread: inline
    EXPECT_EQ(onMain, (std::vector<bool>{true}));
    // From a worker the same observer is queued, so the second entry appears only after the loop
    // has run.
    std::thread([&] { center_.post("N"); }).join();
    loop().runUntilIdle();
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(NotificationCenterTest, ConcurrentPostsAndRegistrationsAreSafe) {
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto token = center_.addObserver("N", nullptr, Delivery::PostingThread,
                                                 [&](const Notification&) { ++delivered; });
                center_.post("N", nullptr, t);
                center_.removeObserver(token);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Each post reaches at least the observer its own thread registered.
    EXPECT_GE(delivered.load(), 800);
    EXPECT_EQ(center_.observerCount(), 0u);
}

TEST_F(NotificationCenterTest, DefaultCenterIsShared) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // The shared center outlives the test while the callback refers to the local `calls`, so the
    // registration must not outlast it. The name carries the test's name to keep it apart from
    // other posts.
    testsupport::ScopedObserver token(
        NotificationCenter::defaultCenter(), "NotificationCenterTest.Default", nullptr,
        Delivery::PostingThread, [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("NotificationCenterTest.Default");
    token.reset();
    EXPECT_EQ(calls, 1);
}
