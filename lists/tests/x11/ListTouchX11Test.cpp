// The list module in the SDL window on a private X display, driven through XTEST as a person
// would: a pull asks for the data again, a header click pushes the long version, a carousel
// drag comes to rest on an item.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "../../../catalogue/tests/CatalogueStoreStack.h"
#include "../ListTestSupport.h"
#include "foundation/RunLoop.h"
#include "lists/CarouselRow.h"
#include "lists/PlayableTableVC.h"
#include "store/MutableOrderedSet.h"
#include "testsupport/XInput.h"
#include "testsupport/XvfbDisplay.h"
#include "toolkit/EditToolbarView.h"
#include "toolkit/IndexedCollectionView.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace tunora::liststest {
namespace {

using foundation::RunLoop;
using testsupport::XInput;

// Fixture that gives each test its own X display, temporary path root, store stack and recording
// API. A test builds a module, shows it with open() and then sends real pointer events at points
// that sx() and sy() turn into screen positions. Those events take effect only while the main run
// loop runs, so the checks follow a runUntil() on the state they expect.
class ListTouchX11 : public ::testing::Test {
protected:
    // A display that cannot start skips the test instead of failing it. The path root is switched
    // before the stack opens, so that paths looked up from then on lie in the temporary directory.
    void SetUp() override {
        if (auto why = display.start(); !why.empty()) GTEST_SKIP() << why;
        input = std::make_unique<XInput>(display.name());
        ASSERT_TRUE(input->isOpen()) << input->error();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/lists-x11-XXXXXX";
        root = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root);
        ASSERT_TRUE(stack.open().empty());
        RadioRestAPI::setSharedInstanceForTesting(api);
        PlayableTableVC::registerScenes();
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
    }
    // GoogleTest calls this after a skip or a failed assertion in SetUp as well, so host, nav and
    // window may still be null.
    void TearDown() override {
        if (host) host->detachFromRunLoop();
        host.reset();
        if (nav) nav->setViewControllers({}, false);
        if (window) window->setRootViewController(nullptr);
        nav.reset();
        window.reset();
        // Work still queued by the closed window and its controllers runs here, while the input
        // connection and the display exist.
        RunLoop::main().runUntilIdle();
        input.reset();
        display.stop();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        // An empty root means SetUp left before it replaced the shared instances, so there is
        // nothing to put back and no directory to delete.
        if (!root.empty()) {
            testing::stopClient(api);
            RadioRestAPI::setSharedInstanceForTesting(nullptr);
            EntityManager::setSharedInstanceForTesting(nullptr);
            foundation::paths::setRootForTesting("");
            // With an error_code, remove_all reports a failed deletion there instead of throwing
            // out of TearDown.
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }

    // The stations are inserted into the main context but not saved; a test that needs them stored
    // saves them itself. The index goes into the names, so stations(4) gives "x11-0" to "x11-3",
    // and later checks compare against positions in this vector.
    std::vector<store::ManagedObjectPtr> stations(int n) {
        std::vector<store::ManagedObjectPtr> out;
        for (int i = 0; i < n; ++i) {
            auto s = stack.main->insertNewObjectForEntityForName("Station");
            s->setValueForKey("subdomain", foundation::Value("x11-" + std::to_string(i)));
            s->setValueForKey("name", foundation::Value("Station " + std::to_string(i)));
            out.push_back(s);
        }
        return out;
    }
    // Defaults to the long version with a limit above the row counts used here. Tests of the short
    // or carousel form override these settings before open().
    std::shared_ptr<PlayableTableVC> module(int rows) {
        auto m = PlayableTableVC::instantiate();
        m->setModuleListType(21);
        m->setModuleContentType(1);
        m->setListName("Stations");
        m->setFetchLimit(100);
        m->setIsLongVersion(true);
        m->setPlayableElements(PlayableElements(stations(rows)));
        return m;
    }
    // Shows the module in the window host and finds its X window.
    void open(const std::shared_ptr<PlayableTableVC>& m) {
        // Points written as plain numbers in the tests, such as {195, 250}, are in this 390 by 844
        // window.
        window = ui::Window::create({0, 0, 390, 844});
        nav = ui::NavigationController::create(m);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_unique<ui::WindowHost>(window);
        auto opened = host->open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        host->attachToRunLoop();
        // The loop has to turn while the window is looked up by process id; the predicate stores
        // the id in xwindow as soon as one is found.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return (xwindow = input->findWindowOfProcess(::getpid())).has_value(); }, 10));
        // Every later click adds this position, so it must be known before the first event is
        // sent.
        origin = *input->geometry(*xwindow);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return host->framesPresented() > 0; }, 10));
        // A predicate that is never true makes runUntil use up its whole time. The tests use this
        // as a pause in which the loop keeps working, which a plain sleep would not allow.
        RunLoop::main().runUntil([] { return false; }, 0.3);  // appearance ends
    }
    // The given stations as stored favourites in the module, shown, with editing started
    // by a click on its header and its toolbar up.
    std::shared_ptr<PlayableTableVC> openEditingFavourites(
        const std::vector<store::ManagedObjectPtr>& rows) {
        auto& em = EntityManager::sharedInstance();
        // The favourites are filled and saved before the module is made, because the module is
        // given the contents of this set.
        for (const auto& s : rows) em.favoriteStations()->addObject(s);
        EXPECT_TRUE(stack.main->save().ok());
        auto m = PlayableTableVC::instantiate();
        m->setModuleListType(3);
        m->setModuleContentType(1);
        m->setListName("Favourites");
        m->setIsLongVersion(true);
        m->setAllowUserEditing(true);
        m->setFetchLimit(100);
        m->setPlayableElements(PlayableElements(*em.favoriteStations()));
        open(m);
        auto header = m->tableView().headerViewForSection(0);
        EXPECT_TRUE(header);
        if (!header) return m;
        const auto p = centreInWindow(*header);
        input->click(sx(p.x), sy(p.y));
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] { return m->tableView().isEditing() && m->editingToolbar(); }, 10));
        RunLoop::main().runUntil([] { return false; }, 0.5);  // the toolbar slides up
        return m;
    }
    // Rounds to the nearest pixel before adding the window's position: with the origin at 10, x =
    // 194.6 gives 10 + 195 = 205.
    int sx(double x) const { return origin.x + int(std::lround(x)); }
    int sy(double y) const { return origin.y + int(std::lround(y)); }
    // The result is in window coordinates, as sx() and sy() expect, and holds only until the view
    // moves or scrolls, so callers take it just before they use it.
    ui::Point centreInWindow(ui::View& v) {
        const auto b = v.bounds();
        return v.convertPointToView({b.size.width / 2, b.size.height / 2}, window.get());
    }
    // A slow finger from one point to another, resting before it lifts (no fling), beside
    // the main loop; returns once the loop has taken every event and scrolling has ended.
    void slowDrag(ui::Point from, ui::Point to, const std::function<bool()>& settled) {
        // Written by the finger's thread and read by the main loop's predicate, hence atomic.
        std::atomic<bool> done = false;
        std::thread finger([&, from, to] {
            XInput hand(display.name());
            hand.moveTo(sx(from.x), sy(from.y));
            hand.press();
            // Twenty steps of 25 ms take about half a second. From {195, 250} to {195, 600} each
            // step is 17.5 points, so the first lands at y = 267.5, rounded to 268 in the window.
            for (int i = 1; i <= 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                hand.moveTo(sx(from.x + (to.x - from.x) * i / 20),
                            sy(from.y + (to.y - from.y) * i / 20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            hand.release();
            done = true;
        });
        // settled() alone would be true before the press, when nothing is being dragged yet; done
        // makes the wait last until the finger has lifted.
        RunLoop::main().runUntil([&] { return done.load() && settled(); }, 20);
        // The thread refers to locals of this function, so it is joined before returning even when
        // the wait above ran out of time.
        finger.join();
        RunLoop::main().runUntil([] { return false; }, 0.5);
    }

    testsupport::XvfbDisplay display;
    std::unique_ptr<XInput> input;
    std::string root;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<RecordingAPI> api = std::make_shared<RecordingAPI>();
    ui::Window::Ptr window;
    std::shared_ptr<ui::NavigationController> nav;
    std::unique_ptr<ui::WindowHost> host;
    std::optional<XInput::WindowId> xwindow;
    // The window's position on the screen, read in open() and again after a resize. A stale value
    // would shift every click.
    XInput::Geometry origin;
};

TEST_F(ListTouchX11, PullingTheListDownAsksForItsDataAgain) {
    std::atomic<int> fetches = 0;
    auto m = module(30);
    m->setSystemName("STATIONS_TOP");
    m->setFetchServerDataBlock([&] { ++fetches; });
    ASSERT_NO_FATAL_FAILURE(open(m));
    // Opening the module may already have asked for data, so the pull is measured against the
    // count reached by then.
    const int before = fetches;
    slowDrag({195, 250}, {195, 600}, [&] { return !m->tableView().isDragging(); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fetches == before + 1; }, 10));
    // The recorded call carries the system name set above. The count covers the whole test, so
    // opening the list must not have reset the throttle either.
    EXPECT_EQ(api->count("resetThrottling STATIONS_TOP"), 1u);
}

TEST_F(ListTouchX11, ClickingTheHeaderPushesTheLongVersion) {
    auto m = module(8);
    // The module starts in the short form, limited to three of its eight stations, so that there
    // is a long version for the header to push.
    m->setIsLongVersion(false);
    m->setListName("Top stations");
    m->setFetchLimit(3);
    ASSERT_NO_FATAL_FAILURE(open(m));
    auto header = m->tableView().headerViewForSection(0);
    ASSERT_TRUE(header);
    const auto p = centreInWindow(*header);
    input->click(sx(p.x), sy(p.y));
    // Two controllers are the module at the root and the one pushed by the click.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return nav->viewControllers().size() == 2; }, 10));
    auto* pushed = dynamic_cast<PlayableTableVC*>(nav->viewControllers().back().get());
    ASSERT_TRUE(pushed);
    EXPECT_TRUE(pushed->isLongVersion());
}

TEST_F(ListTouchX11, ACarouselDragComesToRestOnAnItem) {
    auto m = module(12);
    m->setIsCarousel(true);
    m->setIsLongVersion(false);
    m->setListName("Recommended");
    m->setFetchLimit(12);
    ASSERT_NO_FATAL_FAILURE(open(m));
    auto row = std::dynamic_pointer_cast<CarouselRow>(m->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    auto& cv = row->collectionView();
    const auto start = centreInWindow(cv);
    // After the finger lifts the row may still be moving towards its resting place, so the wait
    // also covers deceleration.
    slowDrag(start, {start.x - 170, start.y},
             [&] { return !cv.isDragging() && !cv.isDecelerating(); });
    const double x = cv.contentOffset().x;
    // An offset of 0 would pass the spacing check below without the row having moved, so it is
    // ruled out first.
    EXPECT_GT(x, 0);
    // Items start at 12 + 112 i; at rest one stands one spacing from the left edge.
    EXPECT_NEAR(std::fmod(x, 112.0), 0, 0.5) << x;
}

// Favourite stations: the header starts editing, two rows are marked by clicks, the
// toolbar's delete removes them from the stored favourites.
TEST_F(ListTouchX11, EditModeFromTheHeaderMarksRowsAndDeletesThem) {
    auto& em = EntityManager::sharedInstance();
    auto rows = stations(4);
    std::shared_ptr<PlayableTableVC> m;
    ASSERT_NO_FATAL_FAILURE(m = openEditingFavourites(rows));
    // The helper reports missing editing state without stopping the test; this stops it before the
    // toolbar is dereferenced.
    ASSERT_TRUE(m->tableView().isEditing() && m->editingToolbar());
    ui::Point p;
    for (long row : {0L, 2L}) {
        auto cell = m->tableView().cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        p = centreInWindow(*cell);
        input->click(sx(p.x - 100), sy(p.y));
        // Lets the loop handle this click before the next cell is looked up and clicked.
        RunLoop::main().runUntil([] { return false; }, 0.3);
    }
    ASSERT_EQ(m->tableView().indexPathsForSelectedRows().size(), 2u);
    auto del = m->editingToolbar()->deleteBtn();
    ASSERT_TRUE(del && del->isEnabled());
    p = centreInWindow(*del);
    input->click(sx(p.x), sy(p.y));
    // The end of editing is the sign that the delete has gone through; the stored set is read only
    // after it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m->tableView().isEditing(); }, 10));
    ASSERT_EQ(em.favoriteStations()->count(), 2u);
    // With rows 0 and 2 gone, the second and fourth stations move up to places 0 and 1 and keep
    // their order.
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(0), rows[1]);
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(1), rows[3]);
}

