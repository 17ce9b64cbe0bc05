#include <gtest/gtest.h>

#include "av/Player.h"
#include "av/RoutePickerView.h"
#include "av/SystemVolume.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "toolkit/AudioRouteAdapter.h"
#include "toolkit/PlayerVolumeAdapter.h"

using foundation::RunLoop;

TEST(AudioRouteAdapter, ListsChoosesAndReportsTheAudioOutputs) {
    foundation::ScopedVirtualClock clock;
    av::RoutePickerView picker(
        {{"a", "Speakers", "sink-a", true}, {"b", "Headset", "sink-b", false}});
    tunora::AudioRouteAdapter adapter(picker);
    int changes = 0;
    adapter.setRoutesChangedHandler([&] { ++changes; });
    auto routes = adapter.routes();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[1], (ui::AudioRouteSource::Route{"b", "Headset", false}));
    EXPECT_EQ(adapter.currentRouteUID(), "a");

    EXPECT_TRUE(adapter.selectRoute("b"));
    EXPECT_FALSE(adapter.selectRoute("gone"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(adapter.currentRouteUID(), "b");
    EXPECT_GE(changes, 1);

    // The headset goes away: the system default is in use again and the view is told.
    int before = changes;
    picker.setRoutesForTesting({{"a", "Speakers", "sink-a", true}});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(adapter.currentRouteUID(), "a");
    EXPECT_GT(changes, before);

    adapter.setRoutesChangedHandler({});
    picker.setRoutesForTesting({});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(adapter.currentRouteUID(), "");
}

TEST(PlayerVolumeAdapter, SetsAndFollowsThePlayersVolume) {
    foundation::ScopedVirtualClock clock;
    av::Player player;
    std::vector<float> seen;
    {
        tunora::PlayerVolumeAdapter adapter(player);
        adapter.setVolumeChangedHandler([&] { seen.push_back(adapter.volume()); });
        EXPECT_FLOAT_EQ(adapter.volume(), 1.0f);
        adapter.setVolume(0.25f);
        EXPECT_FLOAT_EQ(player.volume(), 0.25f);
        player.setVolume(0.75f);
        RunLoop::main().runUntilIdle();
        ASSERT_FALSE(seen.empty());
        EXPECT_FLOAT_EQ(seen.back(), 0.75f);
    }
    // Gone adapter: nothing reaches it any more.
    std::size_t n = seen.size();
    player.setVolume(0.5f);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen.size(), n);
}

// A new engine takes over: the adapter sets and follows it alone; without an engine it reads
// full volume, drops a set and still ends cleanly.
TEST(PlayerVolumeAdapter, MovesToANewEngineAndLetsAGoneOneBe) {
    foundation::ScopedVirtualClock clock;
    av::Player first, second;
    int changes = 0;
    tunora::PlayerVolumeAdapter adapter(first);
    adapter.setVolumeChangedHandler([&] { ++changes; });
    second.setVolume(0.4f);
    adapter.setPlayer(&second);
    EXPECT_EQ(changes, 1) << "the shown volume is the new engine's";
    EXPECT_FLOAT_EQ(adapter.volume(), 0.4f);
    adapter.setVolume(0.2f);
    EXPECT_FLOAT_EQ(second.volume(), 0.2f);
    EXPECT_FLOAT_EQ(first.volume(), 1.0f);
    first.setVolume(0.9f);
    RunLoop::main().runUntilIdle();
    EXPECT_FLOAT_EQ(adapter.volume(), 0.2f);
    const int seen = changes;
    adapter.setPlayer(nullptr);
    EXPECT_EQ(changes, seen + 1);
    EXPECT_FLOAT_EQ(adapter.volume(), 1.0f);
    adapter.setVolume(0.5f);
    second.setVolume(0.7f);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(changes, seen + 1) << "the let-go engine still reaches the adapter";
}

// While the device is silenced (the cast sender hands the stream to a receiver), the control
// reads what is heard, 0, and takes no setting; the player's own volume comes back with the
// device volume. At a device volume between, it still shows and sets what is heard.
TEST(PlayerVolumeAdapter, ShowsWhatIsHeardAndTakesNothingWhileTheDeviceIsSilenced) {
    foundation::ScopedVirtualClock clock;
    auto& device = av::SystemVolume::sharedInstance();
    struct Reset {
        ~Reset() { av::SystemVolume::sharedInstance().resetForTesting(); }
    } reset;
    av::Player player;
    player.setVolume(0.8f);
    tunora::PlayerVolumeAdapter adapter(player);
    int changes = 0;
    adapter.setVolumeChangedHandler([&] { ++changes; });
    EXPECT_TRUE(adapter.isAdjustable());
    EXPECT_FLOAT_EQ(adapter.volume(), 0.8f);

    device.setVolume(0);
    EXPECT_EQ(changes, 1) << "the view was not told of the silenced device";
    EXPECT_FLOAT_EQ(adapter.volume(), 0.0f);
    EXPECT_FALSE(adapter.isAdjustable());
    adapter.setVolume(0.3f);
    EXPECT_FLOAT_EQ(player.volume(), 0.8f) << "a setting nobody hears changed the player";

    device.setVolume(1);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(adapter.isAdjustable());
    EXPECT_FLOAT_EQ(adapter.volume(), 0.8f);

    device.setVolume(0.5f);
    EXPECT_FLOAT_EQ(adapter.volume(), 0.4f);
    adapter.setVolume(0.25f);
    EXPECT_FLOAT_EQ(player.volume(), 0.5f);
    EXPECT_FLOAT_EQ(adapter.volume(), 0.25f);
    adapter.setVolume(0.9f);
    EXPECT_FLOAT_EQ(player.volume(), 1.0f) << "the player goes no higher than full";
}
