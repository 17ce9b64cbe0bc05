// The football teaser's match card: what it shows before, during and after a match and for
// the conference broadcast, the bell through touches (flag, tooltip, alert) and the tap.
#include "../../toolkit/tests/SnapshotCompare.h"
#include "football/BundesligaTeaserCell.h"
#include "football/MatchAlerts.h"
#include "football/tests/FootballTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/CalendarNotificationTrigger.h"
#include "playback/PlayerNotifications.h"
#include "screens/browse/PodcastTeaserCards.h"
#include "testsupport/ScopedObserver.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/Formatter.h"
#include "ui/AnimationView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/StackView.h"
#include "ui/TooltipView.h"
#include "ui/Window.h"

namespace tunora::footballtest {
namespace {

using foundation::Value;

// Fills a real card in a window and reads back its views, with time moved by hand through the main
// run loop. Tests on fetched matches call loadMatches() first, which stores the list and its
// stations; show() then builds a card from a match, its row and the list, taking scores and the
// finished mark from the station. Station values, user defaults and the test-device setting
// therefore have to be in place before show(). Taps go in as touches on the window, and their
// effects are read from the bell, the alert flags and the pending notification requests.
NameTranslation noTranslation() {
    return NameTranslation("", "", "", "", "", "", "", "", "", "", "");
}

// The matches share one numeric id and are told apart by apiID, which also links them to a
// station. The logo addresses are not those of fetched teams, so such a card has no cached logos.
Match match(std::string apiID, const std::string& start, std::string home = "Home",
            std::string away = "Away") {
    return Match(
        1, home + " - " + away, "s", "", start, "l", "live", 12, std::nullopt, std::move(apiID),
        Team(1, home, noTranslation(), "http://127.0.0.1:1/" + home + ".png", "", "", "", ""),
        Team(2, away, noTranslation(), "http://127.0.0.1:1/" + away + ".png", "", "", "", ""));
}

// Holds one window and one card at a time, and starts out as a phone that is no test device.
class TeaserCardTest : public FootballTest {
protected:
    void SetUp() override {
        FootballTest::SetUp();
        setTestDevice(false);
        // A leftover time mode or alert flag would change what the cards show, so both keys are
        // cleared before the test.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            PodcastTeaserCards::kTimeModusKey);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(MatchAlerts::kFlagsKey);
    }
    void TearDown() override {
        // The window goes before the card, and both go before the base fixture is taken down, so
        // no card outlives what it was filled from.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        cell.reset();
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        FootballTest::TearDown();
    }
    // Installs a new shared helper and can be called in the middle of a test; timing worked out
    // afterwards follows the new setting.
    void setTestDevice(bool on) {
        TNRAnalyticsHelper::Options options;
        options.testDevice = on;
        options.debugRun = false;
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<TNRAnalyticsHelper>(options));
    }
    void loadMatches() {
        ASSERT_FALSE(fetchMatches()->error);
        ASSERT_TRUE(waitFor([&] { return matchStationCount() == 13; }));
    }
    std::string date(long minutes) { return footballDate(minutes); }

