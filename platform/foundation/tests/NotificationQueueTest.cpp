/*
 * Checks when a NotificationQueue passes its notifications to a NotificationCenter and which of
 * them it merges or drops. Now posts before the call returns, ASAP at the next pass of the main
 * loop, and WhenIdle after the loop's other work. The fixture's observer takes every name and
 * sender and writes each post into posted_, so a test compares that list before and after it runs
 * the loop. On a thread without a run loop there is no later pass, and every style posts at once.
 */
#include "foundation/NotificationQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "testsupport/ScopedObserver.h"

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::NotificationCoalescingOnName;
using foundation::NotificationCoalescingOnSender;
using foundation::NotificationNoCoalescing;
using foundation::NotificationQueue;
using foundation::PostingStyle;
using foundation::RunLoop;
using foundation::ScopedVirtualClock;
using Delivery = foundation::NotificationCenter::Delivery;

namespace {

// With both bits set, name and sender must both agree, so this merges less than either bit alone.
constexpr unsigned kOnBoth = NotificationCoalescingOnName | NotificationCoalescingOnSender;

class NotificationQueueTest : public ::testing::Test {
  protected:
    // The loop is emptied before the observer is added, so work left over from an earlier test
    // cannot show up in posted_.
    NotificationQueueTest() {
        loop().runUntilIdle();
        center_.addObserver("", nullptr, Delivery::PostingThread, [this](const Notification& n) {
            // Records "A:first" for a notification with userInfo and just "B" for one without; a
            // number such as 1 is written as text, "X:1".
            posted_.push_back(n.name + (n.userInfo.isNull() ? "" : ":" + n.userInfo.stringValue()));
        });
    }
    void TearDown() override { loop().runUntilIdle(); }
    static RunLoop& loop() { return RunLoop::main(); }

    ScopedVirtualClock clock_;
    // Declared before queue_, which is built on it, so the center is there first and is destroyed
    // last.
    NotificationCenter center_;
    NotificationQueue queue_{center_};
    std::vector<std::string> posted_;
};

}  // namespace

// Twenty changes in one pass of the loop, the way a store saves a batch: coalesced on
// name they post once, otherwise every time.
TEST_F(NotificationQueueTest, TwentyEnqueuesInOnePassCoalesceByMask) {
    int senderA = 0;
    int senderB = 0;
    struct Case {
        const char* name;
        unsigned mask;
        std::size_t expected;
    };
    // The twenty notifications share one name and alternate between two senders, ten each. By name
    // that is one group, by sender two, and by both still two.
    const Case cases[] = {
        {"no coalescing", NotificationNoCoalescing, 20},
        {"on name", NotificationCoalescingOnName, 1},
        {"on sender (two senders)", NotificationCoalescingOnSender, 2},
        {"on name and sender (two senders)", kOnBoth, 2},
    };
    for (const auto& c : cases) {
        for (const auto style : {PostingStyle::ASAP, PostingStyle::WhenIdle}) {
            posted_.clear();
            // Enqueued from inside a block of the loop, so all twenty are in the queue before a
            // post can happen in between. The captures by reference hold because runUntilIdle()
            // below runs the block within the same iteration.
            loop().async([&] {
                for (int i = 0; i < 20; ++i) {
                    queue_.enqueueNotification(Notification("Changed", i % 2 ? &senderA : &senderB),
                                               style, c.mask);
                }
            });
            loop().runUntilIdle();
            EXPECT_EQ(posted_.size(), c.expected) << c.name;
            // Merged notifications must not stay behind as pending.
            EXPECT_EQ(queue_.pendingCount(), 0u) << c.name;
        }
    }
}

TEST_F(NotificationQueueTest, AsapPostsAtTheNextPassAndWhenIdleAfterOtherWork) {
    std::vector<std::string> order;
    center_.addObserver("", nullptr, Delivery::PostingThread,
                        [&](const Notification& n) { order.push_back(n.name); });
    loop().async([&] {
        // Enqueued in the opposite order to the expected posting, so that the style and not the
        // order of the calls decides.
        queue_.enqueueNotification(Notification("Idle"), PostingStyle::WhenIdle);
        queue_.enqueueNotification(Notification("Asap"), PostingStyle::ASAP);
        // The observer runs inside this call, so "Now" is recorded ahead of "block end".
        queue_.enqueueNotification(Notification("Now"), PostingStyle::Now);
        order.push_back("block end");
        // This block joins the loop after the ASAP notification was enqueued, so "Asap" comes
        // before it, while "Idle" waits until it has run too.
        loop().async([&] { order.push_back("later block"); });
    });
    loop().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"Now", "block end", "Asap", "later block", "Idle"}));
}

TEST_F(NotificationQueueTest, TheFirstQueuedNotificationKeepsItsPlace) {
    queue_.enqueueNotification(Notification("A", nullptr, "first"), PostingStyle::ASAP);
    queue_.enqueueNotification(Notification("B"), PostingStyle::ASAP);
    // No mask is given, and the two A's are still merged. The earlier one keeps its place and its
    // userInfo, and "second" is lost, so two remain pending.
    queue_.enqueueNotification(Notification("A", nullptr, "second"), PostingStyle::ASAP);
    EXPECT_EQ(queue_.pendingCount(), 2u);
    loop().runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"A:first", "B"}));
}

