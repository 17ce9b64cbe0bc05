// The full-screen player over a list of 50 stored stations: from the bar's tap to the first
// rendered frame of the opened player (goal < 16 ms), and every frame of carousel swipes
// (goal < 8 ms); the station page from its push to the first frame (goal < 16 ms) and every
// frame of a scroll through it (goal < 8 ms).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "FirstFrame.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "screens/details/ExpandableInfoViewController.h"
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/StationDetailsVC.h"
#include "screens/details/StickyPlayerVC.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/UIImageRadio.h"
#include "ui/CarouselView.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/PopupBarController.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using namespace tunora;
using benchframe::Clock;
using benchframe::msSince;
using foundation::Value;
// The fixture's logo colours depend on this count. The red 40 + 4 * i ends at 236 and the blue 200
// - 3 * i at 53 for i = 49. From i = 54 on the red would pass 255.
constexpr int kStations = 50;

// What a frame costs the drawing thread itself, which a loaded machine changes far less than
// the wall time: its CPU time (time preempted is not counted) and its page faults (each new
// large buffer is faulted in page by page).
struct ThreadCost {
    double cpuMs = 0;
    long faults = 0;
    // Reads both counters for the calling thread only, so the two readings of a frame must come
    // from the same thread. A single reading means nothing by itself; FrameCosts works with the
    // difference between two.
    static ThreadCost now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        rusage ru{};
        getrusage(RUSAGE_THREAD, &ru);
        // Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000 ns give 2000.5.
        // Minor and major page faults are added together, so a fault counts the same whether or
        // not it needed the disk.
        return {double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6, ru.ru_minflt + ru.ru_majflt};
    }
};

// Gathers the cost of the frames of one benchmark run. The caller takes a ThreadCost before the
// frame and passes it to add() after it.
struct FrameCosts {
    double worstCpuMs = 0, totalCpuMs = 0;
    long worstFaults = 0, frames = 0;
    void add(const ThreadCost& start) {
        // The end is read before any of the sums below, so this bookkeeping is not charged to the
        // frame.
        const ThreadCost end = ThreadCost::now();
        worstCpuMs = std::max(worstCpuMs, end.cpuMs - start.cpuMs);
        totalCpuMs += end.cpuMs - start.cpuMs;
        worstFaults = std::max(worstFaults, end.faults - start.faults);
        ++frames;
    }
    void report(benchmark::State& state) const {
        state.counters["worst_frame_cpu_ms"] = worstCpuMs;
        // A run that stops before its first frame still gets here, so the division is guarded and
        // the mean is then 0.
        state.counters["mean_frame_cpu_ms"] = frames ? totalCpuMs / double(frames) : 0;
        state.counters["worst_frame_faults"] = double(worstFaults);
    }
};

// Nothing leaves the process.
class SilentAPI : public RadioRestAPI {
public:
    // Both fetches are empty overrides, so a caller returns at once and no answer turns up later
    // in the middle of a timed frame.
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>&) override {}
};

// A container with the bar and the player as its popup, as the tab bar holds them.
class Container : public ui::ViewController {};

// Builds the stored stations, the player's settings and a window with the popup bar, in that
// order, since each step reads what the one before it wrote. The destructor body runs before the
// members are destroyed, so the store and the API are still there while the screens are taken
// down.
struct Fixture {
    std::string root;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<SilentAPI> api = std::make_shared<SilentAPI>();
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<Container> container = std::make_shared<Container>();
    std::shared_ptr<ui::PopupBarController> popup;
    std::shared_ptr<FullscreenPlayerVC> player;
    std::shared_ptr<StickyPlayerVC> bar;

