#pragma once
// What every journey needs beside the program-test helper: what a listener's desktop hears
// (playerctl on the private bus), finding a visible view, tab taps, named screenshots and
// their comparison with the reviewed references.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/JSON.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"
#include "ui/Image.h"

namespace e2e {

using testsupport::ViewInfo;
using Views = std::vector<ViewInfo>;

inline testsupport::ProgramUnderTest::Options options(std::vector<std::string> args = {}) {
    testsupport::ProgramUnderTest::Options o;
    o.program = TUNORA_VANTRA_PROGRAM;
    o.backendProgram = DEV_BACKEND_PROGRAM;
    // Real decoding and clocking, no sound card.
    o.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    o.args = std::move(args);
    return o;
}

// playerctl on the program's private bus, trimmed.
inline std::string playerctl(const testsupport::ProgramUnderTest& program,
                             const std::string& command) {
    return testsupport::playerctl(program.environment(), command);
}

// The development backend's faults over its control endpoint (`query` as "?path=...&status=..."
// or empty for all), as a test beside a running backend does: POST sets, DELETE clears.
inline bool controlFaults(testsupport::ProgramUnderTest& program, const std::string& method,
                          const std::string& query = {}) {
    // An empty body: the server wants a length on a POST.
    testsupport::ChildProcess curl({"/usr/bin/curl", "-sf", "-X", method, "--data", "",
                                    program.backendURL() + "/_control/faults" + query},
                                   program.environment(), program.home() + "/control.log");
    return curl.wait(30) == 0;
}

// Polls `done` until it holds or `seconds` pass.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(testsupport::scaledWait(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return done();
}

inline bool onScreen(const ViewInfo& v) {
    return !v.hidden && v.width > 0 && v.height > 0 && v.x >= 0 && v.x < 390;
}

// The last visible view matching `f` (the one presented on top).
inline std::optional<ViewInfo> visible(const Views& views,
                                       const std::function<bool(const ViewInfo&)>& f) {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (onScreen(v) && f(v)) found = v;
    return found;
}

inline std::optional<ViewInfo> byIdentifier(const Views& views, const std::string& id) {
    return visible(views, [&](const ViewInfo& v) { return v.identifier == id; });
}

// Waits (bounded) for a visible view matching `f`, once the program is idle.
inline std::optional<ViewInfo> await(testsupport::ProgramUnderTest& program,
                                     const std::function<bool(const ViewInfo&)>& f,
                                     double seconds = 30) {
    std::optional<ViewInfo> found;
    program.waitUntil(
        [&](const Views& views) {
            found = visible(views, f);
            return found.has_value();
        },
        seconds);
    return found;
}

// The root tab bar's buttons, left to right.
inline std::vector<ViewInfo> tabs(testsupport::ProgramUnderTest& program) {
    std::vector<ViewInfo> found;
    program.waitUntil([&](const Views& views) {
        found.clear();
        for (const auto& v : views)
            if (v.className == "TabBarButton" && !v.hidden) found.push_back(v);
        return found.size() >= 4;
    });
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.x < b.x; });
    return found;
}

// Waits (bounded) until the desktop's media controls read `status` ("Playing", "Paused" ...).
inline bool playerReads(const testsupport::ProgramUnderTest& program, const std::string& status,
                        double seconds = 60) {
    return waitFor([&] { return playerctl(program, "status") == status; }, seconds);
}

// Waits (bounded) until the mini player names `name`.
inline bool miniPlayerNames(testsupport::ProgramUnderTest& program, const std::string& name) {
    return await(program,
                 [&](const ViewInfo& v) {
                     return v.identifier == "StickyPlayerVC.nameLabel" && v.label == name;
                 })
        .has_value();
}

// Taps the root tab bar's button titled `label` once the program is idle.
inline bool tapTab(testsupport::ProgramUnderTest& program, const std::string& label) {
    auto tab = await(program, [&](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == label;
    });
    return tab && program.waitUntilIdle() && program.tap(*tab);
}

// Minimises the main window, as the desktop's window controls do; the window, to show it
// again (a minimised window is unmapped and no longer found by its process).
inline std::optional<testsupport::XInput::WindowId> minimise(
    testsupport::ProgramUnderTest& program) {
    auto window = program.input().findWindowOfProcess(program.pid());
    if (window) program.input().setMinimized(*window, true);
    return window;
}

// How many requests the backend had whose path starts with `prefix`.
inline std::size_t requestsTo(testsupport::ProgramUnderTest& program, const std::string& prefix) {
    const auto paths = program.requestedPaths();
    return std::size_t(std::count_if(
        paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; }));
}

