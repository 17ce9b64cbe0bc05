// The diagnostics screen on the real root tab bar of a test device: its sections, what it
// reads, the Debug tab and the ladybug popover, both reached through touches.
#include "screens/settings/DebugVC.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TreeTestSupport.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/settings/JSONTableView.h"
#include "screens/settings/JSONTableViewCell.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Pasteboard.h"
#include "ui/StackView.h"
#include "ui/TabBar.h"
#include "ui/TextView.h"

namespace tunora {
namespace {

// Evaluated while globals are initialised, ahead of the defaults() calls inside the tests. The
// path is used later to find the defaults file on disk.
const std::string& kConfigHome = testing::isolatedConfigHome();

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// The defaults object is shared by the whole process, so values left by one test would appear in
// the next one's rows. Besides the section logs this drops the logging start date, which feeds the
// screen's title, and the remembered tab.
void clearLogs() {
    for (const auto& s : DebugVC::sections()) defaults().removeObjectForKey(s.defaultsKey);
    defaults().removeObjectForKey("TNRTestDeviceLoggingStartDate");
    defaults().removeObjectForKey("lastTab");
}

// Builds the app shell for one test and takes it down again. A test must store its logs after
// constructing a Root, because the constructor ends by removing every section's key.
struct Root {
    testing::TreeWindow host;
    // Members are destroyed in reverse order, so the folder outlives the hub, the delegate and the
    // tabs.
    testsupport::TempDir home;
    std::shared_ptr<TNRAnalyticsHelper> hub;
    std::shared_ptr<TNRAppDelegate> delegate = std::make_shared<TNRAppDelegate>();
    TabBarController::Ptr tabs;

