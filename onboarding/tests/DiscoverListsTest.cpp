// The chosen interests turned into the discover lists: the lists handed to the store, the
// top-up from the remote defaults, the ids kept for measurement, and the store's groups
// after quick toggles and a later apply of the remote configuration.
#include "OnboardingTestSupport.h"
#include "foundation/OperationQueue.h"
#include "store/ManagedObject.h"

namespace tunora {
namespace {

using foundation::Value;
using testing::OnboardingTest;

// Stands in for the store: the override keeps the station and podcast lists of each call and does
// not call the base method, so a test can compare exactly what would have been saved and how
// often.
class RecordingConfig : public OnboardingConfig {
public:
    void saveDiscoverLists(Value stations, Value podcasts) override {
        saves.emplace_back(std::move(stations), std::move(podcasts));
    }
    std::vector<std::pair<Value, Value>> saves;
};

// Builds the two-key form a tag's own entries have. Entries topped up from the defaults may carry
// more keys, such as marketingName, and then don't equal this.
Value entry(const char* type, const char* name) {
    return Value::dictionary({{"tagType", type}, {"systemName", name}});
}

// Keeps the list's order and repeats, so comparisons also check the sequence and any duplicates.
std::vector<std::string> names(const Value& list) {
    std::vector<std::string> out;
    for (const auto& e : list.arrayValue()) out.push_back(e["systemName"].stringValue());
    return out;
}

class DiscoverListsTest : public OnboardingTest {
protected:
    // The remote values must be in place and the recording config must be the shared one before
    // saveOnboardingConfig runs, since that call takes the tags and minimums from them.
    std::shared_ptr<RecordingConfig> recording(const std::string& onboarding,
                                               const std::string& stations = "",
                                               const std::string& podcasts = "") {
        remote(onboarding, stations, podcasts);
        auto config = std::make_shared<RecordingConfig>();
        OnboardingConfig::setSharedForTesting(config);
        config->saveOnboardingConfig();
        return config;
    }
};

// G2 is also a genre of the tag in the worked example, so it shows whether a default that is
// already chosen gets skipped.
constexpr const char* kStationDefaults =
    R"([{"systemName":"G2","tagType":"genres"},{"systemName":"T1","tagType":"topics","marketingName":"Topic one"},{"systemName":"K1","tagType":"cities"}])";
// Six entries, one more than the largest podcast minimum used here, so a top-up that fails to stop
// at the minimum would be seen.
constexpr const char* kPodcastDefaults =
    R"([{"systemName":"P1","tagType":"categories"},{"systemName":"P2","tagType":"categories"},{"systemName":"P3","tagType":"categories"},{"systemName":"P4","tagType":"categories"},{"systemName":"P5","tagType":"categories"},{"systemName":"P6","tagType":"categories"}])";

TEST_F(DiscoverListsTest, TheWorkedExample) {
    auto c = recording(
        R"({"enabled":true,"screens":[{"id":"interests","tags":[{"id":"R","name":"Rock","genres":["G1","G2"],"categories":["C1"]}]}]})",
        kStationDefaults, kPodcastDefaults);
    // Row 0 gives the stations G1 and G2. The defaults then fill up to three: G2 is already there,
    // T1 takes the third place and K1 is not needed. The podcasts start with C1 and take P1 and
    // P2. The document sets no minimums, so three is the built-in value for both lists.
    c->updateDiscoverListsWithSelectedTagRows({0});
    ASSERT_EQ(c->saves.size(), 1u);
    const auto& [stations, podcasts] = c->saves[0];
    // The topped-up entry is carried over whole, marketingName included, while the tag's own
    // entries have just a type and a name.
    EXPECT_EQ(stations, Value::array({entry("genres", "G1"), entry("genres", "G2"),
                                      Value::dictionary({{"systemName", "T1"},
                                                         {"tagType", "topics"},
                                                         {"marketingName", "Topic one"}})}));
    EXPECT_EQ(names(podcasts), (std::vector<std::string>{"C1", "P1", "P2"}));
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"), Value::array({"R"}));
    EXPECT_EQ(defaults().objectForKey(OnboardingConfig::kStationsAreSearchResultsKey), Value(true));
    EXPECT_EQ(defaults().objectForKey(OnboardingConfig::kPodcastsAreSearchResultsKey), Value(true));
}

TEST_F(DiscoverListsTest, TheEmptySetTakesTheDefaultsUpToTheMinimums) {
    auto c = recording(
        R"({"enabled":true,"screens":[{"id":"interests","minPodcastDiscoverLists":5,"tags":[{"id":"R","name":"Rock"}]}]})",
        kStationDefaults, kPodcastDefaults);
    // With no tag entries the lists consist of defaults alone: the three stations, and five of the
    // six podcasts because the document raises that minimum to 5.
    c->updateDiscoverListsWithSelectedTagRows({});
    ASSERT_EQ(c->saves.size(), 1u);
    EXPECT_EQ(names(c->saves[0].first), (std::vector<std::string>{"G2", "T1", "K1"}));
    EXPECT_EQ(names(c->saves[0].second), (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5"}));
    // An empty choice is stored as an empty array, not as a missing value, so it can be told from
    // no choice having been made.
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"), Value::array());
}

TEST_F(DiscoverListsTest, SharedGenresRepeatAndIdLessTagsGiveNoId) {
    auto c = recording(
        R"({"enabled":true,"screens":[{"id":"interests","minStationDiscoverLists":0,"minPodcastDiscoverLists":0,"tags":[
            {"id":"a","name":"A","genres":["POP"],"cities":["BERLIN"],"countries":["DE"],"languages":["GERMAN"],"topics":["NEWS"]},
            {"name":"B","genres":["POP"],"categories":["C"]},
            {"id":"empty_interst_id","name":"C","genres":["JAZZ"]}]}]})");
    // Row 0 gives BERLIN, DE, POP, GERMAN and NEWS, row 1 gives POP again and row 2 gives JAZZ.
    // Duplicates are dropped only when defaults are added, not between chosen tags, and the zero
    // minimums keep the defaults out.
    c->updateDiscoverListsWithSelectedTagRows({2, 0, 1, 7, -1});
    ASSERT_EQ(c->saves.size(), 1u);
    // Ascending rows; fields in the order cities, countries, genres, languages, topics; rows
    // outside the tags skipped.
    EXPECT_EQ(names(c->saves[0].first),
              (std::vector<std::string>{"BERLIN", "DE", "POP", "GERMAN", "NEWS", "POP", "JAZZ"}));
    EXPECT_EQ(c->saves[0].first[0]["tagType"], Value("cities"));
    EXPECT_EQ(names(c->saves[0].second), (std::vector<std::string>{"C"}));
    // Row 1 has no id, and the id of row 2 is a marker that counts as none, so just "a" is kept
    // although three rows were chosen.
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"), Value::array({"a"}));
}

