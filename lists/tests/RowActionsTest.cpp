// Row taps, row buttons (through touches on the window), swipe sets and moves.
#include "../../platform/ui/tests/TouchDrag.h"
#include "ListTestSupport.h"
#include "catalogue/PlayingInfo.h"
#include "lists/EpisodeListCell.h"
#include "lists/PodcastListCell.h"
#include "lists/StationListCell.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "playback/PlayerNotifications.h"
#include "services/CustomNativeAd.h"
#include "shell/PlayableDetailsInput.h"
#include "shell/ShellScenes.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "ui/AlertController.h"
#include "ui/ContextualAction.h"
#include "ui/Image.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Tests build rows with episode() or station(), show them in a list and touch them with tap(). The
// outcome is then read from posted notifications, the navigation stack, the recorded requests or
// the stored objects.
class RowActionsTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ShellScenes::registerScenes();
        // The row icons load from here, and the swipe test looks the same images up by name to
        // recognise each action.
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
    }
    // Sends a real touch through the window instead of calling a handler, so the view must be
    // visible and reachable at its centre. Bounds of 40 by 20 at the origin give the point (20,
    // 10), which is then converted to window coordinates.
    void tap(ui::View& view) {
        const auto b = view.bounds();
        const auto p = view.convertPointToView(
            {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window.get());
        window->sendTouch(1, ui::TouchPhase::Began, p);
        // Began and Ended are set 0.05 s apart on the run loop's clock, which makes this a short
        // press without any real waiting.
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle(1);
    }
    // Inserts an episode into the main context without saving it; callers save once their rows are
    // complete. The ID also ends up in the stream URL, so it should be plain text that fits a
    // path.
    store::ManagedObjectPtr episode(const std::string& id, unsigned status = 0) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value(id));
        e->setValueForKey("title", Value("Episode " + id));
        e->setValueForKey("duration", Value("10:00"));
        e->setValueForKey("streamPlayingStatus", Value(static_cast<long long>(status)));
        e->setValueForKey("streamURL", Value("http://127.0.0.1/" + id + ".mp3"));
        // The first call makes the podcast and later calls reuse it, so all episodes built here in
        // one test belong to the same podcast.
        if (!podcast_) podcast_ = station("episodes-pod", "Podcast", true);
        e->setValueForKey("station", podcast_);
        return e;
    }
    // Turns the general list into an episode list by setting content type 3. The list type
    // defaults to 21; a test that needs another list's tap behaviour passes its own. The module is
    // not shown yet, so callers can still configure it.
    std::shared_ptr<PlayableTableVC> episodes(std::vector<store::ManagedObjectPtr> rows,
                                              long long type = 21) {
        auto module = stationList(std::move(rows));
        module->setModuleContentType(3);
        module->setModuleListType(type);
        return module;
    }
    // Lays the list out first so that the cell exists. The result is null when there is no cell at
    // that index or it has another class. It is a bare pointer that owns nothing, so fetch the
    // cell again after anything that may reload the table.
    template <class Cell>
    Cell* row(PlayableTableVC& module, long index) {
        module.view()->layoutIfNeeded();
        return dynamic_cast<Cell*>(module.tableView().cellForRowAtIndexPath({0, index}).get());
    }
    store::ManagedObjectPtr podcast_;
    // The list itself is the bottom of the stack, so a single controller means nothing was pushed
    // and the result is null.
    const ui::ViewController* pushed() {
        return nav->viewControllers().size() > 1 ? nav->topViewController() : nullptr;
    }
    // The scene a pushed screen was made from, by its class.
    static std::string sceneOf(const ui::ViewController* vc) {
        // EpisodeDetailsVC becomes Radio/EpisodeDetails. A null controller gives just "Radio/",
        // which matches no expected scene, and the length check leaves a class named only "VC"
        // whole.
        std::string name = vc ? vc->className() : "";
        if (name.size() > 2 && name.ends_with("VC")) name.resize(name.size() - 2);
        return "Radio/" + name;
    }
};

