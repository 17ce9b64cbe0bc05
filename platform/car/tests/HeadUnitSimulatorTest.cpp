// The car layer on its own: the interface controller's stack rules, and the head unit
// driven by taps, the knob and scripts, on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "car/HeadUnitSimulator.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/NowPlayingTemplate.h"
#include "car/TabBarTemplate.h"
#include "foundation/Clock.h"
#include "foundation/JSON.h"
#include "foundation/RunLoop.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using namespace car;

// Runs the work queued on the main run loop until none is left, so that completions, did-calls and
// redraws have happened before a test looks at the result.
void settle() { foundation::RunLoop::main().runUntilIdle(); }

// Writes each call down as "call className" in one list, so a test can compare the order across
// different kinds of call and different templates. The animated flag is left out.
struct Recorder : InterfaceControllerDelegate {
    void templateWillAppear(const Template::Ptr& t, bool) override { log("willAppear", t); }
    void templateDidAppear(const Template::Ptr& t, bool) override { log("didAppear", t); }
    void templateWillDisappear(const Template::Ptr& t, bool) override { log("willDisappear", t); }
    void templateDidDisappear(const Template::Ptr& t, bool) override { log("didDisappear", t); }
    void log(const char* what, const Template::Ptr& t) {
        events.push_back(std::string(what) + " " + t->className());
    }
    std::vector<std::string> events;
};

// Goes through the three refusals in turn: the same template twice, a push past the limit, and a
// pop at the root. The completions collect in one list, so results.back() is the outcome of the
// latest call.
TEST(InterfaceControllerTest, PushingATemplateTwiceOrPastTheLimitFailsAndKeepsTheStack) {
    foundation::ScopedVirtualClock clock;
    auto controller = InterfaceController::create();
    controller->setRootTemplate(TabBarTemplate::create({}), false);
    std::vector<std::pair<bool, long long>> results;
    // Folds a completion into a pair that can be compared: a success without an error becomes
    // {true, 0}, a failure {false, its code}.
    auto record = [&](bool ok, std::optional<foundation::Error> e) {
        results.emplace_back(ok, e ? e->code : 0);
    };
    auto list = ListTemplate::create("A", {});
    controller->pushTemplate(list, true, record);
    // The very same object again, pushed before the first push has settled; it has to be refused
    // even then.
    controller->pushTemplate(list, true, record);
    settle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (std::pair<bool, long long>{true, 0}));
    EXPECT_EQ(results[1], (std::pair<bool, long long>{false, InterfaceController::AlreadyOnStack}));
    EXPECT_EQ(controller->templates().size(), 2u);

    // The root and "A" make two, so four more would make six. The loop reaches the limit only
    // while kMaximumDepth is below six; raising it to six or more means pushing more lists here.
    // The "B" lists are separate objects, so the last refusal comes from the depth and not from a
    // duplicate.
    for (int i = 0; i < 4; ++i)
        controller->pushTemplate(ListTemplate::create("B", {}), true, record);
    settle();
    EXPECT_EQ(controller->templates().size(), InterfaceController::kMaximumDepth);
    EXPECT_EQ(results.back(), (std::pair<bool, long long>{false, InterfaceController::DepthLimit}));

    controller->popToRootTemplate(true, record);
    settle();
    EXPECT_EQ(controller->templates().size(), 1u);
    // With just the root left, a pop has nothing above it to take away and reports NothingToPop.
    controller->popTemplate(true, record);
    settle();
    EXPECT_EQ(results.back(),
              (std::pair<bool, long long>{false, InterfaceController::NothingToPop}));
}

