#pragma once
// Test servers on 127.0.0.1 and a delegate that records what a session reports.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"
#include "net/HTTPURLResponse.h"
#include "net/URLSession.h"
#include "net/URLSessionDataDelegate.h"
#include "net/URLSessionDataTask.h"
#include "net/URLSessionDownloadDelegate.h"
#include "net/URLSessionDownloadTask.h"

namespace nettest {

// Bounded wait on the main loop (events arrive on the sessions' queues).
inline bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return foundation::RunLoop::main().runUntil(done, seconds);
}

// An httplib server on a free loopback port, serving on its own thread.
template <class ServerType = httplib::Server>
class LoopbackServer {
public:
    template <class... Args>
    explicit LoopbackServer(Args&&... args) : server(std::forward<Args>(args)...) {}
    ~LoopbackServer() { stop(); }
    void start() {
        // httplib listens with a backlog of 5: a burst of connections overflows it, and the
        // kernel then drops SYNs that clients retry only after seconds. Keep the listening
        // socket and widen its backlog so bursts are accepted at once.
        int listening = -1;
        server.set_socket_options([&listening](socket_t sock) {
            httplib::default_socket_options(sock);
            listening = sock;
        });
        port = server.bind_to_any_port("127.0.0.1");
        if (listening >= 0) ::listen(listening, SOMAXCONN);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }
    void stop() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url(const std::string& path) const {
        return std::string(std::is_same_v<ServerType, httplib::SSLServer> ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(port) + path;
    }
    ServerType server;
    int port = 0;
    std::thread thread;
};

struct Completion {
    std::atomic<bool> done{false};
    foundation::Data data;
    std::shared_ptr<net::URLResponse> response;
    std::optional<foundation::Error> error;
    std::string fileContents;

    Completion() = default;
    Completion(const Completion& o)
        : done(o.done.load()),
          data(o.data),
          response(o.response),
          error(o.error),
          fileContents(o.fileContents) {}

    net::URLSession::DataCompletionHandler dataHandler() {
        return [this](const foundation::Data& d, std::shared_ptr<net::URLResponse> r,
                      std::optional<foundation::Error> e) {
            data = d;
            response = std::move(r);
            error = std::move(e);
            done = true;
        };
    }
    int status() const {
        auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
        return http ? http->statusCode() : 0;
    }
    std::string body() const { return std::string(data.begin(), data.end()); }
};

// Records every delegate callback; answers as configured.
class Recorder : public net::URLSessionDataDelegate, public net::URLSessionDownloadDelegate {
public:
    using net::URLSessionDataDelegate::URLSession;
    using net::URLSessionDownloadDelegate::URLSession;

    std::mutex mutex;
    std::vector<std::string> events;
    std::string body;
    std::string downloaded;
    std::vector<std::int64_t> progress;
    std::optional<std::pair<std::int64_t, std::int64_t>> resumedAt;
    std::optional<foundation::Error> error;
    std::atomic<int> completed{0};
    std::atomic<bool> allEventsDelivered{false};
    std::atomic<bool> invalidated{false};
    bool followRedirects = true;
    std::optional<net::URLSessionAuthChallengeDisposition> trustAnswer;

    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

    void URLSession(net::URLSession&, const std::optional<foundation::Error>&) override {
        add("invalid");
        invalidated = true;
    }
    void URLSession(net::URLSession&, const net::URLAuthenticationChallenge& challenge,
                    net::URLSessionChallengeCompletionHandler handler) override {
        add("challenge:" + challenge.protectionSpace().authenticationMethod());
        if (!trustAnswer) {
            handler(net::URLSessionAuthChallengeDisposition::PerformDefaultHandling, std::nullopt);
            return;
        }
        handler(*trustAnswer,
                net::URLCredential::credentialForTrust(challenge.protectionSpace().serverTrust()));
    }
    void URLSessionDidFinishEventsForBackgroundURLSession(net::URLSession&) override {
        add("allEventsDelivered");
        allEventsDelivered = true;
    }
    void URLSession(net::URLSession&, net::URLSessionTask&, const net::HTTPURLResponse& response,
                    const net::URLRequest& next,
                    std::function<void(std::optional<net::URLRequest>)> h) override {
        add("redirect:" + std::to_string(response.statusCode()) + "->" + next.URL());
        h(followRedirects ? std::optional<net::URLRequest>(next) : std::nullopt);
    }
    void URLSession(net::URLSession&, net::URLSessionTask&,
                    const std::optional<foundation::Error>& e) override {
        {
            std::lock_guard lock(mutex);
            error = e;
            events.push_back(e ? "complete:" + std::to_string(e->code) : "complete");
        }
        ++completed;
    }
    void URLSession(net::URLSession&, net::URLSessionTask&) override { add("waiting"); }
    void URLSession(net::URLSession&, net::URLSessionDataTask&, const net::URLResponse& r,
                    std::function<void(net::URLSessionResponseDisposition)> h) override {
        auto* http = dynamic_cast<const net::HTTPURLResponse*>(&r);
        add("response:" + std::to_string(http ? http->statusCode() : 0));
        h(net::URLSessionResponseDisposition::Allow);
    }
    void URLSession(net::URLSession&, net::URLSessionDataTask&,
                    const foundation::Data& d) override {
        std::lock_guard lock(mutex);
        body.append(d.begin(), d.end());
    }
    void URLSession(net::URLSession&, net::URLSessionDownloadTask&,
                    const std::string& location) override {
        std::ifstream in(location, std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::lock_guard lock(mutex);
        downloaded = std::move(s);
        events.push_back("finished");
    }
    void URLSession(net::URLSession&, net::URLSessionDownloadTask&, std::int64_t,
                    std::int64_t total, std::int64_t) override {
        std::lock_guard lock(mutex);
        progress.push_back(total);
    }
    void URLSession(net::URLSession&, net::URLSessionDownloadTask&, std::int64_t offset,
                    std::int64_t expected) override {
        std::lock_guard lock(mutex);
        resumedAt = {offset, expected};
        events.push_back("resumed:" + std::to_string(offset));
    }
};

// A fresh folder under the build tree, removed at the end.
class TempDir {
public:
    TempDir() {
        path = std::filesystem::path(TEST_BINARY_DIR) /
               ("net-tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> c{0};
        return c;
    }
};

}  // namespace nettest
