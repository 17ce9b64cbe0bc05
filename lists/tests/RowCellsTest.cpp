// What the rows show: texts, badges, download and play state, edit-mode visibility, the live
// position line of the playing episode and the football rows' state by kick-off.
#include <fstream>
#include <functional>

#include "../../catalogue/tests/MirrorTestSupport.h"
#include "ListTestSupport.h"
#include "football/Match.h"
#include "football/Strapi.h"
#include "football/Team.h"
#include "foundation/Bundle.h"
#include "foundation/JSON.h"
#include "foundation/UserDefaults.h"
#include "lists/BundesligaListCell.h"
#include "lists/EpisodeListCell.h"
#include "lists/ModuleHeaderView.h"
#include "lists/PodcastListCell.h"
#include "lists/ProgressCircleView.h"
#include "lists/StationListCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/AlarmManager.h"
#include "playback/PlayerNotifications.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/Formatter.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "ui/AnimationView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/Renderer.h"
#include "ui/Switch.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Writes what `view` shows to a PNG beside the test binary, for looking at.
void writePicture(ui::View& view, const std::string& name) {
    // ASSERT_TRUE returns from this helper alone, so a failed encoding is recorded under the
    // picture's name while the calling test carries on. The bytes are read below only once ok()
    // held.
    auto png = ui::Renderer::snapshot(view, 2)->pngData();
    ASSERT_TRUE(png.ok()) << name;
    std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
}

// Fixture for the row tests. A test inserts objects into main with episode() or station(), saves
// where the list needs stored data, shows the module holding them and reads the finished cell back
// through row(). Images, language, player and user defaults are process-wide, so SetUp pins the
// first two and TearDown takes back the others.
class RowCellsTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        // The tests compare with English literals such as "Played", "5 min left" and "3 new", so
        // the language must not follow the machine.
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"en"});
    }
    // Runs after a test that stopped at a failed ASSERT as well, so a player or a defaults value
    // set by one test does not reach the next.
    void TearDown() override {
        // PositionUpdateTouchesOnlyThePlayingRow installs a recording player and does not remove
        // it itself.
        Player::setSharedInstanceForTesting(nullptr);
        auto& d = foundation::UserDefaults::standardUserDefaults();
        for (const char* key :
             {Strapi::kMatchesDataKey, Strapi::kConferenceDateKey, "BundesligaTimeModus"})
            d.removeObjectForKey(key);
        ListTest::TearDown();
    }
    // Inserts an episode without saving; the caller saves when the list needs it. The extra values
    // are applied after id and title, in the given order, so a pair naming one of those two would
    // replace it.
    store::ManagedObjectPtr episode(const std::string& id, const std::string& title,
                                    std::initializer_list<std::pair<const char*, Value>> values) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value(id));
        e->setValueForKey("title", Value(title));
        for (const auto& [k, v] : values) e->setValueForKey(k, v);
        return e;
    }
    // Makes a long episode list from ready-made rows. The default list type 21 is the plain case
    // here; type 6 is passed for the download rows. An empty vector still gives a module whose
    // text methods can be called.
    std::shared_ptr<PlayableTableVC> episodeList(std::vector<store::ManagedObjectPtr> rows,
                                                 long long listType = 21) {
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(listType);
        module->setModuleContentType(3);
        module->setListName("Episodes");
        module->setFetchLimit(100);
        module->setIsLongVersion(true);
        // The rows are handed over directly, in the order of the vector, so index 0 in row() is
        // the first episode passed in.
        module->setPlayableElements(PlayableElements(std::move(rows)));
        return module;
    }
    // Lays the module out first so that the table has made its cells, then looks in section 0. The
    // cast gives null for a missing cell and for one of another kind, so callers assert before
    // use. The pointer does not own the cell: fetch it again after reloadData().
    template <class Cell>
    Cell* row(PlayableTableVC& module, long index) {
        module.view()->layoutIfNeeded();
        return dynamic_cast<Cell*>(module.tableView().cellForRowAtIndexPath({0, index}).get());
    }
};