TEST(InterfaceControllerTest, AppearAndDisappearCallsComeAroundEachChange) {
    foundation::ScopedVirtualClock clock;
    auto controller = InterfaceController::create();
    auto recorder = std::make_shared<Recorder>();
    // Set before the root template, otherwise the first two events of the expected list would be
    // missed.
    controller->setDelegate(recorder);
    controller->setRootTemplate(TabBarTemplate::create({}), false);
    settle();
    controller->pushTemplate(ListTemplate::create("A", {}), true);
    // The will-calls come at once, the did-calls after the change was shown.
    EXPECT_EQ(recorder->events.back(), "willAppear ListTemplate");
    settle();
    controller->popTemplate(true);
    settle();
    // Ten events: two for the root, which replaces nothing, then four each for the push and the
    // pop. Within a change the template that leaves is told before the one that comes, for the
    // will-calls and again for the did-calls.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"willAppear TabBarTemplate", "didAppear TabBarTemplate",
                                        "willDisappear TabBarTemplate", "willAppear ListTemplate",
                                        "didDisappear TabBarTemplate", "didAppear ListTemplate",
                                        "willDisappear ListTemplate", "willAppear TabBarTemplate",
                                        "didDisappear ListTemplate", "didAppear TabBarTemplate"}));
}

// A scene with two tabs: a list of plain rows (one pushes a list) and an image row.
struct TestScene : TemplateApplicationSceneDelegate {
    // Builds the whole interface at connection time and keeps the controller, which the handler of
    // row 2 needs later for its push.
    void templateApplicationSceneDidConnectInterfaceController(
        TemplateApplicationScene&, const InterfaceController::Ptr& c) override {
        controller = c;
        std::vector<ListTemplateItem::Ptr> rows;
        for (int i = 0; i < 3; ++i) {
            auto row = ListItem::create("Row " + std::to_string(i), "Detail " + std::to_string(i));
            // The handler holds a bare pointer to the scene, so the scene has to outlive the rows;
            // the fixture keeps it in a shared pointer.
            row->setHandler([this, i](ListItem& item, ListTemplateItem::Completion done) {
                selected.push_back("row " + std::to_string(i));
                // Leaves a mark on the row itself, which the snapshot test reads back as
                // "playing".
                item.setPlaying(true);
                // Row 2 alone leads to another list; the other rows only log their selection, so
                // the stack stays at one template.
                if (i == 2)
                    controller->pushTemplate(
                        ListTemplate::create("Pushed", {ListSection({ListItem::create("Inner")})}),
                        true);
                // Tells the caller that the selection is finished; the simulator's
                // completedSelections() counts these.
                done();
            });
            rows.push_back(row);
        }
        auto first = ListTemplate::create("First", {ListSection(rows, "Header")});
        first->setTabTitle("First");
        // Three artworks without pictures: indexes 0 to 2 can be tapped, 3 is the first one out of
        // range.
        auto image = ListImageRowItem::create("Artworks", {nullptr, nullptr, nullptr});
        image->setHandler([this](ListImageRowItem&, ListTemplateItem::Completion done) {
            selected.push_back("title");
            done();
        });
        // A second handler beside the one for the title, so the log shows which part of the row
        // was hit: "title" or "artwork N".
        image->setListImageRowHandler(
            [this](ListImageRowItem&, std::size_t index, ListTemplateItem::Completion done) {
                selected.push_back("artwork " + std::to_string(index));
                done();
            });
        auto second = ListTemplate::create("Second", {ListSection({image})});
        second->setTabTitle("Second");
        c->setRootTemplate(TabBarTemplate::create({first, second}), true);
    }
    void templateApplicationSceneDidDisconnectInterfaceController(
        TemplateApplicationScene&, const InterfaceController::Ptr&) override {
        ++disconnects;
    }
    InterfaceController::Ptr controller;
    std::vector<std::string> selected;
    int disconnects = 0;
};

// The order of the members matters: the virtual clock is built first and destroyed last, so the
// scene and the unit live entirely on virtual time.
class HeadUnitTest : public ::testing::Test {
protected:
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<TestScene> scene = std::make_shared<TestScene>();
    HeadUnitSimulator unit{scene};
};

