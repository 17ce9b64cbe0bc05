#include "av/PlayerItem.h"

#include <gst/tag/tag.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "av/MediaError.h"
#include "av/PlayerItemMetadataOutput.h"
#include "av/PlaylistResolver.h"
#include "av/ScriptedEngine.h"
#include "av/SystemVolume.h"
#include "av/URLAsset.h"
#include "av/detail/Gst.h"
#include "av/detail/PlayerItemImpl.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Trace.h"

namespace av {

namespace {

const foundation::Logger& playerItemLog() {
    static const foundation::Logger log("tunora.av", "PlayerItem");
    return log;
}

// playbin flags: audio, software volume, buffering of network streams.
constexpr guint kPlayFlagAudio = 0x02;
constexpr guint kPlayFlagSoftVolume = 0x10;
constexpr guint kPlayFlagBuffering = 0x100;
// Audio to hold, by time, before a network stream starts and after it ran dry: half a
// second rides out ordinary jitter without delaying the first sound noticeably.
constexpr gint64 kBufferDuration = 500 * GST_MSECOND;

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// Stall watch of a started live stream: a position that stood still this long while the
// pipeline played means the sink ran dry. A healthy stream is looked at once per that
// time; a position that moved less than the time that passed (the output stopped on the
// way), a refill and a pipeline on its way to playing are looked at this often.
constexpr double kStallAfter = 0.6;
constexpr double kStallWatchInterval = 0.2;
constexpr double kStallWatchTolerance = 0.25;  // of each look's delay
// Shortest spacing of tag deliveries to the main loop.
constexpr double kTagInterval = 0.25;
// Audio to gather again after a stall before playing on: enough to ride out the next
// hiccup instead of flapping between empty and a few percent at the live edge.
constexpr double kCushionSeconds = 1.5;
// The cushion is given up on (played from what is there) after waiting this long with a
// buffer that no longer grows; the source's own time-out decides when the stream is dead.
constexpr double kCushionGrowthWait = 3.0;
// Bytes the download queue may hold once started: room for the cushion at any bitrate a
// station uses (the time limit above is what normally applies).
constexpr guint kCushionQueueBytes = 2 * 1024 * 1024;

double gNetworkTimeout = 60.0;

foundation::Value errorInfo(const foundation::Error& e) { return e.completeDescription(); }

const char* keySpaceFor(GstMessage* message, const GstTagList* tags, bool icy) {
    gchar* container = nullptr;
    if (gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container)) {
        const char* space = MetadataItem::KeySpaceCommon;
        if (strcasestr(container, "ID3")) space = MetadataItem::KeySpaceID3;
        if (strcasestr(container, "MP4") || strcasestr(container, "M4A")) {
            space = MetadataItem::KeySpaceiTunes;
        }
        g_free(container);
        if (space != MetadataItem::KeySpaceCommon) return space;
    }
    if (icy) return MetadataItem::KeySpaceIcy;
    if (GstElement* el = GST_ELEMENT(GST_MESSAGE_SRC(message))) {
        if (GstElementFactory* f = gst_element_get_factory(el)) {
            const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
            if (std::strcmp(name, "icydemux") == 0) return MetadataItem::KeySpaceIcy;
            if (std::strcmp(name, "id3demux") == 0) return MetadataItem::KeySpaceID3;
            if (std::strcmp(name, "qtdemux") == 0) return MetadataItem::KeySpaceiTunes;
        }
    }
    return MetadataItem::KeySpaceCommon;
}

}  // namespace

// ---------------------------------------------------------------------------------------

namespace detail {

class TagFeed {
public:
    explicit TagFeed(std::shared_ptr<std::atomic<bool>> icyFlag) : icy(std::move(icyFlag)) {}

    // Streaming thread. True when the caller must schedule a delivery (none is pending).
    bool offer(GstMessage* message, const GstTagList* tags);
    // Main thread: the pending items, in the order their keys first became pending.
    std::vector<MetadataItem> take();

    std::atomic<long long> bitrate{0};  // bits per second, from the stream's tags
    const std::shared_ptr<std::atomic<bool>> icy;

private:
    void put(const char* space, const char* tag, const char* commonKey, foundation::Value v);
    bool acceptableText(const char* commonKey, const std::string& text);

    std::mutex mutex_;
    std::map<std::string, foundation::Value> last_;  // what was offered last, per key
    std::vector<MetadataItem> pending_;              // at most one per key
    bool scheduled_ = false;
    std::atomic<bool> warned_{false};
};

// Longest text an ICY metadata block can carry (255 blocks of 16 bytes); anything longer
// did not come from a well-formed block.
constexpr std::size_t kMaxTagText = 4080;

bool TagFeed::acceptableText(const char* commonKey, const std::string& text) {
    bool ok =
        text.size() <= kMaxTagText && g_utf8_validate(text.data(), gssize(text.size()), nullptr);
    if (ok) {
        for (unsigned char c : text) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
                ok = false;
                break;
            }
        }
    }
    if (!ok && !warned_.exchange(true)) {
        playerItemLog().info(
            std::string("Dropping a stream ") + commonKey + " that is not text or is " +
            "longer than " + std::to_string(kMaxTagText) + " bytes (" +
            std::to_string(text.size()) + " bytes); further ones are dropped silently");
    }
    return ok;
}

void TagFeed::put(const char* space, const char* tag, const char* commonKey, foundation::Value v) {
    auto& last = last_[commonKey];
    if (last == v) return;
    last = v;
    for (auto& item : pending_) {
        if (item.commonKey() == commonKey) {
            item = MetadataItem(space, tag, commonKey, std::move(v));
            return;
        }
    }
    pending_.emplace_back(space, tag, commonKey, std::move(v));
}

