// The settings in the real program on a private X display: the settings button of a tab
// root opens the sheet with its tiles; the sleep-timer tile opens the sleep-timer screen,
// whose switch starts the countdown; the alarm tile opens the alarm screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/Date.h"
#include "foundation/UserDefaults.h"
#include "testsupport/AudioCapture.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"
#include "ui/Image.h"

namespace {

// A stand-in for a desktop command (`name`, a shell script) in `bin`, found first on the
// program's PATH: the environment entry that puts it there.
std::string settingsProgramTestCommand(const testsupport::TempDir& bin, const std::string& name,
                                       const std::string& script) {
    std::ofstream(bin.path() + "/" + name) << script;
    std::filesystem::permissions(bin.path() + "/" + name, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    return "PATH=" + bin.path() + ":" + (path ? path : "/usr/bin:/bin");
}

testsupport::ProgramUnderTest::Options settingsProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

// The last visible view of a class: the one on the screen presented on top.
std::optional<testsupport::ViewInfo> lastOf(testsupport::ProgramUnderTest& program,
                                            const std::string& className) {
    std::optional<testsupport::ViewInfo> found;
    for (const auto& v : program.views())
        if (v.className == className && !v.hidden) found = v;
    return found;
}

// Opens the settings sheet from the settings button of the podcast tab's root.
void openSettings(testsupport::ProgramUnderTest& program) {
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
    ASSERT_TRUE(program.waitForLabel("Stream over Wi-Fi only")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
}

// On a test device the sheet's first appearance in a run tells the tester so, unless the run is
// a debug run: that tester knows.
void dismissTestDeviceNotice(testsupport::ProgramUnderTest& program) {
    if (testsupport::kProgramIsDebugRun) {
        ASSERT_TRUE(program.waitUntilIdle());
        for (const auto& v : program.views()) ASSERT_NE(v.label, "Test-Ger\u00e4t");
        return;
    }
    ASSERT_TRUE(program.waitForLabel("Test-Ger\u00e4t", 10)) << program.output();
    // Once the alert has come to rest.
    ASSERT_TRUE(program.waitUntilIdle());
    auto ok = program.waitForLabel("OK");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(program.tap(*ok));
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "Test-Ger\u00e4t") return false;
        return true;
    })) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
}

