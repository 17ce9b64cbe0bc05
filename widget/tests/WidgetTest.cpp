// The home widget's data side and views, and the sleep-timer activity's views.
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "extension/Activity.h"
#include "extension/CountdownLabel.h"
#include "extension/WidgetBundle.h"
#include "extension/WidgetCenter.h"
#include "extension/WidgetHost.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/ProcessInfo.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "playback/SleepTimerAttributes.h"
#include "testsupport/TempDir.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Renderer.h"
#include "widget/ImageSizing.h"
#include "widget/PlayableDetail.h"
#include "widget/PlayableView.h"
#include "widget/Provider.h"
#include "widget/SleepTimerWidget.h"
#include "widget/TuWidget.h"
#include "widget/Widgets.h"

using foundation::Value;
using namespace tunora::widget;

namespace {

// The now-playing resource on 127.0.0.1: answers with what the test sets, counts requests.
struct NowPlayingServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Held by the handler, on the server's side, while it reads the answer to give and records the
    // query.
    std::mutex mutex;
    std::string body = "[]";
    int status = 200;
    // Makes the handler hold its answer back until release is set, for up to 3000 steps of 5 ms,
    // about 15 seconds.
    bool stall = false;
    std::vector<std::string> queries;
    // Stays set once it is set, so later requests are answered at once even while stall is on.
    std::atomic<bool> release{false};

    // Binds first, so that the port is known, then listens on a thread of its own and waits until
    // the server runs. Only then is its address put into TUNORA_BACKEND_URL, so a test has to
    // create the server before it asks the provider for a timeline.
    NowPlayingServer() {
        server.Get("/stations/now-playing",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       std::string answer;
                       int code;
                       bool wait;
                       {
                           // The lock covers only the recording and the copying. Waiting happens
                           // after it is let go; otherwise requestCount() would block for as long
                           // as an answer is held back. The query is recorded before the wait, so
                           // a pending request already counts.
                           std::lock_guard lock(mutex);
                           queries.push_back(req.get_param_value("stationIds"));
                           answer = body, code = status, wait = stall;
                       }
                       // A stalled answer waits until the test lets it go (bounded).
                       for (int i = 0; wait && !release && i < 3000; ++i)
                           std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       res.status = code;
                       res.set_content(answer, "application/json");
                   });
        // The system picks a free port, so test programs running side by side do not collide.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        ::setenv("TUNORA_BACKEND_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    }
    // The release has to come first: a handler still holding its answer back would delay the stop
    // and the join.
    ~NowPlayingServer() {
        release = true;
        server.stop();
        thread.join();
        ::unsetenv("TUNORA_BACKEND_URL");
    }
    // Body and status change under one lock, so a request does not see the new body with the old
    // status. A request that has already copied its answer keeps the old one.
    void answer(std::string b, int s = 200) {
        std::lock_guard lock(mutex);
        body = std::move(b), status = s;
    }
    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return queries.size();
    }
};

// A radio item in the form the application stores: the parent is the station itself, and the
// duration is an empty text where an episode has a number.
Value station(const std::string& id, const std::string& name, const std::string& title) {
    return Value::dictionary(
        {{"id", Value(id)},
         {"isRadio", Value(true)},
         {"baseWebURL", Value("https://www.tunora.de/")},
         {"parentId", Value(id)},
         {"contentDescription", Value("")},
         {"duration", Value("")},
         {"title", Value(title)},
         {"name", Value(name)},
         {"lastPlayed", Value(foundation::Date::fromTimeIntervalSince1970(1.7e9))},
         {"lastPlayedPosition", Value(0LL)}});
}

// The podcast counterpart of station(): the parent is the podcast, the duration is a number, and
// both title and name are made from the id.
Value episode(const std::string& id, const std::string& podcast, double position, double duration) {
    return Value::dictionary(
        {{"id", Value(id)},
         {"isRadio", Value(false)},
         {"baseWebURL", Value("https://www.tunora.de/")},
         {"parentId", Value(podcast)},
         {"contentDescription", Value("About it")},
         {"duration", Value(duration)},
         {"title", Value("Episode " + id)},
         {"name", Value("Episode " + id)},
         {"lastPlayed", Value(foundation::Date::fromTimeIntervalSince1970(1.7e9))},
         {"lastPlayedPosition", Value(position)}});
}

