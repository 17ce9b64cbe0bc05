// Every predicate format the application writes, evaluated by the SQL compiler and by
// the in-memory evaluator on the same fixture: both must pick the same rows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "TestSupport.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/internal/SqlCompiler.h"

using namespace store;
using foundation::Date;
using foundation::Value;

namespace {

// Builds the schema in memory. The keys used by all the formats are folded into one wide entity,
// Row, so any Row format can run against the same nine rows. A key that a format in cases() names
// has to be declared here.
std::shared_ptr<const Model> fixtureModel() {
    using T = AttributeType;
    EntityDescription row("Row");
    for (const char* s : {"subdomain", "name", "matchId", "systemName", "dynamicGroup", "term",
                          "segment", "filterLanguages", "tagType", "tagSystemName", "artist",
                          "title", "source", "streamURL", "id"})
        row.addAttribute({.name = s, .type = T::String});
    for (const char* b :
         {"isPodcastStation", "isBundesliga", "isFromCMS", "isPlaylist", "matchIsFinished",
          "pushNewEpisodes", "autoDownload", "isRadioDetailsSponsoredStation",
          "isRadioDiscoverSponsoredStation", "isPodcastDiscoverSponsoredStation", "editorTip",
          "sponsored", "recommended", "tagIsPodcast"})
        row.addAttribute({.name = b, .type = T::Boolean});
    for (const char* i : {"local", "streamPlayingStatus", "sectionPosition", "orderedSetPosition",
                          "dynamicGroupPosition", "matchCount"})
        row.addAttribute({.name = i, .type = T::Integer32});
    for (const char* d : {"lastPlayed", "matchStartDate", "filterDate"})
        row.addAttribute({.name = d, .type = T::Date});
    // podcastEpisodes is the inverse of Child.station, so build() only sets the station on each
    // child and the to-many side follows. playlistPodcasts points back at Row itself, is ordered
    // and declares no inverse, so it is filled by hand through its ordered set.
    row.addRelationship({.name = "podcastEpisodes",
                         .destinationEntity = "Child",
                         .inverseName = "station",
                         .toMany = true})
        .addRelationship({.name = "playlistPodcasts",
                          .destinationEntity = "Row",
                          .toMany = true,
                          .ordered = true});
    EntityDescription child("Child");
    for (const char* s : {"id", "title", "streamURL"})
        child.addAttribute({.name = s, .type = T::String});
    for (const char* b : {"downloaded", "downloading", "hiddenInRecent", "completed"})
        child.addAttribute({.name = b, .type = T::Boolean});
    child.addAttribute({.name = "streamPlayingStatus", .type = T::Integer32});
    for (const char* d : {"published", "lastPlayed"})
        child.addAttribute({.name = d, .type = T::Date});
    // The to-one side. Its inverse name has to agree with the podcastEpisodes declaration on Row,
    // as the two describe the same link from both ends.
    child.addRelationship(
        {.name = "station", .destinationEntity = "Row", .inverseName = "podcastEpisodes"});
    auto m = Model::create({row, child});
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
    return *m;
}

// A fixed instant instead of the clock, so date comparisons select the same rows on each run.
const Date kNow = Date::fromTimeIntervalSince1970(1767225600.0);
// Counts back from kNow in days of 86400 seconds. Fractions and negative values work: daysAgo(0.1)
// is 8640 seconds earlier, and daysAgo(-1) is one day after kNow, which is how Match 2 gets a
// start in the future.
Date daysAgo(double d) { return kNow.dateByAddingTimeInterval(-86400.0 * d); }

// Both vectors keep insertion order, and the cases address objects by index: rows[1] is the
// podcast with three episodes, rows[6] the playlist that contains it. Reordering or inserting
// entries in build() changes what those cases mean.
struct Fixture {
    std::vector<ManagedObjectPtr> rows, children;
};

// Rows cover each key with set, unset (nil) and differing values.
Fixture build(ManagedObjectContext& ctx) {
    // Inserts all objects into the context without saving. SetUp saves afterwards, which is what
    // puts them where a SQL fetch can find them.
    Fixture f;
    // Holds the values chosen by hand for each row; the remaining keys are computed from the row
    // number further down. A null pointer means the attribute is not set at all, while an empty
    // Value() is passed on as nil.
    struct R {
        const char* subdomain;
        const char* name;
        // The initialisers below fill these by position, so a field added or moved here shifts the
        // meaning of each entry in the table.
        Value podcast, bundesliga, cms, playlist, local, status, lastPlayed, matchStart, finished;
        const char* matchId;
    };
    // Row 2 has an empty name and row 7 has none, which keeps '' and nil apart. Row 1 has
    // isPlaylist false where others have nil, which keeps NO and unset apart. Row 8 has a name but
    // neither a subdomain nor any other value from this table.
    std::vector<R> rows = {
        {"a", "Alpha", false, false, Value(), Value(), 1, 0, Value(daysAgo(1)), Value(), Value(),
         nullptr},
        {"a", "Älpha Pod", true, Value(), Value(), false, Value(), 2, Value(daysAgo(3)), Value(),
         Value(), nullptr},
        {"b", "", false, false, Value(), Value(), 0, Value(), Value(daysAgo(10)), Value(), Value(),
         nullptr},
        {"m1", "Match 1", false, true, true, Value(), Value(), 0, Value(), Value(daysAgo(0.1)),
         false, "7"},
        {"m2", "Match 2", false, true, true, Value(), Value(), 0, Value(), Value(daysAgo(-1)),
         false, "8"},
        {"conf", "Conference", false, true, false, Value(), Value(), 1, Value(),
         Value(daysAgo(0.2)), false, "conf"},
        {"p1", "Playlist", true, false, Value(), true, Value(), Value(), Value(), Value(), Value(),
         nullptr},
        {"p2", nullptr, true, Value(), Value(), true, 3, 0, Value(daysAgo(200)), Value(), true,
         nullptr},
        {nullptr, "Nameless", Value(), Value(), Value(), Value(), Value(), Value(), Value(),
         Value(), Value(), nullptr},
    };
    // The row number, equal to the object's index in f.rows. The formulas below use it to spread
    // values so that combined conditions leave small, distinct groups.
    int n = 0;
    for (const auto& r : rows) {
        auto o = ctx.insertNewObjectForEntityForName("Row");
        // Skipping the call leaves the attribute nil, which row 8 needs for the comparisons of
        // subdomain with nil.
        if (r.subdomain) o->setValueForKey("subdomain", Value(r.subdomain));
        if (r.name) o->setValueForKey("name", Value(r.name));
        o->setValueForKey("isPodcastStation", r.podcast);
        o->setValueForKey("isBundesliga", r.bundesliga);
        o->setValueForKey("isFromCMS", r.cms);
        o->setValueForKey("isPlaylist", r.playlist);
        o->setValueForKey("local", r.local);
        o->setValueForKey("streamPlayingStatus", r.status);
        o->setValueForKey("lastPlayed", r.lastPlayed);
        o->setValueForKey("matchStartDate", r.matchStart);
        o->setValueForKey("matchIsFinished", r.finished);
        if (r.matchId) o->setValueForKey("matchId", Value(r.matchId));
        // The list, search, song and flag keys vary with the row number.
        o->setValueForKey("systemName", n % 3 == 0   ? Value("TOP")
                                        : n % 3 == 1 ? Value("top_local")
                                                     : Value());
        o->setValueForKey("dynamicGroup", n % 2 ? Value("G") : Value());
        // Rows 1 and 5 are in group G at position 0, while rows 3 and 7 are in G at their own
        // number. A filter on G with a position other than 0 therefore keeps rows 3 and 7.
        o->setValueForKey("dynamicGroupPosition", n % 4 == 1 ? Value(0) : Value(n));
        o->setValueForKey("tagIsPodcast", n % 3 ? Value(true) : Value(false));
        // Together with segment this makes four groups: rock and station is rows 1 and 3, rock and
        // episode rows 0 and 2, jazz and station rows 5 and 7, jazz and episode rows 4, 6 and 8.
        o->setValueForKey("term", n < 4 ? Value("rock") : Value("jazz"));
        o->setValueForKey("segment", n % 2 ? Value("station") : Value("episode"));
        // The one row with languages. It separates the search with "de,en" from the searches that
        // ask for nil; filterDate is left nil on all rows.
        if (n == 2) o->setValueForKey("filterLanguages", Value("de,en"));
        o->setValueForKey("tagType", n % 2 ? Value("genre") : Value());
        o->setValueForKey("tagSystemName", Value("rock"));
        // Gives 0, 1 and nil in turn, so "matchCount > 0" has to reject both a zero and a missing
        // value.
        o->setValueForKey("matchCount", n % 3 == 2 ? Value() : Value(n % 3));
        o->setValueForKey("editorTip", n % 2 ? Value(true) : Value());
        // The odd rows, which also have editorTip set, are split into true for 1 and 5 and false
        // for 3 and 7. The even rows stay nil, so "sponsored == 0" can be told apart from unset.
        o->setValueForKey("sponsored", n % 4 == 1   ? Value(true)
                                       : n % 4 == 3 ? Value(false)
                                                    : Value());
        o->setValueForKey("recommended", n == 4 ? Value(true) : Value());
        o->setValueForKey("sectionPosition", Value(n % 3));
        o->setValueForKey("orderedSetPosition", n < 3 ? Value(n) : Value());
        // Follows isPodcastStation, so it is true for rows 1, 6 and 7. As 6 and 7 are playlists,
        // adding "isPlaylist != YES" leaves row 1.
        o->setValueForKey("pushNewEpisodes", r.podcast);
        o->setValueForKey("autoDownload", n == 1 ? Value(true) : Value());
        o->setValueForKey("isRadioDetailsSponsoredStation", n == 0 ? Value(true) : Value());
        // The other rows get false here, where the two neighbouring sponsorship flags leave nil,
        // so "== YES" is tried against both kinds of not set.
        o->setValueForKey("isRadioDiscoverSponsoredStation", n == 2 ? Value(true) : Value(false));
        o->setValueForKey("isPodcastDiscoverSponsoredStation", n == 6 ? Value(true) : Value());
        o->setValueForKey("artist", n % 2 ? Value("Band") : Value("Solo"));
        o->setValueForKey("title", Value("Song"));
        // Row 3 is the Band song without a source. It is the match for the artist, title and nil
        // source lookup, and the odd row that the same lookup with "Band - Song" leaves out.
        o->setValueForKey("source", n == 3 ? Value() : Value("Band - Song"));
        o->setValueForKey("streamURL", n % 2 ? Value("http://s/1") : Value("http://s/2"));
        f.rows.push_back(o);
        ++n;
    }
    // Has to follow the loop, since it links two rows that must both exist. It gives p1 a count of
    // 1 for playlistPodcasts.@count and supplies the ordered set passed as an argument in some
    // Child cases.
    f.rows[6]->mutableOrderedSetValueForKey("playlistPodcasts").addObject(f.rows[1]);
    struct C {
        // Index into f.rows, or -1 for a child without a station.
        int station;
        const char* id;
        const char* title;
        Value published, lastPlayed, downloaded, downloading, hidden, completed, status;
    };
    // e1 and e4 share a title but belong to different stations, so a title match needs the station
    // condition to pick one. e4 has both download flags false where e3 and e5 have nil. e6 has
    // neither station nor title, which covers nil at the start of a key path.
    std::vector<C> children = {
        {1, "e1", "One", Value(daysAgo(5)), Value(daysAgo(1)), true, false, Value(), Value(), 0},
        {1, "e2", "Two", Value(daysAgo(100)), Value(), false, true, Value(), Value(), 2},
        {1, "e3", "Three", Value(daysAgo(2)), Value(daysAgo(2)), Value(), Value(), true, Value(),
         Value()},
        {6, "e4", "One", Value(daysAgo(1)), Value(daysAgo(4)), false, false, false, true, 1},
        {7, "e5", "Five", Value(), Value(daysAgo(3)), Value(), Value(), Value(), false, 0},
        {-1, "e6", nullptr, Value(daysAgo(1)), Value(), true, true, Value(), Value(), Value()},
    };
    for (const auto& c : children) {
        auto o = ctx.insertNewObjectForEntityForName("Child");
        o->setValueForKey("id", Value(c.id));
        if (c.title) o->setValueForKey("title", Value(c.title));
        o->setValueForKey("published", c.published);
        o->setValueForKey("lastPlayed", c.lastPlayed);
        o->setValueForKey("downloaded", c.downloaded);
        o->setValueForKey("downloading", c.downloading);
        o->setValueForKey("hiddenInRecent", c.hidden);
        o->setValueForKey("completed", c.completed);
        o->setValueForKey("streamPlayingStatus", c.status);
        // The check comes before the cast because -1 would turn into a huge index. For e6 the
        // relationship is left unset, so station and station.subdomain are both nil.
        if (c.station >= 0)
            o->setValueForKey("station", f.rows[static_cast<std::size_t>(c.station)]);
        f.children.push_back(o);
    }
    return f;
}

// One line of the table: the entity to fetch, the format string and its arguments.
struct Case {
    const char* entity;
    const char* format;
    // A function and not a plain list, because some arguments are fixture objects, which exist
    // only once SetUp has run.
    std::function<std::vector<PredicateArgument>(const Fixture&)> args;
};

using A = std::vector<PredicateArgument>;
// For formats whose values are all written into the text.
auto none = [](const Fixture&) { return A{}; };

// The table gives no expected rows: the test compares the two evaluators with each other. When
// adding a format, choose arguments that match some rows and miss others, as agreement on an empty
// result shows little.
std::vector<Case> cases() {
    return {
        {"Row", "systemName == %@", [](auto&) { return A{"TOP"}; }},
        {"Row", "isPlaylist == %@", [](auto&) { return A{true}; }},
        {"Row", "isFromCMS = %@ && isBundesliga = %@ && not (subdomain in %@)",
         [](auto&) {
             // Rows 3 and 4 are from the CMS and Bundesliga; the exclusion of m1 leaves row 4.
             return A{true, true, Value::array({"m1"})};
         }},
        {"Row", "isPlaylist = %@ && not (subdomain in %@)",
         [](auto&) {
             return A{true, Value::array({"p1"})};
         }},
        {"Row", "local > %@", [](auto&) { return A{0}; }},
        {"Row", "isPlaylist == %@ && playlistPodcasts.@count > 0 && subdomain == %@",
         [](auto&) {
             return A{true, "p1"};
         }},
        {"Row", "term = %@ && segment = %@ && filterDate = %@ && filterLanguages = %@",
         [](auto&) {
             return A{"rock", "station", nullptr, nullptr};
         }},
        {"Row", "term = %@ && segment = %@ && filterDate = %@ && filterLanguages = %@",
         [](auto&) {
             return A{"rock", "episode", nullptr, "de,en"};
         }},
        {"Row", "tagType = %@ && tagSystemName = %@  && tagIsPodcast = %@",
         [](auto&) {
             // Odd rows have the genre tag type and multiples of three have tagIsPodcast false, so
             // row 3 is the one match.
             return A{"genre", "rock", false};
         }},
        {"Row", "subdomain = %@ AND isPodcastStation = %@",
         [](auto&) {
             return A{"a", false};
         }},
        {"Row", "self.matchCount > %@", [](auto&) { return A{0}; }},
        {"Row", "sectionPosition = %@", [](auto&) { return A{2}; }},
        {"Row", "dynamicGroup = %@ AND dynamicGroupPosition != %@",
         [](auto&) {
             return A{"G", 0};
         }},
        {"Row", "editorTip == 1 AND sponsored == 0", none},
        {"Row", "editorTip == 1 AND sponsored == 1", none},
        {"Row", "recommended == %@ OR sectionPosition == %@",
         [](auto&) {
             return A{true, 1};
         }},
        {"Row", "%K == YES", [](auto&) { return A{"isRadioDetailsSponsoredStation"}; }},
        {"Row", "isPodcastStation = %@ && lastPlayed > %@",
         [](auto&) {
             return A{false, daysAgo(7)};
         }},
        {"Row", "editorTip = %@", [](auto&) { return A{true}; }},
        {"Row", "subdomain = %@", [](auto&) { return A{"a"}; }},
        {"Row", "subdomain = %@", [](auto&) { return A{nullptr}; }},
        {"Row", "orderedSetPosition > %@", [](auto&) { return A{0}; }},
        {"Row", "%K = %@",
         [](auto&) {
             return A{"local", 0};
         }},
        {"Row", "%K != %@",
         [](auto&) {
             // Differs from zero for 1 and 3 and also for each nil, so eight rows match. A plain
             // SQL "local <> 0" would be NULL for the nil rows and lose them.
             return A{"local", 0};
         }},
        {"Row", "%K = %@",
         [](auto&) {
             return A{"name", "Alpha"};
         }},
        {"Row", "dynamicGroup != nil  && tagIsPodcast = %@", [](auto&) { return A{true}; }},
        {"Row", "isPodcastStation = %@ && subdomain = %@",
         [](auto&) {
             return A{true, "a"};
         }},
        {"Row", "id != nil || id == nil", none},
        {"Row", "%K in %@ && isPodcastStation = %@",
         [](auto&) {
             // The value "zz" matches nothing, which shows that an unknown list member does no
             // harm. Rows 0, 1 and 2 have a listed subdomain, and the flag keeps row 1.
             return A{"subdomain", Value::array({"a", "b", "zz"}), true};
         }},
        {"Row", "%K in %@ && isPodcastStation = %@",
         [](auto&) {
             return A{"subdomain", Value::array({"a", "b", "zz"}), false};
         }},
        {"Row", "local != %@ AND local > %@",
         [](auto&) {
             return A{nullptr, 0};
         }},
        {"Row",
         "lastPlayed != %@ AND isPodcastStation = %@ AND isBundesliga = %@ AND name.length > 0 AND "
         "matchStartDate == %@",
         [](auto&) {
             return A{nullptr, false, false, nullptr};
         }},
        {"Row", "pushNewEpisodes = YES", none},
        {"Row", "pushNewEpisodes == YES && isPlaylist != YES", none},
        {"Row", "autoDownload = YES", none},
        {"Row", "dynamicGroup == %@", [](auto&) { return A{"G"}; }},
        {"Row",
         "isBundesliga = %@ && matchStartDate != %@ && matchStartDate < %@ && matchIsFinished = %@ "
         "&& matchId != %@",
         [](auto&) {
             // Three rows are Bundesliga. Row 3 started 0.1 days ago and stays, row 4 starts
             // tomorrow and fails the date test, and row 5 is removed by its matchId "conf".
             return A{true, nullptr, kNow, false, "conf"};
         }},
        {"Row", "streamPlayingStatus != %@ AND subdomain != %@",
         [](auto&) {
             // Rows 1, 2, 5, 6 and 8 have a status other than 0, counting the nil ones. Row 1 then
             // goes because of subdomain "a", while row 8 stays although it has no subdomain.
             return A{0, "a"};
         }},
        {"Row", "streamPlayingStatus != %@", [](auto&) { return A{0}; }},
        {"Row", "name = %@ or subdomain = %@",
         [](auto&) {
             return A{"Alpha", "b"};
         }},
        {"Row", "isBundesliga = %@", [](auto&) { return A{true}; }},
        {"Row",
         "isPodcastStation = %@ AND ((ANY podcastEpisodes.downloaded == YES) OR (ANY "
         "podcastEpisodes.downloading == YES))",
         [](auto&) { return A{true}; }},
        {"Row",
         "isPodcastStation = YES AND ((ANY podcastEpisodes.downloaded == YES) OR (ANY "
         "podcastEpisodes.downloading == YES))",
         none},
        {"Row", "isRadioDetailsSponsoredStation == YES", none},
        {"Row", "isPodcastDiscoverSponsoredStation == YES", none},
        {"Row", "isRadioDiscoverSponsoredStation == YES", none},
        {"Row", "isPlaylist = %@", [](auto&) { return A{false}; }},
        {"Row", "isPodcastStation = %@", [](auto&) { return A{true}; }},
        {"Row", "isPodcastStation == %@ AND subdomain == %@",
         [](auto&) {
             return A{true, "a"};
         }},
        {"Row", "%K like[cd] %@",
         [](auto&) {
             return A{"name", "ALPHA*"};
         }},
        {"Row", "%K like [cd] %@",
         [](auto&) {
             // The question mark stands for exactly one character, here the underscore in
             // top_local. The space between like and its options has to be accepted as well.
             return A{"systemName", "top?local"};
         }},
        {"Row", "name != ''", none},
        {"Row", "%@ = term && %@ = segment  && filterDate = %@ && filterLanguages = %@",
         [](auto&) {
             // The arguments stand on the left of the comparison here, so the compiler has to cope
             // with the key on either side.
             return A{"jazz", "station", nullptr, nullptr};
         }},
        {"Row", "matchId == %i", [](auto&) { return A{7}; }},
        {"Row", "artist = %@ && title = %@ && source = %@",
         [](auto&) {
             return A{"Band", "Song", "Band - Song"};
         }},
        {"Row", "artist = %@ && title = %@ && source = %@",
         [](auto&) {
             return A{"Band", "Song", nullptr};
         }},
        {"Row", "streamURL = %@", [](auto&) { return A{"http://s/1"}; }},
        {"Row", "NOT (self IN %@)",
         [](const Fixture& f) {
             return A{std::vector<ManagedObjectPtr>{f.rows[0], f.rows[2]}};
         }},
        {"Row", "systemName == %@", [](auto&) { return A{"STATIONS_TOP"}; }},
        {"Child", "id = %@", [](auto&) { return A{"e1"}; }},
        {"Child", "id = %@ AND station.subdomain = %@",
         [](auto&) {
             return A{"e4", "p1"};
         }},
        {"Child", "title = %@ AND station.subdomain = %@",
         [](auto&) {
             return A{"One", "a"};
         }},
        {"Child", "station.subdomain = %@ && title = %@ && published = %@",
         [](auto&) {
             return A{"a", "Three", daysAgo(2)};
         }},
        {"Child", "station.subdomain = %@", [](auto&) { return A{"a"}; }},
        {"Child", "station.subdomain = %@", [](auto&) { return A{nullptr}; }},
        {"Child", "station.subdomain = %@ AND lastPlayed != %@",
         [](auto&) {
             return A{"a", nullptr};
         }},
        // A to-one destination selected on: joined as a conjunct, a sub-select elsewhere.
        {"Child", "station.subdomain = %@ AND station.name = %@",
         [](auto&) {
             return A{"a", "Älpha Pod"};
         }},
        {"Child", "station.subdomain = %@ AND station.isPodcastStation = %@",
         [](auto&) {
             return A{"a", true};
         }},
        {"Child", "station.subdomain = %@ OR id = %@",
         [](auto&) {
             return A{"a", "e1"};
         }},
        {"Child", "NOT (station.subdomain = %@)", [](auto&) { return A{"a"}; }},
        {"Child", "%@ = station.subdomain AND (station.name = %@ OR title = %@)",
         [](auto&) {
             // Mixes a reversed comparison with an OR across the joined station and the child
             // itself. The station of e1 to e3 is named "Älpha Pod", which is not equal to
             // "Alpha", so e3 matches through its title.
             return A{"a", "Alpha", "Three"};
         }},
        {"Child", "lastPlayed != %@", [](auto&) { return A{nullptr}; }},
        // Comparisons whose value is NULL for nil keys: bare as conjuncts, guarded elsewhere.
        {"Row", "NOT (local > %@)", [](auto&) { return A{0}; }},
        {"Row", "local > %@ OR name = %@",
         [](auto&) {
             return A{0, "Nameless"};
         }},
        {"Child", "NOT (station IN %@) AND published > %@",
         [](const Fixture& f) {
             // e6 is the telling row: it has no station, and a bare SQL "NOT (NULL IN ...)" is
             // NULL, which would drop it. e5 has no published date and so fails the second
             // condition.
             return A{std::vector<ManagedObjectPtr>{f.rows[1]}, daysAgo(50)};
         }},
        {"Child", "downloaded = %@ OR downloading = %@",
         [](auto&) {
             return A{true, true};
         }},
        {"Child", "station in %@ AND published > %@",
         [](const Fixture& f) {
             return A{std::vector<ManagedObjectPtr>{f.rows[1], f.rows[7]}, daysAgo(90)};
         }},
        // An ordered set as the argument: its members by their keys (the favourites).
        {"Child", "station in %@ AND published > %@",
         [](const Fixture& f) {
             // The set holds rows[1], so this picks e1 and e3; e2 was published 100 days ago and
             // falls outside the 90 days.
             return A{f.rows[6]->mutableOrderedSetValueForKey("playlistPodcasts"), daysAgo(90)};
         }},
        {"Child", "NOT (station IN %@)",
         [](const Fixture& f) {
             return A{f.rows[6]->mutableOrderedSetValueForKey("playlistPodcasts")};
         }},
        {"Child", "downloaded = %@ AND lastPlayed != %@",
         [](auto&) {
             return A{true, nullptr};
         }},
        {"Child", "id != %@", [](auto&) { return A{"e1"}; }},
        {"Child", "station == %@", [](const Fixture& f) { return A{f.rows[1]}; }},
        {"Child", "station == %@", [](auto&) { return A{nullptr}; }},
        {"Child", "downloaded = %@ AND downloading = %@",
         [](auto&) {
             // Only e4 has both flags stored as false. e3 and e5 have nil in both, and nil is not
             // equal to false.
             return A{false, false};
         }},
        {"Child", "lastPlayed != %@ && hiddenInRecent != YES && completed != YES",
         [](auto&) { return A{nullptr}; }},
        {"Child", "lastPlayed != %@ && hiddenInRecent != YES", [](auto&) { return A{nullptr}; }},
        {"Child", "downloaded == YES OR downloading == YES", none},
        {"Child", "downloaded = %@", [](auto&) { return A{true}; }},
        {"Child", "%K in %@",
         [](auto&) {
             return A{"id", Value::array({"e1", "e3", "zz"})};
         }},
        {"Child", "streamPlayingStatus != %@ AND id != %@",
         [](auto&) {
             return A{0, "e2"};
         }},
        {"Child", "streamPlayingStatus != %@", [](auto&) { return A{0}; }},
        // Objects of another entity never match, whatever their primary keys.
        {"Child", "station == %@", [](const Fixture& f) { return A{f.children[0]}; }},
        {"Child", "station IN %@",
         [](const Fixture& f) {
             // Of the three objects only rows[1] is a Row, so the result is e1, e2 and e3, as if
             // the two children were not in the list.
             return A{std::vector<ManagedObjectPtr>{f.children[0], f.children[1], f.rows[1]}};
         }},
        {"Row", "self IN %@",
         [](const Fixture& f) {
             return A{std::vector<ManagedObjectPtr>{f.children[0], f.children[1], f.rows[2]}};
         }},
        {"Row", "NOT (self IN %@)",
         [](const Fixture& f) {
             return A{std::vector<ManagedObjectPtr>{f.children[0], f.children[2]}};
         }},
        {"Row", "self == %@", [](const Fixture& f) { return A{f.children[1]}; }},
        // Numbers compared with strings compare as text, in SQL as in memory.
        {"Row", "local == %@", [](auto&) { return A{"1"}; }},
        {"Row", "local == %@", [](auto&) { return A{"01"}; }},
        {"Row", "local > %@", [](auto&) { return A{"10"}; }},
        {"Row", "sectionPosition < %@", [](auto&) { return A{"abc"}; }},
        {"Row", "isPlaylist == %@", [](auto&) { return A{"1"}; }},
        {"Row", "name.length == %@", [](auto&) { return A{"5"}; }},
        {"Row", "name == %@", [](auto&) { return A{5}; }},
        // Strings holding a NUL inside IN lists.
        {"Row", "name IN %@",
         [](auto&) {
             // The length is passed because construction from a plain literal would stop at the
             // NUL. The value has seven characters and must not match the row named Alpha, as it
             // would if the list were cut at the NUL; "Match 1" still has to match.
             return A{Value::array({Value(std::string("Alpha\0x", 7)), Value("Match 1")})};
         }},
        {"Child", "%K in %@",
         [](auto&) {
             return A{"id", Value::array({Value(std::string("e1\0", 3)), Value("e3")})};
         }},
    };
}

// The framework makes a new instance for each test, so each one starts from its own freshly filled
// store, and a test that inserts rows does not change the counts in another.
class PredicateTableTest : public ::testing::Test {
protected:
    // The order matters: the store is opened, the context attached to it, the objects built, then
    // saved. A failed ASSERT here keeps the test body from running against a half-made fixture.
    void SetUp() override {
        foundation::RunLoop::main();
        db = storetest::openStore(dir.file("Fixture.sqlite"), fixtureModel());
        ASSERT_TRUE(db);
        ctx = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue);
        ctx->setPersistentStoreCoordinator(db);
        fixture = build(*ctx);
        // Without the save the rows would exist in the context alone, not in the tables that the
        // compiled SQL reads.
        ASSERT_TRUE(ctx->save().ok());
    }

