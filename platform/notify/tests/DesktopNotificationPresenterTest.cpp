/*
 * Runs the desktop presenter against a fake notification server on a private message bus, so no
 * test touches the real desktop. The first test goes through the whole notification centre, from
 * an added request to the delegate's response; the others drive the presenter directly. Calls and
 * signals cross the bus asynchronously, so the tests run the main loop until the expected effect
 * shows, with a time bound. Between them they cover the mapping between request identifiers and
 * server ids, a server that comes and goes, and the sounds the program plays itself.
 */
#include "notify/DesktopNotificationPresenter.h"

#include <gtest/gtest.h>

#include <mutex>

#include "av/Player.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "notify/UserNotificationCenter.h"
#include "testsupport/AudioCapture.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/TempDir.h"

using namespace notify;
using foundation::RunLoop;

namespace {

using testsupport::FakeNotificationServer;

// Asks for an alert with sound for whatever arrives, and keeps the responses in order of arrival.
// Both completions are called before the method returns, so nothing stays open at the end of a
// test.
class DesktopNotificationPresenterDelegate : public UserNotificationCenterDelegate {
public:
    void userNotificationCenter(UserNotificationCenter&, const Notification&,
                                std::function<void(unsigned)> completion) override {
        completion(PresentationOptionAlert | PresentationOptionSound);
    }
    void userNotificationCenter(UserNotificationCenter&, const NotificationResponse& r,
                                std::function<void()> completion) override {
        responses.push_back(r);
        completion();
    }
    std::vector<NotificationResponse> responses;
};

}  // namespace

// Follows one notification both ways: the category's actions go out as buttons, and the button the
// person picks returns as a response that carries the original request.
TEST(DesktopNotificationPresenterTest, ShowsTwoActionsAndTheInvokedOneComesBackAsAResponse) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::TempDir dir;
    FakeNotificationServer server(bus.address());
    auto presenter = DesktopNotificationPresenter::connect({bus.address()});
    ASSERT_TRUE(presenter.ok()) << presenter.error().message;

    auto center = std::make_shared<UserNotificationCenter>(
        UserNotificationCenter::Options{dir.file("n.plist"), *presenter});
    // The centre takes the delegate as a weak pointer, so this local variable is what keeps it
    // alive until the response has come.
    auto delegate = std::make_shared<DesktopNotificationPresenterDelegate>();
    center->setDelegate(delegate);
    center->setNotificationCategories({NotificationCategory::categoryWithIdentifier(
        "GO_TO_STATION_CATEGORY",
        {NotificationAction::actionWithIdentifier("SHOW_STATION_ACTION", "Show suggested station",
                                                  NotificationActionOptionForeground),
         NotificationAction::actionWithIdentifier("FAVOURITE_STATION_ACTION",
                                                  "favourite suggested station",
                                                  NotificationActionOptionForeground)},
        {}, NotificationCategoryOptionNone)});
    NotificationContent content;
    content.title = "New on Radio One";
    content.body = "<b>Rock & Roll</b>";
    content.categoryIdentifier = "GO_TO_STATION_CATEGORY";
    content.sound = NotificationSound::defaultSound();
    content.userInfo = foundation::Value::dictionary({{"stationName", foundation::Value("one")}});
    // The null trigger means there is no time to wait for: the test expects the server call
    // without moving the clock.
    center->addNotificationRequest(
        NotificationRequest::requestWithIdentifier("push-1", content, nullptr));

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !server.calls().empty(); }, 10));
    const auto call = server.calls()[0];
    EXPECT_EQ(call.summary, "New on Radio One");
    // Servers may read the body as markup, so the angle brackets and the ampersand must go out
    // escaped; otherwise the title's tags would turn into bold text instead of being shown as
    // typed.
    EXPECT_EQ(call.body, "&lt;b&gt;Rock &amp; Roll&lt;/b&gt;");
    // The protocol sends actions as one flat list of key and label pairs, so three actions make
    // six strings. "default" is the tap on the body itself and has an empty label; the category's
    // two buttons follow in their declared order.
    EXPECT_EQ(call.actions, (std::vector<std::string>{
                                "default", "", "SHOW_STATION_ACTION", "Show suggested station",
                                "FAVOURITE_STATION_ACTION", "favourite suggested station"}));
    EXPECT_EQ(call.hints.at("desktop-entry"), "tunora-vantra");

    server.invoke(call.id + 100, "SHOW_STATION_ACTION");  // not ours: ignored
    // Sent after the foreign id, so if that one had been accepted, its response would stand first
    // in the list and the checks below would fail.
    server.invoke(call.id, "FAVOURITE_STATION_ACTION");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate->responses.empty(); }, 10));
    // Drains what is still queued, so that a second or foreign response would show up in the count
    // that follows.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "FAVOURITE_STATION_ACTION");
    EXPECT_EQ(delegate->responses[0].notification.request.identifier, "push-1");
    // The server's signal names only an id and an action key, so userInfo has to come from the
    // request the program kept.
    EXPECT_EQ(delegate->responses[0].notification.request.content.userInfo["stationName"].string(),
              "one");
}