// The window's edge dragged while editing: the toolbar stays along the new bottom edge
// at the new width, and a click on its delete button deletes the marked row.
TEST_F(ListTouchX11, AfterAResizeWhileEditingTheDeleteButtonStillTakesAClick) {
    auto& em = EntityManager::sharedInstance();
    auto rows = stations(3);
    std::shared_ptr<PlayableTableVC> m;
    ASSERT_NO_FATAL_FAILURE(m = openEditingFavourites(rows));
    ASSERT_TRUE(m->tableView().isEditing() && m->editingToolbar());
    ui::Point p;

    // The size is changed on the X window, not through the toolkit, so the new bounds have to
    // arrive through the host's event handling.
    input->resize(*xwindow, 640, 560);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return window->bounds().size.width == 640 && window->bounds().size.height == 560; },
        10))
        << window->bounds().size.width << " x " << window->bounds().size.height;
    RunLoop::main().runUntil([] { return false; }, 0.5);
    // The resize may have moved the window on the screen, so the position is read again before any
    // further click.
    origin = *input->geometry(*xwindow);
    auto& bar = *m->editingToolbar();
    // Converted to window coordinates, the frame can be compared with the window's own size
    // wherever the toolbar sits in the view tree.
    const auto frame = bar.convertRectToView(bar.bounds(), window.get());
    EXPECT_DOUBLE_EQ(frame.width(), 640);
    EXPECT_DOUBLE_EQ(frame.maxY(), 560);

    // The cell and its centre are taken after the resize, since the layout for the old size no
    // longer applies.
    auto cell = m->tableView().cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    p = centreInWindow(*cell);
    input->click(sx(p.x - 100), sy(p.y));
    RunLoop::main().runUntil([] { return false; }, 0.3);
    ASSERT_EQ(m->tableView().indexPathsForSelectedRows().size(), 1u);
    auto del = m->editingToolbar()->deleteBtn();
    ASSERT_TRUE(del && del->isEnabled());
    p = centreInWindow(*del);
    input->click(sx(p.x), sy(p.y));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m->tableView().isEditing(); }, 10))
        << "the click at " << p.x << ", " << p.y << " did not reach the delete button";
    ASSERT_EQ(em.favoriteStations()->count(), 2u);
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(0), rows[0]);
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(1), rows[2]);
}