    // Reduces a result to its object URIs so that two results compare without regard to order, as
    // the fetches ask for no sorting. Duplicates collapse in a set, which is why the tests also
    // compare the count.
    std::set<std::string> ids(const std::vector<ManagedObjectPtr>& objs) {
        std::set<std::string> out;
        for (const auto& o : objs) out.insert(o->objectID().URIRepresentation());
        return out;
    }

    // Declared first and so destroyed last, after the store and context references held below it.
    storetest::TempDir dir;
    std::shared_ptr<Store> db;
    std::shared_ptr<ManagedObjectContext> ctx;
    Fixture fixture;
};

TEST_F(PredicateTableTest, SqlAndMemoryAgreeOnEveryApplicationFormat) {
    // Collects the distinct result sizes. For example, "STATIONS_TOP" gives 0, subdomain nil gives
    // 1, "local > 0" gives 2, the recommended OR section case 3, NOT self IN two rows 7, and the
    // id tautology 9.
    std::set<std::size_t> sizes;
    for (const auto& c : cases()) {
        // Adds the format to each failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.format);
        auto parsed = Predicate::parse(c.format, c.args(fixture));
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        const EntityDescription* entity = db->model()->entityNamed(c.entity);
        // The SQL side really is SQL: no part left to the in-memory filter.
        EXPECT_FALSE(detail::compileFilter(*parsed, *entity, db->schema()).residual)
            << parsed->predicateFormat();
        FetchRequest r(c.entity);
        r.setPredicate(*parsed);
        auto viaSql = ctx->executeFetchRequest(r);
        ASSERT_TRUE(viaSql.ok()) << viaSql.error().message;
        // Without a predicate this fetches the whole entity, and evaluateWithObject then does the
        // selecting object by object.
        FetchRequest all(c.entity);
        std::vector<ManagedObjectPtr> inMemory;
        auto everything = ctx->executeFetchRequest(all);
        for (const auto& o : everything->objects)
            if (parsed->evaluateWithObject(o)) inMemory.push_back(o);
        EXPECT_EQ(ids(viaSql->objects), ids(inMemory)) << parsed->predicateFormat();
        // Checks the counting path apart from the fetch. It also catches a row counted twice, for
        // instance through a join, which the set comparison above would hide.
        EXPECT_EQ(ctx->countForFetchRequest(r), inMemory.size());
        sizes.insert(inMemory.size());
    }
    // The fixture separates the cases: many different result sizes, never all empty.
    EXPECT_GE(sizes.size(), 6u);
}

