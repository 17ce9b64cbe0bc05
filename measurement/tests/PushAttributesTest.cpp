// Facts about the listener for the push provider: attributes, custom events with system
// names, the recently heard tags with their limits, and the consent gate.
#include "PushTestSupport.h"
#include "services/Airship.h"

namespace tunora::pushtest {
namespace {

using foundation::Value;

// Wraps plain strings as a list value and keeps their order. No items give an empty array, not a
// null value.
Value texts(const std::vector<std::string>& items) {
    Value v = Value::array();
    for (const auto& item : items) v.append(Value(item));
    return v;
}

// Each record pairs the name a station or podcast carries with the system name that is sent:
// {"Sport", "sport"} turns the topic "Sport" into "sport".
Value tagList(std::initializer_list<std::pair<const char*, const char*>> records) {
    Value list = Value::array();
    for (const auto& [name, system] : records)
        list.append(Value::dictionary({{"name", Value(name)}, {"systemName", Value(system)}}));
    return list;
}

// Reads a recent list in stored order, so comparing the result checks the order too. The tests
// count on a key that was never written giving an empty vector.
std::vector<std::string> stored(const char* key) {
    std::vector<std::string> items;
    for (const auto& v : defaults().arrayForKey(key).arrayValue()) items.push_back(v.stringValue());
    return items;
}

class PushAttributes : public PushTest {
protected:
    void SetUp() override {
        PushTest::SetUp();
        // A client without features: each event is kept in its call log, nothing leaves.
        services::AirshipConfig config;
        config.appKey = "test-key";
        config.serviceURL = "http://127.0.0.1:9/messaging";
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // provider that did not start.
        ASSERT_TRUE(services::Airship::takeOff(config));
        // The lists through which the names of a station or podcast are looked up. They use
        // capitals, an accent and a "*" on purpose, because the tests pass differently written
        // names such as "POP" and "electro". A test about missing or longer lists replaces them
        // after this point.
        defaults().setObject(tagList({{"Nachrichten", "news"}, {"Sport", "sport"}}), "radioTopics");
        defaults().setObject(tagList({{"Pop", "pop"}, {"Électro", "electro"}, {"R*", "wildcard"}}),
                             "radioGenres");
        defaults().setObject(tagList({{"Comedy", "comedy"}, {"Wissen", "science"}}),
                             "podcastCategories");
    }
    void TearDown() override {
        // The provider goes before the base fixture is taken down, the reverse of the order in
        // SetUp.
        services::Airship::land();
        PushTest::TearDown();
    }
    // Picks the custom events out of everything the client logged and keeps their order, so
    // events[0] belongs to the first tracking call that sent one. Uploads of another type are
    // passed over.
    std::vector<Value> customEvents() {
        std::vector<Value> events;
        for (const auto& e : services::Airship::shared().callLog().entries())
            if (e.name == "upload" && e.arguments["type"].stringValue() == "custom_event")
                events.push_back(e.arguments);
        return events;
    }
    // The name is always "Radio Eins". The subdomain is what tells two stations apart in the
    // recent list, so a test that needs a second station changes just that.
    Value station(std::vector<std::string> topics, std::vector<std::string> genres,
                  std::vector<std::string> families, const char* subdomain = "radioeins") {
        return Value::dictionary({{"name", Value("Radio Eins")},
                                  {"subdomain", Value(subdomain)},
                                  {"topicNames", texts(topics)},
                                  {"genreNames", texts(genres)},
                                  {"familyNames", texts(families)}});
    }
};

TEST_F(PushAttributes, StationStartSendsSystemNamesAndKeepsRecentTags) {
    app->trackPushProviderCustomEventListenToStation(
        station({"Nachrichten", "Unbekannt", "sport"}, {"POP", "electro", "Rock"}, {"ARD", "RBB"}));
    const auto events = customEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"].stringValue(), "listen_to_station");
    // The first mapped topic; genres equal ignoring case and accents, "R*" no pattern.
    EXPECT_EQ(events[0]["properties"], Value::dictionary({{"radio_topic", "news"},
                                                          {"subdomain", "radioeins"},
                                                          {"radio_genre", "pop,electro"},
                                                          {"family", "ARD"}}));
    // The event carries one topic, but the recent list takes every mapped one. "Nachrichten" gives
    // news, "Unbekannt" maps to nothing and "sport" gives sport; each goes to the front, which
    // leaves sport before news.
    EXPECT_EQ(stored("TNRRecentRadioTopics"), (std::vector<std::string>{"sport", "news"}));
    EXPECT_EQ(stored("TNRRecentRadioGenres"), (std::vector<std::string>{"electro", "pop"}));
    // Families are not looked up in a stored list, they are kept as they come. The event carries
    // the first one, ARD, while the recent list holds both with the later one in front.
    EXPECT_EQ(stored("TNRRecentRadioFamilies"), (std::vector<std::string>{"RBB", "ARD"}));
    EXPECT_EQ(stored("TNRRecentRadioSubdomains"), (std::vector<std::string>{"radioeins"}));
    EXPECT_EQ(defaults().integerForKey("TNRStationAudioStarts"), 1);
    ASSERT_FALSE(hub->attributes.empty());
    EXPECT_EQ(hub->attributes[0],
              (std::pair<std::string, std::string>{"name_of_last_listened_station", "Radio Eins"}));

    // Again, and another station: one entry per subdomain, newest first.
    app->trackPushProviderCustomEventListenToStation(station({}, {}, {}, "other"));
    app->trackPushProviderCustomEventListenToStation(station({}, {}, {}));
    // A repeated station moves to the front instead of being added again: [radioeins], then
    // [other, radioeins], then [radioeins, other]. The counter below knows no such merging and
    // counts all three starts.
    EXPECT_EQ(stored("TNRRecentRadioSubdomains"), (std::vector<std::string>{"radioeins", "other"}));
    EXPECT_EQ(defaults().integerForKey("TNRStationAudioStarts"), 3);
    EXPECT_EQ(customEvents().back()["properties"]["family"].stringValue(), "");
}

// One station start brings more tags than the lists may hold: six topics against a limit of five
// and 31 genres against a limit of 30. Each list must lose exactly its oldest entry.
TEST_F(PushAttributes, RecentListsKeepTheirLimits) {
    Value topics = Value::array(), genres = Value::array();
    std::vector<std::string> topicNames, genreNames;
    for (int i = 0; i < 6; ++i) {
        topics.append(Value::dictionary({{"name", Value("T" + std::to_string(i))},
                                         {"systemName", Value("t" + std::to_string(i))}}));
        topicNames.push_back("T" + std::to_string(i));
    }
    for (int i = 0; i < 31; ++i) {
        genres.append(Value::dictionary({{"name", Value("G" + std::to_string(i))},
                                         {"systemName", Value("g" + std::to_string(i))}}));
        genreNames.push_back("G" + std::to_string(i));
    }
    defaults().setObject(topics, "radioTopics");
    defaults().setObject(genres, "radioGenres");
    app->trackPushProviderCustomEventListenToStation(station(topicNames, genreNames, {}));
    const auto keptTopics = stored("TNRRecentRadioTopics");
    // T0 to T5 are put in front one after the other, so t5 ends up first and t0 is the one pushed
    // out.
    EXPECT_EQ(keptTopics, (std::vector<std::string>{"t5", "t4", "t3", "t2", "t1"}));
    const auto keptGenres = stored("TNRRecentRadioGenres");
    ASSERT_EQ(keptGenres.size(), 30u);
    EXPECT_EQ(keptGenres.front(), "g30");
    EXPECT_EQ(keptGenres.back(), "g1");  // the oldest, g0, went out
}

// The calls cover a start, a preroll, a favourite and an attribute. Consent has to be checked
// ahead of the local bookkeeping as well as the sending: the recent lists stay empty and the start
// counter stays 0.
TEST_F(PushAttributes, WithoutConsentNothingIsSentOrKept) {
    app->consent = false;
    app->trackPushProviderCustomEventListenToStation(station({"Sport"}, {"Pop"}, {"ARD"}));
    app->trackPushProviderCustomEventPrerollStarted();
    app->trackPushProviderCustomEventAddStationToFavorites(station({"Sport"}, {}, {}));
    app->trackPushProviderCustomFieldUserSetAlarm(std::string("Radio Eins"));
    EXPECT_TRUE(customEvents().empty());
    EXPECT_TRUE(hub->attributes.empty());
    EXPECT_TRUE(stored("TNRRecentRadioTopics").empty());
    EXPECT_TRUE(stored("TNRRecentRadioSubdomains").empty());
    EXPECT_EQ(defaults().integerForKey("TNRStationAudioStarts"), 0);
}

// With no list to look names up in, no topic or genre maps to a system name. The event is still
// sent, with empty properties, and the recent list keeps "older" because there is nothing to add;
// it must not be cleared.
TEST_F(PushAttributes, WithoutStoredTagListsPropertiesAreEmptyAndListsUnchanged) {
    defaults().removeObjectForKey("radioTopics");
    defaults().removeObjectForKey("radioGenres");
    defaults().setObject(texts({"older"}), "TNRRecentRadioTopics");
    app->trackPushProviderCustomEventListenToStation(station({"Sport"}, {"Pop"}, {}));
    const auto properties = customEvents().at(0)["properties"];
    EXPECT_EQ(properties["radio_topic"].stringValue(), "");
    EXPECT_EQ(properties["radio_genre"].stringValue(), "");
    EXPECT_EQ(stored("TNRRecentRadioTopics"), (std::vector<std::string>{"older"}));
}

// Four calls give four events in the order of the calls, which the indexes below rely on.
TEST_F(PushAttributes, EpisodeStartAndFavouritesSendTheirEvents) {
    const Value podcast = Value::dictionary({{"name", Value("Pod")},
                                             {"subdomain", Value("pod")},
                                             {"topicNames", texts({"wissen", "Comedy", "x"})},
                                             {"familyNames", texts({"DLF"})}});
    app->trackPushProviderCustomEventListenToPodcast(podcast, std::string("e-1"),
                                                     std::string("Folge 1"));
    app->trackPushProviderCustomEventAddPodcastToFavorites(podcast);
    app->trackPushProviderCustomEventAddStationToFavorites(
        station({"Unbekannt", "Sport", "Nachrichten"}, {"Pop"}, {}));
    app->trackPushProviderCustomEventPrerollStarted();
    const auto events = customEvents();
    ASSERT_EQ(events.size(), 4u);
    // Unlike radio_topic, podcast_category joins every mapped name. "wissen" gives science,
    // "Comedy" gives comedy and "x" drops out. The order is that of the podcast's own topics, not
    // that of the stored list, where Comedy comes first.
    EXPECT_EQ(events[0]["properties"], Value::dictionary({{"podcast_category", "science,comedy"},
                                                          {"podcast_id", "pod"},
                                                          {"podcast_name", "Pod"},
                                                          {"episode_id", "e-1"},
                                                          {"family", "DLF"}}));
    EXPECT_EQ(events[1]["name"].stringValue(), "add_podcast_to_favorites");
    EXPECT_EQ(events[1]["properties"]["podcast_category"].stringValue(), "science,comedy");
    EXPECT_EQ(events[2]["name"].stringValue(), "add_station_to_favorites");
    // "Unbekannt" has no system name, so the first topic that maps is "Sport". "Nachrichten" would
    // map as well but comes too late.
    EXPECT_EQ(events[2]["properties"]["radio_topic"].stringValue(), "sport");
    EXPECT_EQ(events[3]["name"].stringValue(), "preroll");
    EXPECT_EQ(stored("TNRRecentPodcastCategories"),
              (std::vector<std::string>{"comedy", "science"}));
    // Favourites leave the recent lists alone and report the counts.
    EXPECT_TRUE(stored("TNRRecentRadioTopics").empty());
    // The order follows the calls: two attributes from the episode start, two from the podcast
    // favourite and two from the station favourite. The counts are "0" because the tracking
    // methods are called directly and no favourite was stored; they report the store and do not
    // add one themselves.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name_of_last_continued_episode", "Folge 1"},
        {"name_of_last_listened_podcast", "Pod"},
        {"name_of_last_added_favorite_podcast", "Pod"},
        {"number_of_favorite_podcasts", "0"},
        {"name_of_last_added_favorite_station", "Radio Eins"},
        {"number_of_favorite_stations", "0"}};
    EXPECT_EQ(hub->attributes, expected);
}

TEST_F(PushAttributes, SongAttributeSkipsAnAbsentTitle) {
    app->trackPushProviderCustomFieldUserLastSong(std::nullopt);
    EXPECT_TRUE(hub->attributes.empty());
    app->trackPushProviderCustomFieldUserSetSleeptimer(std::string("Radio Eins"));
    // Index 0 also proves that the absent title left nothing behind, since its attribute would
    // have come first.
    EXPECT_EQ(hub->attributes.at(0).first, "user_set_sleeptimer");
}

}  // namespace
}  // namespace tunora::pushtest
