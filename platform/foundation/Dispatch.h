#pragma once
// Dispatch: main-thread async/after/sync, serial queues on worker threads, once, and
// the platform's perform-after-delay with cancel-previous-requests.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace foundation::dispatch {

using Block = std::function<void()>;

// Runs on the main run loop, after everything queued before it.
void mainAsync(Block block);
// Runs on the main run loop after `seconds` (on the Clock: virtual in tests).
void mainAfter(double seconds, Block block);
// Runs on the main thread and waits; runs inline when called on the main thread.
void mainSync(const Block& block);
// Runs on a shared pool of worker threads.
void globalAsync(Block block);

// A FIFO queue whose blocks run one at a time on a worker thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();  // finishes queued blocks, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Block block);
    // Waits for the block; runs inline when already on this queue (re-entrant).
    void sync(const Block& block);
    // Queues the block after `seconds` on the Clock (a main-loop timer queues it).
    void after(double seconds, Block block);
    bool isCurrent() const;
    const std::string& label() const { return label_; }
    // Runs every queued block (and those queued meanwhile), then joins the worker; a block
    // queued later starts a new one. Nothing happens when called from the queue itself.
    void finishAndJoin();

private:
    std::string label_;
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with its worker and pending after() timers
};

// dispatch_once: the block runs exactly once, other callers wait for it.
using OnceToken = std::once_flag;
template <class F>
void once(OnceToken& token, F&& f) {
    std::call_once(token, std::forward<F>(f));
}

// performSelector:afterDelay: on the main run loop, keyed by target and selector so
// that cancelPreviousPerformRequests can drop pending calls. Main thread only.
void performAfterDelay(const void* target, std::string_view selector, double seconds, Block block);
// Drops the target's pending calls; all of them when `selector` is empty.
void cancelPreviousPerformRequests(const void* target, std::string_view selector = {});

}  // namespace foundation::dispatch
