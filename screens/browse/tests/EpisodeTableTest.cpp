// The podcast episode table: its details line, status icons, expanding rows, the play and
// download buttons and the reloads that follow the store.
#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "screens/browse/PodcastEpisodeTableViewCell.h"
#include "screens/browse/PodcastEpisodesTableViewController.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AttributedString.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

namespace tunora::browsetest {
namespace {

using foundation::Value;

// Fixture for the episode table. Tests insert episodes, call save() and then show(), and read the
// rows through cell(). Since episode n is n days old and the newest comes first, row n holds
// episode n as long as a test numbers them from 0 without gaps.
class EpisodeTableTest : public BrowseTest {
protected:
    void TearDown() override {
        // Tests that never show a table have no navigation controller. The controllers are
        // detached and released, and pending work is settled, before the base fixture is taken
        // down.
        if (nav) nav->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        nav.reset();
        table.reset();
        settle();
        BrowseTest::TearDown();
    }
    store::ManagedObjectPtr podcast() {
        // Made on first use and shared by all episodes of a test. Its subdomain "pod" is the one
        // show() gives the table, which ties the two together.
        if (!pod)
            pod = insert(main, "Station",
                         {{"subdomain", Value("pod")},
                          {"name", Value("The Pod")},
                          {"isPodcastStation", Value(true)}});
        return pod;
    }
    // Episode n is n days old (newest first in the table).
    store::ManagedObjectPtr episode(int n, Value duration = Value(), long long status = 0,
                                    bool downloaded = false, std::string description = "About") {
        auto e = insert(
            main, "PodcastEpisode",
            {{"id", Value("e" + std::to_string(n))},
             {"title", Value("Episode " + std::to_string(n))},
             {"contentDescription", Value(description)},
             {"published",
              Value(foundation::Clock::current().now().dateByAddingTimeInterval(-86400.0 * n))},
             {"streamPlayingStatus", Value(status)},
             {"downloaded", Value(downloaded)}});
        // A null duration leaves the attribute unset, which is a different case from a text that
        // cannot be read.
        if (!duration.isNull()) e->setValueForKey("duration", duration);
        e->setValueForKey("station", podcast());
        return e;
    }
    // A failed ASSERT ends this helper only, not the test that called it.
    void save() { ASSERT_TRUE(main->save().ok()); }
    void show() {
        table = std::make_shared<PodcastEpisodesTableViewController>();
        // The context and the subdomain are set before the window takes the controller, so they
        // are in place when the table first appears.
        table->setManagedObjectContext(main);
        table->setPodcastStationSubdomain("pod");
        nav = ui::NavigationController::create(table);
        window->setRootViewController(nav);
        settle(1);
    }
    // Gives null when the row has no cell or one of another type. The pointer does not own the
    // cell, so tests ask again after each tap instead of keeping one across a possible reload.
    PodcastEpisodeTableViewCell* cell(long row) {
        return dynamic_cast<PodcastEpisodeTableViewCell*>(
            table->tableView().cellForRowAtIndexPath({0, row}).get());
    }
    std::shared_ptr<PodcastEpisodesTableViewController> table;
    std::shared_ptr<ui::NavigationController> nav;
    store::ManagedObjectPtr pod;
};

// The same picture: the named image, drawn the same.
bool sameImage(const ui::Image::Ptr& shown, const char* name) {
    auto named = ui::Image::named(name);
    // Two missing images count as the same; one missing and one present do not.
    if (!shown || !named) return !shown && !named;
    // Compares the PNG bytes instead of the pointers, so separate image objects with the same
    // content match. An image that cannot be encoded counts as different.
    auto a = shown->pngData();
    auto b = named->pngData();
    return a.ok() && b.ok() && a.value() == b.value();
}

struct DetailsCase {
    const char* name;
    Value duration;
    bool published;
    std::string expectedPrefix;  // with "{day}" for the relative day
};

TEST_F(EpisodeTableTest, DetailsLineByDurationAndDate) {
    // Taken from the same clock that dates the episodes below, so the expected day name follows
    // the current date.
    const std::string day = Formatter::dayNameRelative(foundation::Clock::current().now());
    const std::string b = " \u2022 ";
    // Each part that is present brings its own separator, so the prefix runs right up to the
    // description. 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence "1:02:05"; 65 gives
    // "1:05". An unreadable duration is left out like a missing one.
    const std::vector<DetailsCase> cases = {
        {"with duration", Value("3725"), true, day + b + "1:02:05" + b},
        {"without duration", Value(), true, day + b},
        {"unreadable duration", Value("abc"), true, day + b},
        {"no date", Value("65"), false, "1:05" + b},
        {"nothing", Value(), false, ""},
    };
    for (const auto& c : cases) {
        auto e = insert(main, "PodcastEpisode",
                        {{"id", Value(c.name)}, {"contentDescription", Value("Text")}});
        if (!c.duration.isNull()) e->setValueForKey("duration", c.duration);
        if (c.published) e->setValueForKey("published", Value(foundation::Clock::current().now()));
        // Called on the class with an unsaved episode, so no table, window or save is needed.
        const auto details = PodcastEpisodesTableViewController::detailsForEpisode(e);
        EXPECT_EQ(details.text, c.expectedPrefix + "Text") << c.name;
        // The length counts bytes of the string, not visible characters, so the bullet counts for
        // more than one.
        EXPECT_EQ(details.prefixLength, c.expectedPrefix.size()) << c.name;
    }
    // "1:99" is read as it reads (99 seconds past a minute), never a crash.
    auto odd = insert(main, "PodcastEpisode", {{"id", Value("odd")}, {"duration", Value("1:99")}});
    // The expected value comes from the same formatter, so this checks that the line follows its
    // reading, including an empty result that must leave no separator behind. There is no date, so
    // no day comes first.
    const auto details = PodcastEpisodesTableViewController::detailsForEpisode(odd);
    EXPECT_EQ(details.text.substr(0, details.prefixLength),
              Formatter::durationsForDurationString("1:99").empty()
                  ? std::string()
                  : Formatter::durationsForDurationString("1:99") + b);
}

TEST_F(EpisodeTableTest, RowsShowTheDayAndDurationDarkAndTheDescriptionGrey) {
    episode(0, Value("60"));
    episode(1);
    save();
    show();
    ASSERT_EQ(table->tableView().numberOfRowsInSection(0), 2);
    auto* first = cell(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel().text(), "Episode 0");
    auto text = first->detailsLabel().attributedText();
    ASSERT_TRUE(text);
    // The description begins here, right after the day and duration. Index 0 therefore lies in the
    // dark part and this index in the grey one.
    const auto prefix = text->string().find("About");
    ASSERT_NE(prefix, std::string::npos);
    EXPECT_EQ(text->attributesAt(0).foregroundColor, UIColorRadio::grey80Color());
    EXPECT_EQ(text->attributesAt(prefix).foregroundColor, UIColorRadio::grey50Color());
    // The collapsed state: two lines and the label for more. Tapping a row reverses both.
    EXPECT_FALSE(first->moreLabel().isHidden());
    EXPECT_EQ(first->detailsLabel().numberOfLines(), 2);
}

TEST_F(EpisodeTableTest, PlayButtonIconsByStatus) {
    // Status 0 and status 3 share the play icon. The index serves as episode number and row, so
    // row 2 has status 2.
    const std::vector<std::pair<long long, const char*>> icons = {{0, "list_play"},
                                                                  {1, "list_loading"},
                                                                  {2, "list_pause"},
                                                                  {3, "list_play"},
                                                                  {4, "x_button"}};
    for (std::size_t i = 0; i < icons.size(); ++i) episode(int(i), Value(), icons[i].first);
    // A sixth episode, in row 5, with a status that is not in the list above.
    episode(int(icons.size()), Value(), 7);
    save();
    show();
    // Tall enough to lay out all six rows at once; a row out of view may have no cell to look at.
    table->tableView().setFrame({0, 0, 375, 2000});
    settle();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        auto* c = cell(long(i));
        ASSERT_TRUE(c) << i;
        EXPECT_TRUE(
            sameImage(c->playButton().imageForState(ui::ControlStateNormal), icons[i].second))
            << "status " << icons[i].first;
        // The spinner turns for the loading status and must stand still for the other four.
        EXPECT_EQ(c->activityIndicator().isAnimating(), icons[i].first == 1);
    }
    // The pressed look has its own image and must follow the status too, checked here for pause
    // and play.
    EXPECT_TRUE(sameImage(cell(2)->playButton().imageForState(ui::ControlStateHighlighted),
                          "list_pause_pressed"));
    EXPECT_TRUE(sameImage(cell(0)->playButton().imageForState(ui::ControlStateHighlighted),
                          "list_play_pressed"));
    // An unknown status leaves the button as it was, and says so.
    ASSERT_TRUE(cell(5));
    EXPECT_TRUE(loggedLine("Not defined stream play status icon."));
}

TEST_F(EpisodeTableTest, TappingARowExpandsAndCollapsesIt) {
    for (int i = 0; i < 3; ++i)
        episode(i, Value(), 0, false, std::string(600, 'x') + " and some more words to wrap");
    save();
    show();
    auto& tv = table->tableView();
    // Measured before the first tap, for comparison with the expanded height and with the height
    // after collapsing again.
    const double collapsed = tv.rectForRowAtIndexPath({0, 0}).height();
    tap(*cell(0));
    EXPECT_TRUE(cell(0)->isExpanded());
    EXPECT_TRUE(cell(0)->isDistanceConstraintActive());
    EXPECT_TRUE(cell(0)->moreLabel().isHidden());
    // Zero lines means no limit, so the whole description can show.
    EXPECT_EQ(cell(0)->detailsLabel().numberOfLines(), 0);
    const double expanded = tv.rectForRowAtIndexPath({0, 0}).height();
    EXPECT_GT(expanded, collapsed);
    // The same row again collapses it; another row expands that one and collapses this.
    tap(*cell(0));
    EXPECT_FALSE(cell(0)->isExpanded());
    EXPECT_DOUBLE_EQ(tv.rectForRowAtIndexPath({0, 0}).height(), collapsed);
    // Row 0 is opened again so that the tap on row 1 has something to collapse; both changes must
    // come from that single tap.
    tap(*cell(0));
    ASSERT_TRUE(cell(0)->isExpanded());
    tap(*cell(1));
    EXPECT_FALSE(cell(0)->isExpanded());
    EXPECT_TRUE(cell(1)->isExpanded());
}

TEST_F(EpisodeTableTest, ATenThousandCharacterDescriptionExpands) {
    // One unbroken word of 10000 letters, together with a duration that cannot be read.
    episode(0, Value("abc"), 0, false, std::string(10000, 'w'));
    save();
    show();
    tap(*cell(0));
    EXPECT_TRUE(cell(0)->isExpanded());
    // A loose lower bound: the row must have grown well beyond a short one, whatever its exact
    // height.
    EXPECT_GT(table->tableView().rectForRowAtIndexPath({0, 0}).height(), 200);
}

TEST_F(EpisodeTableTest, PlayPostsPlayOrPauseByStatus) {
    // Episode 0 has the status that shows the pause icon and episode 1 the one that shows play, so
    // the two buttons must post different notifications.
    episode(0, Value(), 2);
    episode(1, Value(), 0);
    save();
    show();
    // Both counters start after the table is shown, so only what the taps post is counted.
    testing::NotificationCounter play("TNRPlayNotification", table.get());
    testing::NotificationCounter pause("TNRPauseNotification", table.get());
    tap(cell(0)->playButton());
    EXPECT_EQ(pause.count, 1);
    EXPECT_EQ(play.count, 0);
    tap(cell(1)->playButton());
    EXPECT_EQ(play.count, 1);
    // Still one, so the tap on the second row posted play alone.
    EXPECT_EQ(pause.count, 1);
    EXPECT_TRUE(loggedLine("Touched station 'The Pod' and episode 1: 'Episode 1'"));
}

TEST_F(EpisodeTableTest, DownloadPostsOnceAndNotForADownloadedEpisode) {
    episode(0);
    episode(1, Value(), 0, true);
    save();
    show();
    testing::NotificationCounter start("TNRStartDownloadNotification", table.get());
    tap(cell(0)->downloadButton());
    EXPECT_EQ(start.count, 1);
    tap(cell(1)->downloadButton());
    // The count stays at one: the tap on the downloaded episode posts nothing and writes the log
    // line checked next.
    EXPECT_EQ(start.count, 1);
    EXPECT_TRUE(loggedLine("Episode is already downloaded Episode 1"));
}

TEST_F(EpisodeTableTest, OneReloadPerSaveAfterTwoAppearancesAndNoneAfterLeaving) {
    episode(0);
    save();
    show();
    // Something on top, then back: the table appears a second time.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    // Settling between push and pop lets the table really disappear and appear again, instead of
    // the two cancelling out.
    settle();
    nav->popViewController(false);
    settle();
    ASSERT_TRUE(table->observesSaves());
    // Appearing may reload the table as well, so the count is compared with its value here and not
    // with zero.
    const auto before = table->reloadCount();
    // A genre has nothing to do with the episodes, yet its save must reload the table. Exactly one
    // more reload shows that the second appearance did not add a second observer.
    insert(main, "Genre", {{"name", Value("Jazz")}});
    save();
    settle();
    EXPECT_EQ(table->reloadCount(), before + 1);
    // Left: no handler runs for it any more.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    settle();
    EXPECT_FALSE(table->observesSaves());
    EXPECT_FALSE(table->observesPlayStatus());
    // The fixture still holds the table while it is covered, so its count can be read after the
    // next save to show that nothing ran.
    const auto left = table->reloadCount();
    insert(main, "Genre", {{"name", Value("Rock")}});
    save();
    settle();
    EXPECT_EQ(table->reloadCount(), left);
}

TEST_F(EpisodeTableTest, WithoutAContextTheTableIsEmpty) {
    // Built by hand because show() would set a context. Table and controller still go into the
    // fixture's fields, so TearDown detaches them as usual.
    table = std::make_shared<PodcastEpisodesTableViewController>();
    table->setPodcastStationSubdomain("pod");
    nav = ui::NavigationController::create(table);
    window->setRootViewController(nav);
    settle();
    // No sections at all, not one section without rows.
    EXPECT_EQ(table->tableView().numberOfSections(), 0);
    EXPECT_TRUE(loggedLine("Episode table without a store context: no episodes"));
}

}  // namespace
}  // namespace tunora::browsetest
