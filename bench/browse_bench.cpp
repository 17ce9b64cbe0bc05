// The search tab from its scene to the first rendered frame, its landing page showing 5
// recent and 30 popular chips; and the all-results page from its scene to the first frame
// over a stored search result of 1,000 episodes. Goal: each first frame under 8 ms.
// The episode table of a podcast of 5,000 episodes in a store of 66,000: its first frame and
// every frame of a scroll through it. Goal: each frame under 8 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "FirstFrame.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/AllSearchResultsVC.h"
#include "screens/browse/BeforeSearchVC.h"
#include "screens/browse/BrowseScenes.h"
#include "screens/browse/FavoritesVC.h"
#include "screens/browse/MyRadioVC.h"
#include "screens/browse/PodcastEpisodeTableViewCell.h"
#include "screens/browse/PodcastEpisodesTableViewController.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "services/MobileAds.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/PagingSegmentedVC.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using namespace tunora;
using benchframe::Clock;
using benchframe::msSince;
using foundation::Value;
// Sets both the number of episodes stored and the matchCount written on the stored search result,
// so the two agree.
constexpr int kEpisodes = 1000;

// Nothing leaves the process.
class SilentAPI : public RadioRestAPI {
public:
    // The empty bodies drop the call: a screen that asks for searches, images or episodes gets no
    // answer and has to draw from what the store holds. A request method that is not overridden
    // here still runs the base class's code, so a screen that starts using another one needs an
    // override too.
    void searchStationsQuery(std::string_view, unsigned, unsigned, unsigned) override {}
    void searchEpisodesQuery(std::string_view, unsigned, unsigned) override {}
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>&) override {}
    void resetThrottlingForURLsContaining(std::string_view) override {}
    void fetchPodcastsForRadioFavorites() override {}
    void fetchPodcastsForRadio(std::string_view, const foundation::Array&) override {}
    void fetchMissingPodcastEpisodesForStationSubdomain(std::optional<std::string>) override {}
    void sendPodcastSubscriptions() override {}
    void fetchEpisodesOfFavoritePodcasts() override {}
};

// The process-wide state a benchmark needs, set up in the constructor and undone in the
// destructor. Members are built in the order written and destroyed in reverse, so the stack, the
// API and the virtual clock exist before the window and outlast it.
struct Fixture {
    std::string root;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<SilentAPI> api = std::make_shared<SilentAPI>();
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});

    Fixture() {
        // mkdtemp writes the unique name over the six X, so the template has to be a writable
        // array. The root is set before the store opens and before the defaults are written, so
        // that paths resolved from it land in this run's own directory.
        char tmpl[] = "/tmp/browse-bench-XXXXXX";
        root = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root);
        stack.open();
        RadioRestAPI::setSharedInstanceForTesting(api);
        // The banner asks no server.
        services::MobileAds::sharedInstance().setServiceURL("");
        BrowseScenes::registerScenes();
        // A constant in place of the real status source, so that no row's look depends on a
        // player. The destructor puts null back.
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
        auto& d = foundation::UserDefaults::standardUserDefaults();
        foundation::Array recent, popular;
        // The search tab's check wants exactly 5 and 30 visible chips. Change these counts and
        // that check together.
        for (int i = 0; i < 5; ++i) recent.push_back(Value("recent term " + std::to_string(i)));
        for (int i = 0; i < 30; ++i) popular.push_back(Value("popular " + std::to_string(i)));
        d.setObject(Value(recent), "RecentSearchTerms");
        d.setObject(Value(popular), "TNRPopularSearchTerms");

        auto& main = *stack.main;
        auto podcast = main.insertNewObjectForEntityForName("Station");
        podcast->setValueForKey("subdomain", Value("bench-podcast"));
        podcast->setValueForKey("name", Value("Bench Podcast"));
        podcast->setValueForKey("isPodcastStation", Value(true));
        // The stored answer the results page finds: its term has to equal the one
        // BM_SearchResultsFirstFrame passes to updateSearchTerm. With resultsAvailable set and the
        // episodes attached, the page has rows to show although the API sends nothing.
        auto result = main.insertNewObjectForEntityForName("SearchResult");
        result->setValueForKey("term", Value("news"));
        result->setValueForKey("segment", Value("episode"));
        result->setValueForKey("resultsAvailable", Value(true));
        result->setValueForKey("matchCount", Value(kEpisodes));
        // Works on the relationship itself: episodes added through it belong to the result, with
        // no set written back afterwards.
        auto episodes = result->mutableOrderedSetValueForKey("episodes");
        for (int i = 0; i < kEpisodes; ++i) {
            auto e = main.insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("id", Value("episode-" + std::to_string(i)));
            e->setValueForKey("title", Value("News of the week, part " + std::to_string(i)));
            // One hour older per index: episode 0 is dated 800,000,000 s after the reference date
            // and episode 999 is 3,596,400 s earlier. The dates are distinct, so a sort by date
            // has one possible order, newest first being the order of insertion.
            e->setValueForKey("published",
                              Value(foundation::Date::fromTimeIntervalSinceReferenceDate(
                                  800000000.0 - 3600.0 * i)));
            e->setValueForKey("station", podcast);
            episodes.addObject(e);
        }
        (void)main.save();
        window->makeKeyAndVisible();
        // The program has drawn a screen before (fonts and text are set up).
        window->setRootViewController(std::make_shared<ui::ViewController>());
        window->layoutIfNeeded();
        // The renderer is dropped at the end of the constructor and the benchmarks make their own,
        // so this frame warms just what outlives a renderer. DoNotOptimize keeps the unused result
        // from being optimised away.
        ui::Renderer warm(2);
        benchmark::DoNotOptimize(warm.render(*window));
    }
    // The order matters. The screen goes first and its queued work runs while the API, the manager
    // and the paths it may use are still in place; then the shared instances are reset, and the
    // directory is removed last. The error_code form of remove_all keeps a failed removal from
    // throwing out of the destructor.
    ~Fixture() {
        window->setRootViewController(nullptr);
        settle();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        EntityManager::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void settle() { foundation::RunLoop::main().runUntilIdle(); }
};