// A busy bus can hand the program the person's pick before the reply that names the
// notification's id: the pick still comes back as that notification's response.
TEST(DesktopNotificationPresenterTest, AnActionThatOvertakesTheReplyIsNotLost) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    FakeNotificationServer server(bus.address());
    auto presenter = DesktopNotificationPresenter::connect({bus.address()});
    ASSERT_TRUE(presenter.ok()) << presenter.error().message;
    // Guards the answers between the response handler and the polling below, in case the handler
    // runs on another thread than the main loop.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> answers;
    (*presenter)->setResponseHandler([&](const std::string& request, const std::string& action) {
        std::lock_guard lock(mutex);
        answers.emplace_back(request, action);
    });
    // Set before present(), because it concerns the reply to the call that present() makes.
    server.invokeBeforeReplying("default");
    Notification n;
    n.request.identifier = "push-early";
    n.request.content.title = "Anpfiff!";
    ASSERT_TRUE((*presenter)->present(n, {}).ok());
    // The lock is held only for each check, so the handler can add an answer between two polls.
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return !answers.empty();
    };
    ASSERT_TRUE(RunLoop::main().runUntil(answered, 10));
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), 1u);
    // The answer carries the request's identifier, which proves that the early signal was matched
    // to it once the id was known.
    EXPECT_EQ(answers[0].first, "push-early");
    EXPECT_EQ(answers[0].second, "default");
    (*presenter)->setResponseHandler({});
}

// The caller withdraws by request identifier, but the server knows only its own ids; the presenter
// has to remember which id it was given when it showed the notification.
TEST(DesktopNotificationPresenterTest, WithdrawingClosesTheShownNotification) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    FakeNotificationServer server(bus.address());
    auto presenter = DesktopNotificationPresenter::connect({bus.address()});
    ASSERT_TRUE(presenter.ok());
    Notification n;
    n.request.identifier = "EPISODE_AVAILABLE";
    ASSERT_TRUE((*presenter)->present(n, {}).ok());
    (*presenter)->withdraw("EPISODE_AVAILABLE");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !server.closed().empty(); }, 10));
    EXPECT_EQ(server.closed()[0], server.calls()[0].id);
}

// Takes one presenter through no server, a server, its loss and a new server, without connecting
// again.
TEST(DesktopNotificationPresenterTest, AServerThatStartsLaterOrRestartsIsUsed) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // No server yet: connecting works, presenting fails.
    auto presenter = DesktopNotificationPresenter::connect({bus.address()});
    ASSERT_TRUE(presenter.ok()) << presenter.error().message;
    auto& desktop = **presenter;
    EXPECT_FALSE(desktop.isServerAvailable());
    Notification n;
    n.request.identifier = "EPISODE_AVAILABLE";
    n.request.content.title = "Neue Folge";
    EXPECT_FALSE(desktop.present(n, {}).ok());

    {
        // The server starts after the program: it is used from then on.
        FakeNotificationServer server(bus.address());
        // The presenter learns of the server while the main loop runs, hence the wait rather than
        // a direct check.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return desktop.isServerAvailable(); }, 10));
        ASSERT_TRUE(desktop.present(n, {}).ok());
        // Exactly one call: the notification that failed while no server was there is not kept and
        // sent later.
        ASSERT_EQ(server.calls().size(), 1u);
        EXPECT_EQ(server.calls()[0].summary, "Neue Folge");
        // Its capabilities were asked: it has actions, so the default action is offered.
        EXPECT_FALSE(server.calls()[0].actions.empty());
    }
    // The closing brace above destroyed the server; the presenter notices its loss only once the
    // loop runs.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !desktop.isServerAvailable(); }, 10));
    EXPECT_FALSE(desktop.present(n, {}).ok());

    // It restarts: the new one gets the notification as a new one (the old id meant
    // nothing to it).
    FakeNotificationServer restarted(bus.address());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return desktop.isServerAvailable(); }, 10));
    ASSERT_TRUE(desktop.present(n, {}).ok());
    ASSERT_EQ(restarted.calls().size(), 1u);
    EXPECT_EQ(restarted.calls()[0].id, 1u);
}

