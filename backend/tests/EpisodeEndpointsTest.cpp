// Episode, search and subscription requests as the development backend receives them.
#include <gtest/gtest.h>

#include "BackendTestSupport.h"
#include "foundation/JSON.h"
#include "store/MutableSet.h"

namespace tunora::backendtest {
namespace {

using foundation::Value;

foundation::UserDefaults& episodeEndpointsTestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Lets a test decide whether the device has a push channel. The default, an empty optional, stands
// for a device without one.
class ChannelAPI : public RadioRestAPI {
public:
    std::optional<std::string> pushChannelIdentifier() override { return channel; }
    std::optional<std::string> channel;
};

class EpisodeEndpointsTest : public BackendTest {
protected:
    // Called from the base SetUp. Both pointers share one client; this one keeps the derived type
    // so that a test can set the channel.
    std::shared_ptr<RadioRestAPI> makeAPI() override {
        channelAPI = std::make_shared<ChannelAPI>();
        return channelAPI;
    }
    void SetUp() override {
        BackendTest::SetUp();
        for (const char* k :
             {"SelectedSearchFilterTimeStamp", "SelectedSearchFilterLanguages",
              "TNRSendEmptyFavsToOldApi", "TNRNeedToSendPodcastNewEpisodeSubscriptions"})
            episodeEndpointsTestDefaults().removeObjectForKey(k);
    }
    void TearDown() override {
        // The filters and flags live in the process-wide defaults, so they are removed on the way
        // out as well as on the way in; otherwise a following test would send them with its
        // requests.
        for (const char* k :
             {"SelectedSearchFilterTimeStamp", "SelectedSearchFilterLanguages",
              "TNRSendEmptyFavsToOldApi", "TNRNeedToSendPodcastNewEpisodeSubscriptions"})
            episodeEndpointsTestDefaults().removeObjectForKey(k);
        BackendTest::TearDown();
    }
    // Covers the request queues only. The queues that save answers and record success dates are
    // not included, so a test that depends on either has to wait for it separately.
    bool idle() {
        return waitFor([&] {
            return api->apiOperationQueue().operationCount() == 0 &&
                   api->podcastSearchQueue().operationCount() == 0 &&
                   api->stationSearchQueue().operationCount() == 0 &&
                   api->episodeSearchQueue().operationCount() == 0;
        });
    }
    // Stores a podcast whose announced episode count may differ from the number actually stored,
    // which is the gap the missing-episode code works from. Episodes get ids such as "pod-gap-0".
    void storePodcast(const std::string& id, long long announced, int storedEpisodes) {
        auto ctx = em->createPrivateContext();
        ctx->performAndWait([&] {
            auto p = ctx->insertNewObjectForEntityForName("Station");
            p->setValueForKey("subdomain", Value(id));
            p->setValueForKey("type", Value(1));
            p->setValueForKey("isPodcastStation", Value(true));
            p->setValueForKey("numberEpisodes", Value(announced));
            // Adding to this set links an episode to the podcast; inserting the episode alone
            // would leave it uncounted.
            auto episodes = p->mutableSetValueForKey("podcastEpisodes");
            for (int i = 0; i < storedEpisodes; ++i) {
                auto e = ctx->insertNewObjectForEntityForName("PodcastEpisode");
                e->setValueForKey("id", Value(id + "-" + std::to_string(i)));
                episodes.addObject(e);
            }
            EXPECT_TRUE(ctx->save().ok());
        });
    }
    std::shared_ptr<ChannelAPI> channelAPI;
};

// In the first call "playlist_q" is dropped and "p" remains. In the second nothing remains, so no
// request goes out, just as for an empty id list and an empty id.
TEST_F(EpisodeEndpointsTest, PlaylistIdsAreDroppedAndEmptyListsSendNothing) {
    api->fetchPodcastEpisodesForPodcastIds({"p", "playlist_q"}, 0, 10, 1800, true,
                                           DownloadType::EpisodesOfPodcast);
    api->fetchPodcastEpisodesForPodcastIds({"playlist_q"}, 0, 10, 1800, true,
                                           DownloadType::EpisodesOfPodcast);
    api->fetchEpisodesForIds({});
    api->fetchEpisodeForId("");
    ASSERT_TRUE(idle());
    const auto log = requestsTo("/podcasts/episodes/by-podcast-ids");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].param("podcastIds"), "p");
    EXPECT_EQ(log[0].param("count"), "10");
    EXPECT_TRUE(requestsTo("/podcasts/episodes/by-episode-ids").empty());
}

