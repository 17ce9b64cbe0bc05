#pragma once
// A data root of its own for each test, an application delegate that records what the
// entry points route, and a program runner for the end-to-end tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "shell/TNRAppDelegate.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/ProgramLauncher.h"

namespace tunora::shelltest {

// Records what would leave the application (the desktop opener).
class RecordingLauncher : public ui::ProgramLauncher {
public:
    bool launch(const std::vector<std::string>& argv, const std::string& = {}) override {
        calls.push_back(argv);
        return starts;
    }
    bool isAvailable(const std::string&) const override { return true; }
    std::vector<std::vector<std::string>> calls;
    // False: every program fails to start (no browser on the desktop).
    bool starts = true;
};

class RoutingDelegate : public TNRAppDelegate {
public:
    void showSleepTimer() override { routes.push_back("sleeptimer"); }
    void showStationForSubdomain(std::string_view s, unsigned t) override {
        routes.push_back("show " + std::string(s) + " " + std::to_string(t));
    }
    void playStationWithSubdomain(std::string_view s, unsigned t) override {
        routes.push_back("play " + std::string(s) + " " + std::to_string(t));
    }
    void playEpisodeWithId(std::string_view e) override {
        routes.push_back("play episode " + std::string(e));
    }
    std::vector<std::string> routes;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(root.path());
        setenv("TUNORA_HOME", root.path().c_str(), 1);
        launcher = std::make_shared<RecordingLauncher>();
        ui::Application::shared().resetForTesting();
        ui::Application::shared().setLauncher(launcher);
    }
    void TearDown() override {
        foundation::RunLoop::main().runUntilIdle();
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        unsetenv("TUNORA_HOME");
        foundation::paths::setRootForTesting("");
    }

    testsupport::TempDir root;
    std::shared_ptr<RecordingLauncher> launcher;
};

}  // namespace tunora::shelltest
