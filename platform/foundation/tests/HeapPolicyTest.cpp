#include "foundation/HeapPolicy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A large block freed at the top of the heap stays there for the next one: the heap neither
// shrinks nor is the block mapped and unmapped on its own.
TEST(HeapPolicy, AFreedLargeBlockStaysInTheHeap) {
    foundation::keepFreedMemoryInTheHeap();
    foundation::keepFreedMemoryInTheHeap();  // idempotent
    const auto before = mallinfo2();
    void* block = std::malloc(2 << 20);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 2 << 20);
    const auto held = mallinfo2();
    std::free(block);
    const auto after = mallinfo2();
    EXPECT_EQ(held.hblkhd, before.hblkhd);  // not a mapping of its own
    EXPECT_EQ(after.arena, held.arena);     // and the heap did not shrink
}

// What is freed and kept counts as kept until a trim gives the pages back.
TEST(HeapPolicy, FreedMemoryKeptCountsWhatATrimCouldGiveBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator replaces the C library's heap";
#endif
    foundation::keepFreedMemoryInTheHeap();
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        blocks.push_back(std::malloc(128 << 10));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, 128 << 10);
    }
    const std::size_t before = foundation::freedMemoryKept();
    for (void* b : blocks) std::free(b);
    EXPECT_GE(foundation::freedMemoryKept(), before + (6 << 20));
}

// Heaps the allocator reports (malloc_info lists one <heap> per arena).
int heapCount() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    int count = 0;
    for (std::size_t at = info.find("<heap nr="); at != std::string::npos;
         at = info.find("<heap nr=", at + 1))
        ++count;
    return count;
}

// Many threads allocating at once share the capped number of heaps (without the cap each
// would get its own).
TEST(HeapPolicy, ThreadsShareTheCappedNumberOfHeaps) {
    foundation::shareFewHeapArenas();
    constexpr int kThreads = 3 * foundation::kHeapArenas;
    std::barrier allocated(kThreads + 1);
    std::barrier counted(kThreads + 1);
    // Kept where the test reads them, so the compiler cannot drop the allocations.
    std::vector<void*> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            blocks[i] = std::malloc(1000);
            std::memset(blocks[i], 2, 1000);
            allocated.arrive_and_wait();
            counted.arrive_and_wait();
            std::free(blocks[i]);
        });
    }
    allocated.arrive_and_wait();  // every thread holds a block
    const int heaps = heapCount();
    counted.arrive_and_wait();
    for (auto& t : threads) t.join();
    for (void* block : blocks) EXPECT_NE(block, nullptr);
    EXPECT_GT(heaps, 0);
    EXPECT_LE(heaps, foundation::kHeapArenas);
}

}  // namespace