// At scale 1 points and pixels are the same, so w and h are the pixel size of the encoded picture.
std::vector<std::uint8_t> pngOf(int w, int h, ui::Color fill) {
    ui::ImageContext context({double(w), double(h)}, 1, false);
    context.fillRect({{0, 0}, {double(w), double(h)}}, fill);
    return *context.image()->pngData();
}

// Gives each test a temporary folder as its root and the app-group suite inside it, so that items
// stored by one test do not reach the next.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root comes before the suite, because the suite's place is worked out from the root.
        foundation::paths::setRootForTesting(dir.path());
        suite = foundation::UserDefaults::suite(kAppGroupSuite);
    }
    void TearDown() override {
        // Work still queued on the main loop runs while the root is the test's folder; later it
        // would meet a different one.
        foundation::RunLoop::main().runUntilIdle();
        foundation::paths::setRootForTesting({});
    }
    // A timeline from the provider, waited for on the main loop (its answer may come from
    // the network).
    std::shared_ptr<const SimpleEntry> timeline(double seconds = 20) {
        Provider provider;
        std::shared_ptr<std::optional<extension::Timeline>> got =
            std::make_shared<std::optional<extension::Timeline>>();
        std::mutex m;
        // The answer may arrive on another thread, so it is stored and looked at under the mutex.
        provider.getTimeline({}, [got, &m](extension::Timeline t) {
            std::lock_guard lock(m);
            *got = std::move(t);
        });
        // Turning the loop, and not just waiting, lets work that is delivered on the main loop
        // complete the timeline.
        foundation::RunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(m);
                return got->has_value();
            },
            seconds);
        std::lock_guard lock(m);
        // A null result stands for no answer in time or for a number of entries other than one,
        // which is why the callers assert on it first.
        if (!got->has_value() || (*got)->entries.size() != 1) return nullptr;
        // Checked here for every timeline the tests fetch this way: the next one is due when its
        // only entry ends.
        EXPECT_EQ((*got)->policy.kind, extension::TimelineReloadPolicy::Kind::atEnd);
        return std::static_pointer_cast<const SimpleEntry>((*got)->entries[0]);
    }
    testsupport::TempDir dir;
    std::shared_ptr<foundation::UserDefaults> suite;
};

}  // namespace

// With nothing stored, loadCurrent() falls back to the placeholder, which stands at 0 of 100.
TEST_F(WidgetTest, AnEmptySuiteShowsThePlaceholdersHyphensAndItsLinkHasEmptyParts) {
    const PlayableDetail d = PlayableDetail::loadCurrent();
    EXPECT_FALSE(d.isRadio);
    EXPECT_EQ(d.title, std::string(38, '-'));
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.lastPlayedPosition, 0);
    EXPECT_EQ(d.duration, 100.0);
    ASSERT_TRUE(d.logo);
    // This compares pointers: the default logo has to be one shared object, not an equal copy.
    EXPECT_EQ(d.logo, PlayableDetail::placeholder().logo);
    // The link is put together in the usual way even though base address, parent and id are empty,
    // so only the fixed pieces remain.
    EXPECT_EQ(widgetLink(d), "p//?autoplay=true");
    const Value stored = PlayableDetail::storedMetadata(*suite);
    EXPECT_EQ(stored.dictionaryValue().size(), 10u);
    EXPECT_TRUE(stored["name"].isNull());
}

// A station's link is the base, "s/" and its id; an episode's is the base, "p/", the podcast, a
// slash and its id. The base brings its own closing slash.
TEST_F(WidgetTest, LinksAreFormedByPlainConcatenation) {
    PlayableDetail s =
        *PlayableDetail::fromMetadata(station("radio-one", "Radio One", ""), nullptr);
    EXPECT_EQ(widgetLink(s), "https://www.tunora.de/s/radio-one?autoplay=true");
    PlayableDetail e = *PlayableDetail::fromMetadata(episode("ep1", "pod9", 10, 100), nullptr);
    EXPECT_EQ(widgetLink(e), "https://www.tunora.de/p/pod9/ep1?autoplay=true");
}

