#pragma once
// Ending a backend client in tests the way the application ends it.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "backend/RadioRestAPI.h"
#include "foundation/RunLoop.h"

namespace tunora::testing {

// Runs the work off the main thread while the main loop turns (that work may wait for it).
inline void offTheMainThread(std::function<void()> work, double seconds = 60) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done]() mutable {
        work();
        work = nullptr;
        *done = true;
    }).detach();
    foundation::RunLoop::main().runUntil([&] { return done->load(); }, seconds);
    foundation::RunLoop::main().runUntilIdle();
}

// Stops a backend client as the application's end does, before the store goes: what runs
// finishes, nothing new starts. It stays the shared client meanwhile, so that work still
// running on the store's private contexts that asks for the shared client gets this stopped
// one, not a fresh client whose requests and saves would outlive the store.
inline void stopClient(const std::shared_ptr<RadioRestAPI>& client) {
    if (!client) return;
    offTheMainThread([client] { client->shutDown(); });
}

}  // namespace tunora::testing
