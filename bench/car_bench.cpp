// The car: connect and first build of the three tabs, the row update of a position tick,
// and frames of the head unit's window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../catalogue/tests/CatalogueStoreStack.h"
#include "backend/RadioRestAPI.h"
#include "car/HeadUnitSimulator.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "carplay/CarPlaySceneDelegate.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using namespace tunora;
using foundation::Value;
using Ms = std::chrono::duration<double, std::milli>;

// Asks the backend nothing: the build reads what the store holds.
class SilentAPI : public RadioRestAPI {
public:
    // Each fetch has an empty body, so no request is sent and no reply arrives to change the store
    // between two timed sections.
    void fetchPodcastEpisodesForPodcast(std::string_view, unsigned, unsigned) override {}
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
    void fetchNowPlayingForStationSubdomains(const std::vector<std::string>&) override {}
    void fetchRadioTop100() override {}
    void fetchPodcastTop100() override {}
    void fetchLocalStationsCount(unsigned) override {}
    void fetchPodcastsOfLocalStations() override {}
    void fetchStationListForSystemName(std::string_view, std::string_view, unsigned, unsigned,
                                       unsigned) override {}
    void fetchEpisodeForId(std::string_view) override {}
    void fetchStationForSubdomain(std::string_view, unsigned) override {}
    // Gives the same answer for any subdomain and interval, without looking at a stored date.
    bool lastLogoCheckForStationSubdomain(std::string_view, double) override { return true; }
};

// A store the size of the development backend's lists: a top 100 of radios and of
// podcasts, trending and local lists, four highlight lists, favourites and recents, every
// station with a stored 100x100 logo.
struct Fixture {
    // Temporary directory made by the constructor and deleted with all its content by the
    // destructor.
    std::string root;
    tunora::testing::CatalogueStoreStack stack;
    std::shared_ptr<SilentAPI> api = std::make_shared<SilentAPI>();
    // Stays in force as long as the fixture does. The timings below read std::chrono::steady_clock
    // directly, so they measure real time whatever this clock says.
    foundation::ScopedVirtualClock clock;
    // The episode e-19, which has the latest lastPlayed in the store. The position benchmark
    // writes its progress through this pointer.
    store::ManagedObjectPtr episode;

