// The settings sheet opened on a test device (every section): its scene built, laid out and
// drawn to the first frame. The diagnostics screen with 5,000 analytics events and 100 stream
// errors: from showing the screen to its first rendered frame, and from opening the events
// section to its frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include "FirstFrame.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/settings/DebugVC.h"
#include "screens/settings/JSONTableView.h"
#include "screens/settings/JSONTableViewCell.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SettingsVC.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

void BM_SettingsFirstFrame(benchmark::State& state) {
    testsupport::TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    // The paths root and the shared analytics helper are replaced for the whole process, so both
    // are put back at the end of this function.
    foundation::paths::setRootForTesting(home.path());
    tunora::TNRAnalyticsHelper::Options options;
    // This flag is what makes the run a test-mode one, as the label below says.
    options.testDevice = true;
    tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(
        std::make_shared<tunora::TNRAnalyticsHelper>(options));
    tunora::SettingsScenes::registerScenes();
    auto board = ui::Storyboard::storyboardWithName(tunora::SettingsContainer::kStoryboard);
    auto window = ui::Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    ui::Image::Ptr frame;
    // The helper takes three callbacks: one builds and draws the sheet, one checks it and returns
    // an error text or an empty string, and one takes it down again.
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto sheet =
                board->instantiateViewControllerWithIdentifier(tunora::SettingsContainer::kScene);
            window->setRootViewController(sheet);
            window->layoutIfNeeded();
            // The frame is stored outside the callback so that the check can see whether anything
            // was drawn.
            frame = ui::Renderer::snapshot(*window, 2);
            return sheet;
        },
        [&](const ui::ViewController::Ptr& sheet) -> std::string {
            // The cast gives null if the scene is of another class, and the check then fails like
            // a missing frame. Otherwise the list needs at least 8 visible cells and the header at
            // least one, so an empty sheet cannot pass as a fast one.
            auto* container = dynamic_cast<tunora::SettingsContainer*>(sheet.get());
            if (!frame || !container || container->list().tableView().visibleCells().size() < 8 ||
                container->header().tableView().visibleCells().empty())
                return "the settings rows were not drawn";
            return {};
        },
        [&](const auto&) {
            // Taking the sheet off the window and draining the main loop finishes its pending work
            // here, so it does not run into the next sheet's frame.
            window->setRootViewController(nullptr);
            foundation::RunLoop::main().runUntilIdle();
        });
    state.SetLabel("ms from the scene to its first frame, test mode (goal < 8)");
    // The window goes first, while the helper and the paths root set for this run are still in
    // place.
    window.reset();
    tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    foundation::paths::setRootForTesting("");
}
BENCHMARK(BM_SettingsFirstFrame)->Unit(benchmark::kMillisecond);

using benchframe::Clock;
using benchframe::msSince;

// Both diagnostics benchmarks call this, but the static's initializer runs once per process, so
// the logs are written a single time whichever benchmark comes first.
void fillLogs() {
    static const bool done = [] {
        // The process ID in the folder name keeps two runs at the same time from sharing their
        // defaults.
        const auto dir = std::filesystem::temp_directory_path() /
                         ("settings_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("TUNORA_HOME", dir.c_str(), 1);
        // The count of 5000 is tied to BM_DiagnosticsOpenEvents, which expects one arranged
        // subview for each event. Change both together.
        foundation::Value events = foundation::Value::array();
        for (int i = 0; i < 5000; ++i)
            events.append(foundation::Value::dictionary(
                {{"name", "screen_view"}, {"screen", "radio_" + std::to_string(i)}, {"n", i}}));
        foundation::Value errors = foundation::Value::array();
        for (int i = 0; i < 100; ++i)
            errors.append(foundation::Value::dictionary(
                {{"code", 404}, {"url", "http://127.0.0.1/stream/" + std::to_string(i)}}));
        // The defaults are asked for only after TUNORA_HOME points to the new folder.
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setObject(events, "TNRTestDeviceTrackedFirebaseEvents");
        d.setObject(errors, "TNRLastStreamingErrors");
        tunora::SettingsScenes::registerScenes();
        return true;
    }();
    (void)done;
}

// Installs a new diagnostics screen as the window's root, lets the main loop finish the work this
// queued, and then lays out, so the rows have their frames when the caller reads them. Each call
// replaces the screen before it.
std::shared_ptr<tunora::DebugVC> showScreen(ui::Window& window) {
    auto board = ui::Storyboard::storyboardWithName(tunora::DebugVC::kStoryboard);
    auto vc = std::dynamic_pointer_cast<tunora::DebugVC>(
        board->instantiateViewControllerWithIdentifier(tunora::DebugVC::kScene));
    window.setRootViewController(vc);
    foundation::RunLoop::main().runUntilIdle();
    window.layoutIfNeeded();
    return vc;
}

void BM_DiagnosticsReload(benchmark::State& state) {
    fillLogs();
    auto window = ui::Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    benchframe::FrameTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto vc = showScreen(*window);
        auto image = ui::Renderer::snapshot(*window, 2);
        // The clock is read before the checks below, so they cost the figure nothing.
        const double ms = msSince(start);
        // The library takes seconds: 8 ms is passed as 0.008.
        state.SetIterationTime(ms / 1000);
        times.add(ms);
        // Seven rows and a first row with some height show that the table was filled and laid out.
        // A change to the screen's rows must be followed here.
        if (!image || !vc->tableView() || vc->tableView()->rows().size() != 7 ||
            vc->tableView()->rows()[0]->frame().height() <= 0) {
            state.SkipWithError("the rows were not drawn");
            break;
        }
    }
    times.report(state);
    window->setRootViewController(nullptr);
}
// With a single iteration, the figure is that of one showing of the screen, not an average over
// repeated ones.
BENCHMARK(BM_DiagnosticsReload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiagnosticsOpenEvents(benchmark::State& state) {
    fillLogs();
    auto window = ui::Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    benchframe::FrameTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        // The screen is shown before the clock starts, so only the opening of the section is
        // timed.
        auto vc = showScreen(*window);
        // The events section is the row at index 2. Its position is fixed here, so a new row above
        // it would make the benchmark press another one.
        auto events = vc->tableView()->rows()[2];
        state.ResumeTiming();
        const auto start = Clock::now();
        // The press is followed by the main loop, layout and drawing, all inside the timed span,
        // because the figure runs to the frame and not just to the end of the press.
        events->expandButtonDidPress();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        auto image = ui::Renderer::snapshot(*window, 2);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000);
        times.add(ms);
        // The section must be visible and hold a view for each of the 5000 events written by
        // fillLogs; a partly filled one counts as a failure.
        if (!image || events->expandStack()->isHidden() ||
            events->expandStack()->arrangedSubviews().size() != 5000) {
            state.SkipWithError("the events section did not open");
            break;
        }
    }
    times.report(state);
    window->setRootViewController(nullptr);
}
BENCHMARK(BM_DiagnosticsOpenEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
