/*
 * Turns utterances into 16-bit samples with espeak-ng and plays them through a GStreamer pipeline.
 * speakUtterance() stamps each job with the current generation and puts it on one serial queue
 * shared by the whole process. The job synthesises the text, hands the samples to the recorder or
 * to playSamples(), and then sends the finish report to the main loop. stopSpeaking() raises the
 * generation, which makes jobs that have not yet begun return early. Jobs hold the shared state
 * weakly until they run, so those of a destroyed synthesizer do nothing.
 */
#include "av/SpeechSynthesizer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>

#include "av/Player.h"
#include "av/detail/Gst.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace av {

namespace {

const foundation::Logger& speechSynthesizerLog() {
    static const foundation::Logger log("tunora.av", "Speech");
    return log;
}

// espeak-ng is one engine per process, not thread-safe: every call goes through this
// queue.
foundation::dispatch::SerialQueue& engineQueue() {
    // Never deleted, so the queue is still there for work that runs during static destruction.
    static auto* queue = new foundation::dispatch::SerialQueue("tunora.av.speech");
    return *queue;
}

// Written by initEngine() and read by the jobs, both on the engine queue, so it needs no lock.
int gSampleRate = 0;

bool initEngine() {
    // Runs once per process and the result is kept: after a failure, later utterances are skipped
    // without another attempt.
    static bool ok = [] {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        if (espeak_ng_Initialize(&context) != ENS_OK) {
            espeak_ng_ClearErrorContext(&context);
            speechSynthesizerLog().error("espeak-ng could not be initialised");
            return false;
        }
        // In synchronous mode the samples go to the callback and espeak-ng plays nothing itself. A
        // buffer length of 0 selects the library's default.
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) {
            speechSynthesizerLog().error("espeak-ng output could not be initialised");
            return false;
        }
        gSampleRate = espeak_ng_GetSampleRate();
        return true;
    }();
    return ok;
}

int collectSamples(short* wav, int count, espeak_EVENT* events) {
    // The engine delivers the sound in several chunks and marks the end with a null buffer. The
    // user data is the sample vector given to espeak_Synth().
    if (wav && count > 0 && events && events->user_data) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), wav, wav + count);
    }
    // Zero tells the engine to go on; 1 would abort the synthesis.
    return 0;
}

// Plays PCM through GStreamer on the calling (worker) thread until it has been heard.
void playSamples(const std::vector<std::int16_t>& samples, int sampleRate) {
    detail::ensureGstInit();
    GstElement* pipeline = gst_pipeline_new("speech");
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = detail::makeAudioSink(Player::defaultAudioSink());
    // Nothing has been added to the pipeline yet, so each element that was created must be
    // released by itself.
    if (!pipeline || !src || !convert || !resample || !sink) {
        speechSynthesizerLog().error("Speech output unavailable");
        for (GstElement* e : {pipeline, src, convert, resample, sink}) {
            if (e) gst_object_unref(e);
        }
        return;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                        G_TYPE_INT, sampleRate, "channels", G_TYPE_INT, 1, "layout",
                                        G_TYPE_STRING, "interleaved", nullptr);
    // Time format matches the timestamp and duration set on the buffer below.
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
    gst_element_link_many(src, convert, resample, sink, nullptr);
    // At a rate of 22050, for example, 22050 samples make 44100 bytes and a buffer lasting one
    // second.
    const gsize bytes = samples.size() * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples.data(), bytes);
    GST_BUFFER_PTS(buffer) = 0;
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(samples.size(), GST_SECOND, sampleRate);
    GstFlowReturn ret;
    g_signal_emit_by_name(src, "push-buffer", buffer, &ret);
    // The push-buffer signal takes its own reference, unlike the gst_app_src_push_buffer()
    // function, so ours is released here.
    gst_buffer_unref(buffer);
    // The whole clip is queued before playback starts. Marking its end lets the pipeline post the
    // end-of-stream message awaited below.
    g_signal_emit_by_name(src, "end-of-stream", &ret);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The wait is limited to the clip's length plus 5 seconds, so a sink that never finishes can't
    // hold up the queue for ever. On a timeout the message is null.
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, gst_util_uint64_scale(samples.size(), GST_SECOND, sampleRate) + 5 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    // A pipeline must be back in the null state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

}  // namespace

struct SpeechSynthesizer::Impl {
    // Guards the recorder and the finish handler, which callers set while the worker may be
    // reading them. The two counters are atomic instead.
    std::mutex mutex;
    Recorder recorder;
    std::function<void(const SpeechUtterance&)> didFinish;
    std::atomic<int> queued{0};
    std::atomic<std::uint64_t> generation{0};
};

