#pragma once
// Speaks utterances one after another with espeak-ng, off the main thread. The audio goes
// to the player's default sink, or to a recorder set by tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "av/SpeechUtterance.h"

namespace av {

class SpeechSynthesizer {
public:
    // Receives each utterance's audio (mono, 16-bit) on a worker thread.
    using Recorder = std::function<void(const SpeechUtterance& utterance,
                                        const std::vector<std::int16_t>& samples, int sampleRate)>;

    SpeechSynthesizer();
    ~SpeechSynthesizer();
    SpeechSynthesizer(const SpeechSynthesizer&) = delete;
    SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

    void speakUtterance(const SpeechUtterance& utterance);
    // Drops utterances not yet started; returns whether any were dropped.
    bool stopSpeaking();
    bool isSpeaking() const;
    // Runs on the main run loop after each utterance.
    void setDidFinishHandler(std::function<void(const SpeechUtterance&)> handler);

    void setRecorderForTesting(Recorder recorder);

    // espeak-ng's words per minute for a rate.
    static int wordsPerMinute(float rate);
    // espeak-ng's voice name for a language ("en-US" gives "en-us"; empty gives "en").
    static std::string voiceNameForLanguage(const std::string& language);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace av
