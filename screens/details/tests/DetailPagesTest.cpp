// The detail pages on the scripted engine and virtual time: the page base's rules, the
// station page's play after appearing, its modules and its observers, the description box,
// and the station and podcast pages' module heights through their updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "../../../platform/ui/tests/SnapshotCheck.h"
#include "av/ScriptedEngine.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/PlayingInfo.h"
#include "dev-backend/Server.h"
#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/ProgressCircleView.h"
#include "measurement/TNRBannerSlot.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "playback/Player.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "screens/details/DetailScenes.h"
#include "screens/details/EpisodeDetailsVC.h"
#include "screens/details/ExpandableInfoViewController.h"
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/PlayerProgressSlider.h"
#include "screens/details/PodcastDetailsVC.h"
#include "screens/details/StationDetailsVC.h"
#include "services/AdManagerBannerView.h"
#include "services/CustomNativeAd.h"
#include "services/MobileAds.h"
#include "store/ManagedObject.h"
#include "store/MutableSet.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/ProgramLauncher.h"
#include "ui/Renderer.h"
#include "ui/TextView.h"
#include "ui/ToastCenter.h"
#include "ui/TooltipView.h"
#include "ui/Touch.h"
#include "ui/VisualEffectView.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// The fade divides the scrolled distance by stage height minus bar height: 286 - 88 = 198, so 99
// gives 0.5. Results are held between 0 and 1, which covers pulling down (-30) and scrolling far
// past the stage (500).
TEST(DetailsVCRules, NavigationBackgroundStretchAndPartnerHeight) {
    // Stage 286, bar 88: clear at the top, opaque once scrolled by 198, 0 when undefined.
    EXPECT_EQ(DetailsVC::navigationBackgroundAlpha(0, 286, 88), 0);
    EXPECT_EQ(DetailsVC::navigationBackgroundAlpha(-30, 286, 88), 0);
    EXPECT_DOUBLE_EQ(DetailsVC::navigationBackgroundAlpha(99, 286, 88), 0.5);
    EXPECT_EQ(DetailsVC::navigationBackgroundAlpha(198, 286, 88), 1);
    EXPECT_EQ(DetailsVC::navigationBackgroundAlpha(500, 286, 88), 1);
    EXPECT_EQ(DetailsVC::navigationBackgroundAlpha(0, 88, 88), 0);  // 0 / 0
    // One point more, 45 instead of 44, adds ten to the result, so the rule has a step there and
    // is not a plain sum.
    EXPECT_EQ(DetailsVC::navigationBackgroundHeight(44, true), 88);
    EXPECT_EQ(DetailsVC::navigationBackgroundHeight(45, true), 98);
    EXPECT_EQ(DetailsVC::navigationBackgroundHeight(59, false), 74);
    // The stretch is twice the pull: 40 points down give 80. At rest and when scrolled up it is 1,
    // not 0.
    EXPECT_EQ(DetailsVC::stageStretch(-40), 80);
    EXPECT_EQ(DetailsVC::stageStretch(0), 1);
    EXPECT_EQ(DetailsVC::stageStretch(12), 1);
    // The image's proportions decide: 375 * 100 / 600 = 62.5, and one more point gives 63.5.
    EXPECT_DOUBLE_EQ(DetailsVC::partnerButtonHeight(600, 100, 375), 63.5);
    // An image without a size gives 0 instead of a division by zero.
    EXPECT_EQ(DetailsVC::partnerButtonHeight(0, 0, 375), 0);
}

// Stands in for the desktop: it starts no program, claims that any program is available, and keeps
// the last argument of each command, which in these tests is the address to open.
class DetailPagesRecordingLauncher : public ui::ProgramLauncher {
public:
    bool launch(const std::vector<std::string>& argv, const std::string&) override {
        opened.push_back(argv.back());
        return true;
    }
    bool isAvailable(const std::string&) const override { return true; }
    std::vector<std::string> opened;
};

// Puts detail pages in a real window over a scripted engine. Tests build a page, show it through
// `showInNavigation`, act by touches or notifications, call `settle`, and then read the page or
// `plays`.
class DetailPagesTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../../resources/images"});
        grantAllowance(100, 100000);
        DetailScenes::registerScenes();
        // Delivery on the posting thread fills `plays` during the post itself, so a test sees a
        // play request without waiting for a queue.
        playToken = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), PlayRequest::PlayNotification, nullptr,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                plays.push_back(n.userInfo["station"]["subdomain"].stringValue());
            });
    }
    void TearDown() override {
        // The order matters: first the observer goes, so closing a page adds nothing to `plays`;
        // then the page leaves the window and its pending work runs while the engine is still
        // installed. The engine is removed last.
        playToken.reset();
        if (window) window->setRootViewController(nullptr);
        settle();
        window.reset();
        // This switch is static, so the value set by the reduced-transparency snapshot would
        // otherwise reach later tests.
        ui::VisualEffectView::setReduceTransparencyEnabled(false);
        ui::Image::setResourceDirectories({});
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // Work due now runs first, then the clock moves and the work it released runs, and layout
    // comes last. Unlike in a fixture that builds its window in `SetUp`, the window may still be
    // null here.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        if (window) window->layoutIfNeeded();
    }
    // A navigation stack on a phone-sized window with `page` pushed on a plain root.
    void showInNavigation(const std::shared_ptr<ui::ViewController>& page) {
        // Each call builds a new stack and window, so a test can show a second page from a clean
        // start. The root settles before the push, which keeps its own appearing apart from that
        // of the page.
        nav = ui::NavigationController::create(std::make_shared<ui::ViewController>());
        window = ui::Window::create({0, 0, 390, 844});
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle(1);
        nav->pushViewController(page, false);
        settle(1);
    }
    // Sends the touch through the window instead of calling a handler, so a button that is covered
    // or in the wrong place fails the test. The 0.05 seconds between the phases stay well below
    // the 0.8 of `longPress`.
    void tap(const ui::View& view) {
        auto b = view.bounds();
        auto p = view.convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // Only builds the page; the caller shows it, so values such as the play flag can be set before
    // it appears.
    StationDetailsVC::Ptr stationPage(const store::ManagedObjectPtr& station) {
        auto page = std::make_shared<StationDetailsVC>();
        page->setStationMO(station);
        return page;
    }

    std::shared_ptr<av::ScriptedEngine> engine;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::vector<std::string> plays;
    testsupport::ScopedObserver playToken;
    foundation::ScopedVirtualClock clock;
};

TEST_F(DetailPagesTest, AListOpensThePageWhichPlaysOnceAfterAppearingWithPositionsWrittenFirst) {
    auto a = radio("alpha", {{"http://h/alpha.mp3", "audio/mpeg", 128}});
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    a->setValueForKey("streamPlayingStatus", 2LL);  // another station plays
    auto page = stationPage(b);
    page->setPlayAfterAppear(true);
    page->setPlayInfoAfterAppear(playInfoOf(b));
    page->setOrderedSetAfterAppear({b, a});
    // Nothing before the page is on screen.
    EXPECT_TRUE(plays.empty());
    showInNavigation(page);
    ASSERT_EQ(plays, std::vector<std::string>{"beta"});
    // Positions count from 1 in the order of the set handed over, not in the order of creation:
    // beta gets 1 and alpha 2.
    EXPECT_EQ(b->valueForKey("orderedSetPosition").integerValue(), 1);
    EXPECT_EQ(a->valueForKey("orderedSetPosition").integerValue(), 2);
    // The flag is cleared once used; that is why returning from the pushed screen below does not
    // ask for a second play.
    EXPECT_FALSE(page->playAfterAppear());
    // Back from a pushed screen: nothing more.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle(1);
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(plays.size(), 1u);
}

// Status 2 is now on the page's own station, where the test before had it on another one. The play
// flag is set just the same, so the status alone holds the request back.
TEST_F(DetailPagesTest, AStationAlreadyPlayingIsNotAskedForAgain) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    b->setValueForKey("streamPlayingStatus", 2LL);
    auto page = stationPage(b);
    page->setPlayAfterAppear(true);
    page->setPlayInfoAfterAppear(playInfoOf(b));
    showInNavigation(page);
    EXPECT_TRUE(plays.empty());
}

// The play flag is not set, so the empty list before the tap shows that the single entry comes
// from the button.
TEST_F(DetailPagesTest, ThePlayButtonPlaysThroughATouch) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    EXPECT_TRUE(plays.empty());
    tap(page->playPauseBtn());
    EXPECT_EQ(plays, std::vector<std::string>{"beta"});
}

TEST_F(DetailPagesTest, SimilarModuleShowsUntilTheFirstAnswerAndHidesWhenEmpty) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    EXPECT_FALSE(page->similarStationsContainer().isHidden());
    // Nothing else to show: the other modules are hidden.
    EXPECT_TRUE(page->familyStationsContainer().isHidden());
    EXPECT_TRUE(page->stationPodcastsContainer().isHidden());
    EXPECT_TRUE(page->songsContainer().isHidden());
    EXPECT_TRUE(page->sponsoredPlayableContainer().isHidden());
    // The flag is stored before the post because the notification names only the station; the page
    // has to read the rest from the row. Fetched with no stations means there is nothing to show.
    b->setValueForKey("similarStationsFetched", true);
    foundation::NotificationCenter::defaultCenter().post(
        "SimilarStationsUpdated", nullptr, Value::dictionary({{"subdomain", "beta"}}));
    settle();
    EXPECT_TRUE(page->similarStationsContainer().isHidden());
    // Family stations arrive: their module shows.
    auto c = radio("gamma", {{"http://h/gamma.mp3", "audio/mpeg", 128}});
    // The module was hidden when the page appeared, so this shows that an update can bring a
    // module in as well as take one out.
    b->setValueForKey("familyStations", std::vector<store::ManagedObjectPtr>{c});
    foundation::NotificationCenter::defaultCenter().post(
        "FamilyStationsUpdated", nullptr, Value::dictionary({{"subdomain", "beta"}}));
    settle();
    EXPECT_FALSE(page->familyStationsContainer().isHidden());
}

