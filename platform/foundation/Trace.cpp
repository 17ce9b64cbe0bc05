/*
 * Appends timed marks to a file whose descriptor lives in one atomic that the public functions
 * share. The first use of traceFd() reads the environment and opens the file; later calls just
 * return the atomic, and -1 means off. setFileForTesting() swaps the descriptor and closes the
 * previous one.
 */
#include "foundation/Trace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace foundation::trace {

namespace {

// The file descriptor the marks go to, -1 when off. Opened once; a test may replace it.
std::atomic<int>& traceFd() {
    static std::atomic<int> fd = [] {
        const char* path = std::getenv("TUNORA_TRACE");
        if (!path || !*path) return -1;
        // A failed open also returns -1, so an unwritable path leaves tracing off.
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }();
    return fd;
}

}  // namespace

bool enabled() { return traceFd().load(std::memory_order_relaxed) >= 0; }

void mark(std::string_view name) {
    const int fd = traceFd().load(std::memory_order_relaxed);
    if (fd < 0) return;
    timespec now{}, cpu{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    // Three signed 64-bit numbers take at most 20 characters each; with three spaces and the
    // terminator that is 64 bytes, so nothing is cut off.
    char head[96];
    const int n = std::snprintf(head, sizeof head, "%lld %ld %lld ",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                static_cast<long>(::syscall(SYS_gettid)),
                                static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
    std::string line(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    line.append(name);
    line.push_back('\n');
    // One write per line: O_APPEND keeps lines of several threads whole.
    (void)!::write(fd, line.data(), line.size());
}

void setFileForTesting(std::string_view path) {
    const int fd = path.empty() ? -1
                                : ::open(std::string(path).c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int old = traceFd().exchange(fd);
    if (old >= 0) ::close(old);
}

}  // namespace foundation::trace