// A start after a quit: the options of a run on `earlier`'s data folder (that run stopped),
// beside a development backend of its own.
inline testsupport::ProgramUnderTest::Options afterQuit(
    const testsupport::ProgramUnderTest& earlier, std::vector<std::string> args = {}) {
    auto o = options(std::move(args));
    o.home = earlier.home();
    return o;
}

// A data folder prepared before the program's first start: its standard defaults hold
// `values` (what the person set in an earlier run, or what the registered defaults lack).
struct SeededHome {
    testsupport::TempDir dir;
    explicit SeededHome(const std::vector<std::pair<std::string, foundation::Value>>& values) {
        foundation::UserDefaults seeded("standard", dir.path() + "/config/defaults.plist");
        for (const auto& [key, value] : values) seeded.setObject(value, key);
        seeded.synchronize();
    }
};

// Options of a run on `home` (its first start there).
inline testsupport::ProgramUnderTest::Options optionsIn(const SeededHome& home,
                                                        std::vector<std::string> args = {}) {
    auto o = options(std::move(args));
    o.home = home.dir.path();
    return o;
}

// Backend arguments that serve the fixture's remote configuration with `values` set in it. The
// program writes what the configuration says over what a test seeded, so a value a test needs
// must come from here. As the backend does when the test helper starts it (with
// "--skip-first-start"), the first-start flow is switched off unless `onboarding`.
inline std::vector<std::string> servingRemoteConfig(
    const std::vector<std::pair<std::string, foundation::Value>>& values, bool onboarding = false) {
    std::vector<std::string> args;
    for (const auto& [key, value] : values) {
        args.push_back("--remote-config");
        args.push_back(key + "=" + foundation::json::write(value));
    }
    if (onboarding) args.push_back("--onboarding");
    return args;
}

// Opens the settings sheet from the settings button of the podcast tab's root.
inline bool openSettings(testsupport::ProgramUnderTest& program) {
    auto bar = tabs(program);
    if (bar.size() < 4 || !program.waitUntilIdle() || !program.tap(bar[1])) return false;
    program.waitUntilIdle();
    auto settings = program.waitForLabel("Settings");
    return settings && program.tap(*settings) &&
           program.waitForLabel("Stream over Wi-Fi only").has_value();
}

// The id of the first desktop notification whose body holds `text`, waited for (bounded); 0
// when none came.
inline std::uint32_t awaitNotification(testsupport::ProgramUnderTest& program,
                                       const std::string& text, double seconds) {
    std::uint32_t id = 0;
    waitFor(
        [&] {
            for (const auto& call : program.notifications().calls())
                if (call.body.find(text) != std::string::npos) {
                    id = call.id;
                    return true;
                }
            return false;
        },
        seconds);
    return id;
}

