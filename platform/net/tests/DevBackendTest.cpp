// URL loading against the development backend: what goes over the wire (read back from its
// request log), its token check, and its injected faults.
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "dev-backend/Server.h"
#include "net/URLError.h"

using namespace nettest;

namespace {

// apiRequest sends this as a bearer token. The tests expect 200 with it and 401 without it, so it
// has to match what the backend accepts.
constexpr const char* kToken = "tnrDevMockToken1";
constexpr const char* kTagsPath = "/stations/tags";
constexpr const char* kEpisodePath = "/episodes/700001.mp3";

// GoogleTest builds a new fixture for each test, so faults, the request log and changes to cfg do
// not carry over from one test to the next.
class DevBackendTest : public ::testing::Test {
protected:
    static devbackend::Config config() {
        devbackend::Config c;
        c.keepAliveTimeout = std::chrono::seconds(1);  // stop() waits for idle connections
        return c;
    }
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs and
        // calls stop() on a server that did not start.
        ASSERT_TRUE(backend.start()) << backend.lastError();
        cfg.setHTTPAdditionalHeaders({{"User-Agent", "Tunora 7.1 (Linux; iPhone OS 17.0; de_DE)"},
                                      {"accept-language", "de_DE"}});
    }
    void TearDown() override { backend.stop(); }

    // With withToken false the Authorization header is left out altogether, not sent empty.
    net::URLRequest apiRequest(const std::string& path, bool withToken = true) const {
        net::URLRequest req(backend.baseUrl() + path);
        if (withToken) req.setValue(std::string("Bearer ") + kToken, "Authorization");
        return req;
    }

    // Turns the asynchronous load into a blocking call: a new session takes the current cfg, and
    // the function waits until the handler has marked c as done. It uses EXPECT because ASSERT
    // macros need a function returning void.
    Completion fetch(const net::URLRequest& request) {
        auto session = net::URLSession::sessionWithConfiguration(cfg);
        Completion c;
        session->dataTaskWithRequest(request, c.dataHandler())->resume();
        EXPECT_TRUE(waitFor([&] { return c.done.load(); }));
        session->finishTasksAndInvalidate();
        return c;
    }

    // The episode as a plain GET delivers it.
    std::string fullEpisode() {
        auto c = fetch(net::URLRequest(backend.baseUrl() + kEpisodePath));
        EXPECT_EQ(c.status(), 200);
        return c.body();
    }

    devbackend::Server backend{config()};
    net::URLSessionConfiguration cfg = net::URLSessionConfiguration::defaultSessionConfiguration();
};

TEST_F(DevBackendTest, SendsSharedHeadersAndTheToken) {
    auto c = fetch(apiRequest(kTagsPath));
    // The streamed description is evaluated only when the assertion fails, so the error is
    // dereferenced only if there is one.
    ASSERT_FALSE(c.error) << c.error->description();
    EXPECT_EQ(c.status(), 200);
    EXPECT_EQ(c.response->MIMEType(), "application/json");
    // The answer may reach the client before the request shows up in the log, so wait for the
    // entry before reading it.
    ASSERT_TRUE(backend.waitForRequests(1, std::chrono::seconds(5)));
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, kTagsPath);
    EXPECT_EQ(log[0].header("User-Agent"), "Tunora 7.1 (Linux; iPhone OS 17.0; de_DE)");
    EXPECT_EQ(log[0].header("accept-language"), "de_DE");
    EXPECT_EQ(log[0].header("Authorization"), std::string("Bearer ") + kToken);
}

// A 401 completes like any other answer, with a response and no error. The second request differs
// only in having the token, which pins the rejection on its absence.
TEST_F(DevBackendTest, MissingTokenIsAnAnswerNotAnError) {
    auto rejected = fetch(apiRequest(kTagsPath, false));
    ASSERT_FALSE(rejected.error);
    EXPECT_EQ(rejected.status(), 401);
    auto accepted = fetch(apiRequest(kTagsPath));
    ASSERT_FALSE(accepted.error);
    EXPECT_EQ(accepted.status(), 200);
    EXPECT_FALSE(accepted.data.empty());
}

