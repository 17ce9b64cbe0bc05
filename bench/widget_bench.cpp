// The home widget's reload: the application writes the played item to the app group and
// asks for a reload; the widget host reads it, builds the timeline and writes the PNG. No
// network: the application provided the title.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "extension/WidgetCenter.h"
#include "extension/WidgetHost.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"
#include "widget/PlayableDetail.h"
#include "widget/Widgets.h"

using foundation::Value;

static void BM_WidgetReloadToPng(benchmark::State& state) {
    testsupport::TempDir dir;
    // The root points into the temporary directory before the suite is opened and the host is
    // built, so both are created with it in place; the end of the run resets it to an empty path.
    foundation::paths::setRootForTesting(dir.path());
    auto suite = foundation::UserDefaults::suite(tunora::widget::kAppGroupSuite);
    extension::WidgetHost::Options options;
    options.headless = true;
    options.pollInterval = 0.001;
    options.minimumReloadInterval = 0;
    extension::WidgetHost host(tunora::widget::Widgets::body(), options);
    if (!host.start()) {
        state.SkipWithError("the widget host did not start");
        return;
    }
    auto& loop = foundation::RunLoop::main();
    // The first timeline is awaited before the measured loop, which keeps start-up work out of the
    // first iteration. The wait gives up after its limit of 10.
    loop.runUntil([&] { return host.timelinesRendered() > 0; }, 10);
    const std::string png = extension::WidgetHost::renderedWidgetPath(
        {"TuWidget", extension::WidgetFamily::systemSmall});
    long n = 0;
    for (auto _ : state) {
        // The counter is read before the reload is requested. Read afterwards, it could already
        // include a quick render, and the wait for a higher count would run into its limit.
        const int before = host.timelinesRendered();
        // Each pass stores a different title, "Song 1", then "Song 2", so the written item is
        // never identical to the one before.
        const std::string title = "Song " + std::to_string(++n);
        suite->setObject(Value::dictionary({{"id", Value("radio-one")},
                                            {"isRadio", Value(true)},
                                            {"baseWebURL", Value("https://www.tunora.de/")},
                                            {"parentId", Value("radio-one")},
                                            {"contentDescription", Value("")},
                                            {"duration", Value("")},
                                            {"title", Value(title)},
                                            {"name", Value("Radio One")},
                                            {"lastPlayed", Value(foundation::Date::now())},
                                            {"lastPlayedPosition", Value(0LL)}}),
                         tunora::widget::kPlayableMetaDataKey);
        suite->setBool(true, tunora::widget::kAppProvidedTitleKey);
        extension::WidgetCenter::shared().reloadTimelinesOfKind("TuWidget");
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!loop.runUntil([&] { return host.timelinesRendered() > before; }, 10)) {
            state.SkipWithError("no timeline was rendered");
            break;
        }
    }
    // Checked once after the loop, so the file lookup is not timed. The error_code overload does
    // not throw; a failed lookup counts as a missing PNG.
    std::error_code ec;
    if (!std::filesystem::exists(png, ec)) state.SkipWithError("no PNG was written");
    host.stop();
    foundation::paths::setRootForTesting({});
}
// Wall-clock time is reported because an iteration mostly waits in the run loop, which CPU time
// would understate.
BENCHMARK(BM_WidgetReloadToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
