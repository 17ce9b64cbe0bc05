/*
 * Plays one sound file through a GStreamer pipeline built anew for each run. Core Audio Format
 * files are parsed here into raw samples and fed to the pipeline from memory, while other files
 * are left to playbin by path. play() starts a run; bus messages are carried over to the main run
 * loop, which marks the player as playing, begins the next loop or ends with the finished handler.
 * The player's state lives in a shared Impl, so a message that arrives after the player is gone
 * finds an expired weak pointer and does nothing.
 */
#include "av/AudioPlayer.h"

#include <gst/app/gstappsrc.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "av/Player.h"
#include "av/detail/Gst.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace av {

namespace {

const foundation::Logger& audioPlayerLog() {
    static const foundation::Logger log("tunora.av", "AudioPlayer");
    return log;
}

// Puts the big-endian bytes together by shifts, so the result does not depend on the byte order of
// the machine: 00 00 01 02 gives 258. The caller makes sure that four bytes are there.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// Linear PCM out of a Core Audio Format file: raw caps and the samples.
struct CafSound {
    std::string caps;
    std::vector<unsigned char> samples;
    double seconds = 0;
};

// Walks the chunks and checks the format only after the last one, so description and data may come
// in either order and chunks of other types are skipped by their length. Problems come back as an
// error with code 1.
foundation::Result<CafSound> readCaf(const std::vector<unsigned char>& bytes) {
    auto bad = [](std::string why) {
        return foundation::Result<CafSound>(foundation::Error{"av.AudioPlayer", 1, std::move(why)});
    };
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "caff", 4) != 0) return bad("not a CAF file");
    std::size_t at = 8;
    double rate = 0;
    std::uint32_t flags = 0, channels = 0, bits = 0, bytesPerFrame = 0;
    bool haveDesc = false, haveData = false;
    CafSound out;
    // A chunk header is 12 bytes, a four-letter type and a 64-bit size; fewer bytes than that at
    // the end are ignored.
    while (at + 12 <= bytes.size()) {
        const unsigned char* h = bytes.data() + at;
        const std::string type(reinterpret_cast<const char*>(h), 4);
        const auto size = static_cast<std::int64_t>(be64(h + 4));
        at += 12;
        const std::size_t left = bytes.size() - at;
        // A data chunk may have the size -1, meaning that it runs to the end of the file; a
        // negative size therefore takes all that is left.
        const std::size_t len = size < 0 ? left : static_cast<std::size_t>(size);
        // Checked before the chunk is read, so the reads below stay inside the buffer and the step
        // to the next chunk cannot pass its end.
        if (len > left) return bad("truncated chunk " + type);
        if (type == "desc") {
            if (len < 32) return bad("short description");
            const unsigned char* d = bytes.data() + at;
            double r;
            const std::uint64_t raw = be64(d);
            // The sample rate is stored as a big-endian double: be64 puts its bits into machine
            // order, and memcpy reinterprets them without converting the number.
            std::memcpy(&r, &raw, sizeof r);
            if (std::memcmp(d + 8, "lpcm", 4) != 0) return bad("only linear PCM is supported");
            rate = r;
            flags = be32(d + 12);
            bytesPerFrame = be32(d + 16);
            channels = be32(d + 24);
            bits = be32(d + 28);
            haveDesc = true;
        } else if (type == "data") {
            if (len < 4) return bad("short data chunk");
            // The first four bytes of the chunk are its edit count, not sound; leaving them in
            // would shift the samples.
            out.samples.assign(bytes.begin() + static_cast<long>(at + 4),
                               bytes.begin() + static_cast<long>(at + len));
            haveData = true;
        }
        at += len;
    }
    if (!haveDesc || !haveData) return bad("missing description or data");
    if (rate < 1000 || rate > 384000 || channels < 1 || channels > 8) return bad("unusable format");
    const bool isFloat = flags & 1u, little = flags & 2u;
    std::string format;
    if (isFloat && (bits == 32 || bits == 64))
        format = "F" + std::to_string(bits);
    else if (!isFloat && bits == 8)
        format = "S8";
    else if (!isFloat && (bits == 16 || bits == 24 || bits == 32))
        format = "S" + std::to_string(bits);
    else
        return bad("unsupported sample size");
    // Single bytes have no byte order, so 8 bits stay "S8", while 16 bits with the little-endian
    // flag become "S16LE".
    if (bits > 8) format += little ? "LE" : "BE";
    // Refuses padded samples: 16-bit stereo must have 2 * 16 / 8 = 4 bytes per frame, and 24-bit
    // stereo stored in 8 bytes instead of 6 is turned down. It also means the division below has a
    // divisor of at least 1.
    if (bytesPerFrame != channels * bits / 8) return bad("packed frames only");
    out.caps = "audio/x-raw,format=" + format +
               ",layout=interleaved,rate=" + std::to_string(static_cast<int>(rate)) +
               ",channels=" + std::to_string(channels);
    // Bytes to frames to seconds: 88200 bytes at 4 bytes per frame are 22050 frames, which at
    // 44100 Hz last 0.5 s.
    out.seconds = static_cast<double>(out.samples.size()) / bytesPerFrame / rate;
    return out;
}

}  // namespace