    // With testDevice true the tab bar has five buttons, the last being Debug; with false it has
    // four.
    explicit Root(bool testDevice = true) {
        // The file root, hub and delegate are replaced before the tab bar controller is created,
        // so the shell comes up against the test's own instances.
        foundation::paths::setRootForTesting(home.path());
        TNRAnalyticsHelper::Options options;
        options.testDevice = testDevice;
        options.debugRun = false;
        hub = std::make_shared<TNRAnalyticsHelper>(options);
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        tabs = TabBarController::create();
        host.window->setRootViewController(tabs);
        host.settle();
        // The launch's first page reports its own appearance; each test starts from the
        // logs it writes itself.
        hub->ivwQueue().waitUntilAllOperationsAreFinished();
        hub->firebaseQueue().waitUntilAllOperationsAreFinished();
        // Both queues have to be empty before this: an operation still pending would write its log
        // after the cleanup and turn a null row into a filled one.
        for (const auto& s : DebugVC::sections()) defaults().removeObjectForKey(s.defaultsKey);
    }
    // The controllers leave the window and the tree settles while the shared hub and delegate are
    // still installed. Clearing the logs comes last, so entries written during the teardown go
    // too.
    ~Root() {
        host.window->setRootViewController(nullptr);
        host.settle();
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        foundation::paths::setRootForTesting({});
        clearLogs();
    }
    // The tab bar's subviews are filtered by class name. The buttons keep subview order, which the
    // tests use as tab order: index 0 is the first tab, index 4 is Debug.
    std::vector<ui::View::Ptr> tabButtons() {
        std::vector<ui::View::Ptr> out;
        for (const auto& v : tabs->tabBar().subviews())
            if (std::string(v->className()) == "TabBarButton") out.push_back(v);
        return out;
    }
    // Taps the Debug tab; the diagnostics screen it pushes.
    DebugVC* openDebugTab() {
        auto buttons = tabButtons();
        // Index 4 exists only with five buttons; otherwise the caller gets null, as it does when a
        // later step finds another kind of controller.
        if (buttons.size() != 5) return nullptr;
        host.tap(*buttons[4]);
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        // The diagnostics screen is pushed above the tab's first page, so it is the last
        // controller in the stack. The returned pointer does not own it.
        return dynamic_cast<DebugVC*>(nav->viewControllers().back().get());
    }
};

// Returns the child rows of a cell without needing a tap. It is also called on rows already opened
// by touch, so buildChildren must keep existing children: the long press test finds its selected
// value again through a second call.
std::vector<std::shared_ptr<JSONTableViewCell>> debugVCChildrenOf(JSONTableViewCell& cell) {
    // Built as the row's first opening builds them.
    cell.buildChildren();
    std::vector<std::shared_ptr<JSONTableViewCell>> out;
    // Arranged subviews that are not cells are passed over, so indexes into the result count child
    // rows only.
    for (const auto& v : cell.expandStack()->arrangedSubviews())
        if (auto c = std::dynamic_pointer_cast<JSONTableViewCell>(v)) out.push_back(c);
    return out;
}

// Binary mode keeps the bytes as stored for an exact comparison. A file that cannot be opened
// gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DebugVC, SectionTitlesAreExact) {
    // Escapes make invisible differences readable: the fifth title has a plain space after the
    // first emoji and a variation selector after the second, while the sixth has a no-break space
    // between its emoji.
    const char* expected[] = {
        "\U0001F4C8 IVW Stats",
        "\U0001F4B0 Requested Ads",
        "\U0001F4DD Firebase Events",
        "\U0001F41E Server Issues",
        "\U0001F6AB \U0001F3DE\uFE0F Broken Display Ads",
        "\U0001F6AB\u00A0\U0001F3AC Broken Preroll Ads",
        "\U0001F3B5 Last 100 Streaming Errors",
    };
    for (std::size_t i = 0; i < 7; ++i) EXPECT_STREQ(DebugVC::sections()[i].title, expected[i]);
}

TEST(DebugVC, TheDebugTabShowsFreshLogsAsSevenNullRows) {
    clearLogs();
    Root r;
    ASSERT_EQ(r.tabButtons().size(), 5u);
    // Stored before the tab is opened, since the screen builds its title from this value. The
    // title is in UTC, so it does not depend on the machine's time zone.
    defaults().setObject(foundation::Value(foundation::Date::fromTimeIntervalSince1970(1781870400)),
                         "TNRTestDeviceLoggingStartDate");
    auto* debug = r.openDebugTab();
    ASSERT_TRUE(debug);
    EXPECT_EQ(debug->title(), "\U0001F680 2026-06-19 12:00:00 UTC");
    EXPECT_TRUE(debug->navigationItem().hidesBackButton());
    auto rows = debug->tableView()->rows();
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rows[i]->titleLabel()->text(), DebugVC::sections()[i].title);
        // A section whose key is absent still gets its row, with null as the value.
        EXPECT_EQ(rows[i]->valueText()->text(), "null");
    }
    EXPECT_TRUE(debug->activityIndicatorView()->isHidden());
    // Selecting the tab again gives a fresh screen.
    r.host.tap(*r.tabButtons()[0]);
    auto* again = r.openDebugTab();
    ASSERT_TRUE(again);
    EXPECT_NE(again, debug);
    auto* nav = dynamic_cast<ui::NavigationController*>(r.tabs->selectedViewController());
    // The tab's first page and one diagnostics screen; pushing onto the earlier screen instead of
    // replacing it would make three.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST(DebugVC, NoDebugTabOnAStoreDevice) {
    Root r(false);
    EXPECT_EQ(r.tabButtons().size(), 4u);
}

