// The application's lifecycle: delegate calls and notifications in the platform's order,
// driven by the SDL window (dummy video driver) and directly, as the headless shell does.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Application.h"
#include "ui/ApplicationDelegate.h"
#include "ui/ApplicationShortcutItem.h"
#include "ui/ProgramLauncher.h"
#include "ui/UserActivity.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

using namespace ui;
using foundation::NotificationCenter;
using foundation::RunLoop;

namespace {

// Writes each delegate call into a log that the fixture owns and that its notification observers
// also write to. Sharing one list makes the order between a call and its notification visible. The
// log is held by reference, so it must outlive the delegate.
struct ApplicationLifecycleRecordingDelegate : ApplicationDelegate {
    std::vector<std::string>& log;
    explicit ApplicationLifecycleRecordingDelegate(std::vector<std::string>& l) : log(l) {}
    // Refuses the launch when the options carry a shortcut item as a string, and accepts it
    // otherwise. Launching without options gives true, launching with a quick action gives false,
    // so a test can see that this answer comes back from finishLaunching.
    bool didFinishLaunchingWithOptions(Application*, const foundation::Value& options) override {
        log.push_back("launch");
        return !options[Application::LaunchOptionsShortcutItemKey].isString();
    }
    void applicationDidBecomeActive(Application* app) override {
        // The state is read inside the call, so the log also proves that it has already changed
        // when the delegate hears of it: the expected lists want 0 here and 2 when entering the
        // background.
        log.push_back("active:" + std::to_string(int(app->applicationState())));
    }
    void applicationWillResignActive(Application*) override { log.push_back("resign"); }
    void applicationDidEnterBackground(Application* app) override {
        log.push_back("background:" + std::to_string(int(app->applicationState())));
    }
    void applicationWillEnterForeground(Application*) override { log.push_back("foreground"); }
    void applicationWillTerminate(Application*) override { log.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(Application*) override { log.push_back("memory"); }
    bool openURL(Application*, const foundation::URL& url, const foundation::Value&) override {
        log.push_back("open:" + url.absoluteString());
        return true;
    }
    bool continueUserActivity(Application*, const UserActivity& a,
                              std::function<void(const foundation::Value&)>) override {
        // The activity must carry a webpage URL, since it is dereferenced here. The test that
        // sends an activity sets one first.
        log.push_back("activity:" + a.webpageURL()->absoluteString());
        return true;
    }
    void performActionForShortcutItem(Application*, const ApplicationShortcutItem& item,
                                      std::function<void(bool)> completion) override {
        log.push_back("shortcut:" + item.type());
        // Answered within the call, so the test can read the result without running the loop.
        completion(true);
    }
};

class ApplicationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        // The application is one shared object for the whole process. It is reset before the
        // delegate is set and once more in TearDown, so neither an earlier nor a later test sees
        // this one's state.
        app().resetForTesting();
        delegate = std::make_shared<ApplicationLifecycleRecordingDelegate>(log);
        app().setDelegate(delegate);
        for (const char* name :
             {Application::DidFinishLaunchingNotification, Application::DidBecomeActiveNotification,
              Application::WillResignActiveNotification,
              Application::DidEnterBackgroundNotification,
              Application::WillEnterForegroundNotification, Application::WillTerminateNotification,
              Application::DidReceiveMemoryWarningNotification}) {
            // Each observer listens to this application as sender and is delivered on the posting
            // thread, inside the post. A later delivery would pile the notifications up behind the
            // delegate calls and the order checked by these tests would be lost.
            tokens.emplace_back(
                NotificationCenter::defaultCenter(), name, &app(),
                NotificationCenter::Delivery::PostingThread,
                [this](const foundation::Notification& n) {
                    // Cuts the 13 letters of the prefix: "UIApplicationWillTerminateNotification"
                    // is logged as "WillTerminateNotification". The ending stays, because the
                    // headless test tells notifications from delegate calls by it.
                    log.push_back(std::string(n.name).substr(std::string("UIApplication").size()));
                });
        }
    }
    void TearDown() override {
        // The observers capture the fixture, so they are removed first and nothing that happens
        // during the reset is logged.
        tokens.clear();
        app().resetForTesting();
    }
    static Application& app() { return Application::shared(); }

    // Declared before the delegate and the observers, and so destroyed after them. Both write into
    // it.
    std::vector<std::string> log;
    std::shared_ptr<ApplicationLifecycleRecordingDelegate> delegate;
    std::vector<testsupport::ScopedObserver> tokens;
};