// The screen off the window, its leftover work run.
auto takeDown(Fixture& f) {
    // The returned callable ignores the screen it is handed, and its generic parameter lets one
    // function serve benchmarks whose builders return different types. It holds the fixture by
    // reference, so the fixture has to outlive the measurement. Running the loop here keeps one
    // screen's leftover work from running during the next one's first frame.
    return [&f](const auto&) {
        f.window->setRootViewController(nullptr);
        Fixture::settle();
    };
}

void BM_SearchTabFirstFrame(benchmark::State& state) {
    Fixture f;
    // Looked up once, ahead of the measurement, so the lookup itself is not part of a frame's
    // time; instantiating the scene is.
    auto board = ui::Storyboard::storyboardWithName("Radio");
    ui::Renderer renderer(2);
    ui::Image::Ptr frame;
    // The pattern shared by the first-frame benchmarks: one callable builds the screen and renders
    // it, the next gets what the first returned and answers with an empty string or with what is
    // missing, and the last takes the screen down. The rendered image travels in the captured
    // `frame` and not in the return value.
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
                board->instantiateViewControllerWithIdentifier("SegmentedSearchNav"));
            f.window->setRootViewController(nav);
            f.window->layoutIfNeeded();
            frame = renderer.render(*f.window);
            return nav;
        },
        [&](const std::shared_ptr<ui::NavigationController>& nav) -> std::string {
            // Walks from the navigation controller to its root and on to the landing page. A scene
            // of another type turns into a null pointer and so into the error text below, not into
            // a time for a wrong screen.
            auto* tab =
                nav ? dynamic_cast<SegmentedSearchTVC*>(nav->viewControllers().front().get())
                    : nullptr;
            auto* page = tab ? dynamic_cast<BeforeSearchVC*>(tab->beforeSearchVC()) : nullptr;
            // The counts are exact, so all 35 chips have to fit in the 390 by 844 window at once.
            // A landing page laid out taller, with some chips off screen, fails here even if it
            // draws correctly.
            if (!frame || !page ||
                page->recentSearchesSuggestionVC()->collectionView()->visibleCells().size() != 5 ||
                page->frequentSearchesSuggestionVC()->collectionView()->visibleCells().size() != 30)
                return "the landing page's chips were not drawn";
            return {};
        },
        takeDown(f));
    state.SetLabel("ms from the scene to its first frame (goal < 8)");
}
BENCHMARK(BM_SearchTabFirstFrame)->Unit(benchmark::kMillisecond);