TEST_F(WidgetTest, AnAppProvidedTitleIsShownOnceWithoutARequestThenTheBackendIsAsked) {
    NowPlayingServer server;
    // The backend has a different title from the start, so "Song One" can only come from the
    // store.
    server.answer(R"([{"stationId":"radio-one","title":"Song Two"}])");
    suite->setObject(station("radio-one", "Radio One", "Song One"), kPlayableMetaDataKey);
    suite->setBool(true, kAppProvidedTitleKey);

    auto first = timeline();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->episode.title, "Song One");
    EXPECT_EQ(server.requestCount(), 0u);
    // Fetching the timeline used the flag up, and that is what makes the next round ask the
    // backend.
    EXPECT_FALSE(suite->boolForKey(kAppProvidedTitleKey));

    auto second = timeline();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->episode.title, "Song Two");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.queries[0], "radio-one");
    // The fetched title is written back as well, so the stored item agrees with what the widget
    // shows.
    EXPECT_EQ(suite->dictionaryForKey(kPlayableMetaDataKey)["title"].stringValue(), "Song Two");

    // An empty title replaces the stored one; the view then shows the name.
    server.answer(R"([{"stationId":"radio-one","title":""}])");
    // An empty title is a valid answer, unlike a missing one: it replaces "Song Two" in the entry
    // and in the store.
    auto third = timeline();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->episode.title, "");
    EXPECT_EQ(suite->dictionaryForKey(kPlayableMetaDataKey)["title"].stringValue(), "");
    PlayableNameView name(third->episode);
    EXPECT_EQ(name.label()->text(), "Radio One");
}

TEST_F(WidgetTest, TheFlagReadsNoWhileTheAnswerIsPendingAndAStationChangedMeanwhileKeepsItsTitle) {
    NowPlayingServer server;
    server.stall = true;
    server.answer(R"([{"stationId":"radio-one","title":"Old Station Song"}])");
    suite->setObject(station("radio-one", "Radio One", ""), kPlayableMetaDataKey);

    Provider provider;
    // Atomic because the callback may run on another thread than the one that waits for it.
    std::atomic<bool> done{false};
    provider.getTimeline({}, [&](extension::Timeline) { done = true; });
    EXPECT_FALSE(suite->boolForKey(kAppProvidedTitleKey));
    // The count reaches 1 before the handler starts to wait, so from here on the request for
    // radio-one is known to be under way and unanswered.
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }, 10));
    // The application moves on to another station while the request runs.
    suite->setObject(station("radio-two", "Radio Two", "Its Own Song"), kPlayableMetaDataKey);
    // The song of radio-one now arrives while the store holds radio-two. Writing it back without
    // comparing the stations would put the wrong title on the new item.
    server.release = true;
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return done.load(); }, 20));
    EXPECT_EQ(suite->dictionaryForKey(kPlayableMetaDataKey)["title"].stringValue(), "Its Own Song");
}

TEST_F(WidgetTest, AnIdThatIsNoPlainWordIsOneEscapedQueryValue) {
    NowPlayingServer server;
    server.answer(R"([{"title":"x"}])");
    // Unescaped, the & would end the value and the server would see just "a". The server decodes
    // what it receives, so getting the whole id back shows that it was escaped on the way.
    suite->setObject(station("a&b=c#d", "Odd", ""), kPlayableMetaDataKey);
    ASSERT_TRUE(timeline());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.queries[0], "a&b=c#d");
}

// The server is there only to count: an episode's title does not change while it plays, so no
// request may reach it.
TEST_F(WidgetTest, AnEpisodeNeverAsksAndReadsItsDurationAStationNever) {
    NowPlayingServer server;
    suite->setObject(episode("ep1", "pod9", 30, 120), kPlayableMetaDataKey);
    auto e = timeline();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->episode.duration, 120);
    EXPECT_EQ(e->episode.lastPlayedPosition, 30);
    EXPECT_EQ(server.requestCount(), 0u);

    // Even a usable number is ignored for a station: 999 is stored and 0 is read.
    Value s = station("radio-one", "Radio One", "t");
    s.mutableDictionary().insert_or_assign("duration", Value(999.0));
    EXPECT_EQ(PlayableDetail::fromMetadata(s, nullptr)->duration, 0);
}

