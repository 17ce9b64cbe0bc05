// Casting from a tab's root screen in the real program, with two receivers of the development
// backend around: the navigation bar shows the cast icon, a tap offers both receivers by name,
// the one chosen gets the playing station, the button shows the connection, the desktop's
// media controls hear the local stream silenced, the full-screen player's cast button shows the
// same connection and its volume slider the silenced device, and a second tap on the bar's
// stops casting. The button and its sheets speak German in a German program.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/JSON.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using testsupport::playerctl;
using testsupport::waitFor;

testsupport::ProgramUnderTest::Options castProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"tunora://widget.tunora.de/radio-abendwind"};
    options.castReceivers = true;
    options.backendArgs = {"--cast-receiver", "Living room", "--cast-receiver", "Kitchen"};
    return options;
}

// The cast button in the navigation bar (the full-screen player has one of its own, lower).
std::optional<testsupport::ViewInfo> castButton(const Views& views) {
    for (const auto& v : views)
        if (v.className == "CastButton" && v.identifier.empty() && !v.hidden && v.width > 0 &&
            v.y < 120)
            return v;
    return std::nullopt;
}

// The full-screen player's volume slider, shown.
std::optional<testsupport::ViewInfo> volumeSlider(const Views& views) {
    for (const auto& v : views)
        if (v.className == "MPVolumeSlider" && !v.hidden && v.width > 0 && v.y < 844) return v;
    return std::nullopt;
}

constexpr unsigned long long kTraitNotEnabled = 1 << 8;

std::optional<testsupport::ViewInfo> labelled(const Views& views, const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0) return v;
    return std::nullopt;
}

// The receiver's own account of the session the program loaded media into, if any.
foundation::Value loadedSession(testsupport::ProgramUnderTest& program) {
    for (const auto& path : program.requestedPaths()) {
        const std::string prefix = "/cast/sessions/";
        const std::string suffix = "/load";
        if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + suffix.size() ||
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        httplib::Client client(program.backendURL());
        auto res = client.Get(path.substr(0, path.size() - suffix.size()));
        if (!res || res->status != 200) continue;
        if (auto status = foundation::json::parse(res->body)) return *status;
    }
    return {};
}

bool requested(testsupport::ProgramUnderTest& program, const std::string& method,
               const std::string& pathPart) {
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["method"].stringValue() == method &&
            log[i]["path"].stringValue().find(pathPart) != std::string::npos)
            return true;
    return false;
}

