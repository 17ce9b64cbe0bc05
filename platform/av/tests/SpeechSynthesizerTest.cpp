/*
 * Checks the speech synthesizer's static mappings, then runs real synthesis with two utterances of
 * the same text. The recorder notes the sample count for each utterance, and the test waits on the
 * main run loop until both finish handlers have run before it compares them.
 */
#include "av/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "foundation/RunLoop.h"

using av::SpeechSynthesizer;
using av::SpeechUtterance;

TEST(SpeechSynthesizer, RateAndLanguageMapping) {
    EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(0.5f), 175);
    EXPECT_LT(SpeechSynthesizer::wordsPerMinute(0.0f), SpeechSynthesizer::wordsPerMinute(0.5f));
    EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(1.0f), 350);
    // A rate above 1 gives the same speed as 1, so 7.0 maps to 350 words per minute.
    EXPECT_EQ(SpeechSynthesizer::wordsPerMinute(7.0f), 350);
    EXPECT_EQ(SpeechSynthesizer::voiceNameForLanguage("en-US"), "en-us");
    EXPECT_EQ(SpeechSynthesizer::voiceNameForLanguage(""), "en");
    // A tag with characters that do not belong in a language code falls back to "en", as the empty
    // tag does.
    EXPECT_EQ(SpeechSynthesizer::voiceNameForLanguage("de; rm -rf"), "en");
}

TEST(SpeechSynthesizer, SpeaksInOrderAndFasterRateGivesShorterAudio) {
    SpeechSynthesizer synth;
    std::mutex m;
    std::vector<std::pair<std::string, std::size_t>> recorded;
    int sampleRate = 0;
    // The recorder writes under the lock, and the test takes the same lock before it reads the
    // results.
    synth.setRecorderForTesting(
        [&](const SpeechUtterance& u, const std::vector<int16_t>& pcm, int rate) {
            std::lock_guard lock(m);
            recorded.emplace_back(u.text(), pcm.size());
            sampleRate = rate;
        });
    int finished = 0;
    synth.setDidFinishHandler([&](const SpeechUtterance&) { ++finished; });
    const std::string text = "Resetting internal player";
    SpeechUtterance slow(text);
    slow.setRate(0.3f);
    slow.setVoiceLanguage("en-US");
    SpeechUtterance fast(text);
    fast.setRate(0.9f);
    synth.speakUtterance(slow);
    synth.speakUtterance(fast);
    EXPECT_TRUE(synth.isSpeaking());
    // Waits up to 20 seconds. The handlers count while this loop runs, so without it the test
    // would compare results too early.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished == 2; }, 20));
    std::lock_guard lock(m);
    // Asserted rather than expected, because the lines below index both entries.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_GT(sampleRate, 8000);
    EXPECT_GT(recorded[0].second, static_cast<std::size_t>(sampleRate) / 2);  // > 0.5 s of speech
    EXPECT_LT(recorded[1].second, recorded[0].second * 3 / 4);
    EXPECT_FALSE(synth.isSpeaking());
}
