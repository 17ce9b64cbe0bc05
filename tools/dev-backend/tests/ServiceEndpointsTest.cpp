// The outside-service endpoints: delivery long-poll and its control, collectors, ads with
// their pings, attribution, the consent message and the data deletion.
#include <thread>

#include "TestServer.h"
#include "dev-backend/ServiceEndpoints.h"

namespace {

using devbackend::testing::ServerTest;

class ServiceEndpointsTest : public ServerTest {
protected:
    // Registers a new channel and returns its id, or an empty string when the answer cannot be
    // parsed; the id is what the poll requests are addressed with.
    std::string registerChannel() {
        auto res = client->Post("/messaging/channel", R"({"app_key": "k"})", "application/json");
        EXPECT_TRUE(res && res->status == 200);
        auto body = foundation::json::parse(res ? res->body : "");
        return body ? (*body)["channel_id"].string().str() : "";
    }
};

TEST_F(ServiceEndpointsTest, TheDataDeletionEndpointAnswers200And500OnRequest) {
    auto ok = client->Get("/user_data_deletion?ppid=abc&iu=%2F1234");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);

    // Sets the fault over HTTP instead of through server->setFault(), so the control route is
    // tested too. With times=1 only the next request fails.
    ASSERT_TRUE(client->Post("/_control/faults?path=/user_data_deletion&status=500&times=1", "",
                             "text/plain"));
    auto failed = client->Get("/user_data_deletion?ppid=abc&iu=%2F1234");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(client->Get("/user_data_deletion?ppid=abc&iu=%2F1234")->status, 200);
    // Without "iu" the request is refused, which shows that the parameter is required.
    EXPECT_EQ(client->Get("/user_data_deletion?ppid=abc")->status, 400);
}

TEST_F(ServiceEndpointsTest, APushEnqueuedThroughControlReachesAWaitingPoll) {
    const std::string channel = registerChannel();
    ASSERT_FALSE(channel.empty());
    // With wait=0 the poll returns at once, and the empty list shows that nothing was queued
    // before the push.
    auto empty = client->Get("/messaging/poll?channel=" + channel + "&wait=0");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, R"({"messages":[]})");

    // The thread needs its own client because the fixture's client is occupied by the waiting
    // poll.
    std::thread enqueue([&] {
        httplib::Client control("127.0.0.1", server->port());
        control.Post("/_control/push",
                     R"({"aps": {"alert": "Hallo", "category": "GO_TO_PAGE_CATEGORY"}})",
                     "application/json");
    });
    auto polled = client->Get("/messaging/poll?channel=" + channel + "&wait=5000");
    // Joined before any fatal assertion: an early return would destroy a thread that is still
    // joinable, and that ends the whole program.
    enqueue.join();
    ASSERT_TRUE(polled);
    auto body = foundation::json::parse(polled->body);
    ASSERT_TRUE(body);
    ASSERT_EQ((*body)["messages"].count(), 1u);
    EXPECT_EQ((*body)["messages"][0]["payload"]["aps"]["category"].string(), "GO_TO_PAGE_CATEGORY");

    EXPECT_EQ(client->Post("/_control/push", "not json", "application/json")->status, 400);
    EXPECT_EQ(client->Get("/messaging/poll?channel=nope&wait=0")->status, 404);
}

TEST_F(ServiceEndpointsTest, MessagesEnqueuedBeforeAnyChannelGoToTheFirstOne) {
    // Queued while no channel exists, so the message has to be kept until registerChannel()
    // creates one; the poll with wait=0 then finds it ready.
    ASSERT_TRUE(server->services().enqueueInAppMessage(R"({"id": "m1", "title": "Hallo"})"));
    const std::string channel = registerChannel();
    auto polled = client->Get("/messaging/poll?channel=" + channel + "&wait=0");
    ASSERT_TRUE(polled);
    EXPECT_NE(polled->body.find("\"in_app\""), std::string::npos);
}

TEST_F(ServiceEndpointsTest, AdsCarryPingAddressesAndQueuedAdsComeFirst) {
    auto native = getJson("/ads/native?iu=%2F1234%2FKEL_iOS_Sponsored_Home&format_ids=111,222");
    // The request offers two formats, and the answer uses the first of them.
    EXPECT_EQ(native["formatId"].string(), "111");
    EXPECT_EQ(native["assets"]["Type"].string(), "Station");
    const std::string impression = native["impressionURL"].string();
    // The ping address is cut down to its path from "/ads/" on, so that it can be sent through the
    // fixture's client. The server then lists the ad's id among its impressions.
    ASSERT_EQ(client->Get(impression.substr(impression.find("/ads/")))->status, 204);
    EXPECT_EQ(server->services().impressions(),
              (std::vector<std::string>{native["adId"].string()}));

    // The queued entry applies to units whose name contains "Display_Search" and serves one
    // request: the first banner call gets 204, the second the usual banner.
    ASSERT_TRUE(server->services().enqueueAd("Display_Search", R"({"noFill": true})"));
    EXPECT_EQ(
        client->Get("/ads/banner?iu=%2F1234%2FKEL_iOS_Display_Search_MREC&sz=300x250")->status,
        204);
    EXPECT_EQ(
        client->Get("/ads/banner?iu=%2F1234%2FKEL_iOS_Display_Search_MREC&sz=300x250")->status,
        200);
    // An unknown unit is a normal "no ad" answer (204), while an "iu" that is not a path is a bad
    // request (400).
    EXPECT_EQ(client->Get("/ads/banner?iu=%2F1234%2FKEL_iOS_Nothing&sz=300x250")->status, 204);
    EXPECT_EQ(client->Get("/ads/native?iu=nopath")->status, 400);

    auto preroll = getJson("/ads/preroll?iu=%2F1234%2FKEL_iOS_Preroll&us_privacy=1YNN&rdp=0");
    const std::string media = preroll["mediaURL"].string();
    auto clip = client->Get(media.substr(media.find("/ads/")));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->status, 200);
    EXPECT_EQ(clip->get_header_value("Content-Type"), "audio/mpeg");
    EXPECT_GT(clip->body.size(), 10000u);
}

TEST_F(ServiceEndpointsTest, AttributionAnswersTheDeferredLinkOnceAndCollectorsCheckTheirBodies) {
    ASSERT_EQ(client->Post("/_control/attribution?deeplink=tunora%3A%2F%2Fs%2Fx", "", "text/plain")
                  ->status,
              204);
    auto first = foundation::json::parse(
        client->Post("/attribution/session", R"({"app_token": "t"})", "application/json")->body);
    auto second = foundation::json::parse(
        client->Post("/attribution/session", R"({"app_token": "t"})", "application/json")->body);
    EXPECT_EQ((*first)["deeplink"].string(), "tunora://s/x");
    // The first session took the link, so the second answer must lack the key altogether.
    EXPECT_FALSE(second->contains("deeplink"));
    EXPECT_EQ(client->Post("/attribution/session", "{}", "application/json")->status, 400);
    // The body is cut-off JSON and is refused; an empty event list is well formed and accepted.
    EXPECT_EQ(client->Post("/collect/analytics", "[1,2", "application/json")->status, 400);
    EXPECT_EQ(client->Post("/collect/analytics", R"({"events": []})", "application/json")->status,
              200);

    auto message = getJson("/consent/message?accountId=1&propertyId=2&propertyName=app.tunora.dev");
    EXPECT_EQ(message["vendors"].count(), 4u);
    EXPECT_EQ(client->Get("/consent/message")->status, 400);
}

}  // namespace
