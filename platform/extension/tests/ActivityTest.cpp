/*
 * Drives an activity through request, update, end and dismissal against a store in a temporary
 * folder, with a virtual clock in place of waiting. The tests hold several handles to the same
 * activity and check that each reflects what was stored last. They also cover refused requests,
 * which must leave existing activities as they were, and stored text that no longer parses.
 */
#include "extension/Activity.h"

#include <gtest/gtest.h>

#include "extension/internal/ActivityStore.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "testsupport/TempDir.h"

using namespace extension;
using foundation::Value;

namespace {

// Each test gets its own root folder, so it starts without stored activities and can count them
// exactly.
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::paths::setRootForTesting(dir.path()); }
    void TearDown() override { foundation::paths::setRootForTesting({}); }

    static Value attributes() {
        return Value::dictionary({{"name", Value("TNRSleepTimerActivity")},
                                  {"id", Value("8C1F1E2A-0000-4000-8000-000000000001")}});
    }
    static ActivityContent state(const char* station, double sleepTime) {
        return {Value::dictionary({{"stationName", Value(station)}, {"sleepTime", Value(sleepTime)}}),
                std::nullopt, 0};
    }

    testsupport::TempDir dir;
    // Lets a test jump over the hours until a dismissal; the store compares dismissal dates with
    // the current Clock.
    foundation::ScopedVirtualClock clock;
};

}  // namespace

TEST_F(ActivityTest, RequestUpdateEndAndTheCodedStateReadsBack) {
    auto a = Activity::request("SleepTimerAttributes", attributes(), state("Radio One", 100));
    ASSERT_TRUE(a.ok()) << a.error().message;
    auto listed = Activity::activities("SleepTimerAttributes");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->id(), (*a)->id());
    EXPECT_TRUE(Activity::activities("OtherAttributes").empty());

    // listed[0] was obtained before this update and is read after it, so the checks below fail if
    // a handle keeps its own copy of the state.
    ASSERT_TRUE((*a)->update(state("Radio Two", 700)).ok());
    // What the widget side decodes is the JSON the application coded.
    auto content = listed[0]->content();
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(content->state["stationName"].string(), "Radio Two");
    EXPECT_EQ(content->state["sleepTime"].doubleValue(), 700);
    // The two attributes are name and id; an update replaces the state and leaves them alone.
    EXPECT_EQ(listed[0]->attributes()->dictionaryValue().size(), 2u);

    ASSERT_TRUE((*a)->end(std::nullopt, ActivityUIDismissalPolicy::defaultPolicy()).ok());
    EXPECT_EQ((*a)->activityState(), ActivityState::ended);
    EXPECT_FALSE((*a)->update(state("late", 1)).ok());  // ended: no more updates
    // 4 * 3600 + 1 = 14401 s, one second beyond four hours, by which time the default policy has
    // turned the ended activity into a dismissed one.
    clock.clock().advance(4 * 3600 + 1);
    EXPECT_EQ((*a)->activityState(), ActivityState::dismissed);
    EXPECT_TRUE(Activity::activities("SleepTimerAttributes").empty());
}

TEST_F(ActivityTest, ImmediateDismissalRemovesItAtOnce) {
    auto a = Activity::request("SleepTimerAttributes", attributes(), state("Radio One", 100));
    // Same type, attributes and state as the first on purpose: only the id tells the two apart,
    // and ending one must not touch the other.
    auto b = Activity::request("SleepTimerAttributes", attributes(), state("Radio One", 100));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE((*a)->id(), (*b)->id());
    ASSERT_TRUE((*a)->end(std::nullopt, ActivityUIDismissalPolicy::immediate()).ok());
    auto left = Activity::activities("SleepTimerAttributes");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->id(), (*b)->id());
}

TEST_F(ActivityTest, RefusedAndMalformedRequestsAreErrorsAndLoseNothing) {
    auto kept = Activity::request("SleepTimerAttributes", attributes(), state("Radio One", 100));
    ASSERT_TRUE(kept.ok());
    // Attributes have to be a dictionary; a bare string is refused.
    EXPECT_FALSE(Activity::request("SleepTimerAttributes", Value("not an object"), state("x", 1)).ok());
    // Raw bytes have no JSON form, so this state cannot be coded.
    EXPECT_FALSE(Activity::request("SleepTimerAttributes", attributes(),
                                   {Value::dictionary({{"blob", Value(foundation::Data{1, 2})}}), {}, 0})
                     .ok());
    // A type name that contains path parts is refused.
    EXPECT_FALSE(Activity::request("../escape", attributes(), state("x", 1)).ok());
    // An array is no valid state either. The failed update must leave the earlier one in place,
    // which the last check of this test reads back.
    EXPECT_FALSE((*kept)->update({Value::array(), {}, 0}).ok());

    // Set through a temporary object and seen by the next request, so the setting has to outlive
    // the object it was made through.
    ActivityAuthorizationInfo().setActivitiesEnabled(false);
    auto refused = Activity::request("SleepTimerAttributes", attributes(), state("x", 1));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("switched off"), std::string::npos);
    ActivityAuthorizationInfo().setActivitiesEnabled(true);

    // Of all the requests above only the first succeeded, so exactly one activity is left.
    ASSERT_EQ(Activity::activities("SleepTimerAttributes").size(), 1u);
    EXPECT_EQ((*kept)->content()->state["stationName"].string(), "Radio One");
}

TEST_F(ActivityTest, AGarbledStoredStateIsAClearErrorOnTheReadingSide) {
    auto a = Activity::request("SleepTimerAttributes", attributes(), state("Radio One", 100));
    ASSERT_TRUE(a.ok());
    // Cuts the JSON off after a key, going past Activity, which would code a whole object. Index 0
    // is valid because the test's only activity is in the store.
    ASSERT_TRUE(internal::changeActivities([](internal::ActivityStoreContents& c) {
                    c.records[0].stateJSON = "{\"stationName\": ";
                }).ok());
    auto content = (*a)->content();
    ASSERT_FALSE(content.ok());
    EXPECT_NE(content.error().message.find("Malformed"), std::string::npos);
    // The activity state is a field of its own in the record, so it stays readable when the
    // content is not.
    EXPECT_EQ((*a)->activityState(), ActivityState::active);
}
