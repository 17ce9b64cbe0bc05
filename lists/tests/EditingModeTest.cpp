// Editing the listener's lists: mark all, delete by list type, the download confirmations.
#include "../../catalogue/tests/MirrorTestSupport.h"
#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "lists/ModuleHeaderView.h"
#include "lists/StationListHeaderCell.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/EditToolbarView.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Marks rows in the list module, deletes them and leaves editing mode, then checks the table, the
// listener's lists and the episodes' flags. The fixture swaps in a client that also records the
// upload of podcast subscriptions, and clears the stored flag that goes with it around each test.
// The tests press the toolbar's buttons or call the module's handlers directly. Favourites go as
// soon as delete is pressed, downloads only after an alert has been confirmed. Leaving editing
// mode takes time, so settle(1) comes before checks on what follows it.
class CountingAPI : public RecordingAPI {
public:
    // Records the call and does not pass it on, so a test can tell one upload from several and
    // nothing is sent.
    void sendPodcastSubscriptions() override { record("sendSubscriptions"); }
};

class EditingModeTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The base set-up has run by now, so this client replaces the one in use. `recording` and
        // `api` point at the same object, and a call can be counted through either.
        api = std::make_shared<CountingAPI>();
        recording = api;
        useClient(api);
        // User defaults outlive a test. A flag left set would let the check for it pass without
        // any podcast having been deleted.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kNeedToSend);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kNeedToSend);
        ListTest::TearDown();
    }
    // Builds a shown, editable list from one of the listener's sets. Type 4 is used with the
    // favourite podcasts and takes content type 2; other types, such as 3 for the favourite
    // stations, take 1. Everything is set before show(), so the first display already has the
    // right rows and type.
    std::shared_ptr<PlayableTableVC> favourites(long long type, store::MutableOrderedSet set) {
        auto module = stationList({});
        module->setPlayableElements(PlayableElements(std::move(set)));
        module->setModuleListType(type);
        module->setModuleContentType(type == 4 ? 2 : 1);
        module->setAllowUserEditing(true);
        return show(module);
    }
    static constexpr const char* kNeedToSend = "TNRNeedToSendPodcastNewEpisodeSubscriptions";
    std::shared_ptr<CountingAPI> api;
};

TEST_F(EditingModeTest, MarkAllTwiceAndAcrossSessions) {
    auto rows = stations(4);
    for (const auto& s : rows) em->favoriteStations()->addObject(s);
    save();
    auto module = favourites(3, *em->favoriteStations());
    module->setEditingMode(true);
    ASSERT_TRUE(module->editingToolbar());
    auto del = module->editingToolbar()->deleteBtn();
    // Nothing is marked when editing starts, so delete has nothing to work on and must be
    // disabled.
    EXPECT_FALSE(del->isEnabled());
    module->editingToolbar()->markAllBtn()->sendActionsForControlEvents(
        ui::ControlEventTouchUpInside);
    EXPECT_EQ(module->tableView().indexPathsForSelectedRows().size(), 4u);
    EXPECT_TRUE(module->allItemsSelected());
    EXPECT_TRUE(del->isEnabled());
    // A row unmarked by hand: not all rows are marked any more.
    module->tableView().deselectRowAtIndexPath({0, 1}, false);
    // The row above was unmarked by code, so the delegate method that a listener's tap would lead
    // to is called by hand. It is how the module learns that three of the four rows are left.
    module->didDeselectRowAtIndexPath(module->tableView(), {0, 1});
    EXPECT_FALSE(module->allItemsSelected());
    // With only some rows marked the press clears them; it does not add the missing one.
    module->handleMarkAll();
    EXPECT_TRUE(module->tableView().indexPathsForSelectedRows().empty());
    module->handleMarkAll();  // selects all again
    module->setEditingMode(false);
    settle(1);
    EXPECT_FALSE(module->editingToolbar());
    // The next session's first press deselects.
    module->setEditingMode(true);
    // The toggle keeps its state from one session to the next. The last press of the first session
    // selected all, so this one is the deselecting press.
    module->handleMarkAll();
    EXPECT_FALSE(module->shouldMarkAll());
    EXPECT_TRUE(module->tableView().indexPathsForSelectedRows().empty());
}