TEST_F(NotificationQueueTest, CoalescingSpansPostingStyles) {
    queue_.enqueueNotification(Notification("A", nullptr, "idle"), PostingStyle::WhenIdle);
    // The urgent style neither replaces the waiting notification nor adds a second post; the one
    // enqueued first is posted, with its own userInfo.
    queue_.enqueueNotification(Notification("A", nullptr, "asap"), PostingStyle::ASAP);
    loop().runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"A:idle"}));
}

TEST_F(NotificationQueueTest, NowRemovesMatchingQueuedNotificationsAndPostsAtOnce) {
    int sender = 0;
    queue_.enqueueNotification(Notification("A", nullptr, "queued"), PostingStyle::ASAP,
                               NotificationCoalescingOnName);
    queue_.enqueueNotification(Notification("B", &sender), PostingStyle::ASAP);
    // The mask looks at the name alone, so the queued A goes although it has no sender, and B
    // stays although it has the same sender. Unlike with ASAP, it is the new notification that is
    // posted and the queued one that is dropped.
    queue_.enqueueNotification(Notification("A", &sender, "now"), PostingStyle::Now,
                               NotificationCoalescingOnName);
    EXPECT_EQ(posted_, (std::vector<std::string>{"A:now"}));
    EXPECT_EQ(queue_.pendingCount(), 1u);
    loop().runUntilIdle();
    EXPECT_EQ(posted_, (std::vector<std::string>{"A:now", "B"}));
}

TEST_F(NotificationQueueTest, DequeueRemovesByMask) {
    int senderA = 0;
    int senderB = 0;
    struct Case {
        const char* name;
        Notification match;
        unsigned mask;
        std::vector<std::string> expected;
    };
    // The match needs only the parts its mask names: "Z" was not enqueued, yet by sender it
    // removes X:1 and Y:3. The userInfo plays no part.
    const Case cases[] = {
        {"no coalescing matches none",
         Notification("X", &senderA),
         NotificationNoCoalescing,
         {"X:1", "X:2", "Y:3"}},
        {"on name", Notification("X"), NotificationCoalescingOnName, {"Y:3"}},
        {"on sender", Notification("Z", &senderA), NotificationCoalescingOnSender, {"X:2"}},
        {"on both", Notification("X", &senderA), kOnBoth, {"X:2", "Y:3"}},
    };
    for (const auto& c : cases) {
        posted_.clear();
        // Enqueued without coalescing, so that all three are sure to be in the queue when the
        // dequeue is tried.
        queue_.enqueueNotification(Notification("X", &senderA, 1), PostingStyle::ASAP,
                                   NotificationNoCoalescing);
        queue_.enqueueNotification(Notification("X", &senderB, 2), PostingStyle::ASAP,
                                   NotificationNoCoalescing);
        // A different style from the other two, so the removal is shown to reach both kinds of
        // waiting notification.
        queue_.enqueueNotification(Notification("Y", &senderA, 3), PostingStyle::WhenIdle,
                                   NotificationNoCoalescing);
        queue_.dequeueNotificationsMatching(c.match, c.mask);
        loop().runUntilIdle();
        EXPECT_EQ(posted_, c.expected) << c.name;
    }
}

TEST_F(NotificationQueueTest, WithoutARunLoopEveryStylePostsAtOnce) {
    for (const auto style : {PostingStyle::ASAP, PostingStyle::WhenIdle, PostingStyle::Now}) {
        std::vector<std::string> postedOnWorker;
        // posted_ has no lock: the worker uses it only while the main thread waits in join().
        std::thread([&] {
            // A failed ASSERT leaves only this lambda; postedOnWorker then stays empty and the
            // check after the join fails as well.
            ASSERT_EQ(RunLoop::current(), nullptr);
            NotificationQueue queue(center_);
            queue.enqueueNotification(Notification("W"), style);
            postedOnWorker = posted_;  // observers ran on this thread, before returning
            EXPECT_EQ(queue.pendingCount(), 0u);
        }).join();
        EXPECT_EQ(postedOnWorker, (std::vector<std::string>{"W"}));
        posted_.clear();
    }
}

TEST_F(NotificationQueueTest, DroppedQueueNeverPosts) {
    {
        // Destroyed before the loop has run, so whatever the queue left scheduled there must
        // neither post nor use the queue any more.
        NotificationQueue queue(center_);
        queue.enqueueNotification(Notification("Gone"), PostingStyle::ASAP);
    }
    loop().runUntilIdle();
    EXPECT_TRUE(posted_.empty());
}

TEST_F(NotificationQueueTest, DefaultQueueIsPerThread) {
    NotificationQueue* mainQueue = &NotificationQueue::defaultQueue();
    EXPECT_EQ(mainQueue, &NotificationQueue::defaultQueue());
    NotificationQueue* workerQueue = nullptr;
    // The pointer is only compared after the thread has ended, not followed, since a queue
    // belonging to that thread may be gone by then.
    std::thread([&] { workerQueue = &NotificationQueue::defaultQueue(); }).join();
    EXPECT_NE(mainQueue, workerQueue);

    std::vector<std::string> got;
    testsupport::ScopedObserver token(
        NotificationCenter::defaultCenter(), "NotificationQueueTest.Default", nullptr,
        Delivery::PostingThread, [&](const Notification& n) { got.push_back(n.name); });
    // The observer sits on the default center, so this also shows that the default queue posts
    // there.
    NotificationQueue::defaultQueue().enqueueNotification(
        Notification("NotificationQueueTest.Default"), PostingStyle::ASAP);
    EXPECT_TRUE(got.empty());
    loop().runUntilIdle();
    token.reset();
    EXPECT_EQ(got.size(), 1u);
}
