/*
 * Feeds recommendation lists, highlights, editor tips and sponsor ads into the entity manager,
 * then checks the rows on disk and the follow-up requests sent to the client. The manager writes
 * in the background, so a test turns the main loop until a notification is counted or the expected
 * rows can be read, and only then compares. The fake client just records requests and never
 * answers, so rows hold only what the list or ad itself supplied. Client, delegate and analytics
 * are shared instances, and a test that needs special ones installs them before the call under
 * test.
 */
#include <map>

#include "CatalogueTestSupport.h"
#include "FixtureLoader.h"
#include "foundation/UserDefaults.h"
#include "measurement/NativeCustomTemplateAd.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Each request becomes one string joined with "|", so a whole sequence, order included, is
// compared at once. Station details are recorded per id, which means two ids in one call look the
// same as two calls.
class GroupRestAPI : public FakeRestAPI {
public:
    void fetchStationListForSystemName(std::string_view systemName, std::string_view group,
                                       unsigned type, unsigned count,
                                       unsigned downloadType) override {
        listRequests.push_back(std::string(systemName) + "|" + std::string(group) + "|" +
                               std::to_string(type) + "|" + std::to_string(count) + "|" +
                               std::to_string(downloadType));
    }
    // The two unnamed numbers are not recorded, so tests can't notice a change in them.
    void searchStationsForSystemTag(std::string_view tag, std::string_view group,
                                    unsigned downloadType, std::string_view tagType, unsigned,
                                    unsigned count, unsigned) override {
        tagRequests.push_back(std::string(tag) + "|" + std::string(group) + "|" +
                              std::to_string(downloadType) + "|" + std::string(tagType) + "|" +
                              std::to_string(count));
    }
    void resetThrottlingForURLsContaining(std::string_view text) override {
        resets.emplace_back(text);
    }
    void fetchStationsForSubdomains(const std::vector<std::string>& ids, unsigned type) override {
        for (const auto& id : ids) detailRequests.push_back(id + "|" + std::to_string(type));
    }
    std::vector<std::string> listRequests, tagRequests, resets, detailRequests;
};

class FakeAd : public NativeCustomTemplateAd {
public:
    explicit FakeAd(std::map<std::string, std::string> assets) : assets_(std::move(assets)) {}
    // An asset the ad doesn't carry gives no value instead of an empty text, so a test can leave
    // out a dark colour and check the fallback.
    std::optional<std::string> stringForKey(std::string_view key) const override {
        auto it = assets_.find(std::string(key));
        return it == assets_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    std::map<std::string, std::string> assets_;
};

class DarkDelegate : public FakeAppDelegate {
public:
    bool isDarkAppearance() override { return dark; }
    bool dark = false;
};

class DynamicGroupsTest : public CatalogueTest {
protected:
    // The base fixture goes first because it opens the store and installs its own fakes, which are
    // then replaced. Going through useClient() also makes this client the one that is stopped at
    // the end. Expectations belong on rest and appearance, since api and delegate are no longer
    // the shared ones.
    void SetUp() override {
        CatalogueTest::SetUp();
        rest = std::make_shared<GroupRestAPI>();
        useClient(rest);
        appearance = std::make_shared<DarkDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(appearance);
    }

    // Writes without an announcement save in one transaction: wait until it shows on disk.
    void waitFor(const std::function<bool()>& written) {
        // A timeout leaves only this helper, and the test goes on to its own checks. The second
        // turn of the loop delivers what was still queued when the condition came true.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(written, 10));
        foundation::RunLoop::main().runUntilIdle();
    }

    // A list without a row gives "missing", while a row whose field is unset gives nil. The tests
    // need the difference: a skipped list was never stored, a dropped one merely left its group.
    Value listField(const char* systemName, const char* key) {
        auto rows = rowsOnDisk("StationList", "systemName == %@", {Value(systemName)});
        return rows.empty() ? Value("missing") : rows[0]->valueForKey(key);
    }

