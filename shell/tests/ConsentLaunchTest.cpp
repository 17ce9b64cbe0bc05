// Consent through the shell's real launch against the development backend: the application
// delegate main() uses, its real measurement hub and outside-service clients, the consent
// platform's first layer answered by a touch; then the program itself started again on the
// same data. What the development backend's collectors receive is what left the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../../backend/tests/BackendTestSupport.h"
#include "ShellTestSupport.h"
#include "dev-backend/ServiceEndpoints.h"
#include "foundation/JSON.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "services/Analytics.h"
#include "services/AudienceSession.h"
#include "services/ConsentMessageViewController.h"
#include "shell/TabBarController.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateBus.h"
#include "ui/Button.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

namespace fs = std::filesystem;

foundation::UserDefaults& consentLaunchTestDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program started as the desktop starts it, output in a file.
using Program = testsupport::ChildProcess;

// Requests that carry measurement: the collectors and attribution.
bool isMeasurement(const devbackend::LoggedRequest& r) {
    return r.path.rfind("/collect/", 0) == 0 || r.path.rfind("/attribution/", 0) == 0;
}

// Uploads of the messaging service that need the push provider's consent.
bool isPushProviderTracking(const devbackend::LoggedRequest& r) {
    if (r.path != "/messaging/events") return false;
    auto body = foundation::json::parse(r.body);
    if (!body) return false;
    for (const auto& e : (*body)["events"].arrayValue()) {
        const std::string type = e["type"].stringValue();
        if (type == "screen_tracking" || type == "custom_event" || type == "attributes" ||
            type == "tag_groups")
            return true;
    }
    return false;
}

class ConsentLaunch : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(bus.ok());
        setenv("TUNORA_MESSAGING_APP_KEY", kMessagingKey, 1);
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        TNRAPI::resetForTesting();
    }
    void TearDown() override {
        endInProcessRun();
        if (server) server->stop();
        unsetenv(TNRAPI::kBackendURLEnv);
        unsetenv("TUNORA_MESSAGING_APP_KEY");
        TNRAPI::resetForTesting();
        ShellTest::TearDown();
    }

    // The development backend's configuration with the consent platform switched as given.
    void serveRemoteConfig(bool cmpActive) {
        std::string text = readFile(std::string(TUNORA_RESOURCES_DIR) +
                                    "/../tools/dev-backend/fixtures/remote-config.json");
        for (auto at = text.find("{{BASE}}"); at != std::string::npos; at = text.find("{{BASE}}"))
            text.replace(at, 8, server->baseUrl());
        auto values = foundation::json::parse(text);
        ASSERT_TRUE(values);
        values->set("cmp_active", cmpActive);
        // As the backend serves it by default: the first-start flow, which holds the first
        // layer back until it ends, is off.
        values->set("onboarding", R"({"enabled":false})");
        devbackend::Fault fault;
        fault.status = 200;
        fault.body = foundation::json::write(*values);
        server->setFault("/remote-config", fault);
    }

    // The launch main() makes: the shared delegate, launched, active without a window host.
    void launchAsMainDoes() {
        delegate = TNRAppDelegate::sharedPointer();
        auto& application = ui::Application::shared();
        application.setDelegate(delegate);
        ASSERT_TRUE(application.finishLaunching(foundation::Value::dictionary()));
        application.becomeActive();
        ASSERT_TRUE(delegate->tabBarController());
    }

    bool runUntil(const std::function<bool()>& done, double seconds = 60) {
        return foundation::RunLoop::main().runUntil(done, seconds);
    }

    std::vector<devbackend::LoggedRequest> requestsWhere(
        const std::function<bool(const devbackend::LoggedRequest&)>& match) {
        std::vector<devbackend::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (match(r)) out.push_back(r);
        return out;
    }

    std::string eventFile() const {
        return foundation::paths::dataHome() + "/analytics/events.jsonl";
    }

    // Quits as the program does and lets go of the shared clients, so that another process
    // may run on the same data.
    void endInProcessRun() {
        if (!delegate) return;
        auto& loop = foundation::RunLoop::main();
        delegate->waitForBackgroundWorkToSettle(60);
        ui::Application::shared().terminate();
        loop.runUntilIdle();
        consentLaunchTestDefaults().synchronize();
        if (auto tabs = delegate->tabBarController()) tabs->view()->removeFromSuperview();
        auto api = RadioRestAPI::sharedPointer();
        for (auto* q : {&api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                        &api->bigImagesOperationQueue(), &api->episodesDownloadQueue()})
            q->cancelAllOperations();
        backendtest::stopClient(api);
        backendtest::endSharedCatalogue();
        backendtest::releaseClient(api);
        ui::Application::shared().resetForTesting();
        delegate.reset();
    }

    std::vector<std::string> programEnv() const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                "TUNORA_HOME=" + root.path(),
                std::string(TNRAPI::kBackendURLEnv) + "=" + server->baseUrl(),
                "TUNORA_LOG_LEVEL=debug",
                "SDL_VIDEODRIVER=dummy",
                std::string("TUNORA_MESSAGING_APP_KEY=") + kMessagingKey};
    }

    static constexpr const char* kMessagingKey = "devMessagingKey1";

    testsupport::PrivateBus bus;
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<TNRAppDelegate> delegate;
};