TEST_F(RowCellsTest, EpisodeSubtitleByPosition) {
    auto module = show(episodeList({}));
    // Every case is published at the clock's current time, so the date part is the relative word
    // and no calendar date.
    const std::string day = "Today";
    // Durations are minutes and seconds, positions are seconds. "10:00" is 600, so position 300
    // leaves 300 and reads "5 min left", while 595 leaves 5 and already reads "Played". The
    // completed flag wins over a position of 10. An empty duration gives the day alone, even at
    // position 120; "0" and "garbage" keep the three-space separator with nothing behind it.
    struct Case {
        const char* duration;
        long long position;
        bool completed;
        long long listType;
        std::string expected;
    } cases[] = {
        {"10:00", 0, false, 21, day + "   10 min"},
        {"10:00", 300, false, 21, day + "   5 min left"},
        {"10:00", 595, false, 21, day + "   Played"},
        {"10:00", 10, true, 21, day + "   Played"},
        {"0", 0, false, 21, day + "   "},
        {"", 120, false, 21, day},
        {"garbage", 30, false, 21, day + "   "},
        {"10:00", 0, false, 6, day + "   10 min   " + "Download running"},
    };
    // All the episodes go into the same context, so the counter gives each its own id.
    int n = 0;
    for (const auto& c : cases) {
        auto e = episode("sub-" + std::to_string(n++), "E",
                         {{"published", foundation::Clock::current().now()},
                          {"duration", c.duration},
                          {"lastPlayedPosition", c.position},
                          {"completed", c.completed}});
        // The type is switched on the one shown module before each call. The last case repeats the
        // first one's duration and position, so its added "Download running" comes from type 6 and
        // from no value of the episode.
        module->setModuleListType(c.listType);
        EXPECT_EQ(module->publishedDateAndDurationStringForEpisode(e), c.expected)
            << c.duration << " at " << c.position << " in type " << c.listType;
    }
}

// Plays through the moment a download ends: the episode is already stored as downloaded while the
// module still lists its id as downloading. The fill that meets both starts the animation and
// drops the id, and dropping it is what keeps later fills still.
TEST_F(RowCellsTest, DownloadFinishAnimationRunsOnceFromFrame14) {
    auto e = episode("dl", "Downloaded", {{"downloaded", true}});
    save();
    auto module = show(episodeList({e}));
    // show() has already filled the row without this id, so the reload below is the fill that sees
    // the download as just finished.
    module->addDownloadingEpisode("dl");
    module->tableView().reloadData();
    auto* cell = row<EpisodeListCell>(*module, 0);
    ASSERT_TRUE(cell);
    auto animation = cell->downloadButton().animation();
    ASSERT_TRUE(animation);
    const double total = cell->downloadButton().totalFrames();
    // Keeps the division below away from zero and frame 14 inside the animation.
    ASSERT_GT(total, 14);
    EXPECT_TRUE(animation->isAnimationPlaying());
    // Progress is a fraction of the whole run: with 56 frames, for example, frame 14 would be
    // 0.25. The tolerance allows a deviation of two hundredths of the run.
    EXPECT_NEAR(animation->currentProgress(), 14 / total, 0.02);
    // An id left in here would make the next reload look like another finished download.
    EXPECT_TRUE(module->downloadingEpisodes().empty());
    // Gives the animation time to reach its last frame, so the reload afterwards is checked from
    // the finished state.
    settle(3);
    EXPECT_DOUBLE_EQ(animation->currentProgress(), 1.0);
    // The next fill shows it full without playing again.
    module->tableView().reloadData();
    // The reload may have put another cell in this place, so the earlier pointer is not used
    // again.
    cell = row<EpisodeListCell>(*module, 0);
    EXPECT_FALSE(cell->downloadButton().animation()->isAnimationPlaying());
    EXPECT_DOUBLE_EQ(cell->downloadButton().animation()->currentProgress(), 1.0);
    EXPECT_TRUE(cell->downloadProgressView().isHidden());
}

// The ring takes the stored downloadProgress as it is: 0.4 in the episode is 0.4 in the view, with
// no scaling to percent.
TEST_F(RowCellsTest, DownloadingRowShowsItsRing) {
    auto e = episode("running", "Running", {{"downloading", true}, {"downloadProgress", 0.4}});
    save();
    auto module = show(episodeList({e}));
    auto* cell = row<EpisodeListCell>(*module, 0);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->downloadProgressView().isHidden());
    EXPECT_DOUBLE_EQ(cell->downloadProgressView().progress(), 0.4);
}

