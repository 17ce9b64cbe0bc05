#pragma once
#include <cstddef>
// How the process's heap gives memory back to the system.

namespace foundation {

// Keeps up to 32 MiB of freed memory in the heap (and takes blocks up to 4 MiB from it) instead of
// shrinking it whenever its top is free (glibc's default past 128 KiB). Parsing an answer into a
// tree, storing it and freeing it, or committing a write transaction, otherwise shrinks the heap
// and grows it again each time, and every shrink flushes the TLBs of all CPUs running the process's
// threads: profiles of JSON parsing and of saves spent most of their time there. Called by the
// heavy allocators (JSON, the store); idempotent and cheap after the first call.
void keepFreedMemoryInTheHeap();

// The most heaps (glibc arenas) the threads of the process share.
inline constexpr int kHeapArenas = 4;

// Lets the process's threads share kHeapArenas heaps instead of glibc's default of eight per
// core. Each of the ~40 worker threads (queues, store contexts, network, images) would
// otherwise get a heap of its own, each keeping what it freed: about 10 MiB at start-up,
// most of it idle. Takes effect for threads that allocate for the first time after it, so
// the program calls it first thing in main.
void shareFewHeapArenas();

// Gives the freed memory that the heaps keep back to the system (all arenas, whole free
// pages inside them too). The main run loop calls it when it goes to sleep for a while after
// work, at most every kHeapTrimInterval seconds: a program at rest then holds what it uses,
// not what its busiest moment needed, while busy moments keep the heap they reuse.
void giveFreedMemoryBack();
inline constexpr double kHeapTrimInterval = 30;

// What the heaps keep of what was freed (free chunks and free tops of all arenas), in bytes:
// the most a trim could give back.
std::size_t freedMemoryKept();
// Kept freed memory worth a trim before kHeapTrimInterval is over (the end of start-up, a
// page of artwork closed): looked at once a second at most.
inline constexpr std::size_t kFreedMemoryWorthTrimming = 4 << 20;

}  // namespace foundation