// Forms where SQLite's affinity rules would turn text into numbers ("01" into 1): the SQL
// side leaves them to the in-memory rules, so both pick the same rows.
TEST_F(PredicateTableTest, NumbersAgainstTextListsAndAttributesOfAnotherTypeAgree) {
    // A tenth row made to tell text from number. As numbers, name "01" equals local 1; as text
    // they differ, whereas subdomain "1" equals local 1 either way. Treating the text as a number
    // would therefore change the result of "name == local".
    auto odd = ctx->insertNewObjectForEntityForName("Row");
    odd->setValueForKey("name", Value("01"));
    odd->setValueForKey("subdomain", Value("1"));
    odd->setValueForKey("local", Value(1));
    odd->setValueForKey("sectionPosition", Value(1));
    ASSERT_TRUE(ctx->save().ok());
    const std::vector<std::pair<const char*, A>> forms = {
        {"local IN %@", A{Value::array({"01", "1.0"})}},
        {"local IN %@", A{Value::array({"1", 2})}},
        {"NOT (local IN %@)", A{Value::array({"01"})}},
        {"self.local IN %@", A{Value::array({Value("01"), Value("x")})}},
        {"name == local", A{}},
        {"subdomain == local", A{}},
        {"name != sectionPosition", A{}},
        {"local == sectionPosition", A{}},
    };
    for (const auto& [format, args] : forms) {
        SCOPED_TRACE(format);
        auto parsed = Predicate::parse(format, args);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        FetchRequest r("Row");
        r.setPredicate(*parsed);
        // No check for a residual here, unlike in the table test: part of the filter may be left
        // to memory, and what counts is the final result.
        auto viaStore = ctx->executeFetchRequest(r);
        ASSERT_TRUE(viaStore.ok());
        std::vector<ManagedObjectPtr> inMemory;
        auto everything = ctx->executeFetchRequest(FetchRequest("Row"));
        ASSERT_TRUE(everything.ok());
        for (const auto& o : everything->objects)
            if (parsed->evaluateWithObject(o)) inMemory.push_back(o);
        EXPECT_EQ(ids(viaStore->objects), ids(inMemory));
        // The count has to apply the in-memory part as well; counting what the SQL side alone lets
        // through could give too many.
        EXPECT_EQ(ctx->countForFetchRequest(r), inMemory.size());
    }
}