// A critical notification (the alarm) must wake a person: it stays until answered, and its
// sound (a file format desktop servers do not play) is rung by the program until then. An
// ordinary one with a named sound rings once and leaves the server's expiry alone.
TEST(DesktopNotificationPresenterTest, ACriticalNotificationStaysAndRingsUntilAnswered) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::TempDir dir;
    // The default sink is shared by the whole process, so the old one is kept here and put back at
    // the end for later tests.
    const std::string previousSink = av::Player::defaultAudioSink();
    FakeNotificationServer server(bus.address());
    auto presenter = DesktopNotificationPresenter::connect({bus.address()});
    ASSERT_TRUE(presenter.ok()) << presenter.error().message;

    struct Case {
        NotificationInterruptionLevel level;
        std::string urgency;  // "" for none
        std::int32_t expireTimeout;
    };
    // In the protocol, a timeout of -1 leaves expiry to the server and 0 means never expire;
    // urgency 2 is critical. The ordinary case sends no urgency hint at all.
    const Case cases[] = {{NotificationInterruptionLevel::Active, "", -1},
                          {NotificationInterruptionLevel::Critical, "2", 0}};
    // Lives outside the loop because both recordings are examined again after it, when the sounds
    // should have ended or gone on.
    std::vector<testsupport::AudioCapture> captures;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        captures.emplace_back(dir.file("out-" + std::to_string(i) + ".raw"));
        // Set before present(), so that each notification's sound goes into its own file and the
        // two can be told apart while both play.
        av::Player::setDefaultAudioSink(captures.back().sinkDescription());
        Notification n;
        n.request.identifier = "ring-" + std::to_string(i);
        n.request.content.body = "Alarm: Radio One";
        n.request.content.sound = NotificationSound::soundNamed("fallback-ringtone.caf");
        n.request.content.interruptionLevel = c.level;
        ASSERT_TRUE((*presenter)->present(n, {}).ok());
        ASSERT_EQ(server.calls().size(), i + 1);
        const auto call = server.calls()[i];
        EXPECT_EQ(call.hints.count("urgency") ? call.hints.at("urgency") : "", c.urgency);
        EXPECT_EQ(call.expireTimeout, c.expireTimeout);
        // One sound: the program's, the server keeps quiet.
        EXPECT_EQ(call.hints.count("suppress-sound") ? call.hints.at("suppress-sound") : "",
                  "true");
        EXPECT_EQ(call.hints.count("sound-file"), 0u);
        // The sound reaches the output: samples far from silence.
        const auto& capture = captures.back();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return capture.peak() > 1000; }, 10))
            << capture.peak();
    }

    // Whether nothing more was written for `seconds`, within `bound`.
    const auto quietFor = [](const testsupport::AudioCapture& capture, double seconds,
                             double bound) {
        auto size = capture.size();
        double since = foundation::Clock::current().monotonic();
        // Each growth of the file restarts the quiet period. If the last write comes at 1.5 s, a
        // wait for 3 quiet seconds succeeds at about 4.5 s; if writing goes on, the bound ends the
        // wait and the result is false.
        return RunLoop::main().runUntil(
            [&] {
                const double now = foundation::Clock::current().monotonic();
                if (capture.size() != size) {
                    size = capture.size();
                    since = now;
                }
                return now - since >= seconds;
            },
            bound);
    };
    // The ordinary one rang once and ended; the critical one keeps ringing unanswered, until
    // the person opens it. Each run of the 2 s ringtone adds to its file.
    EXPECT_TRUE(quietFor(captures[0], 3, 10)) << "an ordinary sound rings on";
    // The 3 s window is longer than one 2 s run, so a repeating ringtone keeps restarting it. Had
    // the sound stopped by second 2, the quiet would be complete at second 5, inside the bound of
    // 6, and the check would fail.
    EXPECT_FALSE(quietFor(captures[1], 3, 6)) << "the ringtone stopped unanswered";
    // Index 1 is the critical notification, the second one presented.
    server.invoke(server.calls()[1].id, "default");
    EXPECT_TRUE(quietFor(captures[1], 3, 10)) << "still ringing after the answer";
    av::Player::setDefaultAudioSink(previousSink);
}
