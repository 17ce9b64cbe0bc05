// The tracking permission: the request for each answer (identifier available, prompt
// allowed or refused, already decided), in-app messages paused while the prompt is up, and
// the pre-screen's own flow through showPreIdfaDialogue, with a snapshot to look at.
#include <fstream>

#include "MeasurementTestSupport.h"
#include "foundation/Bundle.h"
#include "measurement/TNRTrackingPermission.h"
#include "measurement/VantraOrAdsVC.h"
#include "services/Airship.h"
#include "services/IdentifierManager.h"
#include "services/InAppMessaging.h"
#include "services/TrackingManager.h"
#include "services/TrackingPromptViewController.h"
#include "services/internal/ScreenKit.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/PresentationController.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

using namespace tunora;
using namespace tunora::measurementtest;
using services::TrackingAuthorizationStatus;
using services::TrackingManager;

namespace {

// The fixture replaces the presenter with one that stores the prompt, so a test chooses when to
// answer by tapping the stored controller's buttons. The outcome is then read from the stored
// prompts, from the permission singleton's flag and from the analytics call log.
class TrackingPermissionTest : public MeasurementTest {
protected:
    void SetUp() override {
        MeasurementTest::SetUp();
        TrackingManager::setRecordPathForTesting(home.file("system/tracking.json"));
        // The cast gives null for a controller of another class, and that null is stored too, so
        // the size of prompts counts presentations of whatever kind.
        TrackingManager::setPresenter([this](std::shared_ptr<ui::ViewController> vc) {
            prompts.push_back(std::dynamic_pointer_cast<services::TrackingPromptViewController>(vc));
        });
        // The permission object is shared by the whole process, so a flag left up by an earlier
        // test would otherwise carry over into this one.
        TNRTrackingPermission::sharedInstance().setTrackingPermissionAlertIsActive(false);
    }
    void TearDown() override {
        // The presenter captured this fixture by pointer and has to go before the fixture does.
        TrackingManager::setPresenter({});
        MeasurementTest::TearDown();
    }
    // Gathers the reported values in call order rather than the last one alone, so a comparison
    // with a one-element list also proves that the property was set exactly once.
    std::vector<std::string> idfaStatusValues() {
        std::vector<std::string> out;
        for (const auto& e : services::Analytics::callLog().entries())
            if (e.name == "setUserProperty" && e.arguments["name"].string() == "idfa_status")
                out.push_back(e.arguments["value"].string());
        return out;
    }
    // The push provider is not flying in these tests: its in-app messages are not there.
    bool paused() {
        // The check for flying comes first, so shared() is not touched while the provider is down;
        // the answer is then false.
        return services::Airship::isFlying() &&
               services::Airship::shared().inAppMessaging().isPaused();
    }
    std::vector<std::shared_ptr<services::TrackingPromptViewController>> prompts;
};

TEST_F(TrackingPermissionTest, EachAnswerIsReportedAndTheFlagAndMessagesFollowThePrompt) {
    struct Case {
        const char* name;
        bool allow;
        const char* event;
        const char* label;
    };
    // Both answers run against the same singleton, so each pass sets the status back to undecided
    // and empties the log and the prompts before it asks.
    for (const Case& c : {Case{"refused", false, "idfa_denied", "Denied"},
                          Case{"allowed", true, "idfa_authorized", "Authorized"}}) {
        SCOPED_TRACE(c.name);
        TrackingManager::setStatus(TrackingAuthorizationStatus::NotDetermined);
        services::Analytics::callLog().clear();
        prompts.clear();
        auto& permission = TNRTrackingPermission::sharedInstance();
        // This is the precondition for a prompt: with an identifier available the request would
        // ask nothing, as AnAvailableIdentifierAsksNothing shows.
        ASSERT_FALSE(permission.isIdfaNonZero());
        permission.requestTrackingPermission();
        // The loop has to run before the prompt is looked for. The flag is up from here until the
        // answer, so it is read between the presentation and the tap.
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_TRUE(permission.trackingPermissionAlertIsActive());
        // The stored controller was never put on a screen, so its view is loaded by hand before
        // its buttons are dereferenced.
        prompts[0]->loadViewIfNeeded();
        services::internal::tap(c.allow ? *prompts[0]->allowButton()
                                        : *prompts[0]->askNotToTrackButton());
        drain();
        EXPECT_FALSE(permission.trackingPermissionAlertIsActive());
        EXPECT_FALSE(paused());
        EXPECT_EQ(sentEventNames(), std::vector<std::string>{c.event});
        EXPECT_EQ(idfaStatusValues(), std::vector<std::string>{c.label});
        EXPECT_EQ(permission.isAdTrackingAuthorized(), c.allow);
    }
}

TEST_F(TrackingPermissionTest, AnAvailableIdentifierAsksNothing) {
    TrackingManager::setStatus(TrackingAuthorizationStatus::Authorized);
    auto& permission = TNRTrackingPermission::sharedInstance();
    ASSERT_TRUE(permission.isIdfaNonZero());
    // Cleared after the status is set, so the empty list below speaks for the request alone.
    services::Analytics::callLog().clear();
    permission.requestTrackingPermission();
    drain();
    EXPECT_TRUE(prompts.empty());
    EXPECT_FALSE(permission.trackingPermissionAlertIsActive());
    EXPECT_FALSE(paused());
    EXPECT_TRUE(idfaStatusValues().empty());
}

// A refusal made earlier gives no prompt, yet the request still sends the event and the property,
// unlike the request with an available identifier, which sets no idfa_status.
TEST_F(TrackingPermissionTest, ADecidedRefusalIsReportedAgainWithoutAPrompt) {
    TrackingManager::setStatus(TrackingAuthorizationStatus::Denied);
    services::Analytics::callLog().clear();
    TNRTrackingPermission::sharedInstance().requestTrackingPermission();
    drain();
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(sentEventNames(), std::vector<std::string>{"idfa_denied"});
    EXPECT_EQ(idfaStatusValues(), std::vector<std::string>{"Denied"});
    EXPECT_FALSE(TNRTrackingPermission::sharedInstance().trackingPermissionAlertIsActive());
}

TEST_F(TrackingPermissionTest, StatusLabelsAndLogNames) {
    // The functions take plain numbers, so values outside the known statuses can be passed as
    // well: 7 falls back to "n/a" and -1 to the sentence below.
    EXPECT_EQ(TNRTrackingPermission::labelForStatus(1), "Restricted");
    EXPECT_EQ(TNRTrackingPermission::logNameForStatus(0),
              "ATTrackingManagerAuthorizationStatusNotDetermined");
    EXPECT_EQ(TNRTrackingPermission::labelForStatus(7), "n/a");
    EXPECT_EQ(TNRTrackingPermission::logNameForStatus(-1),
              "no ATTrackingManagerAuthorizationStatus at all cannot happen");
}

class PreScreenTest : public TrackingPermissionTest {
protected:
    // As a member the clock is in place before SetUp runs and stays until after TearDown, so
    // timers started anywhere in a test follow it and advance() replaces real waiting.
    foundation::ScopedVirtualClock clock;
};

TEST_F(PreScreenTest, ThePreScreenLeadsToThePromptAndIsSavedForReview) {
    TrackingManager::setStatus(TrackingAuthorizationStatus::NotDetermined);
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"de"});
    auto window = ui::Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    foundation::RunLoop::main().runUntilIdle();

    TNRTrackingPermission::sharedInstance().showPreIdfaDialogue(root);
    // The extra 0.01 s carries the clock past the end of the transition, not just up to it.
    foundation::RunLoop::main().advance(ui::PresentationController::kTransitionDuration + 0.01);
    foundation::RunLoop::main().runUntilIdle();
    // Both a missing controller and one of another class end as a null screen, which the assertion
    // below catches.
    auto screen = std::dynamic_pointer_cast<VantraOrAdsVC>(
        root->presentedViewController() ? root->presentedViewController()->shared_from_this()
                                        : nullptr);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isModalInPresentation());
    EXPECT_TRUE(prompts.empty()) << "the system prompt waits for the pre-screen";
    // Layout runs first, so that the font sizes compared below are those of the laid-out screen.
    window->layoutIfNeeded();
    auto one = screen->adsOne.lock(), two = screen->adsTwo.lock();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->font().pointSize(), two->font().pointSize());
    EXPECT_EQ(screen->headline.lock()->text(), "Dürfen wir deine Aktivitäten verfolgen?");

    // The picture is not compared with a reference; the test asks only that it can be encoded, and
    // writes it out for viewing.
    auto png = ui::Renderer::snapshot(*window)->pngData();
    ASSERT_TRUE(png);
    std::ofstream(std::string(TEST_BINARY_DIR) + "/tracking-pre-screen.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));

    foundation::RunLoop::main().advance(2.5);  // the debounced screen view
    drain();
    services::internal::tap(*screen->freeButton.lock());
    // The system prompt follows the dismissal, so the transition has to be over before the prompts
    // are counted.
    foundation::RunLoop::main().advance(ui::PresentationController::kTransitionDuration + 0.01);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());
    ASSERT_EQ(prompts.size(), 1u) << "the dismissal leads to the system prompt";
    prompts[0]->loadViewIfNeeded();
    services::internal::tap(*prompts[0]->allowButton());
    drain();
    EXPECT_EQ(idfaStatusValues(), std::vector<std::string>{"Authorized"});
    EXPECT_FALSE(paused());
    // The language choice sits on the shared main bundle and would otherwise reach later tests.
    foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
}

// With a decided status the call goes straight to the report, so a root controller without a
// window is enough here.
TEST_F(PreScreenTest, ADecidedStatusSkipsThePreScreen) {
    TrackingManager::setStatus(TrackingAuthorizationStatus::Denied);
    auto root = std::make_shared<ui::ViewController>();
    services::Analytics::callLog().clear();
    TNRTrackingPermission::sharedInstance().showPreIdfaDialogue(root);
    drain();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(idfaStatusValues(), std::vector<std::string>{"Denied"});
}

}  // namespace
