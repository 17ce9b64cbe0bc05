/*
 * Runs the feedback toasts in a real window under a virtual clock and checks which card or toast
 * appears, where, for how long and what a tap on it does. A test calls showToastFeedbackForAction
 * with an action number and whether something was added; the stored first-time flags, the push
 * permission and the current screen name then choose the view. In these tests action 0 is a
 * station, 1 a podcast, 2 an episode for the playlist and 3 a download. FeedbackToastScene builds
 * the window, records navigation, settings and player-closing calls, and undoes its process-wide
 * settings at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnapshotCompare.h"
#include "TestDefaults.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/FirstFeedback.h"
#include "toolkit/PodcastFavFeedback.h"
#include "toolkit/PushFeedback.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TextView.h"
#include "ui/ToastView.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora {
namespace {

// Before anything opens the standard user defaults: parallel test processes never share them.
const std::string& kFeedbackToastsConfigHome = testing::isolatedConfigHome();

using foundation::RunLoop;

// Stands in for the app's analytics: the test sets the screen name the feedback code sees, and
// each tap is kept as one string in the form name|action|screen.
class RecordingFeedback : public AppFeedback {
public:
    std::string screen;
    std::vector<std::string> taps;
    std::string usedAnalyticsScreen() override { return screen; }
    void logTapButtonName(const std::string& name, std::string_view action,
                          std::string_view screenName) override {
        taps.push_back(name + "|" + std::string(action) + "|" + std::string(screenName));
    }
};

// The clock is the first member, so it is in place before the window exists and goes away after
// all the others. The callbacks capture this object, so it must outlive their use, and the
// destructor unhooks the ones held by process-wide objects.
struct FeedbackToastScene {
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<RecordingFeedback> feedback = std::make_shared<RecordingFeedback>();
    std::vector<std::string> opened;
    int settingsOpened = 0;
    int closePlayerPosts = 0;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();

    FeedbackToastScene() {
        testing::isolatedConfigHome();
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
        // The tests compare whole sentences, so the language must not depend on the machine.
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({"en"});
        auto path = foundation::Bundle::mainBundle().pathForResource("DefaultPreferences", "plist");
        if (path) defaults.registerDefaults(foundation::plist::readFile(*path).value().value);
        // Removing the stored flags lets the registered defaults show through again, so a flag
        // that an earlier test used up does not carry over.
        for (const char* key : {"TNRIsFirstRadioFavorite", "TNRIsFirstPodcastFavorite",
                                "TNRIsFirstEpisodeFavorite", "TNRIsFirstDownload"})
            defaults.removeObjectForKey(key);
        // With push allowed, a podcast favourite does not lead to the card that asks for
        // permission; the one test that wants that card turns this off.
        defaults.setBool(true, AppFeedback::kPushOptInKey);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        AppFeedback::Host host;
        // Hands out a plain pointer, so the feedback object does not keep the window alive. It is
        // valid only as long as the scene is.
        host.window = [w = window.get()] { return w; };
        host.showMyRadioFavorites = [this] { opened.push_back("stations"); };
        host.showMyPodcastsFavorites = [this] { opened.push_back("podcasts"); };
        host.showMyPodcastPlaylist = [this] { opened.push_back("playlist"); };
        host.showMyDownloadedEpisodes = [this] { opened.push_back("downloads"); };
        feedback->setHost(host);
        AppFeedback::setSharedInstanceForTesting(feedback);
        // Counts the call and returns true in one expression, which tells the application that the
        // request was handled.
        ui::Application::shared().setSettingsHandler([this] { return ++settingsOpened > 0; });
        foundation::NotificationCenter::defaultCenter().addObserver(
            this, AppFeedback::kRemoveFullscreenPlayerNotification, nullptr,
            [this](const foundation::Notification&) { ++closePlayerPosts; });
        RunLoop::main().runUntilIdle();
    }
    ~FeedbackToastScene() {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Application::shared().setSettingsHandler({});
        // Toasts leave with the run loop's help, so they are hidden and the clock is moved on one
        // second while the window still exists.
        ui::ToastCenter::hideAllToasts(*root->view());
        RunLoop::main().advance(1);
        AppFeedback::setSharedInstanceForTesting(nullptr);
        foundation::Bundle::mainBundle().setPreferredLanguagesForTesting({});
        ui::Image::setResourceDirectories({});
    }
    // Gives the first active toast on the root view, or null if there is none. It runs the loop
    // first, because a toast that was just asked for may still be waiting there. It does not move
    // the clock, so it uses up no display time.
    std::shared_ptr<ui::View> shown() {
        RunLoop::main().runUntilIdle();
        auto toasts = ui::ToastCenter::activeToasts(*root->view());
        return toasts.empty() ? nullptr : toasts.front();
    }
    // Takes a point in the toast's own coordinates and sends a touch down and up through the
    // window, so hit testing takes part as it does for a user. The half second afterwards lets the
    // effects of the tap finish, and it counts towards the display time of a toast that stays.
    void tap(ui::View& toast, ui::Point local) {
        const ui::Point p = toast.convertPointToView(local, window.get());
        window->sendTouch(1, ui::TouchPhase::Began, p);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        RunLoop::main().advance(0.5);
    }
};

TEST(FeedbackToasts, DefaultPreferencesGiveBothDisplayDurations) {
    FeedbackToastScene s;
    EXPECT_GT(s.defaults.doubleForKey(AppFeedback::kFeedbackSecondsKey), 0);
    // The tests below tell the two kinds apart by time, so the big duration has to be the longer
    // one.
    EXPECT_GT(s.defaults.doubleForKey(AppFeedback::kBigFeedbackSecondsKey),
              s.defaults.doubleForKey(AppFeedback::kFeedbackSecondsKey));
}

TEST(FeedbackToasts, FirstStationFavouriteShowsTheCardThenTheShortToast) {
    FeedbackToastScene s;
    s.feedback->showToastFeedbackForAction(0, true);
    auto card = std::dynamic_pointer_cast<FirstFeedback>(s.shown());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->feedbackLabel()->text(), "Great! Your first station is in your favourites.");
    EXPECT_EQ(*card->gotoButton()->titleForState(ui::ControlStateNormal), "Go to my stations");
    EXPECT_EQ(card->analyticsCloseButtonName(), "close_pop_up_favorite_stations");
    EXPECT_TRUE(card->feedbackIcon()->image());
    // The middle of the 390 by 844 window.
    EXPECT_EQ(card->center(), ui::Point(195, 422));
    EXPECT_EQ(card->viewForToast(), s.root->view());
    // The big duration (6 s in the default preferences).
    RunLoop::main().advance(6.0);
    EXPECT_EQ(s.shown(), card);
    // The card is still active at 6.0 s and gone at 6.5 s; the extra half second leaves room for
    // it to disappear.
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.shown(), nullptr);

    // The same call again: showing the card has used up the first-time flag, so a short text toast
    // comes instead.
    s.feedback->showToastFeedbackForAction(0, true);
    auto text = std::dynamic_pointer_cast<ui::TextView>(s.shown());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->attributedText()->string(), "Station added to favourites");
    EXPECT_GT(text->center().y, s.root->view()->bounds().midY());  // at the bottom
    RunLoop::main().advance(3.5);
    EXPECT_EQ(s.shown(), nullptr);
}

// Removing a download counts as the first use as well. The removal itself shows a plain toast with
// the big timing, and the next download gets the short toast, not the first-time card.
TEST(FeedbackToasts, ARemovalConsumesTheFirstTimeFlag) {
    FeedbackToastScene s;
    s.feedback->showToastFeedbackForAction(3, false);
    auto removed = std::dynamic_pointer_cast<ui::ToastView>(s.shown());
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->messageLabel()->text(), "Episode removed from downloads");
    EXPECT_EQ(removed->center(), ui::Point(195, 422));  // big timing: centre
    EXPECT_FALSE(s.defaults.boolForKey("TNRIsFirstDownload"));
    RunLoop::main().advance(5.0);
    EXPECT_EQ(s.shown(), removed);
    // Seven seconds in total are past the big duration, so the old toast is out of the way and
    // shown() can only find the new one.
    RunLoop::main().advance(2.0);

    s.feedback->showToastFeedbackForAction(3, true);
    auto added = s.shown();
    EXPECT_FALSE(std::dynamic_pointer_cast<FirstFeedback>(added));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::TextView>(added));
}

TEST(FeedbackToasts, PodcastWithoutPushPermissionAsksForItAndOpensTheSettings) {
    FeedbackToastScene s;
    s.defaults.setBool(false, AppFeedback::kPushOptInKey);
    // Turned off so that the missing push permission alone decides which card is shown.
    s.defaults.setBool(false, "TNRIsFirstPodcastFavorite");
    s.feedback->showToastFeedbackForAction(1, true);
    auto card = std::dynamic_pointer_cast<PushFeedback>(s.shown());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->feedbackLabel()->text(), "Please allow notifications in the system settings");
    EXPECT_EQ(card->additionalLabel()->text(), "We would like to tell you about new episodes.");
    s.tap(*card, {150, 200});
    EXPECT_EQ(s.closePlayerPosts, 1);
    EXPECT_EQ(s.settingsOpened, 1);
    // The last part is empty because this test leaves the screen name unset. The tap goes to the
    // settings, so no list may be opened.
    EXPECT_EQ(s.feedback->taps, std::vector<std::string>{"go_to_settings_pop_up|go_to_settings|"});
    EXPECT_TRUE(s.opened.empty());
}

// The same call with push allowed and the first-time flag off gives a centred card here, because
// the current screen is the podcast's own detail screen.
TEST(FeedbackToasts, PodcastOnItsDetailScreenShowsTheCardInTheCentre) {
    FeedbackToastScene s;
    s.feedback->screen = "podcast_detail";
    s.defaults.setBool(false, "TNRIsFirstPodcastFavorite");
    s.feedback->showToastFeedbackForAction(1, true);
    auto card = std::dynamic_pointer_cast<PodcastFavFeedback>(s.shown());
    ASSERT_TRUE(card);
    // The double asterisks in the text are marks for formatting and must not reach the user.
    EXPECT_EQ(card->feedbackLabel()->text().find("**"), std::string::npos);
    EXPECT_EQ(card->additionalLabel()->text(), "We will tell you about new episodes.");
    EXPECT_EQ(card->center(), ui::Point(195, 422));
    RunLoop::main().advance(6.0);
    // Still there after 6 s, so this card stays as long as a first-time card although the flag is
    // off.
    EXPECT_EQ(s.shown(), card);
    // Not big (not the first time): the tap reports the normal button name.
    s.tap(*card, {150, 200});
    EXPECT_EQ(s.opened, std::vector<std::string>{"podcasts"});
    EXPECT_EQ(s.feedback->taps,
              std::vector<std::string>{
                  "notification_favorite_podcasts|go_to_favorite_podcasts|podcast_detail"});
}

TEST(FeedbackToasts, TappingAShortToastClosesThePlayerAndOpensTheList) {
    FeedbackToastScene s;
    s.defaults.setBool(false, "TNRIsFirstEpisodeFavorite");
    s.feedback->showToastFeedbackForAction(2, true);
    auto toast = s.shown();
    ASSERT_TRUE(toast);
    // A short toast is only as large as its text needs, so the tap goes close to its top left
    // corner.
    s.tap(*toast, {20, 10});
    EXPECT_EQ(s.closePlayerPosts, 1);
    EXPECT_EQ(s.opened, std::vector<std::string>{"playlist"});
}

TEST(FeedbackToasts, TheCloseButtonHidesTheCardWithoutNavigating) {
    FeedbackToastScene s;
    s.feedback->screen = "my_radio";
    s.feedback->showToastFeedbackForAction(2, true);
    auto card = std::dynamic_pointer_cast<FirstFeedback>(s.shown());
    ASSERT_TRUE(card);
    // The frame is in the coordinates of the button's superview, while tap() expects those of the
    // card. The point is right only as long as both share the same origin.
    const ui::Rect close = card->closeButton()->frame();
    s.tap(*card, {close.midX(), close.midY()});
    EXPECT_EQ(s.shown(), nullptr);
    EXPECT_TRUE(s.opened.empty());
    EXPECT_EQ(s.closePlayerPosts, 0);
    // Closing is logged with the button name for this kind of favourite and the current screen,
    // but neither the player nor a list is touched.
    EXPECT_EQ(s.feedback->taps,
              std::vector<std::string>{"close_pop_up_user_playlist|pop_up_close|my_radio"});
}

// The numbers 0 to 3 are the ones in use above; the next one must be ignored without a toast.
TEST(FeedbackToasts, AnUnknownActionShowsNothing) {
    FeedbackToastScene s;
    s.feedback->showToastFeedbackForAction(4, true);
    EXPECT_EQ(s.shown(), nullptr);
}

TEST(FeedbackToastsSnapshot, TheFirstFavouriteCardMatchesTheReviewedReference) {
    FeedbackToastScene s;
    s.root->view()->setBackgroundColor(ui::Color::white(0.9));
    s.feedback->showToastFeedbackForAction(0, true);
    // Called only for its turn of the run loop, which brings the card up.
    s.shown();
    // Lets the card finish appearing, so the image does not depend on a moment in the middle of an
    // animation.
    RunLoop::main().advance(0.3);
    s.window->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*s.window, 1), "feedback_card");
}

}  // namespace
}  // namespace tunora