    // A card of 390 x 164 points in a window of its own.
    BundesligaTeaserCell& show(const Match& m, long row, const std::vector<Match>& items,
                               bool dark = false) {
        // Window and card are replaced on each call, so a reference returned earlier must not be
        // used after the next one.
        window = ui::Window::create({0, 0, 390, 164});
        window->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                                   : ui::UserInterfaceStyle::Light);
        cell = std::make_shared<BundesligaTeaserCell>(ui::Rect{0, 0, 390, 164});
        window->addSubview(cell);
        // The card is already in a window with its light or dark style set when it is filled.
        PodcastTeaserCards::configureMatchCell(*cell, m, row, items);
        settle();
        return *cell;
    }
    // Moves the simulated time on, runs what has become due and lays out last, so that frames read
    // afterwards include those changes.
    void settle(double seconds = 0.5) {
        foundation::RunLoop::main().advance(seconds);
        foundation::RunLoop::main().runUntilIdle();
        if (window) window->layoutIfNeeded();
    }
    // Touches the middle of the view: bounds of 40 x 40 from the origin give (20, 20), converted
    // to window coordinates. The touch goes through the window, so it takes the same route as a
    // finger. Call settle() afterwards if the layout matters.
    void tap(ui::View& view) {
        const auto b = view.bounds();
        const auto p = view.convertPointToView(
            {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window.get());
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        foundation::RunLoop::main().runUntilIdle();
    }
    // Looks at the view's own hidden flag only, not at its parents or its opacity.
    bool visible(const ui::View& v) { return !v.isHidden(); }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<BundesligaTeaserCell> cell;
};

TEST_F(TeaserCardTest, TimingTable) {
    // The card's rules at the clock's now, on a phone that is no test device.
    struct Case {
        const char* name;
        std::optional<long> kickOffMinutes;  // none: a text that does not parse
        // Live means started and less than three hours in: 179 minutes is still live, 180 is not.
        // A match that is over keeps started set.
        bool started, live;
    } cases[] = {
        {"ten minutes ahead", 10, false, false},
        {"a minute in", -1, true, true},
        {"two hours fifty-nine in", -179, true, true},
        {"three hours in: over", -180, true, false},
        {"four hours in", -240, true, false},
        {"unreadable date", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = match("x", c.kickOffMinutes ? date(*c.kickOffMinutes) : "Saturday at three");
        auto t = PodcastTeaserCards::bundesligaMatchTiming(m, nullptr);
        EXPECT_EQ(t.started, c.started);
        EXPECT_EQ(t.live, c.live);
        // An unreadable date has the same two flags as a match still ahead; only the missing
        // kick-off tells them apart.
        EXPECT_EQ(t.kickOff.has_value(), c.kickOffMinutes.has_value());
    }
}

TEST_F(TeaserCardTest, TimeModeOnlyOnTestDevices) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Ten hours either side of now, so by the clock neither match is live: one has not started,
    // the other is past its three hours.
    const auto ahead = match("x", date(600)), over = match("y", date(-600));
    for (bool testDevice : {false, true}) {
        setTestDevice(testDevice);
        SCOPED_TRACE(testDevice ? "test device" : "phone");
        d.setObject(Value("BundesligaTimeModusLive"), PodcastTeaserCards::kTimeModusKey);
        // The expected value is the device flag itself: the mode makes both matches live on a test
        // device and is ignored on a phone.
        EXPECT_EQ(PodcastTeaserCards::bundesligaMatchTiming(ahead, nullptr).live, testDevice);
        EXPECT_EQ(PodcastTeaserCards::bundesligaMatchTiming(over, nullptr).live, testDevice);
        d.setObject(Value("BundesligaTimeModusBefore"), PodcastTeaserCards::kTimeModusKey);
        // Before mode turns a match ten hours past into one not started. On a phone the clock
        // decides, so started stays true, hence the negation.
        EXPECT_EQ(PodcastTeaserCards::bundesligaMatchTiming(over, nullptr).started, !testDevice);
        d.setObject(Value("BundesligaTimeModusFinished"), PodcastTeaserCards::kTimeModusKey);
        EXPECT_EQ(PodcastTeaserCards::bundesligaMatchTiming(ahead, nullptr).started, testDevice);
        d.setObject(Value("BundesligaTimeModusRealtime"), PodcastTeaserCards::kTimeModusKey);
        // Real time leaves the decision to the clock, so the result is the same on both devices.
        EXPECT_FALSE(PodcastTeaserCards::bundesligaMatchTiming(ahead, nullptr).started);
    }
    d.removeObjectForKey(PodcastTeaserCards::kTimeModusKey);
}

TEST_F(TeaserCardTest, PatternNumberFollowsTheRowWithTheRemaindersSign) {
    // The rows fit (row - 2) % 9 + 1 with C++'s remainder, which keeps the sign of the left side.
    // Row 0 gives -2 + 1 = -1, row 1 gives -1 + 1 = 0, row 10 gives 8 + 1 = 9, and row 11 starts
    // over at 1. A remainder that is never negative would change the first two names.
    const std::pair<long, std::string> rows[] = {{0, "bundesliga-bg--1"},
                                                 {1, "bundesliga-bg-0"},
                                                 {2, "bundesliga-bg-1"},
                                                 {10, "bundesliga-bg-9"},
                                                 {11, "bundesliga-bg-1"}};
    for (const auto& [row, name] : rows)
        EXPECT_EQ(PodcastTeaserCards::matchPatternName(row, false), name);
    // For the conference the row plays no part.
    EXPECT_EQ(PodcastTeaserCards::matchPatternName(5, true), "bundesliga-bg-conf");
}

TEST_F(TeaserCardTest, LiveFinishedAndUpcomingCards) {
    loadMatches();
    const auto items = strapi->cachedBundesligaMatches();
    auto byId = [&](const std::string& id) { return *strapi->bundesligaMatchForId(id); };
    // Scores are set on the station before the card is built, so the text checked below does not
    // depend on what the fetch brought.
    auto s = station("4711002");
    s->setValueForKey("matchScoreHomeTeam", Value(2));
    s->setValueForKey("matchScoreAwayTeam", Value(1));

    auto& live = show(byId("4711002"), 3, items);
    EXPECT_TRUE(visible(live.liveStack()));
    EXPECT_TRUE(visible(live.LivePlayCTA()));
    EXPECT_EQ(live.liveMinute().text(), "Live");
    EXPECT_TRUE(visible(live.score()));
    EXPECT_EQ(live.score().text(), "2 - 1");
    EXPECT_FALSE(visible(live.notificationButton()));
    EXPECT_FALSE(visible(live.dateGroup()));
    EXPECT_FALSE(visible(live.conferenceLogos()));
    EXPECT_EQ(live.podcastId(), "4711002");
    // Zero leaves the date group in its ordinary place; the conference card shifts it.
    EXPECT_EQ(live.dategroupCentered(), 0);
    EXPECT_EQ(live.homeTeam().text(), "VfB Bergheim");
    // Row 3 gives (3 - 2) % 9 + 1 = 2, hence the name in the message. The check itself only asks
    // that there is an image.
    EXPECT_TRUE(live.matchPattern().image()) << "bundesliga-bg-2";

    // A match the scores report finished is over within its three hours.
    s->setValueForKey("matchIsFinished", Value(true));
    auto& finished = show(byId("4711002"), 3, items);
    EXPECT_FALSE(visible(finished.liveStack()));
    EXPECT_EQ(finished.score().text(), "2 - 1");

    // No score written yet: a dash.
    station("4711003")->setValueForKey("matchScoreHomeTeam", Value());
    station("4711003")->setValueForKey("matchScoreAwayTeam", Value());
    auto& unscored = show(byId("4711003"), 4, items);
    // The placeholder is an en dash, while two known scores are joined with a plain hyphen.
    EXPECT_EQ(unscored.score().text(), "–");

    // Before kick-off the card is the other way round: bell and date take the place of score and
    // live mark.
    auto& upcoming = show(byId("4711007"), 5, items);
    EXPECT_FALSE(visible(upcoming.score()));
    EXPECT_FALSE(visible(upcoming.liveStack()));
    EXPECT_TRUE(visible(upcoming.notificationButton()));
    EXPECT_TRUE(visible(upcoming.dateGroup()));
    // 01:00 Berlin time plus 90 minutes.
    EXPECT_EQ(upcoming.matchTime().text(), "02:30");
    EXPECT_FALSE(upcoming.matchDay().text().empty());
    // The logos the ingest cached, each in its place.
    const Match m = *strapi->bundesligaMatchForId("4711007");
    // Each logo view is paired with its own team, so swapped logos are noticed. Images are
    // compared by pixel width, and the last check rules out that both sides merely show the
    // placeholder.
    for (auto [view, team] : {std::pair{&upcoming.homeTeamLogo(), m.homeTeam()},
                              std::pair{&upcoming.awayTeamLogo(), m.awayTeam()}}) {
        ASSERT_TRUE(view->image());
        auto cached = ImageLoader::shared().cachedImageFor(team->logoURL());
        EXPECT_EQ(view->image()->pixelWidth(), cached->pixelWidth());
        EXPECT_NE(view->image()->pixelWidth(), ImageLoader::placeholder()->pixelWidth());
    }
    // A postponed match is no live match once its time has come: the ingest marked it over.
    auto& postponed = show(match("4711009", date(-60)), 6, items);
    // An hour after kick-off the clock alone would make this match live (60 is less than 180
    // minutes). The id leads to the stored station, whose finished mark overrules the clock.
    EXPECT_FALSE(visible(postponed.liveStack()));
    EXPECT_FALSE(visible(postponed.notificationButton()));
    EXPECT_EQ(postponed.score().text(), "–");
    EXPECT_FALSE(PodcastTeaserCards::didSelectMatch(match("4711009", date(-60)), this));
    // A logo not cached shows the league placeholder.
    auto& uncached = show(match("u", date(60)), 2, {});
    ASSERT_TRUE(uncached.awayTeamLogo().image());
    EXPECT_EQ(uncached.awayTeamLogo().image()->pixelWidth(),
              ImageLoader::placeholder()->pixelWidth());
}

TEST_F(TeaserCardTest, ConferenceEntryShowsTheLogoPairsOfItsKickOff) {
    const std::string start = date(-30);
    // Written by hand, since no fetch runs here to work out the conference date.
    foundation::UserDefaults::standardUserDefaults().setObject(Value(start),
                                                               Strapi::kConferenceDateKey);
    const std::vector<Match> items = {match(Strapi::kConferenceApiID, date(-60)),
                                      match("a", start, "A1", "A2"),
                                      match("b", date(-200), "B1", "B2"),
                                      match("c", start, "C1", "C2"), match("d", start, "D1", "D2")};
    auto& card = show(items[0], 2, items);
    // Three matches (a, c and d) share the conference date and bring two logos each: 3 * 2 = 6.
    // Match b starts at another time and is left out, as is the conference entry itself.
    EXPECT_EQ(card.conferenceLogos().arrangedSubviews().size(), 6u);
    EXPECT_TRUE(visible(card.conferenceLogos()));
    EXPECT_TRUE(visible(card.conferenceTitle()));
    EXPECT_FALSE(visible(card.homeTeam()));
    EXPECT_FALSE(visible(card.awayTeamLogo()));
    EXPECT_FALSE(visible(card.score()));
    // Its kick-off is the conference date, not its own start date: live, 30 minutes in.
    EXPECT_TRUE(visible(card.liveStack()));
    // The conference card moves its date group by -35, where an ordinary match has 0.
    EXPECT_EQ(card.dategroupCentered(), -35);
    EXPECT_EQ(card.homeShine().ownTintColor(), ui::Color::white());
    // Refilled for another match: the pairs go.
    auto& again = show(items[1], 3, items);
    EXPECT_TRUE(again.conferenceLogos().arrangedSubviews().empty());
    EXPECT_FALSE(visible(again.conferenceLogos()));
}

TEST_F(TeaserCardTest, AnUnreadableKickOffIsNotStartedAndNotLive) {
    auto& card = show(match("bad", "2026-13-45T99:00:00.000+0000"), 2, {});
    // A kick-off that cannot be read is treated like one still ahead: the date group stays, with
    // an empty time in it.
    EXPECT_FALSE(visible(card.liveStack()));
    EXPECT_FALSE(visible(card.score()));
    EXPECT_TRUE(visible(card.dateGroup()));
    EXPECT_EQ(card.matchTime().text(), "");
}

// A card drawn, or tapped, before its match station is stored only looks the station up: it
// adds no empty radio to the store and asks the directory for nothing.
TEST_F(TeaserCardTest, ACardWithoutItsMatchStationMakesNoRecord) {
    // Live mode, which needs a test device, makes the card live whatever the clock says, so the
    // missing station is the only reason left for the tap to be refused.
    setTestDevice(true);
    foundation::UserDefaults::standardUserDefaults().setObject(Value("BundesligaTimeModusLive"),
                                                               PodcastTeaserCards::kTimeModusKey);
    const auto m = match("not-stored-yet", date(-30));
    auto& card = show(m, 2, {m});
    EXPECT_TRUE(visible(card.liveStack()));
    EXPECT_EQ(card.score().text(), "–");
    // Only the address is used, as the sender of a possible play request.
    int carousel = 0;
    EXPECT_FALSE(PodcastTeaserCards::didSelectMatch(m, &carousel));
    // Gives deferred work the chance to run, so the checks below would also catch a record or
    // request made late.
    settle();
    EXPECT_FALSE(station("not-stored-yet"));
    for (const auto& r : server->requests())
        EXPECT_EQ(r.target.find("not-stored-yet"), std::string::npos) << r.target;
}

TEST_F(TeaserCardTest, TappingALiveCardPlaysItsMatchAndOthersDoNothing) {
    loadMatches();
    std::vector<Value> plays;
    const void* sender = nullptr;
    // Delivery on the posting thread means that plays is filled by the time didSelectMatch()
    // returns, so no wait is needed below. The null sender accepts requests from anywhere.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      PlayRequest::PlayNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification& n) {
                                          plays.push_back(n.userInfo);
                                          sender = n.sender;
                                      });
    int carousel = 0;
    // Neither of these two matches is live, so the call returns false and posts nothing.
    EXPECT_FALSE(
        PodcastTeaserCards::didSelectMatch(*strapi->bundesligaMatchForId("4711007"), &carousel));
    EXPECT_FALSE(
        PodcastTeaserCards::didSelectMatch(*strapi->bundesligaMatchForId("4711000"), &carousel));
    EXPECT_TRUE(plays.empty());
    EXPECT_TRUE(
        PodcastTeaserCards::didSelectMatch(*strapi->bundesligaMatchForId("4711002"), &carousel));
    ASSERT_EQ(plays.size(), 1u);
    // The pointer handed to didSelectMatch() comes back as the sender, which tells a receiver
    // which carousel the request is from.
    EXPECT_EQ(sender, &carousel);
    EXPECT_EQ(plays[0]["station"]["dataSource"]["stationListName"], Value("Bundesliga"));
    // The match id travels as the station's subdomain.
    EXPECT_EQ(plays[0]["station"]["subdomain"], Value("4711002"));
    EXPECT_EQ(plays[0]["noPrerollAd"], Value(false));
    token.reset();
}

