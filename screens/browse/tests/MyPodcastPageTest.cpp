// The my-stuff tab's podcast page: continue listening and recently heard without losing a
// completed newest episode, hidden episodes, the 90-day rule for new episodes, the call to
// action at the favourites' place, bad input.
#include "MyStuffTestSupport.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/MyPodcastVC.h"
#include "store/FetchRequest.h"
#include "store/ManagedObjectContext.h"
#include "ui/Button.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using browsetest::MyStuffTest;

// Shows the podcast page over a store that each test fills, then checks which of its containers
// are hidden and which episodes its modules would list. A test inserts podcasts and episodes,
// saves and calls showPage. Later changes reach the page through a posted notification followed by
// half a second of run loop. Tests that replace the shared entity manager or app delegate put the
// fixture's own back at their end.
class MyPodcastPageTest : public MyStuffTest {
protected:
    std::shared_ptr<MyPodcastVC> showPage() {
        auto page = std::make_shared<MyPodcastVC>();
        show(page);
        // The test reports the segment as appeared itself, after the page is in place; the half
        // second that follows lets the modules update before a test looks at them.
        page->segmentDidAppear();
        settle(0.5);
        return page;
    }
    std::size_t count(const store::Predicate& p) {
        // Asks the store directly, so a predicate can be checked apart from what the page shows.
        return em->fetchElementCountForEntity("PodcastEpisode", p);
    }
    // The ids the recently-heard module lists.
    std::vector<std::string> recentIds(const MyPodcastVC& page) {
        auto& m = *page.lastPlayedEpisodes();
        // Runs the module's own predicate, order, offset and limit, so a change to one of the four
        // shows in the ids.
        store::FetchRequest request("PodcastEpisode");
        request.setPredicate(*m.fetchPredicate());
        request.setSortDescriptors(m.sortDescriptors());
        request.setFetchOffset(m.fetchOffset());
        request.setFetchLimit(m.fetchLimit());
        std::vector<std::string> ids;
        auto fetched = main->executeFetchRequest(request);
        // A failed fetch gives an empty list, which then differs from the ids a test expects.
        if (fetched)
            for (const auto& o : fetched->objects)
                ids.emplace_back(o->valueForKey("id").stringValue());
        return ids;
    }
};

TEST_F(MyPodcastPageTest, OneUncompletedEpisodeShowsInContinueListeningOnly) {
    auto pod = podcast("pod", "Pod");
    episode("e1", pod, 60);
    save();
    auto page = showPage();
    EXPECT_FALSE(page->continueListeningContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedContainer()->isHidden());
    // The offset stays 0: the lone episode is kept out of recently heard by the predicate.
    // Skipping the first row instead would drop the newest episode even when continue listening
    // does not show it.
    EXPECT_EQ(page->lastPlayedEpisodes()->fetchOffset(), 0u);
}

TEST_F(MyPodcastPageTest, ACompletedNewestEpisodeShowsInRecentlyHeard) {
    auto pod = podcast("pod", "Pod");
    episode("done", pod, 10, /*completed*/ true);
    episode("half", pod, 100);
    episode("older", pod, 1000);
    save();
    auto page = showPage();
    // "done" was heard last but is completed, so the newest uncompleted episode is taken: "half"
    // at 100 seconds, before "older" at 1000.
    EXPECT_EQ(MyPodcastVC::continueListeningEpisodeId(), std::optional<std::string>("half"));
    EXPECT_FALSE(page->continueListeningContainer()->isHidden());
    EXPECT_FALSE(page->lastPlayedContainer()->isHidden());
    // Only "half" is left out, since continue listening shows it; the completed "done" keeps its
    // first place.
    EXPECT_EQ(recentIds(*page), (std::vector<std::string>{"done", "older"}));

    // Continue listening moves on: recently heard follows at the next visibility update.
    auto again = em->itemsForEntity(
        "PodcastEpisode",
        store::Predicate::predicateWithFormat("id == %@", {foundation::Value("older")}), main);
    // front() on an empty vector is undefined, so the test stops here if the episode was not
    // found.
    ASSERT_EQ(again.size(), 1u);
    // "older" becomes the newest uncompleted episode and takes over continue listening. "half"
    // returns to the list behind "done", which was heard later.
    again.front()->setValueForKey("lastPlayed", foundation::Value(foundation::Date::now()));
    save();
    // Posted after the save, so that the page updates from the stored value.
    post("LastPlayedUpdate");
    settle(0.5);
    EXPECT_EQ(recentIds(*page), (std::vector<std::string>{"done", "half"}));
}

TEST_F(MyPodcastPageTest, AnEpisodeHiddenFromRecentsShowsInNeither) {
    auto pod = podcast("pod", "Pod");
    episode("hidden", pod, 10, false, /*hidden*/ true);
    save();
    auto page = showPage();
    EXPECT_TRUE(page->continueListeningContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedContainer()->isHidden());
    EXPECT_EQ(count(MyPodcastVC::continueListeningRecentEpisodePredicate()), 0u);
    // nullopt names no episode to leave out, so the zero comes from the hidden flag and not from
    // the exclusion of the one in continue listening.
    EXPECT_EQ(count(MyPodcastVC::recentlyHeardPredicate(std::nullopt)), 0u);
}

TEST_F(MyPodcastPageTest, NewEpisodesOfFavouritesOnlyWithinNinetyDays) {
    auto pod = podcast("old", "Old news");
    // Never played and 91 days old, 7862400 seconds, against a limit of 90 days, 7776000 seconds.
    // The second episode, at 89 days, falls inside it.
    episode("ancient", pod, std::nullopt, false, false, 91 * 86400.0);
    favorite(pod);
    auto page = showPage();
    EXPECT_TRUE(page->latestEpisodesContainer()->isHidden());
    // The podcast does count as a favourite, so the latest episodes are hidden because of the age
    // alone.
    EXPECT_FALSE(page->favoritePodcastsContainer()->isHidden());
    episode("fresh", pod, std::nullopt, false, false, 89 * 86400.0);
    save();
    post("TNRFavoritesUpdatedNotification");
    settle(0.5);
    EXPECT_FALSE(page->latestEpisodesContainer()->isHidden());
}