// Pins actual numbers. The agreement tests would still pass if both evaluators were wrong in the
// same way, and these counts would not.
TEST_F(PredicateTableTest, ExpectedRowsForNilAndFlagCases) {
    auto count = [&](const char* entity, const char* format, A args) {
        FetchRequest r(entity);
        r.setPredicate(Predicate::predicateWithFormat(format, std::move(args)));
        return ctx->executeFetchRequest(r)->objects.size();
    };
    EXPECT_EQ(count("Row", "subdomain = %@", {nullptr}), 1u);
    EXPECT_EQ(count("Row", "subdomain != %@", {"a"}), 7u);  // includes the row without subdomain
    EXPECT_EQ(count("Row", "local > %@", {0}), 2u);         // nil never orders
    EXPECT_EQ(count("Row", "isPlaylist != YES", {}), 7u);   // nil counts as not YES
    EXPECT_EQ(count("Row", "isPlaylist == NO", {}), 1u);    // but is not NO
    EXPECT_EQ(count("Row", "%K like[cd] %@", {"name", "alpha*"}), 2u);  // Alpha and Älpha Pod
    // Without the options LIKE respects case, so "alpha*" misses "Alpha".
    EXPECT_EQ(count("Row", "name like %@", {"alpha*"}), 0u);
    // matchId is a string and %i supplies a number. The two compare as text, so 7 finds the row
    // holding "7".
    EXPECT_EQ(count("Row", "matchId == %i", {7}), 1u);
    EXPECT_EQ(count("Child", "station == %@", {nullptr}), 1u);
    // e6 again: a missing station makes the whole key path nil, and each child that has a station
    // finds a subdomain there.
    EXPECT_EQ(count("Child", "station.subdomain = %@", {nullptr}), 1u);
    EXPECT_EQ(count("Row",
                    "lastPlayed != %@ AND isPodcastStation = %@ AND isBundesliga = %@ AND "
                    "name.length > 0 AND "
                    "matchStartDate == %@",
                    {nullptr, false, false, nullptr}),
              1u);  // only Alpha: "b" has an empty name
}