// Shows the same favourite podcast with three new episodes in two list types. Type 21 gives the
// badge "3 new"; type 5 hides the badge and has the download switch instead.
TEST_F(RowCellsTest, NewEpisodesBadgeOfFavouritesButNotInDownloads) {
    auto podcast = station("pod", "Podcast", true);
    for (int i = 0; i < 3; ++i) {
        auto e = episode("new-" + std::to_string(i), "New", {{"isNew", true}});
        // The badge belongs to the podcast row, so the episodes must be tied to the podcast to be
        // counted there.
        e->setValueForKey("station", podcast);
    }
    em->favoritePodcasts()->addObject(podcast);
    save();
    // The stored data stays the same for both passes, so a difference between the rows comes from
    // the list type.
    for (long long type : {21LL, 5LL}) {
        auto module = stationList({podcast});
        module->setModuleContentType(2);
        module->setModuleListType(type);
        show(module);
        auto* cell = row<PodcastListCell>(*module, 0);
        ASSERT_TRUE(cell) << type;
        if (type == 5) {
            EXPECT_TRUE(cell->flagContainer().isHidden());
            EXPECT_TRUE(cell->hasDownloadSwitch());
        } else {
            EXPECT_FALSE(cell->flagContainer().isHidden());
            EXPECT_EQ(cell->flagLabel().text(), "3 new");
        }
    }
}

TEST_F(RowCellsTest, DownloadedPodcastsCountTheirStoredFilesWithoutReadingThem) {
    auto podcast = station("pod", "Podcast", true);
    auto a = episode("a", "A", {{"downloaded", true}});
    // Only this episode carries stored bytes, 2048 of them, which is why the size in the details
    // line is expected in KB. The second one is still downloading and has no data.
    a->setValueForKey("data", Value(foundation::Data(2048, 7)));
    a->setValueForKey("station", podcast);
    auto b = episode("b", "B", {{"downloading", true}});
    b->setValueForKey("station", podcast);
    save();
    auto module = stationList({podcast});
    module->setModuleContentType(2);
    module->setModuleListType(5);
    show(module);
    auto* cell = row<PodcastListCell>(*module, 0);
    ASSERT_TRUE(cell);
    // The details line is searched for parts and not compared whole, so its other wording may
    // change freely. The full text is printed on failure.
    EXPECT_NE(cell->detailsLabel().text().find("2 "), std::string::npos)
        << cell->detailsLabel().text();
    EXPECT_NE(cell->detailsLabel().text().find("KB"), std::string::npos)
        << cell->detailsLabel().text();
}

// e = editing, s = swiping; what each row kind hides.
TEST_F(RowCellsTest, VisibilityByRowKindEditingAndSwiping) {
    // Only editing without swiping changes a row. With both set, the expectations equal those of a
    // row at rest, because a swipe also puts the row into editing and must not make its buttons
    // vanish. In plain edit mode a station loses its play button but keeps the favourite button,
    // while podcast and episode rows lose theirs and the episode's constant goes from 11 to -60.
    struct Case {
        bool editing, swiping;
        bool stationPlayHidden, stationFavHidden;
        bool podcastFavHidden, episodeButtonsHidden;
        double episodeConstant;
    } cases[] = {
        {false, false, false, false, false, false, 11},
        {true, false, true, false, true, true, -60},
        {true, true, false, false, false, false, 11},
        {false, true, false, false, false, false, 11},
    };
    for (const auto& c : cases) {
        // The cells are made afresh for each case, so no visibility is carried over from the
        // previous combination, and they are not filled from any object.
        StationListCell station(ui::TableViewCellStyle::Default, StationListCell::kIdentifier);
        PodcastListCell podcast(ui::TableViewCellStyle::Default,
                                PodcastListCell::kDownloadIdentifier);
        EpisodeListCell episode(ui::TableViewCellStyle::Default, EpisodeListCell::kIdentifier);
        // No episode fills this cell, so the ring is shown by hand; otherwise its hidden state
        // below would say nothing about editing.
        episode.downloadProgressView().setHidden(false);
        for (PlayableTableCell* cell :
             {static_cast<PlayableTableCell*>(&station), static_cast<PlayableTableCell*>(&podcast),
              static_cast<PlayableTableCell*>(&episode)}) {
            // The swipe is set before the editing state, so the cell already knows of it when edit
            // mode begins.
            cell->setIsSwiping(c.swiping);
            cell->setEditing(c.editing);
        }
        const auto label = ::testing::Message() << "e=" << c.editing << " s=" << c.swiping;
        EXPECT_EQ(station.playButton()->isHidden(), c.stationPlayHidden) << label;
        EXPECT_EQ(station.favButton()->isHidden(), c.stationFavHidden) << label;
        EXPECT_EQ(podcast.favButton().isHidden(), c.podcastFavHidden) << label;
        // The switch and the favourite button share one expectation because they come and go
        // together.
        EXPECT_EQ(podcast.downloadSwitch().isHidden(), c.podcastFavHidden) << label;
        EXPECT_EQ(episode.playButton().isHidden(), c.episodeButtonsHidden) << label;
        EXPECT_EQ(episode.downloadButton().isHidden(), c.episodeButtonsHidden) << label;
        EXPECT_EQ(episode.downloadProgressView().isHidden(), c.episodeButtonsHidden) << label;
        EXPECT_DOUBLE_EQ(episode.infoRightContraint(), c.episodeConstant) << label;
    }
    // A suppressed play button hides the favourite button too, also in edit mode.
    StationListCell alarm(ui::TableViewCellStyle::Default, StationListCell::kIdentifier);
    // The table above has the favourite button visible in edit mode; here it stays hidden, so the
    // suppression wins over editing. It is set before editing starts.
    alarm.setShouldHidePlayButton(true);
    alarm.setEditing(true);
    EXPECT_TRUE(alarm.favButton()->isHidden());
    EXPECT_DOUBLE_EQ(alarm.infoStackHorizontalPlayContraint(), -20);
}