TEST_F(TeaserCardTest, TheBellThroughTouchesTurnsTheAlertOnAndOff) {
    loadMatches();
    // Counts the timer reset posted for a change of the bell: one for turning it on, a second for
    // turning it off.
    int resets = 0;
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      BundesligaTeaserCell::kTimerResetNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++resets; });
    auto& card =
        show(*strapi->bundesligaMatchForId("4711007"), 5, strapi->cachedBundesligaMatches());
    ASSERT_TRUE(visible(card.notificationButton()));
    EXPECT_FALSE(card.notificationButton().isSelected());

    tap(card.notificationButton());
    // The request may be added after the tap returns, so the test waits for it before it looks at
    // bell, flag and tooltip.
    ASSERT_TRUE(waitFor([&] { return center->pendingNotificationRequests().size() == 1; }));
    EXPECT_TRUE(card.notificationButton().isSelected());
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    ASSERT_TRUE(card.tooltip() && card.tooltip()->isPresented());
    auto* text = dynamic_cast<ui::Label*>(card.tooltip()->contentView().get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "Kick-off alert is on");
    // The arrow points down at the bell from above it.
    EXPECT_EQ(card.tooltip()->arrowDirection(), ui::TooltipArrowDirection::Down);
    // The tooltip's lower edge must be above the bell's upper edge, with less than one point of
    // overlap allowed.
    EXPECT_LT(card.tooltip()->frame().maxY(), card.notificationButton().frame().minY() + 1);
    auto request = center->pendingNotificationRequests().front();
    // The request carries the match id, so the alert can be found again by match.
    EXPECT_EQ(request.identifier, "4711007");
    auto trigger =
        std::dynamic_pointer_cast<const notify::CalendarNotificationTrigger>(request.trigger);
    ASSERT_TRUE(trigger);
    // Kick-off is at 02:30, as the card for the same match shows, so 02:20 is ten minutes ahead of
    // it.
    EXPECT_EQ(trigger->dateComponents().hour, 2);
    EXPECT_EQ(trigger->dateComponents().minute, 20);
    EXPECT_EQ(trigger->dateComponents().second, 0);
    settle(0.1);
    EXPECT_EQ(resets, 1);
    // The bell rests on its "on" frame.
    settle(3);
    const double frames = card.notificationButton().totalFrames();
    // Checked first because the expected progress divides by it.
    ASSERT_GT(frames, 0);
    EXPECT_NEAR(card.notificationButton().animation()->currentProgress(),
                BundesligaTeaserCell::kBellOnFrame / frames, 0.02);
    // The tooltip goes by itself after five seconds.
    settle(3);
    EXPECT_FALSE(card.tooltip()->isPresented());

    // The second tap undoes all of it: bell, flag and pending request.
    tap(card.notificationButton());
    settle(0.1);
    EXPECT_FALSE(card.notificationButton().isSelected());
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
    EXPECT_EQ(resets, 2);
    token.reset();
}

