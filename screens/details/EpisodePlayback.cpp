/*
 * Moves, skips and downloads an episode on behalf of the screens that show it. Seek and skip first
 * ask isLoaded: a loaded episode is handed to the player and nothing is returned, any other gets a
 * new stored position that is saved at once and returned for the screen to show. Downloads are not
 * done here: a start is posted as a notification, a cancel or removal goes to the backend client.
 * The functions keep no state of their own; it lives in the player and in the episode object.
 */
#include "screens/details/EpisodePlayback.h"

#include <algorithm>
#include <cmath>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "playback/Player.h"
#include "screens/details/DetailsLog.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectID.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/Formatter.h"
#include "ui/AlertController.h"

namespace tunora::EpisodePlayback {

namespace {

// The episode must not be null here; both callers make sure of that first. The save follows at
// once, so each seek or skip costs one save of the context.
void storePosition(const EpisodePtr& episode, long long seconds) {
    episode->setValueForKey("lastPlayedPosition", static_cast<double>(seconds));
    EntityManager::sharedInstance().saveContext();
}

}  // namespace

// A `duration` that is not a string, a text that can't be parsed and a negative result all come
// out as 0, which the callers read as "length unknown".
long long lengthOfEpisode(const EpisodePtr& episode) {
    if (!episode) return 0;
    const auto duration = episode->valueForKey("duration");
    if (!duration.isString()) return 0;
    return std::max(0LL,
                    Formatter::totalSecondsForDurationString(duration.stringValue()).value_or(0));
}

// The cast drops the fraction: a stored 93.8 gives 93.
long long storedPosition(const EpisodePtr& episode) {
    if (!episode) return 0;
    return static_cast<long long>(episode->valueForKey("lastPlayedPosition").doubleValue());
}

// The total time counts as well as the id: while the player has the episode but still reports a
// total of 0, the episode is treated as not loaded, and a seek then only changes its stored
// position.
bool isLoaded(const EpisodePtr& episode) {
    if (!episode) return false;
    const auto current = Player::sharedInstance().currentEpisodeId();
    return current && *current == episode->valueForKey("id").stringValue() &&
           Player::totalTime() > 0;
}

long long effectiveLength(const EpisodePtr& episode) {
    return isLoaded(episode) ? Player::totalTime() : lengthOfEpisode(episode);
}

std::optional<long long> seekToFraction(const EpisodePtr& episode, double fraction,
                                        std::function<void()> done) {
    // NaN and infinity become 0 before the clamp, because std::clamp would let NaN through and
    // converting it to an integer is undefined. A fraction of 1.7 becomes 1.
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    if (isLoaded(episode)) {
        // With a total of 3600 seconds, a fraction of 0.25 seeks to second 900.
        const auto seconds = static_cast<long long>(fraction * double(Player::totalTime()));
        // `done` is moved into the callback and runs whatever result the seek reports.
        Player::seekToSeconds(seconds, [done = std::move(done)](bool) {
            if (done) done();
        });
        return std::nullopt;
    }
    std::optional<long long> stored;
    // A null episode ends up here too, with a length of 0, so nothing is stored and only `done`
    // runs.
    if (const auto length = lengthOfEpisode(episode); length > 0) {
        stored = static_cast<long long>(fraction * double(length));
        storePosition(episode, *stored);
    }
    if (done) done();
    return stored;
}

std::optional<long long> skip(const EpisodePtr& episode, long long delta) {
    if (!episode) return std::nullopt;
    if (isLoaded(episode)) {
        Player::skipSeconds(delta);
        return std::nullopt;
    }
    const auto length = lengthOfEpisode(episode);
    // Without a length the clamp below would have the range 0 to 0 and overwrite the stored
    // position with 0.
    if (length <= 0) return std::nullopt;
    // With a length of 1800, a stored 1790 and a delta of 30 give 1800; a stored 20 and a delta of
    // -30 give 0.
    const auto position = std::clamp(storedPosition(episode) + delta, 0LL, length);
    storePosition(episode, position);
    return position;
}

DownloadState downloadState(const EpisodePtr& episode) {
    if (!episode) return DownloadState::None;
    // Downloaded is asked first, so it wins if both flags are set.
    if (episode->valueForKey("downloaded").boolValue()) return DownloadState::Downloaded;
    if (episode->valueForKey("downloading").boolValue()) return DownloadState::Downloading;
    return DownloadState::None;
}

// The download state is not checked here; the caller asks downloadState first.
void startDownload(const EpisodePtr& episode, const void* sender) {
    if (!episode) return;
    foundation::NotificationCenter::defaultCenter().post("TNRStartDownloadNotification", sender,
                                                         PlayingInfo::playInfoForEpisode(episode));
}

void cancelDownload(const EpisodePtr& episode, bool removeFile) {
    if (!episode) return;
    RadioRestAPI::sharedInstance().cancelEpisodeDownloadForObjectIDString(
        episode->objectID().URIRepresentation(), removeFile);
}

void confirmDelete(const EpisodePtr& episode, std::function<void()> removed) {
    if (!episode) return;
    auto alert = ui::AlertController::create(foundation::LocalizedString("remove download?"),
                                             episode->valueForKey("title").stringValue(),
                                             ui::AlertControllerStyle::Alert);
    // The episode is bound here: a skip or the next episode may change the screen's own
    // active episode before the answer.
    alert->addAction(ui::AlertAction::create(
        foundation::LocalizedString("remove download"), ui::AlertActionStyle::Destructive,
        [episode, removed = std::move(removed)](ui::AlertAction&) {
            // `removed` runs as soon as cancelDownload returns.
            cancelDownload(episode, true);
            if (removed) removed();
        }));
    alert->addAction(ui::AlertAction::create(foundation::LocalizedString("tnr_btn_cancel"),
                                             ui::AlertActionStyle::Cancel));
    AppFeedback::sharedInstance().presentAlertController(alert);
}

}  // namespace tunora::EpisodePlayback
