#pragma once
// The development backend: the directory API in its mock form, the football content
// service, remote configuration, images and audio streams, served on loopback from the
// fixture files beside this program. Tests start one on a free port; `dev-backend` wraps
// it as a program.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devbackend {

class ServiceEndpoints;

struct Config {
    // Folder holding catalogue/, account/, football/, images/, audio/ and
    // remote-config.json; empty means the fixtures of the source tree.
    std::string fixtureRoot;
    std::string bindAddress = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    // Bearer token of the directory API (16 letters and digits).
    std::string mockToken = "tnrDevMockToken1";
    // Bearer token of the football content service (256 lower-case hex characters);
    // empty means the built-in development value, see defaultFootballToken().
    std::string footballToken;
    // Seconds since 1970 that the football fixtures' {{DATE:+N}} placeholders count from, so
    // that a test on a virtual clock and the fixtures agree; 0 means the server's start.
    long long footballReferenceTime = 0;
    // Api key of the per-country catalogue paths under /info/v2/; empty accepts any
    // 40-character lower-case hex key.
    std::string catalogueApiKey;
    // When false the directory API also answers requests without a bearer token (the
    // application's current-API requests carry none); a wrong token is still rejected.
    bool requireToken = true;
    // Address written into the fixtures' URLs; empty means http://<bindAddress>:<port>.
    std::string publicBaseUrl;
    // The fixture's first-start flow ("onboarding") as it stands; otherwise the served
    // configuration switches it off, so that a first start lands on the tab bar.
    bool onboarding = false;
    // The served configuration switches the consent platform on ("cmp_active"), so that a
    // first start shows the consent layer; otherwise the fixture's value stands.
    bool consentLayer = false;
    // Values of the served remote configuration replaced by these (key, JSON text), so that a
    // test can pin one (a toast's display time) without a fixture folder of its own.
    std::vector<std::pair<std::string, std::string>> remoteConfigOverrides;
    // The cast receivers served under /cast/, by name; empty: the one development receiver.
    std::vector<std::string> castReceivers;

    // Live streams: how often the stream title changes, the ICY metadata interval
    // (bytes of audio between two metadata blocks) and how much audio a new listener
    // gets at once before the stream runs at its real-time rate.
    std::chrono::milliseconds titlePeriod{30000};
    std::size_t icyMetaInt = 16000;
    std::chrono::milliseconds burst{2000};
    // Episode files are the short audio fixture repeated this many times.
    int episodeRepeat = 6;

    // Worker threads (each live stream holds one for as long as it plays).
    int threads = 64;
    // How long a connection waits for its next request, and a new one for its first: at 0 a
    // request that is not there within 10 ms finds the connection closed unanswered.
    std::chrono::seconds keepAliveTimeout{2};

    // HTTPS when both are set (PEM files).
    std::string tlsCertFile;
    std::string tlsKeyFile;
};

// What a matching request gets instead of (or on top of) its normal answer.
struct Fault {
    int status = 0;                  // answer with this status (and `body`) instead
    std::string body;                // body for `status`; a small JSON error when empty
    int delayMs = 0;                 // wait before answering
    long long stallAfterBytes = -1;  // pause the body after this many bytes ...
    int stallMs = 0;                 // ... for this long
    long long dropAfterBytes = -1;   // close the connection after this many body bytes
    bool truncateJson = false;       // send only the first half of the body
    bool malformedJson = false;      // send a body that does not parse as JSON
    bool emptyBody = false;          // answer the JSON endpoints with 200 and no body
    // Live streams: ICY metadata every this many audio bytes, each block a new title (a
    // stream that floods its listeners with titles); 0 = the configured interval and titles.
    int icyTitleFlood = 0;
    int times = 0;  // applies to the next `times` requests; 0 = until cleared
};

struct LoggedRequest {
    std::uint64_t sequence = 0;
    std::string method;
    std::string path;    // decoded path, without query
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;  // 0 while the answer is still being sent (live streams)

    // First header of that name (case-insensitive), empty when absent.
    std::string header(std::string_view name) const;
    // Value of a query parameter (decoded), empty when absent.
    std::string param(std::string_view name) const;
};

class Server {
public:
    explicit Server(Config config = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the fixtures, binds and serves on a background thread. False (with
    // lastError()) when the fixtures cannot be read or the address cannot be bound.
    bool start();
    // Ends live streams and stalled answers, closes the socket and joins the thread.
    void stop();
    bool isRunning() const;
    // Ends every stall under way now, and those of the requests already received (the answers
    // go on at once).
    void endStalls();
    // Hangs up every body being sent now (live streams, files); later requests are served.
    void dropConnections();

    int port() const;
    // http(s)://host:port, without a trailing slash.
    std::string baseUrl() const;
    const Config& config() const;
    std::string lastError() const;

    // Faults for paths equal to `pathPattern`, or starting with it when it ends in '*'.
    // Setting a pattern again replaces its fault; the most recently set match wins.
    void setFault(const std::string& pathPattern, const Fault& fault);
    void clearFault(const std::string& pathPattern);
    void clearFaults();

    // Requests received so far, oldest first (control requests are not recorded).
    std::vector<LoggedRequest> requests() const;
    void clearRequests();
    // Waits until at least `count` requests were recorded; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Changes the validators (ETag, Last-Modified) of every episode file, as when the
    // file was replaced on the server, so a resumed download must start over.
    void bumpEpisodeVersion();

    // The stream title a listener of that station hears now ("Artist - Title").
    std::string currentStreamTitle(std::string_view stationId) const;

    static std::string defaultFootballToken();

    // Push, in-app message, ad and attribution queues of the outside-service endpoints.
    ServiceEndpoints& services();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Parses a fault from query form ("status=503&times=1&dropAfterBytes=100"); the key
// "path" is returned separately. Used by the control endpoint and the --fault flag.
bool parseFaultSpec(std::string_view spec, std::string* path, Fault* fault);

}  // namespace devbackend