// Uses predicates on plain values with no entity or store involved. Here self is the array
// element, and a key is looked up in a dictionary element.
TEST_F(PredicateTableTest, ValueFormatsOverArraysAndDictionaries) {
    using foundation::Array;
    // "playlist" lacks the underscore and so does not begin with the prefix. NOT without
    // parentheses applies to the whole BEGINSWITH comparison, leaving three of the four.
    Array ids = {Value("playlist_1"), Value("abc"), Value("playlist"), Value("x")};
    EXPECT_EQ(
        Predicate::predicateWithFormat("NOT self BEGINSWITH 'playlist_'").filteredArray(ids).size(),
        3u);
    Array urls = {Value("http://a/x"), Value("https://b/y"), Value("ftp://x"), Value("http://c")};
    EXPECT_EQ(Predicate::predicateWithFormat("self BEGINSWITH 'http' AND self CONTAINS %@", {"x"})
                  .filteredArray(urls)
                  .size(),
              1u);
    // The match respects case, so "model.sqlite" is left out and the file and its -wal companion
    // remain.
    Array files = {Value("Model.sqlite"), Value("Model.sqlite-wal"), Value("Other.sqlite"),
                   Value("model.sqlite")};
    EXPECT_EQ(Predicate::predicateWithFormat("self BEGINSWITH 'Model.sqlite'")
                  .filteredArray(files)
                  .size(),
              2u);
    EXPECT_EQ(Predicate::predicateWithFormat("NOT (self IN %@)", {Value::array({"a", "c"})})
                  .filteredArray({Value("a"), Value("b"), Value("c")}),
              (Array{Value("b")}));
    // An empty Value and a JSON null both count as equal to nil, which leaves "x" and 3.
    Array values = {Value("x"), Value(), Value::jsonNull(), Value(3)};
    EXPECT_EQ(Predicate::predicateWithFormat("self != %@", {nullptr}).filteredArray(values).size(),
              2u);
    // The third dictionary has no name, and a missing key differs from the empty string, so it
    // passes "name != ''" along with Rock.
    Array tags = {Value::dictionary({{"name", "Rock"}, {"systemName", "Rock"}}),
                  Value::dictionary({{"name", ""}, {"systemName", "Électro"}}),
                  Value::dictionary({{"systemName", "pop"}})};
    EXPECT_EQ(Predicate::predicateWithFormat("name != ''").filteredArray(tags).size(), 2u);
    EXPECT_EQ(Predicate::predicateWithFormat("%K like[cd] %@", {"systemName", "electro"})
                  .filteredArray(tags)
                  .size(),
              1u);
    EXPECT_EQ(Predicate::predicateWithFormat("%K like [cd] %@", {"systemName", "ROCK"})
                  .filteredArray(tags)
                  .size(),
              1u);
}