    // The order matters: the root is set before the store opens, and the silent API is installed
    // before anything runs that could ask for the shared one.
    Fixture() {
        char tmpl[] = "/tmp/car-bench-XXXXXX";
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        root = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root);
        stack.open();
        RadioRestAPI::setSharedInstanceForTesting(api);
        ui::Image::setResourceDirectories(
            {foundation::Bundle::mainBundle().resourcePath() + "/images"});
        auto& main = *stack.main;
        // The PNG is encoded once and the same bytes go to all 200 stations. A failed encoding
        // makes value() throw and ends the setup here.
        const auto logo =
            UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(67, 198, 30), {100, 100})
                ->pngData()
                .value();
        // Inserts a station into the main context. It stays an unsaved change until the single
        // save further down.
        auto make = [&](const std::string& id, bool podcast) {
            auto s = main.insertNewObjectForEntityForName("Station");
            s->setValueForKey("subdomain", Value(id));
            s->setValueForKey("name", Value("Station " + id));
            s->setValueForKey("isPodcastStation", Value(podcast));
            s->setValueForKey("country", Value("Germany"));
            s->setValueForKey("logo100x100Data", Value(logo));
            return s;
        };
        std::vector<store::ManagedObjectPtr> radios, podcasts;
        for (int i = 0; i < 100; ++i) radios.push_back(make("radio-" + std::to_string(i), false));
        for (int i = 0; i < 100; ++i) podcasts.push_back(make("pod-" + std::to_string(i), true));
        // With an empty group neither dynamicGroup nor dynamicGroupPosition is set, and the
        // position argument is ignored.
        auto list = [&](const std::string& name, std::vector<store::ManagedObjectPtr> items,
                        const std::string& group = "", int position = 0) {
            auto l = main.insertNewObjectForEntityForName("StationList");
            l->setValueForKey("systemName", Value(name));
            l->setValueForKey("name", Value(name));
            if (!group.empty()) {
                l->setValueForKey("dynamicGroup", Value(group));
                l->setValueForKey("dynamicGroupPosition", Value(position));
            }
            l->setValueForKey("stations", items);
        };
        list("STATIONS_TOP", radios);
        list("PODCASTS_TOP", podcasts);
        // The two slices do not overlap: this list gets pod-0 to pod-29, the next one pod-30 to
        // pod-49.
        list("TRENDING_PODCASTS", {podcasts.begin(), podcasts.begin() + 30});
        list("PODCASTS_OF_LOCAL_STATIONS", {podcasts.begin() + 30, podcasts.begin() + 50});
        // Each highlight takes its own ten radios: h = 2 gives the list H2 with radio-20 to
        // radio-29 at position 2.
        for (int h = 0; h < 4; ++h)
            list("H" + std::to_string(h), {radios.begin() + h * 10, radios.begin() + h * 10 + 10},
                 "highlights", h);
        // The most recent of these radios is radio-7 at 1e9 + 7, still older than e-19 at 1e9 +
        // 19. Keep the episode ahead if these numbers change, since the tick benchmark expects it
        // to be the last thing played.
        for (int i = 0; i < 8; ++i)
            radios[i]->setValueForKey("lastPlayed",
                                      Value(foundation::Date::fromTimeIntervalSince1970(1e9 + i)));
        // Publishing and playing run in opposite order: e-0 is the newest by date but the first
        // played, while e-19 was published 19 days earlier and played last.
        for (int i = 0; i < 20; ++i) {
            auto e = main.insertNewObjectForEntityForName("PodcastEpisode");
            e->setValueForKey("id", Value("e-" + std::to_string(i)));
            e->setValueForKey("title", Value("Episode " + std::to_string(i)));
            e->setValueForKey("streamURL", Value("http://127.0.0.1:9/e.mp3"));
            e->setValueForKey("duration", Value("00:30:00"));
            e->setValueForKey(
                "published", Value(foundation::Date::fromTimeIntervalSince1970(1e9 - i * 86400.0)));
            e->setValueForKey("lastPlayed",
                              Value(foundation::Date::fromTimeIntervalSince1970(1e9 + i)));
            e->setValueForKey("station", podcasts[0]);
            if (i == 19) episode = e;
        }
        (void)main.save();
        // Favourites are radio-50 to radio-69, so they share no station with the highlights
        // (radio-0 to radio-39) or the recently played radios.
        for (int i = 0; i < 20; ++i)
            stack.em->addFavoriteStation("radio-" + std::to_string(50 + i),
                                         EntityManager::kTypeRadio);
        // Works off what the setup has queued, so that it is not charged to the first timed
        // section.
        foundation::RunLoop::main().runUntilIdle();
    }
    ~Fixture() {
        // Queued work runs while the silent API is still installed and the directory still exists;
        // only then are both taken away.
        foundation::RunLoop::main().runUntilIdle();
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        std::filesystem::remove_all(root);
    }
};

Fixture& fixture() {
    // Built on the first call and shared by all benchmarks in the process, so a change to the
    // store, such as the episode's position, is still there for the benchmarks that run later.
    static Fixture f;
    return f;
}

