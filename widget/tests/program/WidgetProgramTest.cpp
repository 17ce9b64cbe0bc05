// The widget process beside the real program, as on a desktop: it shows what the program
// last played, and a click on it opens that item in the program, which plays it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "extension/Activity.h"
#include "extension/WidgetHost.h"
#include "foundation/FilePaths.h"
#include "foundation/UserDefaults.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/XInput.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "widget/PlayableDetail.h"
#include "widget/PlayableView.h"

namespace {

// The widget process with the program's environment.
std::unique_ptr<testsupport::ChildProcess> startWidget(const testsupport::ProgramUnderTest& program,
                                                       std::vector<std::string> env) {
    return std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{TUNORA_WIDGET_PROGRAM}, std::move(env),
        program.home() + "/widget.log");
}

using testsupport::waitFor;

// The app group's stored item, read afresh from the file the program writes.
foundation::Value storedItem() {
    foundation::UserDefaults suite(
        tunora::widget::kAppGroupSuite,
        foundation::paths::containerForApplicationGroup(tunora::widget::kAppGroupSuite) +
            "/Preferences/group.tunora.shared.plist");
    return suite.dictionaryForKey(tunora::widget::kPlayableMetaDataKey);
}

// playerctl on the program's private bus: what MPRIS clients see.
using testsupport::playerctl;

double differingShare(const ui::Image& a, const ui::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
    long differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.1) ++differing;
        }
    return double(differing) / (a.pixelWidth() * a.pixelHeight());
}

// Opens the settings sheet from the podcast tab's settings button, then the sleep-timer
// screen from its tile, and flips its switch.
void flipSleepTimerSwitch(testsupport::ProgramUnderTest& program, bool open) {
    if (open) {
        ASSERT_TRUE(program.waitUntilIdle()) << program.output();
        std::vector<testsupport::ViewInfo> tabs;
        ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
            tabs.clear();
            for (const auto& v : views)
                if (v.className == "TabBarButton") tabs.push_back(v);
            return tabs.size() >= 4;  // a fifth, Debug, on test devices
        })) << program.output();
        std::sort(tabs.begin(), tabs.end(), [](auto& a, auto& b) { return a.x < b.x; });
        ASSERT_TRUE(program.tap(tabs[1]));
        ASSERT_TRUE(program.waitUntilIdle());
        auto settings = program.waitForLabel("Settings");
        ASSERT_TRUE(settings) << program.output();
        ASSERT_TRUE(program.tap(*settings));
        // A test device's first settings sheet of a run tells the tester so.
        if (program.waitForLabel("Test-Ger\u00e4t", 5)) {
            ASSERT_TRUE(program.waitUntilIdle());
            auto ok = program.waitForLabel("OK");
            ASSERT_TRUE(ok) << program.output();
            ASSERT_TRUE(program.tap(*ok));
            ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
                for (const auto& v : views)
                    if (v.label == "Test-Ger\u00e4t") return false;
                return true;
            })) << program.output();
        }
        auto tile = program.waitForLabel("Sleep timer");
        ASSERT_TRUE(tile) << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(program.tap(*tile));
        ASSERT_TRUE(program.waitForLabel("Stop playback in")) << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
    }
    std::optional<testsupport::ViewInfo> control;
    for (const auto& v : program.views())
        if (v.className == "Switch" && !v.hidden) control = v;
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.tap(*control));
}

std::vector<extension::Activity::Ptr> sleepTimerActivities() {
    return extension::Activity::activities("SleepTimerAttributes");
}

testsupport::ProgramUnderTest::Options playingOptions(std::vector<std::string> more) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = std::move(more);
    options.args.push_back("tunora://widget.tunora.de/radio-abendwind");
    return options;
}

// The station plays; the sleep timer switched on in the settings starts its live activity.
void startSleepTimerWhilePlaying(testsupport::ProgramUnderTest& program) {
    ASSERT_TRUE(
        waitFor([&] { return playerctl(program.environment(), "status") == "Playing"; }, 60))
        << program.output();
    flipSleepTimerSwitch(program, true);
    ASSERT_TRUE(waitFor([] { return !sleepTimerActivities().empty(); }, 30)) << program.output();
}

}  // namespace

