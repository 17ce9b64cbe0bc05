/*
 * Keeps one volume for the process and passes changes on to callbacks it holds weakly. A set
 * clamps and stores the value under the mutex and gathers the live callbacks, then runs them and
 * posts the notification with the lock released. The token handed to the observer is what keeps
 * its callback alive.
 */
#include "av/SystemVolume.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace av {

struct SystemVolume::Impl {
    mutable std::mutex mutex;
    float volume = 1.0f;
    std::vector<std::weak_ptr<std::function<void(float)>>> observers;
};

SystemVolume& SystemVolume::sharedInstance() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static SystemVolume* instance = [] {
        auto* v = new SystemVolume();
        v->impl_ = std::make_shared<Impl>();
        return v;
    }();
    return *instance;
}

SystemVolume::Impl& SystemVolume::impl() { return *impl_; }
const SystemVolume::Impl& SystemVolume::impl() const { return *impl_; }

float SystemVolume::volume() const {
    std::lock_guard lock(impl().mutex);
    return impl().volume;
}

void SystemVolume::setVolume(float volume) {
    volume = std::clamp(volume, 0.0f, 1.0f);
    std::vector<std::shared_ptr<std::function<void(float)>>> tell;
    {
        std::lock_guard lock(impl().mutex);
        // Compared after clamping: setting 1.5 at full volume gives 1.0 and tells nobody.
        if (volume == impl().volume) return;
        impl().volume = volume;
        std::erase_if(impl().observers, [](const auto& w) { return w.expired(); });
        for (const auto& w : impl().observers)
            if (auto o = w.lock()) tell.push_back(std::move(o));
    }
    // Called without the lock, as a callback that reads volume() would otherwise lock the
    // non-recursive mutex twice.
    for (const auto& o : tell) (*o)(volume);
    foundation::NotificationCenter::defaultCenter().post(DidChangeNotification, this);
}

std::shared_ptr<void> SystemVolume::observe(std::function<void(float)> block) {
    auto token = std::make_shared<std::function<void(float)>>(std::move(block));
    std::lock_guard lock(impl().mutex);
    impl().observers.push_back(token);
    return token;
}

void SystemVolume::resetForTesting() {
    std::vector<std::shared_ptr<std::function<void(float)>>> tell;
    {
        std::lock_guard lock(impl().mutex);
        impl().volume = 1.0f;
        for (const auto& w : impl().observers)
            if (auto o = w.lock()) tell.push_back(std::move(o));
    }
    // Runs even when the volume was already 1.
    for (const auto& o : tell) (*o)(1.0f);
}

}  // namespace av
