/*
 * Takes cast sessions from discovery to disconnect against a development server and checks what
 * the context, its button and its media client report on the way. The fixture points the file root
 * at a temporary directory and starts the server; makeContext then builds a context on that server
 * and registers the shared Listener. Callbacks fill the Listener's vectors, and tests run the main
 * loop through waitFor until an expected entry shows up. Order matters: a device has to be found
 * before a session can start, and a session has to be reported before its media client is fetched.
 */
#include <gtest/gtest.h>

#include "dev-backend/Server.h"
#include "foundation/FilePaths.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "testsupport/ScopedObserver.h"
#include "testsupport/TempDir.h"
#include "ui/AlertController.h"
#include "ui/Window.h"

using namespace services;
using foundation::RunLoop;

namespace {

// One object is both session listener and request delegate, so a test waits on a single place for
// either kind of event. The callbacks store or count without asserting; the tests judge the
// contents after the wait.
class Listener : public SessionManagerListener, public RequestDelegate {
public:
    void didStartCastSession(SessionManager&, CastSession& s) override {
        started.push_back(s.sessionID());
    }
    void didResumeCastSession(SessionManager&, CastSession& s) override {
        resumed.push_back(s.sessionID());
    }
    void didEndSession(SessionManager&, Session&,
                       const std::optional<foundation::Error>& e) override {
        // The optional is stored even when empty: the size of ended counts the endings, and
        // has_value tells an end with an error from one without.
        ended.push_back(e);
    }
    void didFailToStartSession(SessionManager&, const foundation::Error& e) override {
        failures.push_back(e);
    }
    // Just a count is kept, so a test sends one request, waits for the next number and then goes
    // on: load gives 1, pause 2, status 3.
    void requestDidComplete(Request&) override { ++completed; }
    void didFailWithError(Request&, const foundation::Error& e) override {
        requestErrors.push_back(e);
    }

    std::vector<std::string> started, resumed;
    std::vector<std::optional<foundation::Error>> ended;
    std::vector<foundation::Error> failures, requestErrors;
    int completed = 0;
};

class CastTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(dir.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(backend.start());
    }
    // The root is global, while dir belongs to the fixture. TearDown runs before the members are
    // destroyed, so the root no longer points at dir when dir goes away.
    void TearDown() override { foundation::paths::setRootForTesting({}); }

    // The caller owns the context and can end its life by leaving a scope, as the resume test
    // does. The listener is added before the run loop turns again, so it is in place for the first
    // callback delivered there.
    std::unique_ptr<CastContext> makeContext() {
        CastOptions options(DiscoveryCriteria("0F5096E8"));
        options.receiverURL = backend.baseUrl();
        auto c = std::make_unique<CastContext>(options);
        c->sessionManager().addListener(listener);
        return c;
    }
    bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 15); }

    // The URL, the title and the width 300 are read back from the media status in the first test;
    // a change here needs the same change there.
    static MediaInformation station() {
        MediaMetadata metadata(MediaMetadataType::MusicTrack);
        metadata.setString("Radio One", kMediaMetadataKeyTitle);
        metadata.addImage({"http://127.0.0.1/logo300.png", 300, 300});
        return {"http://127.0.0.1/streams/one.mp3", "audio/mpeg", MediaStreamType::Buffered,
                metadata};
    }

    testsupport::TempDir dir;
    devbackend::Server backend;
    // Held by the fixture so that it outlives a single context: the resume test compares entries
    // that two contexts wrote into it.
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

}  // namespace

TEST_F(CastTest, SessionLoadsAnItemAndReportsItsPosition) {
    auto context = makeContext();
    int stateChanges = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      CastStateDidChangeNotification, context.get(),
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++stateChanges; });
    // The run loop has not turned since the context was made, so the start state is still visible.
    EXPECT_EQ(context->castState(), CastState::NoDevicesAvailable);
    ASSERT_TRUE(waitFor([&] { return context->castState() == CastState::NotConnected; }));
    EXPECT_EQ(context->devices()[0].friendlyName, "Tunora development receiver");

    auto button = CastButton::create(*context);
    EXPECT_FALSE(button->isHidden());
    button->castTo(context->devices()[0]);
    ASSERT_TRUE(waitFor([&] { return !listener->started.empty(); }));
    EXPECT_EQ(context->castState(), CastState::Connected);
    EXPECT_TRUE(button->isSelected());

    // currentCastSession is dereferenced unchecked, which is why the wait for a started session
    // comes first.
    auto client = context->sessionManager().currentCastSession()->remoteMediaClient();
    auto load = client->loadMedia(station(), {42, true});
    // The delegate is attached after the request was made. That is early enough as long as
    // completion arrives through the run loop, which does not turn between the two lines.
    load->setDelegate(listener);
    ASSERT_TRUE(waitFor([&] { return listener->completed == 1; }));
    ASSERT_TRUE(client->mediaStatus().has_value());
    EXPECT_EQ(client->mediaStatus()->playerState, MediaPlayerState::Playing);
    // A lower bound, because the stream plays on after being loaded at 42.
    EXPECT_GE(client->approximateStreamPosition(), 42);
    const auto& info = *client->mediaStatus()->mediaInformation;
    EXPECT_EQ(info.contentURL, "http://127.0.0.1/streams/one.mp3");
    EXPECT_EQ(info.metadata.stringForKey(kMediaMetadataKeyTitle), "Radio One");
    EXPECT_EQ(info.metadata.images().at(0).width, 300);

    client->pause()->setDelegate(listener);
    ASSERT_TRUE(waitFor([&] { return listener->completed == 2; }));
    EXPECT_EQ(client->mediaStatus()->playerState, MediaPlayerState::Paused);
    // Taken while paused, so the freshly requested status must give the same number. A position
    // that kept running would differ.
    const double pausedAt = client->approximateStreamPosition();
    client->requestStatus()->setDelegate(listener);
    ASSERT_TRUE(waitFor([&] { return listener->completed == 3; }));
    EXPECT_DOUBLE_EQ(client->mediaStatus()->streamPosition, pausedAt);  // paused: it stays

    ASSERT_TRUE(context->sessionManager().endSession());
    ASSERT_TRUE(waitFor([&] { return !listener->ended.empty(); }));
    EXPECT_FALSE(listener->ended[0].has_value());
    EXPECT_EQ(context->castState(), CastState::NotConnected);
    // A lower bound of four: further notifications would not fail the test.
    EXPECT_GE(stateChanges, 4);  // found, connecting, connected, disconnected
    token.reset();
}