TEST_F(HeadUnitTest, TapsReachRowsTitlesAndArtworksAndBackPops) {
    unit.connect();
    settle();
    ASSERT_TRUE(unit.tapRow(0, 1));
    ASSERT_TRUE(unit.tapTab(1));
    // The image row sits in section 0, row 0 of the second tab; its header is the title above the
    // artworks.
    ASSERT_TRUE(unit.tapHeader(0, 0));
    ASSERT_TRUE(unit.tapArtwork(0, 0, 2));
    // Three targets that do not exist: an artwork one past the last, a section the list does not
    // have, and a template to go back to while the root is on top. Each returns false and adds
    // nothing to the log.
    EXPECT_FALSE(unit.tapArtwork(0, 0, 3));
    EXPECT_FALSE(unit.tapRow(4, 0));
    EXPECT_FALSE(unit.back());
    // The plain rows are on the first tab, so it has to be chosen again before row 2 can be
    // tapped.
    ASSERT_TRUE(unit.tapTab(0));
    ASSERT_TRUE(unit.tapRow(0, 2));
    settle();
    EXPECT_EQ(unit.interfaceController()->templates().size(), 2u);
    EXPECT_FALSE(unit.tapTab(0));  // no tab bar while a list is pushed
    ASSERT_TRUE(unit.back());
    settle();
    EXPECT_EQ(unit.interfaceController()->templates().size(), 1u);
    EXPECT_EQ(scene->selected, (std::vector<std::string>{"row 1", "title", "artwork 2", "row 2"}));
    // Four handlers ran and each called done() once; choosing tabs and going back do not count as
    // selections.
    EXPECT_EQ(unit.completedSelections(), 4);
}

TEST_F(HeadUnitTest, TheKnobMovesTheFocusAndEnterSelects) {
    unit.window();
    unit.connect();
    settle();
    // The focus starts on row 0, so the three steps down go 1, 2, 2 and the step up lands on row
    // 1, which Return selects.
    unit.handleKey({ui::Key::Down});
    unit.handleKey({ui::Key::Down});
    unit.handleKey({ui::Key::Down});  // stays on the last row
    unit.handleKey({ui::Key::Up});
    unit.handleKey({ui::Key::Return});
    unit.handleKey({ui::Key::Right});  // next tab
    unit.handleKey({ui::Key::Right});  // onto the first artwork of the image row
    // From artwork 0 to artwork 1. On the image row the knob walks along the artworks, while on a
    // plain row the same key changed the tab.
    unit.handleKey({ui::Key::Right});
    unit.handleKey({ui::Key::Return});
    // From artwork 1 to artwork 0; the next step to the left reaches the title.
    unit.handleKey({ui::Key::Left});
    unit.handleKey({ui::Key::Left});  // back on the row's title
    unit.handleKey({ui::Key::Return});
    EXPECT_EQ(scene->selected, (std::vector<std::string>{"row 1", "artwork 1", "title"}));
    unit.handleKey({ui::Key::Left});  // first tab again
    // Two steps down lead from row 0 to row 2, the row that pushes a list.
    unit.handleKey({ui::Key::Down});
    unit.handleKey({ui::Key::Down});
    unit.handleKey({ui::Key::Return});
    settle();
    ASSERT_EQ(unit.interfaceController()->templates().size(), 2u);
    // Backspace does from the keyboard what back() does from code.
    unit.handleKey({ui::Key::Backspace});
    settle();
    EXPECT_EQ(unit.interfaceController()->templates().size(), 1u);
}

TEST_F(HeadUnitTest, TouchesOnTheWindowTapWhatTheyLandOn) {
    auto window = unit.window();
    unit.connect();
    settle();
    // Touches are matched against the views' frames, so the views need a layout before a point can
    // land on the right one.
    window->layoutIfNeeded();
    // The second tab sits in the right half of the strip along the bottom.
    window->sendTouch(1, ui::TouchPhase::Began, {600, 450}, 0);
    window->sendTouch(1, ui::TouchPhase::Ended, {600, 450}, 0.1);
    settle();
    // The tab change brought in another list, whose rows need their frames before the next touch.
    window->layoutIfNeeded();
    auto tabs =
        std::dynamic_pointer_cast<TabBarTemplate>(unit.interfaceController()->rootTemplate());
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    // The first artwork: under the image row's title.
    window->sendTouch(1, ui::TouchPhase::Began, {50, 130}, 1);
    window->sendTouch(1, ui::TouchPhase::Ended, {50, 130}, 1.1);
    // Checked without settling: the handler has already run when sendTouch returns for the end of
    // the touch.
    EXPECT_EQ(scene->selected, (std::vector<std::string>{"artwork 0"}));
}