TEST_F(ConsentLaunch, NothingLeavesBeforeTheAnswerAndARefusalHoldsAfterARestart) {
    serveRemoteConfig(true);
    launchAsMainDoes();
    auto tabs = delegate->tabBarController();
    // A fresh install is restricted from the launch on, before any configuration arrived.
    EXPECT_EQ(consentLaunchTestDefaults().stringForKey("PrerollPrivacyParameters"),
              "&us_privacy=1YYN&rdp=1");
    EXPECT_TRUE(consentLaunchTestDefaults().boolForKey("gad_rdp"));

    // The first layer comes up and stays unanswered while the first events are recorded.
    ASSERT_TRUE(runUntil([&] { return tabs->presentedConsentVC() != nullptr; }, 90));
    ASSERT_TRUE(runUntil([] {
        for (const auto& e : services::Analytics::callLog().entries())
            if (e.name == "logEvent" &&
                e.arguments["name"].stringValue() == "first_time_user_app_open")
                return true;
        return false;
    }));
    services::Analytics::flush();
    for (auto g : {services::AudienceGeneration::Legacy, services::AudienceGeneration::NextGen})
        services::AudienceSession::defaultSession(g).sendLoggedEvents();
    runUntil([] { return false; }, 1);
    EXPECT_EQ(requestsWhere(isMeasurement).size(), 0u);
    EXPECT_EQ(requestsWhere(isPushProviderTracking).size(), 0u);
    EXPECT_TRUE(readFile(eventFile()).empty()) << "accepted for sending: " << readFile(eventFile());
    for (const auto& r : requestsWhere([](const auto& r) { return r.path.rfind("/ads/", 0) == 0; }))
        if (!r.param("rdp").empty()) {
            EXPECT_EQ(r.param("rdp"), "1") << r.target;
        }

    // "Reject all", touched on the first layer.
    auto layer = std::dynamic_pointer_cast<services::ConsentMessageViewController>(
        tabs->presentedConsentVC());
    ASSERT_TRUE(layer);
    auto window = delegate->window();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    auto button = layer->rejectAllButton();
    ASSERT_TRUE(button);
    const ui::Rect frame = button->convertRectToView(button->bounds(), window.get());
    const ui::Point centre{frame.origin.x + frame.size.width / 2,
                           frame.origin.y + frame.size.height / 2};
    window->sendTouch(1, ui::TouchPhase::Began, centre);
    window->sendTouch(1, ui::TouchPhase::Ended, centre);
    ASSERT_TRUE(runUntil([] {
        return !consentLaunchTestDefaults()
                    .objectForKey("CmpAllowsGoogleAdvertisingProducts")
                    .isNull();
    }));
    EXPECT_FALSE(consentLaunchTestDefaults().boolForKey("CmpAllowsGoogleAdvertisingProducts"));
    EXPECT_FALSE(consentLaunchTestDefaults().boolForKey("CmpAllowsIvw"));
    EXPECT_EQ(services::Analytics::consent().at("analytics_storage"), "denied");
    services::Analytics::flush();
    runUntil([] { return false; }, 1);
    EXPECT_EQ(requestsWhere(isMeasurement).size(), 0u);
    EXPECT_TRUE(readFile(eventFile()).empty());
    endInProcessRun();

    // Started again on the same data, the configuration unchanged (so no consent request):
    // it plays a station, and still nothing reaches a collector, a refused vendor or the
    // push provider (the refusal holds for it too: no channel, no poll).
    server->clearRequests();
    Program again(
        {TUNORA_VANTRA_PROGRAM, "--headless", "https://www.tunora.de/s/radio-abendwind?autoplay"},
        programEnv(), root.path() + "/again.log");
    ASSERT_TRUE(again.waitForOutput("Setting streamPlayingStatus: Notification radio-abendwind 2"))
        << again.output();
    EXPECT_TRUE(again.waitForOutput("Airship: No features until consent allows the push provider"))
        << again.output();
    // A link with user information handed over by a second start is logged masked.
    std::vector<std::string> secondEnv = programEnv();
    secondEnv[1] = "TUNORA_HOME=" + root.path() + "/second";
    Program second({TUNORA_VANTRA_PROGRAM, "--headless",
                    "tunora://bob:hunter2@widget.tunora.de/radio-abendwind"},
                   secondEnv, root.path() + "/second.log");
    EXPECT_TRUE(again.waitForOutput("Link received: tunora://***@widget.tunora.de/radio-abendwind"))
        << again.output();
    EXPECT_EQ(again.stop(), 0) << again.output();
    EXPECT_TRUE(server->services().channels().empty());
    EXPECT_TRUE(
        requestsWhere([](const auto& r) { return r.path.rfind("/messaging/", 0) == 0; }).empty());
    EXPECT_EQ(requestsWhere(isMeasurement).size(), 0u);
    EXPECT_EQ(requestsWhere(isPushProviderTracking).size(), 0u);
    EXPECT_TRUE(readFile(eventFile()).empty()) << readFile(eventFile());

    // And no identifier of this installation is in any line it logged at debug level.
    const std::string output = again.output();
    auto stored =
        foundation::plist::readFile(foundation::paths::configDirectory() + "/defaults.plist");
    ASSERT_TRUE(stored);
    for (const char* key : {"TNR-ppid", "pushTokenString"}) {
        const std::string id = stored->value[key].stringValue();
        if (!id.empty()) {
            EXPECT_EQ(output.find(id), std::string::npos) << key;
        }
    }
    for (const auto& channel : server->services().channels())
        EXPECT_EQ(output.find(channel), std::string::npos) << "channel id in clear";
    EXPECT_EQ(output.find("hunter2"), std::string::npos);
    EXPECT_EQ(output.find("bob:"), std::string::npos);
}