// Each case arms one fault on the same path and fetches once. HTTP error statuses and broken JSON
// still count as delivered answers, because loading does not parse the body; only the cut
// connection gives an error.
TEST_F(DevBackendTest, ServerFaultsAreStatusesTransportFaultsAreErrors) {
    struct Case {
        const char* name;
        devbackend::Fault fault;
        int status;      // expected status when the answer arrives
        long long code;  // expected URL error code, 0 for none
    };
    auto status = [](int s) {
        devbackend::Fault f;
        f.status = s;
        return f;
    };
    devbackend::Fault drop;
    drop.dropAfterBytes = 64;
    devbackend::Fault malformed;
    malformed.malformedJson = true;
    devbackend::Fault delayed;
    delayed.delayMs = 200;
    const Case cases[] = {
        {"404", status(404), 404, 0},
        {"429", status(429), 429, 0},
        {"500", status(500), 500, 0},
        {"503", status(503), 503, 0},
        {"malformed JSON", malformed, 200, 0},
        {"delay", delayed, 200, 0},
        {"drop mid-body", drop, 0, net::URLError::networkConnectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the fault is copied before times is set. A count of 1 confines it
        // to the single fetch of this pass.
        devbackend::Fault f = c.fault;
        f.times = 1;
        backend.setFault(kTagsPath, f);
        auto r = fetch(apiRequest(kTagsPath));
        // For a transport error the status column is not checked. The data must be empty even
        // though the server may have sent up to 64 bytes: a partial body is not handed to the
        // caller.
        if (c.code) {
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->domain, net::URLErrorDomain);
            EXPECT_EQ(r.error->code, c.code) << r.error->message;
            EXPECT_TRUE(r.data.empty());
        } else {
            ASSERT_FALSE(r.error) << r.error->description();
            EXPECT_EQ(r.status(), c.status);
            EXPECT_FALSE(r.data.empty());
        }
    }
}

// The server stalls for 3000 ms after 10 bytes, while the request allows 500 ms, so the timeout
// comes first. Keep the interval well below the stall, or the body could finish normally.
TEST_F(DevBackendTest, StalledBodyTimesOut) {
    devbackend::Fault stall;
    stall.stallAfterBytes = 10;
    stall.stallMs = 3000;
    backend.setFault(kTagsPath, stall);
    auto req = apiRequest(kTagsPath);
    req.setTimeoutInterval(0.5);
    auto c = fetch(req);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->code, net::URLError::timedOut);
}

// The parameter says whether the episode changes between the drop and the resume.
// WithParamInterface is used instead of TestWithParam because the fixture already derives from
// testing::Test.
class EpisodeResumeTest : public DevBackendTest,
                          public ::testing::WithParamInterface<bool /* validators change */> {};

TEST_P(EpisodeResumeTest, DropThenResumeWithRange) {
    const bool replaced = GetParam();
    const std::string full = fullEpisode();
    // With more than 4096 bytes, the cut at half the size falls well inside the body.
    ASSERT_GT(full.size(), 4096u);
    // Removes the plain GET made by fullEpisode, so that log[0] is the interrupted download and
    // log[1] the resumed one.
    backend.clearRequests();

    devbackend::Fault drop;
    drop.dropAfterBytes = static_cast<long long>(full.size() / 2);
    drop.times = 1;
    backend.setFault(kEpisodePath, drop);

    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, nullptr);
    auto first = session->downloadTaskWithURL(backend.baseUrl() + kEpisodePath);
    first->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, net::URLError::networkConnectionLost);
    auto resumeData = first->resumeDataFromError();
    ASSERT_FALSE(resumeData.empty());

    // The change must come after the resume data is taken, so that the validator stored in it no
    // longer matches when the second request arrives.
    if (replaced) backend.bumpEpisodeVersion();
    session->downloadTaskWithResumeData(resumeData)->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 2; }));
    // Both tasks report to the same recorder, so the error of the first one must be gone by now.
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(recorder->downloaded == full)
        << recorder->downloaded.size() << " of " << full.size();

    ASSERT_TRUE(backend.waitForRequests(2, std::chrono::seconds(5)));
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 2u);
    ASSERT_TRUE(recorder->resumedAt);
    // Same integer division as for the drop: a body of 10001 bytes is cut at 5000, and the resume
    // must ask for "bytes=5000-".
    const auto offset = static_cast<std::size_t>(full.size() / 2);
    EXPECT_EQ(log[1].header("Range"), "bytes=" + std::to_string(offset) + "-");
    EXPECT_FALSE(log[1].header("If-Range").empty());
    EXPECT_TRUE(log[0].header("Range").empty());
    // If-Range makes the range conditional. A matching validator gives 206 and the rest of the
    // file; a changed one gives 200 and the full body, so writing restarts at 0.
    if (replaced) {
        // The file changed on the server: its whole new body, written from the start.
        EXPECT_EQ(log[1].status, 200);
        EXPECT_EQ(recorder->resumedAt->first, 0);
    } else {
        EXPECT_EQ(log[1].status, 206);
        EXPECT_EQ(recorder->resumedAt->first, static_cast<std::int64_t>(offset));
    }
    // The second value is the size of the whole file in both cases, not the number of bytes still
    // to come.
    EXPECT_EQ(recorder->resumedAt->second, static_cast<std::int64_t>(full.size()));
    session->invalidateAndCancel();
}

INSTANTIATE_TEST_SUITE_P(Validators, EpisodeResumeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Changed" : "Unchanged"; });

}  // namespace
