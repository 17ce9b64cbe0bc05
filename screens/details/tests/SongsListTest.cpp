// The played-songs list and its music-store lookup, against the development backend's
// music-store route on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "../../../backend/tests/BackendTestSupport.h"
#include "../../../platform/ui/tests/SnapshotCheck.h"
#include "catalogue/TNRSongInfo.h"
#include "catalogue/tests/CatalogueTestSupport.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/ModuleHeaderView.h"
#include "lists/StationListHeaderCell.h"
#include "screens/details/SongTableViewController.h"
#include "screens/details/TNRITunesLink.h"
#include "store/ManagedObject.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/DynamicTypeLabel.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/ProgramLauncher.h"
#include "ui/TableView.h"
#include "ui/ToastCenter.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Stands in for the program launcher so that no real program starts. It reports success for every
// launch and keeps what it was asked to open, which lets a test tell "opened" from "not opened" by
// whether the list is empty.
class SongsListRecordingLauncher : public ui::ProgramLauncher {
public:
    bool launch(const std::vector<std::string>& argv, const std::string&) override {
        // Only the last argument is kept, since that is where the tests look for the web address.
        // An empty argv would be undefined behaviour here, so callers must pass at least one
        // argument.
        opened.push_back(argv.back());
        return true;
    }
    bool isAvailable(const std::string&) const override { return true; }
    std::vector<std::string> opened;
};

// One song row to insert. An empty string stands for a missing piece of text and is still written
// to the store as an empty value.
struct SongSpec {
    std::string title, artist, source;
};

// Shared set-up for the list tests: a catalogue with one station, a window showing its songs, a
// recording launcher and, where a test starts one, a backend server.
class SongsListTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../../resources/images"});
        // The reset comes before the launcher is installed, so it cannot undo the installation.
        ui::Application::shared().resetForTesting();
        launcher = std::make_shared<SongsListRecordingLauncher>();
        ui::Application::shared().setLauncher(launcher);
        // Some tests store a music-store address under this key. Clearing it here keeps the tests
        // independent of their order, and the test without an address needs it absent.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            TNRITunesLink::kMusicStoreURLKey);
    }
    void TearDown() override {
        // The controller is detached and the loop drained while window and server still exist, so
        // queued work does not run after they are gone. The base class goes last, as it was set up
        // first.
        if (window) window->setRootViewController(nullptr);
        foundation::RunLoop::main().runUntilIdle();
        window.reset();
        server.reset();
        ui::Application::shared().resetForTesting();
        ui::Image::setResourceDirectories({});
        CatalogueTest::TearDown();
    }
    store::ManagedObjectPtr stationWithSongs(const std::vector<SongSpec>& songs) {
        store::ManagedObjectPtr s;
        // The work is finished when this returns, so the station can be handed straight back. A
        // failed ASSERT inside leaves only the lambda: the test is marked as failed, but the
        // caller still receives the station.
        main->performAndWait([&] {
            s = insert(main, "Station", {{"subdomain", "songs"}, {"name", "Radio Songs"}});
            std::vector<store::ManagedObjectPtr> rows;
            for (const auto& song : songs)
                rows.push_back(insert(
                    main, "Song",
                    {{"title", song.title}, {"artist", song.artist}, {"source", song.source}}));
            // The rows are set in the order of the specs, and the tests count on it: spec 0 is
            // expected in row 0.
            s->setValueForKey("playlist", rows);
            ASSERT_TRUE(main->save().ok());
        });
        return s;
    }
    // Titles and artists count from zero: a count of 2 gives "Song 0" by "Artist 0" and "Song 1"
    // by "Artist 1", both with an empty source.
    store::ManagedObjectPtr numbered(int count) {
        std::vector<SongSpec> songs;
        for (int i = 0; i < count; ++i)
            songs.push_back({"Song " + std::to_string(i), "Artist " + std::to_string(i), ""});
        return stationWithSongs(songs);
    }
    // Configures the list fully before it enters a window, then drains the loop and lays out, so
    // callers get a filled list. Each call replaces the fixture's window, so a second call in one
    // test ends the fixture's hold on the first.
    std::shared_ptr<SongTableViewController> show(const store::ManagedObjectPtr& station,
                                                  bool longVersion) {
        auto list = std::make_shared<SongTableViewController>();
        list->setStationMO(station);
        list->setListName(std::string("Played songs"));
        list->setIsLongVersion(longVersion);
        list->setFetchLimit(longVersion ? SongTableViewController::kLongLimit
                                        : SongTableViewController::kEmbeddedLimit);
        window = ui::Window::create({0, 0, 390, 844});
        window->setRootViewController(list);
        window->makeKeyAndVisible();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        return list;
    }
    // Asks the data source instead of counting visible cells, so rows scrolled out of view are
    // included.
    long rows(SongTableViewController& list) {
        return list.numberOfRowsInSection(list.tableView(), 0);
    }
    // Gives 0 both when no toast is up and when there is no view to host one.
    size_t toasts() {
        auto host = AppFeedback::sharedInstance().viewForToast();
        return host ? ui::ToastCenter::activeToasts(*host).size() : 0;
    }

    std::shared_ptr<SongsListRecordingLauncher> launcher;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(SongsListTest, EmbeddedShowsThreeRowsAndTheLongListUpToFifty) {
    auto ten = numbered(10);
    EXPECT_EQ(rows(*show(ten, false)), 3);
    EXPECT_EQ(rows(*show(ten, true)), 10);
}

