/*
 * Sends HTTP requests to a running development server and checks the directory, account, football
 * and configuration answers for status, JSON shape and consistent numbers. The fixtures supply the
 * server, a client for it and getJson(), and change the server's settings through configure().
 * Where the status or the headers matter, a test calls the client directly and parses the body
 * itself. Fatal assertions on type or count come before the indexing that depends on them. Two
 * plain tests at the end build their own Server instead, because they need a failing start or a
 * new Config for each case.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TestServer.h"

namespace devbackend::testing {
namespace {

using foundation::Value;

class DirectoryApiTest : public ServerTest {};

// With requireToken off a request may come without a token; the rest of the configuration stays as
// ServerTest gives it.
class OpenDirectoryApiTest : public ServerTest {
protected:
    void configure(Config& config) override { config.requireToken = false; }
};

// The fields that stations and podcasts share in a listing, so podcast charts are checked with it
// too. Each string is read only after its type is known. Here lastModified has to be an integer,
// unlike the text stamp of the account's recents.
bool isStationRecord(const Value& v) {
    return v["id"].isString() && !v["id"].string().empty() && v["name"].isString() &&
           v["stationType"].isString() && v["logo300x300"].isString() &&
           v["lastModified"].isInteger();
}

TEST_F(DirectoryApiTest, BearerTokenIsRequired) {
    // A null authorization means that no header is sent at all, which is a different case from a
    // header with a wrong value.
    struct Case {
        const char* authorization;
        int status;
    };
    // One case for each way through the check: no header, a wrong bearer token, a different scheme
    // and the accepted token. The first three have to end in 401.
    for (const Case& c : {Case{nullptr, 401}, Case{"Bearer wrongToken000001", 401},
                          Case{"Basic dGVzdDp0ZXN0", 401}, Case{"Bearer tnrDevMockToken1", 200}}) {
        httplib::Headers headers;
        if (c.authorization) headers.emplace("Authorization", c.authorization);
        auto res = client->Get("/stations/tags", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << (c.authorization ? c.authorization : "(none)");
        EXPECT_TRUE(foundation::json::parse(res->body).ok()) << "error answers are JSON too";
    }
}

// Leaving the token out is allowed in open mode, but a token that is sent is still compared, so a
// client with a wrong one fails here just as it does in the strict mode.
TEST_F(OpenDirectoryApiTest, OpenModeAcceptsMissingTokenButNotAWrongOne) {
    auto none = client->Get("/stations/tags");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 200);
    auto wrong = client->Get("/stations/tags", {{"Authorization", "Bearer wrongToken000001"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
}

// Table of request targets, each with a check of its answer. A fatal assertion inside a check
// leaves that lambda and not the test, so the targets after it are still requested.
TEST_F(DirectoryApiTest, EveryEndpointAnswersJsonOfItsShape) {
    struct Case {
        std::string target;
        std::function<void(const Value&)> check;
    };
    // Builds a check for a page of stations or podcasts. The inner lambda is stored in the table
    // and runs after this call has returned, so it must hold atLeast by value; a reference would
    // dangle by then.
    auto playablesPage = [](std::size_t atLeast) {
        return [atLeast](const Value& v) {
            ASSERT_TRUE(v["playables"].isArray());
            EXPECT_GE(v["playables"].count(), atLeast);
            EXPECT_TRUE(v["totalCount"].isInteger());
            for (const auto& p : v["playables"].arrayValue()) EXPECT_TRUE(isStationRecord(p));
        };
    };
    // The same construction for episode pages. Each episode has to carry its parent's id and logo
    // along with its own media URL, so it can be shown without a second request for the podcast.
    auto episodesPage = [](std::size_t atLeast) {
        return [atLeast](const Value& v) {
            ASSERT_TRUE(v["episodes"].isArray());
            EXPECT_GE(v["episodes"].count(), atLeast);
            EXPECT_TRUE(v["totalCount"].isInteger());
            for (const auto& e : v["episodes"].arrayValue()) {
                EXPECT_TRUE(e["id"].isString());
                EXPECT_TRUE(e["parentId"].isString());
                EXPECT_TRUE(e["url"].isString());
                EXPECT_TRUE(e["publishDate"].isInteger());
                EXPECT_TRUE(e["parentLogo300x300"].isString());
            }
        };
    };
    const std::vector<Case> cases = {
        {"/stations/tags",
         [](const Value& v) {
             // A list must have an entry before its element 0 is looked at; the key is printed on
             // failure because five lists share these assertions.
             for (const char* key : {"languages", "topics", "genres", "countries", "cities"}) {
                 ASSERT_TRUE(v[key].isArray()) << key;
                 EXPECT_FALSE(v[key].empty()) << key;
                 EXPECT_TRUE(v[key][0]["name"].isString());
                 EXPECT_TRUE(v[key][0]["systemName"].isString());
             }
         }},
        {"/podcasts/tags",
         [](const Value& v) {
             ASSERT_TRUE(v["categories"].isArray());
             // A category either has an array of sub-categories or a null in that place. Both
             // forms have to occur in the answer, so that a client's handling of each gets
             // exercised.
             bool sawSub = false, sawNull = false;
             for (const auto& c : v["categories"].arrayValue()) {
                 sawSub = sawSub || c["subSystemNames"].isArray();
                 sawNull = sawNull || c["subSystemNames"].isJsonNull();
             }
             EXPECT_TRUE(sawSub && sawNull);
             EXPECT_TRUE(v["languages"].isArray());
         }},
        {"/stations/details?stationIds=radio-abendwind,no-such-station",
         [](const Value& v) {
             // Two ids are asked for and one is unknown. The unknown one is left out of the array,
             // without an error and without a placeholder, so exactly one record remains.
             ASSERT_EQ(v.count(), 1u);
             EXPECT_TRUE(isStationRecord(v[0]));
             EXPECT_EQ(v[0]["stationType"].string(), "radio_station");
             EXPECT_TRUE(v[0]["streams"][0]["url"].isString());
             EXPECT_TRUE(v[0]["streams"][0]["contentFormat"].isString());
         }},
        {"/stations/"
         "local?offset=0&count=5&streamcontentformats=aac,mp3&latitude=48.14&longitude=11.58",
         [](const Value& v) {
             // The coordinates in the target lie in Munich, so the first station has to be from
             // that city. Page size is exact here: count=5 gives five entries.
             ASSERT_EQ(v["playables"].count(), 5u);
             EXPECT_EQ(v["playables"][0]["city"].string(), "München");
             for (const auto& p : v["playables"].arrayValue()) EXPECT_TRUE(p["country"].isString());
         }},
        {"/stations/radio-abendwind/similar?count=5&offset=0", playablesPage(2)},
        {"/stations/radio-abendwind/family?count=20&offset=0", playablesPage(2)},
        {"/stations/radio-abendwind/songs",
         [](const Value& v) {
             // The raw line is the artist and the title joined by " - ", so artist "A" with title
             // "B" has to give "A - B".
             ASSERT_EQ(v.count(), 10u);
             EXPECT_EQ(v[0]["rawInfo"].string(),
                       v[0]["artist"].string() + " - " + v[0]["title"].string());
         }},
        {"/stations/all?character=r&count=100&offset=0",
         [](const Value& v) {
             EXPECT_GT(v["totalCount"].integerValue(), 0);
             EXPECT_TRUE(v["playables"][0]["id"].isString());
         }},
        {"/stations/"
         "list-by-system-name?optionals=genres,topics,city&offset=0&count=15&systemName=STATIONS_"
         "TOP",
         [&](const Value& v) {
             // The general page check runs first, then the exact numbers. A page holds the 15
             // entries asked for while totalCount stays at 100, because it counts the whole list
             // and not the page.
             playablesPage(15)(v);
             EXPECT_EQ(v["playables"].count(), 15u);
             EXPECT_EQ(v["totalCount"].integerValue(), 100);
             EXPECT_TRUE(v["title"].isString());
             EXPECT_TRUE(v["expirationDate"].isInteger());
         }},
        {"/podcasts/"
         "list-by-system-name?optionals=genres,topics,city&offset=0&count=10&systemName=TRENDING_"
         "PODCASTS",
         playablesPage(10)},
        {"/podcasts/category/podcasts/charts?offset=0&count=100",
         [](const Value& v) { EXPECT_EQ(v["playables"].count(), 100u); }},
        {"/podcasts/category/true-crime/charts?count=20&offset=0",
         [&](const Value& v) {
             // The answer repeats the category it was asked for in searchTag, which ties the page
             // to its request.
             playablesPage(1)(v);
             EXPECT_EQ(v["searchTag"]["systemName"].string(), "true-crime");
         }},
        {"/stations/recommendations", [](const Value& v) { EXPECT_GE(v["values"].count(), 1u); }},
        {"/podcasts/recommendations", [](const Value& v) { EXPECT_GE(v["values"].count(), 1u); }},
        {"/stations/by-tag?tagType=genres&systemName=JAZZ&count=20&offset=0",
         [&](const Value& v) {
             playablesPage(1)(v);
             EXPECT_EQ(v["searchTag"]["systemName"].string(), "JAZZ");
         }},
        {"/stations/by-tag?tagType=genres&systemName=POLKA&count=20&offset=0",
         [](const Value& v) {
             EXPECT_EQ(v["playables"].count(), 0u);
             EXPECT_EQ(v["searchTag"]["systemName"].string(), "") << "unknown tags come back empty";
         }},
        {"/stations/now-playing?stationIds=radio-abendwind,radio-abendwind-80er",
         [](const Value& v) {
             // Answers follow the order of the ids in the query, so entry 0 belongs to the first
             // id. Its title is a single line that contains the " - " separator.
             ASSERT_EQ(v.count(), 2u);
             EXPECT_EQ(v[0]["stationId"].string(), "radio-abendwind");
             EXPECT_NE(v[0]["title"].string().find(" - "), std::string::npos);
         }},
        {"/podcasts/by-author/radio-abendwind?count=8&offset=0",
         [](const Value& v) { EXPECT_TRUE(v["playables"].isArray()); }},
        {"/podcasts/episodes/by-episode-ids?episodeIds=700001,700002&count=2&offset=0",
         episodesPage(2)},
        {"/stations/search?count=10&offset=0&query=welle", playablesPage(1)},
        {"/podcasts/search?count=10&offset=0&query=zeitreise&langTags=GERMAN", playablesPage(1)},
        {"/podcasts/episodes/search?count=10&offset=0&query=folge", episodesPage(10)},
    };
    // The trace adds the target to any failure reported inside a check, which otherwise would show
    // only a line within a lambda shared by several targets.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        c.check(getJson(c.target));
    }
}

TEST_F(DirectoryApiTest, CatalogueHoldsEnoughStationsPodcastsAndEpisodes) {
    // A set of ids counts a station once even if it should be listed on more than one page, so the
    // minimum of 300 is about distinct stations.
    std::set<std::string> ids;
    // The 27 pages of the listing: a to z, and "0" for names that begin with a digit. With
    // count=1000 one request per page is enough for the numbers expected here.
    for (char letter : std::string("abcdefghijklmnopqrstuvwxyz0")) {
        auto page =
            getJson(std::string("/stations/all?character=") + letter + "&count=1000&offset=0");
        for (const auto& p : page["playables"].arrayValue()) ids.insert(p["id"].string());
    }
    EXPECT_GE(ids.size(), 300u);

    auto charts = getJson("/podcasts/category/podcasts/charts?offset=0&count=1000");
    EXPECT_GE(charts["totalCount"].integerValue(), 100);
    // This refers into charts, which therefore has to stay alive and unchanged until the end of
    // the test.
    const Value& podcast = charts["playables"][0];
    EXPECT_EQ(podcast["stationType"].string(), "podcast");
    ASSERT_TRUE(podcast["numberEpisodes"].isInteger());
    auto episodes =
        getJson("/podcasts/episodes/by-podcast-ids?podcastIds=" + podcast["id"].string() +
                "&count=100&offset=0");
    // The count in the podcast's own record has to agree with the total of its episode list. The
    // total is compared and not the length of the page, since the page stops at 100.
    EXPECT_EQ(episodes["totalCount"].integerValue(), podcast["numberEpisodes"].integerValue());
    EXPECT_EQ(episodes["episodes"][0]["parentId"].string(), podcast["id"].string());
}

// Every page of the by-letter listing holds stations; umlauts are listed under their base
// letter, digits on the "0" page.
TEST_F(DirectoryApiTest, EveryLetterPageHasStations) {
    std::set<std::string> names;
    for (char letter : std::string("abcdefghijklmnopqrstuvwxyz0")) {
        auto page =
            getJson(std::string("/stations/all?character=") + letter + "&count=1000&offset=0");
        EXPECT_GE(page["playables"].count(), 1u) << letter;
        for (const auto& p : page["playables"].arrayValue()) names.insert(p["name"].string());
    }
    // Names are pooled from all 27 pages before this look-up. A set holds a name at most once, so
    // a count of 1 simply means that it was listed.
    for (const char* name : {"Ökowelle", "Überall Radio", "Ährenfeld Radio", "104.6 Stadtfunk"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

// A few podcasts run long enough that their episodes fill several pages of a hundred.
TEST_F(DirectoryApiTest, LongPodcastsPageThroughHundredsOfEpisodes) {
    // Ids with their announced episode counts, gathered first so that the paging loop below has a
    // fixed end to work towards.
    std::vector<std::pair<std::string, long long>> longOnes;
    for (const char* id : {"gesund-munter-radio-donauwelle", "plattenkiste-radio-horizont",
                           "stadtgefluester-radio-mainfunk"}) {
        auto details = getJson(std::string("/podcasts/details?podcastIds=") + id);
        ASSERT_EQ(details.count(), 1u) << id;
        EXPECT_GE(details[0]["numberEpisodes"].integerValue(), 200) << id;
        longOnes.emplace_back(id, details[0]["numberEpisodes"].integerValue());
    }
    for (const auto& [id, total] : longOnes) {
        std::set<std::string> seen;
        // Steps by the page size until the total is covered: a total of 250 gives the offsets 0,
        // 100 and 200, with 50 episodes on the last page. The step and the count in the query have
        // to stay equal, or pages would overlap or leave gaps.
        for (long long offset = 0; offset < total; offset += 100) {
            auto page = getJson("/podcasts/episodes/by-podcast-ids?podcastIds=" + id +
                                "&count=100&offset=" + std::to_string(offset));
            EXPECT_EQ(page["totalCount"].integerValue(), total);
            for (const auto& e : page["episodes"].arrayValue()) seen.insert(e["id"].string());
        }
        // An episode repeated on two pages enters the set once and a skipped one not at all, so
        // either mistake leaves fewer ids than the total. The cast avoids comparing a signed with
        // an unsigned number.
        EXPECT_EQ(static_cast<long long>(seen.size()), total) << id;
    }
}

// Pages must follow on from each other. With count=10 the offset 10 starts at the eleventh
// station, so the last entry of the first page and the first entry of the second have to differ,
// while the total is the same on both.
TEST_F(DirectoryApiTest, PagingAndFormerIds) {
    auto first = getJson("/stations/by-tag?tagType=countries&systemName=GERMANY&count=10&offset=0");
    auto second =
        getJson("/stations/by-tag?tagType=countries&systemName=GERMANY&count=10&offset=10");
    ASSERT_EQ(first["playables"].count(), 10u);
    ASSERT_EQ(second["playables"].count(), 10u);
    EXPECT_EQ(first["totalCount"], second["totalCount"]);
    EXPECT_NE(first["playables"][9]["id"], second["playables"][0]["id"]);

    // A renamed station is still found by its former id and answers with its new one.
    std::string renamed;
    // The test does not know which stations were renamed, so it tries the "old-" form of each
    // listed id until one is found.
    for (char letter : std::string("abcdefghijklmnopqrstuvwxyz")) {
        auto page =
            getJson(std::string("/stations/all?character=") + letter + "&count=1000&offset=0");
        for (const auto& p : page["playables"].arrayValue()) {
            auto details = getJson("/stations/details?stationIds=old-" + p["id"].string());
            // An id that nobody ever had gives an empty array, so a count of 1 marks a renamed
            // station. The break leaves the inner loop only; the check on renamed further down
            // ends the outer one.
            if (details.count() == 1) {
                renamed = p["id"].string();
                EXPECT_EQ(details[0]["aliases"][0].string(), "old-" + renamed);
                break;
            }
        }
        if (!renamed.empty()) break;
    }
    EXPECT_FALSE(renamed.empty()) << "the catalogue has renamed stations";
}

TEST_F(DirectoryApiTest, UploadsAreAccepted) {
    // This report has its data in the query and an empty body. The "&" in the song is written as
    // %26, since a bare one would start a new parameter.
    auto report = client->Put("/stations/now-playing?stationId=radio-abendwind&song=A%20%26%20B",
                              auth(), "", "application/json");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    auto subscriptions = client->Put(
        "/subscriptions/podcasts", auth(),
        R"({"podcastIDs":["a"],"subscriberID":"x","subscriberType":"ios"})", "application/json");
    ASSERT_TRUE(subscriptions);
    EXPECT_EQ(subscriptions->status, 200);

    // Wait until both uploads are in the log before reading entries 0 and 1. The query value comes
    // back decoded, as "A & B", and the body of the second request is kept as text.
    ASSERT_TRUE(server->waitForRequests(2, std::chrono::seconds(2)));
    auto log = server->requests();
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].param("song"), "A & B");
    EXPECT_NE(log[1].body.find("subscriberID"), std::string::npos);
}

// The account's recents are the stations whose live streams it was served, the last one
// first and each once; a station outside the catalogue is none of them.
TEST_F(DirectoryApiTest, RecentsAreTheStationsTheAccountListenedTo) {
    const std::string recentsPath =
        "/info/v2/user/recents?enrich=false&apikey=" + std::string(40, 'a') + "&version=3";
    auto listen = [&](const std::string& path) {
        // The first bytes of the stream are enough: the listener goes on to the next one.
        httplib::Client c("127.0.0.1", server->port());
        std::size_t received = 0;
        // Returning false makes the client give up the transfer, so a live stream ends once 1024
        // bytes have arrived. Shorter answers, such as an error, end by themselves. The result is
        // ignored because a cancelled transfer counts as failed.
        c.Get(path, [&](const char*, std::size_t n) {
            received += n;
            return received < 1024;
        });
    };
    listen("/streams/radio-abendwind.mp3");
    listen("/hls/welle-elbklang/live.m3u8");
    listen("/streams/radio-abendwind.aac");
    listen("/streams/no-such-station.mp3");
    auto recents = getJson(recentsPath);
    // Four requests leave two recents: the MP3 and the AAC stream belong to one station, and the
    // unknown station adds nothing. The AAC request came after the HLS one, so it moves its
    // station back to the front.
    ASSERT_EQ(recents.count(), 2u) << recents.description();
    EXPECT_EQ(recents[0]["subdomain"].stringValue(), "radio-abendwind");
    EXPECT_EQ(recents[1]["subdomain"].stringValue(), "welle-elbklang");
    EXPECT_EQ(recents[1]["name"].stringValue(), "Welle Elbklang");
    // A stamp the client reads as a date: this year's, in the directory's form.
    const std::string stamp = recents[0]["lastModified"].stringValue();
    // Date and time down to the second take 19 characters and the fixed ending with milliseconds
    // and zone takes 9, which makes 28.
    EXPECT_EQ(stamp.size(), 28u) << stamp;
    EXPECT_EQ(stamp.substr(19), ".000+0000") << stamp;
}

// These paths expect an apikey parameter in the query. Without it the answer is 401, before any
// account data is given.
TEST_F(DirectoryApiTest, CountryApiNeedsAnApiKey) {
    const std::string key(40, 'a');
    auto missing = client->Get("/info/v2/user/recents?enrich=false");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 401);
    auto recents = getJson("/info/v2/user/recents?enrich=false&apikey=" + key + "&version=3");
    ASSERT_TRUE(recents.isArray());
    EXPECT_EQ(recents.count(), 0u) << "a new account has played nothing";
    auto bookmarks = getJson("/info/v2/user/bookmarks?enrich=false&sizeperpage=200&apikey=" + key);
    // The list is nested one level down, and the dotted path walks through stationBookmarks to
    // pageItems.
    EXPECT_TRUE(bookmarks.valueForKeyPath("stationBookmarks.pageItems").isArray());
    auto tips = getJson("/info/v2/search/editorstips?enrich=false&apikey=" + key);
    EXPECT_FALSE(tips.empty());
    auto recommended = getJson(
        "/info/v2/search/recommended?pageindex=1&sizeperpage=50&sorttype=RANK&"
        "streamcontentformats=mp3,aac&apikey=" +
        key);
    EXPECT_TRUE(recommended["pageItems"].isArray());
}

// The football paths have a token of their own: the one the directory accepts is answered with 401
// here.
TEST_F(DirectoryApiTest, FootballServiceHasItsOwnToken) {
    const std::string path = "/api/sport-league/1-fussball-bundesliga/matches";
    auto withMockToken = client->Get(path, auth());
    ASSERT_TRUE(withMockToken);
    EXPECT_EQ(withMockToken->status, 401);

    httplib::Headers football = {{"Authorization", "Bearer " + Server::defaultFootballToken()}};
    EXPECT_EQ(Server::defaultFootballToken().size(), 256u);
    auto matches = client->Get(path, football);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->status, 200);
    auto parsed = foundation::json::parse(matches->body);
    ASSERT_TRUE(parsed.ok());
    // Refers into parsed, which has to outlive the checks on match and on team below.
    const Value& match = (*parsed)[0];
    for (const char* key :
         {"name", "season_id", "stream_url", "start_date", "league_id", "status", "api_id"}) {
        EXPECT_TRUE(match[key].isString()) << key;
    }
    // The key stands for a value that may be null, so a client has to accept null here and not
    // just a string.
    EXPECT_TRUE(match["round_slug"].isJsonNull());
    EXPECT_TRUE(match["playday"].isInteger());
    const Value& team = match["home_team"];
    EXPECT_TRUE(team["createdAt"].isString());
    EXPECT_TRUE(team["name_translation"]["zh"].isString());
    EXPECT_TRUE(team["fanradio_slugs"].isString());

    auto scores = client->Get("/api/sport-league/1-fussball-bundesliga/score-overview", football);
    ASSERT_TRUE(scores);
    auto parsedScores = foundation::json::parse(scores->body);
    ASSERT_TRUE(parsedScores.ok());
    EXPECT_TRUE((*parsedScores)[0]["results"]["full"]["team_home"].isString());
    // The two lists are joined by the match's api_id, which is the id in the score overview. The
    // first entries of both have to describe the same match.
    EXPECT_EQ((*parsedScores)[0]["id"].stringValue(), match["api_id"].string());
}

TEST_F(DirectoryApiTest, RemoteConfigurationAndImages) {
    auto res = client->Get("/remote-config");
    ASSERT_TRUE(res);
    auto config = foundation::json::parse(res->body);
    ASSERT_TRUE(config.ok());
    // Values that carry JSON are strings holding JSON, as the configuration service sends them.
    for (const char* key : {"playlists", "highlights", "shortlists", "onboarding",
                            "station_discover_selection_default"}) {
        // Decoded twice: the outer document gives a string, and the text in that string has to
        // parse as JSON again. A nested object in its place would fail the first check.
        ASSERT_TRUE((*config)[key].isString()) << key;
        EXPECT_TRUE(foundation::json::parse((*config)[key].string()).ok()) << key;
    }
    EXPECT_TRUE((*config)["slow_network_timer_seconds"].isInteger());

    auto station = getJson("/stations/details?stationIds=radio-abendwind")[0];
    const std::string logo = station["logo300x300"].string();
    // rfind with position 0 matches at the start only, so this tests for a prefix. It is fatal
    // because the next step cuts off that many characters to get the path for the client.
    ASSERT_EQ(logo.rfind(server->baseUrl(), 0), 0u) << "fixture URLs point at this server";
    auto image = client->Get(logo.substr(server->baseUrl().size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    // The first byte of a PNG file is not a letter; the name of the format follows in bytes 1 to
    // 3.
    EXPECT_EQ(image->body.substr(1, 3), "PNG");
    auto unknownSize = client->Get("/images/broadcasts/radio-abendwind/logo999x999.png");
    ASSERT_TRUE(unknownSize);
    EXPECT_EQ(unknownSize->status, 404);
}

// A value of the served configuration replaced from the command line; one that is not JSON
// stops the start with the key named.
class RemoteConfigOverrideTest : public ServerTest {
protected:
    // Replacement values are JSON text, not plain strings: "120" has to be served as a number and
    // the second one as an object with an array. The first key replaces an existing value, the
    // second adds a new one.
    void configure(Config& config) override {
        config.remoteConfigOverrides = {{"button_feedback_big_display_duration", "120"},
                                        {"new_key", "{\"a\":[1,2]}"}};
    }
};

TEST_F(RemoteConfigOverrideTest, ReplacedValuesAreServedTheRestAsItStands) {
    auto res = client->Get("/remote-config");
    ASSERT_TRUE(res);
    auto config = foundation::json::parse(res->body);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ((*config)["button_feedback_big_display_duration"].integerValue(), 120);
    EXPECT_EQ((*config)["new_key"]["a"][1].integerValue(), 2);
    // A neighbouring key that was not replaced keeps its value, so the replacement works on single
    // keys and not on the whole document.
    EXPECT_EQ((*config)["button_feedback_display_duration"].integerValue(), 2);
    EXPECT_TRUE((*config)["onboarding"].isString());
}

// The bare word two is not JSON; as a string it would need its own quotes. The mistake is reported
// by start(), which returns false and leaves the key's name in lastError().
TEST(RemoteConfigOverride, AValueThatIsNotJsonStopsTheStart) {
    Config config;
    config.remoteConfigOverrides = {{"button_feedback_display_duration", "two"}};
    Server server(config);
    EXPECT_FALSE(server.start());
    EXPECT_NE(server.lastError().find("button_feedback_display_duration"), std::string::npos)
        << server.lastError();
}

// The first start as served: the flow and the consent platform each on or off by the
// configuration, a replaced value over both.
TEST(RemoteConfigFirstStart, TheFlowAndTheConsentPlatformFollowTheConfiguration) {
    struct Case {
        bool onboarding, consentLayer;
        std::vector<std::pair<std::string, std::string>> overrides;
        bool flowEnabled, cmpActive;
    };
    // The first four rows are the combinations of the two switches, each of which moves its own
    // result and not the other's. In the last row both are on, but the replaced cmp_active wins,
    // so the flow stays enabled and the platform is off.
    const Case cases[] = {
        {false, false, {}, false, false},
        {true, true, {}, true, true},
        {true, false, {}, true, false},
        {false, true, {}, false, true},
        {true, true, {{"cmp_active", "false"}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.onboarding) + std::to_string(c.consentLayer));
        // The configuration is handed over when the Server is built, so each row needs a new one.
        Config config;
        config.onboarding = c.onboarding;
        config.consentLayer = c.consentLayer;
        config.remoteConfigOverrides = c.overrides;
        Server server(config);
        ASSERT_TRUE(server.start()) << server.lastError();
        httplib::Client client(server.baseUrl());
        auto res = client.Get("/remote-config");
        ASSERT_TRUE(res);
        auto served = foundation::json::parse(res->body);
        ASSERT_TRUE(served.ok());
        // The flow's settings are JSON inside a string and need a second parse, whereas cmp_active
        // is a plain boolean of the outer document.
        auto flow = foundation::json::parse((*served)["onboarding"].string());
        ASSERT_TRUE(flow.ok());
        EXPECT_EQ((*flow)["enabled"].boolValue(), c.flowEnabled);
        EXPECT_EQ((*served)["cmp_active"].boolValue(), c.cmpActive);
        server.stop();
    }
}

}  // namespace
}  // namespace devbackend::testing