// Fields are changed on the main run loop by the bus messages and directly by the player's
// methods. A null pipeline means that nothing is running, and messages still queued then are
// ignored.
struct AudioPlayer::Impl : std::enable_shared_from_this<AudioPlayer::Impl> {
    std::string path;
    std::optional<CafSound> caf;
    double duration = 0;
    GstElement* pipeline = nullptr;
    bool playing = false;
    bool stopped = true;
    // Runs finished since the last play(); loops is the number of repeats after the first run,
    // negative for no end.
    int runs = 0;
    int loops = 0;
    std::function<void(bool)> finished;

    ~Impl() { teardown(); }

    void teardown() {
        if (!pipeline) return;
        detail::disposePipelineAsync(pipeline);
        pipeline = nullptr;
    }

    // GStreamer calls this on the thread that posts the message, so it touches no player state and
    // only hands the facts to the main loop. Dropping the message keeps the bus from filling up,
    // as nothing here reads from it.
    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data) {
        auto* weak = static_cast<std::weak_ptr<Impl>*>(data);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR && type != GST_MESSAGE_ASYNC_DONE)
            return GST_BUS_DROP;
        std::string error;
        if (type == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            // Copied into a string, because the GError is freed here, before the main loop gets to
            // log it.
            error = err ? err->message : "unknown";
            if (err) g_error_free(err);
        }
        GstObject* source = GST_MESSAGE_SRC(message);
        foundation::RunLoop::main().async([w = *weak, type, error, source] {
            auto self = w.lock();
            if (!self || !self->pipeline) return;
            // Only the pipeline's own message counts as the start of playing; source is compared
            // as an address and not dereferenced.
            if (type == GST_MESSAGE_ASYNC_DONE && source == GST_OBJECT(self->pipeline)) {
                if (!self->stopped) self->playing = true;
            } else if (type == GST_MESSAGE_EOS) {
                self->runEnded();
            } else if (type == GST_MESSAGE_ERROR) {
                audioPlayerLog().error("Sound " + self->path + " failed: " + error);
                self->end(false);
            }
        });
        return GST_BUS_DROP;
    }

    void runEnded() {
        ++runs;
        // With loops at 2, runs 1 and 2 start another and run 3 ends it, so the sound is heard
        // three times.
        if (!stopped && (loops < 0 || runs <= loops)) {
            start();
            return;
        }
        end(true);
    }

    void end(bool ok) {
        playing = false;
        stopped = true;
        teardown();
        // Called last, with the state already reset, so the handler may call play() again. The
        // copy keeps the function alive if the handler replaces itself while running.
        if (auto f = finished) f(ok);
    }

    bool start() {
        teardown();
        detail::ensureGstInit();
        GstElement* sink = detail::makeAudioSink(Player::defaultAudioSink());
        if (!sink) return false;
        if (caf) {
            pipeline = gst_pipeline_new(nullptr);
            GstElement* src = gst_element_factory_make("appsrc", nullptr);
            GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
            GstElement* resample = gst_element_factory_make("audioresample", nullptr);
            if (!pipeline || !src || !convert || !resample) {
                // No bin owns the elements yet. ref_sink turns the floating reference of a new
                // element into a real one, which the unref then releases.
                for (GstElement* e : {src, convert, resample, sink})
                    if (e) gst_object_unref(gst_object_ref_sink(e));
                if (pipeline) gst_object_unref(pipeline);
                pipeline = nullptr;
                return false;
            }
            // From here the pipeline owns the elements, so teardown() is enough when linking
            // fails.
            gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
            if (!gst_element_link_many(src, convert, resample, sink, nullptr)) {
                teardown();
                return false;
            }
            GstCaps* caps = gst_caps_from_string(caf->caps.c_str());
            g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
            gst_caps_unref(caps);
            // The samples are copied, so caf stays whole for the next loop or play().
            GstBuffer* buffer = gst_buffer_new_memdup(caf->samples.data(), caf->samples.size());
            // Timed, so that a synchronised sink plays it at its own pace.
            GST_BUFFER_PTS(buffer) = 0;
            GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(caf->seconds * GST_SECOND);
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
            // Without the end of stream the pipeline would wait for more data, and neither a loop
            // nor the finished handler would come.
            gst_app_src_end_of_stream(GST_APP_SRC(src));
        } else {
            pipeline = gst_element_factory_make("playbin", nullptr);
            if (!pipeline) return false;
            gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
            g_object_set(pipeline, "uri", uri, "audio-sink", sink, nullptr);
            g_free(uri);
        }
        GstBus* bus = gst_element_get_bus(pipeline);
        detail::setBusSyncHandler(
            bus, onBus, new std::weak_ptr<Impl>(weak_from_this()),
            [](gpointer p) { delete static_cast<std::weak_ptr<Impl>*>(p); });
        gst_object_unref(bus);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            teardown();
            return false;
        }
        return true;
    }
};

