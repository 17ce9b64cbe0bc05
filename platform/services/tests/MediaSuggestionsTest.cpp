/*
 * Checks three ways of telling the system about media: donated play intents, the list of upcoming
 * media, and the current user activity. Every test follows the same path, writing through the
 * public interface and reading back what was kept. Donations and deletions report through a
 * completion, which await turns into a blocking call with a result; the other two interfaces
 * answer directly. The fixture moves the file root to a temporary directory for the length of a
 * test.
 */
#include <gtest/gtest.h>

#include <future>

#include "foundation/FilePaths.h"
#include "services/Interaction.h"
#include "services/UpcomingMediaManager.h"
#include "services/UserActivity.h"
#include "testsupport/TempDir.h"

using namespace services;
using foundation::Value;

namespace {

class MediaSuggestionsTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::paths::setRootForTesting(dir.path()); }
    void TearDown() override { foundation::paths::setRootForTesting({}); }

    // Runs a completion-style call and returns the error it reports, where no value means success.
    // The completion must come exactly once, since a second set_value throws. The waiting thread
    // does not run a run loop, so the completion has to come from within the call or from another
    // thread. The promise is a local captured by reference and must still exist at that moment.
    static std::optional<foundation::Error> await(const std::function<void(std::function<void(std::optional<foundation::Error>)>)>& call) {
        std::promise<std::optional<foundation::Error>> p;
        auto f = p.get_future();
        call([&p](auto e) { p.set_value(e); });
        EXPECT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return f.get();
    }

    // Two donations differ only in the subdomain, which becomes the item's identifier. The three
    // image bytes are compared one by one after reading back, so they need not be a whole picture.
    static PlayMediaIntent stationIntent(const std::string& subdomain) {
        PlayMediaIntent intent;
        intent.mediaItems.push_back({subdomain, "Radio One", MediaItemType::MusicStation,
                                     Image::imageWithImageData({0xFF, 0xD8, 0xFF})});
        intent.playShuffled = false;
        intent.playbackRepeatMode = PlaybackRepeatMode::None;
        intent.resumePlayback = false;
        intent.shortcutAvailability = ShortcutAvailabilityOptionSleepMusic;
        return intent;
    }

    testsupport::TempDir dir;
};

}  // namespace

