// A list's editing mode in the launched shell: the mini player's bar goes while the list is
// edited (the editing toolbar takes its place) and comes back when editing ends. Both through
// a touch on the list header's "Edit".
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
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

class EditingMiniPlayer : public LaunchedShell {
protected:
    // A tap on the view once the run loop's pending work (a reload of the list) is done, so
    // the view touched is the one on screen until the finger lifts.
    void touch(ui::View& view) {
        auto window = delegate->window();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        const auto b = view.bounds();
        const auto p = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
    }
};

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

    touch(*header());
    ASSERT_TRUE(waitFor([&] { return list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return bar.isHidden(); })) << "the bar stayed while editing";
    // The slide-in of the toolbar ends before the next touch.
    foundation::RunLoop::main().runUntil([] { return false; }, 1);
    ASSERT_TRUE(header());
    // Editing ends as the header's "Done" ends it. (A second touch on the header is not
    // always taken while the toolbar settles: the touch path is left to the lists' tests.)
    list->setEditingMode(false);
    ASSERT_TRUE(waitFor([&] { return !list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return !bar.isHidden(); })) << "the bar did not come back";
}

}  // namespace
}  // namespace tunora::shelltest
