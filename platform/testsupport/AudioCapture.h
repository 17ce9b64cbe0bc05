#pragma once
// What a program sends to its audio output, caught in a file instead of a sound card: a
// GStreamer sink description (for TUNORA_AUDIO_SINK) that writes 16-bit mono samples in
// time with the clock (appended, so each run of a sound adds to the file), and the loudest
// sample written so far. Silence is 0; a ringtone is far above.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

class AudioCapture {
public:
    explicit AudioCapture(std::string path) : path_(std::move(path)) {}

    // The sink: a null output in time with the clock whose samples end up in the file.
    std::string sinkDescription() const {
        return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=16000 "
               "! filesink sync=true append=true location=\"" +
               path_ + "\"";
    }

    // The absolute value of the loudest sample written so far (0: silence or nothing).
    int peak() const {
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i])) |
                static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1]) << 8));
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        return loudest;
    }

    // Bytes written so far.
    std::uintmax_t size() const {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        return in ? static_cast<std::uintmax_t>(in.tellg()) : 0;
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testsupport