bool TagFeed::offer(GstMessage* message, const GstTagList* tags) {
    guint bits = 0;
    if (gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bits) && bits > 0) {
        bitrate = bits;
    } else if (bitrate == 0 && gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bits) && bits > 0) {
        bitrate = bits;
    }
    const char* space = keySpaceFor(message, tags, icy && icy->load());
    struct Text {
        const char* tag;
        const char* commonKey;
        std::string value;
    };
    std::vector<Text> texts;
    for (auto [tag, key] : {std::pair{GST_TAG_TITLE, MetadataItem::CommonKeyTitle},
                            std::pair{GST_TAG_ARTIST, MetadataItem::CommonKeyArtist},
                            std::pair{GST_TAG_ALBUM, MetadataItem::CommonKeyAlbumName}}) {
        gchar* text = nullptr;
        if (gst_tag_list_get_string(tags, tag, &text) && text) {
            std::string value(text);
            g_free(text);
            if (acceptableText(key, value)) texts.push_back({tag, key, std::move(value)});
        }
    }
    std::optional<foundation::Data> image;
    GstSample* sample = nullptr;
    if (gst_tag_list_get_sample(tags, GST_TAG_IMAGE, &sample) ||
        gst_tag_list_get_sample(tags, GST_TAG_PREVIEW_IMAGE, &sample)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = foundation::Data(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    if (texts.empty() && !image) return false;
    std::lock_guard lock(mutex_);
    for (auto& t : texts) put(space, t.tag, t.commonKey, foundation::Value(std::move(t.value)));
    if (image)
        put(space, GST_TAG_IMAGE, MetadataItem::CommonKeyArtwork,
            foundation::Value(std::move(*image)));
    if (pending_.empty() || scheduled_) return false;
    scheduled_ = true;
    return true;
}

std::vector<MetadataItem> TagFeed::take() {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    return std::exchange(pending_, {});
}

void EarlyStart::setWanted(GstElement* pipeline, bool wanted, bool waitForBuffer, GstState target) {
    std::lock_guard state(stateMutex_);
    {
        std::lock_guard lock(mutex_);
        wanted_ = wanted;
        waitForBuffer_ = waitForBuffer;
        if (wanted) {
            startIfReady(pipeline);
            return;
        }
    }
    if (playedAhead_) {
        playedAhead_ = false;
        gst_element_set_state(pipeline, target);
    }
}

void EarlyStart::setState(GstElement* pipeline, GstState state) {
    std::lock_guard lock(stateMutex_);
    playedAhead_ = false;
    gst_element_set_state(pipeline, state);
}

void EarlyStart::stop() {
    std::lock_guard state(stateMutex_);
    std::lock_guard lock(mutex_);
    wanted_ = false;
    taken_ = true;
    playedAhead_ = false;
}

void EarlyStart::sawMessage(GstElement* pipeline, GstMessage* message) {
    std::lock_guard lock(mutex_);
    if (taken_) return;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            prerolled_ = true;
            break;
        case GST_MESSAGE_STATE_CHANGED: {
            GstState oldState, newState;
            gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
            if (newState >= GST_STATE_PAUSED) prerolled_ = true;
            break;
        }
        case GST_MESSAGE_BUFFERING: {
            gint percent = 0;
            gst_message_parse_buffering(message, &percent);
            if (bufferedOnce_) break;
            filling_ = percent < 100;
            if (percent >= 100) bufferedOnce_ = true;
            break;
        }
        default:
            return;
    }
    startIfReady(pipeline);
}

void EarlyStart::startIfReady(GstElement* pipeline) {
    if (taken_ || !wanted_ || !prerolled_ || (waitForBuffer_ && filling_)) return;
    taken_ = true;
    // A state change from a streaming thread may deadlock: GStreamer's own thread makes it.
    gst_element_call_async(
        pipeline, &EarlyStart::start, new std::shared_ptr<EarlyStart>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<EarlyStart>*>(data); });
}

void EarlyStart::start(GstElement* pipeline, gpointer data) {
    auto& self = **static_cast<std::shared_ptr<EarlyStart>*>(data);
    std::lock_guard state(self.stateMutex_);
    {
        std::lock_guard lock(self.mutex_);
        // Paused, stopped or taken over by the main loop meanwhile.
        if (!self.wanted_) return;
    }
    foundation::trace::mark("av.pipeline.play");
    self.playedAhead_ = true;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
}

}  // namespace detail

namespace {

// Messages cross from GStreamer's threads to the main run loop; the item may be gone or
// its pipeline replaced by the time they arrive.
struct BusContext {
    std::weak_ptr<PlayerItem::Impl> item;
    GstElement* pipeline;
    std::shared_ptr<detail::TagFeed> tags;
    std::shared_ptr<detail::EarlyStart> earlyStart;
};

// The pipeline's steps towards its first sound, as the streaming threads post them.
void traceBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_BUFFERING: {
            gint percent = 0;
            gst_message_parse_buffering(message, &percent);
            if (percent >= 100) foundation::trace::mark("av.bus.buffered");
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            foundation::trace::mark("av.bus.async-done");
            break;
        case GST_MESSAGE_STATE_CHANGED: {
            GstState oldState, newState;
            gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
            if (newState == GST_STATE_PLAYING) foundation::trace::mark("av.bus.playing");
            break;
        }
        default:
            break;
    }
}

// The first buffer through a pad, once.
GstPadProbeReturn traceFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer name) {
    foundation::trace::mark(static_cast<const char*>(name));
    return GST_PAD_PROBE_REMOVE;
}

