/*
 * Holds notifications back until the calling thread's run loop reaches them, merging those that
 * match, and then hands them to a notification centre. Each queued entry has an id, and the block
 * given to the loop carries just that id. When the block runs it looks the entry up again, so an
 * entry removed in the meantime is simply not posted.
 */
#include "foundation/NotificationQueue.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace foundation {

namespace {

bool matches(const Notification& a, const Notification& b, unsigned mask) {
    // Needed because a zero mask would skip both tests below and match everything. With both bits
    // set, name and sender must both agree; with the name bit alone, the same name from two
    // senders matches.
    if (mask == NotificationNoCoalescing) return false;
    if ((mask & NotificationCoalescingOnName) && a.name != b.name) return false;
    if ((mask & NotificationCoalescingOnSender) && a.sender != b.sender) return false;
    return true;
}

}  // namespace

struct NotificationQueue::Impl {
    struct Pending {
        std::uint64_t id;
        Notification notification;
    };

    explicit Impl(NotificationCenter& c) : center(c) {}

    // Held by reference, so the centre must outlive this queue.
    NotificationCenter& center;
    mutable std::mutex mutex;
    std::list<Pending> pending;  // in the order they were queued
    std::uint64_t nextId = 1;

    // Posts the queued notification `id`, unless it was dequeued or coalesced away.
    void postPending(std::uint64_t id) {
        Notification n;
        {
            std::lock_guard lock(mutex);
            auto it = std::find_if(pending.begin(), pending.end(),
                                   [&](const Pending& p) { return p.id == id; });
            if (it == pending.end()) return;
            // Taken out before posting, and posted without the lock, so an observer may enqueue an
            // equal notification again: it counts as new and the mutex is free.
            n = std::move(it->notification);
            pending.erase(it);
        }
        center.post(n);
    }

    void dequeueMatching(const Notification& n, unsigned mask) {
        std::lock_guard lock(mutex);
        pending.remove_if([&](const Pending& p) { return matches(p.notification, n, mask); });
    }
};

NotificationQueue& NotificationQueue::defaultQueue() {
    // Destroyed when its thread ends, which drops whatever is still pending there.
    thread_local NotificationQueue queue(NotificationCenter::defaultCenter());
    return queue;
}

NotificationQueue::NotificationQueue(NotificationCenter& center)
    : impl_(std::make_shared<Impl>(center)) {}

NotificationQueue::~NotificationQueue() {
    std::lock_guard lock(impl_->mutex);
    // A loop block may be holding the state at this moment; with the list empty it finds nothing
    // to post.
    impl_->pending.clear();
}

void NotificationQueue::enqueueNotification(const Notification& notification, PostingStyle style) {
    enqueueNotification(notification, style,
                        NotificationCoalescingOnName | NotificationCoalescingOnSender);
}

void NotificationQueue::enqueueNotification(const Notification& notification, PostingStyle style,
                                            unsigned coalesceMask) {
    RunLoop* loop = RunLoop::current();
    if (style == PostingStyle::Now || !loop) {
        impl_->dequeueMatching(notification, coalesceMask);
        impl_->center.post(notification);
        return;
    }
    std::uint64_t id;
    {
        std::lock_guard lock(impl_->mutex);
        const bool coalesced = std::any_of(
            impl_->pending.begin(), impl_->pending.end(),
            [&](const auto& p) { return matches(p.notification, notification, coalesceMask); });
        // The posting style is not compared: an ASAP notification that matches a waiting WhenIdle
        // one is dropped, and the earlier one still waits for idle.
        if (coalesced) return;
        id = impl_->nextId++;
        impl_->pending.push_back({id, notification});
    }
    // A weak reference keeps loop blocks from prolonging the queue's life; once the queue is gone
    // they do nothing.
    std::weak_ptr<Impl> weak = impl_;
    auto post = [weak, id] {
        if (auto impl = weak.lock()) impl->postPending(id);
    };
    if (style == PostingStyle::ASAP) {
        loop->async(std::move(post));
    } else {
        loop->asyncWhenIdle(std::move(post));
    }
}

void NotificationQueue::dequeueNotificationsMatching(const Notification& notification,
                                                     unsigned coalesceMask) {
    impl_->dequeueMatching(notification, coalesceMask);
}

std::size_t NotificationQueue::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pending.size();
}

}  // namespace foundation