TEST_F(WidgetTest, EveryBadAnswerStillCompletesTheTimelineWithTheStoredItem) {
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // One case for each way to fail: text that does not parse, no element, a title of the wrong
    // type, the wrong type at the top, and an error status.
    const Case cases[] = {{"not JSON", "<html>", 200},
                          {"empty array", "[]", 200},
                          {"title no text", R"([{"title":42}])", 200},
                          {"object at the top", R"({"title":"x"})", 200},
                          {"not found", "", 404}};
    NowPlayingServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer(c.body, c.status);
        // Stored anew in each round, so that a title spoiled by one case cannot carry over into
        // the next.
        suite->setObject(station("radio-one", "Radio One", "Stored Song"), kPlayableMetaDataKey);
        auto e = timeline();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->episode.title, "Stored Song");
        // The store is checked too, since a bad answer must not be written back either.
        EXPECT_EQ(suite->dictionaryForKey(kPlayableMetaDataKey)["title"].stringValue(),
                  "Stored Song");
    }
}

TEST_F(WidgetTest, AStalledAnswerEndsWithinTheRequestsTimeOut) {
    foundation::ScopedVirtualClock clock;  // the session's time-out runs on real time
    NowPlayingServer server;
    server.stall = true;
    suite->setObject(station("radio-one", "Radio One", "Stored Song"), kPlayableMetaDataKey);
    // The wait is longer than the request's own limit, so a null result means that the time-out
    // did not complete the timeline.
    auto e = timeline(NetworkAPI::kTimeout + 10);
    server.release = true;
    // Running into the time-out still yields an entry, made from the stored item.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->episode.title, "Stored Song");
}

TEST_F(WidgetTest, AStoredItemWithAMissingKeyOrAWrongTypeShowsThePlaceholder) {
    const char* keys[] = {"isRadio",    "baseWebURL",        "id", "parentId", "lastPlayedPosition",
                          "lastPlayed", "contentDescription"};
    // Each key is tried twice on a fresh item: first removed, then replaced by an array, a type
    // that none of them accepts.
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        Value item = station("radio-one", "Radio One", "t");
        item.mutableDictionary().erase(key);
        EXPECT_FALSE(PlayableDetail::fromMetadata(item, nullptr));
        item = station("radio-one", "Radio One", "t");
        item.mutableDictionary().insert_or_assign(key, Value::array({Value(1)}));
        EXPECT_FALSE(PlayableDetail::fromMetadata(item, nullptr));
    }
    // The duration is tested on an episode because a station does not read it; that is also why it
    // is not in the list above.
    Value noDuration = episode("e", "p", 1, 2);
    noDuration.mutableDictionary().erase("duration");
    EXPECT_FALSE(PlayableDetail::fromMetadata(noDuration, nullptr));

    // A title that is a number makes the whole item unusable, so the placeholder appears in full
    // and not a mixture of both.
    Value bad = station("radio-one", "Radio One", "t");
    bad.mutableDictionary().insert_or_assign("title", Value(12));
    suite->setObject(bad, kPlayableMetaDataKey);
    EXPECT_EQ(PlayableDetail::loadCurrent().title, std::string(38, '-'));
    // Nothing in the suite was changed by reading it.
    EXPECT_EQ(suite->dictionaryForKey(kPlayableMetaDataKey)["title"].integerValue(), 12);
}