void traceFirstBufferOf(GstElement* element, const char* pad, const char* name) {
    if (GstPad* p = gst_element_get_static_pad(element, pad)) {
        gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, traceFirstBuffer, const_cast<char*>(name),
                          nullptr);
        gst_object_unref(p);
    }
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto* ctx = static_cast<const BusContext*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_BUFFERING:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_STATE_CHANGED:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_CLOCK_LOST:
        case GST_MESSAGE_WARNING:
            break;
        case GST_MESSAGE_TAG: {
            // Parsed here and coalesced: one delivery at a time waits on the main loop.
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message, &tags);
            if (!tags) return GST_BUS_DROP;
            const bool schedule = ctx->tags->offer(message, tags);
            gst_tag_list_unref(tags);
            if (schedule) {
                foundation::dispatch::mainAsync([item = ctx->item, pipeline = ctx->pipeline] {
                    auto impl = item.lock();
                    if (impl && impl->pipeline == pipeline) impl->deliverTags();
                });
            }
            return GST_BUS_DROP;
        }
        default:
            return GST_BUS_DROP;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
        GST_MESSAGE_SRC(message) != GST_OBJECT(ctx->pipeline)) {
        return GST_BUS_DROP;
    }
    if (foundation::trace::enabled()) traceBusMessage(message);
    ctx->earlyStart->sawMessage(ctx->pipeline, message);
    gst_message_ref(message);
    foundation::dispatch::mainAsync([item = ctx->item, pipeline = ctx->pipeline, message] {
        auto impl = item.lock();
        if (impl && impl->pipeline == pipeline) impl->handleMessageFromBus(message);
        gst_message_unref(message);
    });
    return GST_BUS_DROP;
}

void destroyBusContext(gpointer data) { delete static_cast<BusContext*>(data); }

struct SourceSetup {
    std::map<std::string, std::string> headers;
    std::optional<std::string> userAgent;
    std::shared_ptr<std::atomic<bool>> icy;
    double timeout = 60;
    std::weak_ptr<PlayerItem::Impl> item;
};

struct SourceWatch {
    std::weak_ptr<PlayerItem::Impl> item;
    GstElement* pipeline;
};

// The end of the source's data is the server closing the connection. It is seen here, at
// the source, whatever the pipeline's state: a pipeline paused to refill after a stall holds
// the end in its queues and would never post it.
GstPadProbeReturn onSourceEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        const auto* watch = static_cast<const SourceWatch*>(data);
        foundation::dispatch::mainAsync([item = watch->item, pipeline = watch->pipeline] {
            auto impl = item.lock();
            if (impl && impl->pipeline == pipeline) impl->onSourceEnded();
        });
    }
    return GST_PAD_PROBE_OK;
}

void destroySourceWatch(gpointer data) { delete static_cast<SourceWatch*>(data); }

void onSourceSetup(GstElement* playbin, GstElement* source, gpointer data) {
    const auto* setup = static_cast<const SourceSetup*>(data);
    if (foundation::trace::enabled()) {
        foundation::trace::mark("av.source.setup");
        traceFirstBufferOf(source, "src", "av.source.first-data");
    }
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSourceEvent,
                          new SourceWatch{setup->item, playbin}, destroySourceWatch);
        gst_object_unref(pad);
    }
    GObjectClass* klass = G_OBJECT_GET_CLASS(source);
    if (setup->userAgent && g_object_class_find_property(klass, "user-agent")) {
        g_object_set(source, "user-agent", setup->userAgent->c_str(), nullptr);
    }
    // Retrying is the caller's decision (its failure handling knows when it is worth it).
    if (g_object_class_find_property(klass, "retries")) g_object_set(source, "retries", 0, nullptr);
    // A server that keeps the connection and sends nothing is a time-out only after a
    // minute: the slow-network warnings come first.
    if (g_object_class_find_property(klass, "timeout")) {
        g_object_set(source, "timeout", static_cast<guint>(std::max(1.0, setup->timeout)), nullptr);
    }
    if (!setup->headers.empty() && g_object_class_find_property(klass, "extra-headers")) {
        GstStructure* s = gst_structure_new_empty("extra-headers");
        for (const auto& [name, value] : setup->headers) {
            gst_structure_set(s, name.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
        }
        g_object_set(source, "extra-headers", s, nullptr);
        gst_structure_free(s);
    }
}

void destroySourceSetup(gpointer data, GClosure*) { delete static_cast<SourceSetup*>(data); }

