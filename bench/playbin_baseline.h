#pragma once
// A bare playbin playing a stream to a fake sink, timed from PLAYING to the first buffer at
// the sink's pad: the baseline of the player benchmarks. Each program that links
// playbin_baseline.cpp defines baselineStreamUrl().
#include <string>

std::string baselineStreamUrl();
