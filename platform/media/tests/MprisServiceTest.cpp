// The MPRIS publication on a private D-Bus daemon started by the test.
#include "media/MprisService.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>
#include <signal.h>
#include "testsupport/PrivateBus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"

using foundation::RunLoop;
using foundation::Value;
using namespace media;

namespace {

constexpr double kMprisServiceTimeout = 10.0;
constexpr const char* kBus = "org.mpris.MediaPlayer2.tunoratest";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

using testsupport::PrivateBus;

// One bus daemon serves the whole suite; the service and the client connection are new for each
// test. The client has a connection of its own, so reads go over D-Bus instead of into the service
// object.
class MprisServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bus = new PrivateBus(); }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus->ok());
        RunLoop::main();
        NowPlayingInfoCenter::defaultCenter().resetForTesting();
        RemoteCommandCenter::sharedCommandCenter().resetForTesting();
        MprisService::Options options;
        options.busName = kBus;
        options.busAddress = bus->address();
        options.artworkDirectory = (bus->dir() / "art").string();
        service = std::make_unique<MprisService>(options);
        ASSERT_TRUE(service->start().ok());
        client = sdbus::createSessionBusConnectionWithAddress(bus->address());
        proxy = sdbus::createProxy(*client, kBus, "/org/mpris/MediaPlayer2");
    }
    // The proxy refers to the client connection without owning it, so it goes first. The service
    // has to give up kBus here; if the name were still held, the next test's service would take a
    // suffixed one and the proxy would not reach it.
    void TearDown() override {
        proxy.reset();
        client.reset();
        service.reset();
    }

    // Blocks until the reply is there, with the main loop not running meanwhile, and throws
    // sdbus::Error if the call fails.
    sdbus::Variant property(const char* name) {
        return proxy->getProperty(name).onInterface(kPlayer);
    }
    // Waits (running the main loop) until the property read over D-Bus satisfies `pred`.
    template <class T, class P>
    bool waitForProperty(const char* name, P pred) {
        return RunLoop::main().runUntil([&] { return pred(property(name).get<T>()); },
                                        kMprisServiceTimeout);
    }

    static PrivateBus* bus;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<sdbus::IConnection> client;
    std::unique_ptr<sdbus::IProxy> proxy;
};

PrivateBus* MprisServiceTest::bus = nullptr;

using MetadataMap = std::map<std::string, sdbus::Variant>;