// Counts the page's requests for the podcasts of a station's families.
class DetailPagesPodcastsRequests : public FakeRestAPI {
public:
    // Takes the base class's mutex while adding to the list; the test reads the list after
    // settling.
    void fetchPodcastsForRadio(std::string_view subdomain, const foundation::Array&) override {
        std::lock_guard<std::mutex> lock(mutex);
        requested.emplace_back(subdomain);
    }
    std::vector<std::string> requested;
};

// The observer count must return to its first value after the page was covered. Observers left
// behind would show as a count above 0 in between, and double registration as a larger count at
// the end.
TEST_F(DetailPagesTest, AppearingTwiceRegistersEachObserverOnce) {
    auto requests = std::make_shared<DetailPagesPodcastsRequests>();
    useClient(requests);
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    const auto first = page->observerCount();
    EXPECT_GT(first, 0u);
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle(1);
    EXPECT_EQ(page->observerCount(), 0u);
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(page->observerCount(), first);
    // Saved details of this station reach the page once: it asks once more for their
    // podcasts (a status change could not tell: its button takes a status twice as once).
    const auto before = requests->requested.size();
    foundation::NotificationCenter::defaultCenter().post(
        "StationsSaved", nullptr, Value::dictionary({{"stationIds", Value::array({"beta"})}}));
    settle();
    // One handler gives one more request; a handler registered twice would give `before + 2`.
    EXPECT_EQ(requests->requested.size(), before + 1);
}

TEST_F(DetailPagesTest, PullingDownStretchesTheStageAndTheBarFadesIn) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    auto& scroll = page->scrollView();
    scroll.setContentOffset({0, -40});
    // The delegate method is called by hand after each new offset, so the checks do not depend on
    // the scroll view reporting the change.
    page->scrollViewDidScroll(scroll);
    EXPECT_EQ(page->stageBgHeightConstraint(), 80);
    EXPECT_EQ(page->stageBgWidthConstraint(), 80);
    EXPECT_EQ(page->navigationBgView().alpha(), 0);
    // The logo and its blur grow with the stage's background, not only its frame.
    page->view()->layoutIfNeeded();
    // The constraint values are added to the view's width and to the stage's height, so a pull of
    // 40 makes both sides 80 larger.
    const ui::Size stretched{page->view()->bounds().size.width + 80,
                             page->stageHeightConstraint() + 80};
    EXPECT_EQ(page->bgLogoIV().frame().size, stretched);
    EXPECT_EQ(page->bgLogoBlurContainer().frame().size, stretched);
    scroll.setContentOffset({0, 0});
    page->scrollViewDidScroll(scroll);
    EXPECT_EQ(page->stageBgHeightConstraint(), 1);
    // The distance at which the bar becomes opaque, taken from the page's real sizes instead of
    // fixed numbers; it is the same difference as 286 - 88 in the rules test.
    const double full =
        page->stageHeightConstraint() - page->navigationBgView().frame().size.height;
    scroll.setContentOffset({0, full});
    page->scrollViewDidScroll(scroll);
    EXPECT_EQ(page->navigationBgView().alpha(), 1);
}

TEST_F(DetailPagesTest, ThePartnerButtonFollowsTheStoredImage) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Removed before the page is built, so an image left in the defaults cannot make the button
    // visible in the first check.
    defaults.removeObjectForKey("PartnerStationImage");
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    EXPECT_TRUE(page->partnerButton().isHidden());
    // Data that is no image counts as none.
    defaults.setObject(Value(foundation::Data{'n', 'o', 'p', 'e'}), "PartnerStationImage");
    foundation::NotificationCenter::defaultCenter().post("PartnerStationImageUpdated");
    settle(1);
    EXPECT_TRUE(page->partnerButton().isHidden());
    // A bundled image supplies real PNG bytes, so this time decoding succeeds and the height can
    // be worked out from its size.
    auto png = ui::Image::named("default_station_logo_100")->pngData();
    ASSERT_TRUE(png.ok());
    defaults.setObject(Value(png.value()), "PartnerStationImage");
    foundation::NotificationCenter::defaultCenter().post("PartnerStationImageUpdated");
    settle(1);
    EXPECT_FALSE(page->partnerButton().isHidden());
    EXPECT_GT(page->partnerButtonHeightConstraint(), 0);
    defaults.removeObjectForKey("PartnerStationImage");
}

// Refuses the program's own scheme, text that is no address and a script address, then opens an
// ordinary https page. The list of opened addresses is checked before the good one is set, so a
// refused one cannot hide behind it.
TEST_F(DetailPagesTest, TheWebsiteOpensOnlyOutsideAddressesOnTheDesktop) {
    ui::Application::shared().resetForTesting();
    auto launcher = std::make_shared<DetailPagesRecordingLauncher>();
    // The launcher belongs to the shared application object, so it has to be in place before a
    // link is handled; the reset at the end takes it out again.
    ui::Application::shared().setLauncher(launcher);
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    auto page = stationPage(b);
    showInNavigation(page);
    for (const char* website :
         {"tunora://widget.tunora.de/radio-alpha", "not a url", "javascript:alert(1)"}) {
        b->setValueForKey("website", website);
        page->handleWebsiteLink();
        settle();
    }
    EXPECT_TRUE(launcher->opened.empty());
    b->setValueForKey("website", "https://beta.example.com/");
    page->handleWebsiteLink();
    settle();
    ASSERT_EQ(launcher->opened.size(), 1u);
    EXPECT_EQ(launcher->opened[0], "https://beta.example.com/");
    ui::Application::shared().resetForTesting();
}

// --- the podcast page ---

class PodcastPageTest : public DetailPagesTest {
protected:
    // Unlike `stationPage`, this also shows the page, so the row's values must be set before the
    // call if the first display is to use them.
    PodcastDetailsVC::Ptr podcastPage(const store::ManagedObjectPtr& podcastRow) {
        auto page = std::make_shared<PodcastDetailsVC>();
        page->setPodcastMO(podcastRow);
        showInNavigation(page);
        return page;
    }
    void TearDown() override {
        // The header switch lives in the user defaults and would change the pages of later tests
        // if it stayed on.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            PodcastDetailsVC::kHeaderPlayKey);
        DetailPagesTest::TearDown();
    }
};

// Turning the bell on has two effects, a favourite and push for new episodes, while turning it off
// undoes only the second.
TEST_F(PodcastPageTest, TheBellOnANonFavouriteMakesItAFavouriteAndStaysOn) {
    auto p = podcast("pod");
    auto page = podcastPage(p);
    ASSERT_TRUE(page->pushButton());
    EXPECT_FALSE(PlayingInfo::isStationBookmark(p));
    tap(*page->pushButton());
    // The tap moves the clock by just 0.05 seconds, so these checks see the immediate state,
    // before the store's delayed notifications are handled.
    EXPECT_TRUE(page->pushButton()->isSelected());
    ASSERT_TRUE(page->pushTooltip());
    EXPECT_TRUE(PlayingInfo::isStationBookmark(p));
    EXPECT_TRUE(p->valueForKey("pushNewEpisodes").boolValue());
    // The store's notifications, handled a second later, keep it on.
    settle(1.5);
    EXPECT_TRUE(page->pushButton()->isSelected());
    // Off again: unsubscribed, still a favourite.
    tap(*page->pushButton());
    // Waiting 1.5 seconds goes past the one-second delay, so a late handler that switched the bell
    // on again would be caught.
    settle(1.5);
    EXPECT_FALSE(page->pushButton()->isSelected());
    EXPECT_FALSE(p->valueForKey("pushNewEpisodes").boolValue());
    EXPECT_TRUE(PlayingInfo::isStationBookmark(p));
}

TEST_F(PodcastPageTest, APlaylistPageHasNoBellNoBannerAndItsOwnTitle) {
    auto p = podcast("playlist_morning");
    p->setValueForKey("isPlaylist", true);
    auto page = podcastPage(p);
    EXPECT_TRUE(page->isPlaylist());
    EXPECT_FALSE(page->pushButton());
    EXPECT_EQ(page->navigationItem().title(), "Podcast Playlist");
    EXPECT_TRUE(page->rectAdContainerBelowStage().isHidden());
    // Closing the full-screen player must not bring the banner container back, so it is checked a
    // second time after the post.
    foundation::NotificationCenter::defaultCenter().post(FullscreenPlayerVC::kDidClose);
    settle();
    EXPECT_TRUE(page->rectAdContainerBelowStage().isHidden());
}