void BM_SearchResultsFirstFrame(benchmark::State& state) {
    Fixture f;
    auto board = ui::Storyboard::storyboardWithName("Radio");
    ui::Renderer renderer(2);
    ui::Image::Ptr frame;
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto page = std::dynamic_pointer_cast<AllSearchResultsVC>(
                board->instantiateViewControllerWithIdentifier("AllSearchResultsVC"));
            auto nav = ui::NavigationController::create(page);
            f.window->setRootViewController(nav);
            // Given once the page is in the window and before the layout, so the search for the
            // stored result and the making of its rows both count as part of the first frame.
            page->updateSearchTerm("news");
            f.window->layoutIfNeeded();
            frame = renderer.render(*f.window);
            return page;
        },
        [&](const std::shared_ptr<AllSearchResultsVC>& page) -> std::string {
            // The page previews two episodes, however many are stored: with 1,000 in the result,
            // exactly two visible rows are expected.
            if (!frame || !page->episodeSearchResultsVC() ||
                page->episodeSearchResultsVC()->tableView().visibleCells().size() != 2)
                return "the episode rows were not drawn";
            return {};
        },
        takeDown(f));
    state.SetLabel("ms from the scene to its first frame, 1,000 stored episodes (goal < 8)");
}
BENCHMARK(BM_SearchResultsFirstFrame)->Unit(benchmark::kMillisecond);

// My radio from its scene to the first frame with 200 favourite stations, three of them with
// family podcasts (the group's three carousels), a recently played station and the ad slot.
void BM_MyRadioFirstFrame(benchmark::State& state) {
    Fixture f;
    {
        auto& main = *f.stack.main;
        // The list comes from the shared EntityManager, while the stations are inserted in the
        // stack's main context. Without a list there is nothing to attach the stations to, so the
        // run is skipped.
        auto favorites = EntityManager::sharedInstance().favoriteStations();
        if (!favorites) {
            state.SkipWithError("no favourites list");
            return;
        }
        for (int i = 0; i < 200; ++i) {
            auto s = main.insertNewObjectForEntityForName("Station");
            const std::string sub = "fav-" + std::to_string(i);
            s->setValueForKey("subdomain", Value(sub));
            s->setValueForKey("name", Value("Favourite " + std::to_string(i)));
            if (i == 0) s->setValueForKey("lastPlayed", Value(foundation::Date::now()));
            // Matches stations 1, 51, 101 and 151 of the 200, and gives each eight podcasts of its
            // own. The check below expects three carousels from them, so changing the step or the
            // number of stations can change what it should expect.
            if (i % 50 == 1) {
                s->setValueForKey("family", Value(sub + "-family"));
                auto pods = s->mutableOrderedSetValueForKey("familyPodcasts");
                for (int p = 0; p < 8; ++p) {
                    auto pod = main.insertNewObjectForEntityForName("Station");
                    pod->setValueForKey("subdomain", Value(sub + "-pod-" + std::to_string(p)));
                    pod->setValueForKey("name", Value("Podcast " + std::to_string(p)));
                    pod->setValueForKey("isPodcastStation", Value(true));
                    pods.addObject(pod);
                }
            }
            favorites->addObject(s);
        }
        (void)main.save();
    }
    auto board = ui::Storyboard::storyboardWithName("Radio");
    ui::Renderer renderer(2);
    ui::Image::Ptr frame;
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto page = std::dynamic_pointer_cast<MyRadioVC>(
                board->instantiateViewControllerWithIdentifier("MyRadioVC"));
            auto nav = ui::NavigationController::create(page);
            f.window->setRootViewController(nav);
            // As the my-stuff container tells its selected page on appearance; the group is
            // built on the next pass of the run loop, before the first frame.
            if (page) page->segmentDidAppear();
            // Inside the measured part on purpose: the group built by this pass of the run loop
            // belongs to the page's first frame.
            Fixture::settle();
            f.window->layoutIfNeeded();
            frame = renderer.render(*f.window);
            return page;
        },
        [&](const std::shared_ptr<MyRadioVC>& page) -> std::string {
            // Besides an image, the favourites module has to be unhidden and hold at least one
            // drawn row, as a blank page would also render and would be fast.
            const auto& favs = page ? page->favoriteStations() : nullptr;
            if (!frame || !favs || page->favoriteStationsContainer()->isHidden() ||
                favs->tableView().visibleCells().empty())
                return "the favourite rows were not drawn";
            if (page->podcastOfRadiosModules().size() != 3)
                return "the group holds " + std::to_string(page->podcastOfRadiosModules().size()) +
                       " carousels, not 3";
            return {};
        },
        takeDown(f));
    state.SetLabel("ms from the scene to its first frame, 200 favourites (goal < 8)");
}
BENCHMARK(BM_MyRadioFirstFrame)->Unit(benchmark::kMillisecond);