// Titles of a stream with ICY metadata belong to the ICY key space wherever in the
// pipeline they are reported.
void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    const auto* setup = static_cast<const SourceSetup*>(data);
    if (GstElementFactory* f = gst_element_get_factory(element)) {
        const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
        if (std::strcmp(name, "icydemux") == 0) setup->icy->store(true);
        // An adaptive stream's first source only fetches its playlist: its end is no
        // closed connection.
        const char* klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
        if (klass && std::strstr(klass, "Adaptive")) {
            foundation::dispatch::mainAsync([item = setup->item] {
                if (auto impl = item.lock()) impl->adaptive = true;
            });
        }
        if (std::strcmp(name, "queue2") == 0) {
            // The download queue: its level tells when the cushion after a stall is back.
            gst_object_ref(element);
            foundation::dispatch::mainAsync([item = setup->item, element] {
                auto impl = item.lock();
                if (impl && impl->pipeline && !impl->downloadQueue) {
                    impl->downloadQueue = element;
                } else {
                    gst_object_unref(element);
                }
            });
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

PlayerItem::Impl::Impl(PlayerItem* o, std::shared_ptr<URLAsset> a)
    : owner(o), asset(std::move(a)), duration(kNoTime) {}

PlayerItem::Impl::~Impl() { tearDown(); }

bool PlayerItem::Impl::isLive() const { return !(duration > 0) || !seekable; }

void PlayerItem::Impl::attach(std::weak_ptr<detail::ItemHost> h, const std::string& sink,
                              GstState target) {
    host = std::move(h);
    sink_ = sink;
    targetState = target;
    if (status == PlayerItem::Status::Failed || ended) return;
    if (auto engine = ScriptedEngine::installed()) {
        scripted = engine;
        scriptedRunning = true;
        currentState = GST_STATE_NULL;
        engine->attach(shared_from_this());
        return;
    }
    if (PlaylistResolver::kindOf(asset->URL()) != PlaylistResolver::Kind::None) {
        resolving = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        PlaylistResolver::resolve(*asset, [weak](foundation::Result<foundation::URL> url) {
            auto self = weak.lock();
            if (!self || !self->resolving) return;
            self->resolving = false;
            if (!url) {
                self->fail(url.error());
                return;
            }
            playerItemLog().debug("Playlist resolved to " + url->absoluteString());
            self->buildPipeline(*url);
        });
        return;
    }
    buildPipeline(asset->URL());
}

void PlayerItem::Impl::detach() {
    resolving = false;
    if (pendingCompletion) {
        auto c = std::move(pendingCompletion);
        foundation::dispatch::mainAsync([c] { c(false); });
    }
    if (inFlightCompletion) {
        auto c = std::move(inFlightCompletion);
        foundation::dispatch::mainAsync([c] { c(false); });
    }
    pendingSeek.reset();
    seekInFlight = false;
    if (pipeline || scriptedRunning) lastPosition = position();
    tearDown();
    host.reset();
}

void PlayerItem::Impl::tearDown() {
    if (stallWatch) {
        stallWatch->invalidate();
        stallWatch.reset();
    }
    dry = false;
    if (scriptedRunning) {
        scriptedRunning = false;
        currentState = GST_STATE_NULL;
        if (scripted) scripted->detach(this);
        return;
    }
    tags.reset();
    if (earlyStart) {
        earlyStart->stop();
        earlyStart.reset();
    }
    if (downloadQueue) {
        gst_object_unref(downloadQueue);
        downloadQueue = nullptr;
    }
    if (outputBin) {
        gst_object_unref(outputBin);
        outputBin = nullptr;
    }
    if (!pipeline) return;
    detail::disposePipelineAsync(pipeline);
    pipeline = nullptr;
    currentState = GST_STATE_NULL;
}

void PlayerItem::Impl::buildPipeline(const foundation::URL& url) {
    foundation::trace::mark("av.pipeline.build");
    detail::ensureGstInit();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        fail(MediaError::make(MediaError::MediaServicesWereReset));
        return;
    }
    g_object_set(playbin, "volume", volume * SystemVolume::sharedInstance().volume(), nullptr);
    // The system volume scales this output while the pipeline lives.
    std::weak_ptr<Impl> weakSelf = weak_from_this();
    systemVolumeToken = SystemVolume::sharedInstance().observe([weakSelf](float) {
        if (auto self = weakSelf.lock()) self->setVolume(self->volume);
    });
    g_object_set(playbin, "uri", url.absoluteString().c_str(), "flags",
                 kPlayFlagAudio | kPlayFlagSoftVolume | kPlayFlagBuffering, "buffer-duration",
                 kBufferDuration, nullptr);

    // The sink sits in a bin of our own so that another output can replace it while playing.
    if (GstElement* sink = detail::makeAudioSink(sink_)) {
        GstElement* output = gst_bin_new("output");
        gst_bin_add(GST_BIN(output), sink);
        GstPad* target = gst_element_get_static_pad(sink, "sink");
        gst_element_add_pad(output, gst_ghost_pad_new("sink", target));
        gst_object_unref(target);
        outputBin = GST_ELEMENT(gst_object_ref(output));
        if (foundation::trace::enabled())
            traceFirstBufferOf(output, "sink", "av.sink.first-buffer");
        g_object_set(playbin, "audio-sink", output, nullptr);
    }
    // Rates other than 1 keep the pitch.
    if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr)) {
        g_object_set(playbin, "audio-filter", tempo, nullptr);
    }
    icy = std::make_shared<std::atomic<bool>>(false);
    auto* setup = new SourceSetup{asset->httpHeaderFields(), asset->userAgent(), icy,
                                  gNetworkTimeout, weak_from_this()};
    g_signal_connect_data(playbin, "source-setup", G_CALLBACK(onSourceSetup), setup,
                          destroySourceSetup, GConnectFlags(0));
    auto* icySetup = new SourceSetup{{}, {}, icy, gNetworkTimeout, weak_from_this()};
    g_signal_connect_data(playbin, "deep-element-added", G_CALLBACK(onDeepElementAdded), icySetup,
                          destroySourceSetup, GConnectFlags(0));

    tags = std::make_shared<detail::TagFeed>(icy);
    lastTagDelivery = -1;
    sourceEnded = false;
    adaptive = false;
    earlyStart = std::make_shared<detail::EarlyStart>();
    earlyStart->setWanted(playbin, startWanted, startWaitsForBuffer, targetState);
    GstBus* bus = gst_element_get_bus(playbin);
    detail::setBusSyncHandler(bus, onBusMessage,
                              new BusContext{weak_from_this(), playbin, tags, earlyStart},
                              destroyBusContext);
    gst_object_unref(bus);
    pipeline = playbin;
    currentState = GST_STATE_NULL;
    foundation::trace::mark("av.pipeline.start");
    if (gst_element_set_state(pipeline, targetState) == GST_STATE_CHANGE_FAILURE) {
        // The error message on the bus says why; it arrives on the main loop shortly.
        playerItemLog().info("Pipeline refused to start for " + url.absoluteString());
    }
}

namespace {
struct SinkSwap {
    GstElement* output;  // a ref
    GstElement* sink;    // the new sink, floating until added
};

// Runs when no data passes the output's pad: the old sink leaves, the new one takes its place
// and follows the pipeline's state.
GstPadProbeReturn swapSink(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* swap = static_cast<SinkSwap*>(data);
    if (!swap->sink) return GST_PAD_PROBE_REMOVE;
    GstPad* pad = gst_element_get_static_pad(swap->output, "sink");
    GstBin* bin = GST_BIN(swap->output);
    GstElement* sink = swap->sink;
    swap->sink = nullptr;
    GList* old = nullptr;
    GST_OBJECT_LOCK(bin);
    for (GList* l = bin->children; l; l = l->next)
        old = g_list_prepend(old, gst_object_ref(l->data));
    GST_OBJECT_UNLOCK(bin);
    gst_ghost_pad_set_target(GST_GHOST_PAD(pad), nullptr);
    for (GList* l = old; l; l = l->next) {
        auto* element = GST_ELEMENT(l->data);
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(bin, element);
    }
    g_list_free_full(old, gst_object_unref);
    gst_bin_add(bin, sink);
    GstPad* target = gst_element_get_static_pad(sink, "sink");
    gst_ghost_pad_set_target(GST_GHOST_PAD(pad), target);
    gst_object_unref(target);
    gst_element_sync_state_with_parent(sink);
    gst_object_unref(pad);
    return GST_PAD_PROBE_REMOVE;
}

// A sink joining a running pipeline must not wait for a preroll of its own (the pipeline
// would lose its playing state until it came, and it never does): it plays at once.
void setNotAsync(const GValue* value, gpointer) {
    GObject* element = G_OBJECT(g_value_get_object(value));
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "async")) {
        g_object_set(element, "async", FALSE, nullptr);
    }
}

