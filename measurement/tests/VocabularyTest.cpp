// Every analytics event of the vocabulary with its parameters, the module tracking names and
// the user properties.
#include <gtest/gtest.h>

#include <functional>

#include "MeasurementTestSupport.h"
#include "measurement/ModuleTracker.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;
using H = TNRAnalyticsHelper;

// The player's side of stream events, fixed for the table.
class PlayingHub : public TNRAnalyticsHelper {
public:
    using TNRAnalyticsHelper::TNRAnalyticsHelper;
    // A case sets this before its report. The table's cases share one hub, so the value stays for
    // the cases that follow.
    std::optional<std::string> episode;

protected:
    // Standing in for the player, this fixed address is what the audiostart and audiopause cases
    // expect as stream_url.
    std::string currentStreamURL() override { return "http://127.0.0.1/stream.mp3"; }
    // For a podcast the episode, not the station, becomes the stream_id: "pod-a" with episode
    // "ep-1" is reported as podcast_id "pod-a" and stream_id "ep-1".
    std::optional<std::string> currentEpisodeId() override { return episode; }
};

// A module whose naming inputs a case can choose freely. Its analyticsModule is fixed to
// "my_module", a text that appears in none of the expected events: the reported module_name comes
// from the system name or the list type.
class Module : public ModuleTracker {
public:
    // The list type comes before the content type. Both have the same type, so swapped arguments
    // would still compile and merely give another name.
    Module(long long listType, long long contentType, bool isLong,
           std::optional<std::string> systemName)
        : listType_(listType),
          contentType_(contentType),
          long_(isLong),
          systemName_(std::move(systemName)) {}
    long long moduleListType() const override { return listType_; }
    long long moduleContentType() const override { return contentType_; }
    bool isLongVersion() const override { return long_; }
    std::optional<std::string> systemName() const override { return systemName_; }
    std::optional<std::string> analyticsModule() const override { return "my_module"; }

private:
    long long listType_, contentType_;
    bool long_;
    std::optional<std::string> systemName_;
};

class VocabularyTest : public MeasurementTest {
protected:
    // The base class sets up first, then its hub is replaced. The members playing and hub and the
    // shared instance all end up as the same object, so a report made through playing is seen
    // wherever the code asks for the shared hub.
    void SetUp() override {
        MeasurementTest::SetUp();
        H::Options options;
        options.testDevice = false;
        options.debugRun = false;
        playing = std::make_shared<PlayingHub>(options);
        hub = playing;
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        setConsent(true);
    }
    std::shared_ptr<PlayingHub> playing;
};

