// Through the application's real launch: the top-stations route of the running shell shows
// the development backend's stations in the list module, in the backend's order.
#include <atomic>
#include <thread>

#include "../../backend/tests/BackendTestSupport.h"
#include "../../shell/tests/ShellTestSupport.h"
#include "catalogue/EntityManager.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableCell.h"
#include "lists/PlayableTableVC.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

namespace tunora::liststest {
namespace {

// Starts the application through its own delegate against a local server and follows the
// top-stations route to the list it opens. SetUp starts the server, resets the client and then
// makes the delegate, so the launch meets the new server. The test waits for the tab bar, takes
// the route and waits for the rows. TearDown lets background work end and removes the views, then
// stops and releases the client, and stops the server after that.
class LaunchedList : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        TNRAPI::resetForTesting();
        // The flag is kept in the user defaults beyond a single test, so it is removed for each
        // launch to start without it.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            "alreadyFetchedTopRadioPage");
        delegate = std::make_shared<TNRAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        ui::Application::shared().setDelegate(delegate);
    }
    void TearDown() override {
        auto& loop = foundation::RunLoop::main();
        // The delegate is null when SetUp stopped early, so each use of it here is guarded.
        if (delegate) delegate->waitForBackgroundWorkToSettle(60);
        loop.runUntilIdle();
        if (auto tabs = delegate ? delegate->tabBarController() : nullptr)
            tabs->view()->removeFromSuperview();
        auto api = RadioRestAPI::sharedPointer();
        // Waiting operations are cancelled before the client is stopped, so none of them starts on
        // a client that is being taken down.
        for (auto* q : {&api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                        &api->bigImagesOperationQueue(), &api->episodesDownloadQueue()})
            q->cancelAllOperations();
        backendtest::stopClient(api);
        backendtest::endSharedCatalogue();
        backendtest::releaseClient(api);
        ui::Application::shared().resetForTesting();
        delegate.reset();
        if (server) server->stop();
        // The variable would outlive this test and point later clients at a stopped server. The
        // reset after it drops what was set up with it.
        unsetenv(TNRAPI::kBackendURLEnv);
        TNRAPI::resetForTesting();
        ShellTest::TearDown();
    }

    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<TNRAppDelegate> delegate;
};

TEST_F(LaunchedList, TheTopStationsRouteShowsTheBackendsStationsInOrder) {
    ASSERT_TRUE(ui::Application::shared().finishLaunching(foundation::Value::dictionary()));
    auto& loop = foundation::RunLoop::main();
    // The tab bar may appear only after finishLaunching() has returned, so the loop runs until it
    // is there.
    ASSERT_TRUE(loop.runUntil([&] { return delegate->tabBarController() != nullptr; }, 30));
    // A page message on screen, as a push's page button leaves it: the route closes it.
    delegate->tabBarController()->presentViewController(std::make_shared<ui::ViewController>(),
                                                        false);
    loop.runUntilIdle();
    // A true result says that the route was taken, not that its list is filled; the wait below
    // covers the rest.
    ASSERT_TRUE(delegate->performRoute("showDiscoverTop100", ""));
    PlayableTableVC* list = nullptr;
    ASSERT_TRUE(loop.runUntil(
        [&] {
            // The top controller is read anew on each pass, as the route may still be changing it.
            // Both counts are needed, because the module can know its rows before the table has
            // loaded them.
            auto* nav = delegate->tabBarController()->radioNavController();
            list = nav ? dynamic_cast<PlayableTableVC*>(nav->topViewController()) : nullptr;
            return list && list->numberOfAvailableRowsInSection(0) >= 15 &&
                   list->tableView().numberOfRowsInSection(0) >= 15;
        },
        30))
        << "the route's list module shows the backend's top stations";
    EXPECT_EQ(list->moduleListType(), 15);
    EXPECT_TRUE(list->isLongVersion());
    // The backend's list order (its fixture's first entries).
    const char* first[] = {"welle-kanalwelle-classic-rock", "radio-spreeblick",
                           "welle-westend-hits"};
    // The stations are compared by subdomain, position by position, so the same stations in
    // another order would fail.
    for (long row = 0; row < 3; ++row)
        EXPECT_EQ(list->itemAtIndexPath({0, row})->valueForKey("subdomain").stringValue(),
                  first[row]);
    // What the rows show: the stations' names.
    list->view()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<PlayableTableCell>(
        list->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel().text(),
              list->itemAtIndexPath({0, 0})->valueForKey("name").stringValue());
}

}  // namespace
}  // namespace tunora::liststest