void makeNotAsync(GstElement* sink) {
    if (!GST_IS_BIN(sink)) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_OBJECT);
        g_value_set_object(&value, sink);
        setNotAsync(&value, nullptr);
        g_value_unset(&value);
        return;
    }
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(sink));
    gst_iterator_foreach(it, setNotAsync, nullptr);
    gst_iterator_free(it);
}

void destroySinkSwap(gpointer data) {
    auto* swap = static_cast<SinkSwap*>(data);
    if (swap->sink) gst_object_unref(swap->sink);
    gst_object_unref(swap->output);
    delete swap;
}
}  // namespace

void PlayerItem::Impl::setSink(const std::string& sink) {
    if (sink == sink_) return;
    sink_ = sink;
    if (!outputBin) return;  // no pipeline yet: the next one is built with it
    GstElement* element = detail::makeAudioSink(sink);
    if (!element) return;
    gst_object_ref_sink(element);
    makeNotAsync(element);
    GstPad* pad = gst_element_get_static_pad(outputBin, "sink");
    GstPad* upstream = gst_pad_get_peer(pad);
    gst_object_unref(pad);
    auto* swap = new SinkSwap{GST_ELEMENT(gst_object_ref(outputBin)), element};
    if (!upstream) {  // not linked yet: nothing flows, swap at once
        swapSink(nullptr, nullptr, swap);
        destroySinkSwap(swap);
        return;
    }
    // Swapped once nothing passes the pad feeding the output: at once, or when the buffer
    // in flight has gone through (a paused pipeline swaps when it plays again).
    gst_pad_add_probe(upstream, GST_PAD_PROBE_TYPE_IDLE, swapSink, swap, destroySinkSwap);
    gst_object_unref(upstream);
}

const std::string& PlayerItem::Impl::sink() const { return sink_; }

void PlayerItem::Impl::handleMessageFromBus(GstMessage* message) { handleMessage(message); }

void PlayerItem::Impl::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &err, &debug);
            const GstStructure* details = nullptr;
            gst_message_parse_error_details(message, &details);
            const long long code = detail::codeForGstError(err, debug, details);
            playerItemLog().info(std::string("Playback error: ") + (err ? err->message : "?") +
                                 " (" + (debug ? debug : "") + ") -> " + std::to_string(code));
            // The pipeline's own error stays beneath the mapped one, for the error history.
            foundation::Error error = MediaError::make(code);
            if (err) {
                foundation::Error cause{g_quark_to_string(err->domain), err->code,
                                        err->message ? err->message : ""};
                if (debug) cause.failureReason = debug;
                error.failureReason = cause.message;
                error.underlying.push_back(std::move(cause));
                g_error_free(err);
            }
            g_free(debug);
            onError(error);
            break;
        }
        case GST_MESSAGE_WARNING: {
            GError* err = nullptr;
            gst_message_parse_warning(message, &err, nullptr);
            playerItemLog().debug(std::string("Playback warning: ") + (err ? err->message : "?"));
            if (err) g_error_free(err);
            break;
        }
        case GST_MESSAGE_EOS:
            onEndOfStream();
            break;
        case GST_MESSAGE_BUFFERING: {
            gint percent = 0;
            gst_message_parse_buffering(message, &percent);
            onBuffering(percent);
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            onAsyncDone();
            break;
        case GST_MESSAGE_STATE_CHANGED: {
            GstState oldState, newState;
            gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
            onStateChanged(newState);
            break;
        }
        case GST_MESSAGE_DURATION_CHANGED:
            queryDuration();
            break;
        case GST_MESSAGE_CLOCK_LOST:
            if (pipeline && targetState == GST_STATE_PLAYING) {
                gst_element_set_state(pipeline, GST_STATE_PAUSED);
                gst_element_set_state(pipeline, GST_STATE_PLAYING);
            }
            break;
        default:
            break;
    }
}

void PlayerItem::Impl::onError(long long code) { stopWithError(MediaError::make(code)); }

void PlayerItem::Impl::onError(const foundation::Error& error) { stopWithError(error); }

void PlayerItem::Impl::onEndOfStream() {
    if (status == PlayerItem::Status::ReadyToPlay && !isLive()) {
        ended = true;
        lastPosition = duration;
        tearDown();
        setBuffer(true, false, false);
        foundation::NotificationCenter::defaultCenter().post(
            PlayerItem::DidPlayToEndTimeNotification, owner);
        if (auto h = host.lock()) h->itemStopped();
    } else {
        // A live stream has no end: the server went away.
        stopWithError(MediaError::make(MediaError::NetworkConnectionLost));
    }
}

void PlayerItem::Impl::onBuffering(int percent) {
    bufferingPercent = percent;
    playerItemLog().debug("Buffering " + std::to_string(percent) + "%");
    if (percent >= 100) {
        if (!dry) buffering = false;
        bufferedOnce = true;
    } else if (!bufferedOnce) {
        // Filling before the start: wait for the buffer's worth of audio.
        buffering = true;
    }
    // Once started, the download queue hands its audio on to the decoder's queues as
    // fast as it comes, so its level sits near zero on a healthy live stream: a low
    // reading then is no stall, and pausing on it would stall for real (the paused
    // decoder soaks up the queue and the level never climbs back). A stall after the
    // start is seen by the sink running dry instead (the stall watch).
    if (!dry) setBuffer(buffering && percent == 0, !buffering, percent >= 100);
    notifyHost();
}