    Fixture() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/details-bench-XXXXXX";
        root = mkdtemp(tmpl);
        // The root is changed before the store is opened, so that paths taken from it from here on
        // lie in the temporary directory that the destructor removes.
        foundation::paths::setRootForTesting(root);
        stack.open();
        RadioRestAPI::setSharedInstanceForTesting(api);
        auto& main = *stack.main;
        for (int i = 0; i < kStations; ++i) {
            auto s = main.insertNewObjectForEntityForName("Station");
            char sub[32];
            // Two digits keep the order by text the same as the order by number. Without the
            // padding, "station-10" would sort before "station-2".
            std::snprintf(sub, sizeof sub, "station-%02d", i);
            s->setValueForKey("subdomain", Value(sub));
            s->setValueForKey("name", Value(std::string("Station ") + sub));
            s->setValueForKey("nowPlaying", Value("Artist - Title"));
            // Each station gets its own colour, from (40, 120, 200) for the first to (236, 120,
            // 53) for the last, so no two logos hold the same picture.
            auto logo = UIImageRadio::tnr_imageWithColor(
                ui::Color::rgb255(40 + 4 * i, 120, 200 - 3 * i), {300, 300});
            s->setValueForKey("logo300x300Data", Value(logo->pngData().value()));
        }
        (void)main.save();
        // The player's list: all stations by name, the first one current.
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setObject(Value("Station"), Player::PlayerEntityKey);
        // Every name stored above starts with "Station ", so the predicate matches all 50.
        // BM_FullscreenPlayerOpen checks the carousel against that same count.
        d.setObject(
            PlayingInfo::listPredicate("name BEGINSWITH %@", Value::array({Value("Station")})),
            Player::PlayerListPredicateKey);
        d.setObject(Value("name"), Player::PlayerSortDescriptorKey);
        d.setBool(true, Player::PlayerSortDescriptorAscendingKey);
        d.setObject(Value("Bench list"), Player::PlayerListTitleKey);
        // With the names ascending, "Station station-00" is the first of the list, so the current
        // station is also the first item.
        d.setObject(Value("station-00"), Player::PlayerActiveSubdomainKey);
        d.setObject(Value("station-00"), "recentStationSubdomain");
        // The stations are saved and the settings written by now; restoring the player's
        // configuration any earlier would find neither.
        Player::sharedInstance().restoreConfig();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        popup = std::make_shared<ui::PopupBarController>(*container);
        bar = std::make_shared<StickyPlayerVC>();
        popup->setPopupBarCustomViewController(bar);
        settle();
        window->layoutIfNeeded();
        // One frame is drawn here so that what the window's first drawing costs only once is paid
        // before a benchmark starts timing.
        ui::Renderer warm(2);
        benchmark::DoNotOptimize(warm.render(*window));
    }
    // The bar goes first and the run loop is drained, then the window lets go of its controller
    // and the loop is drained again, so queued work ends while the store and the silent API still
    // exist. The directory is removed last.
    ~Fixture() {
        popup->dismissPopupBar(false);
        settle();
        window->setRootViewController(nullptr);
        settle();
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting("");
        std::error_code ec;
        // The overload with an error code is used because an exception must not leave a
        // destructor; a directory that can't be removed is left behind.
        std::filesystem::remove_all(root, ec);
    }
    // Static because it needs no fixture: PageFixture uses it too.
    static void settle() { foundation::RunLoop::main().runUntilIdle(); }
    // A fresh player as the bar's content, the bar shown.
    void present() {
        player = std::make_shared<FullscreenPlayerVC>();
        popup->presentPopupBar(player, false);
        settle();
        // Moves the run loop on by 1, as much as 60 of the swipe benchmark's 1 / 60 steps, so
        // short timed work started by showing the bar is over before the layout.
        foundation::RunLoop::main().advance(1);
        window->layoutIfNeeded();
    }
};

