/*
 * Checks that a ScopedObserver ties a NotificationCenter registration to a C++ scope: leaving the
 * scope, resetting, or assigning over the object removes the observer. Each test has a center of
 * its own and compares observerCount() with the number of deliveries. Delivery on the posting
 * thread makes post() run the block before it returns, so counts can be checked right after it.
 */
#include "testsupport/ScopedObserver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/NotificationCenter.h"

using foundation::Notification;
using foundation::NotificationCenter;
using testsupport::ScopedObserver;
using Delivery = foundation::NotificationCenter::Delivery;

namespace {

// A test body's shape: a block that writes into this frame, then a wait that runs out.
void observeThenFail(NotificationCenter& center, int& deliveredOutside) {
    // Declared before the observer, and so destroyed after it. The registration has ended by the
    // time the vector the block writes to goes away.
    std::vector<int> local;
    ScopedObserver observer(center, "N", nullptr, Delivery::PostingThread,
                            [&](const Notification&) {
                                local.push_back(1);
                                ++deliveredOutside;
                            });
    center.post("N");
    // The post has already put one element in local, so this assertion fails. A failed ASSERT
    // returns from the function, which is the early exit under test.
    ASSERT_TRUE(local.empty()) << "the wait ran out";
    FAIL() << "not reached";
}

}  // namespace

TEST(ScopedObserver, RemovesTheObserverAtTheEndOfItsScope) {
    NotificationCenter center;
    int delivered = 0;
    {
        ScopedObserver observer(center, "N", nullptr, Delivery::PostingThread,
                                [&](const Notification&) { ++delivered; });
        EXPECT_EQ(center.observerCount(), 1u);
        center.post("N");
    }
    EXPECT_EQ(center.observerCount(), 0u);
    center.post("N");
    EXPECT_EQ(delivered, 1);
}

TEST(ScopedObserver, RemovesTheObserverWhenAFailedAssertLeavesTheScope) {
    NotificationCenter center;
    int delivered = 0;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The reporter catches the deliberate failure in the array. The inner scope ends before
        // the checks below, so their own failures are reported normally again.
        observeThenFail(center, delivered);
    }
    // Exactly one failure: the ASSERT. A second would mean that the function had gone on to its
    // FAIL line.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    EXPECT_EQ(delivered, 1);
    ASSERT_EQ(center.observerCount(), 0u);
    // A later post (the teardown's, the next test's) reaches no dead frame.
    center.post("N");
    EXPECT_EQ(delivered, 1);
}

TEST(ScopedObserver, ResetStopsDeliveryAndMovingKeepsOneRegistration) {
    NotificationCenter center;
    int delivered = 0;
    ScopedObserver first(center, "N", nullptr, Delivery::PostingThread,
                         [&](const Notification&) { ++delivered; });
    // Moving hands over the one registration, so the center still counts 1 and a post is delivered
    // once, not twice.
    ScopedObserver second = std::move(first);
    EXPECT_FALSE(first);
    first.reset();  // a moved-from observer removes nothing
    EXPECT_EQ(center.observerCount(), 1u);
    center.post("N");
    EXPECT_EQ(delivered, 1);

    // Assigning over a live registration ends it.
    ScopedObserver third(center, &delivered, "M", nullptr, [&](const Notification&) {});
    EXPECT_EQ(center.observerCount(), 2u);
    // Of the two registrations, "N" ends here and "M" moves into second. The post of "N" that
    // follows finds no observer, and delivered stays at 1.
    second = std::move(third);
    EXPECT_EQ(center.observerCount(), 1u);
    center.post("N");
    EXPECT_EQ(delivered, 1);

    second.reset();
    EXPECT_EQ(center.observerCount(), 0u);
    // Resetting an empty observer is allowed and changes nothing.
    second.reset();
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(ScopedObserver, TakesOverARegistrationMadeElsewhere) {
    NotificationCenter center;
    {
        // Takes the result of an addObserver call made by the caller, and from then on removes
        // that registration as if it had made it.
        ScopedObserver observer(
            center, center.addObserver("N", nullptr, Delivery::MainQueue, [](const Notification&) {}));
        EXPECT_TRUE(observer);
        EXPECT_EQ(center.observerCount(), 1u);
    }
    EXPECT_EQ(center.observerCount(), 0u);
}
