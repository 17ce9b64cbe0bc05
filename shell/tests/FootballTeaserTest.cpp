// The football teaser in the launched shell, through touches: the carousel of match cards on a
// page of the radio tab, a drag to a live match whose card plays it, a drag to an upcoming
// match whose bell turns its kick-off alert on with the tooltip, and the header that opens the
// match list.
#include <cmath>
#include <fstream>

#include "LaunchedShell.h"
#include "football/BundesligaTeaserCell.h"
#include "football/MatchAlerts.h"
#include "football/Strapi.h"
#include "lists/PlayableTableVC.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "shell/TabBarController.h"
#include "store/Predicate.h"
#include "toolkit/AnimatedButton.h"
#include "ui/CollectionView.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/TooltipView.h"
#include "ui/Touch.h"

namespace tunora::shelltest {
namespace {

class FootballTeaser : public LaunchedShell {
protected:
    void SetUp() override {
        LaunchedShell::SetUp();
        // The program finds its images beside itself; here they come from the sources.
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        center = std::make_shared<notify::UserNotificationCenter>(
            notify::UserNotificationCenter::Options{root.path() + "/notifications.plist",
                                                    presenter});
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        defaults().removeObjectForKey(MatchAlerts::kFlagsKey);
    }
    void TearDown() override {
        teaser.reset();
        LaunchedShell::TearDown();
        ui::Image::setResourceDirectories({});
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
    }
    void pause(double seconds) {
        foundation::RunLoop::main().runUntil([] { return false; }, seconds);
    }
    ui::Point centreOf(const ui::View& view) {
        const auto b = view.bounds();
        return view.convertPointToView({b.midX(), b.midY()}, nullptr);
    }
    void tap(const ui::View& view) {
        const auto p = centreOf(view);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        pause(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        foundation::RunLoop::main().runUntilIdle();
    }
    // One finger moves the carousel by a card, held before lifting so that it rests there.
    void drag(double dx) {
        auto& cards = teaser->teaserCVC()->collectionView();
        const auto from = centreOf(cards);
        window->sendTouch(1, ui::TouchPhase::Began, from);
        for (int i = 1; i <= 10; ++i) {
            pause(1.0 / 60);
            window->sendTouch(1, ui::TouchPhase::Moved, {from.x + dx * i / 10, from.y});
        }
        pause(0.15);
        window->sendTouch(1, ui::TouchPhase::Ended, {from.x + dx, from.y});
        pause(0.6);
    }
    // The card of the match that lies wholly inside the carousel's visible area, if any.
    BundesligaTeaserCell* shownCard(const std::string& matchId) {
        auto& cards = teaser->teaserCVC()->collectionView();
        window->layoutIfNeeded();
        const auto visible = cards.bounds();
        for (const auto& cell : cards.visibleCells()) {
            auto* card = dynamic_cast<BundesligaTeaserCell*>(cell.get());
            if (!card || card->podcastId() != matchId) continue;
            const auto f = card->frame();
            if (f.minX() >= visible.minX() - 1 && f.maxX() <= visible.maxX() + 1) return card;
        }
        return nullptr;
    }
    // Drags toward the card of the match until it shows.
    BundesligaTeaserCell* dragTo(const std::string& matchId) {
        auto* cvc = teaser->teaserCVC();
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (auto* card = shownCard(matchId)) return card;
            long shown = -1, target = -1;
            const auto& items = cvc->teaserItems();
            const double x = cvc->collectionView().contentOffset().x;
            for (long r = 0; r < static_cast<long>(items.size()); ++r) {
                auto a = cvc->collectionView().layoutAttributesForItemAtIndexPath({0, r});
                if (a && std::abs(a->frame.origin.x - x) < 2) shown = r;
                if (target < 0 && r > 0 && cvc->identityOf(items[r]) == matchId) target = r;
            }
            const double width = cvc->collectionView().bounds().width();
            drag(target > shown ? -width * 0.6 : width * 0.6);
        }
        return shownCard(matchId);
    }

    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
    std::shared_ptr<ui::Window> window;
    PodcastTeaserVC::Ptr teaser;
};

TEST_F(FootballTeaser, CardsPlayALiveMatchRingTheBellAndTheHeaderOpensTheMatchList) {
    ASSERT_TRUE(launch());
    window = delegate->window();
    ASSERT_TRUE(window);
    std::atomic<bool> fetched{false};
    Strapi::shared().fetchBundesligaMatches([&](auto, auto) { fetched = true; });
    ASSERT_TRUE(waitFor([&] { return fetched.load(); }));
    auto& em = EntityManager::sharedInstance();
    ASSERT_TRUE(waitFor([&] {
        return em.stationWithPredicate(store::Predicate::predicateWithFormat(
                                           "subdomain == %@", {foundation::Value("4711007")}),
                                       em.mainContext()) != nullptr;
    }));

    // The football teaser on a page of the radio tab.
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs && tabs->radioNavController());
    auto board = ui::Storyboard::storyboardWithName(PodcastTeaserVC::kStoryboard);
    teaser = std::dynamic_pointer_cast<PodcastTeaserVC>(
        board->instantiateViewControllerWithIdentifier(PodcastTeaserVC::kScene));
    ASSERT_TRUE(teaser);
    teaser->setIsBundesliga(true);
    auto page = std::make_shared<ui::ViewController>();
    tabs->radioNavController()->pushViewController(page, false);
    foundation::RunLoop::main().runUntilIdle();
    page->addChildViewController(teaser);
    teaser->view()->setFrame({0, 100, page->view()->bounds().width(), 224});
    page->view()->addSubview(teaser->view());
    teaser->didMoveToParentViewController(page.get());
    foundation::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_GE(teaser->teaserCVC()->originalTeaserItems().size(), 13u);