TEST_F(WidgetTest, TheStoredLogoOfTheItemsKindOrTheDefaultWhenItIsNoImage) {
    suite->setObject(station("radio-one", "Radio One", ""), kPlayableMetaDataKey);
    // The width of 40 pixels serves below to recognise this picture among the logos.
    const auto red = pngOf(40, 20, ui::Color(1, 0, 0));
    suite->setObject(Value(foundation::Data(red)), kRecentRadioLogoKey);
    // Four bytes that no image decoder accepts. They do no harm while the item is a station, since
    // its logo is read from the other key.
    suite->setObject(Value(foundation::Data{'n', 'o', 'p', 'e'}), kRecentPodcastLogoKey);
    auto logo = PlayableDetail::storedLogo(*suite);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixelWidth(), 40);

    // The same two logos are still stored; only the kind of item changes. Now the undecodable one
    // is chosen, and the default takes its place.
    suite->setObject(episode("e", "p", 1, 2), kPlayableMetaDataKey);
    EXPECT_EQ(PlayableDetail::storedLogo(*suite), PlayableDetail::placeholder().logo);
}

TEST_F(WidgetTest, HomeWidgetUsedIsWrittenOnlyWithAPlacedWidget) {
    // Neither an empty list nor a failed query leaves a date behind; only a list with a widget in
    // it does.
    recordWidgetUsage(std::vector<extension::WidgetInfo>{}, *suite);
    EXPECT_TRUE(suite->objectForKey(kHomeWidgetUsedKey).isNull());
    recordWidgetUsage(foundation::Error{"WidgetCenter", 1, "unreadable"}, *suite);
    EXPECT_TRUE(suite->objectForKey(kHomeWidgetUsedKey).isNull());
    recordWidgetUsage(
        std::vector<extension::WidgetInfo>{{"TuWidget", extension::WidgetFamily::systemSmall}},
        *suite);
    EXPECT_TRUE(suite->objectForKey(kHomeWidgetUsedKey).isDate());

    // Through loadCurrent: the host's list of placed widgets.
    suite->removeObjectForKey(kHomeWidgetUsedKey);
    ASSERT_TRUE(extension::WidgetCenter::setCurrentConfigurations(
        {{"TuWidget", extension::WidgetFamily::systemSmall}}));
    PlayableDetail::loadCurrent();
    // The date need not be there when loadCurrent() returns, so the loop is turned for up to 5
    // seconds until it appears.
    foundation::RunLoop::main().runUntil(
        [&] { return suite->objectForKey(kHomeWidgetUsedKey).isDate(); }, 5);
    EXPECT_TRUE(suite->objectForKey(kHomeWidgetUsedKey).isDate());
}

// The first call in the process fixes the snapshot, and an earlier test may have made it. The
// expected title is therefore the one the first call returned, not "First".
TEST_F(WidgetTest, TheSnapshotIsTakenOncePerProcess) {
    suite->setObject(station("radio-one", "Radio One", "First"), kPlayableMetaDataKey);
    const std::string first = PlayableDetail::snapshotDetail().title;
    suite->setObject(station("radio-two", "Radio Two", "Second"), kPlayableMetaDataKey);
    EXPECT_EQ(PlayableDetail::snapshotDetail().title, first);
    Provider provider;
    std::string shown;
    // The title is read right after this call without turning the loop, so getSnapshot has to call
    // back before it returns.
    provider.getSnapshot({}, [&](extension::TimelineEntryPtr e) {
        shown = std::static_pointer_cast<const SimpleEntry>(e)->episode.title;
    });
    EXPECT_EQ(shown, first);
}

TEST_F(WidgetTest, TheLiveActivityIsOfferedFromSystem16Point1) {
    struct Case {
        const char* version;
        std::size_t activities;
    };
    auto& info = foundation::ProcessInfo::processInfo();
    // The version belongs to the whole process, so it is kept here and put back at the end for the
    // tests that follow.
    const auto kept = info.operatingSystemVersion();
    // 16.0 and 16.1 lie on either side of the limit; the others show that it holds further away.
    for (const Case c : {Case{"15.0", 0}, Case{"16.0", 0}, Case{"16.1", 1}, Case{"17.0", 1}}) {
        SCOPED_TRACE(c.version);
        info.setOperatingSystemVersion(foundation::OperatingSystemVersion::fromString(c.version));
        const auto bundle = Widgets::body();
        EXPECT_EQ(bundle.activities.size(), c.activities);
        // The home widget does not depend on the version: each round expects exactly one, for the
        // small family.
        ASSERT_EQ(bundle.widgets.size(), 1u);
        EXPECT_EQ(bundle.widgets[0].kind, "TuWidget");
        EXPECT_EQ(bundle.widgets[0].supportedFamilies,
                  std::vector<extension::WidgetFamily>{extension::WidgetFamily::systemSmall});
    }
    info.setOperatingSystemVersion(kept);
}

