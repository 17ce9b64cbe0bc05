// The interests page's costs on the main thread: one chip toggle with eight interests chosen
// (the discover lists rebuilt and handed on), and the page from its scene to its first
// rendered frame with its three chip groups.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "FirstFrame.h"
#include "backend/RemoteConfigIngest.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingScenes.h"
#include "onboarding/OnboaringInterests.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "services/RemoteConfig.h"
#include "testsupport/TempDir.h"
#include "ui/Renderer.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace {

using foundation::Value;

// Forty interests over the three groups, each with a few station and podcast tags.
std::string document() {
    // Every entry gets its own genre, topic and category plus the shared "TOPIC". For i = 4 the
    // entry has id "i4", genre "G4", topics "T4" and "TOPIC", category "CATEGORY_4" and cluster 4
    // % 3 = 1.
    std::string tags;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        if (i) tags += ",";
        tags += R"({"id":"i)" + n + R"(","name":"Interest )" + n + R"(","genres":["G)" + n +
                R"("],"topics":["T)" + n + R"(","TOPIC"],"categories":["CATEGORY_)" + n +
                R"("],"cluster":)" + std::to_string(i % 3) + "}";
    }
    // The limit of 8 matches the largest selection BM_ChipToggle makes, and the three cluster
    // names match the values 0 to 2 that i % 3 produces. Change them together.
    return R"({"enabled":true,"screens":[{"id":"interests","enabled":true,"maxSelectCount":8,"tagClusterNames":["Music","Fun","Brain"],"tags":[)" +
           tags + "]}]}";
}

// The lists are measured up to their hand-off; the store's write runs off the main thread.
class HandOffCounter : public tunora::OnboardingConfig {
public:
    void saveDiscoverLists(Value stations, Value) override { handed += stations.count(); }
    // Sums station entries over the whole run. The check after the toggle loop wants at least 7 *
    // 3 = 21 per toggle, so 1000 iterations must reach 21000.
    std::size_t handed = 0;
};

// Installs the process-wide test instances for one benchmark and takes them down again on leaving
// it. Declare it first in a benchmark, so that it is destroyed after the locals that use those
// instances.
struct Surroundings {
    testsupport::TempDir home;
    std::shared_ptr<services::RemoteConfig> config = std::make_shared<services::RemoteConfig>();
    Surroundings() {
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        foundation::paths::setRootForTesting(home.path());
        tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<tunora::TNRAnalyticsHelper>());
        // The defaults are in place before the ingest object gets the config and becomes the
        // shared one, so whoever asks it later finds the document and the two default stations.
        config->setDefaults(Value::dictionary(
            {{"onboarding", Value(document())},
             {"station_discover_selection_default",
              Value(
                  R"([{"systemName":"A","tagType":"genres"},{"systemName":"B","tagType":"genres"}])")}}));
        auto ingest = std::make_shared<tunora::RemoteConfigIngest>();
        ingest->setRemoteConfig(config);
        tunora::RemoteConfigIngest::setSharedInstanceForTesting(ingest);
    }
    // The body runs before the members are destroyed, so the data root is already reset when the
    // temporary folder object goes. The onboarding config is cleared here although the benchmarks
    // install it.
    ~Surroundings() {
        tunora::OnboardingConfig::setSharedForTesting(nullptr);
        tunora::RemoteConfigIngest::setSharedInstanceForTesting(nullptr);
        tunora::TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting("");
    }
};

void BM_ChipToggle(benchmark::State& state) {
    Surroundings around;
    auto config = std::make_shared<HandOffCounter>();
    // The counter must be the shared instance and have taken in the document before the first
    // toggle, and both happen outside the timed loop.
    tunora::OnboardingConfig::setSharedForTesting(config);
    config->saveOnboardingConfig();
    // Read as tag numbers of document(), these fall into clusters 0, 1, 2, 1, 2, 1, 0, and 35 into
    // cluster 2, so the selection spans the three groups.
    std::set<long long> seven{0, 4, 8, 13, 17, 22, 30};
    std::set<long long> eight = seven;
    eight.insert(35);
    bool on = true;
    for (auto _ : state) {
        // Alternately the eighth chip on and off: eight and seven chosen.
        config->updateDiscoverListsWithSelectedTagRows(on ? eight : seven);
        on = !on;
    }
    // Every toggle handed at least one station entry per chosen interest.
    if (config->handed < static_cast<std::size_t>(state.iterations()) * 7 * 3)
        state.SkipWithError("the discover lists were not built");
    state.SetLabel("main-thread cost of one toggle with eight chosen (goal < 2 ms)");
}
// Results print in microseconds, so the 2 ms goal of the label reads as 2000.
BENCHMARK(BM_ChipToggle)->Unit(benchmark::kMicrosecond);

// Builds a fresh page for each measured frame in one window that stays up throughout, so that
// window and scene set-up stay out of the measurement.
void BM_InterestsFirstFrame(benchmark::State& state) {
    Surroundings around;
    tunora::OnboardingConfig::setSharedForTesting(nullptr);
    tunora::OnboardingConfig::shared().saveOnboardingConfig();
    tunora::OnboardingScenes::registerScenes();
    auto board = ui::Storyboard::storyboardWithName(tunora::OnboardingScenes::kStoryboard);
    auto window = ui::Window::create({0, 0, 390, 844});
    window->makeKeyAndVisible();
    // Lives outside the callbacks because the first one fills it and the second one checks it.
    ui::Image::Ptr frame;
    benchframe::measureFirstFrames(
        state,
        [&] {
            auto page = board->instantiateViewControllerWithIdentifier(
                tunora::OnboardingScenes::kInterests);
            window->setRootViewController(page);
            window->layoutIfNeeded();
            frame = ui::Renderer::snapshot(*window, 2);
            return page;
        },
        [&](const ui::ViewController::Ptr& page) -> std::string {
            // A group counts when its child controller has a chip at index 0; an empty group is
            // left out and makes the check fail. The empty string returned below stands for
            // success.
            long groupsWithChips = 0;
            for (const auto& child : page->childViewControllers())
                if (auto chips = std::dynamic_pointer_cast<tunora::SearchSuggestionVC>(child);
                    chips && chips->chipAtIndex(0))
                    ++groupsWithChips;
            return frame && groupsWithChips == 3 ? "" : "the chip groups were not drawn";
        },
        [&](const auto&) {
            // Dropping the page and draining the loop keeps work it queued from running into the
            // next page's measurement.
            window->setRootViewController(nullptr);
            foundation::RunLoop::main().runUntilIdle();
        });
    state.SetLabel("ms from the scene to its first frame (goal < 8)");
    // The window goes while the shared instances of the surroundings are still installed.
    window.reset();
}
BENCHMARK(BM_InterestsFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
