#pragma once
// Test help: leaves about 8 MB freed at the top of the calling thread's heap.
#include <cstdlib>
#include <cstring>
#include <vector>

namespace heaptest {

inline void leaveAFreeTopInThisThreadsHeap() {
    std::vector<void*> blocks;
    blocks.reserve(2048);  // below the blocks, which then end at the heap's free top
    for (int i = 0; i < 2048; ++i) {
        blocks.push_back(std::malloc(4000));
        std::memset(blocks.back(), 3, 4000);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
}

}  // namespace heaptest
