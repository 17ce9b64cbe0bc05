#pragma once
// One thing to play: an asset, its loading status and error, its timeline and buffer
// state. Observable key paths: "status", "playbackBufferEmpty", "playbackLikelyToKeepUp",
// "playbackBufferFull" (see KeyValueObserver). Played by at most one Player at a time.
//
// How failures show:
// - Before the item became ready, any error makes its status Failed (with error()).
// - After it became ready, a source or network failure (connection lost -1005, network
//   time-out -1001, ...) leaves the status ReadyToPlay, posts
//   FailedToPlayToEndTimeNotification with the error, and ends the run: buffer empty, not
//   likely to keep up, the player's rate 0 and time control Paused. The media pipeline's
//   own failure (-16830: decoder, demuxer, stream format) makes the status Failed at any
//   time. So a failure ladder that acts on the status sees failed items, and a reconnect
//   that acts on the notification sees broken runs.
// - A started live stream whose output runs dry (the source froze) shows as buffer
//   empty, not likely to keep up, and the player waits to minimise stalls; it plays again
//   once a cushion of about 1.5 s is buffered. A source that sends nothing for
//   networkTimeout() seconds ends with -1001. A server that closes the connection ends the
//   run with -1005 once the audio before the end has played out, or at once while the item
//   refills; while the player is paused, when it is asked to play again.
// - Stream titles reach the outputs coalesced: at most one delivery per quarter second
//   with the latest value of each key; repeats, texts over 4,080 bytes and texts with control
//   characters are dropped.
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/Result.h"

namespace av {

class URLAsset;
class KeyValueObserver;
class PlayerItemMetadataOutput;
class Player;

class PlayerItem {
public:
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    // Posted on the default centre with the item as sender.
    static constexpr const char* DidPlayToEndTimeNotification =
        "PlayerItemDidPlayToEndTimeNotification";
    // User info: FailedToPlayToEndTimeErrorKey = the error's complete description
    // (foundation::Error::completeDescription).
    static constexpr const char* FailedToPlayToEndTimeNotification =
        "PlayerItemFailedToPlayToEndTimeNotification";
    static constexpr const char* FailedToPlayToEndTimeErrorKey =
        "PlayerItemFailedToPlayToEndTimeErrorKey";

    // Seconds a connected source may stay silent before the run ends with a network
    // time-out (default 60); applies to items attached afterwards.
    static void setNetworkTimeout(double seconds);
    static double networkTimeout();

    explicit PlayerItem(std::shared_ptr<URLAsset> asset);
    ~PlayerItem();
    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::shared_ptr<URLAsset>& asset() const;
    Status status() const;
    // Set when the status is Failed.
    const std::optional<foundation::Error>& error() const;
    // Seconds on the item's timeline.
    double currentTime() const;
    // Seconds; NaN while unknown and for live streams.
    double duration() const;
    bool isPlaybackBufferEmpty() const;
    bool isPlaybackLikelyToKeepUp() const;
    bool isPlaybackBufferFull() const;

    void addOutput(std::shared_ptr<PlayerItemMetadataOutput> output);
    void removeOutput(const std::shared_ptr<PlayerItemMetadataOutput>& output);

    // The observer is held weakly; `initial` reports the current value at once.
    void addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath,
                     bool initial = false);
    void removeObserver(const KeyValueObserver* observer, std::string_view keyPath);

    struct Impl;

private:
    friend class Player;
    std::shared_ptr<Impl> impl_;
};

}  // namespace av