// A playlist shows its updates in a round badge; a podcast page has none.
TEST_F(PodcastPageTest, APlaylistShowsItsUpdateBadge) {
    auto p = podcast("playlist_morning");
    p->setValueForKey("isPlaylist", true);
    p->setValueForKey("updates", "3 new");
    auto page = podcastPage(p);
    auto& badge = page->updateLabel();
    EXPECT_FALSE(badge.isHidden());
    // The text is padded with two no-break spaces on each side, which give the badge room at its
    // ends and are not trimmed like ordinary spaces.
    EXPECT_EQ(badge.text(), "\u00A0\u00A03 new\u00A0\u00A0");
    EXPECT_GT(badge.frame().width(), 0);
    // Half the height as radius makes the ends round, and clipping is needed for the background to
    // follow that shape.
    EXPECT_DOUBLE_EQ(badge.layer()->cornerRadius(), badge.frame().height() / 2);
    EXPECT_TRUE(badge.clipsToBounds());
    // The second page gets its own window. `badge` refers into the first page, which `page` still
    // keeps alive.
    auto other = podcastPage(podcast("pod"));
    EXPECT_TRUE(other->updateLabel().isHidden());
}

// Pulling a playlist page down reads the playlist's episodes again and shows them at once.
TEST_F(PodcastPageTest, PullingAPlaylistPageDownShowsItsEpisodesAnew) {
    auto p = podcast("playlist_morning");
    p->setValueForKey("isPlaylist", true);
    auto source = podcast("source");
    auto first = episode(source, "e1", "http://h/e1.mp3", 1000);
    p->mutableOrderedSetValueForKey("playlistEpisodes").addObject(first);
    auto page = podcastPage(p);
    auto* list = page->episodesListModule();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->tableView().numberOfRowsInSection(0), 1);
    // An episode arrives in the store without a notification the list follows.
    auto second = episode(source, "e2", "http://h/e2.mp3", 2000);
    p->mutableOrderedSetValueForKey("playlistEpisodes").addObject(second);
    // There is no `settle` after this call: the new row must be there when it returns, and the
    // total count must agree with the table.
    page->handleRefreshControl();
    EXPECT_EQ(list->tableView().numberOfRowsInSection(0), 2);
    EXPECT_EQ(list->totalCount(), 2u);
}

// With the switch off the page has neither a header button nor an observer of the play status;
// with it on it has one of each.
TEST_F(PodcastPageTest, HeaderPlaySwitchAndPlayWithoutEpisodes) {
    auto p = podcast("pod");
    {
        auto page = podcastPage(p);
        EXPECT_FALSE(page->playPauseBtn());
        EXPECT_EQ(page->statusObserverCount(), 0u);
    }
    // Set between two pages because the first was built without it; the check needs a newly built
    // page.
    foundation::UserDefaults::standardUserDefaults().setBool(true,
                                                             PodcastDetailsVC::kHeaderPlayKey);
    auto page = podcastPage(p);
    ASSERT_TRUE(page->playPauseBtn());
    EXPECT_EQ(page->statusObserverCount(), 1u);
    // No episode yet: nothing is asked for.
    tap(*page->playPauseBtn());
    EXPECT_TRUE(plays.empty());
    int episodePlays = 0;
    // Counts only requests for "e2", the later of the two episodes (2000 against 1000), so
    // starting the older one would leave the count at 0.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      PlayRequest::PlayNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          if (n.userInfo["episodeId"].stringValue() == "e2")
                                              ++episodePlays;
                                      });
    episode(p, "e1", "http://h/e1.mp3", 1000);
    episode(p, "e2", "http://h/e2.mp3", 2000);
    tap(*page->playPauseBtn());
    EXPECT_EQ(episodePlays, 1);
    token.reset();
}

// An empty list has two titles: one while the episodes are still awaited and another once the
// answer came without episodes. The flag tells them apart, as the count is 0 in both.
TEST_F(PodcastPageTest, TheEpisodeListIsTitledByWhatCameFromTheBackend) {
    EXPECT_EQ(PodcastDetailsVC::episodesListName(0, false),
              foundation::LocalizedString("fetching episodes"));
    EXPECT_EQ(PodcastDetailsVC::episodesListName(0, true),
              foundation::LocalizedString("no episodes retrievable"));
    auto p = podcast("pod");
    // Stored before the page is built, so the page has to take the second title from the row on
    // its first display.
    p->setValueForKey("episodesFetched", true);
    auto page = podcastPage(p);
    ASSERT_TRUE(page->episodesListModule());
    EXPECT_EQ(page->episodesListModule()->listName(),
              foundation::LocalizedString("no episodes retrievable"));
}

TEST_F(PodcastPageTest, AutomaticDownloadOffCancelsARunningDownloadAndKeepsACompletedOne) {
    auto p = podcast("pod");
    p->setValueForKey("isPlaylist", true);
    p->setValueForKey("autoDownload", 1LL);
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000);
    p->mutableOrderedSetValueForKey("playlistEpisodes").addObject(e);
    // The flag and the bytes together stand for a completed download; both must survive switching
    // the automatic download off.
    e->setValueForKey("downloaded", true);
    e->setValueForKey("data", Value(foundation::Data{1, 2, 3}));
    auto page = podcastPage(p);
    page->handleAutoDownloadBtn();
    settle();
    EXPECT_FALSE(p->valueForKey("autoDownload").boolValue());
    EXPECT_TRUE(e->valueForKey("downloaded").boolValue());
    EXPECT_TRUE(e->valueForKey("data").isData());
    // On again: a completed download is not started anew.
    int starts = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      "TNRStartDownloadNotification", nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++starts; });
    page->handleAutoDownloadBtn();
    EXPECT_EQ(starts, 0);
    e->setValueForKey("downloaded", false);
    e->setValueForKey("data", Value());
    // The switch is on after the press above, so the first press turns it off and the second on
    // again. Only the second may ask for a download, now that flag and bytes are gone, hence one
    // start in total.
    page->handleAutoDownloadBtn();
    page->handleAutoDownloadBtn();
    EXPECT_EQ(starts, 1);
    token.reset();
}

class PodcastPageLook : public PodcastPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(PodcastPageLook, Snapshot) {
    const int variant = GetParam();  // 0 podcast light with the tooltip, 1 dark, 2 playlist
    auto p = podcast("pod");
    p->setValueForKey("descriptionText", "<p>Conversations about <b>science</b> and the city.</p>");
    if (variant == 2) {
        p->setValueForKey("isPlaylist", true);
        p->setValueForKey("subTitle", "Fresh every morning");
        p->setValueForKey("updates", "3 new");
    }
    episode(p, "e1", "http://h/e1.mp3", 1000);
    auto page = podcastPage(p);
    // The style is set after the page is on screen, so the picture also shows whether colours
    // follow a change while the page is visible.
    window->setOverrideUserInterfaceStyle(variant == 1 ? ui::UserInterfaceStyle::Dark
                                                       : ui::UserInterfaceStyle::Light);
    if (variant == 0) tap(*page->pushButton());
    settle(1);
    // Indexed by the variant, so the order must match the meaning of the parameter and the values
    // given to the suite must stay within 0 to 2.
    const char* names[] = {"podcast_page_tooltip", "podcast_page_dark", "playlist_page"};
    ui::tests::checkAgainstReference(*window, names[variant]);
}

INSTANTIATE_TEST_SUITE_P(Variants, PodcastPageLook, ::testing::Values(0, 1, 2));

// --- the episode page ---

class EpisodePageTest : public DetailPagesTest {
protected:
    // Builds and shows the page in one step, so the episode's duration and position must be stored
    // before the call.
    EpisodeDetailsVC::Ptr episodePage(const store::ManagedObjectPtr& e) {
        auto page = std::make_shared<EpisodeDetailsVC>();
        page->setEpisodeMO(e);
        showInNavigation(page);
        return page;
    }
    // A tap on the slider at a fraction of its width.
    void tapSlider(EpisodeDetailsVC& page, double fraction) {
        // The point is taken from the slider's own bounds and converted to window coordinates, so
        // a fraction of 0.5 hits the middle whatever the slider's place on the page.
        auto& slider = page.progressSlider();
        auto b = slider.bounds();
        auto p = slider.convertPointToView({b.size.width * fraction, b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle(1);
    }
};

// "10:00" is 600 seconds, so a tap in the middle stores about 300. The tolerance of 15 seconds is
// 2.5% of the length and allows for the mapping of the touch to a value.
TEST_F(EpisodePageTest, ASeekOnAnEpisodeNotLoadedStoresThePositionAndPlaysNothing) {
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000, {{"duration", Value("10:00")}});
    auto page = episodePage(e);
    tapSlider(*page, 0.5);
    EXPECT_NEAR(e->valueForKey("lastPlayedPosition").doubleValue(), 300, 15);
    EXPECT_TRUE(plays.empty());
    EXPECT_FALSE(page->isProgressDragging());
    // The next opening shows it.
    auto again = episodePage(e);
    // A new page has only the stored position to go by, so 300 of 600 seconds must come back as
    // about 0.5.
    EXPECT_NEAR(again->progressSlider().value(), 0.5, 0.03);
}

// Without a readable length a fraction cannot be turned into seconds. The stored 42 must therefore
// survive the tap, and the slider stays at 0 even though a position exists.
TEST_F(EpisodePageTest, AnUnreadableLengthStoresNothingAndShowsNoProgress) {
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000,
                     {{"duration", Value("soon")}, {"lastPlayedPosition", Value(42.0)}});
    auto page = episodePage(e);
    EXPECT_EQ(page->progressSlider().value(), 0.f);
    tapSlider(*page, 0.5);
    EXPECT_EQ(e->valueForKey("lastPlayedPosition").doubleValue(), 42.0);
}