TEST_F(RowActionsTest, PlayButtonPausesLoadingAndPlayingRowsAndPlaysTheOthers) {
    std::vector<store::ManagedObjectPtr> rows;
    // Each episode's ID is its status as text and the rows are in the same order, so row i has
    // status i and ID "i". The checks below rely on this.
    for (unsigned status : {0u, 1u, 2u, 3u})
        rows.push_back(episode(std::to_string(status), status));
    save();
    auto module = show(episodes(rows));
    const char* expected[] = {PlayRequest::PlayNotification, PlayRequest::PauseNotification,
                              PlayRequest::PauseNotification, PlayRequest::PlayNotification};
    for (long i = 0; i < 4; ++i) {
        // New counters for each row start from zero, so a tap on an earlier row cannot add to this
        // row's counts.
        testing::NotificationCounter play(PlayRequest::PlayNotification);
        testing::NotificationCounter pause(PlayRequest::PauseNotification);
        auto* cell = row<EpisodeListCell>(*module, i);
        ASSERT_TRUE(cell);
        tap(cell->playButton());
        // Comparing as std::string compares the text of the names, not the addresses of the two
        // constants.
        const bool wantPlay = std::string(expected[i]) == PlayRequest::PlayNotification;
        EXPECT_EQ(play.count, wantPlay ? 1 : 0) << "status " << i;
        EXPECT_EQ(pause.count, wantPlay ? 0 : 1) << "status " << i;
        // The last notification is read under the mutex of the counter it belongs to, so the lock
        // has to follow the same choice as the read.
        std::lock_guard<std::mutex> lock(wantPlay ? play.mutex : pause.mutex);
        EXPECT_EQ((wantPlay ? play.last : pause.last).userInfo["episodeId"],
                  Value(std::to_string(i)));
    }
}

TEST_F(RowActionsTest, ContinueListeningTapPlaysAndOpensTheEpisode) {
    auto e = episode("cont");
    save();
    auto module = show(episodes({e}, 2));
    testing::NotificationCounter play(PlayRequest::PlayNotification);
    auto* cell = row<EpisodeListCell>(*module, 0);
    ASSERT_TRUE(cell);
    // Touching the content view, not a button, exercises the row tap, which must have two effects
    // here: one play request and the episode's page.
    tap(*cell->contentView());
    EXPECT_EQ(play.count, 1);
    ASSERT_TRUE(pushed());
    EXPECT_EQ(sceneOf(pushed()), "Radio/EpisodeDetails");
    auto* input = dynamic_cast<const PlayableDetailsInput*>(pushed());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->shownObject(), e);
}

TEST_F(RowActionsTest, DownloadButtonStartsCancelsOrAsksBeforeDeleting) {
    auto fresh = episode("fresh");
    auto running = episode("running");
    running->setValueForKey("downloading", Value(true));
    auto done = episode("done");
    done->setValueForKey("downloaded", Value(true));
    done->setValueForKey("downloadedDate", Value(foundation::Clock::current().now()));
    save();
    auto module = show(episodes({fresh, running, done}));

    testing::NotificationCounter start("TNRStartDownloadNotification");
    tap(row<EpisodeListCell>(*module, 0)->downloadButton());
    settle(2);  // the animation to frame 14, then the request
    EXPECT_EQ(start.count, 1);
    // The list tracks a started download by episode ID, so the entry can be matched again after
    // the rows are reloaded.
    EXPECT_EQ(module->downloadingEpisodes(), std::vector<std::string>{"fresh"});

    testing::NotificationCounter deleted("EpisodeDownloadDeleted");
    // Gives null when nothing is presented or when the presented screen is no alert. The shared
    // pointer keeps the alert alive while its action runs, even if that action dismisses it.
    auto presentedAlert = [&] {
        auto* top = nav->presentedViewController();
        return top ? std::dynamic_pointer_cast<ui::AlertController>(top->shared_from_this())
                   : nullptr;
    };
    tap(row<EpisodeListCell>(*module, 2)->downloadButton());
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    // Order matters below: action 0 confirms the deletion and action 1 cancels it.
    ASSERT_EQ(alert->actions().size(), 2u);
    // Cancelling keeps the download.
    alert->actions()[1]->trigger();
    settle(1);
    EXPECT_TRUE(done->valueForKey("downloaded").boolValue());
    EXPECT_EQ(deleted.count, 0);
    // Confirming deletes it, found by its ID (the rows may have changed meanwhile).
    tap(row<EpisodeListCell>(*module, 2)->downloadButton());
    alert = presentedAlert();
    ASSERT_TRUE(alert);
    module->tableView().reloadData();
    alert->actions()[0]->trigger();
    settle(1);
    EXPECT_FALSE(done->valueForKey("downloaded").boolValue());
    // A deletion by the user has to leave this mark as well as clear the downloaded flag.
    EXPECT_TRUE(done->valueForKey("manuallyDeleted").boolValue());
    EXPECT_EQ(deleted.count, 1);

    // A running download is cancelled without asking. Last: the cancel is stored on the
    // store's own queue, and the rows reload when that arrives, whenever that is.
    tap(row<EpisodeListCell>(*module, 1)->downloadButton());
    // The counter has been running since before the alert, so 2 is one for the confirmed deletion
    // and one for this cancel.
    EXPECT_EQ(deleted.count, 2);
    EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(RowActionsTest, FavouriteButtonTogglesThePodcast) {
    auto podcast = station("fav-pod", "Podcast", true);
    save();
    auto module = stationList({podcast});
    module->setModuleContentType(2);
    show(module);
    auto* cell = row<PodcastListCell>(*module, 0);
    ASSERT_TRUE(cell);
    tap(cell->favButton());
    EXPECT_TRUE(PlayingInfo::isStationBookmark(podcast));
    // The cell is fetched again because the first tap may have reloaded the table and replaced it.
    tap(row<PodcastListCell>(*module, 0)->favButton());
    EXPECT_FALSE(PlayingInfo::isStationBookmark(podcast));
}

TEST_F(RowActionsTest, PodcastPlaylistTapAsksForOneEpisodeOfEachPodcast) {
    auto playlist = station("playlist_morning", "Morning", true);
    auto a = station("pod-a", "A", true);
    auto b = station("pod-b", "B", true);
    playlist->mutableOrderedSetValueForKey("playlistPodcasts").addObject(a);
    playlist->mutableOrderedSetValueForKey("playlistPodcasts").addObject(b);
    save();
    auto module = stationList({playlist});
    module->setModuleContentType(2);
    show(module);
    tap(*row<PodcastListCell>(*module, 0)->contentView());
    // One request for each podcast in the playlist: the tap has to go through the members, and
    // asking twice for the same one would fail the count.
    EXPECT_EQ(recording->count("episodes pod-a 0 1"), 1u);
    EXPECT_EQ(recording->count("episodes pod-b 0 1"), 1u);
    // Only the opened podcast page asks for its own record, once.
    EXPECT_EQ(recording->count("station playlist_morning"), 1u);
    ASSERT_TRUE(pushed());
    EXPECT_EQ(sceneOf(pushed()), "Radio/PodcastDetails");
    auto* input = dynamic_cast<const PlayableDetailsInput*>(pushed());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->shownObject(), playlist);
}

