/*
 * Checks which notifications the shared audio session posts when its category, interruption state
 * or route changes. The fixture resets the session, then records both kinds of notification in one
 * list, in order of arrival. Posting is deferred, so a test first makes its calls, then runs the
 * main loop until idle, and only then reads the list. Since the session is shared by the whole
 * process, the reset before each test keeps one test's state out of the next.
 */
#include "av/AudioSession.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "testsupport/ScopedObserver.h"

using av::AudioSession;

namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioSession::sharedInstance().resetForTesting();
        auto& nc = foundation::NotificationCenter::defaultCenter();
        for (const char* name :
             {AudioSession::InterruptionNotification, AudioSession::RouteChangeNotification}) {
            tokens.emplace_back(
                nc, name, nullptr, foundation::NotificationCenter::Delivery::PostingThread,
                [this](const foundation::Notification& n) { received.push_back(n); });
        }
    }
    // The observers write to `received` through `this`. Members are destroyed in reverse order, so
    // without this `received` would go while the observers were still registered.
    void TearDown() override { tokens.clear(); }
    std::vector<testsupport::ScopedObserver> tokens;
    std::vector<foundation::Notification> received;
};

TEST_F(AudioSessionTest, CategoryChangeIsReportedOnceAsRouteChange) {
    auto& session = AudioSession::sharedInstance();
    ASSERT_TRUE(session.setCategory(AudioSession::CategoryPlayback).ok());
    // Setting the same category again succeeds but posts nothing, and the unknown one below is
    // refused without replacing the current one. Three calls thus leave a single notification.
    ASSERT_TRUE(session.setCategory(AudioSession::CategoryPlayback).ok());
    EXPECT_FALSE(session.setCategory("NoSuchCategory").ok());
    EXPECT_TRUE(received.empty());  // delivered on the main loop, not inside the call
    foundation::RunLoop::main().runUntilIdle();
    // Fatal on a wrong count, because the lines below index into the list.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, AudioSession::RouteChangeNotification);
    EXPECT_EQ(received[0].userInfo[AudioSession::RouteChangeReasonKey].integerValue(),
              static_cast<int>(AudioSession::RouteChangeReason::CategoryChange));
    EXPECT_EQ(session.category(), AudioSession::CategoryPlayback);
    EXPECT_TRUE(session.setActive(true).ok());
    EXPECT_TRUE(session.isActive());
}

TEST_F(AudioSessionTest, InterruptionsCarryTypeOptionsAndSuspension) {
    auto& session = AudioSession::sharedInstance();
    // The flag means something different in each call: for a beginning, whether the app was
    // suspended; for an end, whether playback should resume. Both values of each are posted, and
    // the checks below rely on that order.
    session.postInterruptionBeganForTesting(false);
    session.postInterruptionBeganForTesting(true);
    session.postInterruptionEndedForTesting(true);
    session.postInterruptionEndedForTesting(false);
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(received.size(), 4u);
    const auto& k = AudioSession::InterruptionTypeKey;
    // Type 1 marks a beginning and 0 an end.
    EXPECT_EQ(received[0].userInfo[k].integerValue(), 1);
    EXPECT_FALSE(received[0].userInfo[AudioSession::InterruptionWasSuspendedKey].boolValue());
    EXPECT_TRUE(received[1].userInfo[AudioSession::InterruptionWasSuspendedKey].boolValue());
    EXPECT_EQ(received[2].userInfo[k].integerValue(), 0);
    EXPECT_EQ(received[2].userInfo[AudioSession::InterruptionOptionKey].integerValue(),
              AudioSession::InterruptionOptionShouldResume);
    EXPECT_EQ(received[3].userInfo[AudioSession::InterruptionOptionKey].integerValue(), 0);
}

TEST_F(AudioSessionTest, RouteChangeCarriesThePreviousOutputs) {
    auto& session = AudioSession::sharedInstance();
    session.postRouteChangeForTesting(AudioSession::RouteChangeReason::NewDeviceAvailable,
                                      {{AudioSession::PortCarAudio, "Car", "car-1"}});
    // Each notification carries the outputs that were in use before its own change. From the
    // speaker after the reset, the first post moves to the car and reports the speaker; this one
    // moves back and reports the car.
    session.postRouteChangeForTesting(AudioSession::RouteChangeReason::OldDeviceUnavailable,
                                      {{AudioSession::PortBuiltInSpeaker, "Speaker", "default"}});
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(received.size(), 2u);
    const auto& prev1 = received[0].userInfo[AudioSession::RouteChangePreviousRouteKey];
    EXPECT_EQ(prev1[0]["portType"].stringValue(), AudioSession::PortBuiltInSpeaker);
    const auto& prev2 = received[1].userInfo[AudioSession::RouteChangePreviousRouteKey];
    EXPECT_EQ(prev2[0]["portType"].stringValue(), AudioSession::PortCarAudio);
    EXPECT_EQ(received[1].userInfo[AudioSession::RouteChangeReasonKey].integerValue(), 2);
    // The session itself now holds the new route, while the notification above held the old one.
    EXPECT_EQ(session.currentRouteOutputs().at(0).portType, AudioSession::PortBuiltInSpeaker);
}

}  // namespace