    std::shared_ptr<GroupRestAPI> rest;
    std::shared_ptr<DarkDelegate> appearance;
};

TEST_F(DynamicGroupsTest, TrendingLeavesAGapAndDroppedListsLeaveTheGroup) {
    em->saveRecommendedStationLists(fixture("recommendations_podcasts.json"), 1);
    waitFor([&] { return rowsOnDisk("StationList").size() == 2; });
    // The trending entry gets no list row and no request but still uses up position 1, so the
    // lists stand at 0 and 2. All three names, the trending one included, are kept in the user
    // defaults in their order.
    EXPECT_EQ(listField("comedy", "dynamicGroupPosition"), Value(0));
    EXPECT_EQ(listField("PODCASTS_TOP", "dynamicGroupPosition"), Value(2));
    EXPECT_EQ(listField("PODCASTS_TOP", "dynamicGroup"), Value("PodcastRecommendations"));
    EXPECT_EQ(rest->listRequests,
              (std::vector<std::string>{"comedy|PodcastRecommendations|1|20|33",
                                        "PODCASTS_TOP|PodcastRecommendations|1|20|33"}));
    EXPECT_EQ(
        foundation::UserDefaults::standardUserDefaults().objectForKey("PodcastRecommendations"),
        Value::array({"CATEGORY_COMEDY", "TRENDING_PODCASTS", "PODCASTS_TOP"}));
    EXPECT_TRUE(rest->resets.empty());

    em->saveRecommendedStationLists(Value::dictionary({{"values", Value::array({"PODCASTS_TOP"})}}),
                                    1);
    // The new position of the remaining list and the cleared fields of the dropped one are saved
    // together, so once the first shows, the second can be read without another wait.
    waitFor([&] { return listField("PODCASTS_TOP", "dynamicGroupPosition") == Value(0); });
    EXPECT_TRUE(listField("comedy", "dynamicGroup").isNil());
    EXPECT_TRUE(listField("comedy", "dynamicGroupPosition").isNil());
    EXPECT_EQ(listField("PODCASTS_TOP", "dynamicGroupPosition"), Value(0));
}

TEST_F(DynamicGroupsTest, InterestListsBecomeTagResults) {
    em->saveInterestPodcastLists(fixture("interest_podcasts.json"));
    // The request and the stored row are separate effects that may show up in either order, so the
    // wait covers both.
    waitFor([&] {
        return rest->tagRequests.size() == 1 &&
               !rowsOnDisk("SearchResult", "dynamicGroup != nil").empty();
    });
    auto results = rowsOnDisk("SearchResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->valueForKey("tagSystemName"), Value("true-crime"));
    EXPECT_EQ(results[0]->valueForKey("tagType"), Value("categories"));
    EXPECT_EQ(results[0]->valueForKey("marketingName"), Value("Spannend"));
    EXPECT_EQ(results[0]->valueForKey("dynamicGroup"), Value("PodcastRecommendations"));
    EXPECT_EQ(rest->tagRequests,
              std::vector<std::string>{"true-crime|PodcastRecommendations|15|categories|20"});
    // Throttling is reset for the tag search here, whereas the recommendation lists above must
    // leave it alone.
    EXPECT_EQ(rest->resets, std::vector<std::string>{"by-tag"});
}

TEST_F(DynamicGroupsTest, HighlightsNameSkipAndDates) {
    // Giving the manager as sender keeps postings by others out of the count.
    NotificationCounter updated("DynamicGroupUpdate", em.get());
    em->saveHighlightStations(fixture("highlights.json"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count == 1; }, 10));
    EXPECT_EQ(listField("DCS_Summer", "dynamicGroupPosition"), Value(0));
    // The number is 20,605 times 86,400, a whole count of days, so the start date is taken as
    // midnight UTC whatever the time zone of the machine.
    EXPECT_EQ(listField("DCS_Summer", "startDate").date().timeIntervalSince1970(), 1780272000.0);
    // Position 1 stays unused: the skipped entry leaves a gap in the same way as the trending one
    // does in the recommendations.
    EXPECT_EQ(listField("HL_PODS", "dynamicGroupPosition"), Value(2));
    EXPECT_EQ(listField("DCS_Empty", "dynamicGroup"), Value("missing"));
    // The number after each id is the type passed to the client, 0 for the two radio stations and
    // 1 for the podcast.
    EXPECT_EQ(rest->detailRequests,
              (std::vector<std::string>{"radio-s1|0", "radio-s2|0", "pod-h1|1"}));
    auto summer = rowsOnDisk("StationList", "systemName == %@", {Value("DCS_Summer")})[0];
    EXPECT_EQ(summer->objectsValueForKey("stations").size(), 2u);
    EXPECT_EQ(updated.last.userInfo["dynamicGroupName"], Value("highlights"));
}

TEST_F(DynamicGroupsTest, BadHighlightsChangeNothing) {
    struct TestDevice : FakeAnalytics {
        // The toast is meant for debug runs and test devices, so the test has to pass for one to
        // see it.
        bool isDebugRunOrTestDevice() override { return true; }
    };
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<TestDevice>());
    struct ToastDelegate : FakeAppDelegate {
        void showToast(std::string_view m, double, std::string_view t, bool, int) override {
            toast = std::string(t) + "|" + std::string(m);
        }
        std::string toast;
    };
    auto toasts = std::make_shared<ToastDelegate>();
    TNRAppDelegate::setSharedInstanceForTesting(toasts);
    NotificationCounter updated("DynamicGroupUpdate", em.get());
    // The stations are given as a single text where a list is expected, which makes the whole
    // payload invalid.
    em->saveHighlightStations(
        Value::array({Value::dictionary({{"name", "X"}, {"stations", "radio-a"}})}));
    // No update is announced for bad input, so the toast is the sign that the work is over.
    // waitFor() then empties the loop, and an update queued by mistake would be counted before the
    // check for 0.
    waitFor([&] { return !toasts->toast.empty(); });
    EXPECT_EQ(toasts->toast, "Remote Config Problem|Highlights bad format");
    EXPECT_EQ(updated.count, 0);
    EXPECT_TRUE(rowsOnDisk("StationList").empty());
}

