/*
 * Keeps a list of registered blocks and hands each posted notification to those whose name and
 * sender filters match. A post copies the matching entries under the lock, releases it, and then
 * runs each block inline or queues it to an operation queue or the main loop. Entries are shared,
 * so a queued delivery can outlive both the registration and the centre. Removal clears an entry's
 * active flag, and delivery reads that flag at the last moment.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"

namespace foundation {

namespace {

struct Observer {
    std::uint64_t id = 0;
    std::string name;              // empty: every name
    const void* sender = nullptr;  // null: every sender
    const void* owner = nullptr;   // the selector form's observer
    NotificationCenter::Delivery delivery = NotificationCenter::Delivery::PostingThread;
    // Not owned. When set, it decides where the block runs and `delivery` is not looked at.
    OperationQueue* queue = nullptr;
    NotificationCenter::Block block;
    // Cleared on removal; checked right before each call, so a removed observer is never
    // called again, even for a delivery already queued or a post already under way.
    std::atomic<bool> active{true};

    // Both filters must pass. An observer with a sender set does not match a notification whose
    // sender is null. Senders are compared by address and never dereferenced.
    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (!sender || sender == n.sender);
    }
    void deliver(const Notification& n) const {
        // Removal does not wait for a block: a call that has passed this check runs to its end
        // even if another thread removes the observer meanwhile.
        if (active.load()) block(n);
    }
};

}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;  // in registration order
    std::uint64_t nextId = 1;

    ObserverToken add(std::shared_ptr<Observer> observer) {
        std::lock_guard lock(mutex);
        // Ids start at 1 and are not reused: 0 is the empty token, and a token kept after removal
        // matches nothing later.
        observer->id = nextId++;
        const auto id = observer->id;
        observers.push_back(std::move(observer));
        return ObserverToken(id);
    }

    template <class Pred>
    void removeIf(Pred pred) {
        // Declared before the lock so that it is destroyed after it. A captured object's
        // destructor may call back into this centre, which would deadlock on the non-recursive
        // mutex.
        std::vector<std::shared_ptr<Observer>> removed;
        {
            std::lock_guard lock(mutex);
            // The stable form keeps the remaining observers in registration order, which is also
            // the delivery order.
            auto it = std::stable_partition(observers.begin(), observers.end(),
                                            [&](const auto& o) { return !pred(*o); });
            for (auto i = it; i != observers.end(); ++i) {
                (*i)->active.store(false);
                removed.push_back(std::move(*i));
            }
            observers.erase(it, observers.end());
        }
        // Blocks (and what they captured) are released outside the lock.
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so code that runs during static destruction can still post or remove
    // observers.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() {
    // Deactivates every entry, because deliveries already queued elsewhere hold their own
    // references and would otherwise still call the blocks.
    impl_->removeIf([](const Observer&) { return true; });
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string_view name,
                                                                  const void* sender,
                                                                  Delivery delivery, Block block) {
    auto o = std::make_shared<Observer>();
    o->name = std::string(name);
    o->sender = sender;
    o->delivery = delivery;
    o->block = std::move(block);
    return impl_->add(std::move(o));
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string_view name,
                                                                  const void* sender,
                                                                  OperationQueue& queue,
                                                                  Block block) {
    auto o = std::make_shared<Observer>();
    o->name = std::string(name);
    o->sender = sender;
    // Only the address is kept, so the queue must outlive the registration.
    o->queue = &queue;
    o->block = std::move(block);
    return impl_->add(std::move(o));
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const void* observer,
                                                                  std::string_view name,
                                                                  const void* sender, Block block) {
    auto o = std::make_shared<Observer>();
    o->name = std::string(name);
    o->sender = sender;
    // Serves purely as a key for removal and is not dereferenced; `delivery` keeps its
    // posting-thread default.
    o->owner = observer;
    o->block = std::move(block);
    return impl_->add(std::move(o));
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    if (!token) return;
    impl_->removeIf([&](const Observer& o) { return o.id == token.id(); });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name) {
    // Block-form entries have a null owner, so without this check a null observer would remove all
    // of them.
    if (!observer) return;
    impl_->removeIf(
        [&](const Observer& o) { return o.owner == observer && (name.empty() || o.name == name); });
}

void NotificationCenter::post(const Notification& notification) {
    // A snapshot lets blocks add, remove or post on this centre without deadlock. An observer
    // added by a block does not get the post under way.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& o : impl_->observers) {
            if (o->matches(notification)) targets.push_back(o);
        }
    }
    if (targets.empty()) return;
    const bool onMain = RunLoop::isMainThread();
    std::shared_ptr<const Notification> copy;  // shared by the deliveries that go elsewhere
    auto shared = [&] {
        // Made at most once per post, and only if a delivery is deferred: the caller's
        // notification may be gone by the time that delivery runs.
        if (!copy) copy = std::make_shared<const Notification>(notification);
        return copy;
    };
    for (const auto& o : targets) {
        if (o->queue) {
            // Already on the target queue, so the block runs inline, before `post` returns. On
            // another thread or queue it becomes an operation, and `post` does not wait for it.
            if (OperationQueue::current() == o->queue) {
                o->deliver(notification);
            } else {
                o->queue->addOperation([o, n = shared()] { o->deliver(*n); });
            }
        } else if (o->delivery == Delivery::MainQueue && !onMain) {
            RunLoop::main().async([o, n = shared()] { o->deliver(*n); });
        } else {
            o->deliver(notification);
        }
    }
}

void NotificationCenter::post(std::string_view name, const void* sender, Value userInfo) {
    post(Notification(std::string(name), sender, std::move(userInfo)));
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->observers.size();
}

}  // namespace foundation
