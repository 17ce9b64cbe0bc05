#pragma once
// Timed marks of the steps a measurement follows (a play command to the first sound, a start
// to the first frame). Off unless the environment names a file in TUNORA_TRACE: then each
// mark appends one line, "<monotonic ns> <thread id> <thread CPU ns> <name>": another process
// on the same machine lines the marks up with its own clock (CLOCK_MONOTONIC), and the CPU
// time tells a thread's own work from its waiting between two marks.
#include <string_view>

namespace foundation::trace {

// Whether marks are written (read once, from TUNORA_TRACE).
bool enabled();
// Appends a mark now; nothing when tracing is off. Safe from any thread.
void mark(std::string_view name);
// Points the marks at another file (tests); empty turns them off.
void setFileForTesting(std::string_view path);

}  // namespace foundation::trace