SpeechSynthesizer::SpeechSynthesizer() : impl_(std::make_shared<Impl>()) {}
// A job already under way holds its own reference to the shared state, which therefore lives until
// that job ends.
SpeechSynthesizer::~SpeechSynthesizer() { stopSpeaking(); }

int SpeechSynthesizer::wordsPerMinute(float rate) {
    rate = std::clamp(rate, SpeechUtterance::MinimumSpeechRate, SpeechUtterance::MaximumSpeechRate);
    // Normal speech at 0.5; each half step halves or doubles the pace.
    return static_cast<int>(std::lround(175.0 * std::pow(2.0, (rate - 0.5) * 2.0)));
}

std::string SpeechSynthesizer::voiceNameForLanguage(const std::string& language) {
    if (language.empty()) return "en";
    std::string name;
    // For example, "en_US" becomes "en-us", while "pt BR" gives "en" because of the space.
    for (char c : language) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == '-' || c == '_') {
            name += '-';
        } else {
            return "en";  // not a language tag
        }
    }
    return name;
}

void SpeechSynthesizer::speakUtterance(const SpeechUtterance& utterance) {
    std::weak_ptr<Impl> weak = impl_;
    // Read at the time of the call, not when the job runs, so a stop in between makes the job out
    // of date.
    const std::uint64_t generation = impl_->generation.load();
    // Counted before the job is queued, so isSpeaking() is true as soon as this method returns.
    ++impl_->queued;
    engineQueue().async([weak, utterance, generation] {
        auto impl = weak.lock();
        if (!impl) return;
        // Leaves the queue on every path; the finish report goes out only after it, so a
        // handler on the main loop never sees this utterance still speaking.
        struct Done {
            Impl& impl;
            // Makes sure the count drops once, although leave() is called both explicitly and by
            // the destructor.
            bool counted = true;
            void leave() {
                if (counted) --impl.queued;
                counted = false;
            }
            ~Done() { leave(); }
        } done{*impl};
        // The generation is compared at this point alone, so a stop affects jobs that have not yet
        // passed it. A job that returns here sends no finish report.
        if (impl->generation.load() != generation || !initEngine()) return;
        espeak_SetSynthCallback(collectSamples);
        const std::string voice = voiceNameForLanguage(utterance.voiceLanguage());
        if (espeak_ng_SetVoiceByName(voice.c_str()) != ENS_OK) {
            // A regional voice falls back to its language and then to English: "de-at", "de",
            // "en".
            const std::string base = voice.substr(0, voice.find('-'));
            if (espeak_ng_SetVoiceByName(base.c_str()) != ENS_OK) {
                espeak_ng_SetVoiceByName("en");
            }
        }
        espeak_SetParameter(espeakRATE, wordsPerMinute(utterance.rate()), 0);
        std::vector<std::int16_t> samples;
        const auto& text = utterance.text();
        // The size includes the terminating zero.
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     &samples);
        // Waits until synthesis is complete, so the sample vector is full before it is used.
        espeak_Synchronize();
        Recorder recorder;
        {
            std::lock_guard lock(impl->mutex);
            // Copied under the lock but called outside it, so a recorder may call the setters
            // without a deadlock.
            recorder = impl->recorder;
        }
        // A recorder is called even when there are no samples, whereas playback is skipped.
        if (recorder) {
            recorder(utterance, samples, gSampleRate);
        } else if (!samples.empty()) {
            playSamples(samples, gSampleRate);
        }
        std::function<void(const SpeechUtterance&)> finish;
        {
            std::lock_guard lock(impl->mutex);
            // Read after playback, so a handler set while the utterance was being spoken is the
            // one called.
            finish = impl->didFinish;
        }
        done.leave();
        if (finish) foundation::dispatch::mainAsync([finish, utterance] { finish(utterance); });
    });
}

bool SpeechSynthesizer::stopSpeaking() {
    ++impl_->generation;
    // Skipped jobs stay in the count until the queue reaches them, so isSpeaking() can remain true
    // for a while after a stop.
    return impl_->queued.load() > 0;
}

bool SpeechSynthesizer::isSpeaking() const { return impl_->queued.load() > 0; }

void SpeechSynthesizer::setDidFinishHandler(std::function<void(const SpeechUtterance&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->didFinish = std::move(handler);
}

void SpeechSynthesizer::setRecorderForTesting(Recorder recorder) {
    std::lock_guard lock(impl_->mutex);
    impl_->recorder = std::move(recorder);
}

}  // namespace av