// Fills station rows twice: in a plain list with now-playing information, then in the alarm
// choice, list type 23, where the chosen station gets a checkmark and no favourite button.
TEST_F(RowCellsTest, StationRowsFillAndAlarmChoice) {
    auto a = station("alarm-a", "Alarm A");
    a->setValueForKey("country", Value("Germany"));
    auto g = main->insertNewObjectForEntityForName("Genre");
    g->setValueForKey("name", Value("Pop"));
    // The genre reaches the station through its set relation. The details line puts the country
    // first and the genre after it, hence "Germany, Pop" below.
    a->mutableSetValueForKey("genres").addObject(g);
    // This status is what makes the volume image animate in the first row.
    a->setValueForKey("streamPlayingStatus", Value(2));
    auto b = station("alarm-b", "Alarm B");
    save();
    auto module = stationList({a, b});
    module->setNeedsNowPlaying(true);
    show(module);
    auto* first = row<StationListCell>(*module, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->detailsLabel().text(), "Germany, Pop");
    EXPECT_FALSE(first->playButton());  // stations play by their tap
    EXPECT_TRUE(first->favButton());
    EXPECT_TRUE(first->volumeImage().isAnimating());

    // Set before the list is shown, since the rows take their checkmark while they are filled.
    // "alarm-b" is the second station, so row 1 is checked and row 0 is not.
    AlarmManager::sharedInstance().setCurrentAlarmSubdomain("alarm-b");
    auto choice = stationList({a, b});
    choice->setModuleListType(23);
    show(choice);
    auto* chosen = row<StationListCell>(*choice, 1);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    // The button is absent here, a null pointer, and not merely hidden as in the visibility test.
    EXPECT_FALSE(chosen->favButton());
    EXPECT_EQ(row<StationListCell>(*choice, 0)->accessoryType(),
              ui::TableViewCellAccessoryType::None);
    // The manager is shared by the whole process, so the choice is cleared for the tests that
    // follow.
    AlarmManager::sharedInstance().setCurrentAlarmSubdomain(std::nullopt);
}

// Two kinds of unusable colour: "#zz1122" has the right length but digits that are not
// hexadecimal, and "blue" is a name. Each falls back by itself, the background to grey0 and the
// text to grey100, and the badge is not lost with them.
TEST_F(RowCellsTest, SponsoredColoursThatAreNoHexKeepTheStandardColours) {
    auto s = station("sponsor", "Sponsor");
    s->setValueForKey("isRadioDiscoverSponsoredStation", Value(true));
    s->setValueForKey("sponsoredBackgroundColor", Value("#zz1122"));
    s->setValueForKey("sponsoredTextColor", Value("blue"));
    s->setValueForKey("sponsoredText", Value("Ad"));
    save();
    auto module = stationList({s});
    module->setModuleListType(9);
    show(module);
    auto* cell = row<StationListCell>(*module, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->contentView()->backgroundColor(), UIColorRadio::grey0Color());
    EXPECT_EQ(cell->titleLabel().textColor(), UIColorRadio::grey100Color());
    EXPECT_FALSE(cell->flagContainer().isHidden());  // the badge still shows
    EXPECT_EQ(cell->flagLabel().text(), "Ad");
}