// On a test device the sleep timer shows as a live activity, which the widget process of a
// system that offers them draws; stopping the timer ends it.
TEST(WidgetProgramTest, ATestDevicesSleepTimerShowsAsALiveActivity) {
    testsupport::ProgramUnderTest program(playingOptions({"--test-device"}));
    TESTSUPPORT_START_PROGRAM(program);
    foundation::paths::setRootForTesting(program.home());
    struct ResetRoot {
        ~ResetRoot() { foundation::paths::setRootForTesting({}); }
    } resetRoot;
    ASSERT_NO_FATAL_FAILURE(startSleepTimerWhilePlaying(program));
    // The widget process starts after the taps: its window would lie over the program's.
    auto env = program.environment();
    env.push_back("TUNORA_SYSTEM_VERSION=16.1");
    auto widget = startWidget(program, env);
    auto activity = sleepTimerActivities().back();
    auto content = activity->content();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->state["stationName"].stringValue(), "Radio Abendwind");
    for (const char* presentation : {"lockScreen", "expanded", "compact", "minimal"}) {
        const std::string png =
            extension::WidgetHost::renderedActivityPath(activity->id(), presentation);
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(png); }, 30)) << presentation;
    }

    // Its window goes first, so that the tap reaches the program's switch.
    EXPECT_EQ(widget->stop(30), 0);
    flipSleepTimerSwitch(program, false);
    EXPECT_TRUE(
        waitFor([&] { return activity->activityState() != extension::ActivityState::active; }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0);
}

// A click on the running sleep timer's activity in the widget window opens the program's
// sleep-timer screen, as the activity's link does.
TEST(WidgetProgramTest, AClickOnTheSleepTimerActivityOpensTheSleepTimerScreen) {
    testsupport::ProgramUnderTest program(playingOptions({"--test-device"}));
    TESTSUPPORT_START_PROGRAM(program);
    foundation::paths::setRootForTesting(program.home());
    struct ResetRoot {
        ~ResetRoot() { foundation::paths::setRootForTesting({}); }
    } resetRoot;
    ASSERT_NO_FATAL_FAILURE(startSleepTimerWhilePlaying(program));
    // The settings sheet with the sleep-timer screen closed again.
    auto timerShown = [](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "Stop playback in" && !v.hidden) return true;
        return false;
    };
    ASSERT_TRUE(program.key("Escape"));
    ASSERT_TRUE(program.waitUntil([&](const auto& views) { return !timerShown(views); }))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());

    auto env = program.environment();
    env.push_back("TUNORA_SYSTEM_VERSION=16.1");
    auto widget = startWidget(program, env);
    const auto activity = sleepTimerActivities().back();
    // Both drawn, so that the window shows the home widget over the activity.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::filesystem::exists(
                       extension::WidgetHost::renderedActivityPath(activity->id(), "lockScreen")) &&
                   std::filesystem::exists(extension::WidgetHost::renderedWidgetPath(
                       {"TuWidget", extension::WidgetFamily::systemSmall}));
        },
        60));
    auto& x = program.input();
    std::optional<testsupport::XInput::WindowId> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = x.findWindowOfProcess(widget->pid())); }, 30));
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    // The activity's lock-screen form: 360 by 160, below the 170-point home widget.
    x.click(geometry->x + 10 + 180, geometry->y + 190 + 80);
    EXPECT_TRUE(program.waitUntil(timerShown, 30))
        << "the click did not open the sleep-timer screen\n"
        << program.output();
    EXPECT_EQ(widget->stop(30), 0);
    EXPECT_EQ(program.stop(), 0);
}

TEST(WidgetProgramTest, AnOrdinaryRunStartsNoActivity) {
    if (testsupport::kProgramIsDebugRun)
        GTEST_SKIP() << "a debug run starts the activity as a test device does";
    testsupport::ProgramUnderTest program(playingOptions({}));
    TESTSUPPORT_START_PROGRAM(program);
    foundation::paths::setRootForTesting(program.home());
    struct ResetRoot {
        ~ResetRoot() { foundation::paths::setRootForTesting({}); }
    } resetRoot;
    ASSERT_TRUE(
        waitFor([&] { return playerctl(program.environment(), "status") == "Playing"; }, 60))
        << program.output();
    flipSleepTimerSwitch(program, true);
    // The timer runs (its countdown moves on) and no activity was asked for.
    ASSERT_TRUE(program.waitForLabel("Sleep timer on")) << program.output();
    ASSERT_TRUE(program.waitForLabel("14:57", 15)) << program.output();
    EXPECT_TRUE(sleepTimerActivities().empty());
    EXPECT_EQ(program.stop(), 0);
}

