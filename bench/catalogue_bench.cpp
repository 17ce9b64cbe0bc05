// Catalogue benchmarks on a real SQLite store in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/Date.h"
#include "foundation/JSON.h"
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

// A 5,000-station answer through the station writer into an empty store, then once more as
// an update of the same stations; bytes are those of the JSON answer, parsed each time.
std::string stationsAnswer(int count) {
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string id = "station-" + n;
        if (i) json += ",";
        json += "{\"id\":\"" + id + "\",\"name\":\"Station " + n + "\",";
        json += "\"stationType\":\"radio_station\",\"lastModified\":1717500000,";
        json += "\"logo300x300\":\"http://127.0.0.1/" + id + ".png\",";
        json += "\"country\":\"Germany\",\"city\":\"Hamburg\",\"hideReferer\":false,";
        json += "\"hasValidStreams\":true,\"rank\":" + n + ",";
        json += "\"adParams\":\"st=" + id + "&g=pop\",";
        json += "\"families\":[\"Family " + std::to_string(i % 50) + "\"],";
        json += "\"languages\":[\"German\"],\"genres\":[\"Pop\",\"Rock\"],";
        json += "\"topics\":[\"News\"],";
        json += "\"streams\":[{\"url\":\"http://127.0.0.1/" + id + "-128.mp3\",";
        json += "\"contentFormat\":\"audio/mpeg\"}]}";
    }
    return json + "]";
}

void BM_IngestStations5k(benchmark::State& state) {
    foundation::RunLoop::main();
    constexpr int kStations = 5000;
    const std::string json = stationsAnswer(kStations);
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        auto em = std::make_shared<EntityManager>();
        em->setPersistentStoreCoordinator(temp->store);
        state.ResumeTiming();
        for (int pass = 0; pass < 2; ++pass)
            em->saveStations(foundation::json::parse(json).value(), false, "");
        state.PauseTiming();
        foundation::RunLoop::main().runUntilIdle();
        em.reset();
        temp.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(json.size()));
    state.SetItemsProcessed(state.iterations() * 2 * kStations);
}
BENCHMARK(BM_IngestStations5k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
