// Tracking authorisation and the advertising identifier: the prompt while not determined,
// the answer kept in the system record, all zeros unless authorised.
#include <fstream>

#include "ServiceTestSupport.h"
#include "services/IdentifierManager.h"
#include "services/TrackingManager.h"
#include "services/TrackingPromptViewController.h"
#include "services/internal/ScreenKit.h"
#include "ui/Renderer.h"

using namespace services;
using servicetest::waitFor;

namespace {

// Adds a record file in the temporary home and a presenter that collects prompts in place of
// showing them. Both are static settings of TrackingManager, shared by the whole process, so each
// test sets them anew.
class TrackingTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        TrackingManager::setRecordPathForTesting(home.file("system/tracking.json"));
        // The lambda holds this, so TearDown has to clear it before the fixture goes away. A
        // controller of another type would be stored as a null entry.
        TrackingManager::setPresenter([this](std::shared_ptr<ui::ViewController> vc) {
            prompts.push_back(std::dynamic_pointer_cast<TrackingPromptViewController>(vc));
        });
    }
    // Undoes SetUp in reverse: the presenter goes first, then the base class stops the backend and
    // resets the paths.
    void TearDown() override {
        TrackingManager::setPresenter({});
        ServiceTest::TearDown();
    }
    std::vector<std::shared_ptr<TrackingPromptViewController>> prompts;
};

TEST_F(TrackingTest, ThePromptAsksOnceAndTheAnswerIsKept) {
    EXPECT_EQ(TrackingManager::trackingAuthorizationStatus(),
              TrackingAuthorizationStatus::NotDetermined);
    EXPECT_EQ(IdentifierManager::sharedManager().advertisingIdentifier(),
              IdentifierManager::ZeroIdentifier);
    // Both requests are made before the run loop turns, so the second arrives while the first is
    // still unanswered.
    std::vector<TrackingAuthorizationStatus> answers;
    TrackingManager::setUsageDescription("Damit wir dir passendere Werbung zeigen können.");
    TrackingManager::requestTrackingAuthorizationWithCompletionHandler(
        [&](auto s) { answers.push_back(s); });
    TrackingManager::requestTrackingAuthorizationWithCompletionHandler(
        [&](auto s) { answers.push_back(s); });
    ASSERT_TRUE(waitFor([&] { return !prompts.empty(); }));
    // Lets remaining work finish, so that a second prompt, if one were on its way, would show up
    // in the count below.
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(prompts.size(), 1u) << "one prompt answers both requests";
    // The view is loaded before its buttons are used, since the test taps them without a real
    // presentation.
    prompts[0]->loadViewIfNeeded();
    servicetest::savePNG(*prompts[0]->view(), "tracking-prompt.png");

    internal::tap(*prompts[0]->allowButton());
    // A single tap has to call both waiting handlers.
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], TrackingAuthorizationStatus::Authorized);
    EXPECT_EQ(TrackingManager::trackingAuthorizationStatus(),
              TrackingAuthorizationStatus::Authorized);
    const std::string id = IdentifierManager::sharedManager().advertisingIdentifier();
    EXPECT_NE(id, IdentifierManager::ZeroIdentifier);
    // Reading twice gives the same identifier: it is kept, not made afresh for each read.
    EXPECT_EQ(id, IdentifierManager::sharedManager().advertisingIdentifier()) << "stable";

    // Decided: no prompt any more, the recorded status at once.
    TrackingManager::requestTrackingAuthorizationWithCompletionHandler(
        [&](auto s) { answers.push_back(s); });
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    EXPECT_EQ(prompts.size(), 1u);

    EXPECT_TRUE(IdentifierManager::sharedManager().setAdvertisingIdentifier(
        "6D92078A-8246-4BA4-AE5B-76104861E7DC"));
    // Text that is not an identifier is refused, and the one set just before stays in place.
    EXPECT_FALSE(IdentifierManager::sharedManager().setAdvertisingIdentifier("not-an-id"));
    EXPECT_EQ(IdentifierManager::sharedManager().advertisingIdentifier(),
              "6D92078A-8246-4BA4-AE5B-76104861E7DC");
    // Searches the lines gathered by the base fixture's log sink, which cover the call that set
    // the identifier.
    EXPECT_FALSE(logMentions("6D92078A-8246-4BA4-AE5B-76104861E7DC"));

    // Changes the status without a prompt. The identifier set above must be hidden at once, so
    // authorisation is checked on reading.
    TrackingManager::setStatus(TrackingAuthorizationStatus::Denied);
    EXPECT_EQ(IdentifierManager::sharedManager().advertisingIdentifier(),
              IdentifierManager::ZeroIdentifier);
}

TEST_F(TrackingTest, AskingNotToTrackDeniesAndAnUnreadableRecordIsAFreshSystem) {
    std::optional<TrackingAuthorizationStatus> answer;
    TrackingManager::requestTrackingAuthorizationWithCompletionHandler([&](auto s) { answer = s; });
    ASSERT_TRUE(waitFor([&] { return !prompts.empty(); }));
    prompts[0]->loadViewIfNeeded();
    internal::tap(*prompts[0]->askNotToTrackButton());
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, TrackingAuthorizationStatus::Denied);
    EXPECT_EQ(trackingAuthorizationStatusName(*answer), "Denied");

    // Well-formed JSON with a status that is not accepted. The temporary stream closes at the end
    // of this statement, so the file is complete before the next read, which must follow the file
    // and not the Denied answer given earlier.
    std::ofstream(home.file("system/tracking.json")) << R"({"status": 9})";
    EXPECT_EQ(TrackingManager::trackingAuthorizationStatus(),
              TrackingAuthorizationStatus::NotDetermined);
}

}  // namespace
