#pragma once
// The seek, skip and stored-position rules of an episode shown on a player or episode
// screen, and the paths of its download button. An episode the player holds (its current
// episode with a positive total time) moves the player; any other only changes its stored
// `lastPlayedPosition`, saved through the main context, and never starts playback.
#include <functional>
#include <memory>
#include <optional>

namespace store {
class ManagedObject;
}

namespace tunora::EpisodePlayback {

using EpisodePtr = std::shared_ptr<store::ManagedObject>;

// Seconds of the episode's `duration` text; 0 when it is missing or unreadable.
long long lengthOfEpisode(const EpisodePtr& episode);
// The integer part of its `lastPlayedPosition`.
long long storedPosition(const EpisodePtr& episode);
// The player holds this episode and knows its length.
bool isLoaded(const EpisodePtr& episode);
// The length a position is measured against: the player's total for a loaded episode, else
// the episode's own length.
long long effectiveLength(const EpisodePtr& episode);

// Seeks to `fraction` (0...1) of the episode. `done` runs once the player finished its seek
// or the position is stored; with a length of 0 nothing is stored (a stored position would
// be lost) and `done` runs at once. Answers the stored position of an episode not loaded.
std::optional<long long> seekToFraction(const EpisodePtr& episode, double fraction,
                                        std::function<void()> done);
// Skips by `delta` seconds, clamped to 0...length. Answers the stored position of an episode
// not loaded; nothing when the player moved or the length is 0.
std::optional<long long> skip(const EpisodePtr& episode, long long delta);

// --- the download button ---
enum class DownloadState { None, Downloading, Downloaded };
DownloadState downloadState(const EpisodePtr& episode);
// Starts the download of an episode neither downloaded nor downloading (the backend client
// observes the request); `sender` is the notification's object.
void startDownload(const EpisodePtr& episode, const void* sender);
// Cancels a running download or removes a downloaded file of this episode.
void cancelDownload(const EpisodePtr& episode, bool removeFile);
// Asks whether to remove the downloaded file; the answer acts on this episode, whatever the
// screen shows by then. `removed` runs after the removal.
void confirmDelete(const EpisodePtr& episode, std::function<void()> removed);

}  // namespace tunora::EpisodePlayback