TEST_F(TeaserCardTest, AStoredAlertShowsTheBellOnWithoutPlayingItsAnimation) {
    loadMatches();
    // Set before the card exists, because the card reads the flag while it is being filled.
    MatchAlerts::setSubscriptionOnForMatchId("4711007");
    auto& card =
        show(*strapi->bundesligaMatchForId("4711007"), 5, strapi->cachedBundesligaMatches());
    auto& bell = card.notificationButton();
    EXPECT_TRUE(bell.isSelected());
    ASSERT_TRUE(bell.animation());
    // The bell is placed straight on its "on" frame; the animation belongs to a tap, not to
    // showing a stored state.
    EXPECT_FALSE(bell.animation()->isAnimationPlaying());
    EXPECT_NEAR(bell.animation()->currentProgress(),
                BundesligaTeaserCell::kBellOnFrame / bell.totalFrames(), 0.02);
    // Refilled unchanged: still resting, nothing played.
    card.updateNotificationButton();
    settle(0.05);
    EXPECT_FALSE(bell.animation()->isAnimationPlaying());
    // Another match on the reused card: its own, absent flag.
    PodcastTeaserCards::configureMatchCell(card, *strapi->bundesligaMatchForId("4711008"), 6,
                                           strapi->cachedBundesligaMatches());
    // The card was refilled directly and not through show(), which would have built a new one and
    // left nothing to reuse.
    settle();
    EXPECT_FALSE(bell.isSelected());
    EXPECT_EQ(card.podcastId(), "4711008");
}

