// The settings sheet opened on a test device (every section): its scene built, laid out
// and drawn to the first frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "screens/settings/SettingsVC.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

void BM_SettingsFirstFrame(benchmark::State& state) {
    testsupport::TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    foundation::paths::setRootForTesting(home.path());
    tunora::TNRAnalyticsHelper::Options options;
    options.testDevice = true;
    tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(
        std::make_shared<tunora::TNRAnalyticsHelper>(options));
    tunora::SettingsScenes::registerScenes();
    auto board = ui::Storyboard::storyboardWithName(tunora::SettingsContainer::kStoryboard);
    auto window = ui::Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    double worst = 0, total = 0;
    long frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto sheet =
            board->instantiateViewControllerWithIdentifier(tunora::SettingsContainer::kScene);
        window->setRootViewController(sheet);
        window->layoutIfNeeded();
        auto frame = ui::Renderer::snapshot(*window, 2);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.PauseTiming();
        auto* container = dynamic_cast<tunora::SettingsContainer*>(sheet.get());
        if (!frame || !container || container->list().tableView().visibleCells().size() < 8 ||
            container->header().tableView().visibleCells().empty()) {
            state.SkipWithError("the settings rows were not drawn");
            break;
        }
        worst = std::max(worst, ms);
        total += ms;
        ++frames;
        window->setRootViewController(nullptr);
        foundation::RunLoop::main().runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.SetLabel("ms from the scene to its first frame, test mode (goal < 8)");
    window.reset();
    tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    foundation::paths::setRootForTesting("");
}
BENCHMARK(BM_SettingsFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