void PlayerItem::Impl::onAsyncDone() {
    if (!prerolled) {
        onPrerolled();
    } else if (seekInFlight) {
        seekInFlight = false;
        if (auto c = std::move(inFlightCompletion)) {
            inFlightCompletion = nullptr;
            c(true);
        }
        if (pendingSeek) {
            const double s = *pendingSeek;
            pendingSeek.reset();
            startSeek(s, std::move(pendingCompletion));
            pendingCompletion = nullptr;
        } else {
            applyRateIfNeeded();
        }
    }
    notifyHost();
}

void PlayerItem::Impl::onStateChanged(GstState newState) {
    currentState = newState;
    playerItemLog().debug(std::string("State ") + gst_element_state_get_name(newState));
    if (newState == GST_STATE_PLAYING && !everPlayed) {
        everPlayed = true;
        // Room for the cushion a stall refills (the start itself waits for less).
        if (downloadQueue) {
            g_object_set(downloadQueue, "max-size-time",
                         static_cast<guint64>((kCushionSeconds * 3) * GST_SECOND), "max-size-bytes",
                         kCushionQueueBytes, nullptr);
        }
    }
    if (!prerolled && newState >= GST_STATE_PAUSED) onPrerolled();
    updateStallWatch();
    notifyHost();
}

void PlayerItem::Impl::onMetadata(std::vector<MetadataItem> items) {
    if (items.empty()) return;
    const std::vector<TimedMetadataGroup> groups{TimedMetadataGroup(std::move(items), position())};
    auto targets = outputs;
    for (auto& o : targets) o->deliver(groups);
}

void PlayerItem::Impl::onSinkDry() {
    if (dry || ended || status != PlayerItem::Status::ReadyToPlay) return;
    playerItemLog().info("Stream stalled: the output ran dry at " + std::to_string(position()) +
                         " s");
    dry = true;
    buffering = true;
    drySince = foundation::Clock::current().monotonic();
    setBuffer(true, false, false);
    notifyHost();
    checkSourceEnded();
}

void PlayerItem::Impl::onSourceEnded() {
    // Before the start the end flows through the pipeline like any data; an adaptive
    // stream's first source ends once its playlist is read.
    if (adaptive || sourceEnded || !prerolled) return;
    sourceEnded = true;
    playerItemLog().debug("The stream's source reached its end");
    checkSourceEnded();
}

bool PlayerItem::Impl::hostWantsToPlay() const {
    auto h = host.lock();
    return h && h->wantsToPlay();
}

// A live run whose source has ended and whose output ran dry has nothing more to play:
// it ends with connection lost (a run that still plays ends when its audio has played out).
void PlayerItem::Impl::checkSourceEnded() {
    if (!sourceEnded || adaptive || ended || !pipeline ||
        status != PlayerItem::Status::ReadyToPlay || !isLive() || !dry || !hostWantsToPlay()) {
        return;
    }
    playerItemLog().info("The stream's connection was closed by the server");
    stopWithError(MediaError::make(MediaError::NetworkConnectionLost));
}

void PlayerItem::Impl::onRefilled() {
    if (!dry) return;
    playerItemLog().info("Stream cushion refilled");
    dry = false;
    buffering = false;
    watchPosition = -1;
    setBuffer(false, true, false);
    notifyHost();
}

bool PlayerItem::Impl::pipelineLive() const { return !(duration > 0) || !seekable; }

// Runs while a started live stream is meant to play or is refilling after a stall.
void PlayerItem::Impl::updateStallWatch() {
    const bool wanted = pipeline && everPlayed && !ended && pipelineLive() &&
                        (dry || (targetState == GST_STATE_PLAYING));
    if (!wanted) {
        if (stallWatch) {
            stallWatch->invalidate();
            stallWatch.reset();
        }
        return;
    }
    if (stallWatch) return;
    watchPosition = -1;
    armStallWatch(kStallWatchInterval);
}

void PlayerItem::Impl::armStallWatch(double delay) {
    std::weak_ptr<Impl> weak = weak_from_this();
    stallWatch = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), delay, false,
                                                   [weak](foundation::Timer& fired) {
                                                       auto self = weak.lock();
                                                       if (!self) return;
                                                       const double next = self->checkStall();
                                                       // Unless the check ended the watch or
                                                       // started another one.
                                                       if (self->stallWatch.get() == &fired)
                                                           self->armStallWatch(next);
                                                   });
    // A look a little late finds the same stall: it may share a wake with the frames shown.
    stallWatch->setTolerance(delay * kStallWatchTolerance);
}