TEST(CastProgramTest, TheChosenReceiverPlaysTheStationAndTheButtonShowsTheConnection) {
    testsupport::ProgramUnderTest program(castProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    const auto& env = program.environment();
    ASSERT_TRUE(waitFor([&] { return playerctl(env, "status") == "Playing"; }, 60))
        << program.output();
    EXPECT_EQ(playerctl(env, "volume"), "1.000000");

    // The first sight of a receiver explains the button once; a tap puts it away.
    const std::string hint = "Touch to cast media to your TV and speakers";
    if (auto overlay = program.waitForLabel(hint, 5)) {
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(program.tap(*overlay));
        ASSERT_TRUE(program.waitUntil([&](const Views& v) { return !labelled(v, hint); }));
    }

    // The link opened the station's page over the radio tab's root: back to the root.
    auto back = program.waitUntilSettled([](const Views& v) {
        for (const auto& view : v)
            if (view.label == "\u2039 Radio" && !view.hidden && view.height >= 30)
                return std::optional(view);
        return std::optional<testsupport::ViewInfo>();
    });
    ASSERT_TRUE(back) << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.tap(*back));

    // The tab root's navigation bar: the cast icon, not connected.
    auto button = program.waitUntilSettled(castButton);
    ASSERT_TRUE(button) << "no cast button in the navigation bar"
                        << testsupport::describeWindow(program.views(), 0) << program.output();
    EXPECT_EQ(button->label, "Cast");
    EXPECT_EQ(button->value, "Not connected");
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-idle.png"));

    // A tap offers both receivers; nothing casts until one is chosen.
    ASSERT_TRUE(program.tap(*button));
    std::optional<testsupport::ViewInfo> kitchen;
    ASSERT_TRUE(program.waitUntil([&](const Views& v) {
        kitchen = labelled(v, "Kitchen");
        return labelled(v, "Cast to") && labelled(v, "Living room") && kitchen &&
               labelled(v, "Cancel");
    })) << "the tap offered no choice of receiver"
        << testsupport::describeWindow(program.views(), 0);
    EXPECT_FALSE(requested(program, "POST", "/cast/sessions"))
        << "the tap cast before a receiver was chosen";
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-choice.png"));
    kitchen = program.waitUntilSettled([](const Views& v) { return labelled(v, "Kitchen"); });
    ASSERT_TRUE(kitchen);
    ASSERT_TRUE(program.tap(*kitchen));

    // The chosen receiver plays the station; the button says so.
    foundation::Value session;
    ASSERT_TRUE(waitFor(
        [&] {
            session = loadedSession(program);
            return session["playerState"].stringValue() == "PLAYING";
        },
        30))
        << "nothing was loaded on a receiver" << program.output();
    EXPECT_EQ(session["deviceId"].stringValue(), "tunora-dev-receiver-2");
    EXPECT_NE(session["media"]["contentId"].stringValue().find("abendwind"), std::string::npos)
        << foundation::json::write(session);
    ASSERT_TRUE(program.waitUntil([](const Views& v) {
        auto b = castButton(v);
        return b && b->value == "Connected to Kitchen";
    })) << "the button does not show the connection";

    // The local stream goes on silenced: the desktop's controls must not claim full volume.
    std::string volume;
    EXPECT_TRUE(waitFor([&] { return (volume = playerctl(env, "volume")) == "0.000000"; }, 30))
        << "MPRIS volume while casting: " << volume;
    EXPECT_EQ(playerctl(env, "status"), "Playing");
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-connected.png"));

    // The full-screen player's own cast button shows the same connection.
    auto bar = program.waitUntilSettled(
        [](const Views& v) { return testsupport::visible(v, "StickyPlayerVC.nameLabel"); });
    ASSERT_TRUE(bar);
    ASSERT_TRUE(program.tap(*bar));
    EXPECT_TRUE(program.waitUntil([](const Views& v) {
        auto full = testsupport::visible(v, "FullscreenPlayerVC.chromecastButton");
        return full && full->y < 120 && full->value == "Connected to Kitchen";
    })) << "the full-screen player's cast button does not show the connection";
    // Its volume slider shows what is heard here, nothing, and takes no touch: a setting
    // there would not be heard, and the receiver's volume is not reachable from here.
    std::optional<testsupport::ViewInfo> slider;
    EXPECT_TRUE(program.waitUntil([&](const Views& v) {
        slider = volumeSlider(v);
        return slider && slider->value == "0%" && slider->hasTraits(kTraitNotEnabled);
    })) << "the volume slider while casting: "
        << (slider ? slider->value + " traits " + std::to_string(slider->traits) : "none");
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-fullscreen.png"));
    auto closeFullScreenPlayer = [&] {
        ASSERT_TRUE(program.waitUntilIdle());
        auto fullName = program.waitUntilSettled(
            [](const Views& v) { return testsupport::visible(v, "FullscreenPlayerVC.nameLabel"); });
        ASSERT_TRUE(fullName);
        ASSERT_TRUE(program.drag(*fullName, 0, 500, 0.3));
        ASSERT_TRUE(program.waitUntil([](const Views& v) {
            auto full = testsupport::visible(v, "FullscreenPlayerVC.nameLabel");
            auto bar = testsupport::visible(v, "StickyPlayerVC.nameLabel");
            return (!full || full->y > 844) && bar && bar->y > 700;
        }));
    };
    closeFullScreenPlayer();

    // A second tap names the receiver and offers to stop; stopping ends the session.
    button = program.waitUntilSettled(castButton);
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));
    auto stop = program.waitForLabel("Stop casting");
    ASSERT_TRUE(stop) << testsupport::describeWindow(program.views(), 0);
    EXPECT_TRUE(program.findByLabel("Kitchen"));
    stop = program.waitUntilSettled([](const Views& v) { return labelled(v, "Stop casting"); });
    ASSERT_TRUE(stop);
    ASSERT_TRUE(program.tap(*stop));
    EXPECT_TRUE(waitFor([&] { return requested(program, "DELETE", "/cast/sessions/"); }, 30));
    EXPECT_TRUE(program.waitUntil([](const Views& v) {
        auto b = castButton(v);
        return b && b->value == "Not connected";
    }));
    EXPECT_TRUE(waitFor([&] { return (volume = playerctl(env, "volume")) == "1.000000"; }, 30))
        << "MPRIS volume after casting: " << volume;

    // The full-screen player's slider is the player's volume again.
    bar = program.waitUntilSettled(
        [](const Views& v) { return testsupport::visible(v, "StickyPlayerVC.nameLabel"); });
    ASSERT_TRUE(bar);
    ASSERT_TRUE(program.tap(*bar));
    EXPECT_TRUE(program.waitUntil([&](const Views& v) {
        slider = volumeSlider(v);
        return slider && slider->value == "100%" && !slider->hasTraits(kTraitNotEnabled);
    })) << "the volume slider after casting: "
        << (slider ? slider->value + " traits " + std::to_string(slider->traits) : "none");
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-fullscreen-after.png"));
    closeFullScreenPlayer();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// A German program: the button's accessibility and both sheets in German.