TEST_F(MprisServiceTest, MetadataAndPlaybackStatusFollowTheCentre) {
    EXPECT_EQ(property("PlaybackStatus").get<std::string>(), "Stopped");

    // The change is signalled, not only readable.
    std::mutex m;
    // Filled on the listener connection's event loop thread and read on the main one, hence the
    // mutex. The listener is declared after both, so it is destroyed before them when an ASSERT
    // returns early.
    std::vector<std::string> changed;
    auto listener = sdbus::createProxy(sdbus::createSessionBusConnectionWithAddress(bus->address()),
                                       kBus, "/org/mpris/MediaPlayer2");
    listener->uponSignal("PropertiesChanged")
        .onInterface("org.freedesktop.DBus.Properties")
        .call([&](const std::string& iface, const MetadataMap& props,
                  const std::vector<std::string>&) {
            std::lock_guard lock(m);
            for (auto& [k, v] : props) changed.push_back(iface + "." + k);
        });
    // Handlers have to be registered before this call, which puts the subscription into effect.
    listener->finishRegistration();
    listener->getConnection().enterEventLoopAsync();

    const foundation::Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value::dictionary({
        {MediaItemPropertyTitle, "Episode 12"},
        {MediaItemPropertyArtist, "The Podcast"},
        {MediaItemPropertyAlbumTitle, "Tunora"},
        {MediaItemPropertyArtwork, Value(png)},
        {MediaItemPropertyPlaybackDuration, 1800},
        {NowPlayingInfoPropertyElapsedPlaybackTime, 60.0},
        {NowPlayingInfoPropertyPlaybackRate, 1.5},
        {NowPlayingInfoPropertyIsLiveStream, 0},
    }));
    // No state was set, so the rate of 1.5 is what makes it Playing.
    ASSERT_TRUE(waitForProperty<std::string>("PlaybackStatus",
                                             [](const std::string& s) { return s == "Playing"; }));
    auto md = property("Metadata").get<MetadataMap>();
    EXPECT_EQ(md["xesam:title"].get<std::string>(), "Episode 12");
    EXPECT_EQ(md["xesam:artist"].get<std::vector<std::string>>(),
              std::vector<std::string>{"The Podcast"});
    EXPECT_EQ(md["xesam:album"].get<std::string>(), "Tunora");
    // MPRIS counts in microseconds: 1800 s becomes 1,800,000,000.
    EXPECT_EQ(md["mpris:length"].get<int64_t>(), 1800LL * 1000000);
    const std::string art = md["mpris:artUrl"].get<std::string>();
    // rfind at position 0 tests for the prefix; its 7 characters are then cut off to leave the
    // file path.
    ASSERT_EQ(art.rfind("file://", 0), 0u);
    std::ifstream file(art.substr(7), std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(file), {}).size(), png.size());
    EXPECT_DOUBLE_EQ(property("Rate").get<double>(), 1.5);
    const auto position = property("Position").get<int64_t>();
    // The position may run on from 60 s between setting and reading. At rate 1.5 the 10 s of room
    // allow about 6.7 s of real time.
    EXPECT_GE(position, 60LL * 1000000);
    EXPECT_LT(position, 70LL * 1000000);
    // The signal may come later than the readable value, and more than once, so one or more will
    // do.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(m);
            return std::count(changed.begin(), changed.end(), std::string(kPlayer) + ".Metadata") >=
                   1;
        },
        kMprisServiceTimeout));

    // A live radio title: no rate, playing; then the listener pauses.
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value::dictionary({
        {MediaItemPropertyTitle, "Song A"},
        {MediaItemPropertyArtist, "Radio One"},
        {NowPlayingInfoPropertyIsLiveStream, 1},
    }));
    // Waits for the title, because the status was Playing before this change too and would not
    // show that the new information had arrived.
    ASSERT_TRUE(waitForProperty<MetadataMap>(
        "Metadata", [](MetadataMap m) { return m["xesam:title"].get<std::string>() == "Song A"; }));
    md = property("Metadata").get<MetadataMap>();
    // The new information replaces the old: length and artwork of the episode must not linger.
    EXPECT_EQ(md.count("mpris:length"), 0u);
    EXPECT_EQ(md.count("mpris:artUrl"), 0u);
    EXPECT_EQ(property("PlaybackStatus").get<std::string>(), "Playing");
    // A state set explicitly wins over the one derived from the live flag.
    NowPlayingInfoCenter::defaultCenter().setPlaybackState(
        NowPlayingInfoCenter::PlaybackState::Paused);
    ASSERT_TRUE(waitForProperty<std::string>("PlaybackStatus",
                                             [](const std::string& s) { return s == "Paused"; }));
    // Stops delivery before the handler's captured locals go out of scope.
    listener->getConnection().leaveEventLoop();
}

// Without a folder of its own, artwork goes to the program's caches folder, so a run with its
// own home (TUNORA_HOME) leaves nothing in the person's cache.
TEST_F(MprisServiceTest, ArtworkIsCachedBelowTheProgramsHome) {
    // The fixture's service holds kBus; the new one could not take that name while it lives, and
    // the proxy addresses kBus.
    service.reset();
    const auto home = bus->dir() / "home";
    // Set before the service is made; artworkDirectory stays at its default, so the location has
    // to come from this root.
    foundation::paths::setRootForTesting(home.string());
    MprisService::Options options;
    options.busName = kBus;
    options.busAddress = bus->address();
    service = std::make_unique<MprisService>(options);
    ASSERT_TRUE(service->start().ok());
    const foundation::Data png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 4, 5};
    NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value::dictionary({
        {MediaItemPropertyTitle, "Song B"},
        {MediaItemPropertyArtwork, Value(png)},
        {NowPlayingInfoPropertyIsLiveStream, 1},
    }));
    std::string art;
    // EXPECT lets a timeout go on to restore the root. The key is looked up with count first,
    // since operator[] would insert an empty variant.
    EXPECT_TRUE(waitForProperty<MetadataMap>("Metadata", [&](MetadataMap m) {
        if (!m.count("mpris:artUrl")) return false;
        art = m["mpris:artUrl"].get<std::string>();
        return true;
    }));
    foundation::paths::setRootForTesting({});
    const std::string expected = "file://" + (home / "cache" / "artwork").string() + "/";
    EXPECT_EQ(art.rfind(expected, 0), 0u) << art;
}