TEST_F(DynamicGroupsTest, EditorTipsAreReplacedAsAWhole) {
    auto tips = [](std::initializer_list<const char*> ids) {
        foundation::Array out;
        for (const char* id : ids)
            out.push_back(Value::dictionary({{"subdomain", id}, {"name", id}}));
        return Value(out);
    };
    NotificationCounter saved("EditorTipsSaved", em.get());
    em->saveEditorTips(tips({"y", "z"}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
    // The first save must be announced before the second starts, or the two could not be told
    // apart. The new list puts x first, moves y from rank 0 to 1 and drops z.
    em->saveEditorTips(tips({"x", "y"}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 2; }, 10));
    auto station = [&](const char* id) {
        return rowsOnDisk("Station", "subdomain = %@", {Value(id)})[0];
    };
    EXPECT_EQ(station("x")->valueForKey("editorRank"), Value(0));
    EXPECT_EQ(station("y")->valueForKey("editorRank"), Value(1));
    EXPECT_EQ(station("z")->valueForKey("editorTip"), Value(false));
    // For a dropped tip the rank may be nil or 0, and 0 is also the rank of x. Only the editorTip
    // flag tells whether a station is a tip.
    EXPECT_TRUE(station("z")->valueForKey("editorRank").isNil() ||
                station("z")->valueForKey("editorRank") == Value(0));
}

TEST_F(DynamicGroupsTest, FifteenRecommendationsMarkAtMostTwelve) {
    em->saveRecommendedStations(fixture("recommended_stations_15.json"));
    waitFor([&] { return rest->detailRequests.size() == 15; });
    // Twelve rows are marked and rec-13 gets no row at all, yet details are requested for all 15
    // entries.
    EXPECT_EQ(rowsOnDisk("Station", "recommended == %@", {true}).size(), 12u);
    EXPECT_EQ(rowsOnDisk("Station", "sectionPosition == %@", {10}).size(), 12u);
    EXPECT_TRUE(rowsOnDisk("Station", "subdomain = %@", {Value("rec-13")}).empty());
    EXPECT_EQ(rest->detailRequests.size(), 15u);

    em->saveRecommendedStations(Value::dictionary(
        {{"pageItems", Value::array({Value::dictionary({{"subdomain", "rec-02"}})})}}));
    waitFor([&] { return rowsOnDisk("Station", "recommended == %@", {true}).size() == 1; });
    EXPECT_EQ(rowsOnDisk("Station", "recommended == %@", {true}).size(), 1u);
    // One of the twelve is still recommended, so the other 11 lose the mark and move from section
    // position 10 to -10; their rows stay.
    EXPECT_EQ(rowsOnDisk("Station", "sectionPosition == %@", {-10}).size(), 11u);
}

TEST_F(DynamicGroupsTest, SponsoredAdMarksExactlyOneRowPerPlacement) {
    NotificationCounter updated("HomeSponsorUpdate", em.get());
    em->configureHomeStationWithNativeCustomTemplateAd(std::make_shared<FakeAd>(
        std::map<std::string, std::string>{{"Subdomain", "radio-one"},
                                           {"Type", "Station"},
                                           {"Label_Text", "Anzeige"},
                                           {"Text_Color_HEX", "#111111"}}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count == 1; }, 10));
    // The appearance is switched before the second ad because the colours are chosen when the ad
    // is configured and stored with the station.
    appearance->dark = true;
    em->configureHomeStationWithNativeCustomTemplateAd(std::make_shared<FakeAd>(
        std::map<std::string, std::string>{{"Subdomain", "radio-two"},
                                           {"Type", "Station"},
                                           {"Label_Text", "Anzeige"},
                                           {"Text_Color_HEX", "#222222"},
                                           {"Background_Color_HEX", "#ffffff"},
                                           {"Background_Color_Dark_HEX", "#000000"}}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count == 2; }, 10));
    // The second ad has to take the mark off radio-one, or two rows would match.
    auto marked = rowsOnDisk("Station", "isHomeSponsoredStation == %@", {true});
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0]->valueForKey("subdomain"), Value("radio-two"));
    // This ad has a dark background but no dark text colour, so the text falls back to the normal
    // one while the background takes the dark value.
    EXPECT_EQ(marked[0]->valueForKey("sponsoredTextColor"),
              Value("#222222"));  // no dark text colour
    EXPECT_EQ(marked[0]->valueForKey("sponsoredBackgroundColor"), Value("#000000"));
    EXPECT_TRUE(RadioRestAPI::sharedInstance().nativeAdHomeStation());

    // The rows are read right after the call without a wait, so the cleared mark must be on disk
    // when it returns.
    em->clearHomeSponsoredStation();
    EXPECT_TRUE(rowsOnDisk("Station", "isHomeSponsoredStation == %@", {true}).empty());
}