TEST_F(DiscoverListsTest, DefaultsAreSkippedBySystemNameAndAMissingDefaultAddsNothing) {
    auto c = recording(
        R"({"enabled":true,"screens":[{"id":"interests","minStationDiscoverLists":3,"tags":[
            {"id":"a","name":"A","topics":["G2"],"categories":["P2"]}]}]})",
        kStationDefaults);
    // The tag names G2 as a topic while the defaults have it as a genre; the name alone decides
    // that it is taken.
    c->updateDiscoverListsWithSelectedTagRows({0});
    // "G2" is taken (whatever its type): T1 and K1 top the station list up.
    EXPECT_EQ(names(c->saves[0].first), (std::vector<std::string>{"G2", "T1", "K1"}));
    // No podcast default list: only the tag's own entry.
    EXPECT_EQ(names(c->saves[0].second), (std::vector<std::string>{"P2"}));
}

TEST_F(DiscoverListsTest, TagsComeBackFromTheStoredDataWhenNoneAreApplied) {
    remote(
        R"({"enabled":true,"screens":[{"id":"interests","tags":[{"id":"x","name":"X","genres":["G"]}]}]})");
    apply();
    // The next start, before any apply: the tags of the last run.
    auto c = std::make_shared<RecordingConfig>();
    // A fresh instance has no tags in memory, so the update has to load them from what apply()
    // stored. Without that, row 0 would lie outside the tags and no id would be saved.
    OnboardingConfig::setSharedForTesting(c);
    c->updateDiscoverListsWithSelectedTagRows({0});
    ASSERT_EQ(c->interestTags.size(), 1u);
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"), Value::array({"x"}));
}

