// What the player writes to the app group for the home widget, and the reloads it asks for.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "av/ScriptedEngine.h"
#include "extension/WidgetCenter.h"
#include "foundation/Clock.h"
#include "playback/WidgetContentLoader.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRLinkRules.h"

namespace tunora::testing {
namespace {

using foundation::Value;
using Kind = av::ScriptedEngine::Step::Kind;

// Plays a station and episodes through a scripted engine under a virtual clock, and checks the
// dictionary the player leaves in the app's shared defaults for the home widget, down to key order
// and value types. A posted request reaches the player, settle() moves virtual time on so that the
// engine and the player can react, and item() reads back what was written. A counting loader is
// installed as the shared one and passes its calls on, so reloads can be compared with the widget
// host's own count.
constexpr const char* kHomeWidgetFeedMp3 = "http://127.0.0.1:9/streams/feed.mp3";

// Counts, then hands on to the real loader, so the widget host's generation rises with it and the
// two numbers can be compared.
class CountingLoader : public WidgetContentLoader {
public:
    void reloadWidgetContent() override {
        ++reloads;
        WidgetContentLoader::reloadWidgetContent();
    }
    int reloads = 0;
};

class HomeWidgetFeedTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        // Far more than these tests use up, so no pre-roll comes between a request and its
        // playback.
        grantAllowance(1000, 100000);
        loader = std::make_shared<CountingLoader>();
        WidgetContentLoader::setSharedInstanceForTesting(loader);
        suite = TNRAppDelegate::sharedInstance().sharedDefaults();
        // The base fixture clears keys in the standard defaults only; this suite is a separate one
        // and would keep the item of the test before.
        suite->removeObjectForKey(Player::HomeWidgetItemKey);
        suite->removeObjectForKey(Player::AppProvidedTitleKey);
    }
    void TearDown() override {
        // The base goes first, because it stops the player, which should still find the scripted
        // engine and the counting loader in place.
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
        WidgetContentLoader::setSharedInstanceForTesting(nullptr);
    }
    // The first pass delivers work already queued, the advance lets timers due within the given
    // virtual seconds fire, and the last pass runs what they queued in turn.
    void settle(double seconds = 1) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    Value item() { return suite->objectForKey(Player::HomeWidgetItemKey); }
    // Keeps the dictionary's own order, so comparing with a vector checks the order of the keys as
    // well as their names.
    static std::vector<std::string> keysOf(const Value& v) {
        std::vector<std::string> keys;
        for (const auto& [k, x] : v.dictionaryValue()) keys.push_back(k);
        return keys;
    }

    // A member, so virtual time is in force from before SetUp until after TearDown.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
    std::shared_ptr<CountingLoader> loader;
    std::shared_ptr<foundation::UserDefaults> suite;
};

TEST_F(HomeWidgetFeedTest, RadioWritesTwelveKeysAndEachWriteReloadsOnce) {
    // The generation is counted for the whole process and may have been raised by earlier tests,
    // so only the difference is compared.
    const long long before = extension::WidgetCenter::reloadGeneration("TuWidget");
    auto station = radio("feed", {{kHomeWidgetFeedMp3, "audio/mpeg", 128}});
    request(playInfoOf(station));
    settle();
    ASSERT_EQ(player->playState(), Player::PlayStatePlaying);
    Value v = item();
    EXPECT_EQ(keysOf(v),
              (std::vector<std::string>{"id", "isRadio", "baseWebURL", "parentId",
                                        "contentDescription", "duration", "streamURL", "title",
                                        "name", "published", "lastPlayed", "lastPlayedPosition"}));
    EXPECT_EQ(v["id"].string(), "feed");
    EXPECT_TRUE(v["isRadio"].isBool() && v["isRadio"].boolValue());
    // The tap's link is in the brand's form whatever backend serves the client.
    EXPECT_EQ(v["baseWebURL"].string(), TNRLinkRules::brandWebBase());
    // A station is its own parent, so id and parentId are the same.
    EXPECT_EQ(v["parentId"].string(), "feed");
    EXPECT_EQ(v["contentDescription"].string(), "");  // none stored
    // Text for a station, while an episode writes a number under the same key.
    EXPECT_EQ(v["duration"].string(), "");
    EXPECT_EQ(v["streamURL"].string(), kHomeWidgetFeedMp3);
    EXPECT_EQ(v["title"].string(), "");  // no song yet
    EXPECT_EQ(v["name"].string(), "Radio feed");
    EXPECT_EQ(v["published"].string(), "");
    EXPECT_TRUE(v["lastPlayed"].isDate());
    EXPECT_EQ(v["lastPlayedPosition"].integerValue(), 0);
    EXPECT_TRUE(suite->boolForKey(Player::AppProvidedTitleKey));

    // Every write asks for exactly one reload, here of the real widget host.
    const int writes = loader->reloads;
    // How many writes a start takes is left open; what counts is that there was at least one and
    // that the reloads match.
    EXPECT_GE(writes, 1);
    EXPECT_EQ(extension::WidgetCenter::reloadGeneration("TuWidget") - before, writes);

    // A new song title is written and reloaded once more.
    ASSERT_TRUE(engine->deliverMetadata(
        kHomeWidgetFeedMp3,
        {av::MetadataItem(av::MetadataItem::KeySpaceIcy, "StreamTitle",
                          av::MetadataItem::CommonKeyTitle, Value("Band - Song"))}));
    settle(0.1);
    EXPECT_EQ(item()["title"].string(), "Band - Song");
    EXPECT_EQ(loader->reloads, writes + 1);
}

