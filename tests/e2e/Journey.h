#pragma once
// What every journey needs beside the program-test helper: what a listener's desktop hears
// (playerctl on the private bus), finding a visible view, tab taps and named screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/XInput.h"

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

// Polls `done` until it holds or `seconds` pass.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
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

}  // namespace e2e