// The sponsored row's badge takes its text's width whenever the row is laid out: a row laid
// out first before it had its width (a page still being made on a first start) and again at
// its width shows the whole badge, and laying it out again does not widen it.
TEST_F(RowCellsTest, TheSponsoredBadgeKeepsItsTextsWidthOverEveryLayout) {
    // Valid colours and a short badge text, so the test is about widths alone. The station is
    // saved once and shown at both window sizes.
    auto s = station("sponsor", "Sponsor");
    s->setValueForKey("isRadioDiscoverSponsoredStation", Value(true));
    s->setValueForKey("sponsoredBackgroundColor", Value("#1E6FD9"));
    s->setValueForKey("sponsoredTextColor", Value("#FFFFFF"));
    s->setValueForKey("sponsoredText", Value("Anzeige"));
    save();
    // The first size is narrow and upright, the second wide, and a fresh module is built for each.
    // SCOPED_TRACE adds the width to every failure inside.
    for (ui::Size screen : {ui::Size{390, 844}, ui::Size{1000, 700}}) {
        SCOPED_TRACE(screen.width);
        window->setFrame({0, 0, screen.width, screen.height});
        auto module = stationList({s});
        module->setModuleListType(10);
        show(module);
        auto* cell = row<StationListCell>(*module, 0);
        ASSERT_TRUE(cell);
        ASSERT_FALSE(cell->flagContainer().isHidden());
        auto& badge = cell->flagLabel();
        // Offers far more width than the text can use, so the result is what the text itself needs
        // at a height of 18.
        const double textWidth = badge.sizeThatFits({1e6, 18}).width;
        // Kept before the row is squeezed to 0 and then to 60, so that its real frame can be put
        // back afterwards.
        const auto full = cell->frame();
        for (double width : {0.0, 60.0}) {
            cell->setFrame({full.minX(), full.minY(), width, full.height()});
            cell->layoutIfNeeded();
        }
        cell->setFrame(full);
        cell->layoutIfNeeded();
        EXPECT_FALSE(badge.isTruncated()) << badge.frame().width() << " for " << textWidth;
        const double width = badge.frame().width();
        // At least the text's width and not exactly that, which leaves room for padding in the
        // badge.
        EXPECT_GE(width, textWidth);
        // setNeedsLayout is needed in each pass, because layoutIfNeeded does nothing on a view
        // that is already laid out. A badge adding, say, 8 points to its own last width would be
        // 24 wider after the three passes.
        for (int pass = 0; pass < 3; ++pass) {
            cell->setNeedsLayout();
            cell->layoutIfNeeded();
        }
        EXPECT_DOUBLE_EQ(badge.frame().width(), width) << "the badge grew with each layout";
        // The container carries the badge, so it must follow the label's width exactly.
        EXPECT_DOUBLE_EQ(cell->flagContainer().frame().width(), width);
        writePicture(*window, "sponsored_badge_" + std::to_string(int(screen.width)));
    }
}

TEST_F(RowCellsTest, PositionUpdateTouchesOnlyThePlayingRow) {
    auto playing = episode("p", "Playing", {{"duration", "10:00"}});
    auto other = episode("o", "Other", {{"duration", "10:00"}});
    save();
    // The playing episode is placed second, so an update that simply went to the first row would
    // be noticed.
    auto module = show(episodeList({other, playing}));
    ASSERT_TRUE(module->listensToPlayPositionUpdates());
    // Installed after the list is shown. The player names the playing episode, and that is how the
    // module can tell which of the two rows the position belongs to.
    auto player = std::make_shared<testing::RecordingPlayer>();
    player->episode = playing;
    Player::setSharedInstanceForTesting(player);
    streamStatus = 2;
    auto* otherRow = row<EpisodeListCell>(*module, 0);
    auto* playingRow = row<EpisodeListCell>(*module, 1);
    ASSERT_TRUE(otherRow && playingRow);
    // Both labels get texts that no fill would produce. After the notification the other row must
    // still have its marker and the playing row must have lost its own, so a reload of the whole
    // table would fail the test.
    otherRow->detailsLabel().setText("untouched");
    playingRow->detailsLabel().setText("stale");
    foundation::NotificationCenter::defaultCenter().post(PlayerNotification::PlaybackPositionUpdate,
                                                         nullptr);
    // Lets the notification's work finish before the labels are read.
    settle();
    EXPECT_EQ(otherRow->detailsLabel().text(), "untouched");
    EXPECT_NE(playingRow->detailsLabel().text(), "stale");
    // A deactivated module must stop listening, or it would go on updating rows nobody sees.
    module->deactivateController();
    EXPECT_FALSE(module->listensToPlayPositionUpdates());
}

