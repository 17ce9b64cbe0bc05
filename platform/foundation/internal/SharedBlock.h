#pragma once
// The reference count at the head of every block a Value shares (strings, data, containers),
// and where a shared string's block starts. A shared string's characters are preceded by
// four bytes giving their distance from the start of the block that holds them, so strings
// cut from one larger block (a parsed document's) find their block as a lone string does.
// Containers of a parsed document are made in such blocks too; each holds a reference on
// its block besides the count of its own.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace foundation::internal {

struct Counted {
    std::atomic<std::uint32_t> refs{1};
    // For a container made inside a larger shared block (a parsed document's): its distance
    // from that block's start; 0 for a block of its own.
    std::uint32_t back = 0;
};

// Drops one reference on a block holding several values; frees it after the last.
inline void releaseSharedBlock(Counted* block) {
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ::operator delete(static_cast<void*>(block));
    }
}

inline Counted* blockOfString(const char* chars) {
    std::uint32_t back;
    std::memcpy(&back, chars - sizeof back, sizeof back);
    return reinterpret_cast<Counted*>(const_cast<char*>(chars) - back);
}

}  // namespace foundation::internal