// A touch on the embedded list's header ("show all") pushes the long list of the station.
TEST_F(SongsListTest, TheHeadersShowAllOpensTheLongListByTouch) {
    auto station = numbered(10);
    // Built by hand and not through show(), because the list must sit in a navigation controller
    // for the long list to be pushed onto its stack.
    auto list = std::make_shared<SongTableViewController>();
    list->setStationMO(station);
    list->setListName(std::string("Played songs"));
    list->setIsLongVersion(false);
    list->setFetchLimit(SongTableViewController::kEmbeddedLimit);
    auto nav = ui::NavigationController::create(list);
    window = ui::Window::create({0, 0, 390, 844});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto& loop = foundation::RunLoop::main();
    loop.runUntilIdle();
    window->layoutIfNeeded();
    ui::View* showAll = nullptr;
    // Walks the view tree depth first. It is a std::function because the lambda calls itself by
    // name, and it visits the whole tree, so the last matching header would win.
    std::function<void(ui::View&)> find = [&](ui::View& v) {
        if (auto* header = dynamic_cast<StationListHeaderCell*>(&v))
            if (auto* h = header->headerView()) showAll = h->showAllLabel();
        for (auto& sub : v.subviews()) find(*sub);
    };
    find(list->tableView());
    ASSERT_TRUE(showAll);
    const auto b = showAll->bounds();
    // The centre of the label is converted to window coordinates, which is what sendTouch on the
    // window is given.
    const auto p = showAll->convertPointToView({b.midX(), b.midY()}, nullptr);
    // Began and Ended share the touch id 1 and the same point, with a short step of loop time
    // between them, so they read as one tap.
    window->sendTouch(1, ui::TouchPhase::Began, p);
    loop.advance(0.05);
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    loop.runUntilIdle();
    loop.advance(1);
    loop.runUntilIdle();
    // An ASSERT, because the lines below take the top controller as the newly pushed one.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto all = std::dynamic_pointer_cast<SongTableViewController>(nav->viewControllers().back());
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->isLongVersion());
    EXPECT_EQ(all->stationMO(), station);
    // All 10 songs show, where the embedded limit would have stopped at 3: the pushed list has its
    // own limit.
    EXPECT_EQ(rows(*all), 10);
}

// 60 songs are more than the limit, so the limit and not the data decides the count.
TEST_F(SongsListTest, TheLongListStopsAtFifty) { EXPECT_EQ(rows(*show(numbered(60), true)), 50); }

TEST_F(SongsListTest, RowsShowTitleAndArtistOrWhatThereIs) {
    // One row for each case: title and artist, title alone, and neither, where the raw source text
    // has to step in.
    auto station = stationWithSongs({{"Stadt im Nebel", "Mira Falk", ""},
                                     {"Only a title", "", ""},
                                     {"", "", "RAW SONG TEXT - LIVE"}});
    auto list = show(station, false);
    auto cell = [&](long row) {
        return std::dynamic_pointer_cast<SongTableViewCell>(
            list->cellForRowAtIndexPath(list->tableView(), {0, row}));
    };
    EXPECT_EQ(cell(0)->titleLabel().text(), "Stadt im Nebel");
    EXPECT_EQ(cell(0)->artistLabel().text(), "Mira Falk");
    EXPECT_TRUE(cell(1)->artistLabel().isHidden());
    // With only one text to show, the other label is hidden and the remaining one may use two
    // lines.
    EXPECT_EQ(cell(1)->titleLabel().numberOfLines(), 2);
    EXPECT_TRUE(cell(2)->titleLabel().isHidden());
    EXPECT_EQ(cell(2)->artistLabel().text(), "RAW SONG TEXT - LIVE");
    EXPECT_EQ(cell(2)->artistLabel().numberOfLines(), 2);
    EXPECT_TRUE(cell(0)->iTunesSongButton().isHidden());
    // The artist comes before the title, joined by an encoded blank. Row 1 has no artist, and its
    // term starts directly with the title, without a leading %20.
    EXPECT_EQ(list->searchTermForRow(0), "Mira%20Falk%20Stadt%20im%20Nebel");
    EXPECT_EQ(list->searchTermForRow(1), "Only%20a%20title");
    ui::tests::checkAgainstReference(*window, "songs_list");
}

