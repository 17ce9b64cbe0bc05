// A list's editing mode in the launched shell: the mini player's bar goes while the list is
// edited (the editing toolbar takes its place) and comes back when editing ends; the header is
// touched to start and to end editing.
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

class EditingMiniPlayer : public LaunchedShell {};

TEST_F(EditingMiniPlayer, TheBarGoesWhileAListIsEditedAndComesBack) {
    ASSERT_TRUE(launch("tunora://widget.tunora.de/radio-abendwind"));
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& bar = tabs->popupBarController().popupBar();
    // The station plays (after its pre-roll ad, which comes over the whole screen and takes
    // every touch while it shows): the bar is up and nothing is presented.
    auto& player = Player::sharedInstance();
    ASSERT_TRUE(waitFor(
        [&] {
            return !bar.isHidden() && player.streamPlayingStatus() == StreamIsPlaying &&
                   !tabs->presentedViewController();
        },
        60))
        << "the mini player never showed, or the ad never ended";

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
    auto touch = [&](ui::View& view) {
        auto window = delegate->window();
        const auto b = view.bounds();
        const auto p = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
    };

    touch(*header());
    ASSERT_TRUE(waitFor([&] { return list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return bar.isHidden(); })) << "the bar stayed while editing";
    // The header's "Done" ends editing.
    ASSERT_TRUE(header());
    EXPECT_FALSE(header()->isHidden());
    touch(*header());
    ASSERT_TRUE(waitFor([&] { return !list->tableView().isEditing(); }));
    EXPECT_TRUE(waitFor([&] { return !bar.isHidden(); })) << "the bar did not come back";
}

}  // namespace
}  // namespace tunora::shelltest