// Has to be a shared_ptr from the start, since start() calls weak_from_this().
AudioPlayer::AudioPlayer() : impl_(std::make_shared<Impl>()) {}

// A queued message may hold Impl for a moment longer, so the pipeline is given up here and not
// left to Impl's destructor.
AudioPlayer::~AudioPlayer() { impl_->teardown(); }

foundation::Result<std::shared_ptr<AudioPlayer>> AudioPlayer::initWithContentsOfFile(
    const std::string& path) {
    using R = foundation::Result<std::shared_ptr<AudioPlayer>>;
    std::ifstream in(path, std::ios::binary);
    if (!in) return R(foundation::Error{"av.AudioPlayer", 2, "cannot read " + path});
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::shared_ptr<AudioPlayer> player(new AudioPlayer());
    player->impl_->path = path;
    // The content decides, not the file name. Other non-empty files are not examined here: their
    // duration stays 0, and one that cannot be decoded shows up only during playback, as a
    // finished handler called with false.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "caff", 4) == 0) {
        auto caf = readCaf(bytes);
        if (!caf) return R(caf.error());
        player->impl_->duration = caf.value().seconds;
        player->impl_->caf = std::move(caf.value());
    } else if (bytes.empty()) {
        return R(foundation::Error{"av.AudioPlayer", 1, "empty file " + path});
    }
    return player;
}

double AudioPlayer::duration() const { return impl_->duration; }

// Takes over the loop count and counts runs from zero, so a later change of loops_ applies from
// the next play(). True means that the pipeline was started; isPlaying() turns true only once the
// main loop has handled its message.
bool AudioPlayer::play() {
    impl_->loops = loops_;
    impl_->runs = 0;
    impl_->stopped = false;
    if (!impl_->start()) {
        impl_->stopped = true;
        audioPlayerLog().error("Cannot play " + impl_->path);
        return false;
    }
    return true;
}

// Does not call the finished handler; that is kept for sounds that end by themselves or fail.
void AudioPlayer::stop() {
    impl_->stopped = true;
    impl_->playing = false;
    impl_->teardown();
}

bool AudioPlayer::isPlaying() const { return impl_->playing; }
int AudioPlayer::completedRuns() const { return impl_->runs; }

void AudioPlayer::setFinishedHandler(std::function<void(bool)> handler) {
    impl_->finished = std::move(handler);
}

}  // namespace av