TEST(WidgetProgramTest, TheWidgetShowsWhatTheProgramPlayedAndAClickPlaysItThere) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"tunora://widget.tunora.de/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    foundation::paths::setRootForTesting(program.home());
    struct ResetRoot {
        ~ResetRoot() { foundation::paths::setRootForTesting({}); }
    } resetRoot;

    // The program plays the station and leaves it, with its stream title, for the widget.
    ASSERT_TRUE(waitFor([&] { return storedItem()["id"].stringValue() == "radio-abendwind"; }, 60))
        << program.output();
    ASSERT_TRUE(waitFor([&] { return !storedItem()["title"].stringValue().empty(); }, 60))
        << "no stream title reached the app group\n"
        << program.output();

    auto widget = startWidget(program, program.environment());
    const std::string rendered = extension::WidgetHost::renderedWidgetPath(
        {"TuWidget", extension::WidgetFamily::systemSmall});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(rendered); }, 60));

    // What the widget drew is the item the program stored: the same view built from the
    // stored record matches the rendering.
    ASSERT_TRUE(waitFor(
        [&] {
            auto image = ui::Image::fromFile(rendered);
            const auto detail = tunora::widget::PlayableDetail::fromMetadata(
                storedItem(),
                tunora::widget::PlayableDetail::storedLogo(
                    *foundation::UserDefaults::suite(tunora::widget::kAppGroupSuite)));
            if (!image || !detail || detail->name != "Radio Abendwind") return false;
            auto view = std::make_shared<tunora::widget::PlayableView>(*detail, "");
            view->setFrame({0, 0, 170, 170});
            view->layoutIfNeeded();
            auto expected = ui::Renderer::snapshot(*view, 2);
            return expected && differingShare(**image, *expected) < 0.01;
        },
        60))
        << "the widget's rendering is not the stored item";

    // Paused over MPRIS, the station plays again from a click on the widget window: the
    // widget's link reaches the running program.
    ASSERT_TRUE(
        waitFor([&] { return playerctl(program.environment(), "status") == "Playing"; }, 30));
    playerctl(program.environment(), "pause");
    ASSERT_TRUE(
        waitFor([&] { return playerctl(program.environment(), "status") == "Paused"; }, 30));
    auto& x = program.input();
    std::optional<testsupport::XInput::WindowId> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = x.findWindowOfProcess(widget->pid())); }, 30));
    auto geometry = x.geometry(*window);
    ASSERT_TRUE(geometry);
    x.click(geometry->x + 10 + 85, geometry->y + 10 + 85);
    EXPECT_TRUE(
        waitFor([&] { return playerctl(program.environment(), "status") == "Playing"; }, 30))
        << program.output();
    // The station of the widget is the one MPRIS shows.
    EXPECT_TRUE(waitFor(
        [&] {
            return playerctl(program.environment(), "metadata").find("Radio Abendwind") !=
                   std::string::npos;
        },
        30))
        << playerctl(program.environment(), "metadata");
    EXPECT_EQ(program.stop(), 0);
}

// A station changed while the program keeps its focus: the widget's logo follows the station
// at once, with the item, not only when the program next loses focus.
TEST(WidgetProgramTest, AStationChangeGivesTheWidgetTheNewStationsLogoAtOnce) {
    testsupport::ProgramUnderTest program(playingOptions({}));
    TESTSUPPORT_START_PROGRAM(program);
    foundation::paths::setRootForTesting(program.home());
    struct ResetRoot {
        ~ResetRoot() { foundation::paths::setRootForTesting({}); }
    } resetRoot;
    auto storedLogo = [] {
        foundation::UserDefaults suite(
            tunora::widget::kAppGroupSuite,
            foundation::paths::containerForApplicationGroup(tunora::widget::kAppGroupSuite) +
                "/Preferences/group.tunora.shared.plist");
        const auto logo = suite.objectForKey(tunora::widget::kRecentRadioLogoKey);
        return logo.isData() ? logo.data() : foundation::Data{};
    };
    ASSERT_TRUE(waitFor(
        [&] {
            return storedItem()["id"].stringValue() == "radio-abendwind" && !storedLogo().empty();
        },
        60))
        << program.output();
    const auto first = storedLogo();

    ASSERT_TRUE(program.waitUntilIdle());
    testsupport::ChildProcess second(
        {TUNORA_VANTRA_PROGRAM, "tunora://widget.tunora.de/radio-abendwind-classic-rock"},
        program.environment(), program.home() + "/second-start.log");
    EXPECT_EQ(second.wait(60), 0);
    ASSERT_TRUE(waitFor(
        [&] { return storedItem()["id"].stringValue() == "radio-abendwind-classic-rock"; }, 60))
        << program.output();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto now = storedLogo();
            return !now.empty() && now != first;
        },
        30))
        << "the widget still has the previous station's logo";
    EXPECT_EQ(program.stop(), 0);
}
