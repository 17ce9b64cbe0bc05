#pragma once
// The audio player: plays one PlayerItem at a time on GStreamer. All calls and all
// reports (key-value changes, time observers, seek completions, notifications) happen
// on the main run loop; network work never blocks it. Observable key paths: "rate",
// "timeControlStatus", "currentItem", "volume".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace av {

class PlayerItem;
class KeyValueObserver;

class Player {
public:
    enum class TimeControlStatus { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };

    // Reasons for waiting.
    static constexpr const char* WaitingToMinimizeStallsReason =
        "AVPlayerWaitingToMinimizeStallsReason";
    static constexpr const char* WaitingWhileEvaluatingBufferingRateReason =
        "AVPlayerWaitingWhileEvaluatingBufferingRateReason";
    static constexpr const char* WaitingWithNoItemToPlayReason =
        "AVPlayerWaitingWithNoItemToPlayReason";

    // The output: a GStreamer sink description ("autoaudiosink", "fakesink sync=true").
    // TUNORA_AUDIO_SINK overrides the default, which is "autoaudiosink".
    static void setDefaultAudioSink(std::string description);
    static std::string defaultAudioSink();
    // Starts the media framework (its plugin registry, the playback elements and the chain of
    // a network stream, see prepareStreamChain) on a worker, so that the first item does not
    // wait for it on the main loop nor on its own threads.
    static void prepareEngine();
    // Loads on a worker, once per process, what a network stream's first run would load on its
    // own threads between its first data and its first sound. Also asked for by a play, for a
    // play that comes before the engine's preparation has got there.
    static void prepareStreamChain();

    Player();
    explicit Player(std::shared_ptr<PlayerItem> item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const std::shared_ptr<PlayerItem>& currentItem() const;
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);

    // play() sets the rate to defaultRate(); pause() sets it to 0.
    void play();
    void pause();
    float rate() const;
    // A rate other than 1 keeps the pitch. Seekable items only; a live stream plays at 1.
    void setRate(float rate);
    float defaultRate() const { return defaultRate_; }
    void setDefaultRate(float rate) { defaultRate_ = rate; }

    // Output volume of this player, 0 to 1 (observable as "volume"); the system's own
    // volume is left alone.
    float volume() const { return volume_; }
    void setVolume(float volume);

    TimeControlStatus timeControlStatus() const;
    // One of the reasons above while waiting, else empty.
    std::string reasonForWaitingToPlay() const;
    bool automaticallyWaitsToMinimizeStalling() const;
    void setAutomaticallyWaitsToMinimizeStalling(bool waits);
    bool allowsExternalPlayback() const { return allowsExternalPlayback_; }
    void setAllowsExternalPlayback(bool allows) { allowsExternalPlayback_ = allows; }

    // Seconds on the current item's timeline (0 without item).
    double currentTime() const;
    // Completes with true when the seek finished, false when a later seek or another item
    // superseded it. Never completes without a current item. A live stream completes at
    // once without moving.
    // `thenPlays`: the completion plays. An item that has not started yet, asked for the start
    // it starts from, then starts its sound as soon as it is ready, without waiting for the
    // completion to run on the main loop. A pause, a play, another seek or another item ends
    // that, and so does a completion that does not play (what already sounds pauses again).
    void seekToTime(double seconds, std::function<void(bool finished)> completion = {},
                    bool thenPlays = false);

    using TimeObserverToken = std::uint64_t;
    // Calls the block every `interval` seconds of playback and when playback starts.
    TimeObserverToken addPeriodicTimeObserverForInterval(double interval,
                                                         std::function<void(double time)> block);
    void removeTimeObserver(TimeObserverToken token);

    void addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath,
                     bool initial = false);
    void removeObserver(const KeyValueObserver* observer, std::string_view keyPath);

    // Output sink of this player. A playing item moves to it at once (a paused one when it
    // plays again); items attached afterwards start on it.
    void setAudioSink(std::string description);
    const std::string& audioSink() const { return audioSink_; }

    struct Impl;

private:
    float defaultRate_ = 1.0f;
    float volume_ = 1.0f;
    bool allowsExternalPlayback_ = true;
    std::string audioSink_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace av
