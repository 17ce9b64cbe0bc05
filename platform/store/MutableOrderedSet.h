#pragma once
// Live proxy for an ordered to-many relationship: changes go straight to the owning
// object (and the inverses). Duplicates are ignored, as in an ordered set.
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ManagedObjectID.h"

namespace foundation {
class Value;
}

namespace store {

class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

class MutableOrderedSet {
public:
    static constexpr std::size_t NotFound = std::numeric_limits<std::size_t>::max();

    MutableOrderedSet(ManagedObjectPtr owner, int relationship);

    std::size_t count() const;
    ManagedObjectPtr objectAtIndex(std::size_t index) const;
    ManagedObjectPtr firstObject() const;
    ManagedObjectPtr lastObject() const;
    std::size_t indexOfObject(const ManagedObjectPtr& object) const;
    bool containsObject(const ManagedObjectPtr& object) const;
    std::vector<ManagedObjectPtr> array() const;
    // The live members' IDs, in order; no member is made.
    std::vector<ManagedObjectID> objectIDs() const;
    // One attribute of each live member, in order, read without making the members (see
    // ManagedObjectContext::valuesForKey).
    std::vector<foundation::Value> valuesForKey(std::string_view key) const;
    // The first `limit` live members of each set, the unread ones of all the sets read
    // together on the first use of any (one query for a group of lists instead of one per
    // member). Members stay read while the caller holds them. A set of another context
    // than the first valid one gets none.
    static std::vector<std::vector<ManagedObjectPtr>> leadingObjects(
        const std::vector<const MutableOrderedSet*>& sets, std::size_t limit);

    // Appends unless already a member.
    void addObject(const ManagedObjectPtr& object);
    void addObjectsFromArray(const std::vector<ManagedObjectPtr>& objects);
    // Inserts at the index; a member already in the set is left where it is.
    void insertObject(const ManagedObjectPtr& object, std::size_t index);
    void removeObject(const ManagedObjectPtr& object);
    void removeObjectAtIndex(std::size_t index);
    void removeAllObjects();
    // Replace-all in the given order.
    void setArray(const std::vector<ManagedObjectPtr>& objects);
    bool isValid() const { return owner_ != nullptr && rel_ >= 0; }

private:
    ManagedObjectPtr owner_;
    int rel_;
};

}  // namespace store
