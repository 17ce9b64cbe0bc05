#pragma once
// Plays a local sound file (an alarm or notification sound): Core Audio Format files with
// linear PCM, and whatever else GStreamer decodes. Loops on request; tells a handler when it
// finished. Output through the player's default audio sink. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"

namespace av {

class AudioPlayer {
public:
    // Reads the file at once: an error when it is missing or not a sound we can play.
    static foundation::Result<std::shared_ptr<AudioPlayer>> initWithContentsOfFile(
        const std::string& path);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Extra runs after the first; negative: until stopped.
    void setNumberOfLoops(int loops) { loops_ = loops; }
    int numberOfLoops() const { return loops_; }
    // Seconds of one run (0 when unknown until played).
    double duration() const;

    // Starts from the beginning; false when the output could not be set up.
    bool play();
    void stop();
    // True from the moment sound flows until the last run ends or stop().
    bool isPlaying() const;
    // Runs that reached their end so far.
    int completedRuns() const;
    // Told once when the last run ended (true) or playback failed (false); not on stop().
    void setFinishedHandler(std::function<void(bool successfully)> handler);

    struct Impl;

private:
    AudioPlayer();
    int loops_ = 0;
    std::shared_ptr<Impl> impl_;
};

}  // namespace av