TEST(WidgetDomain, TheBundleNameBecomesTheDomain) {
    struct Case {
        const char* name;
        const char* domain;
    };
    // The name is lowercased, "_vantra" is dropped, and ".com" is added only when no dot is left:
    // "Tunora_vantra" becomes "tunora" and then "tunora.com", while "x_vantra.y" has its dot and
    // stays "x.y".
    for (const Case c :
         {Case{"a.b", "a.b"}, Case{"Tunora_vantra", "tunora.com"}, Case{"Tunora.DE", "tunora.de"},
          Case{"Radio", "radio.com"}, Case{"x_vantra.y", "x.y"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appDomainForBundleName(c.name), c.domain);
    }
}

TEST(WidgetDomain, TheApplicationFolderIsTheLastPartEndingInApp) {
    EXPECT_EQ(containingAppPath("/x/Tunora.app/PlugIns/Widget.appex"), "/x/Tunora.app");
    // Of two matching folders the inner one wins, and a slash at the end makes no difference.
    EXPECT_EQ(containingAppPath("/a.app/b/c.app/PlugIns/W.appex/"), "/a.app/b/c.app");
    EXPECT_FALSE(containingAppPath("/opt/tunora/widget/resources"));
    // The extension's own ending, .appex, does not count as an application folder.
    EXPECT_FALSE(containingAppPath("/x/Tunora.appex"));
    // In this layout the application's resources are the containing bundle, and a name that
    // makes no host falls back to the brand's domain.
    EXPECT_EQ(appDomain(), "tunora.de");
    EXPECT_EQ(sleepTimerLink(), "https://www.tunora.de/action/show_sleeptimer");
}

TEST(WidgetViews, LogosAreRedrawnAtTheirShownSizeKeepingTheirShape) {
    struct Case {
        int w, h;
        double side;
        ui::Size expected;
    };
    // The longer side takes the given length and the other follows: 200 by 100 at 70 is scaled by
    // 0.35 to 70 by 35. The 64-pixel square shows that small pictures are enlarged too.
    for (const Case c : {Case{200, 100, 70, {70, 35}}, Case{100, 200, 70, {35, 70}},
                         Case{64, 64, 70, {70, 70}}, Case{200, 100, 28, {28, 14}}}) {
        auto image = ui::Image::decode(pngOf(c.w, c.h, ui::Color(0, 0, 1)));
        ASSERT_TRUE(image);
        auto out = resizeToFit(*image, true, ImageSizing::aspectFit, c.side, 2);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size().width, c.expected.width);
        EXPECT_EQ(out->size().height, c.expected.height);
        // The size is in points and the scale is 2, so a logo 28 points wide has 56 pixels.
        EXPECT_EQ(out->pixelWidth(), int(c.expected.width * 2));
    }
    // An opaque redraw fills transparent areas; a transparent one keeps them.
    auto clear = std::make_shared<ui::Image>(10, 10, 1);
    // Both calls use the same transparent picture at its own size, so the second argument alone
    // makes the difference.
    EXPECT_EQ(resizeToFit(clear, true, ImageSizing::aspectFit, 10, 1)->pixelColor(5, 5).a, 1.0);
    EXPECT_EQ(resizeToFit(clear, false, ImageSizing::aspectFit, 10, 1)->pixelColor(5, 5).a, 0.0);
}