// Downloaded episodes: a drag to the left shows the row's actions; clicking delete removes
// the download and the row.
TEST_F(ListTouchX11, ADragRevealsTheSwipeActionsAndDeleteRemovesTheDownload) {
    std::vector<store::ManagedObjectPtr> eps;
    for (int i = 0; i < 3; ++i) {
        auto e = stack.main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", foundation::Value("x11-ep-" + std::to_string(i)));
        e->setValueForKey("title", foundation::Value("Episode " + std::to_string(i)));
        e->setValueForKey("downloaded", foundation::Value(true));
        eps.push_back(e);
    }
    ASSERT_TRUE(stack.main->save().ok());
    auto m = PlayableTableVC::instantiate();
    m->setModuleListType(6);
    m->setModuleContentType(3);
    m->setListName("Downloads");
    m->setIsLongVersion(true);
    m->setFetchLimit(100);
    m->setPlayableElements(PlayableElements(eps));
    ASSERT_NO_FATAL_FAILURE(open(m));
    auto cell = m->tableView().cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    const auto c = centreInWindow(*cell);
    // The finger starts 100 to the right of the row's centre and ends 60 to the left of it, a pull
    // of 160 at constant height, so that it counts as a swipe and not as a scroll.
    slowDrag({c.x + 100, c.y}, {c.x - 60, c.y}, [&] { return !m->tableView().isDragging(); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cell->swipeActionsView() != nullptr; }, 5));
    auto actions = cell->swipeActionsView();
    ASSERT_EQ(actions->subviews().size(), 2u);
    // The first of the two actions is the delete, as the changed flags below confirm.
    const auto d = centreInWindow(*actions->subviews()[0]);
    input->click(sx(d.x), sy(d.y));
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return !eps[0]->valueForKey("downloaded").boolValue(); }, 10));
    // Deleting sets this flag besides clearing "downloaded", which marks the removal as the
    // listener's own.
    EXPECT_TRUE(eps[0]->valueForKey("manuallyDeleted").boolValue());
    // The neighbouring episode shows that only the swiped row was affected.
    EXPECT_TRUE(eps[1]->valueForKey("downloaded").boolValue());
}