// The post names no episode and the test has started none, so the page must not take the player's
// position for its own.
TEST_F(EpisodePageTest, APositionUpdateOfAnotherEpisodeChangesNothing) {
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000,
                     {{"duration", Value("10:00")}, {"lastPlayedPosition", Value(60.0)}});
    auto page = episodePage(e);
    const auto before = page->currentTimeLabel().text();
    foundation::NotificationCenter::defaultCenter().post(
        PlayerNotification::PlaybackPositionUpdate);
    settle();
    EXPECT_EQ(page->currentTimeLabel().text(), before);
}

// The stored id is "e2". The page of e1 has to leave it alone, and the page of e2 removes it, so
// the key is used up only by the episode it names.
TEST_F(EpisodePageTest, ThePushKeyIsRemovedOnlyByThePageOfItsEpisode) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto p = podcast("pod");
    auto e1 = episode(p, "e1", "http://h/e1.mp3", 1000);
    auto e2 = episode(p, "e2", "http://h/e2.mp3", 2000);
    defaults.setObject(Value("e2"), EpisodeDetailsVC::kPushEpisodeKey);
    episodePage(e1);
    EXPECT_EQ(defaults.stringForKey(EpisodeDetailsVC::kPushEpisodeKey), "e2");
    episodePage(e2);
    EXPECT_TRUE(defaults.objectForKey(EpisodeDetailsVC::kPushEpisodeKey).isNull());
}

TEST_F(EpisodePageTest, DownloadButtonIdleDownloadingDownloadedAndConfirmedRemoval) {
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000);
    auto page = episodePage(e);
    int starts = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      "TNRStartDownloadNotification", nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          // Counts only requests sent by this page, so a start
                                          // from elsewhere cannot make the check pass.
                                          if (n.sender == page.get()) ++starts;
                                      });
    tap(page->downloadBtn());
    EXPECT_EQ(starts, 1);
    token.reset();
    // The ring follows the download's progress, then its end.
    e->setValueForKey("downloading", true);
    foundation::NotificationCenter::defaultCenter().post(
        "ProgressEpisodeDownload", nullptr,
        Value::dictionary({{"EpisodeId", "e1"}, {"kEpisodeProgress", 0.4}}));
    settle();
    EXPECT_NEAR(page->downloadProgressView().progress(), 0.4, 1e-6);
    e->setValueForKey("downloading", false);
    e->setValueForKey("downloaded", true);
    foundation::NotificationCenter::defaultCenter().post("EpisodeDownloadCompleted", nullptr,
                                                         Value::dictionary({{"EpisodeId", "e1"}}));
    settle(1);
    // Completion fills the ring to 1 although the last reported progress was 0.4.
    EXPECT_EQ(page->downloadProgressView().progress(), 1);
    // A tap on a downloaded episode asks first.
    tap(page->downloadBtn());
    settle(1);
    ui::AlertController* alert = nullptr;
    // Either the navigation controller or the page may be the one presenting the alert, so both
    // are asked and the first alert found is used.
    for (ui::ViewController* vc : {static_cast<ui::ViewController*>(nav.get()),
                                   static_cast<ui::ViewController*>(page.get())})
        if (!alert && vc->presentedViewController())
            alert = dynamic_cast<ui::AlertController*>(vc->presentedViewController());
    ASSERT_TRUE(alert);
    // Picks the action by its destructive style, not by position or title, so the test does not
    // depend on the button order or the language.
    for (const auto& action : alert->actions())
        if (action->style() == ui::AlertActionStyle::Destructive) action->trigger();
    settle(1);
    // An empty ring shows that the removal ran; after the tap alone it would still be at 1.
    EXPECT_EQ(page->downloadProgressView().progress(), 0);
}

class EpisodePageLook : public EpisodePageTest, public ::testing::WithParamInterface<int> {};

TEST_P(EpisodePageLook, Snapshot) {
    const int variant = GetParam();  // 0 light, 1 dark; both downloading
    auto p = podcast("pod");
    // The running download comes from the row alone, with no notification posted, so the ring at
    // 0.6 must be drawn from stored values. 600 seconds of "42:00" (2520 seconds) put the slider
    // at about 0.24.
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000,
                     {{"duration", Value("42:00")},
                      {"lastPlayedPosition", Value(600.0)},
                      {"contentDescription",
                       Value("<p>We talk about <b>rivers</b>, bridges and the people who keep "
                             "the city's water moving.</p>")},
                      {"downloading", Value(true)},
                      {"downloadProgress", Value(0.6)}});
    auto page = episodePage(e);
    window->setOverrideUserInterfaceStyle(variant == 1 ? ui::UserInterfaceStyle::Dark
                                                       : ui::UserInterfaceStyle::Light);
    settle(1);
    ui::tests::checkAgainstReference(*window,
                                     variant == 1 ? "episode_page_dark" : "episode_page_light");
}

INSTANTIATE_TEST_SUITE_P(Variants, EpisodePageLook, ::testing::Values(0, 1));

// --- the description box ---

class InfoBoxTest : public DetailPagesTest {
protected:
    // Shows the box as the root of its own small window, without a page around it, so a tap on its
    // view and its constraints are tested alone.
    std::shared_ptr<ExpandableInfoViewController> box() {
        auto info = std::make_shared<ExpandableInfoViewController>();
        window = ui::Window::create({0, 0, 390, 300});
        window->setRootViewController(info);
        window->makeKeyAndVisible();
        settle(1);
        return info;
    }
};

// Goes through the contents one after another on the same box, so each setup also has to clear
// what the one before left behind. The bottom constraint tells the states apart: -16 for the title
// alone, 50 expanded with a website, 16 expanded with only a description.
TEST_F(InfoBoxTest, Cases) {
    auto info = box();
    // Nothing to expand: title only, taps do nothing.
    info->setupWithTitle("Radio", std::nullopt, std::nullopt);
    EXPECT_FALSE(info->gotContentToExpand());
    EXPECT_TRUE(info->arrowIV().isHidden());
    EXPECT_TRUE(info->descriptionLabel().isHidden());
    EXPECT_TRUE(info->websiteBtn().isHidden());
    EXPECT_EQ(info->descriptionBottomConstraint(), -16);
    tap(*info->view());
    EXPECT_FALSE(info->isExpanded());

    // Website only: the "unavailable" text, the button only while expanded.
    info->setupWithTitle("Radio", std::nullopt, "https://radio.example.com");
    EXPECT_TRUE(info->gotContentToExpand());
    EXPECT_FALSE(info->arrowIV().isHidden());
    // The button is still hidden here although there is a website; it shows once the box is
    // expanded.
    EXPECT_TRUE(info->websiteBtn().isHidden());
    tap(*info->view());
    settle(1);
    EXPECT_TRUE(info->isExpanded());
    EXPECT_EQ(info->descriptionBottomConstraint(), 50);
    EXPECT_FALSE(info->websiteBtn().isHidden());
    tap(*info->view());
    settle(1);
    EXPECT_FALSE(info->isExpanded());
    EXPECT_TRUE(info->websiteBtn().isHidden());

    // A new setup while expanded collapses at once.
    tap(*info->view());
    settle(1);
    ASSERT_TRUE(info->isExpanded());
    info->setupWithTitle("Radio", "<p>Short</p>", std::nullopt);
    // Checked without settling, so the collapse cannot be an animation that is still running.
    EXPECT_FALSE(info->isExpanded());
    // Two lines are the limit while collapsed; the 0 expected after expanding means no limit.
    EXPECT_EQ(info->descriptionLabel().textContainer().maximumNumberOfLines, 2);

    // A short description still toggles.
    tap(*info->view());
    settle(1);
    EXPECT_TRUE(info->isExpanded());
    EXPECT_EQ(info->descriptionBottomConstraint(), 16);
    EXPECT_EQ(info->descriptionLabel().textContainer().maximumNumberOfLines, 0);
}

// The script's content must vanish completely, not turn up as readable text, while the text of
// ordinary markup such as the bold word stays.
TEST_F(InfoBoxTest, ScriptsAndRemoteImagesInADescriptionAreOnlyText) {
    auto info = box();
    info->setupWithTitle("Radio",
                         "<script>alert('x')</script><img src=\"http://127.0.0.1:9/x.png\">"
                         "<b>Live</b> news",
                         std::nullopt);
    const auto text = info->descriptionLabel().text();
    EXPECT_EQ(text.find("alert"), std::string::npos) << text;
    EXPECT_NE(text.find("Live"), std::string::npos) << text;
}

