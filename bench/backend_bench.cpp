// From an empty store, the requests the application sends at start-up, against the
// development backend on loopback, until every answer (and what it asks for in turn: details,
// tag searches, images) is stored. Reports the time per fill and the process's peak memory.
// The backend runs as a program of its own (tools/dev-backend), as a real backend is another
// machine: its memory, threads and serving work are not the application's.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "backend/RadioRestAPI.h"
#include "backend/RemoteConfigIngest.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/FilePaths.h"
#include "foundation/HeapPolicy.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/RemoteConfig.h"
#include "store/Predicate.h"

namespace {

using namespace tunora;

const char* const kRememberedKeys[] = {RadioRestAPI::kLastSuccessfulDatesForCallsKey,
                                       "TNRCurrentLocalFirebaseInterestRadioLists",
                                       "TNRCurrentLocalFirebaseInterestPodcastLists",
                                       "TNRCurrentLocalFirebaseHighlights",
                                       "currentLocalFirebasePlaylists",
                                       "currentLocalFirebaseShortlists",
                                       "TNRNumberOfAppStartsForThisVersion"};

// Resident memory now, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Peak resident memory of a process (VmHWM), in MiB; 0 when it cannot be read.
double peakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The development backend's program, started on 127.0.0.1 on a free port and stopped (SIGTERM,
// then waited for) when this ends. What it logged is read back over its control endpoint.
class BackendProcess {
public:
    BackendProcess() = default;
    BackendProcess(const BackendProcess&) = delete;
    BackendProcess& operator=(const BackendProcess&) = delete;
    ~BackendProcess() { stop(); }

    // Empty when the program runs and told its address, else why not.
    std::string start() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
        const char* program = TUNORA_DEV_BACKEND_PROGRAM;
        char* const argv[] = {const_cast<char*>(program), const_cast<char*>("--port"),
                              const_cast<char*>("0"), const_cast<char*>("--bind"),
                              const_cast<char*>("127.0.0.1"), const_cast<char*>("--open"),
                              nullptr};
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with this process, also when it is killed before it can stop it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            dup2(out[1], STDOUT_FILENO);
            execv(program, argv);
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            pid_ = -1;
            return std::string("cannot start ") + program;
        }
        // The first line is the base URL, written once the catalogue is loaded and the
        // socket listens.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[256];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        const auto newline = line.find('\n');
        const auto colon = line.rfind(':', newline);
        if (newline == std::string::npos || colon == std::string::npos)
            return "the backend program did not tell its address";
        baseUrl_ = line.substr(0, newline);
        port_ = std::atoi(baseUrl_.c_str() + colon + 1);
        return {};
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }
    const std::string& baseUrl() const { return baseUrl_; }

    // The requests the backend logged since the last clear (control requests are not
    // logged): a JSON array of {"target", "status", ...}; nil when it did not answer.
    foundation::Value requests() const {
        auto body = exchange("GET");
        if (!body) return {};
        auto parsed = foundation::json::parse(*body);
        return parsed.ok() && parsed.value().isArray() ? parsed.value() : foundation::Value();
    }
    bool clearRequests() const { return exchange("DELETE").has_value(); }

private:
    // One request to the control endpoint, answered on a connection closed after it.
    std::optional<std::string> exchange(const char* method) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = std::string(method) +
                                        " /_control/requests HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        "Connection: close\r\n\r\n";
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size())) {
                char buffer[16384];
                ssize_t n;
                while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
                    answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
        close(fd);
        const auto bodyStart = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.1 2", 0) != 0 || bodyStart == std::string::npos)
            return std::nullopt;
        return answer.substr(bodyStart + 4);
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string baseUrl_;
};

std::size_t requestCount(const BackendProcess& server) {
    const foundation::Value log = server.requests();
    return log.isArray() ? log.count() : 0;
}

bool allIdle(RadioRestAPI& api) {
    for (auto* q :
         {&api.apiOperationQueue(), &api.jsonSaveOperationQueue(), &api.imageOperationQueue(),
          &api.playlistImagesOperationQueue(), &api.bigImagesOperationQueue(),
          &api.sequentialCoreDataSetupOperationQueue(), &api.lastSuccessfulDateForCallQueue()})
        if (q->operationCount() != 0) return false;
    return true;
}

// Empty when every request of the fill was answered with 2xx. A failed run must not count
// as a fill.
std::string verifyAnswers(const BackendProcess& server) {
    const foundation::Value log = server.requests();
    if (!log.isArray()) return "the backend did not list its requests";
    for (const auto& r : log.arrayValue()) {
        const auto status = r["status"].integerValue();
        if (status < 200 || status >= 300)
            return "request " + r["target"].stringValue() + " answered " +
                   std::to_string(status);
    }
    return {};
}

// Empty when the store holds the named stations and podcasts of the top lists: a stalled
// run must not count as a fill. Read from the store alone, so that checking it while the
// fill ends costs no round trip to the backend.
std::string verifyStored(const testing::CatalogueStoreStack& stack) {
    auto named = [&](bool podcast) {
        return stack.em->fetchElementCountForEntity(
            "Station",
            store::Predicate::predicateWithFormat(podcast ? "isPodcastStation = %@ AND name != %@"
                                                          : "isPodcastStation != %@ AND name != %@",
                                                  {true, foundation::Value()}));
    };
    // The radio top list asks for a hundred; of the podcasts the start-up stores the first
    // chart page and the trending list (25).
    constexpr std::size_t kRadios = 100;
    constexpr std::size_t kPodcasts = 25;
    if (const auto radios = named(false); radios < kRadios)
        return "only " + std::to_string(radios) + " named radios stored";
    if (const auto podcasts = named(true); podcasts < kPodcasts)
        return "only " + std::to_string(podcasts) + " named podcasts stored";
    return {};
}

