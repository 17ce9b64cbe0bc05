/*
 * Runs data tasks against an HTTP server on the loopback interface and checks what reaches the
 * caller, through either a completion handler or a recording delegate. The fixture's routes supply
 * the situations: plain answers, redirects, cookies, a stalled body, a dropped connection and
 * bodies too large to accept. Tests that need just the result go through fetch(); those about
 * event order, cancelling or late answers build their own session. Transfers run on other threads,
 * so the tests wait with waitFor() before they look at results.
 */
#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "foundation/OperationQueue.h"
#include "net/HTTPCookieStorage.h"
#include "net/URLError.h"

using namespace nettest;

namespace {

// A loopback port that was bound once and closed again: nothing listens there.
int closedLoopbackPort() {
    // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname() then
    // tells which.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The server, the configuration and the stall lock are members, so each test starts with fresh
// ones. A test adjusts cfg before it creates its session.
class DataTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        srv.server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ok":true})", "application/json");
        });
        // A header that was not sent shows up as an empty value, such as "Cookie=" and a newline,
        // so a test can also prove that a header is absent.
        srv.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string out;
            for (const char* h :
                 {"User-Agent", "accept-language", "Authorization", "Cookie", "accept"})
                out += std::string(h) + "=" + req.get_header_value(h) + "\n";
            res.set_content(out, "text/plain");
        });
        srv.server.Post("/post", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        srv.server.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content(R"({"error":"x"})", "application/json");
        });
        srv.server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/json", 302);
        });
        srv.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop", 302);
        });
        srv.server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "tunora-stay-loggedin=abc123; Path=/");
            res.set_content("ok", "text/plain");
        });
        // Sends one byte and then blocks, so the client has a response and a started body but no
        // further progress. The wait ends when TearDown() sets releaseStall, or after 10 seconds.
        srv.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write("x", 1);
                                                     return true;
                                                 }
                                                 std::unique_lock lock(stallMutex);
                                                 stallCv.wait_for(lock, std::chrono::seconds(10),
                                                                  [this] { return releaseStall; });
                                                 return false;
                                             });
        });
        // Announces 100000 bytes but sends two chunks of 10000, at offsets 0 and 10000. At offset
        // 20000 the provider gives up, which leaves the body 80000 bytes short.
        srv.server.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= 20000) return false;  // closes mid-body
                                         std::string chunk(10000, 'a');
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                     });
        });
        // A body that never ends (and one announced as 300 MB): only a cap stops them.
        srv.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [](size_t, httplib::DataSink& sink) {
                                                 static const std::string chunk(64 * 1024, ' ');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        // Here the length is announced, so the excess is known from the headers. The min() keeps a
        // write from going past the length the server asks for.
        srv.server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(300ull * 1024 * 1024, "application/json",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         static const std::string chunk(64 * 1024, ' ');
                                         return sink.write(chunk.data(),
                                                           std::min(length, chunk.size()));
                                     });
        });
        // An idle kept-alive connection occupies a server worker, so it is dropped after one
        // second.
        srv.server.set_keep_alive_timeout(1);
        // The server uses one worker per connection; 80 leaves room for the 64 parallel requests
        // of ManyConcurrentRequestsAllComplete.
        srv.server.new_task_queue = [] { return new httplib::ThreadPool(80); };
        srv.start();
        // A storage of its own keeps cookies of one test out of the next, while sessions created
        // from the same cfg share it.
        cfg.setHTTPCookieStorage(std::make_shared<net::HTTPCookieStorage>());
    }
    // Lets a handler waiting in /stall return at once instead of after its 10 seconds. The flag is
    // set under the mutex so that the change cannot slip between the handler's check and its wait.
    void TearDown() override {
        {
            std::lock_guard lock(stallMutex);
            releaseStall = true;
        }
        stallCv.notify_all();
    }

    // Creates a new session from cfg for each call, so what carries over between two calls, such
    // as cookies, does so through the configuration. Blocks until the completion handler has run
    // or waitFor() gives up.
    Completion fetch(const net::URLRequest& request) {
        auto session = net::URLSession::sessionWithConfiguration(cfg);
        Completion c;
        session->dataTaskWithRequest(request, c.dataHandler())->resume();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and works only in void
        // functions. After a failed wait the caller still gets the incomplete result.
        EXPECT_TRUE(waitFor([&] { return c.done.load(); }));
        session->finishTasksAndInvalidate();
        return c;
    }

    LoopbackServer<> srv;
    net::URLSessionConfiguration cfg = net::URLSessionConfiguration::defaultSessionConfiguration();
    std::mutex stallMutex;
    std::condition_variable stallCv;
    // Guarded by stallMutex; read by the server's handler thread and set by TearDown().
    bool releaseStall = false;
};

