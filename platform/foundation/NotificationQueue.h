#pragma once
// The notification queue: posting styles (now, as soon as possible, when idle) and
// coalescing on name and/or sender, with one default queue per thread. On a thread
// without a run loop, every style posts at once.
#include <memory>

#include "foundation/Notification.h"

namespace foundation {

class NotificationCenter;

enum class PostingStyle { WhenIdle = 1, ASAP = 2, Now = 3 };

enum NotificationCoalescing : unsigned {
    NotificationNoCoalescing = 0,
    NotificationCoalescingOnName = 1,
    NotificationCoalescingOnSender = 2,
};

class NotificationQueue {
public:
    // The calling thread's default queue, posting to NotificationCenter::defaultCenter().
    static NotificationQueue& defaultQueue();

    explicit NotificationQueue(NotificationCenter& center);
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Coalesces on name and sender, as the platform's short form does.
    void enqueueNotification(const Notification& notification, PostingStyle style);
    // A queued notification that matches by the mask is dropped in favour of the
    // earlier one (the first stays, in its place). With style Now, matching queued
    // notifications are removed and this one posts at once. ASAP posts on the calling
    // thread's run loop at its next pass, WhenIdle once that loop has nothing else to do.
    void enqueueNotification(const Notification& notification, PostingStyle style,
                             unsigned coalesceMask);
    // Removes queued notifications that match by the mask (NoCoalescing matches none).
    void dequeueNotificationsMatching(const Notification& notification, unsigned coalesceMask);

    std::size_t pendingCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace foundation
