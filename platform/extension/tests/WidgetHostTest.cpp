/*
 * Runs a real WidgetHost over a temporary app-group folder, with a provider that counts its
 * requests and views that carry known links. The application's side is played through
 * UserDefaults, WidgetCenter and Activity, and the results are read from the rendered files, the
 * counters and the opened links. Polling is driven by advancing the run loop over a virtual clock.
 * The watching host also needs real time, because its wake-ups come from changes in the folder.
 */
#include "extension/WidgetHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extension/Activity.h"
#include "extension/CountdownLabel.h"
#include "extension/WidgetCenter.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"
#include "ui/Label.h"

using namespace extension;
using foundation::RunLoop;
using foundation::Value;

namespace {

// Carries the title from the provider to titleView, which casts the base entry back to this type.
struct TitleEntry : TimelineEntry {
    std::string title;
};

// Reads a title from the app group, as a widget would; counts what it was asked.
class TitleProvider : public TimelineProvider {
public:
    // Uses a fixed text and leaves the stored title alone, so lastTitle changes only through
    // snapshots and timelines.
    TimelineEntryPtr placeholder(const TimelineProviderContext&) override {
        auto e = std::make_shared<TitleEntry>();
        e->title = "----";
        return e;
    }
    void getSnapshot(const TimelineProviderContext&,
                     std::function<void(TimelineEntryPtr)> done) override {
        done(current());
    }
    void getTimeline(const TimelineProviderContext&, std::function<void(Timeline)> done) override {
        ++timelineRequests;
        // The single entry is dated now, so the timeline is at its end as soon as it arrives. What
        // holds back the next request is the host's minimumReloadInterval, 300 s by default.
        done(Timeline{{current()}, TimelineReloadPolicy::atEnd()});
    }
    std::shared_ptr<TitleEntry> current() {
        auto e = std::make_shared<TitleEntry>();
        e->date = foundation::Date::now();
        // The suite is named after the app group, the same one the tests write the title to.
        auto suite = foundation::UserDefaults::suite("group.tunora.shared");
        e->title = suite->stringForKey("title").value_or("");
        lastTitle = e->title;
        return e;
    }
    int timelineRequests = 0;
    std::string lastTitle;
};

// The cast holds because TitleProvider makes nothing but TitleEntry objects. The title also goes
// into the link, so a tap reveals which entry the host is showing: title "two" gives a link ending
// in /s/two.
WidgetView titleView(const TimelineEntry& entry) {
    auto label = std::make_shared<ui::Label>();
    label->setText(static_cast<const TitleEntry&>(entry).title);
    return {label, "https://www.tunora.de/s/" + static_cast<const TitleEntry&>(entry).title};
}

// Reads sleepTime as seconds since the reference date, so the tests have to store an absolute time
// and not a remaining duration.
WidgetView countdownView(const ActivityViewContext& ctx) {
    auto label = CountdownLabel::create(
        foundation::Date::fromTimeIntervalSinceReferenceDate(ctx.state["sleepTime"].doubleValue()));
    return {label, "https://www.tunora.de/action/show_sleeptimer"};
}

class WidgetHostTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::paths::setRootForTesting(dir.path()); }
    void TearDown() override { foundation::paths::setRootForTesting({}); }

    // Leaves `configured` empty, so the host places the bundle's one widget in its first family,
    // and keeps the default poll interval of 0.5 s and reload interval of 300 s, which the times
    // in the tests rely on.
    std::unique_ptr<WidgetHost> makeHost(bool watchFolder = false) {
        WidgetBundle bundle;
        bundle.widgets.push_back({"TuWidget",
                                  provider,
                                  titleView,
                                  "Recently listened",
                                  "",
                                  {WidgetFamily::systemSmall}});
        // As the sleep timer's: only the expanded form carries a link.
        auto unlinked = [](const ActivityViewContext& ctx) {
            return WidgetView{countdownView(ctx).view, ""};
        };
        // countdownView stands in the expanded form's place; the other forms draw the same label
        // with an empty link.
        bundle.activities.push_back(
            {"SleepTimerAttributes", unlinked, countdownView, unlinked, unlinked, unlinked});
        WidgetHost::Options o;
        // Records links in the fixture instead of handing them to an application. The callback
        // holds `this`, so a host must not outlive the fixture; the tests keep theirs in a local
        // variable.
        o.openURL = [this](const std::string& url) { opened.push_back(url); };
        o.watchFolder = watchFolder;
        return std::make_unique<WidgetHost>(bundle, o);
    }

    testsupport::TempDir dir;
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<TitleProvider> provider = std::make_shared<TitleProvider>();
    std::vector<std::string> opened;
    const WidgetInfo small{"TuWidget", WidgetFamily::systemSmall};
};

}  // namespace

