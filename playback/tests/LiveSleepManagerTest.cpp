// The sleep-timer live activities through the platform's activity store, and the coded
// format as the widget process decodes it.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "extension/Activity.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "playback/LiveSleepManager.h"
#include "playback/SleepTimerAttributes.h"
#include "testsupport/TempDir.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Starts, updates and ends sleep-timer activities through the manager, reads them back from the
// activity store and compares their decoded state; a separate test covers the coded form by
// itself. The manager's changes may still be pending when a call returns, so listed() waits for
// them before it reads the store. A temporary folder serves as the root for files, and the clock
// stands still unless a test moves it, so end times can be compared exactly.
class LiveSleepManagerTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::paths::setRootForTesting(dir.path()); }
    void TearDown() override {
        // Before the root is put back, or a late change could still run against the restored
        // folder.
        manager.waitForPendingChanges();
        // One test switches activities off for good; switching them on here also covers a test
        // that ended early.
        extension::ActivityAuthorizationInfo().setActivitiesEnabled(true);
        foundation::paths::setRootForTesting({});
    }
    // Selects by type name alone, so an activity of this type that the manager did not start is
    // listed too. The update test relies on that.
    std::vector<extension::Activity::Ptr> listed() {
        manager.waitForPendingChanges();
        return extension::Activity::activities(SleepTimerAttributes::TypeName);
    }
    // ASSERT works only in functions that return void, so a failed decode is recorded with EXPECT
    // and a default state is returned in its place.
    static SleepTimerAttributes::ContentState stateOf(const extension::Activity::Ptr& a) {
        auto content = a->content();
        EXPECT_TRUE(content.ok());
        auto state = SleepTimerAttributes::ContentState::decode(content->state);
        EXPECT_TRUE(state.has_value());
        return state.value_or(SleepTimerAttributes::ContentState{});
    }
    // Empty both when the attributes cannot be read and when they do not decode.
    static std::optional<SleepTimerAttributes> attributesOf(const extension::Activity::Ptr& a) {
        auto coded = a->attributes();
        if (!coded.ok()) return std::nullopt;
        return SleepTimerAttributes::decode(coded.value());
    }
    // 22:00:00 UTC on a fixed day.
    static foundation::Date tenPM() {
        // 1767304800 is 20454 days of 86400 s plus 79200 s, and 79200 s are 22 hours.
        return foundation::Date::fromTimeIntervalSince1970(1767304800.0);
    }

    // Members are destroyed in reverse order, so the manager goes while the clock and the folder
    // still exist.
    testsupport::TempDir dir;
    foundation::ScopedVirtualClock clock{tenPM()};
    LiveSleepManager manager;
};

TEST_F(LiveSleepManagerTest, StartRequestsOneActivityEndingAfterTheSeconds) {
    // Same name and same length twice, to show that the manager does not merge them. With the
    // clock standing still, both end 900 s after 22:00, at 22:15.
    manager.startLiveCountdownWithPlayable("Radio One", 900);
    manager.startLiveCountdownWithPlayable("Radio One", 900);
    auto activities = listed();
    ASSERT_EQ(activities.size(), 2u);  // a start looks at nothing that runs
    // A set drops duplicates, so two entries at the end prove that the two ids differ.
    std::set<std::string> ids;
    for (const auto& a : activities) {
        const auto state = stateOf(a);
        EXPECT_EQ(state.stationName, "Radio One");
        EXPECT_EQ(state.sleepTime.timeIntervalSince1970(),
                  tenPM().timeIntervalSince1970() + 15 * 60);
        auto attributes = attributesOf(a);
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->name, "TNRSleepTimerActivity");
        ids.insert(attributes->id);
    }
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(LiveSleepManagerTest, UpdateChangesEveryOwnActivityAndLeavesOthers) {
    manager.startLiveCountdownWithPlayable("Radio One", 900);
    manager.startLiveCountdownWithPlayable("Radio One", 300);
    // Same activity type but another attribute name, and requested from the store directly, past
    // the manager. The name is what tells it from the manager's own.
    SleepTimerAttributes foreign = SleepTimerAttributes::make();
    foreign.name = "SomethingElse";
    const SleepTimerAttributes::ContentState old{"Other", tenPM()};
    ASSERT_TRUE(extension::Activity::request(SleepTimerAttributes::TypeName, foreign.encode(),
                                             {old.encode(), std::nullopt, 0})
                    .ok());
    // Moves the clock so that the update must count from now and not from the start: 30 + 600 s
    // after 22:00 is 22:10:30. Counting from the start would give 22:10:00.
    clock.clock().advance(30);
    manager.updateLiveCountdownWithPlayable("Radio Two", 600);
    const SleepTimerAttributes::ContentState expected{"Radio Two",
                                                      tenPM().dateByAddingTimeInterval(30 + 600)};
    // Counted because the loop alone would also pass if it met no activity of the manager's own.
    int updated = 0;
    for (const auto& a : listed()) {
        if (attributesOf(a)->name == "SomethingElse") {
            EXPECT_EQ(stateOf(a), old);
        } else {
            EXPECT_EQ(stateOf(a), expected);
            ++updated;
        }
    }
    EXPECT_EQ(updated, 2);

    // Ending by name leaves the other kind; stopping all ends it too.
    manager.endLiveCountdownWithPlayable("ignored");
    ASSERT_EQ(listed().size(), 1u);
    manager.stopAllLiveCountdowns();
    EXPECT_TRUE(listed().empty());
}

