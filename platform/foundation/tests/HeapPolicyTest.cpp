#include "foundation/HeapPolicy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HeapTop.h"
#include "foundation/JSON.h"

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

// A thread's heap (not the main one) keeps its free top through malloc_trim; the thread itself
// gives it back, and the kept threshold holds again afterwards.
TEST(HeapPolicy, AThreadGivesTheFreeTopOfItsHeapBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator replaces the C library's heap";
#endif
    foundation::keepFreedMemoryInTheHeap();
    // The figures add up every heap: the main heap's own free top goes first.
    malloc_trim(0);
    std::size_t held = 0, trimmed = 0, given = 0;
    std::thread([&] {
        heaptest::leaveAFreeTopInThisThreadsHeap();
        held = mallinfo2().arena;
        malloc_trim(0);
        trimmed = mallinfo2().arena;
        foundation::giveThisThreadsHeapTopBack();
        given = mallinfo2().arena;
    }).join();
    EXPECT_LT(held - trimmed, std::size_t(1) << 20) << "malloc_trim shrank a thread's heap";
    EXPECT_GE(trimmed - given, std::size_t(6) << 20);

    const auto before = mallinfo2();
    void* block = std::malloc(2 << 20);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 2 << 20);
    std::free(block);
    EXPECT_GE(mallinfo2().arena, before.arena) << "the heap shrank: the kept threshold is gone";
}

// A JSON answer of about 1.5 MB: its reader's buffers take about ten times that.
std::string largeJSON() {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) +
                ",\"name\":\"station " + std::to_string(i) + "\",\"tags\":[1,2,3]}";
    return text + "]";
}