TEST(CastProgramTest, TheButtonAndItsSheetsSpeakGerman) {
    auto options = castProgramTestOptions();
    options.args.clear();
    options.env.push_back("LANGUAGE=de");
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    const std::string hint =
        "Tippe hier, um Medien auf deinen Fernseher und deine Lautsprecher zu streamen";
    if (auto overlay = program.waitForLabel(hint, 10)) {
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(program.tap(*overlay));
        ASSERT_TRUE(program.waitUntil([&](const Views& v) { return !labelled(v, hint); }));
    }
    auto button = program.waitUntilSettled(castButton);
    ASSERT_TRUE(button) << testsupport::describeWindow(program.views(), 0) << program.output();
    EXPECT_EQ(button->label, "Streamen");
    EXPECT_EQ(button->value, "Nicht verbunden");

    ASSERT_TRUE(program.tap(*button));
    ASSERT_TRUE(program.waitUntil([&](const Views& v) {
        return labelled(v, "Streamen auf") && labelled(v, "Kitchen") && labelled(v, "Abbrechen");
    })) << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-choice-de.png"));
    auto kitchen = program.waitUntilSettled([](const Views& v) { return labelled(v, "Kitchen"); });
    ASSERT_TRUE(kitchen);
    ASSERT_TRUE(program.tap(*kitchen));
    ASSERT_TRUE(program.waitUntil([](const Views& v) {
        auto b = castButton(v);
        return b && b->value == "Verbunden mit Kitchen";
    })) << "the button does not show the connection in German"
        << testsupport::describeWindow(program.views(), 0);

    button = program.waitUntilSettled(castButton);
    ASSERT_TRUE(button);
    ASSERT_TRUE(program.tap(*button));
    auto stop = program.waitForLabel("Streaming beenden");
    ASSERT_TRUE(stop) << testsupport::describeWindow(program.views(), 0);
    EXPECT_TRUE(program.findByLabel("Abbrechen"));
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/CastProgramTest-stop-de.png"));
    stop =
        program.waitUntilSettled([](const Views& v) { return labelled(v, "Streaming beenden"); });
    ASSERT_TRUE(stop);
    ASSERT_TRUE(program.tap(*stop));
    EXPECT_TRUE(program.waitUntil([](const Views& v) {
        auto b = castButton(v);
        return b && b->value == "Nicht verbunden";
    }));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
