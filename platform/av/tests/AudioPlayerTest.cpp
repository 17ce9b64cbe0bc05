// Local sound files through GStreamer on a fake sink in real time: Core Audio Format files
// with linear PCM are played (and looped), broken or unsupported ones refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "av/AudioPlayer.h"
#include "av/Player.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"

namespace {

// Appends the high byte first, since the numbers in a CAF header are big-endian: 0x0102 becomes
// the bytes 01 02. put32 and put64 split their value into halves and end up here, so this is the
// one place that fixes the byte order.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v >> 32));
    put32(out, static_cast<std::uint32_t>(v & 0xffffffff));
}

// A CAF file: `seconds` of a 440 Hz tone, 16-bit little-endian mono at 8000 Hz.
std::string caf(double seconds, const char* format = "lpcm", std::uint32_t bits = 16) {
    // The samples go low byte first, unlike the header fields, to match the little-endian flag
    // written below. 0.3 s gives 2400 frames and so 4800 bytes.
    std::string pcm;
    const int frames = static_cast<int>(8000 * seconds);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 8000));
        pcm += static_cast<char>(v & 0xff);
        pcm += static_cast<char>((v >> 8) & 0xff);
    }
    std::string out = "caff";
    put16(out, 1);
    put16(out, 0);
    out += "desc";
    // Size of the description that follows: 8 bytes of rate, the 4-character format, then five
    // 32-bit fields, 8 + 4 + 20 = 32. A `format` of another length would shift the rest of the
    // file.
    put64(out, 32);
    double rate = 8000;
    std::uint64_t raw;
    // The rate is stored as a 64-bit float; copying its bits into an integer lets put64 write them
    // in big-endian order.
    std::memcpy(&raw, &rate, sizeof raw);
    put64(out, raw);
    out += format;
    put32(out, 2);  // little endian
    put32(out, bits / 8);
    put32(out, 1);
    put32(out, 1);
    put32(out, bits);
    out += "data";
    // The chunk size counts the 4-byte edit count written next as well as the samples: 4804 for
    // 0.3 s.
    put64(out, 4 + pcm.size());
    put32(out, 0);
    return out + pcm;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TUNORA_AUDIO_SINK"))
            av::Player::setDefaultAudioSink("fakesink sync=true");
    }
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // a player can open it.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Turns the main loop while it waits, up to 15 s, so a missing event fails the test instead of
    // hanging it.
    bool waitFor(const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 15);
    }
    testsupport::TempDir dir;
};

TEST_F(AudioPlayerTest, PlaysACafFileAndLoops) {
    auto player = av::AudioPlayer::initWithContentsOfFile(write("tone.caf", caf(0.3)));
    ASSERT_TRUE(player) << player.error().message;
    auto p = player.value();
    EXPECT_NEAR(p->duration(), 0.3, 1e-6);
    // Empty until the handler runs, which tells "not called yet" from "called with false".
    std::optional<bool> finished;
    p->setFinishedHandler([&](bool ok) { finished = ok; });
    p->setNumberOfLoops(1);
    ASSERT_TRUE(p->play());
    ASSERT_TRUE(waitFor([&] { return p->isPlaying(); }));
    ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    // One loop means one repeat after the first run, hence two runs.
    EXPECT_EQ(p->completedRuns(), 2);
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(AudioPlayerTest, StopEndsAnEndlessLoopWithoutAFinish) {
    auto p = av::AudioPlayer::initWithContentsOfFile(write("tone.caf", caf(0.2))).value();
    bool finished = false;
    p->setFinishedHandler([&](bool) { finished = true; });
    p->setNumberOfLoops(-1);
    ASSERT_TRUE(p->play());
    ASSERT_TRUE(waitFor([&] { return p->completedRuns() >= 2; }));
    EXPECT_TRUE(p->isPlaying());
    p->stop();
    EXPECT_FALSE(p->isPlaying());
    // The condition never holds, so the loop turns for the whole 0.3 s, longer than one 0.2 s run:
    // a finish reported late would still be caught.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(finished);
}

TEST_F(AudioPlayerTest, UnusableFilesAreRefused) {
    std::string truncated = caf(0.2);
    // The header up to the data chunk takes 8 + 44 = 52 bytes, so 60 cuts through the middle of
    // that chunk's size field.
    truncated.resize(60);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"compressed.caf", caf(0.1, "aac ")},
        {"odd-bits.caf", caf(0.1, "lpcm", 12)},
        {"truncated.caf", truncated},
        {"empty.caf", std::string()},
        {"header-only.caf", std::string("caff\0\1\0\0", 8)},
    };
    // The header-only case passes its length of 8 because the literal holds NUL bytes, at the
    // first of which a plain C string would end.
    for (const auto& c : cases)
        EXPECT_FALSE(av::AudioPlayer::initWithContentsOfFile(write(c.name, c.bytes))) << c.name;
    EXPECT_FALSE(av::AudioPlayer::initWithContentsOfFile(dir.path() + "/missing.caf"));
}

TEST_F(AudioPlayerTest, AnUndecodableFileEndsFailed) {
    // Unlike the broken CAF files, this one gets past creation; its failure arrives through the
    // finished handler as false.
    auto p =
        av::AudioPlayer::initWithContentsOfFile(write("noise.wav", std::string(4096, 'x'))).value();
    std::optional<bool> finished;
    p->setFinishedHandler([&](bool ok) { finished = ok; });
    p->play();
    ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(p->isPlaying());
}

}  // namespace