TEST_F(MyPodcastPageTest, TheCallToActionStandsAtTheFavouritesPlaceUntilAFavouriteArrives) {
    auto page = showPage();
    EXPECT_TRUE(page->favoritePodcastsContainer()->isHidden());
    EXPECT_FALSE(page->discoverActionModuleContainer()->isHidden());
    const auto& arranged = page->stackView()->arrangedSubviews();
    // 99 marks a view that was not found. With both absent the check below compares 100 with 99
    // and fails, where two equal marks could hide the loss.
    std::size_t cta = 99, favs = 99;
    for (std::size_t i = 0; i < arranged.size(); ++i) {
        if (arranged[i] == page->discoverActionModuleContainer()) cta = i;
        if (arranged[i] == page->favoritePodcastsContainer()) favs = i;
    }
    EXPECT_EQ(cta + 1, favs);  // right where the hidden favourites stand
    EXPECT_EQ(page->discoverActionModule()->firstBtn()->currentTitle(),
              std::optional<std::string>("Discover"));
    page->updateModuleVisibiltyAnimated(false);  // again: it stays in place
    EXPECT_EQ(page->stackView()->arrangedSubviews(), arranged);

    favorite(podcast("liked", "Liked"));
    post("TNRFavoritesUpdatedNotification");
    settle(0.5);
    EXPECT_TRUE(page->discoverActionModuleContainer()->isHidden());
    EXPECT_FALSE(page->favoritePodcastsContainer()->isHidden());
    EXPECT_EQ(browsetest::defaults().objectForKey(MyPodcastVC::kInitialSegmentKey).integerValue(),
              0);
}

TEST_F(MyPodcastPageTest, AStoreNotReadyHidesTheListsAndShowsTheCallToAction) {
    // A new manager without the fixture's store takes the shared place. The checks below are
    // EXPECTs, so a failing one still lets the test reach the line that puts em back.
    EntityManager::setSharedInstanceForTesting(std::make_shared<EntityManager>());
    auto page = showPage();
    EXPECT_TRUE(page->continueListeningContainer()->isHidden());
    EXPECT_TRUE(page->lastPlayedContainer()->isHidden());
    EXPECT_TRUE(page->latestEpisodesContainer()->isHidden());
    EXPECT_TRUE(page->favoritePodcastsContainer()->isHidden());
    EXPECT_FALSE(page->discoverActionModuleContainer()->isHidden());
    EntityManager::setSharedInstanceForTesting(em);
}

TEST_F(MyPodcastPageTest, DiscoverOnTheCallToActionOpensThePodcastTabByTouch) {
    // Counts one route only: a button wired to another route leaves discover at 0, and one that
    // fires twice gives 2.
    struct Routes : testing::FakeAppDelegate {
        void showDiscoverPodcasts() override { ++discover; }
        int discover = 0;
    };
    auto routes = std::make_shared<Routes>();
    TNRAppDelegate::setSharedInstanceForTesting(routes);
    auto page = showPage();
    tap(*page->discoverActionModule()->firstBtn());
    EXPECT_EQ(routes->discover, 1);
    TNRAppDelegate::setSharedInstanceForTesting(delegate);
}

TEST_F(MyPodcastPageTest, PicturesEmptyAndFullInLightAndDark) {
    // Takes a page out in the order of view controller containment: told first, then its view
    // removed, then the parent link cut. Both styles share one window and root, so a page left in
    // place would be in the next picture.
    auto remove = [this](const std::shared_ptr<MyPodcastVC>& page) {
        page->segmentDidDisAppear();
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    };
    // The empty pictures come first because the episodes inserted below stay in the store for the
    // rest of the test. The style is set before the page is built.
    for (bool dark : {false, true}) {
        setDark(dark);
        auto page = showPage();
        EXPECT_FALSE(
            snapshot(std::string("my_podcasts_empty_") + (dark ? "dark" : "light")).empty());
        remove(page);
    }
    auto pod = podcast("talk", "Morning talk");
    auto other = podcast("news", "Evening news");
    favorite(pod);
    favorite(other);
    // t1 is the newest uncompleted episode and fills continue listening; the completed t2 and the
    // older n1 are left for recently heard. Their ages of an hour, two hours and a day are well
    // inside the 90 days for new episodes.
    episode("t1", pod, 30, false, false, 3600);
    episode("t2", pod, 600, true, false, 7200);
    episode("n1", other, 1200, false, false, 86400);
    save();
    for (bool dark : {false, true}) {
        setDark(dark);
        auto page = showPage();
        EXPECT_FALSE(page->favoritePodcastsContainer()->isHidden());
        // The whole page: the window as tall as its content.
        window->setFrame({0, 0, 375, 1400});
        // Window, root view and page are each given the height, and the settle lets the lists fill
        // it before the picture.
        root->view()->setFrame({0, 0, 375, 1400});
        page->view()->setFrame({0, 0, 375, 1400});
        settle(1);
        EXPECT_FALSE(
            snapshot(std::string("my_podcasts_full_") + (dark ? "dark" : "light")).empty());
        // Back to the usual height, or the next page would be shown in the tall window. The page
        // itself is removed, so its frame can stay.
        window->setFrame({0, 0, 375, 667});
        root->view()->setFrame({0, 0, 375, 667});
        remove(page);
    }
}

}  // namespace
}  // namespace tunora