TEST_F(TeaserCardTest, RefusedPermissionTurnsTheBellOffAgain) {
    loadMatches();
    // While the status is undecided the tap leads to a permission question, and the answer set
    // next refuses it.
    center->setAuthorizationStatus(notify::AuthorizationStatus::NotDetermined);
    center->setAuthorizationAnswer([](unsigned) { return false; });
    auto& card =
        show(*strapi->bundesligaMatchForId("4711007"), 5, strapi->cachedBundesligaMatches());
    tap(card.notificationButton());
    ASSERT_TRUE(waitFor([&] { return !card.notificationButton().isSelected(); }));
    // A refusal takes everything back: no flag stays behind, no tooltip claims the alert is on,
    // and no request is pending.
    EXPECT_FALSE(MatchAlerts::subscriptionActiveForMatchId("4711007"));
    EXPECT_FALSE(card.tooltip()->isPresented());
    EXPECT_TRUE(center->pendingNotificationRequests().empty());
}

TEST_F(TeaserCardTest, BeforeModeOnATestDeviceFiresFifteenSecondsAfterTheTap) {
    loadMatches();
    // Without a test device the mode set next would be ignored, and the alert would follow the
    // real kick-off.
    setTestDevice(true);
    foundation::UserDefaults::standardUserDefaults().setObject(Value("BundesligaTimeModusBefore"),
                                                               PodcastTeaserCards::kTimeModusKey);
    auto& card =
        show(*strapi->bundesligaMatchForId("4711008"), 5, strapi->cachedBundesligaMatches());
    tap(card.notificationButton());
    ASSERT_TRUE(waitFor([&] { return center->pendingNotificationRequests().size() == 1; }));
    // Checks either side of the fifteen seconds: after 14 the request is still pending, after 14 +
    // 2 = 16 it has fired.
    foundation::RunLoop::main().advance(14);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(center->pendingNotificationRequests().size(), 1u);
    foundation::RunLoop::main().advance(2);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(center->pendingNotificationRequests().empty()) << "fired";
    EXPECT_TRUE(MatchAlerts::subscriptionActiveForMatchId("4711008")) << "firing keeps the flag";
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
        PodcastTeaserCards::kTimeModusKey);
}

