/*
 * Serves generated audio over HTTP on a loopback port so that player tests need no outside
 * network. The constructor builds the fixtures with GStreamer, loads them into memory, registers
 * the routes and returns once the server thread is running. The live routes share one paced
 * sender, which loops a short clip in real time, weaves in ICY metadata when asked and can end the
 * stream early. That sender also records the request headers, which a test can read back while the
 * server runs. Titles and recorded headers cross threads under one mutex.
 */
#pragma once
// A loopback HTTP server for the player tests: live MP3 and AAC streams with ICY titles,
// an episode file with ranges, plain playlists, and faults (404, 500, a dropped stream).
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/FreePort.h"

namespace avtest {

// Audio made once per run with GStreamer's own tools.
inline std::string makeFixture(const std::string& name, const std::string& pipeline) {
    // Files are kept in the test binary directory and looked up by name, so a changed pipeline
    // needs a new name or a removed file to take effect.
    const std::string path = std::string(TEST_BINARY_DIR) + "/" + name;
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so tellg() is its size. A file of 1000 bytes or fewer is
    // taken as a failed earlier attempt and made again.
    if (probe && probe.tellg() > 1000) return path;
    const std::string cmd = "gst-launch-1.0 -q " + pipeline + " ! filesink location=" + path;
    // On failure the path is empty, and readFile() then yields an empty string.
    if (std::system(cmd.c_str()) != 0) return {};
    return path;
}

// 20 s of MP3 at 64 kbit/s with ID3 title, artist and album.
inline std::string episodeMp3() {
    // 860 buffers of 1024 samples at 44100 Hz last about 19.97 s. The injected tags travel down
    // the pipeline and id3v2mux writes them as the ID3 header.
    return makeFixture("episode-id3.mp3",
                       "audiotestsrc num-buffers=860 samplesperbuffer=1024 wave=sine freq=440 ! "
                       "audio/x-raw,rate=44100,channels=2 ! "
                       "lamemp3enc target=bitrate bitrate=64 cbr=true ! "
                       "taginject tags=title=EpisodeOne,artist=TestArtist,album=TestAlbum ! "
                       "id3v2mux");
}

// 215 buffers of 1024 samples at 44100 Hz give about 5 s, which live() repeats. The constant 64
// kbit/s has to match kBytesPerSecond, or the sender's pace would no longer be real time.
inline std::string loopMp3() {
    return makeFixture("loop.mp3",
                       "audiotestsrc num-buffers=215 samplesperbuffer=1024 wave=sine freq=330 ! "
                       "audio/x-raw,rate=44100,channels=2 ! "
                       "lamemp3enc target=bitrate bitrate=64 cbr=true");
}

// ADTS puts a header on every AAC frame, so the bytes can be streamed without a container and a
// decoder can find its place again where the clip wraps round.
inline std::string loopAac() {
    return makeFixture("loop.aac",
                       "audiotestsrc num-buffers=215 samplesperbuffer=1024 wave=sine freq=550 ! "
                       "audio/x-raw,rate=44100,channels=2 ! avenc_aac bitrate=64000 ! aacparse ! "
                       "audio/mpeg,stream-format=adts");
}

// Opened in binary mode so that audio bytes arrive unchanged. A file that cannot be opened gives
// an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A loopback port with nobody listening.
inline int closedPort() { return testsupport::freeLoopbackPort(); }

class StreamServer {
public:
    // Audio bytes between two metadata blocks. At 8000 bytes per second a block comes every half
    // second, which bounds how long a new title waits within the audio.
    static constexpr std::size_t kMetaInt = 4000;
    static constexpr std::size_t kBytesPerSecond = 8000;  // 64 kbit/s

