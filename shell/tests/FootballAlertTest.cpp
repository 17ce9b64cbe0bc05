// The kick-off alert in the launched shell, end to end: the bell of a match card is tapped,
// the alert fires ten minutes before kick-off, and tapping the delivered alert opens the
// match list and plays the match.
#include <chrono>

#include "LaunchedShell.h"
#include "football/BundesligaTeaserCell.h"
#include "football/MatchAlerts.h"
#include "football/Strapi.h"
#include "foundation/Date.h"
#include "lists/PlayableTableVC.h"
#include "notify/NotificationResponse.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/TimeIntervalNotificationTrigger.h"
#include "notify/UserNotificationCenter.h"
#include "screens/browse/PodcastTeaserCards.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "store/Predicate.h"
#include "toolkit/AnimatedButton.h"
#include "ui/NavigationController.h"
#include "ui/Touch.h"

namespace tunora::shelltest {
namespace {

constexpr const char* kMatch = "4711007";  // kicks off 90 minutes after the reference time

class FootballAlert : public LaunchedShell {
protected:
    void SetUp() override {
        // The match kicks off half an hour from now: its alert is due in twenty minutes, which
        // no launch under load outruns (a kick-off under ten minutes away would fire at once
        // and leave nothing pending). The test checks that due date, then lets it come sooner.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        reference_ = std::chrono::duration_cast<std::chrono::seconds>(now).count() - 60 * 60;
        LaunchedShell::SetUp();
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        center = std::make_shared<notify::UserNotificationCenter>(
            notify::UserNotificationCenter::Options{root.path() + "/notifications.plist",
                                                    presenter});
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        defaults().removeObjectForKey(MatchAlerts::kFlagsKey);
    }
    void TearDown() override {
        LaunchedShell::TearDown();
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
    }
    devbackend::Config backendConfig() override {
        devbackend::Config config;
        config.footballReferenceTime = reference_;
        return config;
    }
    void tap(ui::Window& window, ui::View& view) {
        const auto b = view.bounds();
        const auto p = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        window.sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().runUntil([] { return false; }, 0.05);
        window.sendTouch(1, ui::TouchPhase::Ended, p);
        foundation::RunLoop::main().runUntilIdle();
    }

    long long reference_ = 0;
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
};

TEST_F(FootballAlert, TappingTheDeliveredAlertOpensTheMatchListAndPlaysTheMatch) {
    ASSERT_TRUE(launch());
    auto window = delegate->window();
    ASSERT_TRUE(window);
    // The matches as the football client stores them.
    std::atomic<bool> fetched{false};
    Strapi::shared().fetchBundesligaMatches([&](auto, auto) { fetched = true; });
    ASSERT_TRUE(waitFor([&] { return fetched.load(); }));
    auto& em = EntityManager::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return em.stationWithPredicate(store::Predicate::predicateWithFormat(
                                           "subdomain == %@", {foundation::Value(kMatch)}),
                                       em.mainContext()) != nullptr;
    }));
    auto match = Strapi::shared().bundesligaMatchForId(kMatch);
    ASSERT_TRUE(match && match->apiID() == std::optional<std::string>(kMatch));

    // The match card over the window, its bell tapped by a finger.
    auto card = std::make_shared<BundesligaTeaserCell>(ui::Rect{0, 200, 390, 164});
    window->addSubview(card);
    PodcastTeaserCards::configureMatchCell(*card, *match, 2,
                                           Strapi::shared().cachedBundesligaMatches());
    window->layoutIfNeeded();
    ASSERT_FALSE(card->notificationButton().isHidden());
    tap(*window, card->notificationButton());
    ASSERT_TRUE(waitFor([&] { return center->pendingNotificationRequests().size() == 1; }))
        << "pending " << center->pendingNotificationRequests().size() << ", shown "
        << presenter->shown().size() << ", subscribed "
        << MatchAlerts::subscriptionActiveForMatchId(kMatch);
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId(kMatch));
    card->removeFromSuperview();

    // Due ten minutes before kick-off; the same request is then made due in a second (the
    // same identifier replaces it), and the running application shows it.
    auto pending = center->pendingNotificationRequests().front();
    ASSERT_TRUE(pending.trigger);
    const auto due = pending.trigger->nextTriggerDateAfter(foundation::Date::now());
    ASSERT_TRUE(due);
    const long long kickOff = (reference_ + 90 * 60) / 60 * 60;  // the backend's minute
    EXPECT_EQ(due->timeIntervalSince1970(), double(kickOff - 10 * 60));
    pending.trigger = notify::TimeIntervalNotificationTrigger::triggerWithTimeInterval(1, false);
    center->addNotificationRequest(pending, nullptr);
    ASSERT_EQ(center->pendingNotificationRequests().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !presenter->shown().empty(); }, 60))
        << "the alert was not delivered";
    const auto shown = presenter->shown().front().notification;
    EXPECT_EQ(shown.request.identifier, kMatch);
    EXPECT_EQ(shown.request.content.title, "1. Bundesliga");

    presenter->respond(kMatch, notify::NotificationResponse::DefaultActionIdentifier);
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto& player = Player::sharedInstance();
    const bool opened = waitFor([&] {
        auto* nav = tabs->radioNavController();
        auto* list = nav ? dynamic_cast<PlayableTableVC*>(nav->topViewController()) : nullptr;
        return list && list->isBundesliga() && player.streamPlayingStatus() == StreamIsPlaying &&
               player.currentStationSubdomain() == std::optional<std::string>(kMatch);
    });
    EXPECT_TRUE(opened) << "status " << player.streamPlayingStatus() << ", station "
                        << player.currentStationSubdomain().value_or("(none)");
}

}  // namespace
}  // namespace tunora::shelltest