// The session sets "accept" and the request "Accept", so the two must be matched without regard to
// case. The echoed line is spelled "accept=" because /echo prints the names from its own list.
TEST_F(DataTaskTest, SendsSharedAndRequestHeaders) {
    cfg.setHTTPAdditionalHeaders({{"User-Agent", "Tunora 7.1 (Linux; iPhone OS 17.0; de_DE)"},
                                  {"accept-language", "de_DE"},
                                  {"accept", "text/html"}});
    net::URLRequest req(srv.url("/echo"));
    req.setValue("Bearer tnrDevMockToken1", "Authorization");
    req.setValue("application/json", "Accept");  // the request's own field wins
    auto c = fetch(req);
    ASSERT_FALSE(c.error);
    EXPECT_EQ(c.status(), 200);
    EXPECT_NE(c.body().find("User-Agent=Tunora 7.1 (Linux; iPhone OS 17.0; de_DE)\n"),
              std::string::npos);
    EXPECT_NE(c.body().find("accept-language=de_DE\n"), std::string::npos);
    EXPECT_NE(c.body().find("Authorization=Bearer tnrDevMockToken1\n"), std::string::npos);
    EXPECT_NE(c.body().find("accept=application/json\n"), std::string::npos);
    EXPECT_EQ(c.response->MIMEType(), "text/plain");
}

// The cap is 1 MiB, which /endless passes after sixteen chunks of 64 KiB and /huge already by its
// announced length. The data must be empty in both cases: a truncated body would otherwise look
// like an answer.
TEST_F(DataTaskTest, AnAnswerPastTheRequestsCapFailsAndHandsNothingOn) {
    for (const char* path : {"/endless", "/huge"}) {
        SCOPED_TRACE(path);
        net::URLRequest req(srv.url(path));
        req.setMaximumResponseLength(1024 * 1024);
        auto c = fetch(req);
        ASSERT_TRUE(c.error);
        EXPECT_EQ(c.error->code, net::URLError::dataLengthExceedsMaximum);
        EXPECT_TRUE(c.data.empty());
    }
    // Within the cap an answer is whole.
    net::URLRequest small(srv.url("/json"));
    // The body of /json has 11 bytes, well under 64.
    small.setMaximumResponseLength(64);
    auto c = fetch(small);
    ASSERT_FALSE(c.error);
    EXPECT_EQ(c.body(), R"({"ok":true})");
}

// The body holds percent escapes and must arrive byte for byte; /post returns the content type and
// the raw body joined by "|".
TEST_F(DataTaskTest, PostsBody) {
    net::URLRequest req(srv.url("/post"));
    req.setHTTPMethod("POST");
    req.setValue("application/x-www-form-urlencoded", "Content-Type");
    std::string body = "a=1&b=%C3%A4";
    req.setHTTPBody(foundation::Data(body.begin(), body.end()));
    auto c = fetch(req);
    ASSERT_FALSE(c.error);
    EXPECT_EQ(c.body(), "application/x-www-form-urlencoded|a=1&b=%C3%A4");
}

// An HTTP error status is still a complete exchange: no error is set, and status and body are both
// handed over for the caller to judge.
TEST_F(DataTaskTest, HttpStatusesAreAnswersNotErrors) {
    for (int status : {400, 401, 404, 500, 503}) {
        auto c = fetch(net::URLRequest(srv.url("/status/" + std::to_string(status))));
        EXPECT_FALSE(c.error) << status;
        EXPECT_EQ(c.status(), status);
        EXPECT_EQ(c.body(), R"({"error":"x"})");
    }
}

// One row for each way a transfer can fail. A space in the host, an unclosed bracket and an empty
// string are not usable URLs, while the ftp address is well formed but has a scheme that is not
// supported. Names under ".invalid" are reserved and never resolve.
TEST_F(DataTaskTest, TransportErrorsCarryUrlErrorCodes) {
    // A port that was just closed: nothing listens there.
    int closedPort = closedLoopbackPort();
    struct Case {
        std::string url;
        long long code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x",
         net::URLError::cannotConnectToHost},
        {"http://exa mple.com/", net::URLError::badURL},
        {"http://[::1/", net::URLError::badURL},
        {"", net::URLError::badURL},
        {"ftp://127.0.0.1/file", net::URLError::unsupportedURL},
        {"http://host.invalid/", net::URLError::cannotFindHost},
        {srv.url("/drop"), net::URLError::networkConnectionLost},
    };
    for (const auto& c : cases) {
        auto r = fetch(net::URLRequest(c.url));
        // Stops the test at the first URL without an error, since the lines below dereference it.
        ASSERT_TRUE(r.error) << c.url;
        EXPECT_EQ(r.error->domain, net::URLErrorDomain);
        EXPECT_EQ(r.error->code, c.code) << c.url << ": " << r.error->message;
        EXPECT_FALSE(r.error->message.empty());
    }
}

