#pragma once
// How the process's heap gives memory back to the system.

namespace foundation {

// Keeps up to 32 MiB of freed memory in the heap (and takes blocks up to 4 MiB from it) instead of shrinking it whenever its top is
// free (glibc's default past 128 KiB). Parsing an answer into a tree, storing it and freeing
// it, or committing a write transaction, otherwise shrinks the heap and grows it again each
// time, and every shrink flushes the TLBs of all CPUs running the process's threads: profiles
// of JSON parsing and of saves spent most of their time there. Called by the heavy
// allocators (JSON, the store); idempotent and cheap after the first call.
void keepFreedMemoryInTheHeap();

}  // namespace foundation