// The module lists are as tall as their rows wherever the page scrolls: a bar above or below
// a list must not inset it (the inset made the list taller, and the taller list's inset
// larger, until the modules below it were out of reach).
TEST_F(DetailPagesTest, ModuleListsKeepTheHeightOfTheirRowsWhereverThePageScrolls) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    // The podcasts and the similar station are stored before the page is shown, so both modules
    // are visible from the first layout and can be measured at each offset.
    b->setValueForKey("familyPodcasts",
                      std::vector<store::ManagedObjectPtr>{podcast("p1"), podcast("p2")});
    auto c = radio("gamma", {{"http://h/gamma.mp3", "audio/mpeg", 128}});
    b->setValueForKey("similarStations", std::vector<store::ManagedObjectPtr>{c});
    b->setValueForKey("similarStationsFetched", true);
    auto page = stationPage(b);
    showInNavigation(page);
    // Set after the page is on screen, so the lists have to cope with insets that arrive late.
    // These are the insets that must not be added to the lists.
    window->setSafeAreaInsets({47, 0, 83, 0});  // a notch above, a tab bar below
    settle(1);
    // The cast to a reference throws if the first subview is not a table, so a changed container
    // fails the test instead of being measured wrongly.
    auto tableOf = [](ui::View& container) -> ui::TableView& {
        return dynamic_cast<ui::TableView&>(*container.subviews().front());
    };
    // The last offset repeats the first, so growth that builds up while scrolling would show on
    // the return to the top.
    for (double offset : {0.0, 300.0, 700.0, 0.0}) {
        page->scrollView().setContentOffset({0, offset});
        settle(1);
        for (ui::View* module :
             {&page->stationPodcastsContainer(), &page->similarStationsContainer()}) {
            ASSERT_FALSE(module->isHidden());
            auto& table = tableOf(*module);
            EXPECT_DOUBLE_EQ(module->frame().size.height, table.contentSize().height)
                << module->accessibilityIdentifier() << " at " << offset;
            // Equal heights alone would not notice a list and its container growing together; the
            // fixed limit does.
            EXPECT_LT(module->frame().size.height, 260) << module->accessibilityIdentifier();
        }
    }
    const auto similar = page->similarStationsContainer().frame();
    // The similar stations are the lowest module here, so the content must end exactly at their
    // bottom edge, leaving nothing out of reach.
    EXPECT_DOUBLE_EQ(page->scrollView().contentSize().height, similar.maxY());
}

// --- what the station page looks like ---

TEST_F(DetailPagesTest, TheStagesCountryAndGenreLinesAreWholeAboveTheButtons) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    b->setValueForKey("country", foundation::Value("Germany"));
    // Two genres together with the country give the label more than one line, which the check for
    // a line break below relies on.
    for (const char* name : {"Pop", "Rock"}) {
        auto genre = main->insertNewObjectForEntityForName("Genre");
        genre->setValueForKey("name", foundation::Value(name));
        b->mutableSetValueForKey("genres").addObject(genre);
    }
    for (ui::Size screen : {ui::Size{390, 844}, ui::Size{1000, 700}}) {
        SCOPED_TRACE(screen.width);
        auto page = stationPage(b);
        showInNavigation(page);
        // The page is first shown at phone size and then given the case's frame, so the wide case
        // also covers a resize.
        window->setFrame({0, 0, screen.width, screen.height});
        settle(1);
        {
            // Writes a picture for looking at; an encoding failure is passed over here, as the
            // real checks follow below.
            auto png = ui::Renderer::snapshot(*window, 2)->pngData();
            if (png.ok())
                std::ofstream(std::string(TEST_BINARY_DIR) + "/station_stage_" +
                                  std::to_string(int(screen.width)) + ".png",
                              std::ios::binary)
                    .write(reinterpret_cast<const char*>(png.value().data()),
                           long(png.value().size()));
        }
        const auto& info = page->stageInfoLabel();
        ASSERT_NE(info.text().find('\n'), std::string::npos);
        EXPECT_FALSE(info.isTruncated()) << info.frame().height();
        // Comparing the two frames directly relies on the label and the button having the same
        // superview.
        EXPECT_GE(page->favBtn().frame().minY(), info.frame().maxY());
    }
}

class StationPageLook : public DetailPagesTest, public ::testing::WithParamInterface<int> {};

TEST_P(StationPageLook, Snapshot) {
    const int variant = GetParam();  // 0 light, 1 dark, 2 light with reduced transparency
    // Set before the page is built, so its effect views start in the wanted mode; `TearDown`
    // switches it off again.
    ui::VisualEffectView::setReduceTransparencyEnabled(variant == 2);
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    b->setValueForKey("descriptionText",
                      "<p>The news and the <b>best music</b> of the region, around the clock, "
                      "with reports from every town and the weather every half hour.</p>");
    b->setValueForKey("website", "https://beta.example.com/");
    // Fetched without stored stations hides the similar module, so the picture shows the family
    // module and not a waiting list.
    b->setValueForKey("similarStationsFetched", true);
    auto c = radio("gamma", {{"http://h/gamma.mp3", "audio/mpeg", 128}});
    auto d = radio("delta", {{"http://h/delta.mp3", "audio/mpeg", 128}});
    b->setValueForKey("familyStations", std::vector<store::ManagedObjectPtr>{c, d});
    auto page = stationPage(b);
    showInNavigation(page);
    window->setOverrideUserInterfaceStyle(variant == 1 ? ui::UserInterfaceStyle::Dark
                                                       : ui::UserInterfaceStyle::Light);
    settle(1);
    EXPECT_TRUE(page->similarStationsContainer().isHidden());
    EXPECT_FALSE(page->familyStationsContainer().isHidden());
    // The order must follow the variant numbers, since the parameter is used as the index.
    const char* names[] = {"station_page_light", "station_page_dark", "station_page_reduced"};
    ui::tests::checkAgainstReference(*window, names[variant]);
}

INSTANTIATE_TEST_SUITE_P(Variants, StationPageLook, ::testing::Values(0, 1, 2));

// --- diagnostics, partner ad, banner failures, padding and tooltip ---

// The texts of the toasts shown now.
std::vector<std::string> toastTexts() {
    std::vector<std::string> out;
    // Without a host view there can be no toast, so the empty list is the right answer and not an
    // error.
    auto host = AppFeedback::sharedInstance().viewForToast();
    if (!host) return out;
    // A `std::function` is used because the lambda calls itself, which it cannot do through an
    // `auto` variable. It goes through the whole view tree, as labels may sit at any depth of a
    // toast.
    std::function<void(const ui::View&)> collect = [&](const ui::View& v) {
        if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty())
            out.push_back(label->text());
        for (const auto& sub : v.subviews()) collect(*sub);
    };
    for (const auto& toast : ui::ToastCenter::activeToasts(*host)) collect(*toast);
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    // Compares whole texts, so a toast with a variable ending needs a prefix check of its own.
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Lets a test choose whether the program believes it runs on a test device; the other options are
// fixed.
class DeviceAnalytics : public TNRAnalyticsHelper {
public:
    explicit DeviceAnalytics(bool testDevice)
        : TNRAnalyticsHelper(Options{testDevice, false, {}}) {}
};

// The ad object sees each appearing of the page: the first with `repeated` false, the second,
// after the page was covered, with `repeated` true. A click is recorded only by the tap, and the
// tap also opens the ad's address on the desktop.
TEST_F(DetailPagesTest, ThePartnerAdRecordsAnImpressionOnEachAppearingAndAClickOnItsImage) {
    ui::Application::shared().resetForTesting();
    auto launcher = std::make_shared<DetailPagesRecordingLauncher>();
    ui::Application::shared().setLauncher(launcher);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto png = ui::Image::named("default_station_logo_100")->pngData();
    ASSERT_TRUE(png.ok());
    defaults.setObject(Value(png.value()), "PartnerStationImage");
    // The ad carries no images; the picture on the button comes from the user defaults set above.
    // The "Webview" text is the address that the click opens.
    auto native = std::make_shared<services::CustomNativeAd>(
        "partner", "/1234/DE_MOBILE_Partnerintegration",
        std::map<std::string, std::string>{{"Webview", "https://partner.example.com/page"},
                                           {"PartnerText", "Our partner"},
                                           {"OpenIn", "Browser"}},
        std::map<std::string, ui::Image::Ptr>{}, "", "");
    // Must be set before the page is shown, since the impression is recorded as the page appears.
    RadioRestAPI::sharedInstance().setNativeAdStation(
        std::make_shared<TNRSponsoredNativeAd>(native));
    auto page = stationPage(radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}}));
    showInNavigation(page);
    ASSERT_FALSE(page->partnerButton().isHidden());
    EXPECT_EQ(native->callLog().count("recordImpression"), 1u);
    EXPECT_FALSE(native->callLog().last("recordImpression")->arguments["repeated"].boolValue());
    // Covered and shown again: recorded again, the ad server hears of it once.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle(1);
    nav->popViewController(false);
    settle(1);
    EXPECT_EQ(native->callLog().count("recordImpression"), 2u);
    EXPECT_TRUE(native->callLog().last("recordImpression")->arguments["repeated"].boolValue());
    EXPECT_EQ(native->callLog().count("performClick"), 0u);

    tap(page->partnerButton());
    ASSERT_EQ(native->callLog().count("performClick"), 1u);
    const auto click = native->callLog().last("performClick");
    EXPECT_EQ(click->arguments["asset"].stringValue(), "PartnerImage");
    // The click is passed on as handled by the program itself, which fits the launcher, not the ad
    // object, receiving the address.
    EXPECT_TRUE(click->arguments["customHandler"].boolValue());
    EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://partner.example.com/page"});

    // The API object is shared, so an ad left in it would show up on the pages of later tests.
    RadioRestAPI::sharedInstance().setNativeAdStation(nullptr);
    defaults.removeObjectForKey("PartnerStationImage");
}

