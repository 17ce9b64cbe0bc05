// What the player tells the system about plays: a play-media donation and a current user
// activity after every switch, and the upcoming episodes of the favourite podcasts.
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "playback/Player.h"
#include "services/Interaction.h"
#include "services/UpcomingMediaManager.h"
#include "services/UserActivity.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"

namespace tunora {
namespace {
using foundation::Value;

// The function-local static is built at the first call and reused by every later one, so the
// logger does not depend on the initialisation order of other globals.
const foundation::Logger& playerSuggestionsLog() {
    static const foundation::Logger l("de.tunora.tunora", "Player");
    return l;
}

constexpr double kArtworkLength = 200;

// The logo as the system's artwork: its longer side 200, JPEG at full quality. Nothing
// without logo data or when it does not decode.
std::optional<services::Image> artworkFromLogo(const Value& logo) {
    if (!logo.isData() || logo.data().empty()) return std::nullopt;
    auto image = ui::Image::decode(logo.data());
    if (!image.ok()) return std::nullopt;
    auto scaled = UIImageRadio::imageForLength(*image.value(), kArtworkLength, 1);
    // Scaling and encoding can fail as well, and both failures end in nullopt. The caller then
    // donates the item without artwork instead of dropping the donation.
    if (!scaled) return std::nullopt;
    auto jpeg = scaled->jpegData(1.0);
    if (!jpeg.ok()) return std::nullopt;
    return services::Image::imageWithImageData(std::move(jpeg.value()));
}

// Decides between the podcast and the station variant of the media type, the shortcut kind and the
// web path. The type is read from the station dictionary, so both donations classify an item
// alike.
bool isPodcastStation(const Value& station) {
    return station["type"].integerValue() == Player::kTypePodcast;
}
}  // namespace

// Wraps the station as the single media item of a play intent and donates it as an interaction.
// The outcome is only logged, so a failed donation has no effect on playback.
void Player::donatePlayRequestForStation(const Value& station) {
    const bool podcast = isPodcastStation(station);
    services::MediaItem item;
    item.identifier = station["subdomain"].stringValue();
    item.title = station["name"].stringValue();
    item.type =
        podcast ? services::MediaItemType::PodcastShow : services::MediaItemType::MusicStation;
    item.artwork = artworkFromLogo(station["logo175Data"]);
    services::PlayMediaIntent intent;
    intent.mediaItems = {std::move(item)};
    intent.playShuffled = false;
    intent.playbackRepeatMode = services::PlaybackRepeatMode::None;
    intent.resumePlayback = false;
    intent.shortcutAvailability = podcast ? services::ShortcutAvailabilityOptionSleepPodcasts
                                          : services::ShortcutAvailabilityOptionSleepMusic;
    services::Interaction interaction(std::move(intent), std::nullopt);
    const std::string name = station["name"].stringValue();
    // The completion captures the name by value because it may run after this function has
    // returned, when the station reference could be gone.
    interaction.donateInteractionWithCompletion([name](std::optional<foundation::Error> error) {
        if (error)
            playerSuggestionsLog().debug(foundation::stringWithFormat(
                "Problem donating play intent: %@", {error->description()}));
        else
            playerSuggestionsLog().debug(
                foundation::stringWithFormat("Donated play intent: %@", {name}));
    });
}

// Describes the play as a user activity and makes it the current one. Search, handoff and
// prediction read the same object, so everything needed to start the item again has to be in its
// userInfo.
void Player::donatePlayShortcutForStation(const Value& station,
                                          std::optional<std::string> episodeId) {
    const bool podcast = isPodcastStation(station);
    const std::string name = station["name"].stringValue();
    const std::string subdomain = station["subdomain"].stringValue();
    auto activity = std::make_shared<services::UserActivity>(PlayStationActivityType);
    activity->eligibleForSearch = true;
    activity->eligibleForHandoff = true;
    activity->eligibleForPublicIndexing = true;
    activity->eligibleForPrediction = true;
    activity->title = name;
    activity->suggestedInvocationPhrase = name;
    // Podcasts live under "p" and stations under "s": a podcast with subdomain "abc" gives the
    // base URL followed by "/p/abc".
    activity->webpageURL = foundation::stringWithFormat(
        "%@%@/%@", {TNRAppDelegate::sharedInstance().baseWebURL(), podcast ? "p" : "s", subdomain});
    Value info = Value::dictionary({{"stationName", name}});
    // The episode id is present only when an episode was played, so a reader of userInfo has to
    // accept its absence.
    if (episodeId) info.set("episodeId", *episodeId);
    // Tests the original value, not the converted string, so a station without a textual subdomain
    // gets no key at all instead of an empty one.
    if (station["subdomain"].isString()) info.set("stationSubdomain", subdomain);
    activity->userInfo = std::move(info);
    services::SearchableItemAttributeSet attributes(services::kUTTypeItem);
    attributes.contentDescription = foundation::Bundle::mainBundle().localizedStringForKey(
        "Show suggested station", "Show suggested station");
    attributes.title = name;
    // The thumbnail takes the stored logo bytes as they are, without the scaling and JPEG step of
    // artworkFromLogo.
    if (const Value& logo = station["logo175Data"]; logo.isData())
        attributes.thumbnailData = logo.data();
    activity->contentAttributeSet = std::move(attributes);
    // The member keeps the activity alive after this function returns and replaces the one from
    // the previous switch.
    activity_ = activity;
    activity_->becomeCurrent();
}

// Builds one play intent per latest episode, at most ten requested, and hands the whole list to
// the system in one call.
void Player::updateSystemUpcomingContentSuggestions() {
    auto& entities = EntityManager::sharedInstance();
    std::vector<services::PlayMediaIntent> intents;
    const auto episodes = entities.listLatestEpisodesCount(10);
    // Captures by reference, which holds because both ways of running it below finish before this
    // function goes on.
    auto build = [&] {
        for (const auto& e : episodes) {
            if (!e) continue;
            const auto podcast = e->objectValueForKey("station");
            // An episode without its podcast still yields an intent, with no artwork and a
            // container that has only its type.
            const auto artwork =
                podcast ? artworkFromLogo(podcast->valueForKey("logo175x175Data")) : std::nullopt;
            services::MediaItem item;
            // The episode is identified by its id.
            item.identifier = e->valueForKey("id").stringValue();
            item.title = e->valueForKey("title").stringValue();
            item.type = services::MediaItemType::PodcastEpisode;
            item.artwork = artwork;
            services::MediaItem container;
            if (podcast) {
                container.identifier = podcast->valueForKey("subdomain").stringValue();
                container.title = podcast->valueForKey("name").stringValue();
            }
            container.type = services::MediaItemType::PodcastShow;
            container.artwork = artwork;
            services::PlayMediaIntent intent;
            intent.mediaItems = {std::move(item)};
            intent.mediaContainer = std::move(container);
            intent.playShuffled = false;
            intent.playbackRepeatMode = services::PlaybackRepeatMode::None;
            intent.resumePlayback = false;
            intent.playbackQueueLocation = services::PlaybackQueueLocation::Unknown;
            intent.shortcutAvailability = services::ShortcutAvailabilityOptionSleepPodcasts;
            intents.push_back(std::move(intent));
        }
    };
    // The episodes are managed objects, so their values are read on the queue of the main context.
    // Without a context the block runs directly.
    if (auto context = entities.mainContext())
        context->performAndWait(build);
    else
        build();
    auto& manager = services::UpcomingMediaManager::sharedManager();
    manager.setPredictionMode(services::UpcomingMediaPredictionMode::OnlyPredictSuggestedIntents,
                              services::MediaItemType::PodcastEpisode);
    manager.setSuggestedMediaIntents(intents);
}

}  // namespace tunora