TEST_F(PredicateTableTest, KeyPathCountsAndFormatText) {
    // The three episodes were linked from the child side, so this also shows that setting station
    // maintains the inverse.
    EXPECT_EQ(fixture.rows[1]->valueForKeyPath("podcastEpisodes.@count").integerValue(), 3);
    EXPECT_EQ(fixture.rows[6]->valueForKeyPath("playlistPodcasts.@count").integerValue(), 1);
    auto p = Predicate::predicateWithFormat(
        "subdomain == %@ AND (local > 2 OR name BEGINSWITH[c] 'x')", {"abc"});
    // The printed text has arguments filled in as literals, strings in double quotes, and the
    // parentheses kept, since without them AND would bind more tightly than OR.
    EXPECT_EQ(p.predicateFormat(),
              "subdomain == \"abc\" AND (local > 2 OR name BEGINSWITH[c] \"x\")");
    // A single "=" is printed as "==". rfind with position 0 can match only at the start, so the
    // result 0 means that the text begins this way.
    EXPECT_EQ(Predicate::predicateWithFormat("subdomain = %@", {"q"})
                  .predicateFormat()
                  .rfind("subdomain ==", 0),
              0u);
    // In order: empty text, a missing right side, an unterminated string, an unclosed parenthesis,
    // an unknown operator, and a placeholder without an argument. Each has to come back as an
    // error result.
    for (const char* bad : {"", "a ==", "a == 'x", "(a == 1", "a @ 1", "a == %@"}) {
        auto r = Predicate::parse(bad);
        EXPECT_FALSE(r.ok()) << bad;
    }
    // Arguments never become SQL text.
    auto evil = Predicate::predicateWithFormat("subdomain == %@", {"x'); DROP TABLE \"Row\"; --"});
    // Runs the fetch with the quote and the statement inside the argument. The query has to
    // succeed, and the nine rows have to be there afterwards.
    FetchRequest r("Row");
    r.setPredicate(evil);
    EXPECT_TRUE(ctx->executeFetchRequest(r).ok());
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest("Row")), 9u);
}

