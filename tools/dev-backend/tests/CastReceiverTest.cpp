// The cast receiver stand-ins: several named receivers, each with its own session.
#include "TestServer.h"

namespace devbackend::testing {
namespace {

// Each test works against a server that offers two named receivers. configure() is the hook
// through which a fixture alters the server's Config, and the order of the names matters: the list
// comes back in the same order, which the indexes 0 and 1 below rely on.
class CastReceiverTest : public ServerTest {
protected:
    void configure(Config& config) override { config.castReceivers = {"Living room", "Kitchen"}; }

    // A transport failure is recorded and gives an empty Value. A wrong status is recorded too,
    // but the body is still parsed, and one that is not JSON also ends as an empty Value.
    foundation::Value post(const std::string& path, const std::string& body, int status = 200) {
        auto res = client->Post(path, body, "application/json");
        if (!res) {
            ADD_FAILURE() << path << ": transport error";
            return {};
        }
        EXPECT_EQ(res->status, status) << path << ": " << res->body;
        return foundation::json::parse(res->body).valueOr(foundation::Value());
    }
};

TEST_F(CastReceiverTest, EachReceiverKeepsItsOwnSession) {
    const auto list = getJson("/cast/receivers")["receivers"];
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list[0]["friendlyName"].stringValue(), "Living room");
    EXPECT_EQ(list[1]["friendlyName"].stringValue(), "Kitchen");
    const std::string kitchen = list[1]["deviceId"].stringValue();
    ASSERT_NE(kitchen, list[0]["deviceId"].stringValue());

    const auto first = post("/cast/sessions", R"({"applicationId":"0F5096E8"})");
    EXPECT_EQ(first["deviceId"].stringValue(), list[0]["deviceId"].stringValue())
        << "a sender that names no receiver gets the first";
    const auto second =
        post("/cast/sessions", R"({"applicationId":"0F5096E8","deviceId":")" + kitchen + "\"}");
    EXPECT_EQ(second["deviceId"].stringValue(), kitchen);
    const std::string firstId = first["sessionId"].stringValue();
    const std::string secondId = second["sessionId"].stringValue();
    ASSERT_NE(firstId, secondId);

    // A load on one receiver leaves the other idle; both sessions stay known.
    post("/cast/sessions/" + secondId + "/load", R"({"media":{"contentId":"http://x/one.mp3"}})");
    // The load named secondId alone, so a player state shared between receivers would show up as
    // PLAYING on the first one as well.
    EXPECT_EQ(getJson("/cast/sessions/" + secondId)["playerState"].stringValue(), "PLAYING");
    EXPECT_EQ(getJson("/cast/sessions/" + firstId)["playerState"].stringValue(), "IDLE");

    post("/cast/sessions", R"({"deviceId":"no-such-receiver"})", 404);
    // Ending the kitchen session makes its id unknown, while the first session must still answer
    // with its own receiver.
    ASSERT_EQ(client->Delete("/cast/sessions/" + secondId)->status, 204);
    EXPECT_EQ(client->Get("/cast/sessions/" + secondId)->status, 404);
    EXPECT_EQ(getJson("/cast/sessions/" + firstId)["deviceId"].stringValue(),
              list[0]["deviceId"].stringValue());
}

}  // namespace
}  // namespace devbackend::testing