// Queues a window event as if the window system had sent it. SDL copies the event, so the local
// may go away; the host sees it at its next pumpEvents.
void pushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

TEST_F(ApplicationLifecycleTest, SdlWindowFocusMinimiseAndQuitArriveInOrder) {
    // SDL reads the hint when its video part starts, so it has to be set before the host opens.
    // The override priority makes it win over a driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    WindowHost host(Window::create({0, 0, 10, 10}));
    auto opened = host.open();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    // Pumping first moves pending events into the queue, then the flush empties it. A focus event
    // left over from opening would activate the application too early and add entries to the log.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // what opening the window queued

    EXPECT_TRUE(app().finishLaunching());
    // Launching alone does not activate: the application waits in Inactive until the window gains
    // the focus.
    EXPECT_EQ(app().applicationState(), ApplicationState::Inactive);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(host.pumpEvents());
    EXPECT_EQ(app().applicationState(), ApplicationState::Active);

    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(host.pumpEvents());
    EXPECT_EQ(app().applicationState(), ApplicationState::Inactive);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(host.pumpEvents());

    // Minimising while focused: the focus goes first, then the window.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // Both events are handled in one pump, so the host must work through them in queue order.
    // Focus lost gives the resign entries, minimising the background ones.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_TRUE(host.pumpEvents());
    EXPECT_EQ(app().applicationState(), ApplicationState::Background);
    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(host.pumpEvents());
    EXPECT_EQ(app().applicationState(), ApplicationState::Active);

    // Quitting while active passes through resign and background.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // False tells the caller's loop to stop. By then the application has already been terminated,
    // within the same pump.
    EXPECT_FALSE(host.pumpEvents());
    EXPECT_TRUE(app().isTerminated());

    // Eleven pairs, each with the delegate call before its notification. The last three pairs come
    // from the single quit event: resign, background, terminate. The pair with "foreground" comes
    // from the restore, ahead of the activation by the focus.
    const std::vector<std::string> expected{
        "launch",       "DidFinishLaunchingNotification",
        "active:0",     "DidBecomeActiveNotification",
        "resign",       "WillResignActiveNotification",
        "active:0",     "DidBecomeActiveNotification",
        "resign",       "WillResignActiveNotification",
        "background:2", "DidEnterBackgroundNotification",
        "foreground",   "WillEnterForegroundNotification",
        "active:0",     "DidBecomeActiveNotification",
        "resign",       "WillResignActiveNotification",
        "background:2", "DidEnterBackgroundNotification",
        "terminate",    "WillTerminateNotification",
    };
    EXPECT_EQ(log, expected);
}