TEST(WidgetViews, TheProgressFractionIsClampedAndEmptyWithoutALength) {
    struct Case {
        double value, max, fraction;
    };
    // 30 of 120 is 0.25, 500 is cut to 1 and -5 is raised to 0. A maximum of 0 gives an empty bar
    // without a division. NaN needs care of its own, because its comparisons are false and a plain
    // clamp would let it through.
    for (const Case c : {Case{30, 120, 0.25}, Case{120, 120, 1}, Case{500, 120, 1},
                         Case{-5, 120, 0}, Case{10, 0, 0}, Case{0, 0, 0}, Case{NAN, 10, 0}}) {
        ProgressBar bar(c.value, c.max, true, ui::Color::white(), ui::Color::black());
        bar.setFrame({0, 0, 200, 4});
        // The fill gets its width in the layout; at 0.25 it is 50 of the bar's 200 points.
        bar.layoutIfNeeded();
        EXPECT_DOUBLE_EQ(bar.fraction(), c.fraction);
        EXPECT_DOUBLE_EQ(bar.fill()->frame().size.width, 200 * c.fraction);
    }
}

TEST(WidgetViews, TheTitleWinsWheneverItHasACharacter) {
    struct Case {
        const char* title;
        const char* name;
        const char* shown;
    };
    // The last case has neither title nor name and shows an empty text, with nothing put in its
    // place.
    for (const Case c :
         {Case{"x", "Radio One", "x"}, Case{"", "Radio One", "Radio One"}, Case{"", "", ""}}) {
        PlayableDetail d;
        d.title = c.title, d.name = c.name;
        EXPECT_EQ(PlayableNameView(d).label()->text(), c.shown);
    }
    PlayableDetail d;
    // Text that does not form a URL leaves the view without a link.
    EXPECT_EQ(PlayableView(d, "not a url at all ::").tapLink(), "");
}

TEST(WidgetViews, TheCountdownRunsFromTheClockAndRestartsAtANewSleepTime) {
    // Time stands still unless the test moves it, so the texts below can be compared to the
    // second.
    foundation::ScopedVirtualClock clock;
    auto context = [&](double inSeconds) {
        extension::ActivityViewContext c;
        c.state =
            tunora::SleepTimerAttributes::ContentState{
                "Radio One", foundation::Date::fromTimeIntervalSince1970(
                                 foundation::Date::now().timeIntervalSince1970() + inSeconds)}
                .encode();
        return c;
    };
    // Searches the whole view tree, so the test does not depend on where a presentation puts its
    // countdown. The result is null when there is none, and the last one found when there are
    // several.
    auto find = [](const ui::View::Ptr& root) {
        std::shared_ptr<extension::CountdownLabel> found;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const ui::View::Ptr&)> walk = [&](const ui::View::Ptr& v) {
            if (auto c = std::dynamic_pointer_cast<extension::CountdownLabel>(v)) found = c;
            for (const auto& s : v->subviews()) walk(s);
        };
        walk(root);
        return found;
    };
    for (auto presentation : {&SleepTimerWidget::lockScreen, &SleepTimerWidget::expanded,
                              &SleepTimerWidget::compactTrailing}) {
        auto view = presentation(context(15 * 60)).view;
        auto countdown = find(view);
        ASSERT_TRUE(countdown);
        // The text is worked out from the label's target date and the clock, so it is the date
        // taken from the state that is tested.
        EXPECT_EQ(extension::CountdownLabel::countdownText(
                      countdown->targetDate().timeIntervalSinceDate(foundation::Date::now())),
                  "15:00");
        // A second state with an earlier end gives a view that counts to the new date: 300 seconds
        // are shown as 5:00.
        auto updated = find(presentation(context(5 * 60)).view);
        EXPECT_EQ(extension::CountdownLabel::countdownText(
                      updated->targetDate().timeIntervalSinceDate(foundation::Date::now())),
                  "5:00");
    }
}

// The end is counted from the current time of the clock, so a test that needs a fixed distance
// sets its virtual clock before calling this.
extension::ActivityViewContext sleepTimerContext(double inSeconds) {
    extension::ActivityViewContext c;
    c.state =
        tunora::SleepTimerAttributes::ContentState{
            "Radio One", foundation::Date::fromTimeIntervalSince1970(
                             foundation::Date::now().timeIntervalSince1970() + inSeconds)}
            .encode();
    return c;
}