// On a test device each banner the page asks for is one entry of the requested ad tags:
// the station page's two slots, two entries.
TEST_F(DetailPagesTest, EachBannerRequestIsRecordedOnce) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Starts from an empty record; entries left from an earlier page would be added to the count
    // of two.
    defaults.removeObjectForKey("TNRTestDeviceTrackedRequestedAdTags");
    // The request cannot succeed there, which shows that an entry is written for the asking and
    // does not need an answer.
    services::MobileAds::sharedInstance().setServiceURL("http://127.0.0.1:9/ads");
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<DeviceAnalytics>(true));
    auto page = stationPage(radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}}));
    showInNavigation(page);
    ASSERT_TRUE(page->bannerBelowStage());
    settle();
    const Value banners =
        defaults.dictionaryForKey("TNRTestDeviceTrackedRequestedAdTags")["banner"];
    ASSERT_EQ(banners.count(), 2u);
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < banners.count(); ++i) {
        tags.push_back(banners[i]["adTag"].stringValue());
        EXPECT_EQ(banners[i]["screenName"], Value(page->analyticsScreenName()));
    }
    // A count of two could also come from one slot recorded twice; different tags rule that out.
    EXPECT_NE(tags[0], tags[1]);
    defaults.removeObjectForKey("TNRTestDeviceTrackedRequestedAdTags");
}

TEST_F(DetailPagesTest, ABannerFailureToastsOnlyOnATestDeviceWithThePrebidSwitch) {
    // The toast needs both switches at once, so the other two cases each lack one of them.
    struct Case {
        bool prebidDebug, testDevice;
        bool toast;
    };
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    for (const auto& c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        // Labels a failure with the two switches in order: "11", "10" or "01".
        SCOPED_TRACE(std::to_string(c.prebidDebug) + std::to_string(c.testDevice));
        // Nothing listens there: the request fails.
        services::MobileAds::sharedInstance().setServiceURL("http://127.0.0.1:9/ads");
        defaults.setBool(c.prebidDebug, "TNRUsePrebidDebug");
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<DeviceAnalytics>(c.testDevice));
        AppFeedback::sharedInstance().hideAllToasts();
        auto page = stationPage(radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}}));
        showInNavigation(page);
        ASSERT_TRUE(page->bannerBelowStage());
        // The failure comes from a real connection attempt, so the loop runs until the slot
        // reports it, for at most 10 seconds, instead of only moving the clock.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [&] { return page->bannerBelowStage()->failed(); }, 10));
        settle();
        const auto texts = toastTexts();
        EXPECT_EQ(contains(texts, "Failed to receive ad"), c.toast);
        if (c.toast) {
            // Only the beginning is compared, because the error text after it depends on why the
            // connection failed.
            bool described = false;
            for (const auto& t : texts)
                described |= t.rfind("Prebid did fail to receive ad with error: ", 0) == 0;
            EXPECT_TRUE(described);
        }
        // The slot keeps its place.
        EXPECT_FALSE(page->rectAdContainerBelowStage().isHidden());
        // A failed banner must not collapse its container, or the modules below would jump
        // upwards.
        EXPECT_EQ(page->rectAdContainerBelowStage().frame().size, ui::Size(300, 250));
        // Takes the page down before the next case, so that its banner cannot raise a toast under
        // the next case's settings.
        window->setRootViewController(nullptr);
        settle();
    }
    defaults.removeObjectForKey("TNRUsePrebidDebug");
    // Puts back the fixture's own helper, since the shared one would otherwise stay the last
    // case's.
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
}

class LongPressTest : public PodcastPageTest {
protected:
    // A finger held on the stage's info line for `seconds`, then lifted.
    void longPress(DetailsVC& page, double seconds = 0.8) {
        // Touches the info line because it is plain stage without a control of its own. The
        // default 0.8 seconds counts as a long press, against 0.05 in `tap`.
        auto& target = page.stageInfoLabel();
        auto b = target.bounds();
        auto p = target.convertPointToView({b.midX(), b.midY()}, nullptr);
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(seconds);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
};

// Runs each of the three page kinds on a test device and on an ordinary one. An empty `copied`
// means that nothing may reach the pasteboard and no toast may show.
TEST_F(LongPressTest, ALongPressOnTheStageCopiesTheItemsIdOnATestDeviceOnly) {
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000);
    auto s = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    struct Case {
        int page;  // 0 station, 1 podcast, 2 episode
        bool testDevice;
        std::string copied, title;
    };
    const std::vector<Case> cases = {
        {0, true, "beta\n", "Share station"},
        {1, true, "pod", "Share podcast"},
        {2, true, "e1", "Share episode"},
        {0, false, "", ""},
        {1, false, "", ""},
        {2, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + (c.testDevice ? " test device" : " ordinary"));
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<DeviceAnalytics>(c.testDevice));
        // Cleared for each case, or the id copied by the one before would make the checks for an
        // empty pasteboard fail.
        ui::Pasteboard::general().resetForTesting();
        AppFeedback::sharedInstance().hideAllToasts();
        DetailsVC::Ptr page;
        if (c.page == 0) {
            auto station = stationPage(s);
            showInNavigation(station);
            page = station;
        } else if (c.page == 1) {
            page = podcastPage(p);
        } else {
            auto episodePage = std::make_shared<EpisodeDetailsVC>();
            episodePage->setEpisodeMO(e);
            showInNavigation(episodePage);
            page = episodePage;
        }
        // A tap is no long press.
        tap(page->stageInfoLabel());
        // Checked between the tap and the long press, so a copy made by the tap is not mistaken
        // for one made by the hold.
        EXPECT_FALSE(ui::Pasteboard::general().string());
        longPress(*page);
        if (c.copied.empty()) {
            EXPECT_FALSE(ui::Pasteboard::general().string());
            EXPECT_TRUE(toastTexts().empty());
        } else {
            // The "?" stands in for an empty pasteboard, so that case fails with a readable
            // comparison.
            EXPECT_EQ(ui::Pasteboard::general().string().value_or("?"), c.copied);
            EXPECT_TRUE(contains(toastTexts(), c.title));
            // The toast shows the copied text too, so the user can see what was put on the
            // pasteboard.
            EXPECT_TRUE(contains(toastTexts(), c.copied));
        }
        window->setRootViewController(nullptr);
        settle();
    }
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
}

// A button on the stage held a little long (or pressed while the program is busy) stays a
// button press: the favourite is toggled, nothing is copied.
TEST_F(LongPressTest, AButtonOnTheStageHeldLongIsStillPressed) {
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<DeviceAnalytics>(true));
    ui::Pasteboard::general().resetForTesting();
    auto p = podcast("pod");
    auto page = podcastPage(p);
    auto& fav = page->favBtn();
    auto b = fav.bounds();
    auto at = fav.convertPointToView({b.midX(), b.midY()}, nullptr);
    window->sendTouch(1, ui::TouchPhase::Began, at);
    // The same 0.8 seconds that make a long press on the info line; on a button the press must win
    // even so.
    foundation::RunLoop::main().advance(0.8);
    window->sendTouch(1, ui::TouchPhase::Ended, at);
    settle();
    // The favourite shows that the release reached the button; an empty pasteboard alone would
    // also result if the touch had been lost.
    EXPECT_TRUE(PlayingInfo::isStationBookmark(p));
    EXPECT_FALSE(ui::Pasteboard::general().string());
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
}

// A finger held on the episode's slider is a seek, not a request for diagnostics.
TEST_F(LongPressTest, AFingerHeldOnTheEpisodesSliderCopiesNothing) {
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<DeviceAnalytics>(true));
    ui::Pasteboard::general().resetForTesting();
    auto p = podcast("pod");
    auto e = episode(p, "e1", "http://h/e1.mp3", 1000, {{"duration", Value("10:00")}});
    auto page = std::make_shared<EpisodeDetailsVC>();
    page->setEpisodeMO(e);
    showInNavigation(page);
    auto& slider = page->progressSlider();
    auto b = slider.bounds();
    // Two hundredths of the width is near the start, where the slider of an episode without a
    // stored position stands.
    auto at = slider.convertPointToView({b.size.width * 0.02, b.midY()}, nullptr);
    window->sendTouch(1, ui::TouchPhase::Began, at);
    foundation::RunLoop::main().advance(0.8);
    // Checked before the finger lifts, since the dragging state ends with the touch.
    EXPECT_TRUE(page->isProgressDragging());
    window->sendTouch(1, ui::TouchPhase::Ended, at);
    settle();
    EXPECT_FALSE(ui::Pasteboard::general().string());
    // Held beside it, on the stage, it copies.
    longPress(*page);
    // The counter-check: on the same page with the same settings a hold outside the slider does
    // copy, so the empty pasteboard above was due to the slider.
    EXPECT_EQ(ui::Pasteboard::general().string().value_or("?"), "e1");
    TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
}