TEST_F(HomeWidgetFeedTest, EpisodeWritesThirteenKeysWithTheParsedDuration) {
    auto pod = podcast("feedpod");
    auto e = episode(pod, "ep1", "http://h/ep1.mp3", 1000,
                     {{"duration", "01:02:03"},
                      {"parentId", "feedpod"},
                      {"contentDescription", "About it"},
                      {"lastPlayedPosition", 42.0}});
    // episode() always stores a date, so it is taken out again here. This is not saved, but the
    // play info is built on the same context and sees the change.
    main->performAndWait([&] { e->setValueForKey("published", Value()); });
    // 3723 is the stored "01:02:03" in seconds, 3600 + 120 + 3, so the engine and the row agree on
    // the length.
    engine->setScript("http://h/ep1.mp3", {{0.2, Kind::Duration, 0, 3723}, {0.2, Kind::Ready}});
    request(episodeInfoOf(e));
    settle();
    Value v = item();
    // The station's twelve keys in the same order, with hiddenInRecent added at the end.
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"id", "isRadio", "baseWebURL", "parentId",
                                                   "contentDescription", "duration", "streamURL",
                                                   "title", "name", "published", "lastPlayed",
                                                   "lastPlayedPosition", "hiddenInRecent"}));
    EXPECT_EQ(v["id"].string(), "ep1");
    EXPECT_FALSE(v["isRadio"].boolValue());
    EXPECT_EQ(v["parentId"].string(), "feedpod");
    EXPECT_EQ(v["contentDescription"].string(), "About it");
    ASSERT_TRUE(v["duration"].isDouble());
    EXPECT_EQ(v["duration"].doubleValue(), 3723.0);  // not 1 from reading "01:…" as a number
    EXPECT_EQ(v["streamURL"].string(), "http://h/ep1.mp3");
    EXPECT_EQ(v["title"].string(), "Episode ep1");
    // An episode has no song title apart from its own, so both keys carry the same text.
    EXPECT_EQ(v["name"], v["title"]);
    ASSERT_TRUE(v["published"].isDate());  // none stored: now
    // The clock may have moved on by settle()'s one second since the write; five seconds leave
    // room for that.
    EXPECT_NEAR(v["published"].date().timeIntervalSinceNow(), 0, 5);
    // Playback resumes at 42 and may have advanced before the latest write, hence no exact value.
    EXPECT_GE(v["lastPlayedPosition"].doubleValue(), 42);
    EXPECT_FALSE(v["hiddenInRecent"].boolValue());
}

TEST_F(HomeWidgetFeedTest, EpisodeWithoutDurationWritesZero) {
    auto pod = podcast("nodur");
    auto e = episode(pod, "ep2", "http://h/ep2.mp3", 1000);
    request(episodeInfoOf(e));
    settle();
    Value v = item();
    // An unknown length is still written as a number, 0, and not as the empty text a station gets.
    ASSERT_TRUE(v["duration"].isDouble());
    EXPECT_EQ(v["duration"].doubleValue(), 0.0);
    EXPECT_EQ(v["contentDescription"].string(), "");
}

TEST_F(HomeWidgetFeedTest, AnItemWithoutIdentifierKeepsThePreviousOneAndDoesNotReload) {
    // A marker that the player would not write itself: finding it unchanged proves that no item
    // was stored.
    const Value previous = Value::dictionary({{"id", "before"}});
    suite->setObject(previous, Player::HomeWidgetItemKey);
    // Set to false so that the true found afterwards must come from updateHomeWidget(), which sets
    // this flag even when it has no item to write.
    suite->setBool(false, Player::AppProvidedTitleKey);
    player->updateHomeWidget();  // nothing loaded
    EXPECT_TRUE(suite->boolForKey(Player::AppProvidedTitleKey));
    EXPECT_EQ(item(), previous);
    EXPECT_EQ(loader->reloads, 0);
}

}  // namespace
}  // namespace tunora::testing