// Fixture for football rows, whose content comes from two places joined by the match id "4711":
// the kick-off from the match JSON in the user defaults, the score and the finished flag from the
// stored station. showMatch() writes both, shows the list and returns its first row.
class FootballRowsTest : public RowCellsTest {
protected:
    // Stores one match kicking off at `kickOff` (or with an unreadable kick-off) and shows the
    // football list; the row of that match.
    BundesligaListCell* showMatch(
        std::optional<double> secondsFromNow, const std::string& startText = "",
        const std::function<void(store::ManagedObject&)>& adjust = nullptr) {
        // A given offset replaces the text. Passing nullopt sends the text through unchanged,
        // which is how a kick-off that cannot be read gets in.
        std::string start = startText;
        if (secondsFromNow) {
            // Negative offsets lie in the past: -7200 is a kick-off two hours ago.
            const auto date =
                foundation::Clock::current().now().dateByAddingTimeInterval(*secondsFromNow);
            start = Formatter::timezoneUTCinISO8601format(date);
        }
        // All translations are empty, so the plain team names are what the row can show.
        NameTranslation none("", "", "", "", "", "", "", "", "", "", "");
        Match match(1, "Match", "s", "", start, "l", "live", 12, std::nullopt, "4711",
                    Team(1, "Kanalstadt", none, "", "", "", "", ""),
                    Team(2, "Bergdorf", none, "", "", "", "", ""));
        foundation::UserDefaults::standardUserDefaults().setObject(
            Value(foundation::json::write(Value::array({match.encoded()}))),
            Strapi::kMatchesDataKey);
        // The station has no kick-off of its own; its matchId must equal the id given to the Match
        // above for the row to find one.
        auto m = station("match", "Kanalstadt – Bergdorf");
        m->setValueForKey("isBundesliga", Value(true));
        m->setValueForKey("matchId", Value("4711"));
        m->setValueForKey("matchScoreHomeTeam", Value(2));
        m->setValueForKey("matchScoreAwayTeam", Value(1));
        // Runs after the defaults and before the save, so a test can overwrite the 2 - 1 score or
        // set the finished flag and have it fetched with the rest.
        if (adjust) adjust(*m);
        save();
        module = PlayableTableVC::instantiate();
        module->setIsLongVersion(true);
        module->setFetchEntityName("Station");
        // The list fetches its rows instead of being handed them, so the station appears because
        // isBundesliga was set and saved above.
        module->setFetchPredicate(
            store::Predicate::predicateWithFormat("isBundesliga = %@", {Value(true)}));
        module->setSortDescriptors({store::SortDescriptor("matchId", true)});
        module->setIsBundesliga(true);
        module->setFetchLimit(10000);
        module->setModuleContentType(1);
        module->setModuleListType(31);
        show(module);
        return row<BundesligaListCell>(*module, 0);
    }
    // Held by the fixture because showMatch() returns a plain pointer into this module's table; a
    // local module would take the cell with it.
    std::shared_ptr<PlayableTableVC> module;
};

// Two hours is within the three-hour limit: play button, live mark and score show, and the
// kick-off time gives way to the score.
TEST_F(FootballRowsTest, LiveTwoHoursAfterKickOff) {
    auto* cell = showMatch(-2 * 3600.0);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->playButton().isHidden());
    EXPECT_FALSE(cell->liveStack().isHidden());
    EXPECT_FALSE(cell->score().isHidden());
    EXPECT_TRUE(cell->matchTime().isHidden());
    EXPECT_EQ(cell->score().text(), "2 - 1");
    EXPECT_EQ(cell->homeTeam().text(), "Kanalstadt");
}