// Each iteration shows a new player in the bar, taps the bar and draws one frame. Only the stretch
// from the touch to the end of the drawing is timed; the preparation, the check and the closing
// run with the timer paused.
void BM_FullscreenPlayerOpen(benchmark::State& state) {
    Fixture f;
    ui::Renderer renderer(2);
    benchframe::FrameTimes times;
    FrameCosts costs;
    for (auto _ : state) {
        state.PauseTiming();
        f.present();
        // The bar is drawn before the timing starts, so the timed frame holds the change to the
        // opened player and not the bar's own first drawing.
        benchmark::DoNotOptimize(renderer.render(*f.window));
        const auto barFrame = f.bar->view()->convertRectToView(f.bar->view()->bounds(), nullptr);
        // The point is taken from the bar's laid-out place and lies 60 points left of its middle.
        // A bar as wide as the 390-point window gives x = 195 - 60 = 135.
        const ui::Point tap{barFrame.midX() - 60, barFrame.midY()};
        state.ResumeTiming();
        const auto cost = ThreadCost::now();
        auto start = Clock::now();
        f.window->sendTouch(1, ui::TouchPhase::Began, tap);
        f.window->sendTouch(1, ui::TouchPhase::Ended, tap);
        // The work queued by the touch runs inside the timed part; without it the drawing below
        // could still show the bar alone.
        foundation::RunLoop::main().runUntilIdle();
        f.window->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*f.window));
        const double ms = msSince(start);
        costs.add(cost);
        state.PauseTiming();
        // Guards against timing an empty frame: the player must be open, its list complete and at
        // least one carousel item on screen. The time is added only after this check.
        if (f.popup->popupPresentationState() == ui::PopupPresentationState::BarHidden ||
            f.player->carouselView().numberOfItems() != kStations ||
            f.player->carouselView().visibleItemViews().empty()) {
            state.SkipWithError("the player's carousel was not drawn");
            // SkipWithError only marks the run as failed, so the loop has to be left by hand.
            break;
        }
        times.add(ms);
        f.popup->dismissPopupBar(false);
        Fixture::settle();
        // The timer must be running again when the iteration ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
    times.report(state);
    costs.report(state);
    state.SetLabel("ms from the bar's tap to the player's first frame, 50 stations (goal < 16)");
}
BENCHMARK(BM_FullscreenPlayerOpen)->Unit(benchmark::kMillisecond);

void BM_FullscreenCarouselSwipe(benchmark::State& state) {
    Fixture f;
    f.present();
    // Opened without animation and left to settle, so the opening takes no part in the swipe's
    // frames.
    f.popup->openPopup(false);
    Fixture::settle();
    foundation::RunLoop::main().advance(1);
    f.window->layoutIfNeeded();
    ui::Renderer renderer(2);
    benchmark::DoNotOptimize(renderer.render(*f.window));
    auto& carousel = f.player->carouselView();
    const auto frame = carousel.convertRectToView(carousel.bounds(), nullptr);
    benchframe::FrameTimes times;
    FrameCosts costs;
    // One frame: the run loop moves on by a sixtieth of a second, then layout and drawing follow.
    // The advance is inside the timing, so the carousel's own scrolling work counts towards the
    // frame.
    auto tick = [&] {
        const auto cost = ThreadCost::now();
        auto start = Clock::now();
        foundation::RunLoop::main().advance(1 / 60.0);
        f.window->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*f.window));
        times.add(msSince(start));
        costs.add(cost);
    };
    for (auto _ : state) {
        const long before = carousel.currentItemIndex();
        // A swipe to the left across the carousel, 20 points per frame, then the settle.
        f.window->sendTouch(1, ui::TouchPhase::Began, {frame.maxX() - 5, frame.midY()});
        // A carousel 390 points wide at x = 0 gets moves at 385, 365 and so on down to 25, which
        // makes 19 frames. The touch then ends at 5.
        for (double x = frame.maxX() - 5; x > frame.minX() + 5; x -= 20) {
            f.window->sendTouch(1, ui::TouchPhase::Moved, {x, frame.midY()});
            tick();
        }
        f.window->sendTouch(1, ui::TouchPhase::Ended, {frame.minX() + 5, frame.midY()});
        // Draws at least 40 frames and goes on for as long as the carousel still scrolls, so the
        // index is compared only once it has come to rest.
        for (int i = 0; i < 40 || carousel.isScrolling(); ++i) tick();
        if (carousel.currentItemIndex() == before) {
            state.SkipWithError("the swipe did not move the carousel");
            break;
        }
        // Goes back to the start from index 48 on, so the next swipe has items ahead of it. At the
        // end of the list it might not move, which the check above would report as an error. The
        // jump is not one of the recorded frames.
        if (carousel.currentItemIndex() >= kStations - 2) carousel.setCurrentItemIndex(0);
    }
    times.report(state);
    costs.report(state);
    state.SetLabel("ms per frame of a carousel swipe (goal < 8)");
}
BENCHMARK(BM_FullscreenCarouselSwipe)->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmarks registered below this line run as well: BENCHMARK registers through static
// objects, which are set up before main starts.
BENCHMARK_MAIN();