// The groups on disk, as (type, name) in their positions.
class SearchRecordingAPI : public testing::FakeRestAPI {
public:
    void searchStationsForSystemTag(std::string_view systemTag, std::string_view, unsigned,
                                    std::string_view, unsigned, unsigned, unsigned) override {
        // Requests may come from a thread other than the test's, so both this write and the test's
        // later read hold the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        searches.emplace_back(systemTag);
    }
    std::vector<std::string> searches;
};

class DiscoverStoreTest : public OnboardingTest {
protected:
    // The base set-up has to run first; the recording client then takes its place before any
    // configuration is applied.
    void SetUp() override {
        OnboardingTest::SetUp();
        searchApi = std::make_shared<SearchRecordingAPI>();
        useClient(searchApi);
    }
    std::shared_ptr<SearchRecordingAPI> searchApi;
    // Reads the saved rows instead of the objects in memory. The fetch asks for no order, so the
    // rows are sorted by their stored position.
    std::vector<std::string> group(const char* name) {
        auto rows = rowsOnDisk("SearchResult", "dynamicGroup == %@", {Value(name)});
        std::vector<std::pair<long long, std::string>> positioned;
        for (const auto& r : rows)
            positioned.emplace_back(r->valueForKey("dynamicGroupPosition").integerValue(),
                                    r->valueForKey("tagSystemName").stringValue());
        std::sort(positioned.begin(), positioned.end());
        std::vector<std::string> out;
        for (const auto& p : positioned) out.push_back(p.second);
        return out;
    }
    // Runs the main loop until the pending list writes are done, and gives false if that takes
    // more than 30 seconds.
    bool quiet(OnboardingConfig& c) {
        return foundation::RunLoop::main().runUntil([&] { return !c.isSavingDiscoverLists(); }, 30);
    }
};

TEST_F(DiscoverStoreTest, QuickTogglesEndWithTheLastChoiceWhichALaterApplyKeeps) {
    remote(
        R"({"enabled":true,"screens":[{"id":"interests","minStationDiscoverLists":0,"minPodcastDiscoverLists":0,"tags":[
        {"name":"A","genres":["GA"],"categories":["CATEGORY_A"]},
        {"name":"B","genres":["GB1","GB2"],"categories":["CATEGORY_B"]},
        {"name":"C","topics":["TC"]}]}]})",
        kStationDefaults, kPodcastDefaults);
    // This is the real shared config, not the recording one, so the lists go all the way to the
    // store.
    auto& c = apply();
    // Toggles faster than the store writes.
    c.updateDiscoverListsWithSelectedTagRows({0});
    c.updateDiscoverListsWithSelectedTagRows({0, 1});
    c.updateDiscoverListsWithSelectedTagRows({0, 1, 2});
    // Row 0 is dropped here, so neither GA nor the podcast entry of tag A may remain from the
    // three earlier writes. Rows 1 and 2 leave GB1, GB2 and TC.
    c.updateDiscoverListsWithSelectedTagRows({1, 2});
    ASSERT_TRUE(quiet(c));
    EXPECT_EQ(group("StationRecommendations"), (std::vector<std::string>{"GB1", "GB2", "TC"}));
    // The podcast tag CATEGORY_B is stored under the name "b": the prefix is gone and the rest is
    // in lower case.
    EXPECT_EQ(group("PodcastRecommendations"), (std::vector<std::string>{"b"}));
    {
        // Every entry of the last choice is searched for.
        std::lock_guard<std::mutex> lock(searchApi->mutex);
        EXPECT_NE(std::find(searchApi->searches.begin(), searchApi->searches.end(), "TC"),
                  searchApi->searches.end());
    }
    // Only id-less tags were chosen: the ids are an empty array, and still a choice.
    EXPECT_EQ(defaults().objectForKey("TNRSelectedInterestsIds"), Value::array());

    // A later apply of the remote configuration leaves the chosen groups alone.
    ingest->saveRemoteConfig();
    // The apply passes work on to the save queue. The test settles, waits for that queue to drain
    // and settles again; checking earlier could pass simply because nothing had been written yet.
    settle();
    foundation::RunLoop::main().runUntil(
        [&] {
            return RadioRestAPI::sharedInstance().jsonSaveOperationQueue().operationCount() == 0;
        },
        30);
    settle();
    EXPECT_EQ(group("StationRecommendations"), (std::vector<std::string>{"GB1", "GB2", "TC"}));
    EXPECT_EQ(group("PodcastRecommendations"), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace tunora
