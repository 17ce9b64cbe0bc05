#pragma once
// GStreamer set-up shared by the player, the speech output and the error mapping.
#include <gst/gst.h>

#include <string>

namespace av::detail {

// gst_init once per process.
void ensureGstInit();

// A sink element from a description ("autoaudiosink", "fakesink sync=true"); a fakesink
// that runs in real time when the description does not parse.
GstElement* makeAudioSink(const std::string& description);

// The player's error code for a GStreamer error message.
long long codeForGstError(const GError* error, const char* debug, const GstStructure* details);

// Stops the delivery of the pipeline's bus messages, then destroys it off the main thread
// (stopping an HTTP source can wait on the network).
void disposePipelineAsync(GstElement* pipeline);

}  // namespace av::detail