TEST_F(EpisodeEndpointsTest, EpisodeByIdIsThrottledForAnHour) {
    api->fetchEpisodeForId("700031");
    ASSERT_TRUE(idle());
    // The success date is written on a queue of its own. Without this wait the second call could
    // run before the date exists and be sent again.
    api->lastSuccessfulDateForCallQueue().waitUntilAllOperationsAreFinished();
    api->fetchEpisodeForId("700031");
    ASSERT_TRUE(idle());
    const auto log = requestsTo("/podcasts/episodes/by-episode-ids");
    // The calls follow each other at once, so this shows that a repeat is held back but does not
    // measure for how long.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target,
              "/podcasts/episodes/by-episode-ids?episodeIds=700031&count=1&offset=0");
}

TEST_F(EpisodeEndpointsTest, MissingEpisodesCountAndPages) {
    storePodcast("pod-full", 250, 250);
    storePodcast("pod-zero", 0, 0);
    storePodcast("pod-gap", 250, 40);
    // A known podcast with nothing missing still reports 10, whether it announces 250 episodes or
    // none. A real gap is the difference, 250 - 40 = 210, and a podcast that is not stored gives
    // 0.
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation("pod-full"), 10);
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation("pod-zero"), 10);
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation("pod-gap"), 210);
    EXPECT_EQ(api->numberOfMissingPodcastEpisodesForStation("not-stored"), 0);

    api->fetchMissingPodcastEpisodesForStationSubdomain(std::string("pod-gap"));
    api->fetchMissingPodcastEpisodesForStationSubdomain(std::string("playlist_x"));
    api->fetchMissingPodcastEpisodesForStationSubdomain(std::nullopt);
    ASSERT_TRUE(idle());
    std::vector<std::string> offsets;
    for (const auto& r : requestsTo("/podcasts/episodes/by-podcast-ids")) {
        EXPECT_EQ(r.param("podcastIds"), "pod-gap");
        EXPECT_EQ(r.param("count"), "100");
        offsets.push_back(r.param("offset"));
    }
    // The pages are separate requests and may arrive in any order. Offsets 0, 100 and 200 with a
    // count of 100 cover all 250 announced episodes, including the 40 already stored.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "100", "200"}));
}