TEST(DebugVC, ShowsTheStoredLogsAndReadsOnly) {
    clearLogs();
    Root r;
    defaults().setObject(foundation::Value::array({foundation::Value::dictionary(
                             {{"name", "screen_view"}, {"height", 2}})}),
                         "TNRTestDeviceTrackedFirebaseEvents");
    defaults().setObject(
        foundation::Value::array({foundation::Value::dictionary({{"error", "newest"}}),
                                  foundation::Value::dictionary({{"error", "older"}})}),
        "TNRLastStreamingErrors");
    // Raw bytes are a valid defaults value but have no JSON form, which makes this section the
    // unreadable one among the good ones.
    defaults().setObject(foundation::Value(foundation::Data{1, 2, 3}),
                         "TNRTestDeviceTrackedServerProblems");
    // The shell remembers the tab a person picks; it is the Debug tab's index throughout.
    defaults().setInteger(4, "lastTab");
    // Flushes the values to disk so that the copy of the file taken below already holds them.
    // Opening the screen must then change neither the dictionary nor the bytes.
    defaults().synchronize();
    const std::string file = kConfigHome + "/tunora/defaults.plist";
    const auto before = defaults().dictionaryRepresentation();
    const auto bytes = fileBytes(file);

    std::vector<std::string> logged;
    // The screen's message is logged at Debug level, so the threshold is lowered for the time of
    // the opening and set back to Info afterwards.
    foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
    foundation::log::setSink([&](foundation::LogLevel, std::string_view subsystem,
                                 std::string_view category, std::string_view message) {
        if (subsystem == "de.tunora." && category == "GENERAL") logged.emplace_back(message);
    });
    auto* debug = r.openDebugTab();
    // The sink holds a reference to the local vector, so it is removed before the first ASSERT,
    // which could leave the test early.
    foundation::log::setSink({});
    foundation::log::setMinimumLevel(foundation::LogLevel::Info);
    ASSERT_TRUE(debug);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("DebugView: "));

    auto rows = debug->tableView()->rows();
    ASSERT_EQ(rows.size(), 7u);
    // Rows follow the order of DebugVC::sections(), so index 2 is the Firebase section. Array
    // elements become child rows titled with their index.
    auto events = debugVCChildrenOf(*rows[2]);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->titleLabel()->text(), "0");
    auto fields = debugVCChildrenOf(*events[0]);
    ASSERT_EQ(fields.size(), 2u);
    // Rules apply to the top level of the tree only, so a nested height keeps its value.
    EXPECT_EQ(fields[1]->valueText()->text(), "2");
    // A value that cannot be shown as JSON gives kNoEntries, unlike an absent key, which gives
    // null.
    EXPECT_EQ(rows[3]->valueText()->text(), JSONTableViewCell::kNoEntries);
    auto errors = debugVCChildrenOf(*rows[6]);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0]->titleLabel()->text(), "0");
    EXPECT_EQ(debugVCChildrenOf(*errors[0])[0]->valueText()->text(), "newest");

    // Opened rows close again when the screen shows again.
    debug->expandAll();
    EXPECT_TRUE(r.openDebugTab()->tableView()->rows()[6]->isExpanded() == false);
    // Flushes again first, so a change still held in memory would reach the file and be caught by
    // the byte comparison.
    defaults().synchronize();
    EXPECT_EQ(defaults().dictionaryRepresentation(), before);
    EXPECT_EQ(fileBytes(file), bytes);
}

TEST(DebugVC, BadLogsAreShownWithoutHarm) {
    clearLogs();
    Root r;
    // Wraps 1 in 300 arrays, far deeper than the viewer is allowed to nest.
    std::string deep = "1";
    for (int i = 0; i < 300; ++i) deep = "[" + deep + "]";
    defaults().setObject(foundation::json::parse(deep).value(), "TNRTestDeviceTrackedIvwEvents");
    defaults().setObject(foundation::Value(foundation::Date::fromTimeIntervalSince1970(5)),
                         "TNRTestDeviceTrackedRequestedAdTags");
    defaults().setObject(foundation::Value(std::string("bad \xFF\xFE utf8")),
                         "TNRTestDeviceTrackedFirebaseEvents");
    defaults().setObject(foundation::Value(std::string(10 * 1024 * 1024, 'x')),
                         "TNRTestDeviceTrackedFailedDisplayAds");
    auto* debug = r.openDebugTab();
    ASSERT_TRUE(debug);
    auto rows = debug->tableView()->rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1]->valueText()->text(), JSONTableViewCell::kNoEntries);
    // Each of the two invalid bytes is replaced by its own U+FFFD, and the text around them is
    // kept.
    EXPECT_EQ(rows[2]->valueText()->text(), "bad \xEF\xBF\xBD\xEF\xBF\xBD utf8");
    // A huge value is shown cut, ending in an ellipsis.
    EXPECT_TRUE(rows[4]->valueText()->text().starts_with("xxxx"));
    EXPECT_TRUE(rows[4]->valueText()->text().ends_with("\xE2\x80\xA6"));
    // The nesting stops at the limit with the rest as compact JSON.
    auto cell = rows[0];
    // Counts the section row as level 1 and follows the single child downwards until a cell can no
    // longer expand. That last cell must sit exactly at kMaxDepth and still hold several unopened
    // arrays.
    int depth = 1;
    while (cell->canExpand()) {
        cell = debugVCChildrenOf(*cell)[0];
        ++depth;
    }
    EXPECT_EQ(depth, JSONTableViewCell::kMaxDepth);
    EXPECT_TRUE(cell->valueText()->text().starts_with("[[["));
}