TEST_F(HeadUnitTest, SnapshotsDescribeTheStackInAStableOrder) {
    unit.connect();
    settle();
    // Selecting row 0 sets its playing mark, which gives the snapshot something to show besides
    // the titles.
    ASSERT_TRUE(unit.tapRow(0, 0));
    auto snap = unit.snapshot();
    EXPECT_TRUE(snap["connected"].boolValue());
    const auto& tabBar = snap["stack"][0];
    EXPECT_EQ(tabBar["class"].stringValue(), "TabBarTemplate");
    // The "tabs" entry names both tabs, shown or not; the rows are read from "selectedTemplate",
    // the tab on screen.
    EXPECT_EQ(tabBar["tabs"][1]["tabTitle"].stringValue(), "Second");
    const auto& row = tabBar["selectedTemplate"]["sections"][0]["items"][0];
    EXPECT_EQ(row["text"].stringValue(), "Row 0");
    EXPECT_TRUE(row["playing"].boolValue());
    // Written twice, the same text.
    EXPECT_EQ(unit.snapshotJSON(), unit.snapshotJSON());
    unit.disconnect();
    EXPECT_EQ(scene->disconnects, 1);
    // Compared character by character: a disconnected unit still writes both keys, with an empty
    // stack and a newline at the end.
    EXPECT_EQ(unit.snapshotJSON(), "{\n  \"connected\" : false,\n  \"stack\" : []\n}\n");
}