TEST_F(PredicateTableTest, MatchesAndAllQuantifier) {
    // Returns the number of rows found by the fetch after checking it against the fixture rows
    // evaluated directly. Each call below thus tests agreement and an exact number at once.
    auto count = [&](const char* format, A args) {
        FetchRequest r("Row");
        r.setPredicate(Predicate::predicateWithFormat(format, std::move(args)));
        auto viaSql = ctx->executeFetchRequest(r)->objects.size();
        std::size_t mem = 0;
        // Adds the bool result as 0 or 1.
        for (const auto& o : fixture.rows) mem += r.predicate().evaluateWithObject(o);
        EXPECT_EQ(viaSql, mem) << format;
        return viaSql;
    };
    // MATCHES has to cover the whole name, and the pattern fits "Match 1" and "Match 2".
    EXPECT_EQ(count("name MATCHES %@", {"Match [0-9]"}), 2u);
    EXPECT_EQ(count("name MATCHES[c] %@", {"match.*"}), 2u);
    // Rows 1, 6 and 7 have episodes and each has at least one that is not downloaded: e2 and e3,
    // e4, and e5. The six rows without episodes remain.
    EXPECT_EQ(count("ALL podcastEpisodes.downloaded == YES", {}), 6u);  // empty sets count as all
    // The d option ignores accents but not case, so 'pod' misses "Älpha Pod"; with c added, the
    // next line finds it.
    EXPECT_EQ(count("name ENDSWITH[d] 'pod'", {}), 0u);
    EXPECT_EQ(count("name ENDSWITH[cd] 'POD'", {}), 1u);
    // Lowercase a occurs in Alpha, Älpha Pod, Match 1, Match 2, Playlist and Nameless. Conference
    // has none, and the empty and missing names do not match.
    EXPECT_EQ(count("name CONTAINS 'a'", {}), 6u);
}

}  // namespace

