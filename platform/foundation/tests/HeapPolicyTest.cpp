#include "foundation/HeapPolicy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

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

}  // namespace
