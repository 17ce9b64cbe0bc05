#pragma once
// The members of one relationship list, in order, with a membership index built once the list
// grows long: adding to a list of thousands would otherwise scan all of it. Every edit goes
// through this class, so the index follows each one; in-place rewrites go through edit(),
// which drops the index until the next lookup rebuilds it.
#include <cstddef>
#include <memory>
#include <vector>

#include "store/ManagedObjectID.h"

namespace store::detail {

class RelationshipIds {
public:
    using const_iterator = std::vector<ManagedObjectID>::const_iterator;

    RelationshipIds();
    ~RelationshipIds();
    RelationshipIds(const RelationshipIds& other);
    RelationshipIds(RelationshipIds&& other) noexcept;
    RelationshipIds& operator=(const RelationshipIds& other);
    RelationshipIds& operator=(RelationshipIds&& other) noexcept;
    RelationshipIds& operator=(std::vector<ManagedObjectID> ids);

    const_iterator begin() const { return ids_.begin(); }
    const_iterator end() const { return ids_.end(); }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    const ManagedObjectID& operator[](std::size_t i) const { return ids_[i]; }
    const std::vector<ManagedObjectID>& vector() const { return ids_; }
    operator const std::vector<ManagedObjectID>&() const { return ids_; }
    bool operator==(const std::vector<ManagedObjectID>& other) const { return ids_ == other; }

    bool contains(const ManagedObjectID& id) const;
    void clear();
    void push_back(ManagedObjectID id);
    void insert(const_iterator pos, ManagedObjectID id);
    const_iterator erase(const_iterator pos);
    void replace(std::size_t i, ManagedObjectID id);
    // Direct access for rewrites in place; the index is dropped.
    std::vector<ManagedObjectID>& edit();

private:
    struct Index;
    std::vector<ManagedObjectID> ids_;
    mutable std::unique_ptr<Index> index_;
};

}  // namespace store::detail