TEST(SettingsProgramTest, TheSettingsButtonOpensTheSheetAndTheSleepTimerStartsFromIt) {
    testsupport::ProgramUnderTest program(settingsProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    // The sheet with its two tiles and its list.
    ASSERT_TRUE(program.waitForLabel("Stream over Wi-Fi only")) << program.output();
    auto tile = program.waitForLabel("Sleep timer");
    ASSERT_TRUE(tile) << program.output();
    EXPECT_TRUE(program.waitForLabel("Alarm"));
    // Each switch of the sheet is read out with its row's caption and whether it is on.
    int switches = 0;
    for (const auto& v : program.views())
        if (v.className == "Switch" && !v.hidden) {
            ++switches;
            EXPECT_FALSE(v.label.empty()) << "a switch at y " << v.y;
            EXPECT_TRUE(v.value == "0" || v.value == "1") << v.label << ": " << v.value;
        }
    EXPECT_GT(switches, 0);
    EXPECT_TRUE(program.findByLabel("Stream over Wi-Fi only").has_value());

    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Stop playback in")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto control = lastOf(program, "Switch");
    ASSERT_TRUE(control) << program.output();
    EXPECT_FALSE(control->label.empty());
    EXPECT_EQ(control->value, "0");
    // The length slider: its caption, and where it stands in its range.
    auto slider = lastOf(program, "Slider");
    ASSERT_TRUE(slider) << program.output();
    EXPECT_EQ(slider->label, "Stop playback in");
    EXPECT_EQ(slider->value, "13%");  // 15 of 120 minutes
    ASSERT_TRUE(program.tap(*control));
    // Running: the state text changes and the countdown moves on.
    ASSERT_TRUE(program.waitForLabel("Sleep timer on")) << program.output();
    EXPECT_EQ(lastOf(program, "Switch")->value, "1");
    auto before = program.waitForLabel("14:59", 10);
    EXPECT_TRUE(before || program.waitForLabel("14:58", 5)) << program.output();
    EXPECT_TRUE(program.waitForLabel("14:57", 10)) << program.output();

    const std::string shot = std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-sleeptimer.png";
    EXPECT_TRUE(program.screenshot(shot));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

TEST(SettingsProgramTest, TheAlarmTileOpensTheAlarmScreen) {
    testsupport::ProgramUnderTest program(settingsProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Repeat")) << program.output();
    EXPECT_TRUE(program.waitForLabel("Choose a station"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// A data folder prepared before the program's first start: its standard defaults hold
// `values` (what a person would have set in an earlier run).
struct PreparedHome {
    testsupport::TempDir dir;
    explicit PreparedHome(const std::vector<std::pair<std::string, foundation::Value>>& values) {
        foundation::UserDefaults seeded("standard", dir.path() + "/config/defaults.plist");
        for (const auto& [key, value] : values) seeded.setObject(value, key);
        seeded.synchronize();
    }
};

using testsupport::waitFor;

// playerctl on the program's private bus: what MPRIS clients see.
std::string playerStatus(const testsupport::ProgramUnderTest& program) {
    std::string bus;
    for (const auto& e : program.environment())
        if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) bus = e.substr(25);
    const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + bus + "' playerctl status 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The dark style picked in the sheet (a tester's row) darkens the open sheet at once and is
// the style of the next run: the window is dark from the start and the sheet's control
// shows it.
TEST(SettingsProgramTest, ThePickedStyleAppliesAtOnceAndSurvivesARestart) {
    testsupport::TempDir home;
    auto options = settingsProgramTestOptions();
    options.env = {"TUNORA_HOME=" + home.path()};
    options.args = {"--test-device"};
    // The background of the sheet's first row beside its caption, once the alert's dimming
    // has gone: light in the first run, dark after the restart (bounded waits).
    const std::string shot = std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-style.png";
    auto rowBrightness = [&](testsupport::ProgramUnderTest& program) {
        auto row = program.findByLabel("Stream over Wi-Fi only");
        if (!row || !program.screenshot(shot)) return -1.0;
        auto image = ui::Image::fromFile(shot);
        if (!image.ok() || !image.value()) return -1.0;
        const auto& i = *image.value();
        const double scale = double(i.pixelWidth()) / 390;
        const auto p =
            i.pixelColor(int((row->x + row->width - 4) * scale), int(row->midY() * scale));
        return double(p.r + p.g + p.b);
    };
    {
        testsupport::ProgramUnderTest program(options);
        TESTSUPPORT_START_PROGRAM(program);
        openSettings(program);
        dismissTestDeviceNotice(program);
        EXPECT_TRUE(waitFor([&] { return rowBrightness(program) > 2.4; }, 10))
            << rowBrightness(program);
        auto style = lastOf(program, "SegmentedControl");
        ASSERT_TRUE(style) << program.output();
        EXPECT_EQ(style->value, "System");
        testsupport::ViewInfo dark = *style;
        dark.x = style->x + style->width * 2 / 3;
        dark.width = style->width / 3;
        ASSERT_TRUE(program.tap(dark));
        ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
            for (const auto& v : views)
                if (v.className == "SegmentedControl" && v.value == "Dark") return true;
            return false;
        })) << program.output();
        // At once, not only after the restart: the open sheet turns dark.
        EXPECT_TRUE(waitFor(
            [&] {
                const double b = rowBrightness(program);
                return b >= 0 && b < 0.6;
            },
            10))
            << rowBrightness(program);
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
    testsupport::ProgramUnderTest again(options);
    TESTSUPPORT_START_PROGRAM(again);
    openSettings(again);
    dismissTestDeviceNotice(again);
    auto style = lastOf(again, "SegmentedControl");
    ASSERT_TRUE(style) << again.output();
    EXPECT_EQ(style->value, "Dark");
    EXPECT_TRUE(waitFor(
        [&] {
            const double b = rowBrightness(again);
            return b >= 0 && b < 0.6;
        },
        10))
        << rowBrightness(again);
    EXPECT_EQ(again.stop(), 0) << again.output();
}

// The short sleep timer comes only from the registered defaults, which ship it off: the
// test's data folder turns it on. Its countdown of 3 s pauses what plays.
TEST(SettingsProgramTest, TheShortSleepTimerPausesRealPlayback) {
    PreparedHome home({{"enable_short_sleep_timer", foundation::Value(true)}});
    auto options = settingsProgramTestOptions();
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true", "TUNORA_HOME=" + home.dir.path()};
    options.args = {"tunora://widget.tunora.de/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(waitFor([&] { return playerStatus(program) == "Playing"; }, 60))
        << program.output();
    openSettings(program);
    auto tile = program.waitForLabel("Sleep timer");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Stop playback in")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto control = lastOf(program, "Switch");
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.tap(*control));
    EXPECT_TRUE(waitFor([&] { return playerStatus(program) == "Paused"; }, 30))
        << playerStatus(program) << "\n"
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// Opens the alarm's station chooser from the alarm screen of the settings sheet. A fresh data
// folder has played no station: the chooser offers its call to action.
void openStationChooser(testsupport::ProgramUnderTest& program) {
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    auto row = program.waitForLabel("Station");
    ASSERT_TRUE(row) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*row));
    ASSERT_TRUE(program.waitForIdentifier("AlarmStationSelectorVC.discoverRadioContainer"))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
}

// The call to action's button `title` inside the chooser's container.
std::optional<testsupport::ViewInfo> chooserButton(testsupport::ProgramUnderTest& program,
                                                   const std::string& title) {
    auto box = program.findByIdentifier("AlarmStationSelectorVC.discoverRadioContainer");
    if (!box) return std::nullopt;
    std::optional<testsupport::ViewInfo> found;
    for (const auto& v : program.views())
        if (!v.hidden && v.label == title && v.width > 0 && v.midY() >= box->y &&
            v.midY() <= box->y + box->height)
            found = v;
    return found;
}

// Whether the settings scene with the chooser has gone.
bool chooserGone(const std::vector<testsupport::ViewInfo>& views) {
    return !testsupport::visible(views, "AlarmStationSelectorVC.discoverRadioContainer");
}

// With no station played yet the chooser's call to action leads to the discover page or to
// the station search, closing the alarm's scene.
TEST(SettingsProgramTest, TheStationChoosersCallToActionOpensTheDiscoverPageAndTheSearch) {
    {
        testsupport::ProgramUnderTest program(settingsProgramTestOptions());
        TESTSUPPORT_START_PROGRAM(program);
        openStationChooser(program);
        const std::string shot =
            std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-stationchooser.png";
        EXPECT_TRUE(program.screenshot(shot));
        auto discover = chooserButton(program, "Discover");
        ASSERT_TRUE(discover) << program.output();
        ASSERT_TRUE(program.tap(*discover));
        // The radio tab's discover page with the backend's recommended lists.
        EXPECT_TRUE(program.waitUntil(
            [](const std::vector<testsupport::ViewInfo>& views) {
                if (!chooserGone(views)) return false;
                for (const auto& v : views)
                    if (v.label == "80er-Hits" && !v.hidden && v.width > 0) return true;
                return false;
            },
            60))
            << testsupport::describeWindow(program.views(), 0) << program.output();
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
    {
        testsupport::ProgramUnderTest program(settingsProgramTestOptions());
        TESTSUPPORT_START_PROGRAM(program);
        openStationChooser(program);
        auto search = chooserButton(program, "Search stations");
        ASSERT_TRUE(search) << program.output();
        ASSERT_TRUE(program.tap(*search));
        // The search tab with its field.
        EXPECT_TRUE(program.waitUntil(
            [](const std::vector<testsupport::ViewInfo>& views) {
                return chooserGone(views) && testsupport::visible(views, "searchTextFieldMarker");
            },
            60))
            << testsupport::describeWindow(program.views(), 0) << program.output();
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
}

// An alarm rings at the start of its minute, and one armed after that minute has begun waits
// for the next day: the whole minute after a start and the way to the alarm's screen, which
// take several times longer in sanitizer builds (hence the scaled lead).
foundation::Date alarmMinuteAhead() {
    const double earliest =
        foundation::Date::now().timeIntervalSince1970() + testsupport::scaledWait(80);
    return foundation::Date::fromTimeIntervalSince1970(std::ceil(earliest / 60) * 60);
}

// An alarm armed on its screen rings at the chosen minute: in the foreground the program
// takes its notification itself and plays the alarm's station (MPRIS shows "Playing"); a
// notification shown on the desktop is recorded by the notification server. The data
// folder holds a minute far enough ahead for the program to start and arm it.
TEST(SettingsProgramTest, AnAlarmArmedOnItsScreenRings) {
    const auto ringAt = alarmMinuteAhead();
    PreparedHome home({{"TNRCurrentAlarmTime", foundation::Value(ringAt)},
                       {"TNRCurrentAlarmStationId", foundation::Value("radio-abendwind")},
                       {"TNRShowAlarmEnabledAlert", foundation::Value(false)}});
    auto options = settingsProgramTestOptions();
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true", "TUNORA_HOME=" + home.dir.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Repeat")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto control = lastOf(program, "Switch");
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.tap(*control));
    // The notify layer asks first; the person allows.
    if (auto allow = program.waitForLabel("Allow", 10)) {
        ASSERT_TRUE(program.tap(*allow));
    }
    ASSERT_TRUE(program.waitForLabel("Alarm on")) << program.output();
    // Nothing plays before the alarm's minute (a slow start may have reached it already).
    const auto checkedAt = foundation::Date::now();
    const auto status = playerStatus(program);
    if (checkedAt < ringAt) {
        EXPECT_NE(status, "Playing");
    }
    const auto rang = [&] {
        for (const auto& call : program.notifications().calls())
            if (call.body.find("Alarm") != std::string::npos) return true;
        return playerStatus(program) == "Playing";
    };
    EXPECT_TRUE(waitFor(rang, 180)) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// With the program minimised (in the background) when the alarm comes due, the alarm must
// wake a person: the desktop shows it with critical urgency and no expiry (it stays until
// answered), the program itself rings the ringtone (a format the desktop's server does not
// play) into the audio output, and opening the notification plays the alarm's station.
TEST(SettingsProgramTest, AnAlarmDueWithTheProgramInTheBackgroundIsShownOnTheDesktop) {
    const auto ringAt = alarmMinuteAhead();
    PreparedHome home({{"TNRCurrentAlarmTime", foundation::Value(ringAt)},
                       {"TNRCurrentAlarmStationId", foundation::Value("radio-abendwind")},
                       {"TNRShowAlarmEnabledAlert", foundation::Value(false)}});
    testsupport::TempDir sound;
    testsupport::AudioCapture output(sound.file("output.raw"));
    auto options = settingsProgramTestOptions();
    options.env = {"TUNORA_AUDIO_SINK=" + output.sinkDescription(),
                   "TUNORA_HOME=" + home.dir.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Repeat")) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto control = lastOf(program, "Switch");
    ASSERT_TRUE(control) << program.output();
    ASSERT_TRUE(program.tap(*control));
    if (auto allow = program.waitForLabel("Allow", 10)) {
        ASSERT_TRUE(program.tap(*allow));
    }
    ASSERT_TRUE(program.waitForLabel("Alarm on")) << program.output();
    auto window = program.input().findWindowOfProcess(program.pid());
    ASSERT_TRUE(window);
    program.input().setMinimized(*window, true);
    std::optional<testsupport::FakeNotificationServer::Call> alarm;
    const auto shown = [&] {
        for (const auto& call : program.notifications().calls())
            if (call.body.find("Alarm") != std::string::npos) alarm = call;
        return alarm.has_value();
    };
    ASSERT_TRUE(waitFor(shown, 180)) << program.output();
    EXPECT_EQ(alarm->hints.count("urgency") ? alarm->hints.at("urgency") : "", "2");
    EXPECT_EQ(alarm->expireTimeout, 0);
    // Nothing plays yet but the ringtone, and it is heard.
    EXPECT_NE(playerStatus(program), "Playing");
    EXPECT_TRUE(waitFor([&] { return output.peak() > 1000; }, 20)) << output.peak() << "\n"
                                                                   << program.output();
    // The program leaves it on the desktop until the person answers.
    for (auto id : program.notifications().closed()) EXPECT_NE(id, alarm->id);
    program.notifications().invoke(alarm->id, "default");
    EXPECT_TRUE(waitFor([&] { return playerStatus(program) == "Playing"; }, 60))
        << playerStatus(program) << "\n"
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// On a test device the identifiers' row copies them to the desktop's clipboard, which another
// program on the display then pastes; the toast says so only then.
TEST(SettingsProgramTest, TheIdentifiersCopiedOnATestDeviceReachTheDesktopsClipboard) {
    auto options = settingsProgramTestOptions();
    options.args = {"--test-device"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    dismissTestDeviceNotice(program);
    auto identifiers = [](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (!v.hidden && v.label.rfind("Airship-Channel", 0) == 0 && v.y > 0 && v.y + 40 < 844)
                found = v;
        return found;
    };
    std::optional<testsupport::ViewInfo> row;
    for (int i = 0; i < 20 && !(row = identifiers(program.views())); ++i) {
        auto anchor = program.findByLabel("Stream over Wi-Fi only");
        if (!anchor) anchor = lastOf(program, "TableView");
        ASSERT_TRUE(anchor) << program.output();
        anchor->y = 500;
        anchor->height = 0;
        ASSERT_TRUE(program.scroll(*anchor, 5));
        program.waitUntilIdle();
    }
    row = program.waitUntilSettled(identifiers);
    ASSERT_TRUE(row) << program.output();
    row->y += 8;
    row->height = 20;
    ASSERT_TRUE(program.tap(*row));
    EXPECT_TRUE(program.waitForLabel("Copied to Clipboard", 10)) << program.output();
    const auto pasted = program.input().clipboardText();
    ASSERT_TRUE(pasted) << "nothing on the desktop's clipboard";
    EXPECT_EQ(pasted->rfind("Airship-Channel", 0), 0u) << *pasted;
    EXPECT_NE(pasted->find("Push-Token"), std::string::npos) << *pasted;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The alarm's time picker turned with the mouse wheel: one notch on the hours moves one hour
// and the wheel rests on it.
TEST(SettingsProgramTest, AWheelNotchOnTheAlarmsTimePickerMovesOneHour) {
    testsupport::ProgramUnderTest program(settingsProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    auto tile = program.waitForLabel("Alarm");
    ASSERT_TRUE(tile) << program.output();
    ASSERT_TRUE(program.tap(*tile));
    ASSERT_TRUE(program.waitForLabel("Repeat")) << program.output();
    // The time row opens the picker.
    ASSERT_TRUE(program.waitUntilIdle());
    auto timeRow = program.waitForLabel("Time");
    ASSERT_TRUE(timeRow && program.tap(*timeRow)) << program.output();
    auto hours = [](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (v.className == "PickerWheel" && !v.hidden && (!found || v.x < found->x)) found = v;
        return found;
    };
    auto wheel = program.waitUntilSettled(hours);
    ASSERT_TRUE(wheel && !wheel->value.empty()) << program.output();
    // The wheel ends at 23 (it does not wrap round): from there the notch goes back an hour.
    const int before = std::stoi(wheel->value);
    const int notch = before == 23 ? -1 : 1;
    const int next = before + notch;
    const std::string expected = (next < 10 ? "0" : "") + std::to_string(next);
    ASSERT_TRUE(program.scroll(*wheel, notch));
    EXPECT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        auto now = hours(views);
        return now && now->value == expected;
    })) << "the wheel did not come to rest one hour on";
    // It rests there: the wheel's place is the row's.
    ASSERT_TRUE(program.waitUntilIdle());
    auto rested = hours(program.views());
    ASSERT_TRUE(rested);
    EXPECT_EQ(rested->value, expected);
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-wheel.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The settings' feedback row, scrolled to and touched.
void tapFeedback(testsupport::ProgramUnderTest& program) {
    std::optional<testsupport::ViewInfo> row;
    for (int i = 0; i < 20; ++i) {
        row = program.findByLabel("Feedback");
        if (row && row->y > 60 && row->y + row->height < 780) break;
        row.reset();
        auto anchor = program.findByLabel("Stream over Wi-Fi only");
        if (!anchor) anchor = lastOf(program, "TableView");
        ASSERT_TRUE(anchor) << program.output();
        anchor->y = 500;
        anchor->height = 0;
        ASSERT_TRUE(program.scroll(*anchor, 5));
        program.waitUntilIdle();
    }
    row = program.waitUntilSettled([](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (v.label == "Feedback" && !v.hidden && v.y > 60 && v.y < 780) found = v;
        return found;
    });
    ASSERT_TRUE(row) << program.output();
    ASSERT_TRUE(program.tap(*row));
}

// Feedback hands the composed mail to the desktop's mail program (xdg-email): recipient,
// body and attachments; no empty sheet stays over the window.
TEST(SettingsProgramTest, FeedbackGoesToTheDesktopsMailProgram) {
    testsupport::TempDir bin;
    const std::string record = bin.path() + "/xdg-email.args";
    auto options = settingsProgramTestOptions();
    options.env = {settingsProgramTestCommand(
        bin, "xdg-email",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\nmv '" +
            record + ".tmp' '" + record + "'\n")};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    tapFeedback(program);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(record); }, 30)) << program.output();
    std::ifstream in(record);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("--body\n"), std::string::npos) << args;
    EXPECT_NE(args.find('@'), std::string::npos) << "no recipient: " << args;
    // The window is back to the tab root: nothing presented stays over it.
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "Stream over Wi-Fi only" || v.className == "MailComposeViewController")
                return false;
        return true;
    })) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// Without a mail program the program says so, with the address to write to.