TEST_F(HeadUnitTest, ScriptsRunStepsAndNameTheLineOfABadOne) {
    // The process id in the folder name keeps test runs at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("car-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> waits;
    // Takes the place of real waiting: it notes the seconds asked for and moves the run loop
    // forward by as much, so queued work runs and the test loses no time.
    unit.setWaiter([&](double s) {
        waits.push_back(s);
        foundation::RunLoop::main().advance(s);
    });
    // A number sign starts a comment on a line of its own as well as after a step. The wait comes
    // before the snapshot so that the pushed list has been shown by then.
    auto ran = unit.runScript(R"(# browse
connect
tab 1
artwork 0 0 1
tab 0
row 0 2   # pushes a list
wait 2.5
snapshot pushed
back
)",
                              dir.string());
    ASSERT_TRUE(ran) << ran.error().message;
    // One entry only: the other steps do not go through the waiter.
    EXPECT_EQ(waits, std::vector<double>{2.5});
    // The step "snapshot pushed" adds the extension itself and writes into the folder given to
    // runScript.
    auto written = foundation::json::parseFile((dir / "pushed.json").string());
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["stack"][1]["title"].stringValue(), "Pushed");
    EXPECT_EQ(unit.interfaceController()->templates().size(), 1u);

    struct Case {
        const char* script;
        const char* message;
    };
    for (const auto& c :
         {Case{"connect\n\nfly 3\n", "line 3: unknown step 'fly 3'"},
          Case{"row 0\n", "line 1: unknown step 'row 0'"},
          Case{"key sideways\n", "line 1: unknown key 'sideways'"},
          Case{"tab 7\n", "line 1: no tab 7"}, Case{"wait -1\n", "line 1: bad wait '-1'"},
          Case{"snapshot ../x\n", "line 1: bad file name '../x'"}}) {
        auto failed = unit.runScript(c.script, dir.string());
        ASSERT_FALSE(failed) << c.script;
        EXPECT_EQ(failed.error().message, c.message);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(HeadUnitTest, NowPlayingShowsTheMediaLayersInformationAndItsButtons) {
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    // The center is shared by the whole process, so it is cleared before and after, and no test
    // sees the information of another.
    center.resetForTesting();
    center.setNowPlayingInfo(foundation::Value::dictionary(
        {{media::MediaItemPropertyTitle, foundation::Value("Song")},
         {media::MediaItemPropertyArtist, foundation::Value("Station")},
         {media::NowPlayingInfoPropertyPlaybackRate, foundation::Value(1.0)}}));
    int presses = 0;
    NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons(
        {NowPlayingPlaybackRateButton::create([&](NowPlayingButton&) { ++presses; })});
    unit.connect();
    settle();
    unit.interfaceController()->pushTemplate(NowPlayingTemplate::sharedTemplate(), true);
    settle();
    // Index 1, since the tab bar is still at the bottom of the stack.
    auto top = unit.snapshot()["stack"][1];
    EXPECT_EQ(top["title"].stringValue(), "Song");
    EXPECT_EQ(top["subtitle"].stringValue(), "Station");
    EXPECT_EQ(top["buttons"][0].stringValue(), "NowPlayingPlaybackRateButton");
    ASSERT_TRUE(unit.tapButton(0));
    unit.window();
    // The knob: play/pause comes first, the template's buttons after it.
    unit.handleKey({ui::Key::Right});
    // The second press; the first came from tapButton(0). The focus began on play/pause and one
    // step to the right reached the button.
    unit.handleKey({ui::Key::Return});
    EXPECT_EQ(presses, 2);
    // The template has a single button, so index 1 is refused.
    EXPECT_FALSE(unit.tapButton(1));
    // Play/pause, by knob and by touch, is the media layer's toggle command.
    int toggles = 0;
    auto& toggle = media::RemoteCommandCenter::sharedCommandCenter().togglePlayPauseCommand();
    // Added only now, so the count begins at zero with the two toggles below: one by the knob, one
    // by touch.
    const auto token = toggle.addTarget([&](const media::RemoteCommandEvent&) {
        ++toggles;
        return media::RemoteCommandHandlerStatus::Success;
    });
    unit.handleKey({ui::Key::Left});
    unit.handleKey({ui::Key::Return});
    ASSERT_TRUE(unit.tapPlayPause());
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(presses, 2);
    // The target refers to a local counter while the command center lives on, so it has to go
    // before the test returns.
    toggle.removeTarget(token);
    // A new title is drawn without any template change.
    auto& window = *unit.window();
    window.layoutIfNeeded();
    // This replaces the whole dictionary; the template on the stack is not touched, so the label
    // must follow the center by itself.
    center.setNowPlayingInfo(foundation::Value::dictionary(
        {{media::MediaItemPropertyTitle, foundation::Value("Next Song")}}));
    settle();
    window.layoutIfNeeded();
    bool shown = false;
    // Looks for the title by its identifier as well as its text, so the same words in another
    // label would not pass.
    for (const auto& v : window.subviews()[0]->subviews())
        if (auto l = std::dynamic_pointer_cast<ui::Label>(v))
            shown = shown || (l->accessibilityIdentifier() == "car.nowPlaying.title" &&
                              l->text() == "Next Song");
    EXPECT_TRUE(shown);
    const auto png = std::string(TEST_BINARY_DIR) + "/HeadUnit-nowPlaying.png";
    ASSERT_TRUE(unit.writePNG(png));
    // The button's handler refers to the local counter and the template is shared, so the buttons
    // are taken off before the test ends.
    NowPlayingTemplate::sharedTemplate()->updateNowPlayingButtons({});
    center.resetForTesting();
}

TEST_F(HeadUnitTest, TheWindowDrawsLightAndDark) {
    unit.connect();
    settle();
    // Row 1 is now marked as playing, so both pictures contain a row in that state.
    ASSERT_TRUE(unit.tapRow(0, 1));
    for (bool dark : {false, true}) {
        unit.setDarkAppearance(dark);
        const auto png =
            std::string(TEST_BINARY_DIR) + "/HeadUnit-list-" + (dark ? "dark" : "light") + ".png";
        ASSERT_TRUE(unit.writePNG(png));
        // A bound on the file size instead of a comparison of pixels: it catches an empty or
        // nearly empty picture and leaves room for changes in the drawing.
        EXPECT_GT(std::filesystem::file_size(png), 2000u);
    }
}

}  // namespace