TEST_F(MediaSuggestionsTest, DonationsAreKeptWithTheirIdentifiersAndArtworkAndCanBeDeleted) {
    Interaction first(stationIntent("radioone"), std::nullopt);
    Interaction second(stationIntent("radiotwo"), std::nullopt);
    EXPECT_FALSE(await([&](auto done) { first.donateInteractionWithCompletion(done); }).has_value());
    EXPECT_FALSE(await([&](auto done) { second.donateInteractionWithCompletion(done); }).has_value());
    auto donated = Interaction::donatedInteractions();
    ASSERT_EQ(donated.size(), 2u);
    // Index 0 is the interaction donated first, so the list is expected in order of donation.
    const auto& item = donated[0].intent().mediaItems.at(0);
    EXPECT_EQ(item.identifier, "radioone");
    EXPECT_EQ(item.type, MediaItemType::MusicStation);
    EXPECT_EQ(item.artwork->imageData, (foundation::Data{0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(donated[0].intent().shortcutAvailability, 4u);
    EXPECT_EQ(donated[0].intent().playbackRepeatMode, PlaybackRepeatMode::None);
    EXPECT_EQ(*donated[0].intent().playShuffled, false);

    // Two donations are needed here: deleting by the first identifier must leave the second one
    // behind.
    EXPECT_FALSE(await([&](auto done) { Interaction::deleteInteractionsWithIdentifiers({first.identifier()}, done); }).has_value());
    ASSERT_EQ(Interaction::donatedInteractions().size(), 1u);
    EXPECT_EQ(Interaction::donatedInteractions()[0].identifier(), second.identifier());
    await([&](auto done) { Interaction::deleteAllInteractionsWithCompletion(done); });
    // The completion's result is not looked at above; the empty list is the proof of deletion.
    EXPECT_TRUE(Interaction::donatedInteractions().empty());

    // An intent without anything to play is refused.
    Interaction empty(PlayMediaIntent{}, std::nullopt);
    // Here a value is the expected outcome, because it is the error of the refused donation.
    EXPECT_TRUE(await([&](auto done) { empty.donateInteractionWithCompletion(done); }).has_value());
}

TEST_F(MediaSuggestionsTest, UpcomingMediaReplacesTheListAndKeepsThePredictionModePerType) {
    auto& manager = UpcomingMediaManager::sharedManager();
    PlayMediaIntent episode;
    episode.mediaItems.push_back({"12345", "Episode 1", MediaItemType::PodcastEpisode, std::nullopt});
    episode.mediaContainer = MediaItem{"podcastone", "Podcast One", MediaItemType::PodcastShow, std::nullopt};
    manager.setSuggestedMediaIntents({episode, episode});
    // First two intents, then one: replacing leaves 1, which is checked below, while appending
    // would leave 3.
    manager.setSuggestedMediaIntents({episode});
    manager.setPredictionMode(UpcomingMediaPredictionMode::OnlyPredictSuggestedIntents, MediaItemType::PodcastEpisode);
    ASSERT_EQ(manager.suggestedMediaIntents().size(), 1u);
    EXPECT_EQ(manager.suggestedMediaIntents()[0].mediaContainer->identifier, "podcastone");
    EXPECT_EQ(manager.predictionModeForType(MediaItemType::PodcastEpisode),
              UpcomingMediaPredictionMode::OnlyPredictSuggestedIntents);
    // No mode was set for Song, so the default shows that setting the mode for episodes did not
    // spread to other types.
    EXPECT_EQ(manager.predictionModeForType(MediaItemType::Song), UpcomingMediaPredictionMode::Default);
    // An empty list is valid input and clears the suggestions; the manager is shared, so this also
    // leaves none behind.
    manager.setSuggestedMediaIntents({});
    EXPECT_TRUE(manager.suggestedMediaIntents().empty());
}

TEST_F(MediaSuggestionsTest, TheCurrentUserActivityIsRecordedWithAllItsFields) {
    auto activity = std::make_shared<UserActivity>("de.tunora.playStation");
    activity->title = "Radio One";
    activity->suggestedInvocationPhrase = "Radio One";
    activity->webpageURL = "https://www.tunora.de/s/radioone";
    activity->eligibleForSearch = activity->eligibleForHandoff = activity->eligibleForPublicIndexing =
        activity->eligibleForPrediction = true;
    activity->userInfo = Value::dictionary({{"stationName", Value("Radio One")}, {"stationSubdomain", Value("radioone")}});
    SearchableItemAttributeSet set(kUTTypeItem);
    set.title = "Radio One";
    set.contentDescription = "Show suggested station";
    set.thumbnailData = {1, 2, 3};
    activity->contentAttributeSet = set;
    // Comes after the last field is filled in, as the checks below read the activity through
    // currentActivity.
    activity->becomeCurrent();

    auto current = UserActivity::currentActivity();
    ASSERT_TRUE(current);
    EXPECT_TRUE(activity->isCurrent());
    EXPECT_EQ(current->activityType(), "de.tunora.playStation");
    EXPECT_EQ(current->webpageURL, "https://www.tunora.de/s/radioone");
    EXPECT_EQ(current->userInfo["stationSubdomain"].string(), "radioone");
    // The key was not put in, and asking for it must say so instead of finding an empty entry.
    EXPECT_FALSE(current->userInfo.contains("episodeId"));
    EXPECT_TRUE(current->eligibleForPrediction);
    EXPECT_EQ(current->contentAttributeSet->contentType, "public.item");
    EXPECT_EQ(current->contentAttributeSet->thumbnailData, (foundation::Data{1, 2, 3}));
    activity->resignCurrent();
    EXPECT_FALSE(UserActivity::currentActivity());
}
