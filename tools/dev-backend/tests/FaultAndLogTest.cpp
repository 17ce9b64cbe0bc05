/*
 * Makes the server misbehave on purpose and checks what a client then sees, and that the requests
 * it received can be read back. A fault is tied to a path or a prefix and is set either through
 * setFault() or through the control endpoint; a times value limits how many requests it hits.
 * Tests therefore set the fault, send the request and, where it matters, send another to see
 * normal service return. The last tests start and stop a Server of their own, one of them with a
 * stream still running.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestServer.h"

namespace devbackend::testing {
namespace {

using Clock = std::chrono::steady_clock;

class FaultTest : public ServerTest {};

TEST_F(FaultTest, StatusFaultForGivenTimesThenNormal) {
    Fault fault;
    fault.status = 503;
    // Two requests use the fault up, so the third gets the regular answer without any call to
    // clear it.
    fault.times = 2;
    server->setFault("/stations/tags", fault);
    for (int i = 0; i < 2; ++i) {
        auto res = client->Get("/stations/tags", auth());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 503);
        // With no body given in the fault, the error answer is still JSON.
        EXPECT_TRUE(foundation::json::parse(res->body).ok());
    }
    auto res = client->Get("/stations/tags", auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

TEST_F(FaultTest, PrefixPatternAndCustomBody) {
    Fault fault;
    fault.status = 404;
    fault.body = "<html>gone</html>";
    // The trailing * matches by prefix: /podcasts/tags is hit and /stations/tags is not. No times
    // is set here, so the fault is taken away again by clearing the same pattern.
    server->setFault("/podcasts/*", fault);
    auto hit = client->Get("/podcasts/tags", auth());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->status, 404);
    EXPECT_EQ(hit->body, "<html>gone</html>");
    auto other = client->Get("/stations/tags", auth());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    server->clearFault("/podcasts/*");
    auto cleared = client->Get("/podcasts/tags", auth());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->status, 200);
}

TEST_F(FaultTest, TruncatedAndMalformedJson) {
    // Taken before any fault is set, as the reference for the truncated body.
    auto normal = client->Get("/stations/tags", auth());
    ASSERT_TRUE(normal);
    for (bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "truncated" : "malformed");
        Fault fault;
        // Exactly one of the two kinds is on in each pass, and times = 1 uses it up before the
        // next pass begins.
        fault.truncateJson = truncate;
        fault.malformedJson = !truncate;
        fault.times = 1;
        server->setFault("/stations/tags", fault);
        auto res = client->Get("/stations/tags", auth());
        ASSERT_TRUE(res) << "the body arrives whole: only its content is broken";
        EXPECT_EQ(res->status, 200);
        EXPECT_FALSE(foundation::json::parse(res->body).ok());
        if (truncate) {
            // The cut is at half the length, rounded down: a body of 101 bytes would arrive as its
            // first 50.
            EXPECT_EQ(res->body, normal->body.substr(0, normal->body.size() / 2));
        }
    }
}

// A backend that answers 200 with nothing in the body, also when the fault names a status.
TEST_F(FaultTest, EmptyBodyAnswersOkWithNothing) {
    for (int status : {0, 503}) {
        Fault fault;
        fault.emptyBody = true;
        fault.status = status;
        fault.times = 1;
        // The fault names the path alone and still hits a request with a query, so the query plays
        // no part in the match.
        server->setFault("/stations/by-tag", fault);
        auto res =
            client->Get("/stations/by-tag?tagType=genres&systemName=ROCK&count=5&offset=0", auth());
        ASSERT_TRUE(res) << status;
        EXPECT_EQ(res->status, 200) << status;
        EXPECT_TRUE(res->body.empty()) << status;
    }
    auto set = client->Post("/_control/faults?path=/stations/tags&emptyBody=1&times=1", "",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(set);
    auto listed = foundation::json::parse(set->body);
    ASSERT_TRUE(listed.ok());
    // The query form says 1, but the listing gives a JSON boolean, hence the comparison with a
    // Value of true.
    EXPECT_EQ((*listed)[0]["emptyBody"], foundation::Value(true));
    auto res = client->Get("/stations/tags", auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body.empty());
}

TEST_F(FaultTest, DropMidBodyEndsTheConnection) {
    Fault fault;
    fault.dropAfterBytes = 64;
    server->setFault("/stations/tags", fault);
    std::size_t received = 0;
    // Bytes are counted as they arrive, because a broken transfer returns no response whose body
    // could be measured.
    auto res = client->Get("/stations/tags", auth(), [&](const char*, std::size_t size) {
        received += size;
        return true;
    });
    EXPECT_FALSE(res);
    EXPECT_EQ(received, 64u);
}

TEST_F(FaultTest, DelayAndStall) {
    Fault delay;
    delay.delayMs = 150;
    delay.times = 1;
    server->setFault("/stations/tags", delay);
    auto start = Clock::now();
    auto delayed = client->Get("/stations/tags", auth());
    ASSERT_TRUE(delayed);
    // Only the lower bound is checked, so a slow machine cannot make this fail.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));

    Fault stall;
    stall.stallAfterBytes = 10;
    stall.stallMs = 3000;
    stall.times = 1;
    server->setFault("/stations/tags", stall);
    // Seconds and microseconds: 0 s and 300,000 µs make 300 ms. That is well below the stall of
    // 3000 ms, so the client gives up first, after the 10 bytes it was sent.
    client->set_read_timeout(0, 300 * 1000);
    auto stalled = client->Get("/stations/tags", auth());
    EXPECT_FALSE(stalled) << "a stalled body runs into the client's read time-out";
    if (!stalled) {
        EXPECT_EQ(stalled.error(), httplib::Error::Read);
    }
}

TEST_F(FaultTest, ControlEndpointSetsListsAndClearsFaults) {
    auto set = client->Post("/_control/faults?path=/stations/tags&status=500&times=1", "",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    auto listed = foundation::json::parse(set->body);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)[0]["path"].string(), "/stations/tags");
    EXPECT_EQ((*listed)[0]["status"].integerValue(), 500);

    auto faulted = client->Get("/stations/tags", auth());
    ASSERT_TRUE(faulted);
    EXPECT_EQ(faulted->status, 500);

    // An unknown key is refused with 400, so a misspelt fault does not pass for one that was set.
    auto bad = client->Post("/_control/faults?path=/x&colour=red", "", "text/plain");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    // This fault has no times and would go on hitting requests. A DELETE without a path removes
    // it, which the 200 that follows confirms.
    client->Post("/_control/faults?path=/stations/tags&status=502", "", "text/plain");
    auto cleared = client->Delete("/_control/faults");
    ASSERT_TRUE(cleared);
    auto ok = client->Get("/stations/tags", auth());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

// The same query form that the control endpoint takes, parsed without a server. Values are
// percent-decoded, so %2F becomes a slash, and the results come back through the two pointers. A
// missing path or an unknown key makes it return false.
TEST(FaultSpecTest, ParsesQueryForm) {
    std::string path;
    Fault fault;
    ASSERT_TRUE(
        parseFaultSpec("path=%2Fstations%2Ftags&status=503&times=2&dropAfterBytes=10&"
                       "truncateJson=1&delayMs=5",
                       &path, &fault));
    EXPECT_EQ(path, "/stations/tags");
    EXPECT_EQ(fault.status, 503);
    EXPECT_EQ(fault.times, 2);
    EXPECT_EQ(fault.dropAfterBytes, 10);
    EXPECT_TRUE(fault.truncateJson);
    EXPECT_EQ(fault.delayMs, 5);
    EXPECT_FALSE(parseFaultSpec("status=503", &path, &fault)) << "a path is required";
    EXPECT_FALSE(parseFaultSpec("path=/a&unknown=1", &path, &fault));
}

class RequestLogTest : public ServerTest {};

TEST_F(RequestLogTest, RecordsRequestsWithHeadersAndStatus) {
    httplib::Headers headers = auth();
    headers.emplace("User-Agent", "Tunora 1.0 (Desktop; iPhone OS 17.0; de_DE)");
    headers.emplace("accept-language", "de_DE");
    ASSERT_TRUE(client->Get("/stations/tags", headers));
    ASSERT_TRUE(client->Get("/stations/tags"));  // no token
    // Sent before the log is read, so that the size of 2 also shows that this third request was
    // left out.
    ASSERT_TRUE(client->Get("/_control/requests"));

    ASSERT_TRUE(server->waitForRequests(2, std::chrono::seconds(2)));
    auto log = server->requests();
    ASSERT_EQ(log.size(), 2u) << "control requests are not recorded";
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/stations/tags");
    // Header names are looked up without regard to case: each of these two is read in a different
    // spelling from the one it was sent with.
    EXPECT_EQ(log[0].header("user-agent"), "Tunora 1.0 (Desktop; iPhone OS 17.0; de_DE)");
    EXPECT_EQ(log[0].header("Accept-Language"), "de_DE");
    // Inside the process the log keeps the full token; it is masked in the JSON of the control
    // endpoint.
    EXPECT_EQ(log[0].header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[1].status, 401);
    EXPECT_LT(log[0].sequence, log[1].sequence);

    auto json = client->Get("/_control/requests");
    ASSERT_TRUE(json);
    auto parsed = foundation::json::parse(json->body);
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->count(), 2u);
    EXPECT_EQ((*parsed)[0]["status"].integerValue(), 200);
    EXPECT_EQ(json->body.find(kToken), std::string::npos) << "the token is masked";

    server->clearRequests();
    EXPECT_TRUE(server->requests().empty());
    // With the log emptied nothing can arrive, so the wait runs out after 50 ms and returns false.
    EXPECT_FALSE(server->waitForRequests(1, std::chrono::milliseconds(50)));
}

TEST(ServerLifecycleTest, StopEndsLiveStreamsPromptly) {
    Server server;
    ASSERT_TRUE(server.start()) << server.lastError();
    httplib::Client client("127.0.0.1", server.port());
    // Set on the listener's thread and read on this one, so it has to be atomic.
    std::atomic<bool> receiving{false};
    std::thread listener([&] {
        // The receiver goes on returning true, so the client never ends the stream itself and the
        // stop below has to do it.
        client.Get("/streams/radio-abendwind.mp3", [&](const char*, std::size_t) {
            receiving = true;
            return true;
        });
    });
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!receiving && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(receiving);
    // The measured time covers both the stop and the end of the listener's request, so a stream
    // left open would show here too.
    const auto start = Clock::now();
    server.stop();
    listener.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(server.isRunning());
}

// A fixture directory that does not exist is reported by start() returning false, with the reason
// in lastError().
TEST(ServerLifecycleTest, MissingFixturesFailToStart) {
    Config config;
    config.fixtureRoot = "/nonexistent/fixtures";
    Server server(config);
    EXPECT_FALSE(server.start());
    EXPECT_NE(server.lastError().find("fixture"), std::string::npos);
}

}  // namespace
}  // namespace devbackend::testing
