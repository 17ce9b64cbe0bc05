// The football client: one matches fetch with its ingest (logos already cached), against the
// development backend on loopback and a store on disk; the match card filled for a match.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "catalogue/tests/CatalogueStoreStack.h"
#include "dev-backend/Server.h"
#include "football/BundesligaTeaserCell.h"
#include "football/Strapi.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "lists/BundesligaListCell.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/PodcastTeaserCards.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/StackView.h"
#include "ui/Window.h"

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

// A root folder, the development backend on loopback, the store on disk and the football
// client made the shared one, its first fetch done (the logos cached); all taken down again,
// whatever the benchmark did.
struct MatchesFetched {
    std::filesystem::path root;
    devbackend::Server server;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<Strapi> strapi;
    std::string problem;  // why the set-up did not stand, or empty

    explicit MatchesFetched(const std::string& name)
        : root(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root);
        foundation::paths::setRootForTesting(root.string());
        if (!server.start()) {
            problem = "dev backend: " + server.lastError();
            return;
        }
        setenv("TUNORA_BACKEND_URL", server.baseUrl().c_str(), 1);
        if (auto failure = stack.open(); !failure.empty()) {
            problem = "store did not open: " + failure;
            return;
        }
        strapi = std::make_shared<Strapi>();
        Strapi::setSharedInstanceForTesting(strapi);
        if (!fetchOnce(*strapi).ok()) problem = "the warm-up fetch failed";
    }
    ~MatchesFetched() {
        foundation::RunLoop::main().runUntilIdle();
        Strapi::setSharedInstanceForTesting(nullptr);
        EntityManager::setSharedInstanceForTesting(nullptr);
        strapi.reset();
        stack.em.reset();
        stack.main.reset();
        stack.coordinator.reset();
        server.stop();
        unsetenv("TUNORA_BACKEND_URL");
        foundation::paths::setRootForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_MatchesFetchAndIngest(benchmark::State& state) {
    // The warm-up run downloads the logos; the measured ones find them cached.
    MatchesFetched f("football_bench");
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    for (auto _ : state) {
        auto result = fetchOnce(*f.strapi);
        if (!result.ok() || result->size() != 13 ||
            f.stack.em
                    ->itemsForEntity("Station",
                                     store::Predicate::predicateWithFormat(
                                         "isBundesliga == %@", {foundation::Value(true)}),
                                     f.stack.main)
                    .size() != 13) {
            state.SkipWithError("the matches were not ingested");
            break;
        }
    }
}
BENCHMARK(BM_MatchesFetchAndIngest)->Unit(benchmark::kMillisecond)->UseRealTime();

// One match cell filled per iteration, going through the stored matches (the conference
// entry, live, finished and upcoming ones): the teaser's card laid out (argument 0), as the
// carousel does while it pages, or the match list's row (argument 1), as the list does while
// it scrolls.
void BM_MatchCellFill(benchmark::State& state) {
    ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    MatchesFetched f("football_cell_bench");
    if (!f.problem.empty()) {
        state.SkipWithError(f.problem.c_str());
        return;
    }
    const auto matches = f.strapi->cachedBundesligaMatches();
    const bool row = state.range(0) == 1;
    auto window = ui::Window::create({0, 0, 390, row ? 844.0 : 164.0});
    auto cell = std::make_shared<BundesligaTeaserCell>(ui::Rect{0, 0, 390, 164});
    std::shared_ptr<PlayableTableVC> list;
    std::vector<ui::IndexPath> rows;
    if (row) {
        PlayableTableVC::registerScenes();
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
        list = PlayableTableVC::instantiate();
        list->setIsLongVersion(true);
        list->setFetchEntityName("Station");
        list->setFetchPredicate(
            store::Predicate::predicateWithFormat("isBundesliga = %@", {foundation::Value(true)}));
        list->setSortDescriptors({store::SortDescriptor("matchStartDate", true),
                                  store::SortDescriptor("matchId", true)});
        list->setIsBundesliga(true);
        list->setFetchLimit(10000);
        list->setModuleContentType(1);
        list->setModuleListType(31);
        window->setRootViewController(ui::NavigationController::create(list));
        window->makeKeyAndVisible();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        foundation::RunLoop::main().runUntilIdle();
        auto& table = list->tableView();
        for (long s = 0; s < list->numberOfSectionsInTableView(table); ++s)
            for (long r = 0; r < list->numberOfRowsInSection(table, s); ++r) rows.push_back({s, r});
        if (rows.size() != matches.size()) {
            state.SkipWithError("the match list did not show the matches");
            return;
        }
    } else {
        window->addSubview(cell);
    }
    std::size_t i = 0, filled = 0;
    for (auto _ : state) {
        if (row) {
            auto filledRow = list->cellForRowAtIndexPath(list->tableView(), rows[i % rows.size()]);
            auto* match = dynamic_cast<BundesligaListCell*>(filledRow.get());
            if (match &&
                (!match->homeTeam().text().empty() || !match->conferenceTitle().isHidden()))
                ++filled;
        } else {
            const auto& match = matches[i % matches.size()];
            PodcastTeaserCards::configureMatchCell(*cell, match, static_cast<long>(i % 12),
                                                   matches);
            window->layoutIfNeeded();
            // The card shows its match: club names, or the conference's logo pairs.
            if (!cell->conferenceLogos().arrangedSubviews().empty() ||
                !cell->homeTeam().text().empty())
                ++filled;
        }
        ++i;
    }
    if (filled != i) state.SkipWithError("a cell was not filled");
    state.counters["cells"] = static_cast<double>(i);
    if (row) window->setRootViewController(nullptr);
    list.reset();
    window.reset();
    cell.reset();
    foundation::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_MatchCellFill)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
