// What the player hands the system after a play, and the upcoming episodes it suggests.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "av/ScriptedEngine.h"
#include "foundation/Clock.h"
#include "services/Interaction.h"
#include "services/UpcomingMediaManager.h"
#include "services/UserActivity.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Gives each test a scripted engine and an allowance from the start, so that requests go straight
// to the stream instead of to a pre-roll.
class PlayerSuggestionsTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        engine = std::make_shared<av::ScriptedEngine>();
        av::ScriptedEngine::install(engine);
        grantAllowance(1000, 100000);
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        av::ScriptedEngine::install(nullptr);
    }
    // The default of one second is enough for a stream without a prepare delay to start, and for
    // the scripted failure at 0.2 seconds to happen.
    void settle(double seconds = 1) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        loop.advance(seconds);
        loop.runUntilIdle();
    }
    // The donations are written by a background queue: wait for the n-th, bounded.
    std::vector<services::Interaction> donations(std::size_t atLeast) {
        std::vector<services::Interaction> out;
        // The list is read afresh at every check until it is long enough or the limit of 10 runs
        // out. On a timeout the short list is returned, so callers assert the exact size, which
        // also catches surplus donations.
        foundation::RunLoop::main().runUntil(
            [&] {
                out = services::Interaction::donatedInteractions();
                return out.size() >= atLeast;
            },
            10);
        return out;
    }
    // Draws a 400 by 300 image, deliberately not square, so that the artwork test can tell which
    // side was used for scaling.
    static foundation::Data logoPNG() {
        ui::ImageContext context({400, 300}, 1, true);
        context.fillRect({0, 0, 400, 300}, ui::Color(0, 0.5, 1, 1));
        return context.image()->pngData().value();
    }

    foundation::ScopedVirtualClock clock;
    std::shared_ptr<av::ScriptedEngine> engine;
};

TEST_F(PlayerSuggestionsTest, RadioDonatesAMusicStationAndAStationActivity) {
    auto station = radio("donor", {{"http://h/donor.mp3", "audio/mpeg", 128}});
    main->performAndWait([&] {
        // The logo has to be stored and saved before the request, because the artwork and the
        // thumbnail are expected to come from it.
        station->setValueForKey("logo175x175Data", Value(logoPNG()));
        ASSERT_TRUE(main->save().ok());
    });
    request(playInfoOf(station));
    settle();
    auto all = donations(1);
    ASSERT_EQ(all.size(), 1u);
    const auto& intent = all[0].intent();
    ASSERT_EQ(intent.mediaItems.size(), 1u);
    const auto& item = intent.mediaItems[0];
    EXPECT_EQ(item.identifier, "donor");
    EXPECT_EQ(item.title, "Radio donor");
    EXPECT_EQ(item.type, services::MediaItemType::MusicStation);
    EXPECT_FALSE(intent.mediaContainer);
    EXPECT_EQ(intent.playShuffled, std::optional<bool>(false));
    EXPECT_EQ(intent.playbackRepeatMode, services::PlaybackRepeatMode::None);
    EXPECT_EQ(intent.resumePlayback, std::optional<bool>(false));
    EXPECT_EQ(intent.shortcutAvailability, services::ShortcutAvailabilityOptionSleepMusic);
    // Artwork: the logo with its longer side 200, as JPEG.
    ASSERT_TRUE(item.artwork);
    auto art = ui::Image::decode(item.artwork->imageData);
    ASSERT_TRUE(art.ok());
    // The longer side shrinks from 400 to 200, a factor of 0.5, so the height goes from 300 to
    // 150.
    EXPECT_EQ(art.value()->pixelWidth(), 200);
    EXPECT_EQ(art.value()->pixelHeight(), 150);
    // A JPEG stream begins with the bytes FF D8. The stored logo is a PNG, so this shows that the
    // artwork was encoded again and not passed through.
    EXPECT_EQ(item.artwork->imageData[0], 0xFF);
    EXPECT_EQ(item.artwork->imageData[1], 0xD8);

    auto activity = player->activity();
    ASSERT_TRUE(activity);
    EXPECT_TRUE(activity->isCurrent());
    EXPECT_EQ(activity->activityType(), "de.tunora.playStation");
    EXPECT_TRUE(activity->eligibleForSearch && activity->eligibleForHandoff &&
                activity->eligibleForPublicIndexing && activity->eligibleForPrediction);
    EXPECT_EQ(activity->title, "Radio donor");
    EXPECT_EQ(activity->suggestedInvocationPhrase, "Radio donor");
    // The path is appended directly to the base address. Stations use the prefix "s/", while the
    // podcast test below expects "p/".
    EXPECT_EQ(activity->webpageURL, TNRAppDelegate::sharedInstance().baseWebURL() + "s/donor");
    EXPECT_EQ(activity->userInfo["stationName"].string(), "Radio donor");
    EXPECT_EQ(activity->userInfo["stationSubdomain"].string(), "donor");
    EXPECT_TRUE(activity->userInfo["episodeId"].isNil());
    ASSERT_TRUE(activity->contentAttributeSet);
    EXPECT_EQ(activity->contentAttributeSet->contentType, "public.item");
    EXPECT_EQ(activity->contentAttributeSet->title, "Radio donor");
    EXPECT_FALSE(activity->contentAttributeSet->thumbnailData.empty());
}