// --- the station page ---

// A station with similar and family stations, podcasts, played songs and a description, on a
// navigation stack.
struct PageFixture {
    std::string root;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<SilentAPI> api = std::make_shared<SilentAPI>();
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<store::ManagedObject> station;

    PageFixture() {
        char tmpl[] = "/tmp/details-page-bench-XXXXXX";
        root = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root);
        stack.open();
        RadioRestAPI::setSharedInstanceForTesting(api);
        auto& main = *stack.main;
        // Makes one station in the main context. The page's own station and its 24 related ones
        // come from here, all with the same small logo; only the podcast flag and the names
        // differ.
        auto make = [&](const std::string& sub, bool podcast) {
            auto s = main.insertNewObjectForEntityForName("Station");
            s->setValueForKey("subdomain", Value(sub));
            s->setValueForKey("name", Value("Station " + sub));
            s->setValueForKey("isPodcastStation", Value(podcast));
            auto logo =
                UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(60, 120, 200), {100, 100});
            s->setValueForKey("logo100x100Data", Value(logo->pngData().value()));
            return s;
        };
        station = make("main", false);
        station->setValueForKey(
            "descriptionText",
            Value("<p>News and the <b>best music</b> of the region, around the clock.</p>"));
        station->setValueForKey("website", Value("https://main.example.com/"));
        std::vector<std::shared_ptr<store::ManagedObject>> similar, family, podcasts, songs;
        for (int i = 0; i < 8; ++i) {
            similar.push_back(make("similar-" + std::to_string(i), false));
            family.push_back(make("family-" + std::to_string(i), false));
            podcasts.push_back(make("podcast-" + std::to_string(i), true));
        }
        for (int i = 0; i < 3; ++i) {
            auto song = main.insertNewObjectForEntityForName("Song");
            song->setValueForKey("artist", Value("Artist " + std::to_string(i)));
            song->setValueForKey("title", Value("Title " + std::to_string(i)));
            songs.push_back(song);
        }
        // The lists are attached once their objects exist, and before the save, so the station and
        // its relations are stored together.
        station->setValueForKey("similarStations", similar);
        station->setValueForKey("similarStationsFetched", Value(true));
        station->setValueForKey("familyStations", family);
        station->setValueForKey("familyPodcasts", podcasts);
        station->setValueForKey("playlist", songs);
        (void)main.save();
        // The stack starts with a plain controller at its root, so a pushed page can be popped
        // again and every push begins from the same state.
        nav = ui::NavigationController::create(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        Fixture::settle();
        window->layoutIfNeeded();
    }
    // The window drops the navigation stack first, and the run loop is drained while the store and
    // the silent API are still in place.
    ~PageFixture() {
        window->setRootViewController(nullptr);
        Fixture::settle();
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Puts a new page on the stack without animation and lays it out, but does not draw it: the
    // caller renders, so that it decides what falls within its timing. The station is set before
    // the push, so the page has it by the time it is shown.
    std::shared_ptr<StationDetailsVC> push() {
        auto page = std::make_shared<StationDetailsVC>();
        page->setStationMO(station);
        nav->pushViewController(page, false);
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        return page;
    }
    // The five modules are on screen with their content.
    static bool filled(StationDetailsVC& page) {
        // Four of the modules must be visible and at least 40 points high, so an empty container
        // of 39 fails. The station info below only needs some height.
        for (ui::View* v : {&page.similarStationsContainer(), &page.familyStationsContainer(),
                            &page.stationPodcastsContainer(), &page.songsContainer()})
            if (v->isHidden() || v->frame().size.height < 40) return false;
        return !page.stationInfoVC().view()->isHidden() &&
               page.stationInfoVC().view()->frame().size.height > 0;
    }
};

