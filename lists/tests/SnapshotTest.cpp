// What the modules look like, light and dark, compared with reviewed references.
#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "football/Match.h"
#include "football/Strapi.h"
#include "football/Team.h"
#include "foundation/JSON.h"
#include "foundation/UserDefaults.h"
#include "playback/AlarmManager.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/Renderer.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Fixture for picture tests. The parameter chooses dark or light, so each TEST_P runs twice. A
// test prepares a module and passes it to expectLooks(), which shows it in a new window and
// compares the picture with the reference of that name and appearance.
class SnapshotTest : public ListTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        // These values outlive a test in the user defaults, and
        // TheLongSearchPageWithItsFilterButton writes the first two. Clearing them here keeps the
        // pictures independent of the order the tests run in.
        for (const char* key :
             {"SelectedSearchFilterLanguages", "SelectedSearchFilterTimeRow", "LocalCity"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    bool dark() const { return GetParam(); }

    // Stations with coloured logos (every third without one: the default logo shows).
    std::vector<store::ManagedObjectPtr> namedStations(int n) {
        // The names repeat after eight stations, while the ids built from the index stay distinct
        // within one call.
        static const char* names[] = {
            "Welle Nordstern",    "Radio Abendwind", "Kanalwelle Classic Rock", "Radio Spreeblick",
            "Welle Westend Hits", "Radio Ostwind",   "Stadtpuls Chillout",      "Radio Bergland"};
        std::vector<store::ManagedObjectPtr> out;
        for (int i = 0; i < n; ++i) {
            auto s = station("snap-" + std::to_string(i), names[i % 8]);
            // Of six stations, the ones at index 2 and 5 are left without a logo.
            if (i % 3 != 2) {
                // The products are taken modulo before the offset is added, so red stays between
                // 40 and 239 and green between 90 and 239. At index 7 red is 40 + 210 % 200 = 50.
                // The colour depends on the index alone, which keeps the pictures repeatable.
                auto png =
                    UIImageRadio::tnr_imageWithColor(
                        ui::Color::rgb255(40 + 30 * i % 200, 90 + 20 * i % 150, 160), {50, 50})
                        ->pngData();
                s->setValueForKey("logo100x100Data", Value(png.value()));
            }
            out.push_back(s);
        }
        return out;
    }

    // Shows the module (in a navigation controller for long versions, alone in a frame of
    // its content height otherwise) and compares the window with the reference.
    void expectLooks(const std::shared_ptr<PlayableTableVC>& module, const std::string& name,
                     double height = 844) {
        // Each call replaces the fixture's window, always 390 wide and as high as the caller asks.
        // A test taking several pictures therefore starts each one in a fresh window.
        window = ui::Window::create({0, 0, 390, height});
        // Set before the module is shown, so its views are made and coloured in the right
        // appearance from the start.
        window->setOverrideUserInterfaceStyle(dark() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
        show(module);
        // Waits for pending work and then lays out once more, so that the picture is not taken
        // halfway through an update.
        settle(2);
        window->layoutIfNeeded();
        // The appearance is part of the reference's name: "short_module" is compared with
        // short_module_light and short_module_dark.
        testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                        name + (dark() ? "_dark" : "_light"));
    }
};

TEST_P(SnapshotTest, AShortModuleWithHeader) {
    // Five stations against a limit of 3, so the module has more elements than its short form may
    // show.
    auto module = stationList(namedStations(5));
    module->setIsLongVersion(false);
    module->setListName("Top stations");
    module->setFetchLimit(3);
    module->setShowIndices(true);
    expectLooks(module, "short_module", 360);
}

// An empty list that is allowed to show its loading state. The limit of 4 is set although there
// are no elements, as the placeholders have no rows to take a number from.
TEST_P(SnapshotTest, LoadingPlaceholders) {
    auto module = stationList({});
    module->setIsLongVersion(false);
    module->setListName("Local stations");
    module->setFetchLimit(4);
    module->setShowLoadingStateIfNeeded(true);
    expectLooks(module, "loading_placeholders", 420);
}

TEST_P(SnapshotTest, ASearchWithoutResults) {
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(22);
    module->setIsLongVersion(true);
    // Loading is allowed here as well, but the search has a term and a list that is explicitly
    // empty, so the page must show that nothing was found.
    module->setShowLoadingStateIfNeeded(true);
    module->setFetchLimit(5000);
    module->setSearchTerm("zzyzx");
    module->setSearchSegment("station");
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{}));
    expectLooks(module, "search_no_results", 400);
}

