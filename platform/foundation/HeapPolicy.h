#pragma once
#include <algorithm>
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

// Sets glibc's trim and mmap thresholds, and remembers the trim threshold for the thread heap
// trims below (the last call's values hold).
void setHeapThresholds(std::size_t trimThreshold, std::size_t mmapThreshold);

// The most heaps (glibc arenas) the threads of the process share.
inline constexpr int kHeapArenas = 4;

// Lets the process's threads share kHeapArenas heaps instead of glibc's default of eight per
// core. Each of the ~40 worker threads (queues, store contexts, network, images) would
// otherwise get a heap of its own, each keeping what it freed: about 10 MiB at start-up,
// most of it idle. Takes effect for threads that allocate for the first time after it, so
// the program calls it first thing in main.
void shareFewHeapArenas();

// Gives the freed memory that the heaps keep back to the system (all arenas, whole free
// pages inside them too), and asks the sleeping threads that allocate to give the free top of
// their heap back (setThreadHeapTopRequest). The main run loop calls it when it goes to sleep
// for a while after work, at most every kHeapTrimInterval seconds: a program at rest then
// holds what it uses, not what its busiest moment needed, while busy moments keep the heap
// they reuse. The calling thread first lets its JSON reader's buffers go
// (json::releaseThisThreadsReader).
void giveFreedMemoryBack();
inline constexpr double kHeapTrimInterval = 30;

// malloc_trim leaves the free top of a thread's heap (a glibc arena other than the main one)
// where it is: only a free on a thread of that heap gives it back. The worker threads'
// owner installs `request`, which has its sleeping workers call giveThisThreadsHeapTopBack.
void setThreadHeapTopRequest(void (*request)());
// Gives the free top of the calling thread's heap back to the system, but kThreadHeapTopKept,
// after the thread let its JSON reader's buffers go.
void giveThisThreadsHeapTopBack();
inline constexpr std::size_t kThreadHeapTopKept = 256 << 10;
inline constexpr std::size_t kTrimProbeBytes = 128 << 10;

// What the heaps keep of what was freed (free chunks and free tops of all arenas), in bytes:
// the most a trim could give back.
std::size_t freedMemoryKept();
// The bytes of the pages the process's page faults brought in so far (a cheap count of the
// kernel's; freedMemoryKept walks every free block of every heap).
std::size_t bytesFaultedIn();

// Kept freed memory worth a trim before kHeapTrimInterval is over (the end of start-up, a
// page of artwork closed): looked at once a second at most.
inline constexpr std::size_t kFreedMemoryWorthTrimming = 4 << 20;
// Kept freed memory worth a trim once kHeapTrimInterval is over. Less is left in the heap: a
// trim gives it back as scattered pages, each of them faulted in again when it is reused.
inline constexpr std::size_t kFreedMemoryWorthTrimmingAtRest = 1 << 20;

// When a loop that goes to sleep after work gives freed memory back. The kept memory is looked
// at once when work ends (once more a second later when the work ended within a second of the
// last look), and a trim held back by kHeapTrimInterval is made once the interval is over
// when enough was freed: a loop at rest wakes for neither again until more work runs.
// Reading the kept memory walks the heaps, so once kHeapTrimInterval has passed without a trim
// (a program at rest) it is read only when enough could have come in since the last reading:
// what was freed and kept is memory that was in use, and memory the process had not touched
// since that reading comes in through page faults. Memory already in use at that reading and
// freed later brings no fault: kReadAtLeastEvery bounds its wait. While trims come (start-up,
// pages opened and closed) every look reads, so what busy moments free goes back as before.
// Pages a trim gave back, used again and freed again, stay in the heap without adding to what
// it counts as kept: a trim is also made when page faults since the last one could have
// brought back enough (a stream starting right after a trim left megabytes so).
class HeapTrimSchedule {
public:
    static constexpr double kReadAtLeastEvery = 4 * kHeapTrimInterval;

    // Longer than any frame of an animation, so a look or a trim never delays one; shorter
    // than the pauses between the ticks a playing program keeps up (level meters, progress),
    // which would otherwise keep the heap of its busiest moment for as long as it plays.
    static constexpr double kLongSleep = 0.05;
    static constexpr double kLookInterval = 1;