double PlayerItem::Impl::checkStall() {
    if (!pipeline) return kStallWatchInterval;
    const double now = foundation::Clock::current().monotonic();
    if (dry && sourceEnded) {
        checkSourceEnded();  // ends the run once the listener wants sound
        return kStallWatchInterval;
    }
    if (dry) {
        // Refill: the download queue holds the cushion while the pipeline is paused.
        guint64 level = 0;
        guint maxLevel = 0;
        if (downloadQueue) {
            g_object_get(downloadQueue, "current-level-bytes", &level, "max-size-bytes", &maxLevel,
                         nullptr);
        }
        const long long bitrate = streamBitrate();
        double rate = bitrate > 0 ? bitrate / 8.0 : 0;
        if (rate <= 0 && downloadQueue) {
            gdouble avgIn = 0;
            g_object_get(downloadQueue, "avg-in-rate", &avgIn, nullptr);
            rate = avgIn;
        }
        const double cushionBytes = rate > 0 ? rate * kCushionSeconds : 32768;
        const double target =
            maxLevel > 0 ? std::min<double>(cushionBytes, maxLevel * 0.9) : cushionBytes;
        if (!downloadQueue) {
            // No byte level to read (adaptive streams): the buffering messages decide.
            if (bufferingPercent >= 100 && now - drySince >= kCushionSeconds) onRefilled();
            return kStallWatchInterval;
        }
        if (static_cast<double>(level) >= target ||
            (level > 0 && now - drySince >= kCushionSeconds + kCushionGrowthWait &&
             static_cast<double>(level) == watchPosition)) {
            // Full, or no longer growing: play what there is.
            onRefilled();
            return kStallWatchInterval;
        }
        watchPosition = static_cast<double>(level);
        return kStallWatchInterval;
    }
    if (currentState != GST_STATE_PLAYING || targetState != GST_STATE_PLAYING || seekInFlight) {
        watchPosition = -1;
        return kStallWatchInterval;
    }
    gint64 pos = -1;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &pos) || pos < 0)
        return kStallWatchInterval;
    const double p = static_cast<double>(pos) / GST_SECOND;
    if (watchPosition < 0 || p > watchPosition + 0.02) {
        // Playing: at its pace the position got here `p - watchPosition` after the last
        // look, so a shorter step dates when it stopped.
        const double since =
            watchPosition < 0 ? now : std::min(now, watchTime + (p - watchPosition));
        watchPosition = p;
        watchTime = now;
        watchSince = since;
        return std::max(kStallWatchInterval, since + kStallAfter - now);
    }
    if (now - watchSince >= kStallAfter) {
        lastPosition = p;
        onSinkDry();
        return kStallWatchInterval;
    }
    return std::max(kStallWatchInterval, watchSince + kStallAfter - now);
}

void PlayerItem::Impl::onPrerolled() {
    foundation::trace::mark("av.prerolled");
    prerolled = true;
    if (pipeline) {
        queryDuration();
        GstQuery* q = gst_query_new_seeking(GST_FORMAT_TIME);
        if (gst_element_query(pipeline, q)) {
            gboolean can = FALSE;
            gst_query_parse_seeking(q, nullptr, &can, nullptr, nullptr);
            seekable = can;
        }
        gst_query_unref(q);
    }
    if (!buffering) setBuffer(false, true, bufferingPercent >= 100);
    setStatus(PlayerItem::Status::ReadyToPlay);
    if (!pipeline && !scriptedRunning) return;  // an observer replaced the item
    if (pendingSeek) {
        const double s = *pendingSeek;
        pendingSeek.reset();
        auto c = std::move(pendingCompletion);
        pendingCompletion = nullptr;
        if (!seekable || (s == 0 && lastPosition == 0)) {
            // A live stream stays where it is, and an item asked for the start it starts from
            // is there (it may already play from it): the seek is over in the turn that found
            // the stream ready, so a play that waits for it starts its sound without waiting
            // for everything queued on the main loop meanwhile.
            if (c) c(true);
            return;
        }
        startSeek(s, std::move(c));
    } else {
        applyRateIfNeeded();
    }
}

void PlayerItem::Impl::queryDuration() {
    if (!pipeline) return;
    gint64 d = 0;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &d) && d > 0) {
        duration = static_cast<double>(d) / GST_SECOND;
    } else {
        duration = kNoTime;
    }
    asset->setDuration(duration);
}

void PlayerItem::Impl::setTargetState(GstState state) {
    if (state == targetState) return;
    targetState = state;
    if (state == GST_STATE_PLAYING) foundation::trace::mark("av.pipeline.play");
    if (pipeline) earlyStart->setState(pipeline, state);
    if (scriptedRunning && scripted) scripted->setPlaying(this, state == GST_STATE_PLAYING);
    updateStallWatch();
}

void PlayerItem::Impl::setStartWanted(bool wanted, bool waitForBuffer) {
    if (wanted == startWanted && waitForBuffer == startWaitsForBuffer) return;
    startWanted = wanted;
    startWaitsForBuffer = waitForBuffer;
    if (pipeline) earlyStart->setWanted(pipeline, wanted, waitForBuffer, targetState);
}

double PlayerItem::Impl::position() {
    if (seekInFlight || pendingSeek) return pendingSeek ? *pendingSeek : seekTarget;
    if (scriptedRunning && scripted) {
        if (prerolled) lastPosition = scripted->position(this);
        return lastPosition;
    }
    if (!pipeline || !prerolled) return lastPosition;
    // Parsers of files without an index know the duration only after a few frames.
    if (!(duration > 0)) queryDuration();
    gint64 pos = 0;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &pos) && pos >= 0) {
        lastPosition = static_cast<double>(pos) / GST_SECOND;
    }
    return lastPosition;
}

void PlayerItem::Impl::seek(double seconds, std::function<void(bool)> completion) {
    if (seconds < 0) seconds = 0;
    if (prerolled && !seekable) {
        // A live stream stays where it is.
        if (completion) foundation::dispatch::mainAsync([completion] { completion(true); });
        return;
    }
    if (pendingCompletion) {
        auto c = std::move(pendingCompletion);
        foundation::dispatch::mainAsync([c] { c(false); });
    }
    pendingCompletion = nullptr;
    if (!prerolled || seekInFlight) {
        // Runs once the pipeline can take it; a later request replaces it.
        pendingSeek = seconds;
        pendingCompletion = std::move(completion);
        if (seekInFlight && inFlightCompletion) {
            auto c = std::move(inFlightCompletion);
            inFlightCompletion = nullptr;
            foundation::dispatch::mainAsync([c] { c(false); });
        }
        return;
    }
    startSeek(seconds, std::move(completion));
}

void PlayerItem::Impl::startSeek(double seconds, std::function<void(bool)> completion) {
    if (!pipeline && !scriptedRunning) return;
    if (!seekable) {
        if (completion) foundation::dispatch::mainAsync([completion] { completion(true); });
        return;
    }
    if (scriptedRunning) {
        appliedRate = rate;
        seekInFlight = true;
        seekTarget = seconds;
        lastPosition = seconds;
        inFlightCompletion = std::move(completion);
        scripted->seek(this, seconds);
        notifyHost();
        return;
    }
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    const gint64 target = static_cast<gint64>(seconds * GST_SECOND);
    if (!gst_element_seek(pipeline, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, target,
                          GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE)) {
        playerItemLog().info("Seek refused");
        if (completion) foundation::dispatch::mainAsync([completion] { completion(false); });
        return;
    }
    appliedRate = rate;
    seekInFlight = true;
    seekTarget = seconds;
    lastPosition = seconds;
    inFlightCompletion = std::move(completion);
    notifyHost();
}