// Which actions a row's swipe offers, by list and content type (from the trailing edge).
TEST_F(RowActionsTest, SwipeSetsPerListType) {
    auto s = station("swipe", "Swipe");
    auto e = episode("swipe-ep");
    save();
    // The images are listed in the order of the configuration's actions. episodeRow picks which of
    // the two stored objects fills the single row, and it must fit the content type.
    struct Case {
        long long type, content;
        bool episodeRow;
        std::vector<std::string> images;
    } cases[] = {
        {21, 1, false, {"swipe_action_like"}},
        {14, 1, false, {"swipe_action_delete", "swipe_action_like"}},
        {5, 2, false, {"swipe_action_delete"}},
        {6, 3, true, {"swipe_action_delete", "playlist-add-swipe"}},
        {24, 3, true, {"playlist-add-swipe"}},
        {21, 2, false, {}},
        {31, 1, false, {}},
    };
    for (const auto& c : cases) {
        // Every case has its own module but shares the two objects. That is fine because the
        // actions are only looked at and not run, so no case changes what the next one sees.
        auto module = stationList({c.episodeRow ? e : s});
        module->setModuleListType(c.type);
        module->setModuleContentType(c.content);
        if (c.type == 31) module->setIsBundesliga(true);
        show(module);
        // Asks the list directly, without a swipe gesture, since only the offered set matters
        // here.
        auto config =
            module->trailingSwipeActionsConfigurationForRowAtIndexPath(module->tableView(), {0, 0});
        std::vector<std::string> images;
        // A missing configuration leaves the vector empty, so it passes for the cases that expect
        // no actions.
        if (config)
            for (const auto& a : config->actions()) {
                // An unknown image stays "?", which keeps the number of actions right and makes
                // the mismatch visible in the failure text.
                std::string name = "?";
                // An action is recognised by comparing its image with each named one. The width is
                // compared first, so images of different width are ruled out without encoding both
                // as PNG. The list also holds images that no case expects, so a wrong action is
                // reported by name.
                for (const char* n :
                     {"swipe_action_like", "swipe_action_liked", "swipe_action_delete",
                      "playlist-add-swipe", "playlist-delete-swipe"})
                    if (a->image() && ui::Image::named(n) &&
                        a->image()->pixelWidth() == ui::Image::named(n)->pixelWidth() &&
                        a->image()->pngData().value() == ui::Image::named(n)->pngData().value())
                        name = n;
                images.push_back(name);
            }
        EXPECT_EQ(images, c.images) << "type " << c.type << " content " << c.content;
    }
}