// The inner scope plays the first process. Its context is destroyed without endSession, so the
// session is left running on the server; the second context shares the file root and server, and
// must pick the session up without a call to startSessionWithDevice.
TEST_F(CastTest, ANewProcessResumesTheRunningSession) {
    {
        auto context = makeContext();
        ASSERT_TRUE(waitFor([&] { return !context->devices().empty(); }));
        context->sessionManager().startSessionWithDevice(context->devices()[0]);
        ASSERT_TRUE(waitFor([&] { return !listener->started.empty(); }));
    }
    auto context = makeContext();
    ASSERT_TRUE(waitFor([&] { return !listener->resumed.empty(); }));
    // Equal ids show that the old session was resumed, not a new one started.
    EXPECT_EQ(listener->resumed[0], listener->started[0]);
    EXPECT_EQ(context->castState(), CastState::Connected);
}

TEST_F(CastTest, GarbageAndAVanishingReceiverEndInErrors) {
    auto context = makeContext();
    ASSERT_TRUE(waitFor([&] { return !context->devices().empty(); }));
    context->sessionManager().startSessionWithDevice(context->devices()[0]);
    ASSERT_TRUE(waitFor([&] { return !listener->started.empty(); }));
    auto client = context->sessionManager().currentCastSession()->remoteMediaClient();

    devbackend::Fault garbage;
    // With status 200 the answer looks successful, so the failure has to come from reading the
    // body.
    garbage.status = 200;
    garbage.body = "<html>not json</html>";
    // Set after the session has started, so that the start itself gets proper answers.
    backend.setFault("/cast/sessions/*", garbage);
    client->loadMedia(station())->setDelegate(listener);
    ASSERT_TRUE(waitFor([&] { return listener->requestErrors.size() == 1; }));
    EXPECT_NE(listener->requestErrors[0].message.find("garbage"), std::string::npos);
    EXPECT_EQ(context->castState(), CastState::Connected);  // one bad answer is not the end
    // Removed so that the next failure comes from the stopped server alone.
    backend.clearFaults();

    backend.stop();
    client->play()->setDelegate(listener);
    ASSERT_TRUE(waitFor([&] { return !listener->ended.empty(); }))
        << listener->requestErrors.size() << " "
        << (listener->requestErrors.empty() ? "" : listener->requestErrors.back().message);
    // One error from the garbage load and one from the play request, 1 + 1 = 2. Both must have
    // been delivered by the time the end of the session is reported.
    ASSERT_EQ(listener->requestErrors.size(), 2u);
    ASSERT_TRUE(listener->ended[0].has_value());
    EXPECT_EQ(context->castState(), CastState::NotConnected);
}