// Adds a podcast of 5,000 episodes and 60 more of 1,000 each: with the fixture's 1,000, a
// store of 66,000 episodes.
void fillEpisodeStore(store::ManagedObjectContext& main) {
    // Stores one podcast with its episodes. Episode ids start with the subdomain, which keeps them
    // distinct between podcasts: other-0-5 and other-1-5 are two episodes.
    auto podcast = [&](const std::string& subdomain, int episodes) {
        auto p = main.insertNewObjectForEntityForName("Station");
        p->setValueForKey("subdomain", Value(subdomain));
        p->setValueForKey("name", Value("Podcast " + subdomain));
        p->setValueForKey("isPodcastStation", Value(true));
        for (int i = 0; i < episodes; ++i) {
            auto e = main.insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("id", Value(subdomain + "-" + std::to_string(i)));
            e->setValueForKey("title", Value("Episode " + std::to_string(i) + " of " + subdomain));
            e->setValueForKey("contentDescription",
                              Value("What happened this week, told by the people who were "
                                    "there, with music and a look ahead."));
            // Stored as text, from 600 to 3599: episode 2999 gets 3599 and episode 3000 starts
            // again at 600.
            e->setValueForKey("duration", Value(std::to_string(600 + i % 3000)));
            e->setValueForKey("published",
                              Value(foundation::Date::fromTimeIntervalSinceReferenceDate(
                                  800000000.0 - 3600.0 * i)));
            e->setValueForKey("station", p);
        }
    };
    // The table shows this podcast alone. The 60 others are there to make the store large, so that
    // fetching the 5,000 rows has to pick them out of 66,000. All are saved together, once, at the
    // end.
    podcast("table-podcast", 5000);
    for (int n = 0; n < 60; ++n) podcast("other-" + std::to_string(n), 1000);
    (void)main.save();
}

void BM_EpisodeTableScroll(benchmark::State& state) {
    Fixture f;
    fillEpisodeStore(*f.stack.main);
    ui::Renderer renderer(2);
    benchframe::FrameTimes times;
    // The slowest first frame of the rounds, reported as a counter of its own. The same times also
    // go into `times`, among the scroll frames.
    double worstFirst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto table = std::make_shared<PodcastEpisodesTableViewController>();
        // The context and the podcast are both set before the table goes into the window, so the
        // first layout already knows which episodes to list.
        table->setManagedObjectContext(f.stack.main);
        table->setPodcastStationSubdomain("table-podcast");
        f.window->setRootViewController(ui::NavigationController::create(table));
        f.window->layoutIfNeeded();
        auto first = renderer.render(*f.window);
        const double firstMs = msSince(start);
        worstFirst = std::max(worstFirst, firstMs);
        times.add(firstMs);
        auto& tv = table->tableView();
        // Rows drawn: visible episode cells with their titles.
        auto drawn = [&tv] {
            // Asks for at least three visible cells, each of the episode type and with a title. An
            // empty table or cells not yet filled would otherwise pass as quick frames.
            auto cells = tv.visibleCells();
            if (cells.size() < 3) return false;
            for (const auto& c : cells) {
                auto* cell = dynamic_cast<PodcastEpisodeTableViewCell*>(c.get());
                if (!cell || cell->titleLabel().text().empty()) return false;
            }
            return true;
        };
        if (!first || tv.numberOfRowsInSection(0) != 5000 || !drawn()) {
            state.SkipWithError("the episode rows were not drawn");
            break;
        }
        // 400 frames of 40 points: about 190 rows.
        for (int i = 1; i <= 400; ++i) {
            const auto frameStart = Clock::now();
            // The offset grows by 40 points a frame, up to 16,000 at frame 400. At about 190 rows
            // that is some 84 points a row, so a new row comes in roughly every second frame and
            // the making or reuse of cells is part of what is timed.
            tv.setContentOffset({0, 40.0 * i});
            f.window->layoutIfNeeded();
            benchmark::DoNotOptimize(renderer.render(*f.window));
            times.add(msSince(frameStart));
        }
        state.PauseTiming();
        auto rows = tv.indexPathsForVisibleRows();
        // The check of the end position leaves a margin: about 190 rows are expected above the
        // first visible one, and 150 are enough. A table whose offset moved while its rows stayed
        // behind fails here.
        if (!drawn() || rows.empty() || rows.front().row < 150) {
            state.SkipWithError("the scroll did not draw the rows it reached");
            break;
        }
        f.window->setRootViewController(nullptr);
        Fixture::settle();
        state.ResumeTiming();
    }
    times.report(state);
    state.counters["first_frame_ms"] = worstFirst;
    state.SetLabel("ms per frame, 5,000 of 66,000 stored episodes (goal < 8)");
}
// Five rounds of one first frame and 400 scroll frames give 2,005 frame times. The count is fixed
// because one round is already long and the result lies in the single frames, not in the round.
BENCHMARK(BM_EpisodeTableScroll)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- the radio discover page ---