TEST_F(LiveSleepManagerTest, StopAllBeforeAStartNeverEndsTheNewActivity) {
    // A stop that took effect late would also end the activity started right after it. Twenty
    // rounds give such a mix-up many chances to show.
    for (int i = 0; i < 20; ++i) {
        manager.stopAllLiveCountdowns();
        manager.startLiveCountdownWithPlayable("Radio One", 60 + i);
    }
    auto activities = listed();
    ASSERT_EQ(activities.size(), 1u);
    // The last round has i = 19, so the survivor ends 60 + 19 = 79 s after ten; another number
    // would mean that the wrong one was kept.
    EXPECT_EQ(stateOf(activities[0]).sleepTime.timeIntervalSince1970(),
              tenPM().timeIntervalSince1970() + 79);
}

TEST_F(LiveSleepManagerTest, ARefusedRequestLeavesNothingAndLogsOnce) {
    extension::ActivityAuthorizationInfo().setActivitiesEnabled(false);
    std::mutex mutex;
    std::vector<std::string> lines;
    // Kept so that the level can be put back; it has to come down to Debug because that is the
    // level the refusal is logged at.
    const auto level = foundation::log::minimumLevel();
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    foundation::log::setSink(
        [&](foundation::LogLevel l, std::string_view, std::string_view category, std::string_view) {
            // The lock keeps the list whole should lines be logged from more than one thread.
            std::lock_guard lock(mutex);
            if (l == foundation::LogLevel::Debug && category == "General") lines.emplace_back("x");
        });
    manager.startLiveCountdownWithPlayable("Radio One", 900);
    // The sink refers to locals of this test, so it must be taken out before they go.
    foundation::log::setSink({});
    foundation::log::setMinimumLevel(level);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(lines.size(), 1u);
}

TEST(SleepTimerAttributesCoding, KeysAreExactlyTheFieldNamesAndTheWidgetDecodesThem) {
    // A letter outside ASCII and half a second test the text and the number on their way through
    // JSON. One half is exact in binary, so the times can be compared for equality later.
    const SleepTimerAttributes::ContentState state{
        "Radio Ä", foundation::Date::fromTimeIntervalSinceReferenceDate(789000123.5)};
    const Value coded = state.encode();
    std::vector<std::string> keys;
    for (const auto& [k, v] : coded.dictionaryValue()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"stationName", "sleepTime"}));
    const auto attributes = SleepTimerAttributes::make();
    keys.clear();
    // Held in a variable, because a temporary in the loop's head could be gone before the first
    // turn.
    const Value codedAttributes = attributes.encode();
    for (const auto& [k, v] : codedAttributes.dictionaryValue()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "id"}));

    // Through JSON text, as the two processes exchange it.
    auto parsed = foundation::json::parse(foundation::json::write(coded));
    ASSERT_TRUE(parsed.ok());
    const auto seen = SleepTimerAttributes::ContentState::decode(parsed.value());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->stationName, "Radio Ä");
    EXPECT_EQ(seen->sleepTime.timeIntervalSince1970(), state.sleepTime.timeIntervalSince1970());
    const auto seenAttributes = SleepTimerAttributes::decode(attributes.encode());
    ASSERT_TRUE(seenAttributes);
    EXPECT_EQ(seenAttributes->name, "TNRSleepTimerActivity");
    EXPECT_EQ(seenAttributes->id, attributes.id);

    // Both fields are required; extra keys are ignored.
    EXPECT_FALSE(
        SleepTimerAttributes::ContentState::decode(Value::dictionary({{"stationName", "x"}})));
    EXPECT_FALSE(
        SleepTimerAttributes::ContentState::decode(Value::dictionary({{"sleepTime", 1.0}})));
    // A plain number is enough for sleepTime, so the date travels as a number and not as text.
    EXPECT_TRUE(SleepTimerAttributes::ContentState::decode(
        Value::dictionary({{"stationName", "x"}, {"sleepTime", 1.0}, {"extra", true}})));

    // Equality and hash cover both fields.
    auto other = state;
    EXPECT_EQ(other, state);
    EXPECT_EQ(other.hash(), state.hash());
    // One second is enough to make them unequal. The hashes are not compared here, since unequal
    // values may share one.
    other.sleepTime = other.sleepTime.dateByAddingTimeInterval(1);
    EXPECT_FALSE(other == state);
}

}  // namespace
}  // namespace tunora::testing