TEST_F(PodcastPageTest, AShortPageIsPaddedToTheViewsHeightALongOneNot) {
    auto shortPodcast = podcast("pod");
    auto page = podcastPage(shortPodcast);
    // On a tall window the page of a podcast without episodes ends above the bottom.
    window->transitionToSize({390, 2400});
    settle(1);
    auto& padding = page->paddingViewForRubberbandEffect();
    const double H = page->view()->bounds().size.height;
    ASSERT_EQ(H, 2400);
    EXPECT_GT(page->heightConstraintForRubberbandPadding(), 0);
    // The padding fills the gap exactly: its bottom edge and the content height both equal the
    // view's 2400, so the page has no extra distance to scroll.
    EXPECT_DOUBLE_EQ(padding.frame().origin.y + padding.frame().size.height, H);
    EXPECT_DOUBLE_EQ(page->scrollView().contentSize().height, H);
    window->setRootViewController(nullptr);
    settle();

    auto longPodcast = podcast("long");
    for (int i = 0; i < 20; ++i)
        episode(longPodcast, "l" + std::to_string(i), "http://h/l.mp3", 1000 + i);
    // The number is stored next to the twenty rows, as the page may go by the announced count and
    // not only by the rows present.
    longPodcast->setValueForKey("numberEpisodes", 20LL);
    auto longPage = podcastPage(longPodcast);
    settle(1);
    EXPECT_EQ(longPage->heightConstraintForRubberbandPadding(), 0);
    // `H` is still the 2400 of the tall window, although this page has a new window of 844; the
    // content must exceed even that.
    EXPECT_GT(longPage->scrollView().contentSize().height, H);
}

TEST_F(PodcastPageTest, ASizeTransitionDismissesTheBellsTooltip) {
    auto page = podcastPage(podcast("pod"));
    tap(*page->pushButton());
    ASSERT_TRUE(page->pushTooltip());
    ASSERT_TRUE(page->pushTooltip()->isPresented());
    // A larger phone: the size classes stay, the bell moves.
    const auto classes = page->traitCollection();
    // Going from 390 to 414 points wide keeps both size classes, so the dismissal must come from
    // the new size itself and not from a trait change.
    window->transitionToSize({414, 896});
    settle();
    EXPECT_EQ(page->traitCollection().horizontalSizeClass, classes.horizontalSizeClass);
    EXPECT_EQ(page->traitCollection().verticalSizeClass, classes.verticalSizeClass);
    EXPECT_FALSE(page->pushTooltip()->isPresented());
    // Shown again, it stays while the size does.
    tap(*page->pushButton());
    tap(*page->pushButton());
    ASSERT_TRUE(page->pushTooltip()->isPresented());
    settle(1);
    // A second without a size change must not close it, which shows that neither the layout passes
    // nor a short timer dismisses it.
    EXPECT_TRUE(page->pushTooltip()->isPresented());
}

// A size-class change asks for the banner that fits the new width (a playlist page has none).
TEST_F(PodcastPageTest, ASizeClassChangeLoadsTheBannerForTheNewWidth) {
    auto page = podcastPage(podcast("pod"));
    // Ruling out "_LB" at phone width makes the later check meaningful, because the wide tag
    // differs from this one only in its ending.
    EXPECT_EQ(page->adTagRectAdBannerBelowStage().find("_LB"), std::string::npos);
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("KEL_iOS_Display_Podcast_Detail_MREC"),
              std::string::npos);
    window->transitionToSize({1024, 768});
    settle(1);
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("KEL_iOS_Display_Podcast_Detail_LB"),
              std::string::npos);
    // The container takes the wide banner's 728 by 90 in place of the 300 by 250 used at phone
    // width.
    EXPECT_EQ(page->rectAdContainerBelowStage().frame().size, ui::Size(728, 90));
}

// The episode page takes the banner that fits its new width when the size class changes.
TEST_F(EpisodePageTest, ASizeClassChangeLoadsTheBannerForTheNewWidth) {
    auto page = episodePage(episode(podcast("pod"), "e1", "http://h/e1.mp3", 1000));
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("Episoden_Detail_MREC"), std::string::npos);
    window->transitionToSize({1024, 768});
    settle(1);
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("Episoden_Detail_LB"), std::string::npos);
    // Checks that the old tag is gone as well as that the new one is there.
    EXPECT_EQ(page->adTagRectAdBannerBelowStage().find("MREC"), std::string::npos);
}

// The station page has a second banner further down, and both tags must change with the width.
TEST_F(DetailPagesTest, ASizeClassChangeLoadsTheStationsBannersForTheNewWidth) {
    auto page = stationPage(radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}}));
    showInNavigation(page);
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("KEL_iOS_Display_Station_Detail_MREC"),
              std::string::npos);
    EXPECT_NE(page->adTagLeaderBoardBTF().find("KEL_iOS_Display_Station_Detail_LB_SMALL_BTF"),
              std::string::npos);
    window->transitionToSize({1024, 768});
    settle(1);
    EXPECT_NE(page->adTagRectAdBannerBelowStage().find("KEL_iOS_Display_Station_Detail_LB"),
              std::string::npos);
    EXPECT_EQ(page->adTagRectAdBannerBelowStage().find("MREC"), std::string::npos);
    // The phone tag has "LB_SMALL_BTF", which does not contain "LB_BTF", so the old tag cannot
    // satisfy this check.
    EXPECT_NE(page->adTagLeaderBoardBTF().find("KEL_iOS_Display_Station_Detail_LB_BTF"),
              std::string::npos);
    EXPECT_EQ(page->rectAdContainerBelowStage().frame().size, ui::Size(728, 90));
}

// --- the pages' layout through their updates ---

// The station and podcast pages place their module containers by frames while the modules
// size their own content; each update below changes a container's height (a module comes or
// goes, a list grows, a banner answers, the width changes). Each list module must then be as
// tall as its rows, and the layout engine must never meet two required demands on one height
// (it logs each constraint it then skips).
class DetailPagesLayoutTest : public PodcastPageTest {
protected:
    void SetUp() override {
        PodcastPageTest::SetUp();
        // The backend has to run before a page is shown, because a page asks for its banner as it
        // appears and the service address depends on the started server.
        server = std::make_unique<devbackend::Server>(devbackend::Config{});
        ASSERT_TRUE(server->start()) << server->lastError();
        services::MobileAds::sharedInstance().setServiceURL(server->baseUrl() + "/ads");
        // Shorter than the 10 seconds of `bannerAnswered`, so a request without an answer ends as
        // a failed slot before that wait gives up.
        services::MobileAds::sharedInstance().setRequestTimeout(5);
    }
    void TearDown() override {
        // The page goes first, while the server is still running, so that it asks nothing of a
        // server already stopped.
        PodcastPageTest::TearDown();
        services::MobileAds::sharedInstance().setServiceURL("");
        server->stop();
    }
    // One named change to the page; the name goes into the trace, so a failure tells which update
    // caused it.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // Runs each step, lets the page settle, and checks that no conflict was logged and that
    // every list module shown is exactly as tall as its rows.
    void runSteps(DetailsVC& page, const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.run();
            settle(1);
            // The count covers everything logged since the fixture was built, so after one
            // conflict the following steps fail too; the first failing step is the one to look at.
            EXPECT_EQ(conflicts(), 0) << lastConflict();
            // Collected anew after each step, because steps show and hide modules.
            for (ui::View* module : listModules(page.scrollView())) {
                auto& table = dynamic_cast<ui::TableView&>(*module->subviews().front());
                EXPECT_DOUBLE_EQ(module->frame().size.height, table.contentSize().height)
                    << module->accessibilityIdentifier();
            }
        }
    }
    // The module containers shown that hold a list.
    static std::vector<ui::View*> listModules(ui::View& view) {
        std::vector<ui::View*> out;
        for (const auto& sub : view.subviews()) {
            // Skips the whole subtree, as a list inside a hidden container has no height worth
            // checking.
            if (sub->isHidden()) continue;
            const auto& id = sub->accessibilityIdentifier();
            // "Container" has 9 letters, so a longer id has a name in front of it. The test for
            // subviews must stay ahead of `front()`, which is undefined on an empty list.
            if (id.size() > 9 && id.ends_with("Container") && !sub->subviews().empty() &&
                dynamic_cast<ui::TableView*>(sub->subviews().front().get()))
                out.push_back(sub.get());
            for (ui::View* inner : listModules(*sub)) out.push_back(inner);
        }
        return out;
    }
    long conflicts() const {
        return long(std::count_if(log.errors.begin(), log.errors.end(), isConflict));
    }
    std::string lastConflict() const {
        // Searches from the end, so the message shown belongs to the newest conflict; an empty
        // text means there was none.
        auto it = std::find_if(log.errors.rbegin(), log.errors.rend(), isConflict);
        return it == log.errors.rend() ? std::string() : *it;
    }
    static bool isConflict(const std::string& e) {
        // Goes by the wording of the layout engine's message. If that wording changes, this phrase
        // has to follow, or conflicts would go uncounted without a sign.
        return e.find("Unable to simultaneously satisfy constraints") != std::string::npos;
    }
    void post(const char* name, const std::string& subdomain) {
        foundation::NotificationCenter::defaultCenter().post(
            name, nullptr, Value::dictionary({{"subdomain", subdomain}}));
    }
    // The window resized wide (a wide banner, another column width) and back.
    std::vector<Step> resizeSteps() {
        return {{"resized wide",
                 [this] {
                     // This width changes the size class and with it the banner, so the step tests
                     // a new container height together with a new column width.
                     window->transitionToSize({1024, 768});
                 }},
                {"resized back", [this] {
                     window->transitionToSize({390, 844});
                 }}};
    }
    // Waits for the answer to the banner below the stage (it comes over real HTTP).
    static bool bannerAnswered(DetailsVC& page) {
        return foundation::RunLoop::main().runUntil(
            [&] {
                // The slot is fetched on each poll, so one replaced after a resize is followed. A
                // failed banner counts as answered too, since the layout has then taken its final
                // form.
                auto slot = page.bannerBelowStage();
                return slot && (slot->failed() || slot->bannerView()->hasAd());
            },
            10);
    }
    void snapshot(const std::string& name) {
        auto png = ui::Renderer::snapshot(*window, 2)->pngData();
        ASSERT_TRUE(png.ok());
        // The file goes to the test's output directory for viewing and is compared with nothing,
        // unlike the reference pictures.
        std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    }

    std::unique_ptr<devbackend::Server> server;
    // Captures from the fixture's construction, so conflicts in a page's very first layout are
    // counted by the "shown" step.
    testsupport::LogCapture log;
};

