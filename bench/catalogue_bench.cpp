// Catalogue benchmarks on a real SQLite store in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"

namespace {

using tunora::EntityManager;

struct TempStore {
    TempStore() {
        char tmpl[] = "/tmp/catalogue-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        store = store::Store::open(dir + "/Model.sqlite", tunora::CatalogueModel::model()).value();
    }
    ~TempStore() {
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::shared_ptr<store::Store> store;
};

// 10,000 look-up-or-create calls for new stations in one private context, then a save.
void BM_LookupOrCreateStations10k(benchmark::State& state) {
    foundation::RunLoop::main();
    constexpr int kStations = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        auto em = std::make_shared<EntityManager>();
        em->setPersistentStoreCoordinator(temp->store);
        auto context = em->createPrivateContext();
        state.ResumeTiming();
        context->performAndWait([&] {
            for (int i = 0; i < kStations; ++i)
                benchmark::DoNotOptimize(em->stationWithSubdomain("station-" + std::to_string(i),
                                                                  context, true, false, 0));
            em->saveLocalContext(context);
        });
        state.PauseTiming();
        context.reset();
        em.reset();
        temp.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_LookupOrCreateStations10k)->Unit(benchmark::kMillisecond);

// The recents query over 50,000 stations, 2,000 of them played.
void BM_RecentsQuery(benchmark::State& state) {
    foundation::RunLoop::main();
    TempStore temp;
    auto em = std::make_shared<EntityManager>();
    em->setPersistentStoreCoordinator(temp.store);
    auto seed = em->createPrivateContext();
    seed->performAndWait([&] {
        const auto start = foundation::Date::fromTimeIntervalSince1970(1.7e9);
        for (int i = 0; i < 50000; ++i) {
            auto s = seed->insertNewObjectForEntityForName("Station");
            s->setValueForKey("subdomain", foundation::Value("station-" + std::to_string(i)));
            s->setValueForKey("name", foundation::Value("Station " + std::to_string(i)));
            if (i % 25 == 0)
                s->setValueForKey("lastPlayed",
                                  foundation::Value(start.dateByAddingTimeInterval(i)));
        }
        em->saveLocalContext(seed);
    });
    auto main = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(temp.store);
    em->setMainContext(main);
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = em->listRecentlyPlayedRadios();
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(found);
    foundation::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_RecentsQuery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
