// The in-app message delegate: campaign fields of every finished message, the button's
// action (rating, favourite of the recent station or podcast, page target), and the display
// adapter that reports a click without drawing.
#include "PushTestSupport.h"
#include "measurement/CustomInAppMessageAdapter.h"
#include "services/InAppMessage.h"
#include "testsupport/LogCapture.h"
#include "ui/Application.h"

namespace tunora::pushtest {
namespace {

using foundation::Value;
using services::InAppMessage;
using services::InAppMessageButtonInfo;
using services::InAppMessageResolution;

// The extras are the only part a test varies. The name stays "campaign", so a reported campaign of
// "spring" can only have come from utm_campaign in the extras.
InAppMessage message(std::initializer_list<std::pair<const std::string, Value>> extras) {
    InAppMessage m;
    m.identifier = "schedule-1";
    m.name = "campaign";
    m.extras = Value::dictionary(extras);
    return m;
}

// Builds the resolution of a tapped button that carries one action. The default "open" has no
// effect of its own in these tests: with empty extras nothing is called, so whatever follows a
// default tap is decided by the message's extras.
InAppMessageResolution tapped(const char* firstAction = "open") {
    InAppMessageButtonInfo button;
    button.identifier = "b1";
    button.label = "Los";
    button.actions = {{firstAction, Value(1)}};
    return InAppMessageResolution::buttonClick(button);
}

using InAppMessages = PushTest;

// The extras name a target although no button was tapped. The campaign event must still go out
// once, while the empty call list shows that a target alone opens no page.
TEST_F(InAppMessages, ClosedWithoutAButtonReportsTheCampaignOnly) {
    app->messageFinishedDisplaying(
        message({{"utm_campaign", "spring"}, {"utm_source", "inapp"}, {"target", "home"}}),
        "schedule-1", InAppMessageResolution::userDismissed());
    const auto campaigns = hub->eventsNamed("campaign_details");
    ASSERT_EQ(campaigns.size(), 1u);
    EXPECT_EQ(campaigns[0]["campaign"].stringValue(), "spring");
    EXPECT_EQ(campaigns[0]["source"].stringValue(), "inapp");
    EXPECT_TRUE(app->calls.empty());
}

// The button's action and the message's target compete here. The single log line proves that the
// rating branch ran, and the empty call list proves that "home" was not opened as well.
TEST_F(InAppMessages, TheRatingActionWinsOverATarget) {
    testsupport::LogCapture log;
    app->messageFinishedDisplaying(message({{"target", "home"}}), "schedule-1",
                                   tapped("rate_app_action"));
    EXPECT_EQ(log.count(ui::Application::kNoReviewPrompt), 1);
    EXPECT_TRUE(app->calls.empty());
}

TEST_F(InAppMessages, ATargetOpensItsPageAndReportsTheGoToPageAction) {
    app->messageFinishedDisplaying(message({{"target", "my_stuff"}, {"subtarget", "songs"}}),
                                   "schedule-1", tapped());
    // The vector comparison also fixes the order: the page chosen by target and subtarget comes
    // first, then the sticky player.
    EXPECT_EQ(app->calls, (std::vector<std::string>{"showMyStuffSongs", "showStickyPlayer"}));
    const auto campaigns = hub->eventsNamed("campaign_details");
    ASSERT_EQ(campaigns.size(), 1u);  // the extras hold no campaign fields of their own
    EXPECT_EQ(campaigns[0]["term"].stringValue(), "GO_TO_PAGE_ACTION");
    // A button without action, rating or target does nothing more.
    app->calls.clear();
    app->messageFinishedDisplaying(message({}), "schedule-1", tapped());
    EXPECT_TRUE(app->calls.empty());
}

// The same message is tapped twice. With no recent station in the defaults the count stays 0; once
// the station is stored and its subdomain is the recent one, the second tap raises it to 1.
TEST_F(InAppMessages, FavouriteRecentStationNeedsAPlayedStation) {
    const auto favourite = message({{"MessageAction", "FavoriteRecentStation"}});
    app->messageFinishedDisplaying(favourite, "schedule-1", tapped());
    EXPECT_EQ(em->radioFavoritesCount(), 0u);
    storeStation("radioeins");
    defaults().setObject(Value("radioeins"), "recentStationSubdomain");
    app->messageFinishedDisplaying(favourite, "schedule-1", tapped());
    EXPECT_EQ(em->radioFavoritesCount(), 1u);
    // The podcast twin, before any podcast was played: nothing.
    app->messageFinishedDisplaying(message({{"MessageAction", "FavoriteRecentPodcast"}}),
                                   "schedule-1", tapped());
    EXPECT_EQ(em->podcastFavoritesCount(), 0u);
    // Favourite actions work without navigation, so neither of the two kinds may have opened a
    // page.
    EXPECT_TRUE(app->calls.empty());
}

// Each malformed id is written under both keys, so the station and the podcast action both meet
// it. The ids hold path characters, a space and query characters. The counts are read after the
// loop, so one favourite made from any of the three values is enough to fail.
TEST_F(InAppMessages, AMalformedRecentIdBecomesNoFavourite) {
    for (const char* bad : {"../radioeins", "radio eins", "radio?x=1"}) {
        SCOPED_TRACE(bad);
        defaults().setObject(Value(bad), "recentStationSubdomain");
        defaults().setObject(Value(bad), "recentPodcastSubdomain");
        app->messageFinishedDisplaying(message({{"MessageAction", "FavoriteRecentStation"}}),
                                       "schedule-1", tapped());
        app->messageFinishedDisplaying(message({{"MessageAction", "FavoriteRecentPodcast"}}),
                                       "schedule-1", tapped());
    }
    EXPECT_EQ(em->radioFavoritesCount(), 0u);
    EXPECT_EQ(em->podcastFavoritesCount(), 0u);
}

TEST_F(InAppMessages, TheAdapterReportsEveryMessageAsClickedWithoutDrawing) {
    const auto m = message({{"target", "home"}});
    auto adapter = CustomInAppMessageAdapter::adapterForMessage(m);
    EXPECT_EQ(adapter->message().identifier, "schedule-1");
    // Starts empty, so the comparison with Success also fails when the callback never ran. No loop
    // runs in between, which means prepareWithAssets has to answer before it returns.
    std::optional<services::CustomDisplayAdapterPrepareResult> prepared;
    adapter->prepareWithAssets(Value::dictionary(), [&](auto r) { prepared = r; });
    EXPECT_EQ(prepared, services::CustomDisplayAdapterPrepareResult::Success);
    EXPECT_TRUE(adapter->isReadyToDisplay());
    std::optional<InAppMessageResolution::Type> shown;
    // The adapter answers with a click during the call itself, although nobody tapped. That is
    // what lets the delegate go on as it would after a real click.
    adapter->display([&](InAppMessageResolution r) { shown = r.type; });
    EXPECT_EQ(shown, InAppMessageResolution::Type::MessageClick);
    // Only the identifier is compared: extendMessage may change other parts of the message, but
    // not the key it is known by.
    EXPECT_EQ(app->extendMessage(m).identifier, m.identifier);
}

}  // namespace
}  // namespace tunora::pushtest