// The first byte arrives, so the limit has to act on a body that has begun and then falls silent.
// One second is far below the server's 10, so the timeout can only come from the client.
TEST_F(DataTaskTest, RequestTimeOutEndsAStalledBody) {
    net::URLRequest req(srv.url("/stall"));
    req.setTimeoutInterval(1);
    auto c = fetch(req);
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->code, net::URLError::timedOut);
}

// The request sets no interval of its own; the session-wide limit of half a second has to end the
// transfer, with the same error code as a request timeout.
TEST_F(DataTaskTest, ResourceTimeOutLimitsTheWholeTransfer) {
    cfg.setTimeoutIntervalForResource(0.5);
    auto c = fetch(net::URLRequest(srv.url("/stall")));
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->code, net::URLError::timedOut);
}

// Cancelling twice must yield one completion.
TEST_F(DataTaskTest, CancelEndsWithCancelledOnce) {
    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, nullptr);
    auto task = session->dataTaskWithURL(srv.url("/stall"));
    task->resume();
    // Waits for the first body byte so that cancel() hits a transfer under way, not one that is
    // still connecting.
    ASSERT_TRUE(waitFor([&] { return task->countOfBytesReceived() > 0; }));
    task->cancel();
    task->cancel();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    EXPECT_EQ(recorder->error->code, net::URLError::cancelled);
    EXPECT_EQ(task->state(), net::URLSessionTask::State::Completed);
    session->invalidateAndCancel();
    ASSERT_TRUE(waitFor([&] { return recorder->invalidated.load(); }));
    // Checked again after the session has reported its invalidation, so that a second completion
    // arriving late would be noticed.
    EXPECT_EQ(recorder->completed.load(), 1);
}

// The route would answer normally, so the cancelled error shows that the later resume() did not
// revive the task. The handler must still be called, or a caller waiting for it would hang.
TEST_F(DataTaskTest, CancelBeforeResumeStillCompletes) {
    Completion c;
    auto session = net::URLSession::sessionWithConfiguration(cfg);
    auto task = session->dataTaskWithURL(srv.url("/json"), c.dataHandler());
    task->cancel();
    task->resume();
    ASSERT_TRUE(waitFor([&] { return c.done.load(); }));
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->code, net::URLError::cancelled);
}

// The 302 appears as a redirect question and not as a response; the one response event belongs to
// the final 200. Body data is collected in recorder->body and adds no event, hence exactly three.
TEST_F(DataTaskTest, DelegateSeesResponseDataAndCompletionInOrder) {
    auto recorder = std::make_shared<Recorder>();
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, nullptr);
    session->dataTaskWithURL(srv.url("/redirect"))->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    auto events = recorder->snapshot();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "redirect:302->" + srv.url("/json"));
    EXPECT_EQ(events[1], "response:200");
    EXPECT_EQ(events[2], "complete");
    EXPECT_EQ(recorder->body, R"({"ok":true})");
    session->invalidateAndCancel();
}

// Response, body and completion may all be queued before the delegate queue runs (a queue
// slow to start its first thread): the body must still reach the delegate before completion.
TEST_F(DataTaskTest, BodyQueuedBehindTheResponseReachesTheDelegateBeforeCompletion) {
    auto recorder = std::make_shared<Recorder>();
    auto queue = std::make_shared<foundation::OperationQueue>("test.delegate", 1);
    // A suspended queue runs no delegate calls, which lets the transfer finish before the delegate
    // has heard of the response.
    queue->setSuspended(true);
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, queue);
    auto task = session->dataTaskWithURL(srv.url("/json"));
    task->resume();
    // The task's state does not depend on the delegate queue, so it can reach Completed while that
    // queue still stands still.
    ASSERT_TRUE(waitFor([&] { return task->state() == net::URLSessionTask::State::Completed; }));
    queue->setSuspended(false);
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    // body and events are read directly here, not through snapshot(), so the recorder's mutex is
    // taken by hand.
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->body, R"({"ok":true})");
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response:200", "complete"}));
    session->invalidateAndCancel();
}

