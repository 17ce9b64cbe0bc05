#include "foundation/HeapPolicy.h"

#include <malloc.h>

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

}  // namespace foundation