    // A live match: its card plays it.
    auto* live = dragTo("4711002");
    ASSERT_TRUE(live) << "the live match's card never showed";
    EXPECT_FALSE(live->liveStack().isHidden());
    tap(*live);
    auto& player = Player::sharedInstance();
    EXPECT_TRUE(waitFor([&] {
        return player.streamPlayingStatus() == StreamIsPlaying &&
               player.currentStationSubdomain() == std::optional<std::string>("4711002");
    })) << "status "
        << player.streamPlayingStatus() << ", station "
        << player.currentStationSubdomain().value_or("(none)");

    // An upcoming match: its bell turns the alert on and says so.
    auto* upcoming = dragTo("4711007");
    ASSERT_TRUE(upcoming) << "the upcoming match's card never showed";
    ASSERT_FALSE(upcoming->notificationButton().isHidden());
    tap(upcoming->notificationButton());
    EXPECT_TRUE(waitFor([&] { return center->pendingNotificationRequests().size() == 1; }));
    EXPECT_TRUE(upcoming->notificationButton().isSelected());
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    ASSERT_TRUE(upcoming->tooltip());
    EXPECT_TRUE(upcoming->tooltip()->isPresented());
    EXPECT_EQ(upcoming->tooltip()->superview(), upcoming->contentView().get());
    // What the person sees once the tooltip has faded in, kept beside the test binary.
    pause(1.5);
    window->layoutIfNeeded();
    if (auto shot = ui::Renderer::snapshot(*window, 1))
        if (auto png = shot->pngData(); png.ok())
            std::ofstream(std::string(TEST_BINARY_DIR) + "/football_teaser.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.value().data()),
                       static_cast<long>(png.value().size()));

    // The header opens the match list on the radio tab.
    ASSERT_TRUE(teaser->podcastTeaserHeadline());
    tap(*teaser->podcastTeaserHeadline());
    EXPECT_TRUE(waitFor([&] {
        auto* list =
            dynamic_cast<PlayableTableVC*>(tabs->radioNavController()->topViewController());
        return list && list->isBundesliga();
    })) << tabs->radioNavController()->topViewController()->className();
}

}  // namespace
}  // namespace tunora::shelltest