TEST_F(RowActionsTest, AMoveOntoItselfSavesNothing) {
    auto a = station("move-a", "A");
    auto b = station("move-b", "B");
    em->favoriteStations()->addObject(a);
    em->favoriteStations()->addObject(b);
    save();
    auto module = stationList({});
    module->setPlayableElements(PlayableElements(*em->favoriteStations()));
    module->setModuleListType(3);
    show(module);
    // Created after the setup has been saved and the list shown, so only saves caused by the moves
    // are counted.
    testing::NotificationCounter saved("NSManagedObjectContextDidSaveNotification");
    module->moveRowAtIndexPath(module->tableView(), {0, 1}, {0, 1});
    EXPECT_EQ(saved.count, 0);
    module->moveRowAtIndexPath(module->tableView(), {0, 1}, {0, 0});
    // Moving row 1 to row 0 turns A, B into B, A.
    EXPECT_EQ(em->favoriteStations()->objectAtIndex(0), b);
    // Reading the rows from disk shows that the new order was stored; the check above would also
    // pass for a change held only in memory.
    auto users = rowsOnDisk("User");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->objectsValueForKey("favoriteStations").front()->valueForKey("subdomain"),
              Value("move-b"));
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

TEST_F(RowActionsTest, SponsoredEpisodeNotStoredYetPostsNothingAndIsCreatedToAutoplay) {
    auto sponsor = station("sponsor-pod", "Sponsor", true);
    sponsor->setValueForKey("isPodcastDiscoverSponsoredStation", Value(true));
    // No episode with this ID has been inserted, so the row names an episode the store does not
    // hold yet.
    sponsor->setValueForKey("sponsoredEpisodeId", Value("ep-later"));
    save();
    auto module = stationList({sponsor});
    module->setModuleListType(10);
    module->setModuleContentType(2);
    show(module);
    auto* cell = row<PodcastListCell>(*module, 0);
    ASSERT_TRUE(cell);
    // A hidden button would receive no touch, and the check for no notifications would then pass
    // without testing anything.
    ASSERT_FALSE(cell->playButton().isHidden());
    testing::NotificationCounter play(PlayRequest::PlayNotification);
    testing::NotificationCounter pause(PlayRequest::PauseNotification);
    tap(cell->playButton());
    // Counts cannot be negative, so a sum of 0 means that neither a play nor a pause request went
    // out.
    EXPECT_EQ(play.count + pause.count, 0);
    // The tap itself has to create the episode, and the autoplay mark carries the wish to play on
    // to it in place of a play request.
    auto created = em->episodeForId("ep-later");
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->valueForKey("autoplay").boolValue());
}

}  // namespace
}  // namespace tunora::liststest

namespace tunora::liststest {
namespace {

// Counts the ad's clicks when a screen is about to be pushed.
class ClicksAtPush : public ui::NavigationControllerDelegate {
public:
    // Keeps only a reference, so the ad must outlive this recorder.
    explicit ClicksAtPush(services::CustomNativeAd& ad) : ad_(ad) {}
    void navigationControllerWillShow(ui::NavigationController& nav, ui::ViewController&,
                                      bool) override {
        // Showing the root leaves one controller on the stack and is ignored. With a second one on
        // it, a screen is being pushed, and the clicks logged up to that moment are noted.
        if (nav.viewControllers().size() > 1) clicks.push_back(ad_.callLog().count("performClick"));
    }
    // One entry for each push, holding the number of clicks already reported at that time.
    std::vector<std::size_t> clicks;

private:
    services::CustomNativeAd& ad_;
};

TEST_F(RowActionsTest, ASponsoredTapReportsTheClickBeforeNavigating) {
    // The Subdomain value equals the ID of the station made below, so the ad and the tapped row
    // refer to the same station.
    auto native = std::make_shared<services::CustomNativeAd>(
        "format", "unit",
        std::map<std::string, std::string>{{"Subdomain", "sponsor"}, {"Type", "Station"}},
        std::map<std::string, ui::Image::Ptr>{}, "", "");
    recording->setNativeAdRadioDetailsStation(std::make_shared<TNRSponsoredNativeAd>(native));
    auto sponsor = station("sponsor", "Sponsor");
    sponsor->setValueForKey("isRadioDetailsSponsoredStation", Value(true));
    save();
    auto module = stationList({sponsor});
    module->setModuleListType(9);
    show(module);
    ClicksAtPush recorder(*native);
    // Set only after the list is on screen, so the recorder hears about the tap's navigation and
    // not about the setup.
    nav->setDelegate(&recorder);
    tap(*row<StationListCell>(*module, 0)->contentView());
    // The recorder is a local object while the navigation controller belongs to the fixture, so
    // the delegate is cleared before the recorder goes away.
    nav->setDelegate(nullptr);
    // One entry with the value 1 means one push with the click already logged. A click reported
    // after the push would give 0, and a second push would add another entry.
    EXPECT_EQ(recorder.clicks, std::vector<std::size_t>{1});
    ASSERT_TRUE(pushed());
    EXPECT_EQ(sceneOf(pushed()), "Radio/StationDetails");
    auto* input = dynamic_cast<const PlayableDetailsInput*>(pushed());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->shownObject(), sponsor);
}

}  // namespace
}  // namespace tunora::liststest