    // Work ran on the loop.
    void worked() { workedSinceTrim_ = workedSinceLook_ = true; }
    // Before a sleep of `seconds` (infinity: until woken) at monotonic time `now`: looks at
    // `kept()` and calls `trim()` when it is time. Returns how long the sleep may last.
    // `faultedIn()` gives bytesFaultedIn(); without it every look reads the kept memory.
    template <class Kept, class Trim>
    double beforeSleep(double now, double seconds, Kept&& kept, Trim&& trim) {
        countsFaults_ = false;
        return beforeSleep(now, seconds, kept, trim,
                           [this] { return faultedInAtRead_ + (std::size_t(1) << 40); });
    }
    template <class Kept, class Trim, class FaultedIn>
    double beforeSleep(double now, double seconds, Kept&& kept, Trim&& trim,
                       FaultedIn&& faultedIn) {
        if (!workedSinceTrim_ || seconds < kLongSleep) return seconds;
        // Pages a trim gave back that were used again and freed again stay in the heap, but
        // the heap counted them as free before and counts them as free again: what it keeps
        // does not grow. Page faults since the trim bound them.
        auto faultedSinceTrim = [&] {
            return countsFaults_ ? faultedIn() - faultedInAtTrim_ : std::size_t(0);
        };
        auto read = [&] {
            lastRead_ = now;
            faultedInAtRead_ = faultedIn();
            return keptAtRead_ = kept();
        };
        // Whether the kept memory may have grown to `over` past what the last trim left.
        auto mayHold = [&](std::size_t over) {
            const std::size_t since = faultedIn() - faultedInAtRead_;
            const std::size_t known =
                keptAtRead_ > keptAfterTrim_ ? keptAtRead_ - keptAfterTrim_ : 0;
            return now - trimmedAt_ < kHeapTrimInterval || now - lastRead_ >= kReadAtLeastEvery ||
                   known + since >= over || faultedSinceTrim() >= over;
        };
        bool due = now - lastTrim_ >= kHeapTrimInterval;
        double until = lastTrim_ + kHeapTrimInterval;
        if (!due && workedSinceLook_) {
            if (now - lastLook_ >= kLookInterval) {
                lastLook_ = now;
                workedSinceLook_ = false;
                // Pages a trim gave back inside the heaps still count as free: only what was
                // freed since is worth another.
                due = mayHold(kFreedMemoryWorthTrimming) &&
                      read() >= keptAfterTrim_ + kFreedMemoryWorthTrimming;
            } else if (lastLook_ + kLookInterval < until) {
                until = lastLook_ + kLookInterval;
            }
        }
        if (!due) return std::min(seconds, std::max(kLongSleep, until - now));
        lastTrim_ = now;
        workedSinceTrim_ = workedSinceLook_ = false;
        if (!mayHold(kFreedMemoryWorthTrimmingAtRest)) return seconds;
        if (const std::size_t k = read(); k < keptAfterTrim_ + kFreedMemoryWorthTrimmingAtRest &&
                                          (faultedSinceTrim() < kFreedMemoryWorthTrimmingAtRest ||
                                           k < kFreedMemoryWorthTrimmingAtRest)) {
            keptAfterTrim_ = std::min(keptAfterTrim_, k);
            return seconds;
        }
        trim();
        trimmedAt_ = now;
        keptAfterTrim_ = read();
        faultedInAtTrim_ = faultedInAtRead_;
        return seconds;
    }

private:
    bool workedSinceTrim_ = false;
    bool workedSinceLook_ = false;
    double lastTrim_ = -1e300;
    double lastLook_ = -1e300;
    std::size_t keptAfterTrim_ = 0;
    double lastRead_ = -1e300;
    double trimmedAt_ = -1e300;
    std::size_t keptAtRead_ = 0;
    std::size_t faultedInAtRead_ = 0;
    std::size_t faultedInAtTrim_ = 0;
    bool countsFaults_ = true;
};

}  // namespace foundation
