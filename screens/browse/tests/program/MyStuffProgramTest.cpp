// The my-stuff tab in the real program against the development backend: a station made a
// favourite on its page appears on My radio, also after a restart; with no favourites the
// call to action's "Discover" opens the radio tab's discover page.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

// Builds the start options the tests here share. Entries in `env` go in after the audio sink
// setting, and both lists are taken by value so that they can be moved on without touching the
// caller's copies.
testsupport::ProgramUnderTest::Options myStuffProgramTestOptions(
    std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    for (auto& e : env) options.env.push_back(std::move(e));
    options.args = std::move(args);
    return options;
}

using testsupport::visible;

// A visible label inside the visible view `id`.
bool labelIn(const Views& views, const std::string& id, const std::string& label) {
    auto box = visible(views, id);
    if (!box) return false;
    // The views come as one flat list, so being inside is judged by place alone: the label's
    // centre must lie in the container's rectangle, edges included. For a container at y 100 with
    // height 50, a centre at 150 counts and one at 151 does not.
    for (const auto& v : views)
        if (!v.hidden && v.label == label && v.width > 0 && v.midY() >= box->y &&
            v.midY() <= box->y + box->height && v.midX() >= box->x &&
            v.midX() <= box->x + box->width)
            return true;
    return false;
}

// Writes the window as text for failure messages, one line for each view that has a label or an
// identifier. A label without an identifier comes out as "Label::Radio Abendwind", with "
// (hidden)" added if it is hidden.
std::string seen(testsupport::ProgramUnderTest& program) {
    std::string out;
    for (const auto& v : program.views())
        if (!v.label.empty() || !v.identifier.empty())
            out += v.className + ":" + v.identifier + ":" + v.label +
                   (v.hidden ? " (hidden)" : "") + "\n";
    return out;
}

// Waits for the tab bar button with this title and taps it. The button is copied out of the view
// list, because the tap happens after the wait has ended. False means that the button did not turn
// up in time or that the tap failed.
bool tapTab(testsupport::ProgramUnderTest& program, const std::string& title) {
    std::optional<testsupport::ViewInfo> tab;
    if (!program.waitUntil([&](const Views& views) {
            for (const auto& v : views)
                if (v.className == "TabBarButton" && v.label == title) tab = v;
            return tab.has_value();
        }))
        return false;
    return program.tap(*tab);
}

// The two containers that tell the states of My radio apart: the favourites on one side, the call
// to action for an empty page on the other.
constexpr const char* kFavorites = "MyRadioVC.favoriteStationsContainer";
constexpr const char* kCallToAction = "MyRadioVC.discoverRadioContainer";

TEST(MyStuffProgramTest, AStationMadeAFavouriteOnItsPageIsOnMyRadioAlsoAfterARestart) {
    // A folder of its own: two runs at once do not share the kept home.
    struct Folder {
        // The destructor clears the folder on each way out of the test, including the early return
        // of a failed ASSERT. The path stays empty until the folder exists, so a failed mkdtemp
        // leads to no removal, and the error_code overload keeps remove_all from reporting a
        // failure by throwing out of a destructor.
        std::string path;
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } folder;
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mystuff-program-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder.path = pattern;
    const std::string kept = folder.path + "/home";
    {
        // The block ends the first program's life before the second one is created. The address
        // given as argument brings the program up on the station's page, so no navigation is
        // needed to reach the favourite button.
        testsupport::ProgramUnderTest program(
            myStuffProgramTestOptions({"https://www.tunora.de/s/radio-abendwind"}));
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntil(
            [](const Views& views) {
                return visible(views, "StationDetailsVC.favBtn").has_value();
            },
            60))
            << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        // The page may still be filling in from the backend: a touch it missed is repeated.
        bool favourite = false;
        for (int attempt = 0; attempt < 3 && !favourite; ++attempt) {
            // Looked up anew for each attempt, so that the tap goes to where the button is now.
            auto fav = program.findByIdentifier("StationDetailsVC.favBtn");
            ASSERT_TRUE(fav);
            if (fav->hasTraits(1ull << 3)) break;
            ASSERT_TRUE(program.tap(*fav));
            favourite = program.waitUntil(
                [](const Views& views) {
                    auto f = visible(views, "StationDetailsVC.favBtn");
                    return f && f->hasTraits(1ull << 3);
                },
                15);
            ASSERT_TRUE(program.waitUntilIdle());
        }
        ASSERT_TRUE(favourite) << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
        // Both conditions are checked on the same view list: the station stands among the
        // favourites and the call to action is gone. As an EXPECT, a failure here still lets the
        // program be stopped and its home copied.
        EXPECT_TRUE(program.waitUntil(
            [](const Views& views) {
                return labelIn(views, kFavorites, "Radio Abendwind") &&
                       !visible(views, kCallToAction);
            },
            60))
            << seen(program);
        ASSERT_TRUE(program.waitUntilIdle());
        EXPECT_TRUE(
            program.screenshot(std::string(TEST_BINARY_DIR) + "/MyStuffProgramTest-myradio.png"));
        // Stopping comes before copying, so the copy is taken from a home that the program is no
        // longer writing to. The copy has to be made inside this block, as `program` is needed for
        // home() and ends with it.
        EXPECT_EQ(program.stop(), 0) << program.output();
        std::filesystem::copy(program.home(), kept, std::filesystem::copy_options::recursive);
    }
    {
        // The second start gets the copied home and no station address. Nothing is made a
        // favourite in this run; the station has to be there already.
        testsupport::ProgramUnderTest program(
            myStuffProgramTestOptions({}, {"TUNORA_HOME=" + kept}));
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
        EXPECT_TRUE(program.waitUntil(
            [](const Views& views) { return labelIn(views, kFavorites, "Radio Abendwind"); }, 60))
            << seen(program);
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
}