void BM_CarConnectBuild(benchmark::State& state) {
    // Called for its side effect before the loop, which keeps the cost of filling the store out of
    // the measurement.
    fixture();
    for (auto _ : state) {
        // A new scene and head unit per iteration, so that every connect builds the tabs from
        // nothing.
        auto scene = std::make_shared<CarPlaySceneDelegate>();
        car::HeadUnitSimulator unit(scene);
        const auto start = std::chrono::steady_clock::now();
        unit.connect();
        foundation::RunLoop::main().runUntilIdle();
        // SetIterationTime takes seconds: a build of 25 ms is passed as 0.025.
        state.SetIterationTime(Ms(std::chrono::steady_clock::now() - start).count() / 1000);
        // Guards against a fast but meaningless result from tabs that came up empty. The expected
        // counts follow from the fixture's data, so a change there can require new numbers here.
        if (scene->radioTab()->sections().size() != 4 ||
            scene->favoritesTab()->sections().size() != 8) {
            state.SkipWithError("the tabs were not built");
            return;
        }
        // Outside the timed part. Draining the loop afterwards keeps this scene's leftovers out of
        // the next iteration.
        unit.disconnect();
        foundation::RunLoop::main().runUntilIdle();
    }
    state.SetLabel("100 + 100 top, 4 highlights, 20 favourites (goal: < 100 ms)");
}
BENCHMARK(BM_CarConnectBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CarPositionTick(benchmark::State& state) {
    auto& f = fixture();
    auto scene = std::make_shared<CarPlaySceneDelegate>();
    car::HeadUnitSimulator unit(scene);
    unit.connect();
    foundation::RunLoop::main().runUntilIdle();
    // The continue-listening row starts the last episode from the car.
    if (!unit.tapRow(0, 0)) {
        state.SkipWithError("no continue-listening row");
        return;
    }
    // Finishes the work of starting playback before the first tick is timed.
    foundation::RunLoop::main().runUntilIdle();
    double position = 0;
    for (auto _ : state) {
        // Grows by one each time, so every tick carries a new value. It restarts from zero with
        // each call of the benchmark.
        position += 1;
        // The write itself is not timed, but whatever it leaves on the run loop is drained inside
        // the timed part.
        f.episode->setValueForKey("lastPlayedPosition", Value(position));
        const auto start = std::chrono::steady_clock::now();
        foundation::NotificationCenter::defaultCenter().post("PlaybackPositionUpdate", nullptr);
        foundation::RunLoop::main().runUntilIdle();
        state.SetIterationTime(Ms(std::chrono::steady_clock::now() - start).count() / 1000);
    }
    // Checked once after all ticks. There is no return here, so the disconnect below still runs.
    if (!scene->lastPlayedItem() || scene->lastPlayedItem()->playbackProgress() <= 0)
        state.SkipWithError("the row's progress did not move");
    unit.disconnect();
    foundation::RunLoop::main().runUntilIdle();
    state.SetLabel("goal: < 2 ms");
}
BENCHMARK(BM_CarPositionTick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The knob walks down the my-stuff tab and back up, one frame per step, 800x480 at 1x.
void BM_CarWindowFrames(benchmark::State& state) {
    fixture();
    auto scene = std::make_shared<CarPlaySceneDelegate>();
    car::HeadUnitSimulator unit(scene);
    auto window = unit.window();
    unit.connect();
    foundation::RunLoop::main().runUntilIdle();
    ui::Renderer renderer(1);
    window->layoutIfNeeded();
    // Draws the first frame untimed, so the counters cover only the frames that follow a knob
    // step.
    renderer.render(*window);
    double worst = 0, total = 0;
    int frames = 0;
    for (auto _ : state) {
        for (int step = 0; step < 20; ++step) {
            // Steps 0 to 9 go down and 10 to 19 go up, so each iteration sends as many steps back
            // as forth. The key is handled before the clock starts; only the run loop, layout and
            // drawing count towards the frame.
            unit.handleKey({step < 10 ? ui::Key::Down : ui::Key::Up});
            const auto start = std::chrono::steady_clock::now();
            foundation::RunLoop::main().runUntilIdle();
            window->layoutIfNeeded();
            renderer.render(*window);
            const double ms = Ms(std::chrono::steady_clock::now() - start).count();
            // Kept across all iterations: with three of them it is the slowest of 60 frames.
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
    }
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = frames;
    state.SetLabel("knob steps, 800x480 at 1x (goal: worst < 8 ms)");
    unit.disconnect();
    foundation::RunLoop::main().runUntilIdle();
}
// Without manual time, the reported time is that of a whole iteration of 20 steps, key handling
// included. The time per frame is found in the counters.
BENCHMARK(BM_CarWindowFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// A push of the top list (100 radios) to its first rendered frame, rows drawn.
void BM_CarPushFirstFrame(benchmark::State& state) {
    fixture();
    auto scene = std::make_shared<CarPlaySceneDelegate>();
    car::HeadUnitSimulator unit(scene);
    auto window = unit.window();
    unit.connect();
    foundation::RunLoop::main().runUntilIdle();
    (void)unit.tapTab(1);
    // The tab is laid out and drawn once before the loop, so the first push starts from a finished
    // screen like the later ones.
    ui::Renderer renderer(1);
    window->layoutIfNeeded();
    renderer.render(*window);
    for (auto _ : state) {
        // The clock starts before the tap, so the push itself is part of the result.
        const auto start = std::chrono::steady_clock::now();
        (void)unit.tapHeader(3, 0);
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        renderer.render(*window);
        state.SetIterationTime(Ms(std::chrono::steady_clock::now() - start).count() / 1000);
        // Looks for the name the fixture gave to the first radio of STATIONS_TOP, among the direct
        // children of the window's first subview. The search runs after the time is recorded and
        // does not add to it.
        bool drawn = false;
        for (const auto& v : window->subviews()[0]->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v))
                drawn = drawn || l->text() == "Station radio-0";
        if (!drawn) {
            state.SkipWithError("the list's rows were not drawn");
            return;
        }
        (void)unit.back();
        // Completes the way back and draws it untimed, so that the next tap on the header meets
        // the same screen again.
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        renderer.render(*window);
    }
    state.SetLabel("top 100 list, 800x480 at 1x");
    unit.disconnect();
    foundation::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_CarPushFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
