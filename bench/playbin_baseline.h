#pragma once
// What the player benchmarks share: a development backend on loopback serving the stream,
// and a bare playbin playing it to a fake sink, timed from PLAYING to the first buffer at
// the sink's pad (BM_PlaybinBaseline, registered by playbin_baseline.cpp).
#include <string>

// The loopback MP3 live stream every player benchmark plays.
std::string baselineStreamUrl();