TEST(SettingsProgramTest, FeedbackWithoutAMailProgramGivesTheAddress) {
    testsupport::TempDir bin;
    auto options = settingsProgramTestOptions();
    options.env = {"PATH=" + bin.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    tapFeedback(program);
    auto title = program.waitForLabel("No mail program");
    ASSERT_TRUE(title) << program.output();
    bool address = false;
    for (const auto& v : program.views())
        if (v.label.find("Write to ") != std::string::npos &&
            v.label.find('@') != std::string::npos)
            address = true;
    EXPECT_TRUE(address);
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-nomail.png"));
    auto ok = program.waitForLabel("OK");
    ASSERT_TRUE(ok && program.tap(*ok));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "No mail program") return false;
        return true;
    }));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The settings' row labelled so, scrolled to and touched.
void tapSettingsRow(testsupport::ProgramUnderTest& program, const std::string& label) {
    auto find = [&](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (v.label == label && !v.hidden && v.y > 60 && v.y + v.height < 780) found = v;
        return found;
    };
    for (int i = 0; i < 20 && !find(program.views()); ++i) {
        auto anchor = program.findByLabel("Stream over Wi-Fi only");
        if (!anchor) anchor = lastOf(program, "TableView");
        ASSERT_TRUE(anchor) << program.output();
        anchor->y = 500;
        anchor->height = 0;
        ASSERT_TRUE(program.scroll(*anchor, 5));
        program.waitUntilIdle();
    }
    auto row = program.waitUntilSettled(find);
    ASSERT_TRUE(row) << label << "\n" << program.output();
    ASSERT_TRUE(program.tap(*row));
}

