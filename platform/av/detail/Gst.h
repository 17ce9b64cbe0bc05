#pragma once
// GStreamer set-up shared by the player, the speech output and the error mapping.
#include <gst/gst.h>

#include <string>

namespace av::detail {

// gst_init once per process.
void ensureGstInit();

// Loads ahead what the first play of a network stream would load on its streaming threads
// (the HTTP source, the type finders, the tag readers, parsers and decoders of the station
// formats, the conversion before the sink) and parses the decoders' caps, which the first
// choice of a decoder would parse; asks the proxy settings once, as its first connection would.
// Blocks: meant for a worker thread.
void warmStreamChain();

// A sink element from a description ("autoaudiosink", "fakesink sync=true"); a fakesink
// that runs in real time when the description does not parse.
GstElement* makeAudioSink(const std::string& description);

// The player's error code for a GStreamer error message.
long long codeForGstError(const GError* error, const char* debug, const GstStructure* details);

// Hands the messages posted on `bus` to `handler` on the posting thread, until
// closeBusSyncHandler. A message the handler answers with GST_BUS_DROP is released here (the
// handler takes a reference of its own to keep it). `data` goes to `notify` only with the bus
// itself: GStreamer frees the data of a handler that is cleared at once, while a streaming thread
// may still be inside it.
void setBusSyncHandler(GstBus* bus, GstBusSyncHandler handler, gpointer data,
                       GDestroyNotify notify);
// Stops the delivery: messages posted from now on are dropped (one a streaming thread is
// handing over at this moment may still reach the handler).
void closeBusSyncHandler(GstBus* bus);

// Stops the delivery of the pipeline's bus messages, then off the main thread lets it settle
// (paused, a second at most) and destroys it (stopping an HTTP source can wait on the network).
void disposePipelineAsync(GstElement* pipeline);

}  // namespace av::detail