TEST_F(SongsListTest, SearchTermsEncodeTheReservedCharacters) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {{"AC&DC", "AC%26DC"}, {"1+1", "1%2B1"},    {"A/B", "A%2FB"},
                 {"#1", "%231"},       {"Why?", "Why%3F"},  {"x=y", "x%3Dy"},
                 {"@home", "%40home"}, {"Don't", "Don%27t"}};
    for (const auto& c : cases) {
        const std::string encoded = TNRSongInfo::replaceCharacters(c.text);
        EXPECT_EQ(encoded, c.encoded) << c.text;
    }
    // Blanks become "+" in the request.
    foundation::UserDefaults::standardUserDefaults().setObject(Value("http://store.test/"),
                                                               TNRITunesLink::kMusicStoreURLKey);
    // Two things are checked at once: each %20 of the term becomes "+", and the slash ending the
    // base address is not doubled before "search".
    EXPECT_EQ(TNRITunesLink::searchURL("Mira%20Falk", "de"),
              "http://store.test/search?term=Mira+Falk&country=de");
}

TEST_F(SongsListTest, AHitOpensTheTrackLinkWithTheTokenAndFailuresShowTheToast) {
    server = backendtest::startBackend();
    ASSERT_TRUE(server);
    // Row 0 is the song with a usable hit; rows 1 and 2 are the ones that end without a link.
    auto station = stationWithSongs({{"Letzter Tanz", "Kasimir", ""},
                                     {"Stadt im Nebel", "Mira Falk", ""},
                                     {"Satellite", "Velvet Orbit", ""}});
    auto list = show(station, false);
    // Returns the button of the cell the table really holds, or null if the row has none. The
    // pointer is into the cell, so it is valid only while that cell lives.
    auto senderIn = [&](long row) {
        auto cell = list->tableView().cellForRowAtIndexPath({0, row});
        return cell ? &std::static_pointer_cast<SongTableViewCell>(cell)->iTunesSongButton()
                    : nullptr;
    };
    auto& loop = foundation::RunLoop::main();
    loop.runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_EQ(list->tableView().visibleCells().size(), 3u);
    ASSERT_TRUE(senderIn(0) && senderIn(1) && senderIn(2));
    // The handler gets nothing but the button, so it has to work out the row from the sender.
    list->handleItunesLink(senderIn(0));
    ASSERT_TRUE(loop.runUntil([&] { return !launcher->opened.empty(); }, 20));
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(launcher->opened.front().rfind("https://", 0), 0u) << launcher->opened.front();
    EXPECT_NE(launcher->opened.front().find("&at=4pK9vZ"), std::string::npos);
    EXPECT_EQ(toasts(), 0u);

    // No results, no track link: the toast, nothing opened.
    for (long row : {1L, 2L}) {
        launcher->opened.clear();
        // A toast left from the previous round would satisfy the wait below at once, so old toasts
        // are hidden and the loop drained first.
        if (auto host = AppFeedback::sharedInstance().viewForToast())
            ui::ToastCenter::hideAllToasts(*host);
        loop.runUntilIdle();
        list->handleItunesLink(senderIn(row));
        EXPECT_TRUE(loop.runUntil([&] { return toasts() > 0; }, 20)) << row;
        // Checked after the toast has appeared, because the toast shows that the lookup has ended.
        EXPECT_TRUE(launcher->opened.empty()) << row;
    }
    // A broken answer and a server error: the toast as well.
    for (const char* fault : {"malformedJson=1", "status=500"}) {
        devbackend::Fault f;
        if (std::string(fault) == "status=500")
            f.status = 500;
        else
            f.malformedJson = true;
        server->setFault("/musicstore/search", f);
        if (auto host = AppFeedback::sharedInstance().viewForToast())
            ui::ToastCenter::hideAllToasts(*host);
        loop.runUntilIdle();
        launcher->opened.clear();
        // Row 0 opened its link earlier in this test, so a failure now comes from the injected
        // fault and not from the song.
        list->handleItunesLink(senderIn(0));
        EXPECT_TRUE(loop.runUntil([&] { return toasts() > 0; }, 20)) << fault;
        EXPECT_TRUE(launcher->opened.empty()) << fault;
    }
}