// Only the bottom region of the expanded form ("Change Timer") opens the sleep-timer screen;
// a tap on the signet, the station or the countdown just opens the application.
TEST(WidgetViews, TheExpandedFormLinksOnlyItsBottomRegionToTheSleepTimer) {
    foundation::ScopedVirtualClock clock;
    auto expanded = SleepTimerWidget::expanded(sleepTimerContext(60));
    // The regions have no extent until the view has a size and is laid out, so this comes before
    // the taps are tried.
    expanded.view->setFrame({0, 0, 360, 160});
    expanded.view->layoutIfNeeded();
    struct Case {
        ui::Point at;
        bool link;
    };
    // The three linked points share y 140, at the left, the middle and the right, so the strip
    // links over its width. The point at (180, 100) lies above it and must not.
    for (const auto& c : {Case{{180, 140}, true}, Case{{40, 140}, true}, Case{{320, 140}, true},
                          Case{{40, 40}, false}, Case{{180, 24}, false}, Case{{320, 80}, false},
                          Case{{180, 100}, false}}) {
        EXPECT_EQ(expanded.urlAt(c.at), c.link ? sleepTimerLink() : "") << c.at.x << "," << c.at.y;
    }
}

// The island's expanded, compact and minimal forms are outlined in cyan.
TEST(WidgetViews, TheIslandFormsAreOutlinedInTheKeylineTint) {
    testsupport::TempDir dir;
    // The host writes its pictures below this root, so it is set before the host is created.
    foundation::paths::setRootForTesting(dir.path());
    foundation::ScopedVirtualClock clock;
    {
        extension::WidgetBundle bundle;
        bundle.activities.push_back(SleepTimerWidget::body());
        extension::WidgetHost::Options options;
        // With one pixel per point the coordinates below can be used directly as pixels.
        options.scale = 1;
        extension::WidgetHost host(bundle, options);
        ASSERT_TRUE(host.start().ok());
        auto activity = extension::Activity::request(
            tunora::SleepTimerAttributes::TypeName,
            foundation::Value::dictionary({{"name", foundation::Value("TNRSleepTimerActivity")}}),
            {sleepTimerContext(900).state, {}, 0});
        ASSERT_TRUE(activity.ok());
        // Gives the host a second of virtual time in which to write the pictures that are read
        // below.
        foundation::RunLoop::main().advance(1);
        struct Case {
            const char* presentation;
            int x, y;  // a point on the outline, and below it one inside
        };
        // Each x is half the width its form has in the snapshot tests, 360, 250 and 36 points, and
        // y 0 is the topmost row.
        for (const auto& c :
             {Case{"expanded", 180, 0}, Case{"compact", 125, 0}, Case{"minimal", 18, 0}}) {
            SCOPED_TRACE(c.presentation);
            auto image = ui::Image::fromFile(
                extension::WidgetHost::renderedActivityPath((*activity)->id(), c.presentation));
            ASSERT_TRUE(image.ok());
            const auto& bitmap = *image.value();
            // A pixel is one 32-bit number with red in bits 16 to 23, green below it and blue in
            // the lowest byte; alpha is left out. Rows follow each other without gaps, so (125, 0)
            // is element 125.
            auto rgb = [&](int x, int y) {
                const std::uint32_t p = bitmap.pixels()[y * bitmap.pixelWidth() + x];
                return std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff),
                                          int(p & 0xff)};
            };
            const auto edge = rgb(c.x, c.y);
            // The outline's cyan is about (50, 173, 230), and each channel may be off by 30.
            EXPECT_NEAR(edge[0], 50, 30);
            EXPECT_NEAR(edge[1], 173, 30);
            EXPECT_NEAR(edge[2], 230, 30);
            // Four pixels further down the outline has ended. Blue alone tells the two apart:
            // about 230 in the cyan and near 0 in black.
            const auto inside = rgb(c.x, c.y + 4);
            EXPECT_LT(inside[2], 100);  // the island's black
        }
        // The host is stopped and destroyed while the root is still the temporary folder.
        host.stop();
    }
    foundation::paths::setRootForTesting({});
}