TEST_F(WidgetHostTest, RendersTheTimelineAndReloadsWhenTheApplicationAsks) {
    foundation::UserDefaults::suite("group.tunora.shared")->setObject(Value("one"), "title");
    auto host = makeHost();
    ASSERT_TRUE(host->start().ok());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(WidgetHost::renderedWidgetPath(small)));
    EXPECT_TRUE(std::filesystem::exists(WidgetHost::renderedWidgetPath(small, "placeholder")));
    EXPECT_TRUE(std::filesystem::exists(WidgetHost::renderedWidgetPath(small, "snapshot")));
    // Placeholder and snapshot were rendered as well, but only the timeline counts.
    EXPECT_EQ(host->timelinesRendered(), 1);

    // Nothing changes without a signal (atEnd waits for the reload interval).
    RunLoop::main().advance(5);
    // Five seconds cover about ten polls at 0.5 s, none of which may ask the provider again.
    EXPECT_EQ(provider->timelineRequests, 1);

    foundation::UserDefaults::suite("group.tunora.shared")->setObject(Value("two"), "title");
    WidgetCenter::shared().reloadTimelinesOfKind("TuWidget");
    // One second is two poll intervals, enough for the reload signal to be noticed.
    RunLoop::main().advance(1);
    EXPECT_EQ(provider->timelineRequests, 2);
    EXPECT_EQ(provider->lastTitle, "two");

    host->tapWidget(small);
    // lastTitle shows only what the provider handed out; the link shows that the host has taken
    // over the new entry.
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.tunora.de/s/two"});

    // atEnd: a new timeline once the reload interval has passed.
    RunLoop::main().advance(301);
    // 301 s is just past the 300 s minimum, and no signal was sent this time.
    EXPECT_EQ(provider->timelineRequests, 3);
}

TEST_F(WidgetHostTest, AWatchingHostReloadsOnTheApplicationsSignalAndWhenAReloadIsDue) {
    foundation::UserDefaults::suite("group.tunora.shared")->setObject(Value("one"), "title");
    auto host = makeHost(true);
    ASSERT_TRUE(host->start().ok());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(host->timelinesRendered(), 1);
    // No looking at the folder in between: one timer, for the reload at the end (300 s).
    EXPECT_EQ(RunLoop::main().timerCount(), 1u);

    // The signal's file is seen by the watch (real time, bounded).
    foundation::UserDefaults::suite("group.tunora.shared")->setObject(Value("two"), "title");
    WidgetCenter::shared().reloadTimelinesOfKind("TuWidget");
    // The folder's change events come from the system and not from the virtual clock, so this
    // waits in real time, for at most 20 s.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return provider->timelineRequests == 2; }, 20));
    EXPECT_EQ(provider->lastTitle, "two");

    // An activity written by the application is drawn without a poll.
    const double sleepTime = foundation::Date::now().timeIntervalSinceReferenceDate() + 900;
    // Requested while the host is already running, so only a change seen in the activities folder
    // can lead to the drawing.
    auto a = Activity::request(
        "SleepTimerAttributes", Value::dictionary({{"name", Value("TNRSleepTimerActivity")}}),
        {Value::dictionary({{"stationName", Value("Radio One")}, {"sleepTime", Value(sleepTime)}}),
         {},
         0});
    ASSERT_TRUE(a.ok());
    const auto drawn = WidgetHost::renderedActivityPath((*a)->id(), "lockScreen");
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return std::filesystem::exists(drawn); }, 20));

    // atEnd: the due timer asks again once the reload interval has passed.
    RunLoop::main().advance(299);
    // 299 s after the second timeline is still short of the 300 s minimum; the next 2 s make it
    // 301 and bring the third request. The two steps pin the reload to the interval from both
    // sides.
    EXPECT_EQ(provider->timelineRequests, 2);
    RunLoop::main().advance(2);
    EXPECT_EQ(provider->timelineRequests, 3);
    host->stop();
}