// Drives the application without a window and checks that a step which skips a state passes
// through it. The rows run on one application and each starts in the state the row before left, so
// their order is part of the test.
TEST_F(ApplicationLifecycleTest, HeadlessStepsFillInTheStatesBetween) {
    struct Case {
        const char* name;
        std::function<void()> act;
        // What the application must report after the step. For a step that is ignored, this is the
        // state it was already in.
        ApplicationState state;
        std::vector<std::string> calls;  // delegate calls only
    };
    const Case cases[] = {
        {"active from inactive",
         [] { app().becomeActive(); },
         ApplicationState::Active,
         {"active:0"}},
        {"active again", [] { app().becomeActive(); }, ApplicationState::Active, {}},
        {"background from active",
         [] { app().enterBackground(); },
         ApplicationState::Background,
         {"resign", "background:2"}},
        {"resign while in background",
         [] { app().resignActive(); },
         ApplicationState::Background,
         {}},
        {"active from background",
         [] { app().becomeActive(); },
         ApplicationState::Active,
         {"foreground", "active:0"}},
        {"memory warning",
         [] { app().receiveMemoryWarning(); },
         ApplicationState::Active,
         {"memory"}},
        {"terminate",
         [] { app().terminate(); },
         ApplicationState::Background,
         {"resign", "background:2", "terminate"}},
        {"nothing after terminating",
         [] { app().becomeActive(); },
         ApplicationState::Background,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so a row is judged by its own step alone and an ignored step shows
        // as an empty log.
        log.clear();
        c.act();
        std::vector<std::string> calls;
        for (auto& l : log)
            if (l.find("Notification") == std::string::npos) calls.push_back(l);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(app().applicationState(), c.state);
        // For example, going to the background from active makes two calls and so four entries,
        // while resigning in the background makes none. A notification posted without its call, or
        // the reverse, breaks the count.
        EXPECT_EQ(log.size(), c.calls.size() * 2);  // one notification per call
    }
}

TEST_F(ApplicationLifecycleTest, LaunchOptionsUrlsActivitiesAndQuickActionsReachTheDelegate) {
    // The false comes from the delegate, which refuses a launch with a shortcut item. The launch
    // still counts as done: its call and notification are in the log.
    EXPECT_FALSE(app().finishLaunching(foundation::Value::dictionary(
        {{Application::LaunchOptionsShortcutItemKey, "de.tunora.search"}})));
    // A second launch returns false and does not reach the delegate again, as the single "launch"
    // in the log at the end shows.
    EXPECT_FALSE(app().finishLaunching());  // once only

    UserActivity activity(UserActivity::BrowsingWeb);
    activity.setWebpageURL(foundation::URL::fromString("https://www.tunora.test/s/abc"));
    EXPECT_TRUE(app().continueUserActivity(activity));
    bool done = false;
    // The completion is passed through to the delegate, which calls it at once, so no run of the
    // loop is needed before the check.
    app().performActionForShortcutItem(ApplicationShortcutItem("de.tunora.favorites", "Favs"),
                                       [&](bool ok) { done = ok; });
    EXPECT_TRUE(done);

    std::vector<bool> opened;
    // No URL handler is set in this test, so these links go to the delegate's openURL, and its
    // true is what the completions receive.
    for (const char* u : {"castivo://p/abc", "tunora://s/abc"}) {
        EXPECT_TRUE(app().canOpenURL(*foundation::URL::fromString(u))) << u;
        app().openURL(*foundation::URL::fromString(u), {}, [&](bool ok) { opened.push_back(ok); });
    }
    // The completions of openURL come on a later turn. They must run before the vector they fill
    // is read.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(opened, (std::vector<bool>{true, true}));
    EXPECT_EQ(log, (std::vector<std::string>{"launch", "DidFinishLaunchingNotification",
                                             "activity:https://www.tunora.test/s/abc",
                                             "shortcut:de.tunora.favorites", "open:castivo://p/abc",
                                             "open:tunora://s/abc"}));
}

TEST_F(ApplicationLifecycleTest, SettingsUrlConfiguredSchemesAndRecorders) {
    const auto settings = *foundation::URL::fromString(Application::OpenSettingsURLString);
    EXPECT_FALSE(app().canOpenURL(settings));
    int shown = 0;
    // Counts its calls and always answers true. After canOpenURL and one openSettings the count is
    // 1, so asking whether the settings can be opened does not open them.
    app().setSettingsHandler([&] { return ++shown > 0; });
    EXPECT_TRUE(app().canOpenURL(settings));
    std::optional<bool> result;
    app().openSettings([&](bool ok) { result = ok; });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(result, true);
    EXPECT_EQ(shown, 1);

    EXPECT_FALSE(app().canOpenURL(*foundation::URL::fromString("otherapp://x")));
    // Registered in mixed case and asked for in lower case, so the comparison of schemes must
    // ignore case.
    app().setQueryableURLSchemes({"OtherApp"});
    // Configured: answered by whether the desktop opener exists.
    EXPECT_EQ(app().canOpenURL(*foundation::URL::fromString("otherapp://x")),
              app().launcher().isAvailable("xdg-open"));

    // A name and then none: both changes complete with true, the current name ends up empty, and
    // the history keeps both steps, so clearing the icon is recorded as a change too.
    std::vector<bool> iconDone;
    app().setAlternateIconName("dark", [&](bool ok) { iconDone.push_back(ok); });
    app().setAlternateIconName(std::nullopt, [&](bool ok) { iconDone.push_back(ok); });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(iconDone, (std::vector<bool>{true, true}));
    EXPECT_FALSE(app().alternateIconName().has_value());
    ASSERT_EQ(app().alternateIconHistory().size(), 2u);
    EXPECT_EQ(app().alternateIconHistory()[0], "dark");
    app().setStatusBarStyle(StatusBarStyle::LightContent, true);
    EXPECT_EQ(app().statusBarStyle(), StatusBarStyle::LightContent);
    EXPECT_EQ(app().statusBarStyleHistory().size(), 1u);
}

}  // namespace