// 10801 seconds after kick-off, the first whole second past the limit. The score stays while the
// play button and live mark go.
TEST_F(FootballRowsTest, FinalThreeHoursAndASecondAfterKickOff) {
    auto* cell = showMatch(-(3 * 3600.0 + 1));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->playButton().isHidden());
    EXPECT_TRUE(cell->liveStack().isHidden());
    EXPECT_FALSE(cell->score().isHidden());
}

// The teaser's card says "over" at three hours to the second; the row must say the same.
TEST_F(FootballRowsTest, OverAtExactlyThreeHoursAsTheTeaserCardIs) {
    // Exactly 10800 seconds: the limit itself counts as over, so a row is live only while less
    // than three hours have passed.
    auto* cell = showMatch(-3 * 3600.0);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->playButton().isHidden());
    EXPECT_TRUE(cell->liveStack().isHidden());
    EXPECT_FALSE(cell->score().isHidden());
}

// One hour after kick-off the time alone would make the row live. The finished flag overrules it,
// and the score is kept as the result.
TEST_F(FootballRowsTest, AFinishedMatchIsNotLiveWithinThreeHours) {
    auto* cell = showMatch(-3600.0, "", [](store::ManagedObject& m) {
        m.setValueForKey("matchIsFinished", Value(true));
    });
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->playButton().isHidden());
    EXPECT_TRUE(cell->liveStack().isHidden());
    EXPECT_TRUE(cell->LivePlayCTA().isHidden());
    EXPECT_FALSE(cell->score().isHidden());
    EXPECT_EQ(cell->score().text(), "2 - 1");
}

TEST_F(FootballRowsTest, TheLiveModeStillWinsOverTheFinishedFlag) {
    // The time modes apply in debug runs and on test devices only.
    TNRAnalyticsHelper::Options device;
    // Without this the mode stored below would be ignored and the finished flag would decide.
    device.debugRun = true;
    // Must be in place before showMatch(), because the row settles its state while it is filled.
    TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<TNRAnalyticsHelper>(device));
    foundation::UserDefaults::standardUserDefaults().setObject(Value("BundesligaTimeModusLive"),
                                                               "BundesligaTimeModus");
    auto* cell = showMatch(-3600.0, "", [](store::ManagedObject& m) {
        m.setValueForKey("matchIsFinished", Value(true));
    });
    // Put back before the assertion, since a failing ASSERT_TRUE leaves the test at once and would
    // leave the debug helper to later tests.
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->playButton().isHidden());
    EXPECT_FALSE(cell->liveStack().isHidden());
}

// Null scores are not zeros: the row shows a single dash in place of "0 - 0", and the label stays
// visible because the match is under way.
TEST_F(FootballRowsTest, AnAbsentScoreShowsADash) {
    auto* cell = showMatch(-2 * 3600.0, "", [](store::ManagedObject& m) {
        m.setValueForKey("matchScoreHomeTeam", Value());
        m.setValueForKey("matchScoreAwayTeam", Value());
    });
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->score().isHidden());
    EXPECT_EQ(cell->score().text(), "–");
}

// A kick-off that cannot be parsed counts as still to come, so there is nothing to play and no
// score. The time label is visible but empty; the raw text "next saturday" must not appear in it.
TEST_F(FootballRowsTest, UnreadableKickOffIsNotStarted) {
    auto* cell = showMatch(std::nullopt, "next saturday");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->playButton().isHidden());
    EXPECT_TRUE(cell->score().isHidden());
    EXPECT_FALSE(cell->matchTime().isHidden());
    EXPECT_EQ(cell->matchTime().text(), "");
}