// A store with the radio page's groups: `lists` recommended lists and two highlight lists of
// eight stations each, and a sponsored station.
void fillDiscoverGroups(store::ManagedObjectContext& main, int lists) {
    std::vector<store::ManagedObjectPtr> stations;
    for (int i = 0; i < 40; ++i) {
        auto s = main.insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", Value("bench-station-" + std::to_string(i)));
        s->setValueForKey("name", Value("Bench Station " + std::to_string(i)));
        // The first station alone is marked as sponsored; the first-frame check needs it for the
        // sponsored container to be shown.
        if (i == 0) s->setValueForKey("isRadioDiscoverSponsoredStation", Value(true));
        stations.push_back(s);
    }
    // Makes `count` lists that share one dynamicGroup value, the name updateDynamicGroup is later
    // called with, and differ in their position. Their system names follow the pattern
    // highlights_LIST_0, highlights_LIST_1.
    auto group = [&](const char* name, int count) {
        for (int l = 0; l < count; ++l) {
            auto list = main.insertNewObjectForEntityForName("StationList");
            list->setValueForKey("systemName",
                                 Value(std::string(name) + "_LIST_" + std::to_string(l)));
            list->setValueForKey("name", Value(std::string(name) + " " + std::to_string(l)));
            list->setValueForKey("dynamicGroup", Value(name));
            list->setValueForKey("dynamicGroupPosition", Value(l));
            auto set = list->mutableOrderedSetValueForKey("stations");
            // Takes eight consecutive stations per list and wraps after 40: list 0 gets stations 0
            // to 7, list 4 gets 32 to 39 and list 5 begins again at 0. No list holds a station
            // twice, while with ten lists each station appears in two of them.
            for (int i = 0; i < 8; ++i) set.addObject(stations[std::size_t((l * 8 + i) % 40)]);
        }
    };
    group("StationRecommendations", lists);
    group("highlights", 2);
    (void)main.save();
}

// Every group module has drawn its cards.
bool groupsDrawn(const RadioDiscoverVC& page, std::size_t recommendations) {
    // The number of arranged views is compared as well as the number of modules: a rebuild that
    // left old views in the stack would keep the modules right and still show too many lists. The
    // two highlight lists made by fillDiscoverGroups are checked by count.
    if (page.recommendationsListModules().size() != recommendations ||
        page.highlightsListModules().size() != 2 ||
        page.recommendationsStackView()->arrangedSubviews().size() != recommendations)
        return false;
    // Visible cells exist after a layout, so call this on a page that has been laid out in the
    // window.
    for (const auto& m : page.recommendationsListModules())
        if (m->tableView().visibleCells().empty()) return false;
    return true;
}

// The radio page from its scene on the window: its set-up builds its groups, then it is told
// it shows.
std::shared_ptr<RadioDiscoverVC> showDiscoverPage(Fixture& f, ui::Storyboard& board) {
    auto page = std::dynamic_pointer_cast<RadioDiscoverVC>(
        board.instantiateViewControllerWithIdentifier(RadioDiscoverVC::kScene));
    f.window->setRootViewController(page);
    // The run loop goes first so that queued set-up has finished by the time the page is told it
    // shows. The layout comes last and covers what both steps changed. Callers render the frame
    // themselves, which lets each decide what to time.
    Fixture::settle();
    page->segmentDidAppear();
    f.window->layoutIfNeeded();
    return page;
}

void BM_RadioDiscoverFirstFrame(benchmark::State& state) {
    Fixture f;
    fillDiscoverGroups(*f.stack.main, 3);
    auto board = ui::Storyboard::storyboardWithName("Radio");
    ui::Renderer renderer(2);
    ui::Image::Ptr frame;
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto page = showDiscoverPage(f, *board);
            frame = renderer.render(*f.window);
            return page;
        },
        [&](const std::shared_ptr<RadioDiscoverVC>& page) -> std::string {
            // Wants the sponsored station's container shown and all three recommended lists drawn,
            // so a page with some modules still empty is not counted as a first frame.
            if (!frame || !page || page->sponsoredPlayableContainer()->isHidden() ||
                !groupsDrawn(*page, 3))
                return "the page's modules were not drawn";
            return {};
        },
        takeDown(f));
    state.SetLabel("ms from the scene to its first frame, every module filled (goal < 8)");
}
BENCHMARK(BM_RadioDiscoverFirstFrame)->Unit(benchmark::kMillisecond);