void BM_StationDetailFirstFrame(benchmark::State& state) {
    PageFixture f;
    ui::Renderer renderer(2);
    // Draws the bare stack once, so the renderer's first use is not counted in the first page's
    // frame.
    benchmark::DoNotOptimize(renderer.render(*f.window));
    // The first function pushes and draws the page, the second gives the reason if its modules are
    // missing, and the third pops it so that pages don't pile up on the stack.
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto page = f.push();
            benchmark::DoNotOptimize(renderer.render(*f.window));
            return page;
        },
        [](const std::shared_ptr<StationDetailsVC>& page) -> std::string {
            return PageFixture::filled(*page) ? "" : "the page's modules were not drawn";
        },
        [&](const auto&) {
            f.nav->popViewController(false);
            Fixture::settle();
        });
    state.SetLabel("ms from the push to the first frame, five modules (goal < 16)");
}
BENCHMARK(BM_StationDetailFirstFrame)->Unit(benchmark::kMillisecond);

void BM_DetailPageScroll(benchmark::State& state) {
    PageFixture f;
    auto page = f.push();
    ui::Renderer renderer(2);
    benchmark::DoNotOptimize(renderer.render(*f.window));
    auto& scroll = page->scrollView();
    benchframe::FrameTimes times;
    FrameCosts costs;
    for (auto _ : state) {
        // The furthest offset at which the content still fills the view: content 2000 high in a
        // view of 844 gives 1156. It is worked out anew for each pass, as the content's height may
        // have changed.
        const double bottom = scroll.contentSize().height - scroll.bounds().size.height;
        if (bottom <= 0) {
            state.SkipWithError("the page does not scroll");
            break;
        }
        // Down to the end and back, 24 points per frame, with the pull at the top.
        for (double y = -60; y <= bottom; y += 24) {
            auto start = Clock::now();
            const auto cost = ThreadCost::now();
            scroll.setContentOffset({0, y});
            // The page's scroll handler is called directly after the offset is set and before
            // layout, so whatever it changes is laid out and drawn in the same timed frame.
            page->scrollViewDidScroll(scroll);
            f.window->layoutIfNeeded();
            benchmark::DoNotOptimize(renderer.render(*f.window));
            times.add(msSince(start));
            costs.add(cost);
        }
        // Checked at the lowest offset of the pass, where the background must be fully opaque;
        // this shows that the page did follow the scrolling.
        if (page->navigationBgView().alpha() != 1) {
            state.SkipWithError("the bar background did not fade in");
            break;
        }
        // The return to the top is a single step outside the recorded frames, and the handler is
        // told, so the next pass starts from the page's state at the top.
        scroll.setContentOffset({0, 0});
        page->scrollViewDidScroll(scroll);
    }
    times.report(state);
    costs.report(state);
    state.counters["frames"] = double(times.frames);
    state.SetLabel("ms per frame scrolling the station page (goal < 8)");
}
// Fixed at three passes, since one pass already gives many frames; 51 per pass would make 153.
BENCHMARK(BM_DetailPageScroll)->Unit(benchmark::kMillisecond)->Iterations(3);
