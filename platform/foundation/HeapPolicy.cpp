#include "foundation/HeapPolicy.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "foundation/JSON.h"

namespace foundation {

namespace {
// The trim threshold last set, to be set again after a thread heap's trim (mallopt cannot
// read it back); glibc's default until then.
std::mutex gThresholdMutex;
std::size_t gTrimThreshold = 128 << 10;
std::atomic<void (*)()> gThreadHeapTopRequest{nullptr};
void* volatile gTrimProbe = nullptr;  // keeps the compiler from dropping the probe's malloc
}  // namespace

void setHeapThresholds(std::size_t trimThreshold, std::size_t mmapThreshold) {
    std::lock_guard lock(gThresholdMutex);
    gTrimThreshold = trimThreshold;
    mallopt(M_TRIM_THRESHOLD, int(trimThreshold));
    mallopt(M_MMAP_THRESHOLD, int(mmapThreshold));
}

void keepFreedMemoryInTheHeap() {
    static std::atomic<bool> done{false};
    if (done.load(std::memory_order_relaxed) || done.exchange(true)) return;
    // Setting one threshold fixes the other too; blocks up to 4 MiB come from the heap.
    setHeapThresholds(32 << 20, 4 << 20);
}

void shareFewHeapArenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

void giveFreedMemoryBack() {
    json::releaseThisThreadsReader();
    malloc_trim(0);
    if (auto request = gThreadHeapTopRequest.load()) request();
}

void setThreadHeapTopRequest(void (*request)()) { gThreadHeapTopRequest.store(request); }

void giveThisThreadsHeapTopBack() {
    // glibc shrinks a thread heap's top on a free of 64 KiB or more that finds the top over
    // the trim threshold: a probe freed under a low threshold does it for this thread's heap.
    // The reader's buffers lie below the top: the main loop's trim ran before this request,
    // so their pages go back here.
    if (json::releaseThisThreadsReader() >= kTrimProbeBytes) malloc_trim(0);
    std::lock_guard lock(gThresholdMutex);
    mallopt(M_TRIM_THRESHOLD, int(kThreadHeapTopKept));
    gTrimProbe = malloc(kTrimProbeBytes);
    free(gTrimProbe);
    gTrimProbe = nullptr;
    mallopt(M_TRIM_THRESHOLD, int(gTrimThreshold));
}

std::size_t freedMemoryKept() { return mallinfo2().fordblks; }

std::size_t bytesFaultedIn() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_minflt + usage.ru_majflt) * page;
}

}  // namespace foundation
