// The synchronous bus handler of our pipelines: closing it stops the delivery, and its data
// stays valid for a streaming thread that is handing a message over at that moment; the
// data goes only with the bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "av/detail/Gst.h"

namespace {

struct HandlerData {
    static constexpr int kAlive = 0x5a5a5a5a;
    std::atomic<int> state{kAlive};
    std::atomic<int> delivered{0};
    std::atomic<int> handledAfterFree{0};
    std::atomic<bool>* freed = nullptr;
};

GstBusSyncReply countMessage(GstBus*, GstMessage*, gpointer data) {
    auto* d = static_cast<HandlerData*>(data);
    // A handler takes a while: its data must stay valid all that time.
    bool alive = d->state.load() == HandlerData::kAlive;
    std::this_thread::yield();
    alive = alive && d->state.load() == HandlerData::kAlive;
    if (!alive) d->handledAfterFree.fetch_add(1);
    d->delivered.fetch_add(1);
    return GST_BUS_DROP;
}

// The data is poisoned rather than deleted so that a late use shows as a count.
void retire(gpointer data) {
    auto* d = static_cast<HandlerData*>(data);
    d->state.store(0);
    d->freed->store(true);
}

GstMessage* anyMessage() {
    return gst_message_new_application(nullptr, gst_structure_new_empty("tunora-test"));
}

// The bus does not release what a sync handler drops: the gate does, open or closed.
TEST(BusHandlerTest, DroppedMessagesAreReleased) {
    av::detail::ensureGstInit();
    std::atomic<bool> freed{false};
    HandlerData data;
    data.freed = &freed;
    GstBus* bus = gst_bus_new();
    av::detail::setBusSyncHandler(bus, countMessage, &data, retire);
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (!open) av::detail::closeBusSyncHandler(bus);
        GstMessage* message = anyMessage();
        gst_message_ref(message);  // ours, to look at it afterwards
        gst_bus_post(bus, message);
        EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(message), 1);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
}

TEST(BusHandlerTest, DeliversUntilClosedAndKeepsItsDataWhileTheBusLives) {
    av::detail::ensureGstInit();
    std::atomic<bool> freed{false};
    HandlerData data;
    data.freed = &freed;
    GstBus* bus = gst_bus_new();
    av::detail::setBusSyncHandler(bus, countMessage, &data, retire);

    gst_bus_post(bus, anyMessage());
    EXPECT_EQ(data.delivered.load(), 1);

    av::detail::closeBusSyncHandler(bus);
    gst_bus_post(bus, anyMessage());
    EXPECT_EQ(data.delivered.load(), 1) << "closed: dropped";
    EXPECT_FALSE(freed.load()) << "the data lives as long as the bus";

    gst_object_unref(bus);
    EXPECT_TRUE(freed.load());
}

TEST(BusHandlerTest, ClosingWhileThreadsPostNeverLeavesThemWithFreedData) {
    av::detail::ensureGstInit();
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> freed{false};
        HandlerData data;
        data.freed = &freed;
        GstBus* bus = gst_bus_new();
        av::detail::setBusSyncHandler(bus, countMessage, &data, retire);

        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<std::thread> posters;
        for (int i = 0; i < 3; ++i) {
            posters.emplace_back([&] {
                started.fetch_add(1);
                while (!stop.load()) gst_bus_post(bus, anyMessage());
            });
        }
        // Close while the threads are posting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((started.load() < 3 || data.delivered.load() < 100) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        av::detail::closeBusSyncHandler(bus);
        stop.store(true);
        for (auto& t : posters) t.join();
        ASSERT_GE(data.delivered.load(), 100) << "round " << round;

        EXPECT_FALSE(freed.load()) << "round " << round;
        EXPECT_EQ(data.handledAfterFree.load(), 0) << "round " << round;
        gst_object_unref(bus);
        ASSERT_TRUE(freed.load()) << "round " << round;
    }
}

}  // namespace