// Favourite stations in edit mode: the first row's handle dragged below the third stores the
// new order.
TEST_F(ListTouchX11, AFavouriteDraggedToANewPlaceKeepsThatOrder) {
    auto& em = EntityManager::sharedInstance();
    auto rows = stations(4);
    for (const auto& s : rows) em.favoriteStations()->addObject(s);
    ASSERT_TRUE(stack.main->save().ok());
    auto m = PlayableTableVC::instantiate();
    m->setModuleListType(3);
    m->setModuleContentType(1);
    m->setListName("Favourites");
    m->setIsLongVersion(true);
    m->setAllowUserEditing(true);
    m->setFetchLimit(100);
    m->setPlayableElements(PlayableElements(*em.favoriteStations()));
    ASSERT_NO_FATAL_FAILURE(open(m));
    // Editing is switched on directly here, without the header click, as this test is about the
    // reorder handle alone.
    m->setEditingMode(true);
    RunLoop::main().runUntil([] { return false; }, 0.5);
    auto first = m->tableView().cellForRowAtIndexPath({0, 0});
    auto third = m->tableView().cellForRowAtIndexPath({0, 2});
    // The handles are asked for only after editing has started and the pause has passed.
    ASSERT_TRUE(first && third && first->reorderControl());
    const auto from = centreInWindow(*first->reorderControl());
    const auto to = centreInWindow(*third);
    // Ends 10 below the third row's centre, which puts the first station after it: the order 0, 1,
    // 2, 3 becomes 1, 2, 0, 3.
    slowDrag(from, {from.x, to.y + 10}, [&] { return !m->tableView().isDragging(); });
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(2), rows[0]);
    EXPECT_EQ(em.favoriteStations()->objectAtIndex(0), rows[1]);
    // Stored: a fresh look at the user's favourites.
    auto user = em.userWithID(std::nullopt, stack.main);
    ASSERT_TRUE(user);
    // The test saves nothing after the drag, so a context without pending changes means the module
    // saved the new order itself.
    EXPECT_FALSE(stack.main->hasChanges());
}

}  // namespace
}  // namespace tunora::liststest