// With several receivers a tap offers them by name; the chosen one casts, the button shows it
// (selected, another icon, named in its value) and a second tap offers to stop.
// In each language the program speaks: the sheets' texts and the button's accessibility.
TEST_F(CastTest, ATapOffersTheReceiversAndTheChosenOneCasts) {
    struct Texts {
        std::string language, label, notConnected, castTo, cancel, connected, stop;
    };
    const std::vector<Texts> languages = {
        {"en-US", "Cast", "Not connected", "Cast to", "Cancel", "Connected to Kitchen",
         "Stop casting"},
        {"de-DE", "Streamen", "Nicht verbunden", "Streamen auf", "Abbrechen",
         "Verbunden mit Kitchen", "Streaming beenden"},
    };
    // The destructor resets the language even when an ASSERT leaves the test early, so later tests
    // do not inherit German.
    struct Restore {
        ~Restore() { foundation::Locale::setPreferredLanguagesForTesting(std::nullopt); }
    } restore;
    devbackend::Config config;
    config.castReceivers = {"Living room", "Kitchen"};
    devbackend::Server several(config);
    ASSERT_TRUE(several.start());
    CastOptions options(DiscoveryCriteria("0F5096E8"));
    options.receiverURL = several.baseUrl();
    // Built by hand because makeContext would connect to the fixture's single server instead of
    // the one with two receivers.
    CastContext context(options);
    context.sessionManager().addListener(listener);
    ASSERT_TRUE(waitFor([&] { return context.devices().size() == 2; }));
    EXPECT_EQ(context.devices()[1].friendlyName, "Kitchen");

    for (const auto& texts : languages) {
        SCOPED_TRACE(texts.language);
        foundation::Locale::setPreferredLanguagesForTesting(std::vector{texts.language});
        // The listener lives through both languages. Without clearing, the German turn's waits
        // would be met at once by entries from the English turn.
        listener->started.clear();
        listener->ended.clear();
        auto window = ui::Window::create({0, 0, 390, 844});
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        auto button = CastButton::create(context);
        button->setFrame({300, 50, 44, 44});
        root->view()->addSubview(button);
        EXPECT_FALSE(button->isHidden());
        EXPECT_FALSE(button->isSelected());
        EXPECT_EQ(button->accessibilityLabel(), texts.label);
        EXPECT_EQ(button->accessibilityValue(), texts.notConnected);
        ASSERT_TRUE(button->currentImage()) << "the cast icon is missing: run scripts/setup.sh";
        const auto idleIcon = button->currentImage();

        // Looked up afresh on each call because the presented controller changes. The cast gives
        // null when nothing, or something other than a sheet, is presented, so assert sheet()
        // before calling titles().
        auto sheet = [&] {
            return dynamic_cast<ui::AlertController*>(root->presentedViewController());
        };
        auto titles = [&] {
            std::vector<std::string> out;
            for (const auto& a : sheet()->actions()) out.push_back(a->title());
            return out;
        };
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_TRUE(sheet()) << "a tap offered no receivers";
        EXPECT_EQ(sheet()->title(), texts.castTo);
        EXPECT_EQ(titles(), (std::vector<std::string>{"Living room", "Kitchen", texts.cancel}));
        EXPECT_TRUE(listener->started.empty()) << "a tap alone must not cast";
        EXPECT_FALSE(button->presentDeviceChooser()) << "a second sheet over the first";

        // The actions follow the order of the devices with cancel last, so index 1 is Kitchen.
        sheet()->actions()[1]->trigger();
        ASSERT_TRUE(waitFor([&] { return !listener->started.empty(); }));
        EXPECT_EQ(context.sessionManager().currentSession()->device().friendlyName, "Kitchen");
        bool onKitchen = false;
        // The flag is overwritten, not accumulated, so the last session request decides. In the
        // German turn the list can still hold the English turn's request.
        for (const auto& r : several.requests())
            if (r.method == "POST" && r.target == "/cast/sessions")
                onKitchen = r.body.find("tunora-dev-receiver-2") != std::string::npos;
        EXPECT_TRUE(onKitchen) << "the session was not asked of the chosen receiver";
        ASSERT_TRUE(waitFor([&] { return !root->presentedViewController(); }));
        EXPECT_TRUE(button->isSelected());
        EXPECT_EQ(button->accessibilityValue(), texts.connected);
        EXPECT_NE(button->currentImage(), idleIcon) << "casting looks like not casting";

        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_TRUE(sheet());
        EXPECT_EQ(sheet()->title(), "Kitchen");
        EXPECT_EQ(titles(), (std::vector<std::string>{texts.stop, texts.cancel}));
        sheet()->actions()[0]->trigger();
        ASSERT_TRUE(waitFor([&] { return !listener->ended.empty(); }));
        EXPECT_FALSE(button->isSelected());
        EXPECT_EQ(button->accessibilityValue(), texts.notConnected);
        EXPECT_EQ(button->currentImage(), idleIcon);
        ASSERT_TRUE(waitFor([&] { return !root->presentedViewController(); }));
        button->removeFromSuperview();
    }
}

// The environment variable is removed before the context is made, so a value from the caller's
// shell cannot affect the result. It stays unset for the rest of the process.
TEST_F(CastTest, WithoutAReceiverThereAreNoDevicesAndTheOverlayShowsOnce) {
    CastOptions options;
    options.receiverURL = "";
    ::unsetenv("TUNORA_CAST_RECEIVER_URL");
    CastContext context(options);
    // Nothing is expected to arrive, so there is no condition to wait for; pending work is drained
    // and the state must be unchanged.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(context.castState(), CastState::NoDevicesAvailable);
    EXPECT_FALSE(context.sessionManager().startSessionWithDevice({"x", "x", "x"}));
    auto button = CastButton::create(context);
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(context.presentCastInstructionsViewControllerOnceWithCastButton(button));
    EXPECT_FALSE(context.presentCastInstructionsViewControllerOnceWithCastButton(button));
}