void PlayerItem::Impl::setVolume(double v) {
    volume = v;
    if (pipeline)
        g_object_set(pipeline, "volume", v * SystemVolume::sharedInstance().volume(), nullptr);
}

void PlayerItem::Impl::setRate(double r) {
    rate = r;
    applyRateIfNeeded();
}

void PlayerItem::Impl::applyRateIfNeeded() {
    if ((!pipeline && !scriptedRunning) || !prerolled || seekInFlight || pendingSeek || !seekable) {
        return;
    }
    if (std::abs(appliedRate - rate) < 1e-6) return;
    startSeek(position(), nullptr);
}

void PlayerItem::Impl::fail(const foundation::Error& e) {
    error = e;
    if (pipeline || scriptedRunning) lastPosition = position();
    tearDown();
    setBuffer(true, false, false);
    setStatus(PlayerItem::Status::Failed);
    if (auto h = host.lock()) h->itemStopped();
}

void PlayerItem::Impl::stopWithError(const foundation::Error& e) {
    if (status != PlayerItem::Status::ReadyToPlay || e.code == MediaError::MediaPipelineFailed) {
        fail(e);
        return;
    }
    // It had started and the source or the network broke: the item stays ready and
    // reports the broken run; nothing plays and nothing is buffered any more.
    ended = true;
    lastPosition = position();
    tearDown();
    setBuffer(true, false, false);
    foundation::NotificationCenter::defaultCenter().post(
        PlayerItem::FailedToPlayToEndTimeNotification, owner,
        foundation::Value::dictionary({{PlayerItem::FailedToPlayToEndTimeErrorKey, errorInfo(e)}}));
    if (auto h = host.lock()) h->itemStopped();
}

void PlayerItem::Impl::setStatus(PlayerItem::Status s) {
    if (s == status) return;
    status = s;
    observers.notify("status", owner, static_cast<int>(s));
    notifyHost();
}

void PlayerItem::Impl::setBuffer(bool empty, bool likely, bool full) {
    if (empty != bufferEmpty) {
        bufferEmpty = empty;
        observers.notify("playbackBufferEmpty", owner, empty);
    }
    if (likely != likelyToKeepUp) {
        likelyToKeepUp = likely;
        observers.notify("playbackLikelyToKeepUp", owner, likely);
    }
    if (full != bufferFull) {
        bufferFull = full;
        observers.notify("playbackBufferFull", owner, full);
    }
}

long long PlayerItem::Impl::streamBitrate() const { return tags ? tags->bitrate.load() : 0; }

// At most one delivery per interval: a flood of titles shows the latest one a few times a
// second instead of queueing every one.
void PlayerItem::Impl::deliverTags() {
    if (!tags) return;
    const double now = foundation::Clock::current().monotonic();
    if (lastTagDelivery >= 0 && now - lastTagDelivery < kTagInterval) {
        foundation::dispatch::mainAfter(kTagInterval - (now - lastTagDelivery),
                                        [weak = weak_from_this(), pipeline = pipeline] {
                                            auto self = weak.lock();
                                            if (self && self->pipeline == pipeline)
                                                self->deliverTags();
                                        });
        return;
    }
    lastTagDelivery = now;
    onMetadata(tags->take());
}

void PlayerItem::Impl::notifyHost() {
    if (auto h = host.lock()) h->itemStateChanged();
}

// ---------------------------------------------------------------------------------------

void PlayerItem::setNetworkTimeout(double seconds) { gNetworkTimeout = seconds; }
double PlayerItem::networkTimeout() { return gNetworkTimeout; }

PlayerItem::PlayerItem(std::shared_ptr<URLAsset> asset)
    : impl_(std::make_shared<Impl>(this, std::move(asset))) {}

PlayerItem::~PlayerItem() {
    impl_->detach();
    impl_->owner = nullptr;
}

const std::shared_ptr<URLAsset>& PlayerItem::asset() const { return impl_->asset; }
PlayerItem::Status PlayerItem::status() const { return impl_->status; }
const std::optional<foundation::Error>& PlayerItem::error() const { return impl_->error; }
double PlayerItem::currentTime() const { return impl_->position(); }
double PlayerItem::duration() const { return impl_->duration; }
bool PlayerItem::isPlaybackBufferEmpty() const { return impl_->bufferEmpty; }
bool PlayerItem::isPlaybackLikelyToKeepUp() const { return impl_->likelyToKeepUp; }
bool PlayerItem::isPlaybackBufferFull() const { return impl_->bufferFull; }

void PlayerItem::addOutput(std::shared_ptr<PlayerItemMetadataOutput> output) {
    if (output) impl_->outputs.push_back(std::move(output));
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemMetadataOutput>& output) {
    std::erase(impl_->outputs, output);
}

void PlayerItem::addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath,
                             bool initial) {
    auto strong = observer.lock();
    if (!strong) return;
    impl_->observers.add(std::move(observer), keyPath);
    if (!initial) return;
    foundation::Value v;
    if (keyPath == "status") v = static_cast<int>(impl_->status);
    if (keyPath == "playbackBufferEmpty") v = impl_->bufferEmpty;
    if (keyPath == "playbackLikelyToKeepUp") v = impl_->likelyToKeepUp;
    if (keyPath == "playbackBufferFull") v = impl_->bufferFull;
    strong->observeValueForKeyPath(keyPath, this, v);
}

void PlayerItem::removeObserver(const KeyValueObserver* observer, std::string_view keyPath) {
    impl_->observers.remove(observer, keyPath);
}

}  // namespace av
