#include "av/detail/Gst.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "av/MediaError.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Trace.h"

namespace av::detail {

namespace {
const foundation::Logger& gstLog() {
    static const foundation::Logger log("tunora.av", "GStreamer");
    return log;
}

// How long a pipeline being disposed may take to settle before it is stopped.
constexpr GstClockTime kDisposeSettleTimeout = 1 * GST_SECOND;

// A bus's own handler sits behind a gate that closes instead of the handler being cleared.
constexpr const char* kBusGateKey = "tunora-bus-gate";

struct BusGate {
    std::atomic<bool> open{true};
    GstBusSyncHandler handler;
    gpointer data;
    GDestroyNotify notify;

    BusGate(GstBusSyncHandler h, gpointer d, GDestroyNotify n) : handler(h), data(d), notify(n) {}
    ~BusGate() {
        if (notify) notify(data);
    }
};

// A sync handler that drops a message owns it: the bus does not release a dropped message
// (every one dropped without this unref stayed in memory: a stream's title blocks grew the
// process by half a megabyte a second).
GstBusSyncReply gatedBusHandler(GstBus* bus, GstMessage* message, gpointer data) {
    auto* gate = static_cast<BusGate*>(data);
    const GstBusSyncReply reply = gate->open.load(std::memory_order_acquire)
                                      ? gate->handler(bus, message, gate->data)
                                      : GST_BUS_DROP;
    if (reply == GST_BUS_DROP) gst_message_unref(message);
    return reply;
}

void destroyBusGate(gpointer data) { delete static_cast<BusGate*>(data); }

bool contains(const char* text, const char* needle) {
    return text && strcasestr(text, needle) != nullptr;
}

// MP3 and AAC, the formats of almost every station, have a decoder of their own beside
// libav's: mpg123 (ranked like libav, which wins on its name) and faad (ranked below libav).
// Loading libav maps its codec, filter and format libraries with all of theirs (encoders,
// speech voices, Vulkan): some 25 MB, and tens of milliseconds before the first play, to
// decode one audio format that the small libraries decode as well. libav still decodes
// what they do not accept (LATM, other codecs). Ranks set through GST_PLUGIN_FEATURE_RANK
// stay as given.
void preferLightDecoder(const char* lightName, const char* heavyName) {
    GstElementFactory* light = gst_element_factory_find(lightName);
    if (!light) return;
    guint heavy = GST_RANK_NONE;
    if (GstElementFactory* f = gst_element_factory_find(heavyName)) {
        heavy = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f));
        gst_object_unref(f);
    }
    const guint rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(light));
    // A decoder ranked out of autoplugging stays out.
    if (rank > GST_RANK_NONE && rank <= heavy) {
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(light), heavy + 1);
    }
    gst_object_unref(light);
}

void preferLightDecoders() {
    if (std::getenv("GST_PLUGIN_FEATURE_RANK")) return;
    preferLightDecoder("mpg123audiodec", "avdec_mp3");
    preferLightDecoder("faad", "avdec_aac");
}
}  // namespace

void ensureGstInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::trace::mark("av.gst-init");
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            gstLog().fault(std::string("gst_init failed: ") + (err ? err->message : "?"));
            if (err) g_error_free(err);
            return;
        }
        preferLightDecoders();
    });
}

void warmStreamChain() {
    ensureGstInit();
    for (const char* name :
         {"souphttpsrc", "typefind", "queue2", "icydemux", "id3demux", "mpegaudioparse", "aacparse",
          "mpg123audiodec", "faad", "audioconvert", "audioresample", "volume"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) continue;
        if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gst_object_unref(loaded);
        gst_object_unref(factory);
    }
    // The type finders' functions live in their plugins; the MP3 and AAC ones in this one.
    if (GstPlugin* plugin = gst_plugin_load_by_name("typefindfunctions")) gst_object_unref(plugin);
    // decodebin matches each stream's caps against every decoder's and parser's templates:
    // their caps are parsed on first use and kept.
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE,
                                                             GST_RANK_MARGINAL);
    for (GList* l = factories; l; l = l->next) {
        auto* factory = GST_ELEMENT_FACTORY(l->data);
        for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t;
             t = t->next) {
            auto* templ = static_cast<GstStaticPadTemplate*>(t->data);
            if (GstCaps* caps = gst_static_caps_get(&templ->static_caps)) gst_caps_unref(caps);
        }
    }
    gst_plugin_feature_list_free(factories);
    // The HTTP source asks the desktop's proxy settings before each connection; the first
    // question in a process loads the proxy library and its configuration (20-40 ms at load).
    if (GProxyResolver* resolver = g_proxy_resolver_get_default()) {
        GError* error = nullptr;
        gchar** proxies = g_proxy_resolver_lookup(resolver, "http://127.0.0.1/", nullptr, &error);
        g_strfreev(proxies);
        if (error) g_error_free(error);
    }
    foundation::trace::mark("av.stream-chain.loaded");
}

