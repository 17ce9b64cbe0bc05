// The list module's long version of a podcast's episodes, 1,000 of them stored: the push to
// the first rendered frame, and every frame of a scroll from end to end (goal: under 8 ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "backend/RadioRestAPI.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "lists/EpisodeListCell.h"
#include "lists/PlayableTableCell.h"
#include "lists/PlayableTableVC.h"
#include "lists/ProgressCircleView.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace {

using namespace tunora;
using foundation::Value;

// The calling thread's CPU time in ms: beside a frame's wall time it tells the program's own
// work from the time a loaded machine gave other processes.
double threadCpuMs() {
    // Seconds and nanoseconds are both turned into milliseconds: 2 s and 500,000,000 ns give 2500.
    // Only the difference between two readings on the same thread has a meaning here.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
// The title prefix tested in firstRowDrawn and the benchmark labels spell this number out, so they
// have to change with it.
constexpr int kEpisodes = 1000;

// Nothing leaves the process: the module's requests are dropped.
class SilentAPI : public RadioRestAPI {
public:
    void fetchPodcastEpisodesForPodcast(std::string_view, unsigned, unsigned) override {}
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
    void fetchMissingPodcastEpisodesForStationSubdomain(std::optional<std::string>) override {}
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>&) override {}
    void resetThrottlingForURLsContaining(std::string_view) override {}
};

// Sets up a temporary store with one podcast and its episodes, and a window showing the short
// module. It replaces process-wide instances, so two fixtures must not be alive at once. Members
// are destroyed in reverse order, so the window and the controllers go before the store stack they
// were built on.
struct Fixture {
    std::string root;
    testing::CatalogueStoreStack stack;
    std::shared_ptr<SilentAPI> api = std::make_shared<SilentAPI>();
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<PlayableTableVC> shortModule;

    // withStates: every episode has a duration and a listening position, every third is
    // downloaded and every fifth downloading.
    explicit Fixture(bool withStates = false) {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal. Each fixture gets a directory of its own.
        char tmpl[] = "/tmp/lists-bench-XXXXXX";
        root = mkdtemp(tmpl);
        // The paths are redirected before the store is opened, and the silent API is installed
        // before a module is created, so that the later steps find both in place.
        foundation::paths::setRootForTesting(root);
        stack.open();
        RadioRestAPI::setSharedInstanceForTesting(api);
        PlayableTableVC::registerScenes();
        // A constant stream status keeps real playback state out of the drawn rows.
        PlayableTableVC::setStreamStatusSourceForTesting([] { return 0u; });
        auto& main = *stack.main;
        auto podcast = main.insertNewObjectForEntityForName("Station");
        podcast->setValueForKey("subdomain", Value("bench-podcast"));
        podcast->setValueForKey("name", Value("Bench Podcast"));
        podcast->setValueForKey("isPodcastStation", Value(true));
        podcast->setValueForKey("numberEpisodes", Value(kEpisodes));
        auto logo = UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(67, 198, 30), {100, 100});
        podcast->setValueForKey("logo100x100Data", Value(logo->pngData().value()));
        for (int i = 0; i < kEpisodes; ++i) {
            auto e = main.insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("id", Value("episode-" + std::to_string(i)));
            // The titles count down while i counts up: i = 0 is "Episode 1000" and i = 999 is
            // "Episode 1".
            e->setValueForKey("title", Value("Episode " + std::to_string(kEpisodes - i) +
                                             ": news, talk and music of the week"));
            // Each episode is one hour older than the one before it, so i = 0 is the newest. With
            // the descending sort below it becomes the first row, which firstRowDrawn depends on.
            e->setValueForKey("published",
                              Value(foundation::Date::fromTimeIntervalSinceReferenceDate(
                                  800000000.0 - 3600.0 * i)));
            e->setValueForKey("station", podcast);
            if (withStates) {
                e->setValueForKey("duration", Value("45:00"));
                // Keeps the position in 0 to 2699, below the 2700 seconds of "45:00". The step of
                // 37 spreads the progress over neighbouring rows: 0, 37, 74 and so on, and i = 73
                // wraps round to 1.
                e->setValueForKey("lastPlayedPosition", Value((i * 37) % 2700));
                e->setValueForKey("downloaded", Value(i % 3 == 0));
                // Downloaded wins where both rules match: episode 15 is downloaded, while 5 and 10
                // are downloading.
                e->setValueForKey("downloading", Value(i % 5 == 0 && i % 3 != 0));
                // Gives 0.0 to 0.9. Downloading episodes have an index divisible by 5, so theirs
                // is either 0.0 or 0.5; episode 5 has 0.5 and episode 10 has 0.0.
                e->setValueForKey("downloadProgress", Value((i % 10) / 10.0));
            }
        }
        (void)main.save();
        shortModule = PlayableTableVC::instantiate();
        shortModule->setModuleListType(24);
        shortModule->setModuleContentType(3);
        shortModule->setListName("Episodes");
        shortModule->setPodcastSubdomain("bench-podcast");
        shortModule->setFetchEntityName("PodcastEpisode");
        // Matches the subdomain given to the podcast above; the two strings must stay equal or the
        // list has no rows.
        shortModule->setFetchPredicate(store::Predicate::predicateWithFormat(
            "station.subdomain = %@", {Value("bench-podcast")}));
        // Newest first. The title would decide between equal dates, which do not occur in this
        // data.
        shortModule->setSortDescriptors(
            {store::SortDescriptor("published", false), store::SortDescriptor("title", true)});
        // The limit is for the short module. The long version made from it must offer all
        // episodes, which BM_LongListFirstFrame checks by the row count.
        shortModule->setFetchLimit(3);
        // The short module is the root of the navigation stack, so pop always comes back to it and
        // the next push starts from the same screen.
        nav = ui::NavigationController::create(shortModule);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        // The program has drawn its screen before a list is pushed (fonts and text are set up).
        window->layoutIfNeeded();
        // This frame is drawn and thrown away, so that one-time set-up is not charged to the first
        // measured push.
        ui::Renderer warm(2);
        benchmark::DoNotOptimize(warm.render(*window));
    }
    // Takes the controllers off the screen and lets pending work finish while the test instances
    // are still installed. After that the process-wide overrides are cleared, so the next
    // benchmark's fixture starts from none.
    ~Fixture() {
        nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        settle();
        PlayableTableVC::setStreamStatusSourceForTesting(nullptr);
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        EntityManager::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting("");
        // With an error code remove_all reports a failed removal instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static void settle() { foundation::RunLoop::main().runUntilIdle(); }

    // The long version, pushed and laid out; its first frame rendered.
    std::shared_ptr<PlayableTableVC> pushLongVersion(ui::Renderer& renderer) {
        auto list = shortModule->longListInstance();
        nav->pushViewController(list, false);
        settle();
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*window));
        return list;
    }
    void pop() {
        nav->popToRootViewController(false);
        settle();
    }
};

