// The football route in the launched shell: the match list asks the football service and
// shows the development backend's matches as match rows.
#include <fstream>
#include <set>
#include <string>

#include "LaunchedShell.h"
#include "lists/BundesligaListCell.h"
#include "lists/PlayableTableVC.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"

namespace tunora::shelltest {
namespace {

constexpr const char* kMatchesPath = "/api/sport-league/1-fussball-bundesliga/matches";

class FootballRoute : public LaunchedShell {};

TEST_F(FootballRoute, TheMatchListFetchesTheMatchesAndShowsThemAsMatchRows) {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(delegate->performRoute("showDiscoverBundesliga", ""));
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto* nav = tabs->radioNavController();
    ASSERT_TRUE(nav);

    // Only the list's own refresh asks the football service.
    ASSERT_TRUE(waitForRequest(kMatchesPath)) << "the match list never asked for the matches";

    std::set<std::string> teams;
    std::set<std::string> scores;
    const bool shown = waitFor([&] {
        auto* list = dynamic_cast<PlayableTableVC*>(nav->topViewController());
        if (!list) return false;
        if (auto window = delegate->window()) window->layoutIfNeeded();
        teams.clear();
        scores.clear();
        for (const auto& cell : list->tableView().visibleCells()) {
            auto* row = dynamic_cast<BundesligaListCell*>(cell.get());
            if (!row) continue;
            if (!row->homeTeam().text().empty()) teams.insert(row->homeTeam().text());
            if (!row->awayTeam().text().empty()) teams.insert(row->awayTeam().text());
            if (!row->score().isHidden()) scores.insert(row->score().text());
        }
        // The stations come first with no goals; the scores fetch that ends the ingest
        // writes them.
        return teams.count("Borussia Nordheim") == 1 && scores.count("3 - 2") == 1;
    });
    EXPECT_TRUE(shown) << "teams shown: " << teams.size() << ", scores shown: " << scores.size();
    EXPECT_FALSE(requestsTo("/api/sport-league/1-fussball-bundesliga/score-overview").empty());
    EXPECT_EQ(teams.count("FC Südstadt"), 1u);

    // What the person sees, kept beside the test binary for a look.
    if (auto window = delegate->window()) {
        window->layoutIfNeeded();
        if (auto shot = ui::Renderer::snapshot(*window, 1))
            if (auto png = shot->pngData(); png.ok())
                std::ofstream(std::string(TEST_BINARY_DIR) + "/football_match_list.png",
                              std::ios::binary)
                    .write(reinterpret_cast<const char*>(png.value().data()),
                           static_cast<long>(png.value().size()));
    }
}

}  // namespace
}  // namespace tunora::shelltest