// A thread that gives its freed memory back, or the free top of its heap, lets its JSON
// reader's buffers go with it (they are made again by the next parse): a worker at rest would
// otherwise keep what the largest answer it read needed for as long as it lives.
TEST(HeapPolicy, AThreadGivingMemoryBackLetsItsJSONReaderGo) {
    const std::string text = largeJSON();
    const struct {
        const char* name;
        void (*give)();
    } cases[] = {{"giveFreedMemoryBack", &foundation::giveFreedMemoryBack},
                 {"giveThisThreadsHeapTopBack", &foundation::giveThisThreadsHeapTopBack}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t kept = 0, afterGiving = 0, afterNextParse = 0;
        bool parsedAgain = false;
        std::thread([&] {
            ASSERT_TRUE(foundation::json::parse(text).ok());
            kept = foundation::json::thisThreadsReaderBytes();
            c.give();
            afterGiving = foundation::json::thisThreadsReaderBytes();
            auto again = foundation::json::parse(text);
            parsedAgain = again.ok() && again.value().count() == 20000;
            afterNextParse = foundation::json::thisThreadsReaderBytes();
        }).join();
        EXPECT_GE(kept, text.size() * 4) << "the reader keeps its buffers between parses";
        EXPECT_EQ(afterGiving, 0u);
        EXPECT_TRUE(parsedAgain);
        EXPECT_GE(afterNextParse, text.size() * 4);
    }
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

namespace {

// A loop's sleeps in order: at `now`, work having run before it or not, with `kept` bytes
// freed and kept; what the sleep may last and whether a trim was made.
struct Sleep {
    const char* what;
    double now;
    bool worked;
    std::size_t kept;
    double asked;
    double allowed;
    bool trims;
};

constexpr std::size_t kMiB = 1 << 20;

// Work ends, the loop sleeps: the kept memory is looked at once, then the loop sleeps until
// its own deadline or the end of the trim interval, never waking every second to look again;
// at the interval's end a little freed memory stays in the heap.
TEST(HeapTrimSchedule, LooksOnceWhenWorkEndsAndTrimsOnceTheIntervalIsOver) {
    const double inf = std::numeric_limits<double>::infinity();
    const double interval = foundation::kHeapTrimInterval;
    const Sleep steps[] = {
        {"the first rest trims", 100, true, 1 * kMiB, inf, inf, true},
        {"at rest since", 101, false, 1 * kMiB, inf, inf, false},
        {"work that freed little: a look, then sleep to the interval's end", 105, true,
         2 * kMiB, inf, 100 + interval - 105, false},
        {"work ending within a second of the look: one more look a second later", 105.4, true,
         2 * kMiB, inf, 0.6, false},
        {"that look", 106, false, 2 * kMiB, inf, 100 + interval - 106, false},
        {"no work since: no look, the same end", 110, false, 9 * kMiB, inf,
         100 + interval - 110, false},
        {"a sleep shorter than that end is not cut", 110.2, false, 9 * kMiB, 3, 3, false},
        {"the interval is over: the held-back trim", 100 + interval, false, 2 * kMiB, inf, inf,
         true},
        {"at rest after it", 131, false, 9 * kMiB, inf, inf, false},
        {"work that freed a little", 135, true, 1 * kMiB + kMiB / 2, inf, 130 + interval - 135,
         false},
        {"the interval is over, too little to give back: no trim", 130 + interval, false,
         1 * kMiB + kMiB / 2, inf, inf, false},
        {"and no wake for it again", 170, false, 1 * kMiB + kMiB / 2, inf, inf, false},
        {"work that freed much is given back at once", 175, true, 12 * kMiB, inf, inf, true},
        {"frames of an animation are not delayed", 176, true, 30 * kMiB, 0.016, 0.016, false},
        {"their end is", 176.5, false, 30 * kMiB, inf, inf, true},
    };
    foundation::HeapTrimSchedule schedule;
    for (const auto& s : steps) {
        if (s.worked) schedule.worked();
        bool trimmed = false;
        const double allowed = schedule.beforeSleep(
            s.now, s.asked, [&] { return trimmed ? std::size_t(1 * kMiB) : s.kept; },
            [&] { trimmed = true; });
        EXPECT_EQ(trimmed, s.trims) << s.what;
        if (std::isinf(s.allowed))
            EXPECT_TRUE(std::isinf(allowed)) << s.what << ": " << allowed;
        else
            EXPECT_NEAR(allowed, s.allowed, 1e-9) << s.what;
    }
}

}  // namespace

namespace {

// Pages that a trim gave back and that were used again and freed again are kept in the heap
// while the heap's count of free memory stays where the trim left it (it counts given-back
// pages as free): the page faults since the trim tell, and the next trim gives them back. Few
// page faults since: no trim, and none at rest.
TEST(HeapTrimSchedule, PagesUsedAgainAfterATrimAndFreedAreGivenBack) {
    const double inf = std::numeric_limits<double>::infinity();
    static_assert(foundation::kHeapTrimInterval == 30);
    struct Step {
        const char* what;
        double now;
        bool worked;
        std::size_t faultedIn;
        bool trims;
    };
    const Step steps[] = {
        {"the first rest trims", 100, true, 2 * kMiB, true},
        {"a stream starts: given-back pages used and freed again", 110, true, 8 * kMiB, false},
        {"the interval is over: given back", 130, true, 8 * kMiB, true},
        {"playing, few page faults since: no trim", 170, true, 8 * kMiB + kMiB / 2, false},
        {"at rest: none either", 300, false, 8 * kMiB + kMiB / 2, false},
    };
    foundation::HeapTrimSchedule schedule;
    for (const auto& s : steps) {
        if (s.worked) schedule.worked();
        bool trimmed = false;
        // What the heap counts as free does not change: a trim gives pages back but counts
        // them as free still.
        schedule.beforeSleep(
            s.now, inf, [] { return std::size_t(12 * kMiB); }, [&] { trimmed = true; },
            [&] { return s.faultedIn; });
        EXPECT_EQ(trimmed, s.trims) << s.what;
    }
}

// Within kHeapTrimInterval of a trim every look reads the kept memory. Later it is read only
// when enough could have come in since the last reading (page faults, or what that reading
// already saw), else once kReadAtLeastEvery is over; the trims it leads to are the same.
TEST(HeapTrimSchedule, AtRestReadsTheKeptMemoryOnlyWhenPageFaultsCouldHaveBroughtEnough) {
    const double inf = std::numeric_limits<double>::infinity();
    static_assert(foundation::kHeapTrimInterval == 30);
    static_assert(foundation::HeapTrimSchedule::kReadAtLeastEvery > 100 &&
                  foundation::HeapTrimSchedule::kReadAtLeastEvery <= 145);
    struct Step {
        const char* what;
        double now;
        bool worked;
        std::size_t kept, faultedIn;
        double allowed;
        int reads;
        bool trims;
    };
    const Step steps[] = {
        {"the first rest reads and trims", 100, true, 1 * kMiB, 0, inf, 2, true},
        {"soon after a trim a look reads", 105, true, kMiB + kMiB / 2, kMiB / 2, 25, 1, false},
        {"at rest, few page faults: no reading at the interval's end", 130, false, 9 * kMiB,
         kMiB / 2, inf, 0, false},
        {"nor at the next look", 140, true, 9 * kMiB, kMiB / 2, 20, 0, false},
        {"many page faults: read and given back", 150, true, 9 * kMiB, 5 * kMiB, inf, 3, true},
        {"freed without page faults soon after: read and given back", 155, true, 9 * kMiB,
         5 * kMiB, inf, 3, true},
        {"at rest again, no page faults: no reading", 200, true, 9 * kMiB, 5 * kMiB, inf, 0,
         false},
        {"long after the last reading it is read and given back", 300, true, 9 * kMiB, 5 * kMiB,
         inf, 2, true},
    };
    foundation::HeapTrimSchedule schedule;
    for (const auto& s : steps) {
        if (s.worked) schedule.worked();
        bool trimmed = false;
        int reads = 0;
        const double allowed = schedule.beforeSleep(
            s.now, inf,
            [&] {
                ++reads;
                return trimmed ? std::size_t(1 * kMiB) : s.kept;
            },
            [&] { trimmed = true; }, [&] { return s.faultedIn; });
        EXPECT_EQ(trimmed, s.trims) << s.what;
        EXPECT_EQ(reads, s.reads) << s.what;
        if (std::isinf(s.allowed))
            EXPECT_TRUE(std::isinf(allowed)) << s.what << ": " << allowed;
        else
            EXPECT_NEAR(allowed, s.allowed, 1e-9) << s.what;
    }
}

}  // namespace
