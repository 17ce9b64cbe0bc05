/*
 * Keeps registrations in the order they were added, without owning the observers, and calls those
 * whose key path matches exactly. An observer added twice for a path is called twice, until each
 * registration is removed.
 */
#pragma once
// Registered key-value observers of one object; each registration counts once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "av/KeyValueObserver.h"

namespace av::detail {

class ObserverList {
public:
    void add(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath) {
        const KeyValueObserver* raw = observer.lock().get();
        if (!raw) return;
        entries_.push_back({std::move(observer), raw, std::string(keyPath)});
    }
    // Removes one registration of the observer for the key path.
    void remove(const KeyValueObserver* observer, std::string_view keyPath) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // The raw address is compared but never dereferenced, so an entry can be removed after
            // its weak pointer has expired.
            if (it->raw == observer && it->keyPath == keyPath) {
                entries_.erase(it);
                return;
            }
        }
    }
    void notify(std::string_view keyPath, const void* object, const foundation::Value& value) {
        // Collected first, so a callback may add or remove entries without breaking the loop; an
        // observer removed meanwhile is still called this round.
        std::vector<std::shared_ptr<KeyValueObserver>> targets;
        for (auto& e : entries_) {
            if (e.keyPath != keyPath) continue;
            if (auto o = e.observer.lock()) targets.push_back(std::move(o));
        }
        for (auto& o : targets) o->observeValueForKeyPath(keyPath, object, value);
    }

private:
    struct Entry {
        std::weak_ptr<KeyValueObserver> observer;
        const KeyValueObserver* raw;
        std::string keyPath;
    };
    std::vector<Entry> entries_;
};

}  // namespace av::detail