TEST_F(MprisServiceTest, MethodsReachTheCommandHandlersOnTheMainLoop) {
    auto& center = RemoteCommandCenter::sharedCommandCenter();
    std::vector<std::string> handled;
    bool onMain = true;
    // Makes a named recorder. The name is captured by value because the outer call has ended when
    // the handler runs; the rest are locals of the test. A positive interval is appended, so a
    // 30-second skip is logged as "skip:30" and a plain command as its bare name.
    auto handler = [&](const char* name) {
        return [&, name](const RemoteCommandEvent& e) {
            onMain = onMain && RunLoop::isMainThread();
            handled.push_back(name + (e.interval > 0 ? ":" + std::to_string(int(e.interval)) : ""));
            return RemoteCommandHandlerStatus::Success;
        };
    };
    center.togglePlayPauseCommand().addTarget(handler("toggle"));
    center.nextTrackCommand().addTarget(handler("next"));
    center.skipForwardCommand().addTarget(handler("skip"));
    // A target makes the command available; previous is enabled too but has none, so CanGoPrevious
    // is false.
    ASSERT_TRUE(waitForProperty<bool>("CanGoNext", [](bool b) { return b; }));
    EXPECT_FALSE(property("CanGoPrevious").get<bool>());

    // These calls return while the main loop is not running, so the service replies without
    // waiting for the handlers.
    proxy->callMethod("PlayPause").onInterface(kPlayer);
    proxy->callMethod("Next").onInterface(kPlayer);
    // An offset of +30,000,000 microseconds is a forward skip of 30 s.
    proxy->callMethod("Seek").onInterface(kPlayer).withArguments(int64_t(30000000));
    proxy->callMethod("Previous").onInterface(kPlayer);  // no handler: nothing happens
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return handled.size() >= 3; }, kMprisServiceTimeout));
    // Gives a wrongly delivered Previous the chance to show up before the exact comparison.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(handled, (std::vector<std::string>{"toggle", "next", "skip:30"}));
    EXPECT_TRUE(onMain);

    center.nextTrackCommand().setEnabled(false);
    ASSERT_TRUE(waitForProperty<bool>("CanGoNext", [](bool b) { return !b; }));
    proxy->callMethod("Next").onInterface(kPlayer);
    // Sent after the disabled Next as a marker: once it is handled as the fourth entry, a Next
    // that got through would already be in the list.
    proxy->callMethod("PlayPause").onInterface(kPlayer);
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return handled.size() >= 4; }, kMprisServiceTimeout));
    EXPECT_EQ(handled.back(), "toggle");
    EXPECT_EQ(handled.size(), 4u);
}

}  // namespace

TEST_F(MprisServiceTest, OpenUriHandsTheLinkToTheApplication) {
    // Without a handler the service answers with a D-Bus error, which sdbus-c++ throws here.
    EXPECT_THROW(proxy->callMethod("OpenUri").onInterface(kPlayer).withArguments(
                     std::string("tunora://s/one")),
                 sdbus::Error);
    std::vector<std::string> opened;
    service->setOpenUriHandler([&](const std::string& uri) { opened.push_back(uri); });
    proxy->callMethod("OpenUri").onInterface(kPlayer).withArguments(std::string("tunora://s/one"));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !opened.empty(); }, 10));
    EXPECT_EQ(opened, std::vector<std::string>{"tunora://s/one"});
}