TEST_F(EpisodeEndpointsTest, SearchesEncodeTheQueryAndApplyTheFilters) {
    episodeEndpointsTestDefaults().setObject(Value::array({Value("de"), Value("en")}),
                                             "SelectedSearchFilterLanguages");
    // The fraction is there on purpose: the request and the filter dictionary must both carry the
    // whole second, 1700000000.
    episodeEndpointsTestDefaults().setDouble(1700000000.9, "SelectedSearchFilterTimeStamp");
    // The second argument picks the endpoint: 1 searches podcasts and 0 searches stations.
    api->searchStationsQuery("rock & roll", 1, 20, 0);
    api->searchStationsQuery("rock & roll", 0, 20, 0);
    api->searchEpisodesQuery("news", 10, 30);
    ASSERT_TRUE(idle());
    const auto podcasts = requestsTo("/podcasts/search");
    ASSERT_EQ(podcasts.size(), 1u);
    EXPECT_EQ(podcasts[0].target,
              "/podcasts/search?count=20&offset=0&query=rock%20%26%20roll&from=1700000000"
              "&langTags=de,en");
    EXPECT_EQ(podcasts[0].param("query"), "rock & roll");
    const auto stations = requestsTo("/stations/search");
    ASSERT_EQ(stations.size(), 1u);
    // The language and date filters are set at this point too, but a station search must not carry
    // them.
    EXPECT_EQ(stations[0].target, "/stations/search?count=20&offset=0&query=rock%20%26%20roll");
    const auto episodes = requestsTo("/podcasts/episodes/search");
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].param("langTags"), "de,en");

    const Value dict =
        api->dictionaryByAppendingSearchFiltersToDict(Value::dictionary({{"term", Value("x")}}));
    // The dictionary form joins the languages into one string and keeps the entries it was given,
    // such as "term".
    EXPECT_EQ(dict["filterLanguages"], Value("de,en"));
    EXPECT_EQ(dict["filterDate"], Value(foundation::Date::fromTimeIntervalSince1970(1700000000)));
    EXPECT_EQ(dict["term"], Value("x"));
}

// Every id, tag and list value reaches the backend as one value, however it is spelt.
TEST_F(EpisodeEndpointsTest, IdsAndTagsAreEncodedLikeEveryOtherValue) {
    // Left as they are, "&" and "=" would start a new parameter and "#" would cut off the rest of
    // the address.
    episodeEndpointsTestDefaults().setObject(Value::array({Value("de&x=1"), Value("en#y")}),
                                             "SelectedSearchFilterLanguages");
    api->fetchEpisodeForId("700001&count=999");
    // The comma between ids is a separator and stays bare, while the one inside "700003,4" becomes
    // %2C. The count of 2 confirms that the server is asked for two ids, not three.
    api->fetchEpisodesForIds({"700002#x", "700003,4"});
    api->fetchPodcastEpisodesForPodcastIds({"pod=1&offset=9"}, 0, 10, 1800, true,
                                           DownloadType::EpisodesOfPodcast);
    // The podcast must be stored with a gap, here 10 of 150 episodes, or the call below would have
    // no pages to ask for. The case further down looks for the page at offset 100.
    storePodcast("gap&count=1", 150, 10);
    api->fetchMissingPodcastEpisodesForStationSubdomain(std::string("gap&count=1"));
    api->searchEpisodesQuery("news", 10, 0);
    ASSERT_TRUE(idle());
    struct Case {
        const char* path;
        const char* param;
        const char* expected;
        const char* encodedPart;
    } cases[] = {
        {"/podcasts/episodes/by-episode-ids", "episodeIds", "700001&count=999",
         "episodeIds=700001%26count%3D999&count=1&offset=0"},
        {"/podcasts/episodes/by-episode-ids", "episodeIds", "700002#x,700003,4",
         "episodeIds=700002%23x,700003%2C4&count=2&offset=0"},
        {"/podcasts/episodes/by-podcast-ids", "podcastIds", "pod=1&offset=9",
         "podcastIds=pod%3D1%26offset%3D9&count=10&offset=0"},
        {"/podcasts/episodes/by-podcast-ids", "podcastIds", "gap&count=1",
         "podcastIds=gap%26count%3D1&count=100&offset=100"},
        {"/podcasts/episodes/search", "langTags", "de&x=1,en#y", "langTags=de%26x%3D1,en%23y"},
    };
    for (const auto& c : cases) {
        // Several requests share a path, so each case picks its own by the encoded text. Without
        // this flag a request that was never sent would pass unnoticed.
        bool found = false;
        for (const auto& r : requestsTo(c.path))
            if (r.target.find(c.encodedPart) != std::string::npos) {
                found = true;
                EXPECT_EQ(r.param(c.param), c.expected) << r.target;
                // None of the proper counts (1, 2, 10, 100) contains a 9, so one here would mean
                // that the "count=999" inside an id had become a parameter.
                EXPECT_EQ(r.param("count").find('9'), std::string::npos) << r.target;
            }
        EXPECT_TRUE(found) << c.encodedPart;
    }
}

