// The football route in the launched shell: the match list asks the football service and
// shows the development backend's matches as match rows.
#include <set>
#include <string>

#include "LaunchedShell.h"
#include "lists/BundesligaListCell.h"
#include "lists/PlayableTableVC.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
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
    std::string anyScore;
    const bool shown = waitFor([&] {
        auto* list = dynamic_cast<PlayableTableVC*>(nav->topViewController());
        if (!list) return false;
        if (auto window = delegate->window()) window->layoutIfNeeded();
        teams.clear();
        anyScore.clear();
        for (const auto& cell : list->tableView().visibleCells()) {
            auto* row = dynamic_cast<BundesligaListCell*>(cell.get());
            if (!row) continue;
            if (!row->homeTeam().text().empty()) teams.insert(row->homeTeam().text());
            if (!row->awayTeam().text().empty()) teams.insert(row->awayTeam().text());
            if (!row->score().isHidden() && !row->score().text().empty())
                anyScore = row->score().text();
        }
        return teams.count("Borussia Nordheim") == 1 && !anyScore.empty();
    });
    EXPECT_TRUE(shown) << "teams shown: " << teams.size() << ", a score: '" << anyScore << "'";
    EXPECT_EQ(teams.count("FC Südstadt"), 1u);
}

}  // namespace
}  // namespace tunora::shelltest