    StreamServer() {
        mp3_ = readFile(loopMp3());
        aac_ = readFile(loopAac());
        episode_ = readFile(episodeMp3());
        server_.Get("/live.mp3", [this](const httplib::Request& req, httplib::Response& res) {
            live(req, res, mp3_, "audio/mpeg", -1);
        });
        server_.Get("/live.aac", [this](const httplib::Request& req, httplib::Response& res) {
            live(req, res, aac_, "audio/aac", -1);
        });
        // Ends after three seconds' worth of audio, 24000 bytes. Since the first second is sent
        // ahead, the break comes about two seconds after the start.
        server_.Get("/drop.mp3", [this](const httplib::Request& req, httplib::Response& res) {
            live(req, res, mp3_, "audio/mpeg", static_cast<long long>(kBytesPerSecond * 3));
        });
        // The whole body is set and httplib cuts it to the requested range itself, so no range
        // code is needed here.
        server_.Get("/episode.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(episode_, "audio/mpeg");
        });
        server_.Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server_.Get("/broken.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        // The entry is an absolute URL. url() is called when a request comes in, by which time
        // port_ is known.
        server_.Get("/station.m3u", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("#EXTM3U\n#EXTINF:-1,Test Radio\n" + url("/live.mp3") + "\n",
                            "audio/x-mpegurl");
        });
        // File1 must be chosen by its number and resolved against the playlist's address, giving
        // /live.aac. A parser that takes the first entry listed ends at /missing.mp3 and its 404.
        server_.Get("/station.pls", [](const httplib::Request&, httplib::Response& res) {
            // Relative entry, listed after the second one.
            res.set_content(
                "[playlist]\nNumberOfEntries=2\nFile2=/missing.mp3\nFile1=live.aac\n"
                "Title1=Test Radio\nVersion=2\n",
                "audio/x-scpls");
        });
        // Binding comes before the thread starts, so the port is fixed and url() works as soon as
        // the constructor returns. The wait below makes sure that stop() finds a running server.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~StreamServer() {
        // The flag must be set before the join. The live senders have no end of their own, and the
        // server thread cannot finish while one is still running. A sender sees the flag within
        // about 50 ms.
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // The path must begin with a slash.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Takes effect on open streams too: each one compares titles at its next metadata block.
    void setTitle(const std::string& title) {
        std::lock_guard lock(mutex_);
        title_ = title;
    }
    std::string lastUserAgent() const {
        std::lock_guard lock(mutex_);
        return lastUserAgent_;
    }
    // Answers for the latest request to a live route; the episode, playlist and fault routes
    // record nothing. The name must be spelled as the client sent it, since the map compares case.
    // A header that was not sent gives an empty string.
    std::string lastHeader(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = lastHeaders_.find(name);
        return it == lastHeaders_.end() ? std::string() : it->second;
    }

private:
    // Close-delimited like a shoutcast server: a second of audio at once, then real time.
    void live(const httplib::Request& req, httplib::Response& res, const std::string& audio,
              const char* type, long long dropAfter) {
        {
            // Held just for this block, so that the long-running sender does not keep tests from
            // reading or setting values. Clearing first drops headers of the previous request.
            std::lock_guard lock(mutex_);
            lastUserAgent_ = req.get_header_value("User-Agent");
            lastHeaders_.clear();
            for (const auto& [k, v] : req.headers) lastHeaders_[k] = v;
        }
        // Metadata is mixed in just for clients that ask, because others would decode it as audio.
        const bool icy = req.get_header_value("Icy-MetaData") == "1";
        if (icy) res.set_header("icy-metaint", std::to_string(kMetaInt));
        res.set_header("icy-name", "Test Radio");
        // Shared with the provider, which httplib calls again and again after live() has returned.
        auto state = std::make_shared<LiveState>();
        res.set_content_provider(
            type, [this, &audio, icy, dropAfter, state](size_t, httplib::DataSink& sink) {
                if (stopping_) return false;
                // A zero time point means not started, so the clock runs from the first send and
                // not from the request.
                if (state->start.time_since_epoch().count() == 0) {
                    state->start = std::chrono::steady_clock::now();
                }
                const auto elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - state->start)
                        .count();
                // The extra 1.0 is the opening burst: 8000 bytes are allowed at time zero, and
                // 12000 after half a second. They leave in pieces of up to 1000 bytes.
                const auto allowed = static_cast<long long>((elapsed + 1.0) * kBytesPerSecond);
                // Ahead of real time: nothing is written, but returning true keeps the stream open
                // and httplib calls again.
                if (state->sent >= allowed) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return true;
                }
                // A negative dropAfter means no drop. Returning false breaks off the response.
                if (dropAfter >= 0 && state->sent >= dropAfter) return false;
                std::string out;
                std::size_t n = std::min<std::size_t>(1000, allowed - state->sent);
                while (n > 0) {
                    std::size_t chunk = n;
                    // Stops the chunk at the metadata boundary. With 3500 bytes since the last
                    // block and 1000 to send, 500 go out, then the block, then the other 500.
                    if (icy) chunk = std::min(chunk, kMetaInt - state->sinceMeta);
                    for (std::size_t i = 0; i < chunk; ++i) {
                        out += audio[state->pos];
                        state->pos = (state->pos + 1) % audio.size();
                    }
                    n -= chunk;
                    // Counts audio alone. Metadata bytes are left out, so they do not slow the
                    // audio down.
                    state->sent += static_cast<long long>(chunk);
                    state->sinceMeta += chunk;
                    if (icy && state->sinceMeta == kMetaInt) {
                        state->sinceMeta = 0;
                        out += metadataBlock(*state);
                    }
                }
                return sink.write(out.data(), out.size());
            });
    }

    // Progress of one response. It needs no lock, since a single connection's provider calls come
    // one after another.
    struct LiveState {
        std::chrono::steady_clock::time_point start{};
        long long sent = 0;
        std::size_t pos = 0;
        std::size_t sinceMeta = 0;
        std::string lastTitle;
    };

    // Builds a length byte counting 16-byte units, followed by the text padded with zeros. The
    // default title makes 40 characters with its wrapping, so (40 + 15) / 16 gives 3 units: the
    // byte 3, then 48 bytes, 8 of them padding.
    std::string metadataBlock(LiveState& state) {
        std::string title;
        {
            std::lock_guard lock(mutex_);
            title = title_;
        }
        // An unchanged title is a single zero byte, meaning an empty block. lastTitle belongs to
        // the connection, so a new listener gets the current title in its first block.
        if (title == state.lastTitle) return std::string(1, '\0');
        state.lastTitle = title;
        std::string meta = "StreamTitle='" + title + "';";
        const std::size_t blocks = (meta.size() + 15) / 16;
        meta.resize(blocks * 16, '\0');
        return std::string(1, static_cast<char>(blocks)) + meta;
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Atomic because the destroying thread sets it while server threads read it.
    std::atomic<bool> stopping_{false};
    // Written in the constructor before the server listens and not changed later, so requests read
    // them without the lock.
    std::string mp3_, aac_, episode_;
    // Guards title_, lastUserAgent_ and lastHeaders_. Mutable so that the const getters can lock
    // it.
    mutable std::mutex mutex_;
    std::string title_ = "First Artist - First Song";
    std::string lastUserAgent_;
    std::map<std::string, std::string> lastHeaders_;
};

}  // namespace avtest