// Each row calls one report on the hub and compares everything that was sent, both the events and
// their full parameters, so an extra event or an extra parameter fails as surely as a missing one.
TEST_F(VocabularyTest, EachReportSendsItsEventWithItsParameters) {
    struct Case {
        const char* what;
        std::function<void(PlayingHub&)> report;
        // The order is the order of sending: a stream start sends the specific audiostart_station
        // or audiostart_podcast first and the general audiostart second. An empty list means that
        // the report must send nothing.
        std::vector<std::pair<std::string, Value>> expected;  // event name, parameters
    };
    // Shorthand for a parameter dictionary. Note the difference between d({}), an event without
    // parameters as for preroll_play, and a bare {} in the expected column, no event at all.
    auto d = [](std::initializer_list<std::pair<const std::string, Value>> items) {
        return Value::dictionary(items);
    };
    const std::vector<Case> cases = {
        {"station start",
         [](PlayingHub& h) { h.logStreamStartForStationId(std::string("radio-a"), false, false); },
         {{"audiostart_station", d({{"extend_session", true}, {"station_id", "radio-a"}})},
          {"audiostart", d({{"extend_session", true},
                            {"stream_type", "station"},
                            {"stream_url", "http://127.0.0.1/stream.mp3"},
                            {"stream_id", "radio-a"},
                            {"stream_status", "online"}})}}},
        {"downloaded episode start",
         [](PlayingHub& h) {
             // Set before the report, because the hub asks for the current episode while it builds
             // the events.
             h.episode = "ep-1";
             h.logStreamStartForStationId(std::string("pod-a"), true, true);
         },
         {{"audiostart_podcast",
           d({{"extend_session", true}, {"podcast_id", "pod-a"}, {"episode_id", "ep-1"}})},
          {"audiostart", d({{"extend_session", true},
                            {"stream_type", "podcast"},
                            {"stream_url", "http://127.0.0.1/stream.mp3"},
                            {"stream_id", "ep-1"},
                            {"stream_status", "offline"}})}}},
        {"pause",
         [](PlayingHub& h) {
             // The screen set here appears as screen_name in the pause event. It is not reset
             // afterwards, and the later rows still expect no screen_name, so those events must
             // not pick it up.
             h.setUsedAnalyticsScreen("full_screen_player");
             h.logStreamPauseForStationId(std::string("radio-a"), false, false, 95, 40);
         },
         {{"audiopause", d({{"screen_name", "full_screen_player"},
                            {"extend_session", true},
                            {"stream_type", "station"},
                            {"stream_url", "http://127.0.0.1/stream.mp3"},
                            {"stream_id", "radio-a"},
                            {"stream_status", "online"},
                            {"stream_duration", 95},
                            {"stream_progress", 40}})}}},
        {"audio error",
         [](PlayingHub& h) {
             // The parameters pass through as given: the code is a text and has to stay the text
             // "-1005", not become a number.
             h.logAudioErrorWithParameters(Value::dictionary({{"error_code", Value("-1005")}}));
         },
         {{"audioerror", d({{"error_code", "-1005"}})}}},
        {"playlist",
         [](PlayingHub& h) { h.logUserPlaylistForEpisodeId(std::string("ep-1"), true); },
         {{"userplaylist",
           d({{"stream_type", "podcast"}, {"stream_id", "ep-1"}, {"action_type", "add"}})}}},
        {"bookmark",
         [](PlayingHub& h) { h.logBookmarkForStationId(std::nullopt, true, false); },
         {{"bookmark",
           d({{"stream_type", "podcast"}, {"stream_id", "?"}, {"action_type", "remove"}})}}},
        {"subscribe",
         [](PlayingHub& h) { h.logSubscribePushForStationId(std::string("pod-a"), true, true); },
         {{"subscribe",
           d({{"stream_type", "podcast"}, {"stream_id", "pod-a"}, {"action_type", "add"}})}}},
        {"download",
         [](PlayingHub& h) { h.logDownloadForEpisodeId("ep-2", false, true); },
         {{"download", d({{"stream_id", "ep-2"}, {"action_type", "remove"}})}}},
        {"sponsored tap",
         [](PlayingHub& h) {
             // Identifier and type are both passed as texts and arrive unchanged as content_id and
             // content_type.
             h.logActionOnSponsoredItemId(std::string("radio-s"), std::string("station"));
         },
         {{"sponsored_tap", d({{"content_id", "radio-s"}, {"content_type", "station"}})}}},
        {"share episode",
         [](PlayingHub& h) { h.logShareForStreamId(std::string("ep-1"), 3); },
         {{"share", d({{"stream_type", "episode"}, {"stream_id", "ep-1"}})}}},
        {"item setting",
         [](PlayingHub& h) {
             // Here the stream type is a number that the hub turns into a word: 2 gives "podcast"
             // in this row, 3 gives "episode" in the share row above. The missing setting value is
             // sent as "?" and does not hold the event back.
             h.logSettingForStreamId(std::string("pod-a"), 2, std::string("auto_download"),
                                     std::nullopt);
         },
         {{"setting", d({{"stream_type", "podcast"},
                         {"stream_id", "pod-a"},
                         {"setting_name", "auto_download"},
                         {"setting_value", "?"}})}}},
        {"setting",
         [](PlayingHub& h) { h.logSettingName(std::string("sleeptimer")); },
         {{"setting", d({{"setting_name", "sleeptimer"}})}}},
        {"tap",
         [](PlayingHub& h) { h.logTapButtonName(std::nullopt, "tap", "home"); },
         {{"tap_button", d({{"button_name", "?"}})}}},
        {"cast button",
         [](PlayingHub& h) { h.logTouchOnGoogleCastButton(); },
         {{"tap_button", d({{"button_name", "chromecast_icon"}})}}},
        {"route button",
         [](PlayingHub& h) { h.logTouchOnAirPlayButton(); },
         {{"tap_button", d({{"button_name", "airplay"}})}}},
        {"cast connected",
         [](PlayingHub& h) { h.logGoogleCastConnected(); },
         {{"cast_connected", d({{"cast_name", "chromecast"}})}}},
        {"route connected",
         [](PlayingHub& h) { h.logAirPlayConnected(); },
         {{"cast_connected", d({{"cast_name", "airplay"}})}}},
        {"cast streaming",
         [](PlayingHub& h) { h.logGoogleCastStreaming(); },
         {{"cast_streaming", d({{"cast_name", "chromecast"}})}}},
        {"route streaming",
         [](PlayingHub& h) { h.logAirPlayStreaming(); },
         {{"cast_streaming", d({{"cast_name", "airplay"}})}}},
        {"search",
         [](PlayingHub& h) { h.pushSearchEvent(std::string("jazz"), 2); },
         {{"search", d({{"search_term", "jazz"}})}}},
        {"search without term", [](PlayingHub& h) { h.pushSearchEvent(std::nullopt, 2); }, {}},
        {"search positive",
         [](PlayingHub& h) {
             // The term and the action are sent; the third argument, "search", is not among the
             // expected parameters.
             h.pushSearchPositiveEventForTerm(std::string("jazz"), std::string("play"), "search");
         },
         {{"search_positive", d({{"search_term", "jazz"}, {"user_action", "play"}})}}},
        {"preroll play", [](PlayingHub& h) { h.logPrerollPlay(); }, {{"preroll_play", d({})}}},
        {"preroll kill",
         [](PlayingHub& h) { h.logPrerollKilledBy(std::string("user")); },
         {{"preroll_kill", d({{"killed_by", "user"}})}}},
        {"module play, system name",
         [](PlayingHub& h) {
             // A system name wins over the list type and is put in lower case: "LOCAL_Hits" gives
             // "local_hits", although type 15 has a name of its own, as the next row shows.
             h.logPlayForModule(Module(15, 1, false, std::string("LOCAL_Hits")),
                                std::string("radio-a"), false);
         },
         {{"module_play", d({{"module_name", "local_hits"},
                             {"stream_id", "radio-a"},
                             {"stream_type", "station"}})}}},
        {"module action, full list",
         [](PlayingHub& h) { h.logActionForModule(Module(15, 1, true, std::nullopt)); },
         {{"module_action", d({{"module_name", "full_list_stations_top"}})}}},
        {"module play without a name",
         [](PlayingHub& h) {
             // List type 23 has no name of its own, and without a system name there is nothing to
             // report, so the event is dropped rather than sent with a placeholder.
             h.logPlayForModule(Module(23, 1, false, std::nullopt), std::string("radio-a"), false);
         },
         {}},
        {"module play by system name, none",
         [](PlayingHub& h) {
             // The same rule when the system name is passed directly: a missing one suppresses the
             // event, whereas a missing button name is sent as "?".
             h.logPlayForModuleSystemName(std::nullopt, std::string("radio-a"), false);
         },
         {}},
        {"show all",
         [](PlayingHub& h) { h.logActionForModuleListType(22, 3, std::nullopt); },
         {{"module_action", d({{"module_name", "search_result_episode"}})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each row but the hub is kept, so the counts belong to one report
        // while the screen and episode carry over.
        services::Analytics::callLog().clear();
        c.report(*playing);
        drain();
        const auto sent = sentEvents();
        // This has to be an assertion that stops the test, since the loop below uses the same
        // index for both lists. For a row that expects nothing, 0 equals 0 and the loop does not
        // run.
        ASSERT_EQ(sent.size(), c.expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].first, c.expected[i].first);
            // Whole dictionaries are compared; the description is added so that a failure shows
            // what was really sent.
            EXPECT_EQ(sent[i].second, c.expected[i].second) << sent[i].second.description();
        }
    }
}

// Checks the naming function by itself, without a hub or the call log.
TEST_F(VocabularyTest, TrackingNamesOfTheListTypes) {
    struct Case {
        long long listType, contentType;
        bool isLong;
        std::optional<std::string> systemName;
        // Empty when the list type has no tracking name, which is the case where the module
        // reports above send no event.
        std::optional<std::string> expected;
    };
    // Type 22 is the one whose name depends on the content type here: 1 gives a station, 28 a
    // song, and an unknown 5 gives "undefined" instead of no name. Types 0, 23 and 29 have no
    // name, but a system name supplies one for 23. A long list adds the prefix after the name is
    // found and put in lower case: "FAVS" becomes "favs" and then "full_list_favs".
    const std::vector<Case> cases = {
        {2, 0, false, {}, "continue_listening"},
        {9, 0, false, {}, "sponsored_banner"},
        {11, 0, false, {}, "stations_local"},
        {15, 0, true, {}, "full_list_stations_top"},
        {22, 1, false, {}, "search_result_station"},
        {22, 28, false, {}, "search_result_song"},
        {22, 5, false, {}, "undefined"},
        {28, 0, false, {}, "played_songs"},
        {23, 0, false, {}, std::nullopt},
        {0, 0, false, {}, std::nullopt},
        {29, 0, false, {}, std::nullopt},
        {23, 0, false, std::string("Top_Jazz"), "top_jazz"},
        {3, 0, true, std::string("FAVS"), "full_list_favs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            H::trackingNameForModuleListType(c.listType, c.contentType, c.isLong, c.systemName),
            c.expected)
            << c.listType;
}

TEST_F(VocabularyTest, LongValuesAreCutToAHundredCharactersAndModuleIdNeverLeaves) {
    std::string umlauts;
    // This makes 150 characters in 300 bytes, so a limit counted in bytes would show: cutting at
    // 100 bytes would leave just 50 characters.
    for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";  // "ä": two bytes each
    // The module is given both on the hub and in the parameters, and neither way may bring
    // module_id into the sent event.
    hub->setUsedAnalyticsModule("list_module");
    hub->logEventWithName("tap_button", Value::dictionary({{"button_name", Value(umlauts)},
                                                           {"module_id", Value("list_module")},
                                                           {"count", Value(3)}}));
    const auto sent = sentEvents();
    ASSERT_EQ(sent.size(), 1u);
    const std::string cut = sent[0].second["button_name"].string();
    EXPECT_EQ(cut.size(), 200u);  // 100 characters of two bytes
    // The cut keeps the start of the text as it was, with no mark added and no character split in
    // the middle.
    EXPECT_EQ(cut, umlauts.substr(0, 200));
    EXPECT_FALSE(sent[0].second.contains("module_id"));
    // The limit applies to texts; the number must arrive as the number 3.
    EXPECT_EQ(sent[0].second["count"], Value(3));
}

class UserPropertiesTest : public MeasurementTest {
protected:
    // Runs through the whole log and keeps the last value set under the name. An empty result
    // means the property was never set, which differs from a property set to null to remove it.
    std::optional<Value> property(const std::string& name) {
        std::optional<Value> last;
        for (const auto& e : services::Analytics::callLog().entries())
            if (e.name == "setUserProperty" && e.arguments["name"] == Value(name))
                last = e.arguments["value"];
        return last;
    }
};

TEST_F(UserPropertiesTest, PropertiesFollowTheSettingsAndTheWidgetsLastUse) {
    // With a virtual clock the time the test itself takes does not add to the ages below, so "119
    // s ago" is still 119 s when the hub works it out.
    foundation::ScopedVirtualClock clock;
    setConsent(true);
    // Three settings are switched on and the others are left alone, so the checks below cover both
    // sides: auto_play_on, car_user and wifi_download_only must be "yes", while auto_delete_on,
    // push_opt_in and wifi_streaming_only must be "no".
    defaults().setBool(true, "TNRAutoPlay");
    defaults().setBool(true, "TNRCarUser");
    defaults().setBool(true, "TNRDownloadViaWiFiOnlySwitch");
    struct Case {
        const char* what;
        Value used;
        const char* expected;
    };
    const auto now = foundation::Clock::current().now();
    // The widget counts as installed if its last use is recent: 119 s still gives "yes", 300 s
    // gives "no". A date slightly ahead of the clock also counts. A missing value or a text that
    // looks like a date gives "no" rather than an error.
    const std::vector<Case> cases = {
        {"60 s ago",
         Value(foundation::Date::fromTimeIntervalSince1970(now.timeIntervalSince1970() - 60)),
         "yes"},
        {"60 s ahead",
         Value(foundation::Date::fromTimeIntervalSince1970(now.timeIntervalSince1970() + 60)),
         "yes"},
        {"119 s ago",
         Value(foundation::Date::fromTimeIntervalSince1970(now.timeIntervalSince1970() - 119)),
         "yes"},
        {"5 minutes ago",
         Value(foundation::Date::fromTimeIntervalSince1970(now.timeIntervalSince1970() - 300)),
         "no"},
        {"missing", Value(), "no"},
        {"not a date", Value("2026-01-01"), "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        services::Analytics::callLog().clear();
        // The widget's date is stored in the delegate's shared defaults, not in the defaults that
        // hold the settings above. The "missing" row writes an empty value over the date of the
        // row before it, so an old date cannot decide its result.
        delegate->sharedDefaults()->setObject(c.used, "HomeWidgetUsed");
        // The properties are worked out during this call, so the date has to be stored before it.
        hub->updateFirebaseUserProperties();
        EXPECT_EQ(property("home_widget_installed"), Value(c.expected));
        EXPECT_EQ(property("auto_play_on"), Value("yes"));
        EXPECT_EQ(property("auto_delete_on"), Value("no"));
        EXPECT_EQ(property("car_user"), Value("yes"));
        EXPECT_EQ(property("push_opt_in"), Value("no"));
        EXPECT_EQ(property("wifi_streaming_only"), Value("no"));
        EXPECT_EQ(property("wifi_download_only"), Value("yes"));
        EXPECT_EQ(property("Test"), Value("TestDevice"));
    }

    // Without analytics consent nothing is set.
    services::Analytics::callLog().clear();
    // The log is cleared before the consent is withdrawn, so a property set by the withdrawal
    // itself would be noticed too.
    setConsent(false);
    hub->updateFirebaseUserProperties();
    // This tests whether the property was set at all, not its value: a logged "no" would also fail
    // here.
    EXPECT_FALSE(property("auto_play_on"));
}

TEST_F(UserPropertiesTest, TheTestPropertyIsRemovedOffTestDevices) {
    setConsent(true);
    // The base fixture's hub is replaced here, because the default one sets "Test" to
    // "TestDevice", as the test above expects.
    useHub(false);
    hub->updateFirebaseUserProperties();
    // Removal is an explicit call with a null value. Had the hub merely skipped the property, the
    // result would be empty and this comparison would fail.
    EXPECT_EQ(property("Test"), Value::jsonNull());
}

}  // namespace
}  // namespace tunora::measurementtest
