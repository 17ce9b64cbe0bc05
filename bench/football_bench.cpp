// The football client: one matches fetch with its ingest (logos already cached), against the
// development backend on loopback and a store on disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "catalogue/tests/CatalogueStoreStack.h"
#include "dev-backend/Server.h"
#include "football/Strapi.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "store/Predicate.h"

namespace {

using namespace tunora;

// Runs the fetch on a worker while the main loop delivers the store's notifications.
foundation::Result<std::vector<Match>> fetchOnce(Strapi& strapi) {
    std::optional<foundation::Result<std::vector<Match>>> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(strapi.fetchMatches());
        done = true;
    });
    foundation::RunLoop::main().runUntil([&] { return done.load(); }, 60);
    worker.join();
    foundation::RunLoop::main().runUntilIdle();
    return *result;
}

void BM_MatchesFetchAndIngest(benchmark::State& state) {
    const auto root =
        std::filesystem::temp_directory_path() / ("football_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    foundation::paths::setRootForTesting(root.string());
    devbackend::Server server;
    if (!server.start()) {
        state.SkipWithError(("dev backend: " + server.lastError()).c_str());
        return;
    }
    setenv("TUNORA_BACKEND_URL", server.baseUrl().c_str(), 1);
    {
        testing::CatalogueStoreStack stack;
        if (auto failure = stack.open(); !failure.empty()) {
            state.SkipWithError(("store did not open: " + failure).c_str());
            return;
        }
        auto strapi = std::make_shared<Strapi>();
        Strapi::setSharedInstanceForTesting(strapi);
        // The first run downloads the logos; the measured ones find them cached.
        if (!fetchOnce(*strapi).ok()) {
            state.SkipWithError("the warm-up fetch failed");
            return;
        }
        for (auto _ : state) {
            auto result = fetchOnce(*strapi);
            if (!result.ok() || result->size() != 13 ||
                stack.em->itemsForEntity("Station",
                                         store::Predicate::predicateWithFormat(
                                             "isBundesliga == %@", {foundation::Value(true)}),
                                         stack.main)
                        .size() != 13) {
                state.SkipWithError("the matches were not ingested");
                break;
            }
        }
        Strapi::setSharedInstanceForTesting(nullptr);
        EntityManager::setSharedInstanceForTesting(nullptr);
    }
    server.stop();
    unsetenv("TUNORA_BACKEND_URL");
    foundation::paths::setRootForTesting("");
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_MatchesFetchAndIngest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