// A module's name gets the header's width beside "show all" (a fixed-width show-all label cut
// "Recently played stations" short on a phone-wide header); a long show-all text is capped.
TEST_F(RowCellsTest, ATwoLineNameKeepsTheNowPlayingLineInsideItsRow) {
    // A long name, a details line and a song together ask for the most height a station row needs,
    // so a row that is too low shows up as overlap or overflow.
    auto s = station("long-name", "Radio Station With A Two-Line Name");
    s->setValueForKey("country", Value("Germany"));
    s->setValueForKey("nowPlaying", Value("Some Artist - A Song With A Title"));
    save();
    for (ui::Size screen : {ui::Size{390, 844}, ui::Size{1000, 700}}) {
        SCOPED_TRACE(screen.width);
        window->setFrame({0, 0, screen.width, screen.height});
        auto module = stationList({s});
        module->setNeedsNowPlaying(true);
        show(module);
        auto* cell = row<StationListCell>(*module, 0);
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        writePicture(*window, "station_row_two_lines_" + std::to_string(int(screen.width)));
        EXPECT_FALSE(cell->titleLabel().isTruncated());
        // Both rectangles are converted to the cell's coordinates, because frames count from their
        // own superviews and could not be compared otherwise.
        const auto details =
            cell->detailsLabel().convertRectToView(cell->detailsLabel().bounds(), cell);
        const auto song = cell->nowPlayingContainer().convertRectToView(
            cell->nowPlayingContainer().bounds(), cell);
        EXPECT_FALSE(cell->nowPlayingContainer().isHidden());
        // The song may begin where the details end but not above it, and it must end within the
        // row. The title is checked at the top edge too, since content that is too tall can also
        // stick out there.
        EXPECT_GE(song.minY(), details.maxY());
        EXPECT_LE(song.maxY(), cell->bounds().height());
        EXPECT_GE(cell->titleLabel().frame().minY(), 0);
    }
}

TEST_F(RowCellsTest, ADownloadRowShowsItsWholeDetailsLineAboveItsButtons) {
    // Type 6 with a completed episode of one hour gives a details line with the day, "Played" and
    // possibly more, above a title long enough to wrap.
    auto e = episode("dl", "An Episode Title Taking Two Lines",
                     {{"published", foundation::Clock::current().now()},
                      {"duration", "1:00:00"},
                      {"completed", true}});
    save();
    for (ui::Size screen : {ui::Size{390, 844}, ui::Size{1000, 700}}) {
        SCOPED_TRACE(screen.width);
        window->setFrame({0, 0, screen.width, screen.height});
        auto module = show(episodeList({e}, 6));
        auto* cell = row<EpisodeListCell>(*module, 0);
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        writePicture(*window, "download_row_" + std::to_string(int(screen.width)));
        // Asserted first because a details line without its text would pass the truncation check
        // for nothing.
        ASSERT_NE(cell->detailsLabel().text().find("Played"), std::string::npos);
        EXPECT_FALSE(cell->detailsLabel().isTruncated()) << cell->detailsLabel().text();
        EXPECT_FALSE(cell->titleLabel().isTruncated());
        // From top to bottom the details must end before the share button starts, and the button
        // must end within the content view.
        EXPECT_LE(cell->detailsLabel().frame().maxY(), cell->shareEpisodeButton().frame().minY());
        EXPECT_LE(cell->shareEpisodeButton().frame().maxY(),
                  cell->contentView()->bounds().height());
    }
}

TEST_F(RowCellsTest, ModuleHeaderNameKeepsTheWidthTheShowAllTextLeaves) {
    // nameWhole says whether the name is expected to fit uncut. The third case has both texts too
    // long, so there only the limits on the two labels are checked.
    struct Case {
        const char* name;
        const char* showAll;
        bool nameWhole;
    };
    for (const Case& c : {Case{"Recently played stations", "Show all", true},
                          Case{"Recently played stations", "Edit", true},
                          Case{"A module name far too long for any header of a phone",
                               "Show all 12345 found items", false}}) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.showAll);
        // The header is laid out by itself, 336 wide, with no module around it. A show-all label
        // at its cap of 150 leaves at most 186 for the name.
        ModuleHeaderView header({0, 0, 336, 60});
        header.nameLabel()->setText(c.name);
        header.showAllLabel()->setText(c.showAll);
        header.layoutIfNeeded();
        const auto name = header.nameLabel()->frame();
        const auto all = header.showAllLabel()->frame();
        EXPECT_LE(name.maxX(), all.minX());
        EXPECT_LE(all.width(), 150);
        // Together with the check above this fixes the label's width: a text needing 60 gets at
        // least 60, and one needing 200 gets exactly 150.
        EXPECT_GE(all.width(),
                  std::min(150.0, header.showAllLabel()->intrinsicContentSize().width));
        if (c.nameWhole) EXPECT_GE(name.width(), header.nameLabel()->intrinsicContentSize().width);
    }
}

}  // namespace
}  // namespace tunora::liststest