TEST_F(WidgetHostTest, AnswersTheCurrentConfigurations) {
    EXPECT_TRUE(WidgetCenter::shared().currentConfigurations()->empty());  // no host yet
    auto host = makeHost();
    ASSERT_TRUE(host->start().ok());
    // Starts out as an error, so the ok() check below passes only if the callback has replaced it.
    foundation::Result<std::vector<WidgetInfo>> answer = foundation::Error{};
    bool called = false;
    WidgetCenter::shared().getCurrentConfigurations([&](auto r) {
        answer = r;
        called = true;
    });
    EXPECT_FALSE(called);  // never synchronous
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(answer.ok());
    // The test configured no widget, so this is the bundle's only kind in its first family.
    EXPECT_EQ(*answer, std::vector<WidgetInfo>{small});

    // Text that is no property list must come back as an error, unlike the missing file at the
    // start of the test, which gives an empty list.
    std::ofstream(foundation::paths::containerForApplicationGroup("group.tunora.shared") +
                  "/Widgets/configurations.plist")
        << "garbage";
    EXPECT_FALSE(WidgetCenter::shared().currentConfigurations().ok());
}

TEST_F(WidgetHostTest, DrawsTheFourPresentationsOfARunningActivityAndForgetsEndedOnes) {
    auto host = makeHost();
    ASSERT_TRUE(host->start().ok());
    // 900 s from now, as an absolute time, because countdownView turns the number back into a
    // date.
    const double sleepTime = foundation::Date::now().timeIntervalSinceReferenceDate() + 900;
    auto a = Activity::request(
        "SleepTimerAttributes", Value::dictionary({{"name", Value("TNRSleepTimerActivity")}}),
        {Value::dictionary({{"stationName", Value("Radio One")}, {"sleepTime", Value(sleepTime)}}),
         {},
         0});
    ASSERT_TRUE(a.ok());
    // The activity was added after start(), so a later poll has to find it; one second spans two
    // of them.
    RunLoop::main().advance(1);
    for (const char* p : {"lockScreen", "expanded", "compact", "minimal"}) {
        EXPECT_TRUE(std::filesystem::exists(WidgetHost::renderedActivityPath((*a)->id(), p))) << p;
    }
    // The desktop shows the lock screen; a tap on it opens the expanded form's link.
    host->tapActivity((*a)->id());
    // Ends the test here if nothing was opened, since back() on an empty vector is undefined.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://www.tunora.de/action/show_sleeptimer");

    ASSERT_TRUE((*a)->end(std::nullopt, ActivityUIDismissalPolicy::immediate()).ok());
    RunLoop::main().advance(1);
    // Immediate dismissal takes the activity off the list, and the next poll has to remove the
    // picture drawn for it.
    EXPECT_FALSE(
        std::filesystem::exists(WidgetHost::renderedActivityPath((*a)->id(), "lockScreen")));
    // Drawing an activity and forgetting it again are both normal, so neither may leave an error
    // behind.
    EXPECT_TRUE(host->errors().empty());
}

// Part seconds round up, so 899.2 counts as 900 and shows 15:00. Hours appear only when there are
// some, and the minutes then get two digits: 3723 = 3600 + 2 * 60 + 3 gives 1:02:03. A date
// already passed stays at 0:00 instead of going negative.
TEST(CountdownLabelTest, CountsDownToTheDate) {
    EXPECT_EQ(CountdownLabel::countdownText(900), "15:00");
    EXPECT_EQ(CountdownLabel::countdownText(899.2), "15:00");
    EXPECT_EQ(CountdownLabel::countdownText(3723), "1:02:03");
    EXPECT_EQ(CountdownLabel::countdownText(-5), "0:00");
}