// A screenshot of the main window into the build folder; its path.
inline std::string shoot(testsupport::ProgramUnderTest& program, const std::string& name) {
    program.waitUntilIdle();
    const std::string path = std::string(TEST_BINARY_DIR) + "/e2e-" + name + ".png";
    EXPECT_TRUE(program.screenshot(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(path) && std::filesystem::file_size(path) > 1000) << path;
    return path;
}

// The main window's pixels inside a view's frame (window points are pixels here): what the
// person sees of it, to tell a drawn change the view tree does not carry.
inline std::vector<std::uint32_t> pixelsOf(testsupport::ProgramUnderTest& program,
                                           const ViewInfo& view) {
    std::vector<std::uint32_t> out;
    auto window = program.input().findWindowOfProcess(program.pid());
    auto image = window ? program.input().capture(*window) : std::nullopt;
    if (!image) return out;
    for (int y = int(view.y); y < int(view.y + view.height) && y < image->height; ++y)
        for (int x = int(view.x); x < int(view.x + view.width) && x < image->width; ++x)
            if (x >= 0 && y >= 0) out.push_back(image->at(x, y));
    return out;
}

// A part of the window left out of a reference comparison: what changes from run to run
// (stream titles, clocks, progress, animated parts). Window points, which are pixels here.
struct Mask {
    double x = 0, y = 0, width = 0, height = 0;
};

// The radio discover page's lists below its sponsored station: which come first (the
// recommended lists or the highlights) differs from run to run; journeys check them by name.
inline constexpr Mask kRadioDiscoverLists{0, 280, 390, 480};
// A discover page's sponsored teaser's texts: with its ad late (under load) the teaser shows
// without the ad's badge or title.
inline constexpr Mask kTeaserTexts{120, 170, 210, 100};

inline Mask maskOf(const ViewInfo& v, double margin = 2) {
    return {v.x - margin, v.y - margin, v.width + 2 * margin, v.height + 2 * margin};
}

// Per channel, a pixel differs from the reference beyond this (text antialiasing and scaled
// covers may vary a little between library versions) ...
inline constexpr int kChannelTolerance = 48;
// ... and a screen matches while no more than this share of its unmasked pixels differ: about
// 65 pixels of a window, fewer than a missing button title (runs here differ in none).
inline constexpr double kDifferingShare = 0.0002;

struct Comparison {
    bool matches = false;
    std::string why;
    testsupport::XImagePixels actual, difference;
};

inline Comparison compareWithReference(const testsupport::XImagePixels& actual,
                                       const ui::Image& reference, const std::vector<Mask>& masks) {
    Comparison c;
    c.actual = actual;
    if (actual.width != reference.pixelWidth() || actual.height != reference.pixelHeight()) {
        c.why = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                ", reference " + std::to_string(reference.pixelWidth()) + "x" +
                std::to_string(reference.pixelHeight());
        return c;
    }
    auto masked = [&](int x, int y) {
        for (const auto& m : masks)
            if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return true;
        return false;
    };
    // The difference image: differing pixels red, masked parts blue, the rest a faint grey
    // of the actual image.
    c.difference = actual;
    long counted = 0, differing = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            const std::uint32_t a = actual.at(x, y);
            const std::uint32_t r = reference.pixels()[std::size_t(y) * actual.width + x];
            auto& out = c.difference.pixels[std::size_t(y) * actual.width + x];
            const int grey = 200 + (int((a >> 16) & 255) + int((a >> 8) & 255) + int(a & 255)) / 15;
            out = 0xff000000u | std::uint32_t(grey) << 16 | std::uint32_t(grey) << 8 |
                  std::uint32_t(grey);
            if (masked(x, y)) {
                out = 0xffb0c4f0u;
                continue;
            }
            ++counted;
            int worst = 0;
            for (int shift : {0, 8, 16})
                worst =
                    std::max(worst, std::abs(int((a >> shift) & 255) - int((r >> shift) & 255)));
            if (worst > kChannelTolerance) {
                ++differing;
                out = 0xffe02020u;
            }
        }
    const double share = counted ? double(differing) / double(counted) : 0;
    c.matches = share <= kDifferingShare;
    c.why = std::to_string(differing) + " of " + std::to_string(counted) +
            " unmasked pixels differ (" + std::to_string(share * 100) + " %)";
    return c;
}

// Waits (bounded) until the main window (or the window titled `title`) matches the reviewed
// reference tests/e2e/references/<name>.png outside `masks`. A mismatch at the deadline fails
// and leaves e2e-<name>-actual.png and e2e-<name>-diff.png in the build folder; with
// E2E_RECORD_REFERENCES=1 the window is written as the reference instead (to be reviewed by
// eye before it is committed).
inline void expectLooksLikeReference(testsupport::ProgramUnderTest& program,
                                     const std::string& name, const std::vector<Mask>& masks = {},
                                     const std::string& title = {}, double seconds = 20) {
    program.waitUntilIdle();
    const std::string reference = std::string(E2E_REFERENCES_DIR) + "/" + name + ".png";
    const std::string out = std::string(TEST_BINARY_DIR) + "/e2e-" + name;
    auto capture = [&]() -> std::optional<testsupport::XImagePixels> {
        auto& x = program.input();
        auto window =
            title.empty() ? x.findWindowOfProcess(program.pid()) : x.findWindowNamed(title);
        return window ? x.capture(*window) : std::nullopt;
    };
    const char* record = std::getenv("E2E_RECORD_REFERENCES");
    if (record && std::string(record) == "1") {
        auto image = capture();
        ASSERT_TRUE(image && image->writePNG(reference)) << reference;
        return;
    }
    auto expected = ui::Image::fromFile(reference);
    if (!expected.ok()) {
        auto image = capture();
        if (image) image->writePNG(out + "-actual.png");
        ADD_FAILURE() << "no reference " << reference << "; the window is in " << out
                      << "-actual.png";
        return;
    }
    Comparison last;
    waitFor(
        [&] {
            auto image = capture();
            if (!image) return false;
            last = compareWithReference(*image, *expected.value(), masks);
            return last.matches;
        },
        seconds);
    if (last.matches) {
        std::fprintf(stderr, "e2e: %s matches its reference (%s)\n", name.c_str(),
                     last.why.c_str());
        return;
    }
    last.actual.writePNG(out + "-actual.png");
    last.difference.writePNG(out + "-diff.png");
    ADD_FAILURE() << name << " does not look like its reference: " << last.why << "; see " << out
                  << "-actual.png and " << out << "-diff.png";
}

}  // namespace e2e