// What the cards look like: live, before kick-off, the bell just turned on with its tooltip,
// the conference.
class TeaserCardLooks : public TeaserCardTest, public ::testing::WithParamInterface<bool> {};

// Runs once per appearance. The suffix picks the matching set of reference images, and the four
// pictures are taken in order from one loaded list.
TEST_P(TeaserCardLooks, LiveBellOnAndConference) {
    loadMatches();
    const bool dark = GetParam();
    const std::string suffix = dark ? "_dark" : "_light";
    const auto items = strapi->cachedBundesligaMatches();
    auto s = station("4711002");
    // A fixed 1 - 0, so the picture does not depend on the scores the backend delivers.
    s->setValueForKey("matchScoreHomeTeam", Value(1));
    s->setValueForKey("matchScoreAwayTeam", Value(0));
    show(*strapi->bundesligaMatchForId("4711002"), 3, items, dark);
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1), "teaser_live" + suffix);

    auto& upcoming = show(*strapi->bundesligaMatchForId("4711007"), 5, items, dark);
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1), "teaser_before" + suffix);
    tap(upcoming.notificationButton());
    ASSERT_TRUE(waitFor([&] { return center->pendingNotificationRequests().size() == 1; }));
    // Two seconds is well within the tooltip's five, so it is still in the picture.
    settle(2);
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1), "teaser_bell_on" + suffix);

    // The fetch stored the earliest kick-off, 200 minutes ago, which is past the three hours.
    // Thirty minutes ago makes the conference live and selects the matches that started then.
    const std::string start = footballDate(-30);
    foundation::UserDefaults::standardUserDefaults().setObject(Value(start),
                                                               Strapi::kConferenceDateKey);
    show(items.front(), 2, items, dark);
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                    "teaser_conference" + suffix);
}

// The name function labels the two runs, so false appears as "Light" and true as "Dark" in the
// test names.
INSTANTIATE_TEST_SUITE_P(Appearance, TeaserCardLooks, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::footballtest
