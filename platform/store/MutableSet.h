/*
 * Holds an owner and a relationship index, and forwards reads and edits to that owner.
 */
#pragma once
// Live proxy for an unordered to-many relationship.
#include <cstddef>
#include <memory>
#include <vector>

namespace store {

class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

class MutableSet {
public:
    MutableSet(ManagedObjectPtr owner, int relationship);

    std::size_t count() const;
    bool containsObject(const ManagedObjectPtr& object) const;
    std::vector<ManagedObjectPtr> allObjects() const;
    void addObject(const ManagedObjectPtr& object);
    void removeObject(const ManagedObjectPtr& object);
    void removeAllObjects();
    // Without an owner or with a negative index, reads come back empty and edits do nothing.
    bool isValid() const { return owner_ != nullptr && rel_ >= 0; }

private:
    // Shared, so the proxy keeps its owner alive.
    ManagedObjectPtr owner_;
    int rel_;
};

}  // namespace store
