// The baseline of the player benchmarks: a bare playbin from PLAYING to the first buffer
// at its fake sink.
#include <gst/gst.h>

#include <atomic>
#include <chrono>

#include <benchmark/benchmark.h>

#include "dev-backend/Server.h"
#include "playbin_baseline.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The atomic flag carries the news to the polling loop, since the probe runs on a streaming
// thread. Returning GST_PAD_PROBE_REMOVE takes the probe off, so later buffers pass without a
// call.
GstPadProbeReturn onFirstBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<std::atomic<bool>*>(data)->store(true);
    return GST_PAD_PROBE_REMOVE;
}

// When the HTTP source is set up: what came before it is construction and state changes,
// what comes after is the network and the decoding chain.
void onSourceSetup(GstElement*, GstElement*, gpointer data) {
    auto* at = static_cast<std::atomic<long long>*>(data);
    long long none = 0;
    // The exchange succeeds only while the slot still holds 0, so a second signal in the same play
    // cannot overwrite the first time.
    at->compare_exchange_strong(
        none, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                  .count());
}

void BM_PlaybinBaseline(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    const std::string url = baselineStreamUrl();
    double toSource = 0;
    int plays = 0;
    for (auto _ : state) {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr);
        g_object_set(playbin, "uri", url.c_str(), "audio-sink", sink, nullptr);
        std::atomic<bool> arrived{false};
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onFirstBuffer, &arrived, nullptr);
        // gst_element_get_static_pad returned a reference of its own. The pad and its probe live
        // on with the sink.
        gst_object_unref(pad);
        std::atomic<long long> sourceAt{0};
        g_signal_connect(playbin, "source-setup", G_CALLBACK(onSourceSetup), &sourceAt);
        GstBus* bus = gst_element_get_bus(playbin);
        const auto start = Clock::now();
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        bool failed = false;
        // Each pass waits up to 1 ms for an error message, so the measured time is about that
        // coarse. The loop ends at the first buffer, an error or 15 seconds.
        while (!arrived && !failed && since(start) < 15) {
            if (GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_MSECOND, GST_MESSAGE_ERROR)) {
                failed = true;
                gst_message_unref(m);
            }
        }
        state.SetIterationTime(since(start));
        if (!arrived) state.SkipWithError("no audio");
        gst_object_unref(bus);
        // An element must be in the NULL state before its last reference goes. It also ends the
        // streaming threads, which hold pointers to arrived and sourceAt on this stack.
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        // Both times count from the epoch of the same steady clock, so they can be subtracted. A
        // difference of 12,500,000 ns adds 12.5 ms.
        const long long startNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        if (sourceAt > 0) toSource += static_cast<double>(sourceAt - startNs) / 1e6;
        ++plays;
    }
    state.counters["to_source_ms"] = plays ? toSource / plays : 0;
}
BENCHMARK(BM_PlaybinBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

std::string baselineStreamUrl() {
    // The server starts on the first call and later calls reuse it. It is never deleted, so it
    // serves until the process ends.
    static auto* server = [] {
        auto* s = new devbackend::Server();
        s->start();
        return s;
    }();
    return server->baseUrl() + "/streams/radio-abendwind.mp3";
}