// The donated item names the podcast, not the episode. The episode's id travels only in the
// activity's userInfo, where a radio play leaves it nil.
TEST_F(PlayerSuggestionsTest, EpisodeDonatesItsPodcastWithSleepPodcastsAndTheEpisodeId) {
    auto pod = podcast("talks");
    auto e = episode(pod, "e7", "http://h/e7.mp3", 1000);
    request(episodeInfoOf(e));
    settle();
    auto all = donations(1);
    ASSERT_EQ(all.size(), 1u);
    const auto& intent = all[0].intent();
    ASSERT_EQ(intent.mediaItems.size(), 1u);
    EXPECT_EQ(intent.mediaItems[0].identifier, "talks");
    EXPECT_EQ(intent.mediaItems[0].type, services::MediaItemType::PodcastShow);
    EXPECT_FALSE(intent.mediaItems[0].artwork);  // no logo, no artwork
    EXPECT_EQ(intent.shortcutAvailability, services::ShortcutAvailabilityOptionSleepPodcasts);
    auto activity = player->activity();
    ASSERT_TRUE(activity);
    EXPECT_TRUE(activity->webpageURL.ends_with("p/talks"));
    EXPECT_EQ(activity->userInfo["episodeId"].string(), "e7");
    ASSERT_TRUE(activity->contentAttributeSet);
    EXPECT_TRUE(activity->contentAttributeSet->thumbnailData.empty());
}

// The donations wait for the stream's start, and a start that fails still donates.
TEST_F(PlayerSuggestionsTest, DonationsWaitForTheStartAndAFailedStartStillDonates) {
    // Preparing takes 5 virtual seconds. After 1 second the stream is still loading and nothing
    // may have been handed over; 5 more bring the total to 6, past the delay.
    engine->setPrepareDelay(5);
    auto later = radio("later", {{"http://h/later.mp3", "audio/mpeg", 128}});
    request(playInfoOf(later));
    settle(1);
    EXPECT_EQ(statusesOf("later").back(), StreamIsLoading);
    EXPECT_FALSE(player->activity());
    EXPECT_TRUE(services::Interaction::donatedInteractions().empty());
    settle(5);
    EXPECT_EQ(statusesOf("later").back(), StreamIsPlaying);
    ASSERT_EQ(donations(1).size(), 1u);
    ASSERT_TRUE(player->activity());
    EXPECT_EQ(player->activity()->title, "Radio later");

    engine->setScript("http://h/broken.mp3",
                      {{0.2, av::ScriptedEngine::Step::Kind::Fail, -16830}});
    auto broken = radio("broken", {{"http://h/broken.mp3", "audio/mpeg", 128}});
    request(playInfoOf(broken));
    settle();
    EXPECT_EQ(statusesOf("broken").back(), StreamFailedPlaying);
    // The list still holds the donation for "later", so two are awaited and the failed station is
    // found at index 1. The activity, in contrast, is replaced by the newest one.
    auto all = donations(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].intent().mediaItems[0].identifier, "broken");
    EXPECT_EQ(player->activity()->title, "Radio broken");
}

// Favours one podcast with three episodes and expects two suggestions, because the episode from
// 100 days ago is left out.
TEST_F(PlayerSuggestionsTest, UpcomingEpisodesOfFavouritePodcastsNewestFirst) {
    auto& manager = services::UpcomingMediaManager::sharedManager();
    // Nothing favoured: an empty list replaces any earlier one.
    player->updateSystemUpcomingContentSuggestions();
    EXPECT_TRUE(manager.suggestedMediaIntents().empty());
    // The prediction mode has to be set even when there is nothing to suggest.
    EXPECT_EQ(manager.predictionModeForType(services::MediaItemType::PodcastEpisode),
              services::UpcomingMediaPredictionMode::OnlyPredictSuggestedIntents);

    auto pod = podcast("fav");
    // Read from the current clock, which the fixture has made virtual, so the ages below are exact
    // offsets in seconds with 86400 to a day.
    const double now = foundation::Clock::current().now().timeIntervalSince1970();
    episode(pod, "old", "http://h/old.mp3", now - 100 * 86400);  // beyond 90 days
    episode(pod, "a", "http://h/a.mp3", now - 2 * 86400);
    // Added after "a" but one day newer, so "b" coming first in the result shows sorting by date
    // and not by order of insertion.
    episode(pod, "b", "http://h/b.mp3", now - 86400);
    em->addFavoriteStation("fav", Player::kTypePodcast);
    // Lets the work queued by adding the favourite finish before the suggestions are built from
    // the favourites.
    foundation::RunLoop::main().runUntilIdle();
    player->updateSystemUpcomingContentSuggestions();
    const auto intents = manager.suggestedMediaIntents();
    ASSERT_EQ(intents.size(), 2u);
    EXPECT_EQ(intents[0].mediaItems[0].identifier, "b");
    EXPECT_EQ(intents[1].mediaItems[0].identifier, "a");
    EXPECT_EQ(intents[0].mediaItems[0].title, "Episode b");
    EXPECT_EQ(intents[0].mediaItems[0].type, services::MediaItemType::PodcastEpisode);
    // Here the item is the episode and the podcast is its container, unlike the donation after a
    // play, where the podcast itself is the item.
    ASSERT_TRUE(intents[0].mediaContainer);
    EXPECT_EQ(intents[0].mediaContainer->identifier, "fav");
    EXPECT_EQ(intents[0].mediaContainer->title, "Podcast fav");
    EXPECT_EQ(intents[0].mediaContainer->type, services::MediaItemType::PodcastShow);
    EXPECT_EQ(intents[0].shortcutAvailability, services::ShortcutAvailabilityOptionSleepPodcasts);
    EXPECT_EQ(intents[0].playbackQueueLocation, services::PlaybackQueueLocation::Unknown);
}

}  // namespace
}  // namespace tunora::testing
