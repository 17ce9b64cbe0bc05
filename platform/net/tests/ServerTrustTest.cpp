#include <gtest/gtest.h>

#include <cstdlib>

#include "NetTestSupport.h"
#include "net/ServerTrust.h"
#include "net/URLError.h"

using namespace nettest;

namespace {

// An HTTPS server on loopback with a self-signed certificate made for this run.
class SelfSignedServer {
public:
    SelfSignedServer() {
        cert = (dir.path / "cert.pem").string();
        key = (dir.path / "key.pem").string();
        std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        ok = std::system(cmd.c_str()) == 0;
        if (!ok) return;
        srv = std::make_unique<LoopbackServer<httplib::SSLServer>>(cert.c_str(), key.c_str());
        srv->server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"secure":true})", "application/json");
        });
        srv->server.set_keep_alive_timeout(1);
        srv->start();
    }
    TempDir dir;
    std::string cert, key;
    bool ok = false;
    std::unique_ptr<LoopbackServer<httplib::SSLServer>> srv;
};

struct Outcome {
    std::optional<foundation::Error> error;
    std::string body;
    std::vector<std::string> events;
};

Outcome fetchWith(std::shared_ptr<Recorder> recorder, const std::string& url) {
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration(), recorder, nullptr);
    session->dataTaskWithURL(url)->resume();
    EXPECT_TRUE(waitFor([&] { return recorder->completed.load() == 1; }));
    session->invalidateAndCancel();
    EXPECT_TRUE(waitFor([&] { return recorder->invalidated.load(); }));
    return {recorder->error, recorder->body, recorder->snapshot()};
}

TEST(ServerTrustTest, SelfSignedServerIsRejectedByDefault) {
    SelfSignedServer tls;
    ASSERT_TRUE(tls.ok);
    // No delegate: verification fails outright.
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    Completion c;
    session->dataTaskWithURL(tls.srv->url("/json"), c.dataHandler())->resume();
    ASSERT_TRUE(waitFor([&] { return c.done.load(); }));
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->code, net::URLError::serverCertificateUntrusted);

    // A delegate that keeps default handling is asked, and the task still fails.
    auto out = fetchWith(std::make_shared<Recorder>(), tls.srv->url("/json"));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, net::URLError::serverCertificateUntrusted);
    EXPECT_EQ(out.events.front(),
              std::string("challenge:") + net::URLAuthenticationMethodServerTrust);
}

TEST(ServerTrustTest, TrustHookDecides) {
    SelfSignedServer tls;
    ASSERT_TRUE(tls.ok);
    struct Case {
        net::URLSessionAuthChallengeDisposition answer;
        long long code;  // 0: success
    } cases[] = {
        {net::URLSessionAuthChallengeDisposition::UseCredential, 0},
        {net::URLSessionAuthChallengeDisposition::RejectProtectionSpace,
         net::URLError::serverCertificateUntrusted},
        {net::URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge,
         net::URLError::cancelled},
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        recorder->trustAnswer = c.answer;
        auto out = fetchWith(recorder, tls.srv->url("/json"));
        if (c.code == 0) {
            EXPECT_FALSE(out.error);
            EXPECT_EQ(out.body, R"({"secure":true})");
        } else {
            ASSERT_TRUE(out.error);
            EXPECT_EQ(out.error->code, c.code);
        }
    }
}

}  // namespace