// The store's answer is taken up to 2 MiB, as the other services' answers: a hit padded past
// that is dropped, one just under it still opens.
TEST_F(SongsListTest, AStoreAnswerPastTwoMebibytesIsDropped) {
    // The server thread reads this by reference. It is written only between lookups, before a
    // request starts and after the previous result has arrived.
    std::size_t padding = 0;
    httplib::Server store;
    store.Get("/search", [&](const httplib::Request&, httplib::Response& res) {
        const std::string head =
            R"({"resultCount": 1, "results": [{"trackViewUrl": "https://store.test/t?i=1", )";
        // The answer is valid JSON with a track link at either size, so only its length can make
        // the link disappear.
        res.set_content(head + "\"padding\": \"" + std::string(padding, 'x') + "\"}]}",
                        "application/json");
    });
    // The system picks a free port. Binding happens before the thread starts, so the port is known
    // and reserved before the address is stored.
    const int port = store.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until stop() is called, hence its own thread.
    std::thread serving([&] { store.listen_after_bind(); });
    foundation::UserDefaults::standardUserDefaults().setObject(
        Value("http://127.0.0.1:" + std::to_string(port)), TNRITunesLink::kMusicStoreURLKey);
    auto& loop = foundation::RunLoop::main();
    struct Case {
        std::size_t padding;
        bool opens;
    };
    // The JSON around the padding takes fewer than 100 bytes. Padding of the limit minus 1024
    // therefore stays below it in total, and the limit plus 1024 is past it by padding alone.
    for (const auto& c : {Case{TNRITunesLink::kMaxAnswerBytes - 1024, true},
                          Case{TNRITunesLink::kMaxAnswerBytes + 1024, false}}) {
        padding = c.padding;
        // Fresh for each round: an empty optional means "not answered yet", while an answer
        // without a link is a filled one.
        std::optional<TNRITunesLink::Result> result;
        TNRITunesLink::lookup("Mira%20Falk", [&](const TNRITunesLink::Result& r) { result = r; });
        ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20)) << c.padding;
        EXPECT_EQ(result->link.has_value(), c.opens) << c.padding;
    }
    // stop() makes the listening call return, so the join can finish. Both must happen before the
    // thread object is destroyed, as a thread that is still joinable ends the program.
    store.stop();
    serving.join();
}

// Without an address in the settings or a development backend there is nothing to ask.
TEST_F(SongsListTest, NoStoreAddressMeansNoLookup) {
    const char* backend = std::getenv("TUNORA_BACKEND_URL");
    // Copied before unsetenv, since the pointer from getenv need not stay valid once the
    // environment changes.
    const std::string kept = backend ? backend : "";
    unsetenv("TUNORA_BACKEND_URL");
    EXPECT_EQ(TNRITunesLink::musicStoreBaseURL(), "");
    EXPECT_EQ(TNRITunesLink::searchURL("Mira%20Falk", "de"), "");
    std::optional<TNRITunesLink::Result> result;
    TNRITunesLink::lookup("Mira%20Falk", [&](const TNRITunesLink::Result& r) { result = r; });
    // The callback is still called when there is no address, so a caller waiting for it is not
    // left hanging.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return result.has_value(); }, 20));
    EXPECT_FALSE(result->link);
    // Nothing was asked, which is kept apart from a store that answered with no hits.
    EXPECT_FALSE(result->noResults);
    if (!kept.empty()) setenv("TUNORA_BACKEND_URL", kept.c_str(), 1);
}

TEST_F(SongsListTest, APlayedSongWithoutStoreResultsReportsIt) {
    server = backendtest::startBackend();
    ASSERT_TRUE(server);
    // Declared before the observer that writes to it, so it is destroyed after it.
    std::vector<std::string> errors;
    testsupport::ScopedObserver token(
        foundation::NotificationCenter::defaultCenter(), "TNRErrorNotification", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [&](const foundation::Notification& n) {
            errors.push_back(n.userInfo["TNRNotificationOverlayMessage"].stringValue());
        });
    auto& loop = foundation::RunLoop::main();
    // This goes through the shared link object without any list, so the error is caught as a
    // notification and not as a toast.
    TNRITunesLink::link()->openITunesForSongInfo(
        TNRSongInfo("1", "Stadt im Nebel", "Mira Falk", "", "", "", "", "", "", "", "", "", ""));
    EXPECT_TRUE(loop.runUntil([&] { return !errors.empty(); }, 20));
    EXPECT_TRUE(launcher->opened.empty());
    // The launcher was found empty just above, so whatever it holds after this comes from the
    // second song.
    TNRITunesLink::link()->openITunesForSongInfo(
        TNRSongInfo("2", "Letzter Tanz", "Kasimir", "", "", "", "", "", "", "", "", "", ""));
    EXPECT_TRUE(loop.runUntil([&] { return !launcher->opened.empty(); }, 20));
    token.reset();
}

}  // namespace
}  // namespace tunora::testing