TEST_F(EditingModeTest, ThreeFavouritePodcastsDeletedSendTheSubscriptionsOnce) {
    std::vector<store::ManagedObjectPtr> pods;
    for (int i = 0; i < 3; ++i) {
        auto p = station("pod-" + std::to_string(i), "Pod", true);
        // The podcasts start with the push flag on, so that deleting them has a subscription to
        // end. The one that is kept is never given the flag.
        p->setValueForKey("pushNewEpisodes", Value(true));
        em->favoritePodcasts()->addObject(p);
        pods.push_back(p);
    }
    auto kept = station("kept", "Kept", true);
    em->favoritePodcasts()->addObject(kept);
    save();
    auto module = favourites(4, *em->favoritePodcasts());
    module->setEditingMode(true);
    // The set keeps the order of adding, so rows 0 to 2 are the three podcasts and row 3 is the
    // one that stays.
    for (long row = 0; row < 3; ++row)
        module->tableView().selectRowAtIndexPath(ui::IndexPath{0, row}, false,
                                                 ui::TableViewScrollPosition::None);
    // Rows selected by code do not go through the module's selection handler here, so the toolbar
    // is brought up to date before its delete button is used.
    module->updateEditingBars();
    module->editingToolbar()->deleteBtn()->sendActionsForControlEvents(
        ui::ControlEventTouchUpInside);
    settle(1);
    EXPECT_EQ(em->favoritePodcasts()->count(), 1u);
    EXPECT_EQ(em->favoritePodcasts()->objectAtIndex(0), kept);
    for (const auto& p : pods) EXPECT_FALSE(p->valueForKey("pushNewEpisodes").boolValue());
    // Three podcasts, one upload: the subscriptions are sent once for the whole deletion and not
    // for each row.
    EXPECT_EQ(api->count("sendSubscriptions"), 1u);
    // The client here only records and reports no success, so the mark that an upload is still due
    // stays set.
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(kNeedToSend));
    EXPECT_FALSE(module->tableView().isEditing());
    // Gone from the store on disk too, once saved.
    save();
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->objectsValueForKey("favoritePodcasts").size(), 1u);
}

TEST_F(EditingModeTest, DownloadConfirmationKeepsTheMarkedEpisodesByID) {
    std::vector<store::ManagedObjectPtr> eps;
    for (int i = 0; i < 3; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("dl-" + std::to_string(i)));
        e->setValueForKey("downloaded", Value(true));
        eps.push_back(e);
    }
    save();
    auto module = stationList(eps);
    module->setModuleListType(6);
    module->setModuleContentType(3);
    module->setAllowUserEditing(true);
    show(module);
    module->setEditingMode(true);
    // Row 1 is dl-1, the only episode that may change in this test.
    module->tableView().selectRowAtIndexPath(ui::IndexPath{0, 1}, false,
                                             ui::TableViewScrollPosition::None);
    module->handleDeleteMarkedElements();
    settle();
    // The alert is held by an owning pointer, so it stays alive while its own action runs. If
    // nothing is presented, the null goes through to the assertion instead of being dereferenced.
    auto* top = nav->presentedViewController();
    auto alert =
        top ? std::dynamic_pointer_cast<ui::AlertController>(top->shared_from_this()) : nullptr;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), foundation::LocalizedString("tnr_label_alert_delete_episode"));
    // The rows change while the alert is open (a download finished elsewhere).
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{eps[2]}));
    // The table now has a single row, dl-2, while the marked row was number 1. A deletion that
    // went by row would miss or hit the wrong episode; one that goes by id still finds dl-1.
    module->tableView().reloadData();
    // The first action confirms and the second cancels. The module's answer depends on this order
    // of the actions.
    alert->actions()[0]->trigger();
    settle(1);
    EXPECT_TRUE(eps[0]->valueForKey("downloaded").boolValue());
    EXPECT_FALSE(eps[1]->valueForKey("downloaded").boolValue());
    // A deleted download keeps its object in the store. Its downloaded flag goes off and
    // manuallyDeleted goes on.
    EXPECT_TRUE(eps[1]->valueForKey("manuallyDeleted").boolValue());
    EXPECT_TRUE(eps[2]->valueForKey("downloaded").boolValue());
}