// A fresh install whose configuration switches the platform off: from then on the
// behaviour without a platform (everything allowed, unrestricted ads, analytics sent).
TEST_F(ConsentLaunch, AConfigurationWithoutThePlatformReleasesWhatWaited) {
    serveRemoteConfig(false);
    launchAsMainDoes();
    ASSERT_TRUE(
        runUntil([] { return !consentLaunchTestDefaults().boolForKey("TNRCmpActive"); }, 90));
    ASSERT_TRUE(runUntil([] {
        return consentLaunchTestDefaults().stringForKey("PrerollPrivacyParameters") ==
               "&us_privacy=1---&rdp=0";
    }));
    EXPECT_TRUE(consentLaunchTestDefaults().boolForKey("CmpAllowsGoogleAdvertisingProducts"));
    EXPECT_EQ(services::Analytics::consent().at("analytics_storage"), "granted");
    // The first-open event waited for the decision and is now accepted for sending.
    ASSERT_TRUE(runUntil([&] {
        return readFile(eventFile()).find("first_time_user_app_open") != std::string::npos;
    }));
    services::Analytics::flush();
    EXPECT_TRUE(runUntil([&] {
        return !requestsWhere([](const auto& r) { return r.path == "/collect/analytics"; }).empty();
    }));
    EXPECT_TRUE(services::AudienceSession::defaultSession(services::AudienceGeneration::NextGen)
                    .isStarted());
}

}  // namespace
}  // namespace tunora::shelltest
