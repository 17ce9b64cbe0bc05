#pragma once
// The notification centre: observers by block, delivered in registration order.
// Posting is synchronous on the posting thread, except for observers that asked for the
// main queue, which get the notification on the main run loop (inline when posted on
// the main thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/Notification.h"

namespace foundation {

class OperationQueue;

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    // Where an observer's block runs.
    enum class Delivery { PostingThread, MainQueue };

    // An opaque handle; removing it stops delivery (also of notifications already
    // queued to the main loop for it).
    class ObserverToken {
    public:
        ObserverToken() = default;
        explicit operator bool() const { return id_ != 0; }
        bool operator==(const ObserverToken&) const = default;
        std::uint64_t id() const { return id_; }

    private:
        friend class NotificationCenter;
        explicit ObserverToken(std::uint64_t id) : id_(id) {}
        std::uint64_t id_ = 0;
    };

    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Block form. An empty name observes every name; a null sender every sender.
    ObserverToken addObserver(std::string_view name, const void* sender, Delivery delivery,
                              Block block);
    // Same, delivered through an operation queue (the platform's queue: argument).
    ObserverToken addObserver(std::string_view name, const void* sender, OperationQueue& queue,
                              Block block);
    // Selector form: `observer` identifies the owner, so it can remove all its
    // registrations at once. Delivered on the posting thread.
    ObserverToken addObserver(const void* observer, std::string_view name, const void* sender,
                              Block block);

    void removeObserver(const ObserverToken& token);
    // Removes the observer's registrations (selector form), or only those for `name`.
    void removeObserver(const void* observer, std::string_view name = {});

    void post(const Notification& notification);
    void post(std::string_view name, const void* sender = nullptr, Value userInfo = {});

    std::size_t observerCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace foundation
