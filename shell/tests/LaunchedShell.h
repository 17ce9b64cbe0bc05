#pragma once
// The shell started as the program's main() starts it: the plain application delegate, a
// window that is never shown (headless), the development backend on a free loopback port as
// the configured backend, and a data folder of the test's own. A test quits and starts again
// in the same folder, and waits (bounded) on what really happened: requests at the backend,
// the store file, the user defaults, the player.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../../backend/tests/BackendTestSupport.h"
#include "ShellTestSupport.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "backend/NetworkMonitor.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "media/MprisService.h"
#include "net/Reachability.h"
#include "playback/GoogleCastManager.h"
#include "playback/MediaControlsPublisher.h"
#include "playback/Player.h"
#include "playback/PrerollManager.h"
#include "services/CastContext.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WaitScale.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace tunora::shelltest {

class LaunchedShell : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Real audio plays in real time on a sink that keeps the clock but makes no sound.
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
        net::Reachability::setNetworkStateForTesting(true, false);
        server = backendtest::startBackend(backendConfig());
        ASSERT_TRUE(server);
    }

    void TearDown() override {
        if (running_) quit();
        net::Reachability::clearNetworkStateForTesting();
        if (server) server->stop();
        unsetenv(TNRAPI::kBackendURLEnv);
        ShellTest::TearDown();
    }

    virtual devbackend::Config backendConfig() { return {}; }

    // main()'s start: the delegate, the launch with the link, the link delivered after it,
    // and without a display the application active from launch on.
    bool launch(const std::string& link = {}) {
        TNRAPI::resetForTesting();
        // A new process finds its cast receiver anew.
        GoogleCastManager::setSharedInstanceForTesting(nullptr);
        services::CastContext::setSharedInstanceForTesting(nullptr);
        Player::setSharedInstanceForTesting(nullptr);
        PrerollManager::setSharedInstanceForTesting(nullptr);
        delegate = std::make_shared<TNRAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        auto& application = ui::Application::shared();
        application.resetForTesting();
        application.setLauncher(launcher);
        application.setDelegate(delegate);
        foundation::Value options = foundation::Value::dictionary();
        if (!link.empty())
            options.set(ui::Application::LaunchOptionsURLKey, foundation::Value(link));
        application.finishLaunching(options);
        running_ = true;
        if (!link.empty())
            if (auto url = foundation::URL::fromString(link))
                delegate->openURL(&application, *url, {});
        if (auto window = delegate->window()) window->layoutIfNeeded();
        application.becomeActive();
        foundation::RunLoop::main().runUntilIdle();
        return application.isLaunched();
    }

    // main()'s end: termination, the loop run out, then what the process exit ends (the
    // player, the backend client and the catalogue) is ended here.
    void quit() {
        auto& loop = foundation::RunLoop::main();
        mediaControls_.reset();
        ui::Application::shared().terminate();
        loop.runUntilIdle();
        running_ = false;
        endProcess();
    }

    // Quits and starts again in the same data folder.
    bool relaunch(const std::string& link = {}) {
        quit();
        return launch(link);
    }

    // Media keys and panels reach the player over D-Bus, as main() publishes them; here on a
    // bus of the test's own. Call after launch().
    bool startMediaControls() {
        if (!bus_.ok()) return false;
        media::MprisService::Options options;
        options.busName = std::string("org.mpris.MediaPlayer2.") + kMprisName;
        options.busAddress = bus_.address();
        options.artworkDirectory = (bus_.dir() / "art").string();
        mediaControls_ = std::make_unique<MediaControlsPublisher>(options);
        return mediaControls_->start(Player::sharedInstance()).ok();
    }
    // Runs playerctl against that bus (the answer, trimmed).
    std::string playerctl(const std::string& args) {
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus_.address() +
                                "' playerctl --player=" + kMprisName + " " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // Bounded: `seconds` for a plain build, longer under a sanitizer.
    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return foundation::RunLoop::main().runUntil(done, testsupport::scaledWait(seconds));
    }

    // Requests the backend received whose path starts with `prefix`.
    std::vector<devbackend::LoggedRequest> requestsTo(std::string_view prefix) const {
        std::vector<devbackend::LoggedRequest> out;
        for (auto& r : server->requests())
            if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    bool waitForRequest(std::string_view prefix, double seconds = 30) {
        return waitFor([&] { return !requestsTo(prefix).empty(); }, seconds);
    }

    // Waits until the store-setup queue has run everything queued so far.
    void drainSetupQueue() {
        std::atomic<bool> done{false};
        RadioRestAPI::sharedInstance().sequentialCoreDataSetupOperationQueue().addOperation(
            [&] { done = true; });
        waitFor([&] { return done.load(); });
    }

    // A data folder never used before, for the next launch (after quit()).
    void freshDataFolder() {
        folders_.push_back(std::make_unique<testsupport::TempDir>());
        foundation::paths::setRootForTesting(folders_.back()->path());
        setenv("TUNORA_HOME", folders_.back()->path().c_str(), 1);
        // The standard defaults of this process stay where they were first opened: what a
        // new folder would not hold is removed.
        const foundation::Value stored = defaults().persistentDomain();
        if (const auto* keys = stored.ifDictionary())
            for (const auto& [key, value] : *keys) defaults().removeObjectForKey(key);
    }

    static foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }

    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<TNRAppDelegate> delegate;

private:
    void endProcess() {
        auto& loop = foundation::RunLoop::main();
        Player::stop();
        if (delegate) delegate->waitForBackgroundWorkToSettle(30);
        loop.runUntilIdle();
        if (auto tabs = delegate ? delegate->tabBarController() : nullptr)
            tabs->view()->removeFromSuperview();
        auto api = RadioRestAPI::sharedPointer();
        for (auto* q : {&api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                        &api->bigImagesOperationQueue(), &api->episodesDownloadQueue()})
            q->cancelAllOperations();
        backendtest::stopClient(api);
        backendtest::endSharedCatalogue();
        backendtest::releaseClient(api);
        Player::setSharedInstanceForTesting(nullptr);
        PrerollManager::setSharedInstanceForTesting(nullptr);
        ui::Application::shared().resetForTesting();
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        delegate.reset();
        loop.runUntilIdle();
    }

    static constexpr const char* kMprisName = "tunoratest";
    bool running_ = false;
    testsupport::PrivateBus bus_;
    std::unique_ptr<MediaControlsPublisher> mediaControls_;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders_;
};

}  // namespace tunora::shelltest