// The first row shows the newest episode's title.
bool firstRowDrawn(PlayableTableVC& list) {
    auto cell = std::dynamic_pointer_cast<PlayableTableCell>(
        list.tableView().cellForRowAtIndexPath({0, 0}));
    // rfind with position 0 tests for a prefix. A missing cell, or one of another type, leaves the
    // pointer null and counts as not drawn.
    return cell && cell->titleLabel().text().rfind("Episode 1000:", 0) == 0 && !cell->isHidden();
}

void BM_LongListFirstFrame(benchmark::State& state) {
    Fixture f;
    double worst = 0, total = 0, worstCpu = 0, totalCpu = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // A new renderer per iteration means that no frame profits from what an earlier renderer
        // had kept. It is made before the clocks start, so the frame counters leave its
        // construction out.
        ui::Renderer renderer(2);
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = threadCpuMs();
        // This one call is what the counters measure: push, run loop, layout and rendering
        // together.
        auto list = f.pushLongVersion(renderer);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Covers the calling thread only. Work done on other threads shows up in the wall time but
        // not here.
        const double cpuMs = threadCpuMs() - startCpu;
        state.PauseTiming();
        // Checked while timing is paused. A run that drew an empty list would look fast, so it is
        // reported as an error and its time is not added.
        if (!firstRowDrawn(*list) || list->numberOfAvailableRowsInSection(0) != kEpisodes) {
            state.SkipWithError("the long version did not draw its episode rows");
            break;
        }
        worst = std::max(worst, ms);
        total += ms;
        worstCpu = std::max(worstCpu, cpuMs);
        totalCpu += cpuMs;
        ++frames;
        f.pop();
        state.ResumeTiming();
    }
    // frames is zero if the first iteration failed, so the division is guarded.
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_cpu_ms"] = frames ? totalCpu / double(frames) : 0;
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    state.SetLabel(
        "push of the long version (1,000 stored episodes) to its first frame, "
        "390x844 at 2x (goal: < 8 ms)");
}
// The iteration count is fixed, so the mean and the worst value come from 20 pushes instead of a
// number chosen from the elapsed time.
BENCHMARK(BM_LongListFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LongListScrollFrame(benchmark::State& state) {
    Fixture f;
    double worst = 0, total = 0;
    std::int64_t frames = 0, slow = 0;
    for (auto _ : state) {
        ui::Renderer renderer(2);
        auto list = f.pushLongVersion(renderer);
        auto& table = list->tableView();
        // The scroll starts from the offset the table has after its first layout, which need not
        // be zero.
        const double top = table.contentOffset().y;
        // Going up to 24 points past the end, with the offset clamped below, makes the last frame
        // land exactly on the end. With a start of 0 and a maximum of 100 the offsets are 0, 24,
        // 48, 72, 96 and 100. The maximum is read again on each pass, so a change during scrolling
        // is followed.
        for (double y = top; y < table.maximumContentOffset().y + 24; y += 24) {
            const auto start = std::chrono::steady_clock::now();
            table.setContentOffset({0, std::min(y, table.maximumContentOffset().y)});
            // Layout belongs to the frame's cost, since the rows that come into view are prepared
            // before the window is drawn.
            table.layoutIfNeeded();
            benchmark::DoNotOptimize(renderer.render(*f.window));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            worst = std::max(worst, ms);
            total += ms;
            if (ms > 8) ++slow;
            ++frames;
        }
        auto rows = table.indexPathsForVisibleRows();
        // Rows count from zero, so the last episode is row 999. Without this test a table that
        // stopped short would report good times for a partial scroll.
        if (rows.empty() || rows.back().row != kEpisodes - 1) {
            state.SkipWithError("the scroll did not reach the last episode");
            break;
        }
        f.pop();
    }
    // The counters cover scroll frames alone; the push and its first frame are part of the
    // library's own time but not of these figures.
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = double(frames);
    state.counters["frames_over_8ms"] = double(slow);
    state.SetLabel("24 pt per frame through 1,000 episodes, 390x844 at 2x (goal: worst < 8 ms)");
}
// One iteration is a whole scroll and already yields many frames, so the counters need no
// repetition.
BENCHMARK(BM_LongListScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// The episode rows with their progress bars, download rings and download buttons, scrolled
// from end to end.
void BM_EpisodeRowsScrollFrame(benchmark::State& state) {
    // Turns on the durations, positions and download states, which the plain scroll above leaves
    // unset.
    Fixture f(true);
    double worst = 0, total = 0;
    std::int64_t frames = 0, slow = 0, rings = 0;
    for (auto _ : state) {
        ui::Renderer renderer(2);
        auto list = f.pushLongVersion(renderer);
        auto& table = list->tableView();
        const double top = table.contentOffset().y;
        for (double y = top; y < table.maximumContentOffset().y + 24; y += 24) {
            const auto start = std::chrono::steady_clock::now();
            table.setContentOffset({0, std::min(y, table.maximumContentOffset().y)});
            table.layoutIfNeeded();
            benchmark::DoNotOptimize(renderer.render(*f.window));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            worst = std::max(worst, ms);
            total += ms;
            if (ms > 8) ++slow;
            ++frames;
            // Runs after the frame's time has been taken, so the inspection is not measured. A row
            // is counted again in each frame that shows it, so the sum is not a number of
            // downloads; it just has to be above zero.
            for (const auto& ip : table.indexPathsForVisibleRows())
                if (auto* row =
                        dynamic_cast<EpisodeListCell*>(table.cellForRowAtIndexPath(ip).get()))
                    rings += !row->downloadProgressView().isHidden();
        }
        auto rows = table.indexPathsForVisibleRows();
        // Besides reaching the end, at least one download ring must have been visible, or the run
        // would have measured plain rows under the wrong label.
        if (rows.empty() || rows.back().row != kEpisodes - 1 || rings == 0) {
            state.SkipWithError("the scroll did not show the episode rows with their states");
            break;
        }
        f.pop();
    }
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = double(frames);
    state.counters["frames_over_8ms"] = double(slow);
    state.SetLabel(
        "24 pt per frame through 1,000 episodes with progress and download states, 390x844 at "
        "2x (goal: every frame < 8 ms)");
}
BENCHMARK(BM_EpisodeRowsScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