// Two passes in one program, first My radio's call to action and then My podcasts'. Both use `box`
// and `discover`, so the second pass has to set them afresh.
TEST(MyStuffProgramTest, DiscoverOnTheEmptyPagesOpensTheRadioAndPodcastTabs) {
    testsupport::ProgramUnderTest program(myStuffProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return labelIn(views, kCallToAction, "Discover"); }, 60))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/MyStuffProgramTest-empty.png"));
    std::optional<testsupport::ViewInfo> discover;
    // The tap is meant for the "Discover" label itself, so the container is found first and then
    // the label whose centre lies within its height.
    auto box = program.findByIdentifier(kCallToAction);
    ASSERT_TRUE(box);
    for (const auto& v : program.views())
        if (!v.hidden && v.label == "Discover" && v.midY() >= box->y &&
            v.midY() <= box->y + box->height)
            discover = v;
    ASSERT_TRUE(discover);
    ASSERT_TRUE(program.tap(*discover));
    // The radio tab's discover page with the backend's recommended lists.
    EXPECT_TRUE(program.waitUntil(
        [](const Views& views) {
            for (const auto& v : views)
                if (v.label == "80er-Hits" && !v.hidden && v.width > 0) return true;
            return false;
        },
        60))
        << seen(program);

    // My podcasts by its segment: its call to action opens the podcast tab.
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    std::optional<testsupport::ViewInfo> segment;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            for (const auto& v : views)
                if (!v.hidden && v.label == "Your podcasts" && v.width > 0) segment = v;
            return segment.has_value();
        },
        30))
        << seen(program);
    ASSERT_TRUE(program.tap(*segment));
    constexpr const char* kPodcastCallToAction = "MyPodcastVC.discoverActionModuleContainer";
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto box = visible(views, kPodcastCallToAction);
            // Being visible is not enough here: the container's left edge must lie from 0 to below
            // 100. One still waiting a page further right, say at x 390, is refused.
            return box && box->x >= 0 && box->x < 100 &&
                   labelIn(views, kPodcastCallToAction, "Discover");
        },
        30))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    box = program.findByIdentifier(kPodcastCallToAction);
    ASSERT_TRUE(box);
    // Without the reset, the label found on My radio would still be held, and the assertion below
    // would pass even if the podcast page had no match.
    discover.reset();
    for (const auto& v : program.views())
        if (!v.hidden && v.label == "Discover" && v.midY() >= box->y &&
            v.midY() <= box->y + box->height && v.midX() >= box->x &&
            v.midX() <= box->x + box->width)
            discover = v;
    ASSERT_TRUE(discover);
    ASSERT_TRUE(program.tap(*discover));
    // The tab bar button alone proves nothing, as the bar can be there on other tabs too. It must
    // also carry trait bit 3, the one the favourite button is checked for above.
    EXPECT_TRUE(program.waitUntil(
        [](const Views& views) {
            for (const auto& v : views)
                if (v.className == "TabBarButton" && v.label == "Podcasts" &&
                    v.hasTraits(1ull << 3))
                    return true;
            return false;
        },
        30))
        << seen(program);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// Finds a labelled view that a touch can reach: its full width within 0 to 390 and its top edge
// from 0 to below 760. A view at x 380 with width 20 ends at 400 and is left out. An empty
// `className` accepts each class, and of several matches the last one is returned.
std::optional<testsupport::ViewInfo> myStuffShown(const Views& views, const std::string& label,
                                                  const std::string& className = "") {
    std::optional<testsupport::ViewInfo> found;
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0 && v.x >= 0 && v.x + v.width <= 390 &&
            v.y >= 0 && v.y < 760 && (className.empty() || v.className == className))
            found = v;
    return found;
}