void BM_RadioDiscoverScroll(benchmark::State& state) {
    Fixture f;
    fillDiscoverGroups(*f.stack.main, 3);
    // The temporary storyboard lives until the end of this statement, which is as long as
    // showDiscoverPage needs it. The page is built once, before the timed loop: this benchmark
    // times scrolling over modules that are already there.
    auto page = showDiscoverPage(f, *ui::Storyboard::storyboardWithName("Radio"));
    if (!groupsDrawn(*page, 3)) {
        state.SkipWithError("the page's modules were not drawn");
        return;
    }
    ui::Renderer renderer(2);
    auto& scroll = *page->scrollView();
    benchframe::FrameTimes times;
    for (auto _ : state) {
        // Top to bottom and back up, 12 points a frame.
        const double bottom = std::max(0.0, scroll.contentSize().height - scroll.bounds().height());
        long drawn = 0;
        for (double y = 0; y <= 2 * bottom; y += 12) {
            // Folds one running value into a way down and a way back. With a bottom of 1,200, y =
            // 1,212 gives offset 1,188 and y = 2,400 gives 0 again, 201 frames in all.
            const double at = y <= bottom ? y : 2 * bottom - y;
            const auto start = Clock::now();
            scroll.setContentOffset({0, at});
            f.window->layoutIfNeeded();
            auto frame = renderer.render(*f.window);
            const double ms = msSince(start);
            // Leaves before the frame is counted or its time added; the count then shows below
            // that the pass was cut short.
            if (!frame) break;
            ++drawn;
            times.add(ms);
        }
        // A bottom of 600 alone gives 101 frames, so the second condition catches a pass that
        // stopped early for want of an image, and the first a page too short to scroll over its
        // modules.
        if (bottom < 600 || drawn < 50) {
            state.SkipWithError("the page did not scroll over its modules");
            break;
        }
    }
    times.report(state);
    state.SetLabel("ms a frame, scrolled top to bottom and back (goal: every frame < 8)");
}
BENCHMARK(BM_RadioDiscoverScroll)->Unit(benchmark::kMillisecond);

void BM_DynamicGroupRebuild(benchmark::State& state) {
    Fixture f;
    fillDiscoverGroups(*f.stack.main, 10);
    auto page = showDiscoverPage(f, *ui::Storyboard::storyboardWithName("Radio"));
    ui::Renderer renderer(2);
    benchframe::FrameTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The timed part is the rebuild and the layout it needs. Drawing is left out, and happens
        // after the clock has been read.
        page->updateDynamicGroup("StationRecommendations");
        f.window->layoutIfNeeded();
        const double ms = msSince(start);
        state.PauseTiming();
        auto frame = renderer.render(*f.window);
        if (!frame || !groupsDrawn(*page, 10)) {
            state.SkipWithError("the rebuilt modules were not drawn");
            break;
        }
        // Added once the frame has shown all ten lists, so a rebuild that lost modules leaves no
        // time behind. The rendering before it also means that the next rebuild starts from a page
        // that has been drawn.
        times.add(ms);
        state.ResumeTiming();
    }
    times.report(state);
    state.SetLabel("ms a rebuild of 10 lists with its layout (goal < 2)");
}
BENCHMARK(BM_DynamicGroupRebuild)->Unit(benchmark::kMillisecond);

// --- the library: My Stuff with n favourites ---

