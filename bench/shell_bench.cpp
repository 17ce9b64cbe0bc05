// Cold start of the application: from the start of the program to the first rendered frame
// of the root tab bar, headless, with a store already filled (the program reports the time
// it measured from its own start; the benchmark checks that the frame was drawn).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/RunLoop.h"
#include "store/FetchRequest.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"

namespace {

namespace fs = std::filesystem;

// Used both to generate the stations and to check the count in the store, so the two cannot drift
// apart.
constexpr int kStations = 2000;

// Builds a JSON array by hand, with a comma before each element but the first. A count of 0 gives
// "[]". Element 7 has the id "station-7", rank 7 and a stream ending in "station-7.mp3".
std::string stationsAnswer(int count) {
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string id = "station-" + n;
        if (i) json += ",";
        json += "{\"id\":\"" + id + "\",\"name\":\"Station " + n + "\",";
        json += "\"stationType\":\"radio_station\",\"lastModified\":1717500000,";
        json +=
            "\"country\":\"Germany\",\"city\":\"Hamburg\",\"hasValidStreams\":true,\"rank\":" + n +
            ",";
        json += "\"genres\":[\"Pop\"],\"streams\":[{\"url\":\"http://127.0.0.1/" + id + ".mp3\"}]}";
    }
    return json + "]";
}

// A data root with a filled store, and the development backend.
struct Setup {
    std::string home;
    std::unique_ptr<devbackend::Server> server;
    std::string error;

    // Failures are left in error instead of being thrown, and the benchmark reads it before its
    // first start. If the store does not open, the constructor returns early and server stays
    // null.
    Setup() {
        char tmpl[] = "/tmp/tunora-shell-bench-XXXXXX";
        // mkdtemp replaces the X characters in tmpl itself, so the template must be a writable
        // array.
        home = ::mkdtemp(tmpl);
        ::setenv("TUNORA_HOME", home.c_str(), 1);
        // This process writes the store through this root, while the measured program is given the
        // same folder in TUNORA_HOME.
        foundation::paths::setRootForTesting(home);
        const std::string docs = foundation::paths::documentsDirectory();
        foundation::paths::ensureDirectory(docs);
        {
            // The store and both of its users are local to this block, so this process lets go of
            // them before the program is started on the same file.
            auto opened = store::Store::open(docs + "/" + tunora::CatalogueModel::kStoreFileName,
                                             tunora::CatalogueModel::model());
            if (!opened) {
                error = opened.error().description();
                return;
            }
            auto em = std::make_shared<tunora::EntityManager>();
            em->setPersistentStoreCoordinator(opened.value());
            em->saveStations(foundation::json::parse(stationsAnswer(kStations)).value(), false, "");
            // Work that the save left on the main loop is finished before the count below.
            foundation::RunLoop::main().runUntilIdle();
            // A second context does the counting, so the answer does not depend on objects held by
            // the entity manager.
            auto check = store::ManagedObjectContext::create(
                store::ManagedObjectContext::ConcurrencyType::MainQueue);
            check->setPersistentStoreCoordinator(opened.value());
            store::FetchRequest request("Station");
            request.setResultType(store::FetchRequest::ResultType::Count);
            auto counted = check->executeFetchRequest(request);
            if (!counted || counted->count < kStations) error = "the store was not filled";
        }
        devbackend::Config config;
        config.requireToken = false;
        server = std::make_unique<devbackend::Server>(config);
        if (!server->start()) error = server->lastError();
    }
    ~Setup() {
        // The server is null when the constructor returned early.
        if (server) server->stop();
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor.
        fs::remove_all(home, ec);
    }
};

// Runs the program once; the milliseconds it reported, or a negative value.
double startOnce(const Setup& setup, std::string* output) {
    // popen reads only standard output, so 2>&1 brings the program's error messages into the same
    // text. The bus address names a path that should not exist, which keeps the program off the
    // session bus of the desktop.
    const std::string cmd =
        "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent TUNORA_HOME=" + setup.home +
        " TUNORA_BACKEND_URL=" + setup.server->baseUrl() +
        " " + std::string(TUNORA_VANTRA_PROGRAM) + " --headless --exit-after-first-frame 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) *output += buf;
    // The output has been read to its end by now, so the program cannot be stuck writing to a full
    // pipe while this waits for it.
    const int status = ::pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto at = output->find("First frame of the tab bar after ");
    if (at == std::string::npos) return -1;
    double ms = -1;
    int w = 0, h = 0;
    // A line with "after 412.5 ms (390x844)" gives 412.5, 390 and 844. If the text breaks off
    // before the size, w or h stays 0 and the result is -1 even though a time was read.
    std::sscanf(output->c_str() + at, "First frame of the tab bar after %lf ms (%dx%d)", &ms, &w,
                &h);
    return (w > 0 && h > 0) ? ms : -1;
}

void BM_ColdStartToTabBar(benchmark::State& state) {
    // Being static, the filled store and the server are made once and last until the process
    // exits, however often the library calls this function.
    static Setup setup;
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    {
        std::string warm;
        startOnce(setup, &warm);  // the first start of a data root does its one-time work
    }
    for (auto _ : state) {
        std::string output;
        const double ms = startOnce(setup, &output);
        if (ms < 0) {
            // The first 400 characters of the output go into the message, so that the program's
            // own error shows in the report.
            state.SkipWithError(("no tab bar frame: " + output.substr(0, 400)).c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_ColdStartToTabBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