TEST_P(SnapshotTest, TheLongSearchPageWithItsFilterButton) {
    // The unfiltered page comes first, because the filter stays in the user defaults once it is
    // written and would show in both pictures.
    for (bool filtered : {false, true}) {
        auto& d = foundation::UserDefaults::standardUserDefaults();
        if (filtered) {
            d.setObject(Value::array({Value("de"), Value("en")}), "SelectedSearchFilterLanguages");
            d.setObject(Value(2), "SelectedSearchFilterTimeRow");
        }
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(22);
        module->setModuleContentType(2);
        module->setIsLongVersion(true);
        module->setFetchLimit(5000);
        module->setSearchSegment("podcast");
        module->setSearchTerm("welle");
        module->setTotalCount(4);
        std::vector<store::ManagedObjectPtr> podcasts;
        for (int i = 0; i < 4; ++i)
            podcasts.push_back(station("pod-" + std::to_string(i) + (filtered ? "f" : ""),
                                       "Podcast der Welle " + std::to_string(i + 1), true));
        module->setPlayableElements(PlayableElements(podcasts));
        expectLooks(module, filtered ? "search_page_filtered" : "search_page", 480);
        // Takes the first page down before the next is built: the window lets go of its root, the
        // navigation controller is dropped, and settle() lets work still under way run out.
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
}

// Two pictures of a carousel with the same name and limit: one with no elements while loading, one
// with six stations, which is fewer than the limit of 8.
TEST_P(SnapshotTest, ACarouselLoadingAndFilled) {
    auto loading = stationList({});
    loading->setIsCarousel(true);
    loading->setIsLongVersion(false);
    loading->setListName("Recommended");
    loading->setFetchLimit(8);
    loading->setShowLoadingStateIfNeeded(true);
    expectLooks(loading, "carousel_loading", 240);
    // The loading carousel is removed completely, so that nothing of it is still running when the
    // filled one is pictured.
    window->setRootViewController(nullptr);
    nav.reset();
    settle();

    auto filled = stationList(namedStations(6));
    filled->setIsCarousel(true);
    filled->setIsLongVersion(false);
    filled->setListName("Recommended");
    filled->setFetchLimit(8);
    expectLooks(filled, "carousel_filled", 240);
}

TEST_P(SnapshotTest, TheFootballListWithMatchDaySections) {
    // Seconds since the reference date of 1 January 2001: 25 years with six leap days are 9131
    // days, and 9131 * 86400 = 788918400. Fixed dates keep the picture the same on every day it is
    // taken.
    const double day = 86400, base = 788918400;  // 1 January 2026, UTC
    const char* teams[] = {"Kanalstadt – Bergdorf", "Nordhafen – Elbtal", "Westend – Ostwind",
                           "Rheinfeuer – Mainfunk"};
    for (int i = 0; i < 4; ++i) {
        auto m = station("match-" + std::to_string(i), teams[i]);
        m->setValueForKey("isBundesliga", Value(true));
        m->setValueForKey("matchId", Value(i));
        m->setValueForKey("matchPlayDay", Value(12));
        // The first three matches start at 14:00, 14:01 and 14:02 UTC on the first day, the fourth
        // at 16:00 on the next. All have play day 12, so it is the date that tells them apart.
        m->setValueForKey("matchStartDate",
                          Value(foundation::Date::fromTimeIntervalSinceReferenceDate(
                              base + (i < 3 ? 14 * 3600 + i * 60 : day + 16 * 3600))));
    }
    // The list below fetches its rows, so the matches are saved before it is made.
    save();
    auto module = PlayableTableVC::instantiate();
    module->setIsLongVersion(true);
    module->setListName("1. Bundesliga");
    module->setFetchEntityName("Station");
    module->setFetchPredicate(
        store::Predicate::predicateWithFormat("isBundesliga = %@", {Value(true)}));
    // Sorting by start first keeps the matches of one day next to each other; the id settles the
    // order of equal starts.
    module->setSortDescriptors(
        {store::SortDescriptor("matchStartDate", true), store::SortDescriptor("matchId", true)});
    module->setIsBundesliga(true);
    module->setFetchLimit(10000);
    module->setModuleContentType(1);
    module->setModuleListType(31);
    module->setSystemName("Bundesliga");
    expectLooks(module, "football_match_days", 520);
}

// One picture holds three kinds of row: a playing station with country and song, a favourite with
// a song, and a bare station that, at index 2, has no logo either. The sponsored row follows in a
// picture of its own.
TEST_P(SnapshotTest, StationRowsPlainPlayingAndSponsored) {
    auto rows = namedStations(3);
    rows[0]->setValueForKey("country", Value("Germany"));
    rows[0]->setValueForKey("nowPlaying", Value("Nordlicht – Weite Felder"));
    rows[0]->setValueForKey("streamPlayingStatus", Value(2));
    rows[1]->setValueForKey("nowPlaying", Value("Abendwind – Morgenrot"));
    em->favoriteStations()->addObject(rows[1]);
    auto module = stationList(rows);
    module->setNeedsNowPlaying(true);
    expectLooks(module, "station_rows", 320);

    auto sponsor = namedStations(1)[0];
    sponsor->setValueForKey("isRadioDiscoverSponsoredStation", Value(true));
    // The colours come without a leading "#" here, while RowCellsTest gives them with one.
    sponsor->setValueForKey("sponsoredBackgroundColor", Value("1F3A5F"));
    sponsor->setValueForKey("sponsoredTextColor", Value("FFFFFF"));
    sponsor->setValueForKey("sponsoredText", Value("Sponsored"));
    sponsor->setValueForKey("sponsoredDescriptionText", Value("Fresh hits all day long"));
    auto sponsored = stationList({sponsor});
    sponsored->setModuleListType(9);
    expectLooks(sponsored, "station_rows_sponsored", 240);
}

TEST_P(SnapshotTest, AlarmStationChoice) {
    auto rows = namedStations(3);
    // Set before the list is shown. "snap-1" is the second of the three stations, so the picture
    // has the checked row between two unchecked ones.
    AlarmManager::sharedInstance().setCurrentAlarmSubdomain("snap-1");
    auto module = stationList(rows);
    module->setModuleListType(23);
    expectLooks(module, "alarm_choice", 320);
    // The manager is shared, so a choice left behind would carry over into later tests.
    AlarmManager::sharedInstance().setCurrentAlarmSubdomain(std::nullopt);
}

TEST_P(SnapshotTest, PodcastAndEpisodeRows) {
    // Starts as an ordinary named station, which brings a coloured logo, and is then turned into a
    // podcast with a name, a topic and a place among the favourites.
    auto podcast = namedStations(1)[0];
    podcast->setValueForKey("isPodcastStation", Value(true));
    podcast->setValueForKey("name", Value("Nachtgespräche"));
    auto topic = main->insertNewObjectForEntityForName("Topic");
    topic->setValueForKey("name", Value("Society"));
    podcast->mutableSetValueForKey("topics").addObject(topic);
    em->favoritePodcasts()->addObject(podcast);
    const auto now = foundation::Clock::current().now();
    // One episode for each state: new and unplayed, partly played and downloaded, and downloading.
    // Position 900 in a 45:00 episode leaves 2700 - 900 = 1800 seconds, or 30 minutes.
    struct Ep {
        const char* title;
        bool isNew;
        long long position;
        bool downloaded, downloading;
    } eps[] = {{"Folge 12: Der lange Weg nach Hause", true, 0, false, false},
               {"Folge 11: Stadtgeräusche", false, 900, true, false},
               {"Folge 10: Wintergäste", false, 0, false, true}};
    std::vector<store::ManagedObjectPtr> episodes;
    for (int i = 0; i < 3; ++i) {
        auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", Value("snap-ep-" + std::to_string(i)));
        e->setValueForKey("title", Value(eps[i].title));
        e->setValueForKey("isNew", Value(eps[i].isNew));
        // The episodes are published today, one day ago and two days ago. Offsets from the current
        // clock keep relative day names the same in the picture.
        e->setValueForKey("published", Value(now.dateByAddingTimeInterval(-86400.0 * i)));
        e->setValueForKey("duration", Value("45:00"));
        e->setValueForKey("lastPlayedPosition", Value(eps[i].position));
        e->setValueForKey("downloaded", Value(eps[i].downloaded));
        e->setValueForKey("downloading", Value(eps[i].downloading));
        // Set on all three, though just the last one is downloading; the others show that a stored
        // progress alone does not make a row a running download.
        e->setValueForKey("downloadProgress", Value(0.35));
        e->setValueForKey("station", podcast);
        episodes.push_back(e);
    }
    // Puts the second episode into the user's playlist, so the picture has rows with and without
    // that mark.
    em->episodesInUserPlaylist()->addObject(episodes[1]);
    auto podcasts = stationList({podcast});
    podcasts->setModuleContentType(2);
    expectLooks(podcasts, "podcast_rows", 200);
    // The same helper builds the episode list; content type 3 is what makes its rows episode rows,
    // as 2 does for the podcast above.
    auto list = stationList(episodes);
    list->setModuleContentType(3);
    expectLooks(list, "episode_rows", 460);
}

// Before kick-off, live, final and the conference broadcast.
TEST_P(SnapshotTest, FootballRowsByState) {
    const auto now = foundation::Clock::current().now();
    NameTranslation none("", "", "", "", "", "", "", "", "", "", "");
    // Offsets are seconds from now: 5400 is 90 minutes ahead, -3600 an hour into the match, and
    // -14400 is past the three hours after which a match counts as over. The conference began 30
    // minutes ago and has no teams.
    struct Row {
        const char* api;
        double offset;
        const char* home;
        const char* away;
    } rows[] = {{"m-before", 5400, "Kanalstadt", "Bergdorf"},
                {"m-live", -3600, "Nordhafen", "Elbtal"},
                {"m-final", -4 * 3600, "Westend", "Ostwind"},
                {"sportschau-1-bundesliga-konferenz", -1800, "", ""}};
    foundation::Array encoded;
    // Each row is written twice, as a match for the JSON and as a station for the fetch. The api
    // text is the id in both and joins them again.
    for (int i = 0; i < 4; ++i) {
        const std::string start =
            Formatter::timezoneUTCinISO8601format(now.dateByAddingTimeInterval(rows[i].offset));
        Match match(i + 1, "Match", "s", "", start, "l", "live", 12, std::nullopt, rows[i].api,
                    Team(1, rows[i].home, none, "", "", "", "", ""),
                    Team(2, rows[i].away, none, "", "", "", "", ""));
        encoded.push_back(match.encoded());
        auto m = station(std::string("football-") + rows[i].api, rows[i].api);
        m->setValueForKey("isBundesliga", Value(true));
        m->setValueForKey("matchId", Value(rows[i].api));
        // Used as the sort key of the list below, so the rows appear in the order of the table
        // above.
        m->setValueForKey("matchPlayDay", Value(i));
        // The index serves as the home score, so the live row stands at 1 - 1 and the final one at
        // 2 - 1.
        m->setValueForKey("matchScoreHomeTeam", Value(i));
        m->setValueForKey("matchScoreAwayTeam", Value(1));
        // The conference's start is stored a second time under a key of its own, in the same text
        // form as in its match.
        if (i == 3)
            foundation::UserDefaults::standardUserDefaults().setObject(Value(start),
                                                                       Strapi::kConferenceDateKey);
    }
    // Written once after the loop, since the key holds all the matches as one JSON array. The
    // array is moved from and not used again.
    foundation::UserDefaults::standardUserDefaults().setObject(
        Value(foundation::json::write(Value(std::move(encoded)))), Strapi::kMatchesDataKey);
    save();
    auto module = PlayableTableVC::instantiate();
    module->setIsLongVersion(true);
    module->setFetchEntityName("Station");
    module->setFetchPredicate(
        store::Predicate::predicateWithFormat("isBundesliga = %@", {Value(true)}));
    module->setSortDescriptors({store::SortDescriptor("matchPlayDay", true)});
    module->setIsBundesliga(true);
    module->setFetchLimit(10000);
    module->setModuleContentType(1);
    module->setModuleListType(31);
    expectLooks(module, "football_rows", 520);
    // SetUp does not clear these two keys, so they are removed here to keep these matches out of
    // other tests.
    for (const char* key : {Strapi::kMatchesDataKey, Strapi::kConferenceDateKey})
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
}

// Runs every test of the suite in both appearances. The names "Light" and "Dark" stand in the
// test's name, so a failure or a filter tells them apart without knowing what false and true mean.
INSTANTIATE_TEST_SUITE_P(Appearance, SnapshotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::liststest