GstElement* makeAudioSink(const std::string& description) {
    ensureGstInit();
    GError* err = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    if (!sink || err) {
        gstLog().error("Audio sink '" + description +
                       "' unusable: " + (err ? err->message : "unknown") + "; using a null sink");
        if (err) g_error_free(err);
        if (sink) gst_object_unref(sink);
        sink = gst_element_factory_make("fakesink", nullptr);
        if (sink) g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

long long codeForGstError(const GError* error, const char* debug, const GstStructure* details) {
    if (!error) return MediaError::Unknown;
    guint status = 0;
    if (details && gst_structure_get_uint(details, "http-status-code", &status) && status >= 400) {
        return MediaError::codeForHTTPStatus(static_cast<int>(status));
    }
    const char* message = error->message;
    auto mentions = [&](const char* needle) {
        return contains(message, needle) || contains(debug, needle);
    };
    if (error->domain == GST_RESOURCE_ERROR) {
        if (mentions("refused")) return MediaError::CannotConnectToHost;
        if (mentions("resolve") || mentions("Name or service not known") ||
            mentions("host not found")) {
            return MediaError::CannotFindHost;
        }
        if (mentions("timed out") || mentions("timeout")) return MediaError::TimedOut;
        // The HTTP source gave up reading (its time-out) and tried to resume with a range
        // request, which a live server refuses: the connection timed out.
        if (error->code == GST_RESOURCE_ERROR_SEEK || mentions("accept Range")) {
            return MediaError::TimedOut;
        }
        if (mentions("network is unreachable")) return MediaError::NotConnectedToInternet;
        if (mentions("connection terminated") || mentions("connection reset") ||
            mentions("connection lost") || mentions("broken pipe") ||
            mentions("connection closed") || mentions("unexpectedly")) {
            return MediaError::NetworkConnectionLost;
        }
        switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_FOUND:
                return MediaError::FileDoesNotExist;
            case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
                return MediaError::NoPermissionsToReadFile;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
                return MediaError::CannotConnectToHost;
            case GST_RESOURCE_ERROR_READ:
                return MediaError::NetworkConnectionLost;
            case GST_RESOURCE_ERROR_OPEN_WRITE:
            case GST_RESOURCE_ERROR_BUSY:
            case GST_RESOURCE_ERROR_WRITE:
                return MediaError::MediaServicesWereReset;
            default:
                return MediaError::Unknown;
        }
    }
    if (error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED &&
        (contains(debug, "SoupHTTPSrc") || contains(debug, "souphttpsrc"))) {
        // The HTTP source stopped without a status: it never got a connection.
        return MediaError::CannotConnectToHost;
    }
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
            case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            case GST_STREAM_ERROR_WRONG_TYPE:
                return MediaError::FileFormatNotRecognized;
            case GST_STREAM_ERROR_DEMUX:
            case GST_STREAM_ERROR_FORMAT:
            case GST_STREAM_ERROR_DECODE:
                return MediaError::MediaPipelineFailed;
            default:
                return MediaError::Unknown;
        }
    }
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return MediaError::FileFormatNotRecognized;
    }
    return MediaError::Unknown;
}

void setBusSyncHandler(GstBus* bus, GstBusSyncHandler handler, gpointer data,
                       GDestroyNotify notify) {
    auto* gate = new BusGate(handler, data, notify);
    g_object_set_data(G_OBJECT(bus), kBusGateKey, gate);
    // The bus frees the gate (and with it the data) when it goes itself.
    gst_bus_set_sync_handler(bus, gatedBusHandler, gate, destroyBusGate);
}

void closeBusSyncHandler(GstBus* bus) {
    if (auto* gate = static_cast<BusGate*>(g_object_get_data(G_OBJECT(bus), kBusGateKey)))
        gate->open.store(false, std::memory_order_release);
}

void disposePipelineAsync(GstElement* pipeline) {
    if (!pipeline) return;
    GstBus* bus = gst_element_get_bus(pipeline);
    closeBusSyncHandler(bus);
    gst_object_unref(bus);
    foundation::dispatch::globalAsync([pipeline] {
        // A request the HTTP source has in flight (the first one, or the range request of a
        // seek) comes back before the source is stopped: libsoup 3.2 crashes closing the
        // answer of a request that was cancelled from another thread meanwhile. Paused, the
        // pipeline makes no sound while it waits.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_get_state(pipeline, nullptr, nullptr, kDisposeSettleTimeout);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
}

}  // namespace av::detail