// Taps the view labelled `label` once it holds still.
bool myStuffTap(testsupport::ProgramUnderTest& program, const std::string& label,
                const std::string& className = "") {
    auto view = program.waitUntilSettled(
        [&](const Views& views) { return myStuffShown(views, label, className); });
    // If the view did not settle in time, nothing is tapped and the result is false.
    return view && program.tap(*view);
}

// The station of this carousel card made a favourite on its page (the first one's card
// closed); back on the radio tab.
void makeFavourite(testsupport::ProgramUnderTest& program, const std::string& station, bool first) {
    // The card must be on screen already, so the radio tab's discover page has to be open. A
    // failed ASSERT leaves just this function, which is why callers check HasFatalFailure()
    // afterwards.
    ASSERT_TRUE(myStuffTap(program, "Details of " + station)) << seen(program);
    ASSERT_TRUE(program.waitForIdentifier("StationDetailsVC.favBtn", 60)) << seen(program);
    auto selected = [](const Views& views) {
        auto f = visible(views, "StationDetailsVC.favBtn");
        return f && f->hasTraits(1ull << 3);
    };
    // The state is read before each tap, so a button that is already selected is not touched
    // again.
    for (int attempt = 0; attempt < 3 && !selected(program.views()); ++attempt) {
        ASSERT_TRUE(program.waitUntilIdle());
        auto fav = program.findByIdentifier("StationDetailsVC.favBtn");
        ASSERT_TRUE(fav);
        ASSERT_TRUE(program.tap(*fav));
        // The result can be ignored: the loop condition and the assertion after it read the state
        // again.
        program.waitUntil(selected, 10);
    }
    ASSERT_TRUE(selected(program.views())) << seen(program);
    // With `first` set the card has to appear, or the test fails; for a later favourite the caller
    // passes false and no card is waited for.
    if (first) {
        // The first favourite's card, closed: a later touch would land on it.
        auto close = program.waitUntilSettled(
            [](const Views& views) { return myStuffShown(views, "\u2715", "Button"); }, 30);
        ASSERT_TRUE(close) << seen(program);
        ASSERT_TRUE(program.tap(*close));
        ASSERT_TRUE(program.waitUntil(
            [](const Views& views) { return !myStuffShown(views, "\u2715", "Button"); }, 30))
            << seen(program);
    }
    // Back to the discover page by the navigation bar's back button.
    std::optional<testsupport::ViewInfo> back;
    // rfind with position 0 is a prefix test: the back button starts with the arrow, whatever
    // title follows it.
    for (const auto& v : program.views())
        if (v.className == "Button" && v.label.rfind("\u2039", 0) == 0 && !v.hidden) back = v;
    ASSERT_TRUE(back) << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*back));
    // The old page has to be gone before returning. Otherwise the next call's wait for the
    // favourite button could be met by this station's page.
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return !visible(views, "StationDetailsVC.favBtn"); }, 30))
        << seen(program);
}