// Formats deep or long enough to overflow the stack are refused with a parse error; the
// limits sit well above anything the application writes.
TEST(PredicateLimits, DeepOrLongFormatsAreParseErrors) {
    std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/predicate/deep-parens.txt");
    std::string deepParens;
    std::getline(in, deepParens);
    // Guards against a missing or shortened input file. An empty line would also be refused by the
    // parser, so the loop below would pass without having tested any depth.
    ASSERT_GT(deepParens.size(), 20000u);
    std::string chainedNot, longOr;
    // Each NOT wraps the rest of the format, so this nests 100000 levels without a single
    // parenthesis.
    for (int i = 0; i < 100000; ++i) chainedNot += "NOT ";
    chainedNot += "local == 1";
    // The opposite shape: one flat OR with 100000 comparisons, so the number of terms is tested
    // apart from the depth.
    for (int i = 0; i < 100000; ++i)
        longOr += (i ? " OR local == " : "local == ") + std::to_string(i);
    for (const std::string* format : {&deepParens, &chainedNot, &longOr}) {
        auto parsed = Predicate::parse(*format);
        ASSERT_FALSE(parsed.ok());
        // The message must not echo the whole format, which for the NOT chain is 400010 characters
        // long.
        EXPECT_LT(parsed.error().message.size(), 400u) << parsed.error().message;
        // The form that returns a predicate directly has no error to hand back, so it reports the
        // same refusal through isValid().
        EXPECT_FALSE(Predicate::predicateWithFormat(*format).isValid());
    }
    // Checks that each format is refused for its own reason, depth for the NOT chain and number of
    // terms for the OR.
    EXPECT_NE(Predicate::parse(chainedNot).error().message.find("nesting"), std::string::npos);
    EXPECT_NE(Predicate::parse(longOr).error().message.find("terms"), std::string::npos);

    // Within the limits: fifty levels and two hundred terms parse and evaluate.
    std::string fine = std::string(50, '(') + "local == 1" + std::string(50, ')');
    // Adds the values 2 to 199 to the first comparison with 1, so the predicate is true for local
    // from 1 to 199. That is why 150 matches below and 250 does not.
    for (int i = 2; i < 200; ++i) fine += " OR local == " + std::to_string(i);
    auto parsed = Predicate::parse(fine);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed->evaluateWithObject(Value::dictionary({{"local", 150}})));
    EXPECT_FALSE(parsed->evaluateWithObject(Value::dictionary({{"local", 250}})));
}