TEST_F(DynamicGroupsTest, EpisodeAdMarksItsPodcast) {
    NotificationCounter updated("PodcastDiscoverSponsorUpdate", em.get());
    // For an episode ad the Subdomain asset carries the episode id and Parent_ID the podcast. The
    // mark goes on the podcast's row, which remembers the episode in sponsoredEpisodeId.
    em->configurePodcastDiscoverSponsoredStationAd(
        std::make_shared<FakeAd>(std::map<std::string, std::string>{{"Subdomain", "ep-9"},
                                                                    {"Parent_ID", "pod-p"},
                                                                    {"Type", "Episode"},
                                                                    {"Label_Text", "Tipp"}}));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return updated.count == 1; }, 10));
    auto pod = rowsOnDisk("Station", "isPodcastDiscoverSponsoredStation == %@", {true});
    ASSERT_EQ(pod.size(), 1u);
    EXPECT_EQ(pod[0]->valueForKey("subdomain"), Value("pod-p"));
    EXPECT_EQ(pod[0]->valueForKey("sponsoredEpisodeId"), Value("ep-9"));
    auto episode = rowsOnDisk("PodcastEpisode", "id = %@", {Value("ep-9")});
    ASSERT_EQ(episode.size(), 1u);
    // The store started empty, so both rows come from the ad. The episode is tied to its podcast
    // twice, through the station relation and through parentId.
    EXPECT_EQ(episode[0]->valueForKeyPath("station.subdomain"), Value("pod-p"));
    EXPECT_EQ(episode[0]->valueForKey("parentId"), Value("pod-p"));
}

}  // namespace
}  // namespace tunora::testing