bool settingsProgramTestShows(testsupport::ProgramUnderTest& program, const std::string& label) {
    return program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (!v.hidden && v.label == label) return true;
        return false;
    });
}

bool settingsProgramTestGone(testsupport::ProgramUnderTest& program, const std::string& label) {
    return program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (!v.hidden && v.label == label) return false;
        return true;
    });
}

// The privacy policy and help, touched on the settings: each page goes to the desktop's
// browser and the sheet says so, with the page's address, until it is closed.
TEST(SettingsProgramTest, LegalPagesAndHelpSayTheyOpenedInTheBrowser) {
    testsupport::TempDir bin;
    const std::string record = bin.path() + "/xdg-open.args";
    auto options = settingsProgramTestOptions();
    options.env = {settingsProgramTestCommand(
        bin, "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n")};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);

    tapSettingsRow(program, "Privacy policy");
    ASSERT_TRUE(settingsProgramTestShows(program, "The page opened in your browser."))
        << program.output();
    auto address = program.findByIdentifier("WebView.address");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->label, program.backendURL() + "/pages/privacy");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(record); }, 10));
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-privacy.png"));
    // The page's close button: the last one shown (the settings sheet below has its own).
    std::optional<testsupport::ViewInfo> close;
    for (const auto& v : program.views())
        if (!v.hidden && v.label == "Close") close = v;
    ASSERT_TRUE(close && program.tap(*close));
    ASSERT_TRUE(settingsProgramTestGone(program, "The page opened in your browser."));

    // Help: the help centre's page for the interface language, in the browser sheet.
    ASSERT_TRUE(program.waitUntilIdle());
    tapSettingsRow(program, "Help");
    ASSERT_TRUE(settingsProgramTestShows(program, "The page opened in your browser."))
        << program.output();
    address = program.findByIdentifier("WebView.address");
    ASSERT_TRUE(address);
    EXPECT_NE(address->label.find("/hc/en-us/categories/203809888"), std::string::npos)
        << address->label;
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-help.png"));
    ASSERT_TRUE(program.key("Escape"));
    ASSERT_TRUE(settingsProgramTestGone(program, "The page opened in your browser."));
    std::ifstream in(record);
    const std::string opened((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(opened.find("/pages/privacy"), std::string::npos) << opened;
    EXPECT_NE(opened.find("/hc/en-us/categories/203809888"), std::string::npos) << opened;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// A page handed to the browser belongs to the desktop: it runs in a session of its own, so
// that the program's end, also from its terminal (Ctrl-C, a hang-up), leaves it open.
TEST(SettingsProgramTest, APageOpenedInTheBrowserOutlivesTheProgram) {
    testsupport::TempDir bin;
    const std::string stat = bin.path() + "/browser.stat";
    auto options = settingsProgramTestOptions();
    options.env = {settingsProgramTestCommand(bin, "xdg-open",
                                              "#!/bin/sh\ncat /proc/self/stat > '" + stat +
                                                  ".part'\nmv '" + stat + ".part' '" + stat +
                                                  "'\nexec sleep 120\n")};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    tapSettingsRow(program, "Privacy policy");
    ASSERT_TRUE(settingsProgramTestShows(program, "The page opened in your browser."))
        << program.output();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(stat); }, 30));
    std::ifstream in(stat);
    const std::string fields((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const auto close = fields.rfind(')');
    ASSERT_NE(close, std::string::npos) << fields;
    std::istringstream after(fields.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    after >> state >> parent >> group >> session;
    const pid_t browser = pid_t(parent);  // the page's program, whose child read its own stat
    EXPECT_NE(session, long(getsid(program.pid()))) << "the page is in the program's session";
    EXPECT_NE(group, long(getpgid(program.pid())));
    EXPECT_EQ(program.stop(), 0) << program.output();
    EXPECT_EQ(::kill(browser, 0), 0) << "the page ended with the program";
    ::kill(browser, SIGKILL);
}

// The imprint and the terms, touched on the settings, open their pages as the privacy policy
// does; the privacy manager row closes the sheet and brings the consent layer's settings.
TEST(SettingsProgramTest, TheImprintTermsAndPrivacyManagerRowsAnswerTouches) {
    testsupport::TempDir bin;
    const std::string record = bin.path() + "/xdg-open.args";
    auto options = settingsProgramTestOptions();
    options.env = {settingsProgramTestCommand(
        bin, "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n")};
    options.backendArgs = {"--remote-config", "cmp_active=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    // The first start's consent layer, answered.
    auto accept = program.waitForLabel("Alle akzeptieren", 60);
    ASSERT_TRUE(accept) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    accept = program.waitForLabel("Alle akzeptieren");
    ASSERT_TRUE(accept && program.tap(*accept));
    ASSERT_TRUE(settingsProgramTestGone(program, "Alle akzeptieren")) << program.output();
    openSettings(program);

    std::set<std::string> addresses;
    for (const char* row : {"Imprint", "Terms of use"}) {
        SCOPED_TRACE(row);
        tapSettingsRow(program, row);
        ASSERT_TRUE(settingsProgramTestShows(program, "The page opened in your browser."))
            << program.output();
        auto address = program.findByIdentifier("WebView.address");
        ASSERT_TRUE(address);
        EXPECT_EQ(address->label.rfind(program.backendURL() + "/pages/", 0), 0u) << address->label;
        addresses.insert(address->label);
        ASSERT_TRUE(program.waitUntilIdle());
        std::optional<testsupport::ViewInfo> close;
        for (const auto& v : program.views())
            if (!v.hidden && v.label == "Close") close = v;
        ASSERT_TRUE(close && program.tap(*close));
        ASSERT_TRUE(settingsProgramTestGone(program, "The page opened in your browser."));
        ASSERT_TRUE(program.waitUntilIdle());
    }
    EXPECT_EQ(addresses.size(), 2u) << "the two rows open two pages";
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(record); }, 10));

    tapSettingsRow(program, "Privacy Manager");
    EXPECT_TRUE(settingsProgramTestGone(program, "Stream over Wi-Fi only")) << program.output();
    EXPECT_TRUE(settingsProgramTestShows(program, "Auswahl speichern")) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// Without a browser the page says it could not open, with the address, which its button
// copies to the desktop's clipboard.
TEST(SettingsProgramTest, ALegalPageWithoutABrowserGivesTheAddressToCopy) {
    testsupport::TempDir bin;
    auto options = settingsProgramTestOptions();
    options.env = {"PATH=" + bin.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    openSettings(program);
    tapSettingsRow(program, "Terms of use");
    ASSERT_TRUE(settingsProgramTestShows(program, "The page could not be opened."))
        << program.output();
    EXPECT_TRUE(settingsProgramTestShows(program, "No browser started on this computer."));
    auto copy = program.waitUntilSettled([](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (!v.hidden && v.label == "Copy address") found = v;
        return found;
    });
    ASSERT_TRUE(copy && program.tap(*copy));
    ASSERT_TRUE(settingsProgramTestShows(program, "Address copied.")) << program.output();
    const auto pasted = program.input().clipboardText();
    ASSERT_TRUE(pasted) << "nothing on the desktop's clipboard";
    EXPECT_EQ(*pasted, program.backendURL() + "/pages/terms");
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SettingsProgramTest-nobrowser.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
