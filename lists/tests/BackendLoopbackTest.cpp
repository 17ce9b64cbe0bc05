// The module against the development backend on loopback: rows from its answers, paging
// by the request log, no polling once hidden, bad answers and awkward search terms.
#include <gtest/gtest.h>

#include "../../backend/tests/BackendTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "lists/EpisodeListCell.h"
#include "lists/PlayableTableVC.h"
#include "lists/ProgressCircleView.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/AnimatedButton.h"
#include "ui/AlertController.h"
#include "ui/AnimationView.h"
#include "ui/Image.h"

#include <filesystem>
#include "store/ManagedObject.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Fixture that puts one list module into a navigation controller and a window. Work that depends
// on timers is stepped with advance(), while the backend's answers are awaited with waitFor() or
// quiet(); most tests need both, since neither stands in for the other.
class ListLoopbackTest : public backendtest::BackendTest {
protected:
    void SetUp() override {
        backendtest::BackendTest::SetUp();
        PlayableTableVC::registerScenes();
        // A fixed status of 0 keeps the rows independent of a real player. TearDown takes the
        // source away again with nullptr.
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
        // Standard user defaults outlive a single test, so a fetched page or a search filter left
        // by an earlier one would change what this one requests.
        for (const char* key : {"alreadyFetchedTopRadioPage", "SelectedSearchFilterLanguages",
                                "SelectedSearchFilterTimeRow"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    // The screens go first: the navigation stack is emptied, the window lets go of its root and
    // nav is released. Only then is the run loop drained, so work queued by the departing screens
    // runs before the base class takes down what it set up. nav is null when a test ended before
    // show().
    void TearDown() override {
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        foundation::RunLoop::main().runUntilIdle();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        backendtest::BackendTest::TearDown();
    }

    // Makes the module the root of a new navigation controller, which later lets a test push a
    // screen over it. The run loop is drained before the layout so that the layout sees what
    // loading the view had queued. Returns the same module, so a factory call can be passed
    // straight in.
    std::shared_ptr<PlayableTableVC> show(std::shared_ptr<PlayableTableVC> module) {
        nav = ui::NavigationController::create(module);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        foundation::RunLoop::main().runUntilIdle();
        module->view()->layoutIfNeeded();
        return module;
    }
    // Moves virtual time on, running what each step queues.
    void advance(double seconds) {
        auto& loop = foundation::RunLoop::main();
        // Half-second steps let a timer started by one step's work fire in a later one; a single
        // long jump would not. advance(3) takes six steps, and a part step is rounded up:
        // advance(0.7) moves the clock by 1.0.
        for (double t = 0; t < seconds; t += 0.5) {
            loop.advance(0.5);
            loop.runUntilIdle();
        }
    }
    bool waitFor(const std::function<bool()>& done) { return backendtest::waitFor(done, 20); }
    // Waits until the backend has answered every request and the answers are saved.
    void quiet() {
        std::size_t seen = 0;
        int still = 0;
        // One look at empty queues is not enough, because a finished answer may still be about to
        // start a save or another request. The request count must match the previous look and all
        // three queues must be empty for 21 looks in a row; anything else puts the count back to
        // zero. Running into waitFor's limit does not fail the test.
        waitFor([&] {
            const auto n = server->requests().size();
            still = n == seen && api->apiOperationQueue().operationCount() == 0 &&
                            api->jsonSaveOperationQueue().operationCount() == 0 &&
                            api->stationSearchQueue().operationCount() == 0
                        ? still + 1
                        : 0;
            seen = n;
            return still > 20;
        });
        foundation::RunLoop::main().runUntilIdle();
    }
    std::size_t requestsWithOffset(const std::string& path, const std::string& offset) {
        std::size_t n = 0;
        // Each match adds 1, as the comparison is a bool. Offsets are compared as whole strings,
        // so "0" does not match "50".
        for (const auto& r : requestsTo(path)) n += r.param("offset") == offset;
        return n;
    }
    // Lays out first, so that the content height covers the rows loaded so far, then moves to the
    // last full screen: 5000 of content in a table 800 high gives 4200. Content shorter than the
    // table stays at 0. The second layout brings in the cells at the end, and the drain runs what
    // they queued.
    void scrollToEnd(PlayableTableVC& module) {
        auto& table = module.tableView();
        table.layoutIfNeeded();
        table.setContentOffset(
            {0, std::max(0.0, table.contentSize().height - table.bounds().height())});
        table.layoutIfNeeded();
        foundation::RunLoop::main().runUntilIdle();
    }
    // The list has no server fetch block of its own here; a test that refreshes sets one before
    // show().
    std::shared_ptr<PlayableTableVC> topStations() {
        auto module = PlayableTableVC::instantiate();
        module->setIsLongVersion(true);
        module->setFetchLimit(100);
        module->setShowLoadingStateIfNeeded(true);
        module->setListName("Top 100");
        module->setNeedsNowPlaying(true);
        module->setModuleContentType(1);
        module->setModuleListType(15);
        module->setShowIndices(true);
        return module;
    }
    std::shared_ptr<PlayableTableVC> searchPage() {
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(22);
        module->setIsLongVersion(true);
        module->setShowLoadingStateIfNeeded(true);
        // Far above the 50-row pages the search tests expect, so the limit does not cut paging
        // short.
        module->setFetchLimit(5000);
        return module;
    }
    // Reads the names from the module's items and not from cells, so rows outside the screen are
    // included.
    std::vector<std::string> shownNames(PlayableTableVC& module) {
        std::vector<std::string> names;
        for (long r = 0; r < module.numberOfAvailableRowsInSection(0); ++r)
            names.push_back(module.itemAtIndexPath({0, r})->valueForKey("name").stringValue());
        return names;
    }

    // Declared before the window and nav, so virtual time is in place before they are built and
    // lasts until they are destroyed.
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(ListLoopbackTest, TopStationsShowTheBackendsListInItsOrder) {
    auto module = show(topStations());
    ASSERT_TRUE(waitFor([&] { return module->numberOfAvailableRowsInSection(0) >= 15; }));
    const auto names = shownNames(*module);
    ASSERT_GE(names.size(), 15u);
    // The list's first entries as the backend's fixture orders them.
    auto first = EntityManager::sharedInstance().radioForSubdomain("welle-kanalwelle-classic-rock");
    ASSERT_TRUE(first);
    EXPECT_EQ(names[0], first->valueForKey("name").stringValue());
    auto second = EntityManager::sharedInstance().radioForSubdomain("radio-spreeblick");
    EXPECT_EQ(names[1], second->valueForKey("name").stringValue());
}

TEST_F(ListLoopbackTest, ALongSearchDraggedToItsEndAsksForTheNextPageOnce) {
    auto module = show(searchPage());
    module->doSearchForTerm("radio", "station", 0, true);
    ASSERT_TRUE(waitFor([&] { return module->numberOfAvailableRowsInSection(0) >= 50; }));
    quiet();
    // More than 100 matches are needed for a third page to exist; the last expectation relies on
    // it.
    ASSERT_GT(module->totalCount(), 100u);
    EXPECT_EQ(requestsWithOffset("/stations/search", "0"), 1u);
    // Two scrolls with no wait between them: the second must not ask again for the page at offset
    // 50 that the first one asked for.
    scrollToEnd(*module);
    scrollToEnd(*module);
    ASSERT_TRUE(waitFor([&] { return module->numberOfAvailableRowsInSection(0) >= 100; }));
    quiet();
    EXPECT_EQ(requestsWithOffset("/stations/search", "50"), 1u);
    // With 100 rows loaded, the end now lies at offset 100, so this scroll asks for that page and
    // leaves the count for offset 50 at one.
    scrollToEnd(*module);
    quiet();
    EXPECT_EQ(requestsWithOffset("/stations/search", "50"), 1u);
    EXPECT_EQ(requestsWithOffset("/stations/search", "100"), 1u);
}

TEST_F(ListLoopbackTest, AStationListLeftWithinTwoSecondsOfAScrollAsksForNoTitlesAfter) {
    auto module = show(topStations());
    ASSERT_TRUE(waitFor([&] { return module->numberOfAvailableRowsInSection(0) >= 15; }));
    advance(3);
    // Shows that the list does poll while visible; without this, an unchanged count at the end
    // would prove nothing.
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/stations/now-playing").empty(); }));
    // The end of a scroll restarts the poll 2 s later; a row tapped before that pushes the
    // next screen.
    module->scrollViewWillBeginDragging(module->tableView());
    // false means the table does not go on decelerating, so the scroll ends here and the 2 s wait
    // begins. The push below comes after 1 s, while the restart is still pending.
    module->scrollViewDidEndDragging(module->tableView(), false);
    advance(1);
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    foundation::RunLoop::main().runUntilIdle();
    quiet();
    // Counted after quiet(), so a request already under way when the list was covered is not taken
    // for a new poll. The 120 virtual seconds that follow leave ample time for the pending restart
    // to show itself.
    const auto before = requestsTo("/stations/now-playing").size();
    advance(120);
    quiet();
    EXPECT_EQ(requestsTo("/stations/now-playing").size(), before);
}

// One way for the backend to fail. The label appears in failure messages and is also compared in
// the test body, where "stall" takes its own path, so renaming it there means changing both
// places.
struct BadAnswer {
    const char* label;
    devbackend::Fault fault;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing parameter
// instead of the struct's raw bytes.
void PrintTo(const BadAnswer& b, std::ostream* os) { *os << b.label; }

devbackend::Fault status500() {
    devbackend::Fault f;
    f.status = 500;
    return f;
}
devbackend::Fault emptyBody() {
    devbackend::Fault f;
    f.emptyBody = true;
    return f;
}
devbackend::Fault malformed() {
    devbackend::Fault f;
    f.malformedJson = true;
    return f;
}
// Sends 10 bytes and then holds the answer for a minute, so the request stays open until the test
// calls endStalls().
devbackend::Fault stall() {
    devbackend::Fault f;
    f.stallAfterBytes = 10;
    f.stallMs = 60000;
    return f;
}

class BadAnswers : public ListLoopbackTest, public ::testing::WithParamInterface<BadAnswer> {};

// Runs three stages against one fault: refreshing a filled list, a first search, and a further
// page of that search. Each stage sets the fault, checks the rows, then lifts it before the next
// begins.
TEST_P(BadAnswers, KeepWhatTheStoreHoldsUntilALaterAnswerFillsIt) {
    const auto& bad = GetParam();
    // Top list: a good answer, then a bad refresh keeps the rows.
    auto module = topStations();
    module->setFetchServerDataBlock([] { RadioRestAPI::sharedInstance().fetchRadioTop100(); });
    show(module);
    ASSERT_TRUE(waitFor([&] { return module->numberOfAvailableRowsInSection(0) >= 15; }));
    quiet();
    const auto shown = shownNames(*module);
    // Taken once all is quiet, so the first request above this count is the one the refresh sends
    // into the fault.
    const auto asked = requestsTo("/stations/list-by-system-name").size();
    server->setFault("/stations/list-by-system-name", bad.fault);
    module->handleRefreshControl();
    advance(1);
    waitFor([&] { return requestsTo("/stations/list-by-system-name").size() > asked; });
    // A stalled request stays in its queue, so quiet() could not settle before the stall is ended.
    if (std::string(bad.label) != "stall") quiet();
    advance(1);
    // What was shown is still shown, in its order.
    const auto after = shownNames(*module);
    // The length is checked first because std::equal reads shown.size() names from after. More
    // rows are allowed, as long as the old ones still come first.
    ASSERT_GE(after.size(), shown.size()) << bad.label;
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), after.begin())) << bad.label;
    // The fault is lifted before the stalls end, so a request sent as a result of that gets a
    // normal answer.
    server->clearFault("/stations/list-by-system-name");
    server->endStalls();
    quiet();
    EXPECT_EQ(shownNames(*module).front(), shown.front());

    // Search: a bad first answer shows no rows; a later answer fills the list.
    auto search = searchPage();
    nav->pushViewController(search, false);
    foundation::RunLoop::main().runUntilIdle();
    server->setFault("/stations/search", bad.fault);
    search->doSearchForTerm("welle", "station", 0, true);
    waitFor([&] { return requestsTo("/stations/search").size() >= 1; });
    advance(1);
    EXPECT_EQ(search->numberOfAvailableRowsInSection(0), 0) << bad.label;
    server->clearFault("/stations/search");
    server->endStalls();
    quiet();
    // The same term gives the same URL, so its throttling is reset to let the second search reach
    // the backend.
    api->resetThrottlingForURLsContaining("welle");
    search->doSearchForTerm("welle", "station", 0, true);
    ASSERT_TRUE(waitFor([&] { return search->numberOfAvailableRowsInSection(0) > 0; }))
        << bad.label;

    // Paging: a bad page keeps the first page; the page asked again later arrives.
    const long firstPage = search->numberOfAvailableRowsInSection(0);
    // The number of rows loaded is also the offset of the next page: 50 rows lead to a request
    // with offset "50". When the first page already holds every match there is nothing to ask for,
    // and the stage is skipped.
    if (search->totalCount() > static_cast<unsigned long>(firstPage)) {
        server->setFault("/stations/search", bad.fault);
        scrollToEnd(*search);
        waitFor(
            [&] { return requestsWithOffset("/stations/search", std::to_string(firstPage)) >= 1; });
        advance(1);
        // Exact equality: the bad page may neither remove rows nor add any.
        EXPECT_EQ(search->numberOfAvailableRowsInSection(0), firstPage);
        server->clearFault("/stations/search");
        server->endStalls();
        quiet();
    }
}

// The whole test runs once per fault, each on a fresh fixture. The test names end in an index, so
// the labels may contain spaces.
INSTANTIATE_TEST_SUITE_P(Table, BadAnswers,
                         ::testing::Values(BadAnswer{"status 500", status500()},
                                           BadAnswer{"empty body", emptyBody()},
                                           BadAnswer{"malformed", malformed()},
                                           BadAnswer{"stall", stall()}));

TEST_F(ListLoopbackTest, SearchTermsReachTheBackendAsTheyWereTyped) {
    auto module = show(searchPage());
    // The backend's HTTP library refuses request lines above 8 KiB, so the long term here is
    // 2,000 characters; 10,000 reach the client unchanged (LongSearchTermsReachTheClient).
    const std::string terms[] = {"100% rock", "rock & roll", "AC/DC", std::string(2000, 'x')};
    std::size_t sent = 0;
    for (const auto& term : terms) {
        module->doSearchForTerm(term, "station", 0, true);
        ++sent;
        // Each term's request must arrive before the next search starts, so that a new search
        // cannot overtake the one before it.
        EXPECT_TRUE(waitFor([&] { return requestsTo("/stations/search").size() >= sent; }))
            << term.substr(0, 20);
    }
    quiet();
    const auto requests = requestsTo("/stations/search");
    // One request per term and no more; the loop below pairs requests and terms by index.
    ASSERT_EQ(requests.size(), std::size(terms));
    for (std::size_t i = 0; i < std::size(terms); ++i) {
        EXPECT_EQ(requests[i].param("query"), terms[i]);
        // The parameter above is compared after decoding, while this looks at the raw target,
        // where a space would break the request line.
        EXPECT_EQ(requests[i].target.find(' '), std::string::npos);
        if (i < 3) {
            const auto raw = requests[i].target.substr(requests[i].target.find("query="));
            // "query=" is six characters long, so the search starts at the value's first one. The
            // "&" of "rock & roll" and the "/" of "AC/DC" must therefore be escaped. The check
            // runs to the end of the target, so it also needs query to be the last parameter.
            EXPECT_EQ(raw.find_first_of("&/", 6), std::string::npos) << raw;
        }
    }
}

// A download started from its row completes (ring while it runs, the finish animation once),
// and a confirmed delete leaves no audio on disk.
TEST_F(ListLoopbackTest, RowDownloadCompletesAndAConfirmedDeleteLeavesNoAudio) {
    store::ManagedObjectPtr episode;
    main->performAndWait([&] {
        auto pod = main->insertNewObjectForEntityForName("Station");
        pod->setValueForKey("subdomain", Value("nachgefragt-radio-abendwind"));
        pod->setValueForKey("isPodcastStation", Value(true));
        episode = main->insertNewObjectForEntityForName("PodcastEpisode");
        episode->setValueForKey("id", Value("700031"));
        episode->setValueForKey("title", Value("Folge 31"));
        episode->setValueForKey("duration", Value("00:30"));
        // Points at the test's own backend, so the audio comes over loopback as well.
        episode->setValueForKey("streamURL", Value(server->baseUrl() + "/episodes/700031.mp3"));
        episode->setValueForKey("station", pod);
        ASSERT_TRUE(main->save().ok());
    });
    api->observeDownloadRequests();
    ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(21);
    module->setModuleContentType(3);
    module->setListName("Episodes");
    module->setFetchLimit(100);
    module->setIsLongVersion(true);
    // The episode is handed over directly, so the row does not depend on a list answer.
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{episode}));
    show(module);
    // Looks the cell up anew on each call, since a reload may put another one in the row. The bare
    // pointer is null when the cell is missing or of another class, and should not be kept across
    // a reload.
    auto row = [&] {
        module->view()->layoutIfNeeded();
        return dynamic_cast<EpisodeListCell*>(
            module->tableView().cellForRowAtIndexPath({0, 0}).get());
    };
    // Touches the view's centre, converted to window coordinates, and goes through the window so
    // that the touch is delivered as a real one would be. The 0.05 s between down and up makes it
    // a short tap.
    auto tap = [&](ui::View& view) {
        const auto b = view.bounds();
        const auto p = view.convertPointToView({b.width() / 2, b.height() / 2}, window.get());
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        foundation::RunLoop::main().runUntilIdle();
    };
    ASSERT_TRUE(row());
    tap(row()->downloadButton());
    advance(2);  // the button's animation to frame 14, then the request
    const auto downloaded = [&] {
        bool done = false;
        main->performAndWait([&] {
            // Refreshing re-reads the episode, so a flag saved through another context is seen
            // here.
            main->refreshObject(episode, true);
            done = episode->valueForKey("downloaded").boolValue();
        });
        return done;
    };
    ASSERT_TRUE(waitFor(downloaded)) << "the download did not complete";
    EXPECT_TRUE(waitFor([&] { return api->episodesDownloadQueue().operationCount() == 0; }));
    EXPECT_GT(episode->byteLengthForKey("data"), 0);
    // Finished while the list showed it: a fill after it played the finish animation once and
    // the button ends full, the ring gone.
    module->tableView().reloadData();
    auto* cell = row();
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->downloadProgressView().isHidden());
    ASSERT_TRUE(cell->downloadButton().animation());
    // The request goes out at frame 14, so there must be frames beyond it for the finish to play.
    EXPECT_GT(cell->downloadButton().totalFrames(), 14);
    EXPECT_TRUE(module->downloadingEpisodes().empty());
    advance(3);
    EXPECT_DOUBLE_EQ(row()->downloadButton().animation()->currentProgress(), 1.0);

    // Removing it asks first; confirmed, the audio file is gone.
    tap(row()->downloadButton());
    auto* top = nav->presentedViewController();
    // Stays null when nothing is presented or when it is not an alert; the assertion then stops
    // the test before actions() is used.
    auto alert =
        top ? std::dynamic_pointer_cast<ui::AlertController>(top->shared_from_this()) : nullptr;
    ASSERT_TRUE(alert);
    alert->actions()[0]->trigger();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(episode->valueForKey("downloaded").boolValue());
    std::size_t files = 0;
    std::error_code ec;
    // With an error code, a directory that does not exist gives an end iterator instead of
    // throwing, and so counts as no files. Every regular file at any depth is counted.
    for (const auto& f : std::filesystem::recursive_directory_iterator(storePath + "-blobs", ec))
        files += f.is_regular_file();
    EXPECT_EQ(files, 0u) << "audio left in " << storePath << "-blobs";
}

}  // namespace
}  // namespace tunora::liststest