// The listener's library: `n` favourite stations, `n` favourite podcasts and n / 2 downloaded
// episodes, saved as a launch finds them. One station in fifty has family podcasts.
void fillLibrary(store::ManagedObjectContext& main, int n) {
    auto& em = EntityManager::sharedInstance();
    auto stations = em.favoriteStations();
    auto podcasts = em.favoritePodcasts();
    // Without either list the store stays empty and nothing is reported here; the benchmarks' own
    // checks of the rows and counts then fail.
    if (!stations || !podcasts) return;
    std::vector<store::ManagedObjectPtr> pods;
    for (int i = 0; i < n; ++i) {
        const std::string sub = "lib-station-" + std::to_string(i);
        auto s = main.insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", Value(sub));
        s->setValueForKey("name", Value("Favourite station " + std::to_string(i)));
        if (i < 3) s->setValueForKey("lastPlayed", Value(foundation::Date::now()));
        // One in fifty, beginning with station 1: 300 favourites give 6 such stations with 24
        // family podcasts, 10,000 give 200 with 800. These podcasts are not favourites themselves.
        if (i % 50 == 1) {
            s->setValueForKey("family", Value(sub + "-family"));
            auto family = s->mutableOrderedSetValueForKey("familyPodcasts");
            for (int p = 0; p < 4; ++p) {
                auto pod = main.insertNewObjectForEntityForName("Station");
                pod->setValueForKey("subdomain", Value(sub + "-pod-" + std::to_string(p)));
                pod->setValueForKey("name", Value("Family podcast " + std::to_string(p)));
                pod->setValueForKey("isPodcastStation", Value(true));
                family.addObject(pod);
            }
        }
        stations->addObject(s);
        auto p = main.insertNewObjectForEntityForName("Station");
        p->setValueForKey("subdomain", Value("lib-podcast-" + std::to_string(i)));
        p->setValueForKey("name", Value("Favourite podcast " + std::to_string(i)));
        p->setValueForKey("isPodcastStation", Value(true));
        podcasts->addObject(p);
        pods.push_back(p);
    }
    for (int i = 0; i < n / 2; ++i) {
        auto e = main.insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("lib-download-" + std::to_string(i)));
        e->setValueForKey("title", Value("Downloaded episode " + std::to_string(i)));
        e->setValueForKey("downloaded", Value(true));
        // Downloads lie a minute apart and publication dates an hour apart, both falling with the
        // index, so either sort gives the same order.
        e->setValueForKey(
            "downloadedDate",
            Value(foundation::Date::fromTimeIntervalSinceReferenceDate(800000000.0 - 60.0 * i)));
        e->setValueForKey(
            "published",
            Value(foundation::Date::fromTimeIntervalSinceReferenceDate(800000000.0 - 3600.0 * i)));
        // There are half as many episodes as podcasts, so the index does not wrap: with n = 300,
        // episodes 0 to 149 go to podcasts 0 to 149, one each.
        e->setValueForKey("station", pods[std::size_t(i) % pods.size()]);
    }
    (void)main.save();
}

// The application delegate saves the benchmark's main context, as the program's saves its own.
class LibraryDelegate : public TNRAppDelegate {
public:
    explicit LibraryDelegate(std::shared_ptr<store::ManagedObjectContext> main)
        : main_(std::move(main)) {}
    // Code that asks the delegate for its context gets the one the benchmark filled.
    // BM_AddFavourite relies on this when it checks that the context has no unsaved changes after
    // a toggle.
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext() override { return main_; }
    void hapticSuccess() override {}

private:
    std::shared_ptr<store::ManagedObjectContext> main_;
};

// The base is complete before this constructor runs, so its stack can be handed to the delegate.
// On the way out this destructor runs first: it clears the window and runs the leftover work while
// the delegate is still installed, then removes it. The base destructor repeats the clearing with
// an empty window.
struct LibraryFixture : Fixture {
    std::shared_ptr<LibraryDelegate> delegate;
    explicit LibraryFixture(int n) {
        delegate = std::make_shared<LibraryDelegate>(stack.main);
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        // The delegate opens the store file as the program does (saveContext needs one); the
        // manager keeps the stack's.
        (void)delegate->persistentStoreCoordinator();
        // Has to come before fillLibrary, which gets the favourites lists from the manager: those
        // lists and the rows inserted in the stack's main context must belong to the same store.
        stack.em->setPersistentStoreCoordinator(stack.coordinator);
        fillLibrary(*stack.main, n);
    }
    ~LibraryFixture() {
        window->setRootViewController(nullptr);
        settle();
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
    }
};

// The My radio page of the my-stuff tab shown by `nav`.
MyRadioVC* myRadioPage(const ui::ViewController::Ptr& nav) {
    // Goes from the navigation controller to its root, to the favourites page inside that and to
    // the first of its paging pages, giving null when a step is missing or of another type. The
    // result is a plain pointer that owns nothing: use it while `nav` keeps the screen alive.
    auto* navigation = dynamic_cast<ui::NavigationController*>(nav.get());
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    auto* root = dynamic_cast<SegmentedSearchTVC*>(navigation->viewControllers().front().get());
    auto* mine = root ? dynamic_cast<FavoritesVC*>(root->beforeSearchVC()) : nullptr;
    if (!mine || !mine->segmentedVC() || mine->segmentedVC()->pagingViewControllers().empty())
        return nullptr;
    return dynamic_cast<MyRadioVC*>(mine->segmentedVC()->pagingViewControllers().front().get());
}

// What the first frame of My radio lacks: its six favourite rows, from the first favourite.
std::string myRadioLacks(MyRadioVC* page) {
    if (!page) return "no My radio page";
    const auto& favs = page->favoriteStations();
    if (!favs || page->favoriteStationsContainer()->isHidden())
        return "the favourites module is not shown";
    const auto cells = favs->tableView().visibleCells();
    // Six rows are expected at 300 favourites as at 10,000, so the module's size does not grow
    // with the library. How many of the six are visible depends on the window; one is enough.
    if (favs->tableView().numberOfRowsInSection(0) != 6)
        return "the favourites module has " +
               std::to_string(favs->tableView().numberOfRowsInSection(0)) + " rows, not 6";
    if (cells.empty()) return "no favourite row was drawn";
    return {};
}