// A delegate that answers the response later, from another thread, still sees the whole
// body, and the completion only after it.
TEST_F(DataTaskTest, LateResponseAnswerHoldsTheCompletionUntilTheBodyIsDelivered) {
    // Records the response but stores the answer handler instead of calling it, which leaves the
    // session undecided until the test answers.
    class LateAnswer : public Recorder {
    public:
        using Recorder::URLSession;
        std::mutex handlerMutex;
        std::function<void(net::URLSessionResponseDisposition)> handler;
        void URLSession(net::URLSession&, net::URLSessionDataTask&, const net::URLResponse&,
                        std::function<void(net::URLSessionResponseDisposition)> h) override {
            add("response");
            std::lock_guard lock(handlerMutex);
            handler = std::move(h);
        }
    };
    auto recorder = std::make_shared<LateAnswer>();
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, nullptr);
    auto task = session->dataTaskWithURL(srv.url("/json"));
    task->resume();
    // Both conditions are needed: the question has been asked and the transfer is over, so the
    // missing answer is what still holds the completion back. The mutex covers the handler, which
    // another thread stores.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(recorder->handlerMutex);
        return recorder->handler != nullptr &&
               task->state() == net::URLSessionTask::State::Completed;
    }));
    // Completed as a state does not mean that the delegate was told: no completion may be
    // delivered before the answer.
    EXPECT_EQ(recorder->completed.load(), 0);
    // Answers from a thread that is neither the test's nor the delegate queue's. The join makes
    // sure the handler was called before the wait below begins.
    std::thread([&] {
        std::lock_guard lock(recorder->handlerMutex);
        recorder->handler(net::URLSessionResponseDisposition::Allow);
    }).join();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->body, R"({"ok":true})");
    session->invalidateAndCancel();
}

// When the delegate declines, the 302 itself becomes the task's response and the task ends without
// a request to /json. The first event is the redirect question, so the checks start at index 1.
TEST_F(DataTaskTest, RefusedRedirectDeliversTheRedirectResponse) {
    auto recorder = std::make_shared<Recorder>();
    recorder->followRedirects = false;
    auto session = net::URLSession::sessionWithConfiguration(cfg, recorder, nullptr);
    auto task = session->dataTaskWithURL(srv.url("/redirect"));
    task->resume();
    ASSERT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    auto events = recorder->snapshot();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], "response:302");
    EXPECT_EQ(events[2], "complete");
    session->invalidateAndCancel();
}

// Without a delegate nobody is asked, and redirects are followed. The response then carries the
// URL it finally came from, not the one requested. /loop points at itself, so it ends only through
// the client's limit on redirects.
TEST_F(DataTaskTest, CompletionFormFollowsRedirectsAndStopsEndlessOnes) {
    auto ok = fetch(net::URLRequest(srv.url("/redirect")));
    ASSERT_FALSE(ok.error);
    EXPECT_EQ(ok.status(), 200);
    EXPECT_EQ(ok.response->URL(), srv.url("/json"));
    auto loop = fetch(net::URLRequest(srv.url("/loop")));
    ASSERT_TRUE(loop.error);
    EXPECT_EQ(loop.error->code, net::URLError::httpTooManyRedirects);
}

// /login sets the cookie with Path=/, so it also applies to /user/account, a path the server never
// handled. Reading the storage first separates saving the cookie from sending it.
TEST_F(DataTaskTest, CookiesRoundTripThroughTheSharedStorage) {
    auto storage = cfg.HTTPCookieStorage();
    auto login = fetch(net::URLRequest(srv.url("/login")));
    ASSERT_FALSE(login.error);
    auto cookies = storage->cookiesForURL(srv.url("/user/account"));
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name(), "tunora-stay-loggedin");
    EXPECT_EQ(cookies[0].value(), "abc123");

    // A second session with the same storage sends it back.
    auto echo = fetch(net::URLRequest(srv.url("/echo")));
    EXPECT_NE(echo.body().find("Cookie=tunora-stay-loggedin=abc123\n"), std::string::npos);

    // A request that turns cookie handling off sends none.
    net::URLRequest plain(srv.url("/echo"));
    plain.setHTTPShouldHandleCookies(false);
    // The storage still holds the cookie at this point, so the empty value in the echo shows that
    // the request's own setting kept it back.
    EXPECT_NE(fetch(plain).body().find("Cookie=\n"), std::string::npos);
}

// Starts 64 tasks in one session without waiting in between, so they overlap.
TEST_F(DataTaskTest, ManyConcurrentRequestsAllComplete) {
    auto session = net::URLSession::sessionWithConfiguration(cfg);
    // The handlers hold references to these locals, so the test must stay in this scope until the
    // last one has run; waiting for done to reach 64 ensures that when it succeeds.
    std::atomic<int> ok{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 64; ++i) {
        session
            ->dataTaskWithURL(srv.url("/json"),
                              [&](const foundation::Data& d, std::shared_ptr<net::URLResponse>,
                                  std::optional<foundation::Error> e) {
                                  // ok is raised before done, so once done reads 64 the value of
                                  // ok is final.
                                  if (!e && std::string(d.begin(), d.end()) == R"({"ok":true})")
                                      ++ok;
                                  ++done;
                              })
            ->resume();
    }
    ASSERT_TRUE(waitFor([&] { return done.load() == 64; }));
    EXPECT_EQ(ok.load(), 64);
    session->finishTasksAndInvalidate();
}

}  // namespace