TEST_F(EditingModeTest, TwoMarkedDownloadsTakeThePluralMessage) {
    std::vector<store::ManagedObjectPtr> eps;
    for (int i = 0; i < 2; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("pl-" + std::to_string(i)));
        e->setValueForKey("downloaded", Value(true));
        eps.push_back(e);
    }
    save();
    auto module = stationList(eps);
    module->setModuleListType(6);
    module->setModuleContentType(3);
    module->setAllowUserEditing(true);
    show(module);
    module->setEditingMode(true);
    module->handleMarkAll();
    // The text depends on the number marked: two take the plural key, while the single episode in
    // the test before takes the singular one. Nothing is deleted until an action of the alert
    // runs.
    module->handleDeleteMarkedElements();
    settle();
    auto* top = nav->presentedViewController();
    auto alert =
        top ? std::dynamic_pointer_cast<ui::AlertController>(top->shared_from_this()) : nullptr;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), foundation::LocalizedString("tnr_label_alert_delete_episodes"));
    // Cancelling leaves the rows marked and the list editing.
    alert->actions()[1]->trigger();
    settle();
    EXPECT_TRUE(module->tableView().isEditing());
    EXPECT_EQ(module->tableView().indexPathsForSelectedRows().size(), 2u);
    EXPECT_TRUE(eps[0]->valueForKey("downloaded").boolValue());
}

TEST_F(EditingModeTest, LastPlayedStationsAnnounceAfterTheToolbarLeft) {
    auto module = stationList(stations(2));
    module->setModuleListType(14);
    module->setAllowUserEditing(true);
    show(module);
    module->setEditingMode(true);
    // The toolbar's arrival is over before the counter starts, so only what leaving the editing
    // mode causes is counted.
    settle(1);
    // The counter listens to this module as sender, so the same notification from elsewhere does
    // not add to it.
    testing::NotificationCounter lastPlayed("LastPlayedUpdate", module.get());
    module->setEditingMode(false);
    // The post must not come from within setEditingMode(false). It is 0 right after the call and 1
    // once the time for the toolbar to leave has passed.
    EXPECT_EQ(lastPlayed.count, 0);
    settle(1);
    EXPECT_EQ(lastPlayed.count, 1);
}

// The window resized while editing (turned, or its edge dragged): the toolbar keeps the
// window's width and bottom, and a touch on its delete button reaches the button.
TEST_F(EditingModeTest, TheToolbarFollowsTheWindowWhenItIsResized) {
    auto rows = stations(3);
    for (const auto& s : rows) em->favoriteStations()->addObject(s);
    save();
    auto module = favourites(3, *em->favoriteStations());
    module->setEditingMode(true);
    settle(1);
    ASSERT_TRUE(module->editingToolbar());
    auto& bar = *module->editingToolbar();
    // Taken once before the window changes: the bar may move and widen, but its height must stay
    // the same through every size.
    const double h = bar.frame().height();
    ASSERT_GT(h, 0);
    // One wide and low, one in between, one tall. At 844 by 390 the bar must be 844 wide with its
    // lower edge at 390.
    struct Size {
        double width, height;
    } sizes[] = {{844, 390}, {600, 500}, {390, 844}};
    for (const auto& size : sizes) {
        window->setFrame({0, 0, size.width, size.height});
        settle();
        // The frame is compared in the window's coordinates, as the bar's own frame only says
        // where it lies in its superview.
        const auto frame = bar.convertRectToView(bar.bounds(), window.get());
        EXPECT_DOUBLE_EQ(frame.minX(), 0) << size.width;
        EXPECT_DOUBLE_EQ(frame.width(), size.width) << size.width;
        EXPECT_DOUBLE_EQ(frame.maxY(), size.height) << size.width;
        EXPECT_DOUBLE_EQ(frame.height(), h) << size.width;
    }
    // A further size, so that the touch is tried right after a resize and not at one of the sizes
    // measured above.
    window->setFrame({0, 0, 700, 600});
    settle();
    module->tableView().selectRowAtIndexPath(ui::IndexPath{0, 1}, false,
                                             ui::TableViewScrollPosition::None);
    module->didSelectRowAtIndexPath(module->tableView(), {0, 1});
    auto del = bar.deleteBtn();
    ASSERT_TRUE(del->isEnabled());
    const auto b = del->bounds();
    const auto p = del->convertPointToView({b.midX(), b.midY()}, window.get());
    // A button can lie in the right place and still miss its touches when a view above it has kept
    // its old bounds. The hit test settles that before the touch is sent.
    ASSERT_EQ(window->hitTest(p), del.get());
    window->sendTouch(1, ui::TouchPhase::Began, p);
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    settle(1);
    EXPECT_FALSE(module->tableView().isEditing());
    ASSERT_EQ(em->favoriteStations()->count(), 2u);
    // Row 1 was marked, so the first and third stations remain, in their old order.
    EXPECT_EQ(em->favoriteStations()->objectAtIndex(0), rows[0]);
    EXPECT_EQ(em->favoriteStations()->objectAtIndex(1), rows[2]);
}