// Takes one station page through a chain of updates in which each step builds on the state left by
// those before, so moving a step changes what the later ones test.
TEST_F(DetailPagesLayoutTest,
       TheStationPagesModulesFollowTheirListsThroughItsUpdatesWithoutAConflict) {
    auto b = radio("beta", {{"http://h/beta.mp3", "audio/mpeg", 128}});
    b->setValueForKey("descriptionText",
                      "<p>The news and the <b>best music</b> of the region, around the clock, "
                      "with reports from every town and the weather every half hour.</p>");
    b->setValueForKey("website", "https://beta.example.com/");
    auto page = stationPage(b);
    showInNavigation(page);
    ASSERT_TRUE(page->bannerBelowStage());
    auto song = [&](const std::string& title) {
        auto row = main->insertNewObjectForEntityForName("Song");
        row->setValueForKey("title", Value(title));
        row->setValueForKey("artist", Value("Artist of " + title));
        return row;
    };
    std::vector<store::ManagedObjectPtr> songs;
    // The steps capture locals by reference; they run inside this test, while `page`, `songs` and
    // `b` still exist.
    std::vector<Step> steps = {
        {"shown", [] {}},
        {"banners answered", [&] { EXPECT_TRUE(bannerAnswered(*page)); }},
        {"similar stations arrive",
         [&] {
             // Both the stations and the fetched flag are in place before the post, since the
             // notification brings only the station's subdomain.
             b->setValueForKey("similarStations", std::vector<store::ManagedObjectPtr>{
                                                      radio("s1", {}), radio("s2", {})});
             b->setValueForKey("similarStationsFetched", true);
             post("SimilarStationsUpdated", "beta");
         }},
        {"family stations arrive",
         [&] {
             b->setValueForKey("familyStations", std::vector<store::ManagedObjectPtr>{
                                                     radio("f1", {}), radio("f2", {})});
             post("FamilyStationsUpdated", "beta");
         }},
        {"its podcasts arrive",
         [&] {
             b->setValueForKey("familyPodcasts",
                               std::vector<store::ManagedObjectPtr>{podcast("p1"), podcast("p2")});
             post("FamilyPodcastsUpdated", "beta");
         }},
        {"a sponsored station arrives, revealed",
         [&] {
             // The sponsor is found by this flag on its row; the notification carries no station
             // at all.
             radio("sponsor", {})->setValueForKey("isRadioDetailsSponsoredStation", true);
             foundation::NotificationCenter::defaultCenter().post("RadioDetailsSponsorUpdate");
         }},
        {"it plays",
         [&] {
             // The status is set on the row and sent in the notification, so the page meets the
             // same value whichever it reads.
             b->setValueForKey("streamPlayingStatus", 2LL);
             foundation::NotificationCenter::defaultCenter().post(
                 PlayerNotification::StreamStatusChanged, nullptr,
                 Value::dictionary({{"subdomain", "beta"}, {"streamStatus", 2LL}}));
         }},
        {"its first song is played",
         [&] {
             songs = {song("One")};
             b->setValueForKey("playlist", songs);
             post("TNRPlaylistSavedNotification", "beta");
         }},
        {"two more songs",
         [&] {
             // New songs go in front, so the list reads Three, Two, One, and the module has to
             // grow from one row to three.
             songs.insert(songs.begin(), {song("Three"), song("Two")});
             b->setValueForKey("playlist", songs);
             post("TNRPlaylistSavedNotification", "beta");
         }},
        {"the description opened", [&] { page->stationInfoVC().expandInfo(true, true); }},
        {"scrolled to the end",
         [&] {
             auto& scroll = page->scrollView();
             // A page shorter than the view would give a negative distance, which the maximum
             // turns into 0.
             scroll.setContentOffset(
                 {0, std::max(0.0, scroll.contentSize().height - scroll.bounds().height())});
         }},
        {"scrolled back",
         [&] {
             page->scrollView().setContentOffset({0, 0});
         }},
    };
    for (auto& step : resizeSteps()) steps.push_back(step);
    steps.push_back(
        {"the similar stations and its podcasts go", [&] {
             // Both relations are emptied before either notification is posted, so the two modules
             // go in one step and the layout must close both gaps.
             b->setValueForKey("similarStations", std::vector<store::ManagedObjectPtr>{});
             b->setValueForKey("familyPodcasts", std::vector<store::ManagedObjectPtr>{});
             post("SimilarStationsUpdated", "beta");
             post("FamilyPodcastsUpdated", "beta");
         }});
    runSteps(*page, steps);
    // Of the modules added above, those not emptied again must still be there after the resizes
    // and the removal.
    EXPECT_FALSE(page->songsContainer().isHidden());
    EXPECT_FALSE(page->familyStationsContainer().isHidden());
    EXPECT_FALSE(page->sponsoredPlayableContainer().isHidden());
    EXPECT_TRUE(page->similarStationsContainer().isHidden());
    // Pictured once the banners asked for at the last width have answered.
    page->scrollView().setContentOffset({0, 0});
    EXPECT_TRUE(bannerAnswered(*page));
    settle(1);
    snapshot("station_page_updated");
}

// The same chain for the podcast page, whose own episode list grows from 1 row to many while
// banner, description and width change around it.
TEST_F(DetailPagesLayoutTest,
       ThePodcastPagesModulesFollowTheirListsThroughItsUpdatesWithoutAConflict) {
    auto p = podcast("pod");
    p->setValueForKey("descriptionText",
                      "<p>Conversations about <b>science</b> and the city, every week with a "
                      "guest from the university and questions from the listeners.</p>");
    episode(p, "e1", "http://h/e1.mp3", 1000);
    p->setValueForKey("numberEpisodes", 1LL);
    auto page = podcastPage(p);
    ASSERT_TRUE(page->bannerBelowStage());
    // Adds the episodes `from` to `to`, both included, and stores `to` as the total, so each call
    // must start right after the last episode: 1 exists, then 2 to 3, then 4 to 30.
    auto newEpisodes = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            episode(p, "e" + std::to_string(i), "http://h/e.mp3", 1000 + i);
        p->setValueForKey("numberEpisodes", (long long)to);
        foundation::NotificationCenter::defaultCenter().post(
            "PodcastEpisodesSaved", nullptr,
            Value::dictionary({{"PodcastIds", Value::array({"pod"})}}));
        // Reloads by hand after the notification, so the table's height is measured with the new
        // rows.
        page->episodesListModule()->tableView().reloadData();
    };
    std::vector<Step> steps = {
        {"shown", [] {}},
        {"banner answered", [&] { EXPECT_TRUE(bannerAnswered(*page)); }},
        {"two new episodes", [&] { newEpisodes(2, 3); }},
        {"many new episodes", [&] { newEpisodes(4, 30); }},
        {"pictured", [&] { snapshot("podcast_page_new_episodes"); }},
        {"similar podcasts arrive",
         [&] {
             // Three more podcasts are enough for this step; they are not linked to the page's
             // podcast, and the reload makes the list measure itself again.
             for (const char* sub : {"q1", "q2", "q3"}) podcast(sub);
             page->episodesListModule()->tableView().reloadData();
         }},
        {"an episode plays",
         [&] {
             foundation::NotificationCenter::defaultCenter().post(
                 PlayerNotification::StreamStatusChanged, nullptr,
                 Value::dictionary({{"subdomain", "pod"}, {"streamStatus", 2LL}}));
         }},
        {"the description opened", [&] { page->podcastInfoVC().expandInfo(true, true); }},
        {"scrolled to the end",
         [&] {
             auto& scroll = page->scrollView();
             scroll.setContentOffset(
                 {0, std::max(0.0, scroll.contentSize().height - scroll.bounds().height())});
         }},
        {"scrolled back",
         [&] {
             page->scrollView().setContentOffset({0, 0});
         }},
    };
    // Appended last, so the resizes meet the page with its long list and the opened description.
    for (auto& step : resizeSteps()) steps.push_back(step);
    runSteps(*page, steps);
    // The return to phone width asks for a banner again, so the picture waits for that answer and
    // then for the layout.
    EXPECT_TRUE(bannerAnswered(*page));
    settle(1);
    snapshot("podcast_page_updated");
}

}  // namespace
}  // namespace tunora::testing
