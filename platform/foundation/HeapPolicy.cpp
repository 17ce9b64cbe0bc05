#include "foundation/HeapPolicy.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace foundation {

void keepFreedMemoryInTheHeap() {
    static std::atomic<bool> done{false};
    if (done.load(std::memory_order_relaxed) || done.exchange(true)) return;
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    // Setting one threshold fixes the other too; blocks up to 4 MiB come from the heap.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

void shareFewHeapArenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

void giveFreedMemoryBack() { malloc_trim(0); }

std::size_t freedMemoryKept() { return mallinfo2().fordblks; }

std::size_t bytesFaultedIn() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_minflt + usage.ru_majflt) * page;
}

}  // namespace foundation