// The parameter chooses the appearance: true is dark, false is light.
class EditingSnapshot : public EditingModeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EditingSnapshot, MarkedRowsWithTheToolbar) {
    // Image directory and style are set before the module is built, so its cells and toolbar have
    // them from their first layout.
    ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
    for (const auto& s : stations(4)) em->favoriteStations()->addObject(s);
    save();
    auto module = favourites(3, *em->favoriteStations());
    module->setEditingMode(true);
    module->tableView().selectRowAtIndexPath(ui::IndexPath{0, 1}, false,
                                             ui::TableViewScrollPosition::None);
    module->updateEditingBars();
    // Waits until the toolbar has arrived, as a picture taken on the way would differ from run to
    // run.
    settle(1);
    window->layoutIfNeeded();
    // The name picks the reference picture: "editing_dark" for true, "editing_light" for false.
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                    std::string("editing") + (GetParam() ? "_dark" : "_light"));
}

// The generator gives the cases readable names, so the dark one is listed as
// Appearance/EditingSnapshot.MarkedRowsWithTheToolbar/Dark and not under a number.
INSTANTIATE_TEST_SUITE_P(Appearance, EditingSnapshot, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

// The downloads' fetch is rebuilt (a download was deleted) while the listener scrolls: the
// reload waits for the scroll to end, the header's count does not.
TEST_F(EditingModeTest, TheHeaderCountFollowsARebuiltFetchAlsoWhileScrolling) {
    std::vector<store::ManagedObjectPtr> eps;
    for (int i = 0; i < 3; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("dl-" + std::to_string(i)));
        e->setValueForKey("downloaded", Value(true));
        eps.push_back(e);
    }
    save();
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(6);
    module->setModuleContentType(3);
    module->setListName("Downloads");
    module->setIsLongVersion(true);
    module->setAllowUserEditing(true);
    module->setFetchLimit(100);
    module->setFetchEntityName(std::string("PodcastEpisode"));
    module->setFetchPredicate(store::Predicate::predicateWithFormat("downloaded == YES"));
    module->setSortDescriptors({store::SortDescriptor("id", true)});
    show(module);
    ASSERT_TRUE(module->headerCell());
    auto& name = *module->headerCell()->headerView()->nameLabel();
    // A copy of the text, since `name` refers to the live label, which changes below.
    const std::string three = name.text();
    auto& table = module->tableView();
    // The scroll is played through the delegate calls alone, without touches. From here to the end
    // of dragging the module takes the table as being scrolled.
    module->scrollViewWillBeginDragging(table);
    // The first episode no longer matches the predicate, so the rebuilt fetch finds two rows
    // instead of three.
    eps[0]->setValueForKey("downloaded", Value(false));
    save();
    module->resetFetchedResultsControllerAndReload();
    settle();
    // The module notes the reload it left out, so that it can be made up for when the scroll ends.
    EXPECT_TRUE(module->tableDidSkipReload());
    const std::string during = name.text();
    EXPECT_NE(during, three);
    // The false says that the table does not glide on, so the scroll ends here and the waiting
    // reload may run.
    module->scrollViewDidEndDragging(table, false);
    settle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(name.text(), during) << "the count the reload shows";
}

}  // namespace
}  // namespace tunora::liststest