// The list travels in exactly one of two uploads. With the switch off it goes in the query of the
// first; with the switch on and a channel present, the first is sent empty and the second carries
// the list in its body.
TEST_F(EpisodeEndpointsTest, SubscriptionUploadsCarryTheListOnce) {
    storePodcast("news&more", 0, 0);
    storePodcast("daily", 0, 0);
    storePodcast("unsubscribed", 0, 0);
    main->performAndWait([&] {
        for (const auto& s : em->itemsForEntity("Station", store::Predicate(), main))
            if (s->valueForKey("subdomain").stringValue() != "unsubscribed")
                s->setValueForKey("pushNewEpisodes", Value(true));
        ASSERT_TRUE(main->save().ok());
    });
    // Switch off, no channel: only the first upload, carrying the subscribed podcasts.
    api->sendPodcastSubscriptions();
    ASSERT_TRUE(idle());
    auto first = requestsTo("/user/podcasts/favourites");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].method, "PUT");
    EXPECT_FALSE(first[0].param("deviceId").empty());
    // The order of the subscribed podcasts is not fixed, so both are accepted. The param is
    // compared decoded; the raw target below shows that the "&" was encoded.
    std::string listed = first[0].param("podcastIds");
    EXPECT_TRUE(listed == "news&more,daily" || listed == "daily,news&more") << listed;
    EXPECT_NE(first[0].target.find("news%26more"), std::string::npos) << first[0].target;
    EXPECT_TRUE(requestsTo("/subscriptions/podcasts").empty());

    // Switch on with a channel: the second upload carries the list.
    server->clearRequests();
    // Both the switch and the channel are set, since the upload to /subscriptions/podcasts names
    // the channel as its subscriber.
    episodeEndpointsTestDefaults().setBool(true, "TNRSendEmptyFavsToOldApi");
    channelAPI->channel = "channel-1";
    api->sendPodcastSubscriptions();
    ASSERT_TRUE(idle());
    first = requestsTo("/user/podcasts/favourites");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].param("podcastIds"), "");
    const auto second = requestsTo("/subscriptions/podcasts");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].method, "PUT");
    auto body = foundation::json::parse(second[0].body);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body.value()["subscriberID"], Value("channel-1"));
    EXPECT_EQ(body.value()["subscriberType"], Value("ios"));
    ASSERT_TRUE(body.value()["podcastIDs"].isArray());
    // Two entries mean that the podcast without pushNewEpisodes was left out here as well.
    EXPECT_EQ(body.value()["podcastIDs"].count(), 2u);
}

TEST_F(EpisodeEndpointsTest, SubscriptionFlagIsClearedOnSuccessOnly) {
    struct Case {
        int status;
        bool stillNeeded;
    };
    // Status 0 means no injected fault, so the server gives its normal answer. The flag must
    // survive both errors, so that the upload stays due.
    for (const Case c : {Case{500, true}, Case{404, true}, Case{0, false}}) {
        SCOPED_TRACE(c.status);
        // Set again for each case, so the result does not depend on what the case before left
        // behind; the previous fault is removed for the same reason.
        episodeEndpointsTestDefaults().setBool(true, "TNRNeedToSendPodcastNewEpisodeSubscriptions");
        server->clearFaults();
        if (c.status) {
            devbackend::Fault fault;
            fault.status = c.status;
            server->setFault("/user/podcasts/favourites", fault);
        }
        api->sendPodcastSubscriptions();
        ASSERT_TRUE(idle());
        EXPECT_EQ(episodeEndpointsTestDefaults().boolForKey(
                      "TNRNeedToSendPodcastNewEpisodeSubscriptions"),
                  c.stillNeeded);
    }
}

}  // namespace
}  // namespace tunora::backendtest