// Tapping the my-stuff tab: its navigation from the scene to the first frame of My radio,
// over a library of n favourite stations, n favourite podcasts and n / 2 downloads.
void BM_MyStuffFirstFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    LibraryFixture f(n);
    auto board = ui::Storyboard::storyboardWithName("Radio");
    ui::Renderer renderer(2);
    ui::Image::Ptr frame;
    // The largest value over the rounds, not a mean.
    double followUp = 0;
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto nav = board->instantiateViewControllerWithIdentifier("FavoritesNavigation");
            f.window->setRootViewController(nav);
            Fixture::settle();
            f.window->layoutIfNeeded();
            frame = renderer.render(*f.window);
            return nav;
        },
        [&](const ui::ViewController::Ptr& nav) -> std::string {
            if (!frame) return "no frame";
            // Checked before and again after the follow-up work: that work may rebuild the module,
            // and a page that loses its rows then should fail as well. The follow-up has a start
            // time of its own and is reported as follow_up_ms.
            if (auto lacks = myRadioLacks(myRadioPage(nav)); !lacks.empty()) return lacks;
            // What the tap sets off after the frame: the queued and delayed work of the next
            // seconds, and the frame that shows it.
            const auto start = Clock::now();
            foundation::RunLoop::main().advance(6);
            f.window->layoutIfNeeded();
            frame = renderer.render(*f.window);
            followUp = std::max(followUp, msSince(start));
            return myRadioLacks(myRadioPage(nav));
        },
        takeDown(f));
    state.counters["follow_up_ms"] = followUp;
    state.SetLabel("ms from the tab's scene to My radio's first frame, " + std::to_string(n) +
                   " favourites");
}
// The argument is the n of the fixture. The library may call the function several times while it
// settles on an iteration count, and each call fills a new store, so the larger case spends much
// of its run in set-up.
BENCHMARK(BM_MyStuffFirstFrame)->Arg(300)->Arg(10000)->Unit(benchmark::kMillisecond);

// A station made a favourite on its page, with the my-stuff tab open: the toggle, the main
// loop's work it sets off over the next seconds and the frame that shows it.
void BM_AddFavourite(benchmark::State& state) {
    const int n = int(state.range(0));
    LibraryFixture f(n);
    auto nav = ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
        "FavoritesNavigation");
    f.window->setRootViewController(nav);
    Fixture::settle();
    f.window->layoutIfNeeded();
    // One station serves all rounds. It is saved before the loop while not yet a favourite, so
    // that the context starts without changes and the toggle alone accounts for what is saved
    // later.
    auto station = f.stack.main->insertNewObjectForEntityForName("Station");
    station->setValueForKey("subdomain", Value("lib-new-favourite"));
    station->setValueForKey("name", Value("New favourite"));
    (void)f.stack.main->save();
    auto& em = EntityManager::sharedInstance();
    ui::Renderer renderer(2);
    (void)renderer.render(*f.window);
    for (auto _ : state) {
        PlayingInfo::toggleBookmark(station);
        // The work it sets off, the delayed too, and the frame that shows it.
        foundation::RunLoop::main().advance(6);
        f.window->layoutIfNeeded();
        (void)renderer.render(*f.window);
        state.PauseTiming();
        auto favourites = em.favoriteStations();
        // Three things have to hold: the new favourite is at index 0, the list has grown by
        // exactly one, to 301 for n = 300, and the context has nothing left to save. The last
        // shows that the toggle's save was carried out within the timed part.
        if (!favourites || favourites->indexOfObject(station) != 0 ||
            favourites->count() != std::size_t(n) + 1 || f.stack.main->hasChanges()) {
            state.SkipWithError("the favourite was not stored first");
            break;
        }
        // Taken off again for the next round.
        PlayingInfo::toggleBookmark(station);
        // Runs the delayed work of the removal while the timing is paused, so that it does not
        // fall into the next round's addition.
        foundation::RunLoop::main().advance(6);
        // The next toggle adds the station if it is off the list; were it still there, the next
        // round would time a removal instead.
        if (em.favoriteStations()->containsObject(station)) {
            state.SkipWithError("the favourite was not taken off");
            break;
        }
        state.ResumeTiming();
    }
    state.SetLabel("ms to add a favourite to " + std::to_string(n));
}
BENCHMARK(BM_AddFavourite)->Arg(300)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