// The favourite rows' names from top to bottom.
std::vector<std::string> favouriteOrder(const Views& views, const std::vector<std::string>& names) {
    // Pairs sort by their first member, so the rows end up ordered by y: A at 300 and B at 220
    // give B, A. Names not on screen are left out, so the result can be shorter than `names`.
    std::vector<std::pair<double, std::string>> found;
    for (const auto& name : names)
        if (auto v = myStuffShown(views, name, "Label")) found.push_back({v->y, name});
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// Two favourites in the long list's edit mode: the lower one dragged by its handle up to the
// top takes the top place, and a row touched in edit mode shows its mark.
TEST(MyStuffProgramTest, AFavouriteDraggedUpInEditModeTakesTheTopPlace) {
    testsupport::ProgramUnderTest program(myStuffProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    const std::string a = "Welle Wolkenlos 80er", b = "Welle Tonleiter 80er";
    makeFavourite(program, a, true);
    // An ASSERT that fails inside makeFavourite does not end this test by itself.
    if (HasFatalFailure()) return;
    makeFavourite(program, b, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    ASSERT_TRUE(program.waitUntil([&](const Views& v) { return labelIn(v, kFavorites, b); }, 60))
        << seen(program);
    ASSERT_TRUE(myStuffTap(program, "My favourites")) << seen(program);
    ASSERT_TRUE(myStuffTap(program, "Edit")) << seen(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) { return myStuffShown(v, "Reorder").has_value(); }, 30))
        << seen(program);
    const std::vector<std::string> names{a, b};
    // The starting order is read from the screen and not assumed; from here on order[0] is the
    // upper station and order[1] the lower one.
    auto order = favouriteOrder(program.views(), names);
    ASSERT_EQ(order.size(), 2u) << seen(program);

    // The lower row's handle dragged above the top row.
    auto lower = myStuffShown(program.views(), order[1], "Label");
    // Each row's handle has the same label, so the right one is picked by height: its span from
    // top to bottom must contain the middle of the lower row's name.
    std::optional<testsupport::ViewInfo> handle;
    for (const auto& v : program.views())
        if (v.label == "Reorder" && !v.hidden && lower && v.y <= lower->midY() &&
            v.y + v.height >= lower->midY())
            handle = v;
    ASSERT_TRUE(handle) << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    // A negative distance is upwards: a handle 60 high is dragged up by 100.
    ASSERT_TRUE(program.drag(*handle, 0, -(handle->height + 40), 1.0));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& v) {
            // Comparing the whole list means that both rows must be on screen and swapped. A
            // moment in which one of them is not shown does not count.
            return favouriteOrder(v, names) == std::vector<std::string>{order[1], order[0]};
        },
        20))
        << seen(program);

    // A row touched in edit mode is marked.
    ASSERT_TRUE(program.waitUntilIdle());
    // The dragged station is now expected at the top. It is looked up again because its position
    // from before the drag no longer holds.
    auto top = myStuffShown(program.views(), order[1], "Label");
    ASSERT_TRUE(top);
    ASSERT_TRUE(program.tap(*top));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            // The mark is matched to the touched row by height, as the handle was, so a mark on
            // the other row does not count.
            for (const auto& v : views)
                if (v.identifier == "TableViewCell.selectionMark" && !v.hidden &&
                    v.hasTraits(1ull << 3) && v.y <= top->midY() && v.y + v.height >= top->midY())
                    return true;
            return false;
        },
        10))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/MyStuffProgramTest-reordered.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// A label shown on screen, above the tab bar.
bool myStuffOnScreen(const Views& views, const std::string& id, const std::string& label) {
    // Stricter than labelIn about the place: container and label must both start within the
    // screen's width and above 760. A container that counts as visible but lies on a page to the
    // side, at x 390 for instance, is refused.
    auto box = visible(views, id);
    if (!box || box->x < 0 || box->x >= 390 || box->y >= 760) return false;
    for (const auto& v : views)
        if (!v.hidden && v.label == label && v.width > 0 && v.x >= 0 && v.x < 390 && v.y >= 0 &&
            v.y < 760 && v.midY() >= box->y && v.midY() <= box->y + box->height)
            return true;
    return false;
}

// My podcasts, its playlist, the radio tab, My Stuff twice (back to its root) and My radio:
// the page shows its modules again, without a drag to wake it.
TEST(MyStuffProgramTest, MyRadioShowsItsModulesAfterAPlaylistAndTheTabsInBetween) {
    testsupport::ProgramUnderTest program(myStuffProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    // Shows that the module is there before the detour, so its absence at the end would come from
    // the steps in between.
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) { return myStuffOnScreen(v, kCallToAction, "Discover"); }, 60))
        << seen(program);
    ASSERT_TRUE(myStuffTap(program, "Your podcasts")) << seen(program);
    ASSERT_TRUE(myStuffTap(program, "Your Podcast Playlist")) << seen(program);
    // The back button naming My Stuff shows that the playlist page is open on top of it. The tab
    // is then left in that state.
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) { return myStuffShown(v, "\u2039 My Stuff", "Button").has_value(); },
        30))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "Radio")) << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    // The first tap returns to the tab and the second takes it back to its root. Waiting for idle
    // in between keeps them two separate touches.
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) { return !myStuffShown(v, "\u2039 My Stuff", "Button"); }, 30))
        << seen(program);
    ASSERT_TRUE(myStuffTap(program, "My radio")) << seen(program);
    // Once the page has come to rest.
    ASSERT_TRUE(program.waitUntilSettled([](const Views& views) {
        // The page counts once its left edge is at 0. If it is not visible, the default ViewInfo
        // only keeps the comparison valid; both branches then give nullopt and the wait goes on.
        return visible(views, "MyRadioVC").value_or(testsupport::ViewInfo{}).x == 0
                   ? visible(views, "MyRadioVC")
                   : std::nullopt;
    })) << seen(program);
    // Checked once and not waited for: the module has to be there as soon as the page has come to
    // rest.
    EXPECT_TRUE(myStuffOnScreen(program.views(), kCallToAction, "Discover")) << seen(program);
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/MyStuffProgramTest-myradio-after-tabs.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
