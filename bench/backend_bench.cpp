// From an empty store, the requests the application sends at start-up, against the
// development backend on loopback, until every answer (and what it asks for in turn: details,
// tag searches, images) is stored. Reports the time per fill and the process's peak memory.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "backend/RadioRestAPI.h"
#include "backend/RemoteConfigIngest.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "foundation/FilePaths.h"
#include "foundation/HeapPolicy.h"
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

// The development backend's HTTP library listens with a backlog of 5. The fill opens about
// eight connections at once, and when the accept thread is slow the kernel drops the extra
// connection attempts; each is retried after TCP's initial one-second time-out, which a real
// backend's queue does not impose. Listening again on the same socket takes a longer queue.
void widenListenQueue(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening)
            ::listen(fd, SOMAXCONN);
    }
}

bool allIdle(RadioRestAPI& api) {
    for (auto* q :
         {&api.apiOperationQueue(), &api.jsonSaveOperationQueue(), &api.imageOperationQueue(),
          &api.playlistImagesOperationQueue(), &api.bigImagesOperationQueue(),
          &api.sequentialCoreDataSetupOperationQueue(), &api.lastSuccessfulDateForCallQueue()})
        if (q->operationCount() != 0) return false;
    return true;
}

// Empty when the fill really happened: every request was answered with 2xx, and the store
// holds the named stations and podcasts of the top lists. A stalled or failed run must not
// count as a fill.
std::string verifyFill(const testing::CatalogueStoreStack& stack,
                       const devbackend::Server& server) {
    for (const auto& r : server.requests())
        if (r.status < 200 || r.status >= 300)
            return "request " + r.target + " answered " + std::to_string(r.status);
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
    devbackend::Config config;
    config.requireToken = false;
    devbackend::Server server(config);
    if (!server.start()) {
        state.SkipWithError(("dev backend: " + server.lastError()).c_str());
        return;
    }
    widenListenQueue(server.port());
    const double residentWithServer = residentMiB();
    double workMs = 0;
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
        server.clearRequests();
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
        const bool filled = foundation::RunLoop::main().runUntil(
            [&] {
                const bool idle = allIdle(*api) && ingest->isListeningForUpdates();
                if (idle && quiet == 0) quietSince = std::chrono::steady_clock::now();
                quiet = idle ? quiet + 1 : 0;
                if (quiet < 5) return false;
                unfilled = verifyFill(stack, server);
                return unfilled.empty();
            },
            120);

        state.PauseTiming();
        workMs += std::chrono::duration<double, std::milli>(quietSince - started).count();
        std::string failure = filled ? verifyFill(stack, server) : unfilled;
        // What the fill asks for after it is stored (tag lists, details of outdated
        // stations; some of it sent from notification handlers and context queues) is
        // answered and saved before the teardown: an operation left running would wait for
        // the main thread while the main thread waits for its queue. Untimed.
        {
            auto settledSince = std::chrono::steady_clock::now();
            std::size_t seen = server.requests().size();
            foundation::RunLoop::main().runUntil(
                [&] {
                    const auto now = std::chrono::steady_clock::now();
                    const std::size_t sent = server.requests().size();
                    if (!allIdle(*api) || sent != seen) {
                        seen = sent;
                        settledSince = now;
                    }
                    return now - settledSince > std::chrono::milliseconds(500);
                },
                30);
        }
        requests += server.requests().size();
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
    // Before the development backend starts (libraries and the benchmark), and once it has
    // loaded its catalogue: the difference is the server's, which the application has not.
    state.counters["rss_at_start_MiB"] = residentAtStart;
    state.counters["rss_with_server_MiB"] = residentWithServer;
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
