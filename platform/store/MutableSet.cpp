/*
 * Each call goes to the owner's relationship and nothing is cached here, so count and
 * containsObject build the whole member list every time.
 */
#include "store/MutableSet.h"

#include "store/EntityDescription.h"
#include "store/ManagedObject.h"

namespace store {

MutableSet::MutableSet(ManagedObjectPtr owner, int relationship)
    : owner_(std::move(owner)), rel_(relationship) {}

std::vector<ManagedObjectPtr> MutableSet::allObjects() const {
    if (!isValid()) return {};
    return owner_->objectsValueForKey(
        owner_->entity().relationships()[static_cast<std::size_t>(rel_)].name);
}

std::size_t MutableSet::count() const { return allObjects().size(); }

bool MutableSet::containsObject(const ManagedObjectPtr& object) const {
    if (!object) return false;
    // Compares IDs, not pointers.
    for (const auto& o : allObjects())
        if (o->objectID() == object->objectID()) return true;
    return false;
}

void MutableSet::addObject(const ManagedObjectPtr& object) {
    // An object from another context is dropped silently, as is a null one.
    if (!isValid() || !object || object->managedObjectContext() != owner_->managedObjectContext())
        return;
    // The largest size_t fills the index parameter, since an unordered set has no position to
    // give.
    owner_->addRelated(rel_, object, static_cast<std::size_t>(-1), true);
}

void MutableSet::removeObject(const ManagedObjectPtr& object) {
    if (!isValid() || !object) return;
    owner_->removeRelated(rel_, object->objectID(), true);
}

void MutableSet::removeAllObjects() {
    if (!isValid()) return;
    // A copy, because removeRelated edits the relationship and the loop must not walk a list that
    // changes under it.
    auto ids = owner_->relationship(rel_).ids;
    for (const auto& id : ids) owner_->removeRelated(rel_, id, true);
}

}  // namespace store
