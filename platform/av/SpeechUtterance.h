#pragma once
// A text to speak, with its rate (0 slowest, 0.5 normal, 1 fastest) and language.
#include <string>

namespace av {

class SpeechUtterance {
public:
    static constexpr float MinimumSpeechRate = 0.0f;
    static constexpr float DefaultSpeechRate = 0.5f;
    static constexpr float MaximumSpeechRate = 1.0f;

    explicit SpeechUtterance(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    float rate() const { return rate_; }
    void setRate(float rate) { rate_ = rate; }
    // BCP 47 ("en-US"); empty for English.
    const std::string& voiceLanguage() const { return voiceLanguage_; }
    void setVoiceLanguage(std::string language) { voiceLanguage_ = std::move(language); }

private:
    std::string text_;
    float rate_ = DefaultSpeechRate;
    std::string voiceLanguage_;
};

}  // namespace av