TEST(DebugVC, TheLadybugOpensThePopoverAndItsRowsOpenByTouch) {
    clearLogs();
    Root r;
    r.tabs->switchToTabIndex(TabBarController::FavoritesTab);
    r.host.settle();
    // The tabs' pages log their own measurement and ad requests: the popover shows only these.
    clearLogs();
    defaults().setObject(
        foundation::Value::array({foundation::Value::dictionary({{"error", "timeout"}})}),
        "TNRLastStreamingErrors");
    auto* nav = dynamic_cast<ui::NavigationController*>(r.tabs->selectedViewController());
    ASSERT_TRUE(nav);
    // The ladybug belongs to the tab's first page, as the second of its two left bar items.
    auto& screen = *nav->viewControllers().front();
    const auto items = screen.navigationItem().leftBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    r.host.tap(*items[1]->customView());
    // Here the screen is presented rather than pushed, so it is not in the stack that openDebugTab
    // searches.
    auto* debug = dynamic_cast<DebugVC*>(nav->presentedViewController());
    ASSERT_TRUE(debug);
    auto rows = debug->tableView()->rows();
    ASSERT_EQ(rows.size(), 7u);
    // Uses the row's own button instead of expandAll, so the touch path inside the popover is
    // covered as well.
    r.host.tap(*rows[6]->expandButton());
    EXPECT_TRUE(rows[6]->isExpanded());
    auto record = debugVCChildrenOf(*rows[6])[0];
    r.host.tap(*record->expandButton());
    EXPECT_TRUE(record->isExpanded());
    auto value = debugVCChildrenOf(*record)[0]->valueText();
    EXPECT_EQ(value->text(), "timeout");
    EXPECT_TRUE(value->isSelectable());
    EXPECT_FALSE(value->isEditable());
    // Selecting and copying the value: a long press.
    ui::Pasteboard::general().resetForTesting();
    // Touches are sent in window coordinates, so the value's bounds are converted out of its own
    // view and its centre is used.
    const auto frame = value->convertRectToView(value->bounds(), nullptr);
    const ui::Point p{frame.midX(), frame.midY()};
    r.host.window->sendTouch(1, ui::TouchPhase::Began, p);
    // Keeps the touch down for 0.6 seconds of run loop time; without this step Began and Ended
    // would make a plain tap.
    foundation::RunLoop::main().advance(0.6);
    r.host.window->sendTouch(1, ui::TouchPhase::Ended, p);
    r.host.settle();
    EXPECT_TRUE(debugVCChildrenOf(*record)[0]->isValueSelected());
    EXPECT_EQ(ui::Pasteboard::general().string(), "timeout");
    r.host.snapshot("diagnostics_popover_light", ui::UserInterfaceStyle::Light);
    r.host.snapshot("diagnostics_popover_dark", ui::UserInterfaceStyle::Dark);
}

TEST(DebugVC, Snapshots) {
    clearLogs();
    Root r;
    defaults().setObject(foundation::Value::array({foundation::Value::dictionary(
                             {{"name", "screen_view"}, {"screen", "radio_discover"}})}),
                         "TNRTestDeviceTrackedFirebaseEvents");
    defaults().setObject(foundation::Value::array({foundation::Value::dictionary(
                             {{"code", 404}, {"url", "http://127.0.0.1/x"}})}),
                         "TNRLastStreamingErrors");
    auto* debug = r.openDebugTab();
    ASSERT_TRUE(debug);
    // The closed pictures have to come before expandAll, which opens the rows of this same screen.
    r.host.snapshot("diagnostics_closed_light", ui::UserInterfaceStyle::Light);
    r.host.snapshot("diagnostics_closed_dark", ui::UserInterfaceStyle::Dark);
    debug->expandAll();
    r.host.snapshot("diagnostics_open_light", ui::UserInterfaceStyle::Light);
    r.host.snapshot("diagnostics_open_dark", ui::UserInterfaceStyle::Dark);
    // A marker in red: the viewer with the screen's rule over a flat object.
    auto tree = debug->tableView();
    // The normal tree has the sections at its top level, where the height rule finds nothing.
    // Replacing the data puts height itself there, so 2 is shown as a marker beside the ordinary
    // width.
    tree->setData(foundation::Value::dictionary({{"height", 2}, {"width", 5}}));
    tree->reload();
    r.host.snapshot("diagnostics_marker_light", ui::UserInterfaceStyle::Light);
}

}  // namespace
}  // namespace tunora