void BM_StartupFill(benchmark::State& state) {
    foundation::shareFewHeapArenas();  // as the program's main does first
    foundation::log::setMinimumLevel(foundation::LogLevel::Error);
    const double residentAtStart = residentMiB();
    BackendProcess server;
    if (const std::string failure = server.start(); !failure.empty()) {
        state.SkipWithError(("dev backend: " + failure).c_str());
        return;
    }
    double workMs = 0;
    double firstFillPeakMiB = 0;
    setenv(TNRAPI::kBackendURLEnv, server.baseUrl().c_str(), 1);
    TNRAPI::resetForTesting();
    std::size_t requests = 0;

    for (auto _ : state) {
        state.PauseTiming();
        const auto root =
            std::filesystem::temp_directory_path() / ("tunora-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        foundation::paths::setRootForTesting(root.string());
        for (const char* key : kRememberedKeys)
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        testing::CatalogueStoreStack stack;
        if (const std::string failure = stack.open(); !failure.empty()) {
            state.SkipWithError(("store did not open: " + failure).c_str());
            break;
        }
        auto api = std::make_shared<RadioRestAPI>();
        RadioRestAPI::setSharedInstanceForTesting(api);
        services::RemoteConfigSettings settings;
        settings.fetchURL = server.baseUrl() + "/remote-config";
        auto ingest = std::make_shared<RemoteConfigIngest>();
        ingest->setRemoteConfig(std::make_shared<services::RemoteConfig>(settings));
        RemoteConfigIngest::setSharedInstanceForTesting(ingest);
        if (!server.clearRequests()) {
            state.SkipWithError("the backend's request log could not be cleared");
            break;
        }
        state.ResumeTiming();

        api->fetchFirebaseRemoteConfig();
        api->fetchTags();
        api->fetchRadioTop100();
        api->fetchRankedPodcastTop100();
        api->fetchPodcastsTrending();
        api->fetchLocalStations();
        api->fetchEditorTips();
        // Done when the queues have stayed idle for a few turns and the store holds what the
        // fill stores: a block on a context's own queue (waiting for the store's write lock)
        // is in none of the operation queues, so idle queues alone can end the fill early.
        int quiet = 0;
        std::string unfilled = "not done within 120 s";
        const auto started = std::chrono::steady_clock::now();
        auto quietSince = started;
        auto done = [&] {
            const bool idle = allIdle(*api) && ingest->isListeningForUpdates();
            if (idle && quiet == 0) quietSince = std::chrono::steady_clock::now();
            quiet = idle ? quiet + 1 : 0;
            if (quiet < 5) return false;
            unfilled = verifyStored(stack);
            return unfilled.empty();
        };
        // Work on the store's and the network's threads does not wake the main loop, whose
        // own wait looks again only every 5 ms: here the turns are at most a millisecond
        // apart, so the idle turns that tell the end do not add their waits to the fill.
        bool filled = false;
        const auto deadline = started + std::chrono::seconds(120);
        while (!filled && std::chrono::steady_clock::now() < deadline)
            filled = foundation::RunLoop::main().runUntil(done, 0.001);

        state.PauseTiming();
        workMs += std::chrono::duration<double, std::milli>(quietSince - started).count();
        if (firstFillPeakMiB == 0) firstFillPeakMiB = peakResidentMiB(getpid());
        // The backend's answers are checked once the fill is over: asking for its request log
        // on every turn that finds the store not yet filled made the backend's answering part
        // of the fill's time.
        std::string failure = filled ? verifyAnswers(server) : unfilled;
        if (failure.empty()) failure = verifyStored(stack);
        // What the fill asks for after it is stored (tag lists, details of outdated
        // stations; some of it sent from notification handlers and context queues) is
        // answered and saved before the teardown: an operation left running would wait for
        // the main thread while the main thread waits for its queue. Untimed.
        {
            auto settledSince = std::chrono::steady_clock::now();
            std::size_t seen = requestCount(server);
            foundation::RunLoop::main().runUntil(
                [&] {
                    const auto now = std::chrono::steady_clock::now();
                    const std::size_t sent = requestCount(server);
                    if (!allIdle(*api) || sent != seen) {
                        seen = sent;
                        settledSince = now;
                    }
                    return now - settledSince > std::chrono::milliseconds(500);
                },
                30);
        }
        requests += requestCount(server);
        RemoteConfigIngest::setSharedInstanceForTesting(nullptr);
        ingest.reset();
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        api.reset();
        EntityManager::setSharedInstanceForTesting(nullptr);
        stack = {};
        foundation::RunLoop::main().runUntilIdle();
        foundation::paths::setRootForTesting("");
        std::filesystem::remove_all(root);
        if (!failure.empty()) {
            state.SkipWithError(("the store was not filled: " + failure).c_str());
            break;
        }
        state.ResumeTiming();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // The application fills once per process: the peak up to the end of the first fill is
    // what its start-up needs. Later fills add library pages first touched then and what the
    // heaps keep of the fills before.
    state.counters["first_fill_peak_rss_MiB"] = firstFillPeakMiB;
    // Before anything ran (the libraries and the benchmark), and the backend program's own peak.
    state.counters["rss_at_start_MiB"] = residentAtStart;
    state.counters["backend_peak_rss_MiB"] = peakResidentMiB(server.pid());
    // Up to the last moment any queue was busy, without the few idle turns that tell the
    // fill has ended.
    state.counters["work_ms"] =
        benchmark::Counter(workMs, benchmark::Counter::kAvgIterations);
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
    server.stop();
    unsetenv(TNRAPI::kBackendURLEnv);
}
BENCHMARK(BM_StartupFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
