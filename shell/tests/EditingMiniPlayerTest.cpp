// A list's editing mode in the launched shell: the mini player's bar goes while the list is
// edited (the editing toolbar takes its place) and comes back when editing ends. The header's
// tap starts editing as its touch does (the touch itself is the lists' X11 tests' subject).
#include <gtest/gtest.h>

#include "LaunchedShell.h"
#include "lists/ModuleHeaderView.h"
#include "lists/PlayableTableVC.h"
#include "lists/StationListHeaderCell.h"
#include "store/ManagedObject.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

class EditingMiniPlayer : public LaunchedShell {};

TEST_F(EditingMiniPlayer, TheBarGoesWhileAListIsEditedAndComesBack) {
    ASSERT_TRUE(launch("tunora://widget.tunora.de/radio-abendwind"));
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& bar = tabs->popupBarController().popupBar();
    // Something played: the bar is up.
    ASSERT_TRUE(waitFor([&] { return !bar.isHidden(); }, 60)) << "the mini player never showed";

    auto list = PlayableTableVC::instantiate();
    list->setModuleListType(14);
    list->setModuleContentType(1);
    list->setListName("Recently played");
    list->setAllowUserEditing(true);
    list->setIsLongVersion(true);
    auto station = EntityManager::sharedInstance().stationForSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(station);
    list->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{station}));
    auto* nav = tabs->radioNavController();
    ASSERT_TRUE(nav);
    nav->pushViewController(list, false);
    auto header = [&]() -> ui::Label* {
        delegate->window()->layoutIfNeeded();
        auto cell = list->headerCell();
        auto* view = cell ? cell->headerView() : nullptr;
        return view ? view->showAllLabel() : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return header() && !header()->isHidden(); }));

    list->headerCell()->tap();
    ASSERT_TRUE(waitFor([&] { return list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return bar.isHidden(); })) << "the bar stayed while editing";
    // The header's "Done" ends editing.
    ASSERT_TRUE(header());
    EXPECT_FALSE(header()->isHidden());
    list->headerCell()->tap();
    ASSERT_TRUE(waitFor([&] { return !list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return !bar.isHidden(); })) << "the bar did not come back";
}

}  // namespace
}  // namespace tunora::shelltest
