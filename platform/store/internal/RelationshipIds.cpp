/*
 * Keeps a list of object IDs in order and answers membership quickly once it is long. The index is
 * built by the first lookup on a long list; after that, edits of single members adjust it, while
 * wholesale changes drop it. Lookup is const yet may write the index, so concurrent lookups need
 * outside locking.
 */
#include "store/internal/RelationshipIds.h"

#include <algorithm>
#include <unordered_map>

namespace store::detail {
namespace {

// Below this a scan is as quick as a hash lookup and costs no memory.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

// Counts, not a set: a list read from rows is not checked for repeats.
struct RelationshipIds::Index {
    std::unordered_map<ManagedObjectID, std::size_t, ManagedObjectIDHash> counts;
};

RelationshipIds::RelationshipIds() = default;
// Defined here because destroying the unique_ptr needs the complete Index type.
RelationshipIds::~RelationshipIds() = default;
// The copy starts without an index and builds its own when needed.
RelationshipIds::RelationshipIds(const RelationshipIds& other) : ids_(other.ids_) {}
RelationshipIds::RelationshipIds(RelationshipIds&& other) noexcept = default;

RelationshipIds& RelationshipIds::operator=(const RelationshipIds& other) {
    if (this != &other) {
        ids_ = other.ids_;
        index_.reset();
    }
    return *this;
}

RelationshipIds& RelationshipIds::operator=(RelationshipIds&& other) noexcept = default;

RelationshipIds& RelationshipIds::operator=(std::vector<ManagedObjectID> ids) {
    ids_ = std::move(ids);
    index_.reset();
    return *this;
}

bool RelationshipIds::contains(const ManagedObjectID& id) const {
    if (ids_.size() < kIndexFrom) return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    if (!index_) {
        index_ = std::make_unique<Index>();
        index_->counts.reserve(ids_.size());
        for (const auto& m : ids_) ++index_->counts[m];
    }
    return index_->counts.count(id) > 0;
}

void RelationshipIds::clear() {
    ids_.clear();
    index_.reset();
}

void RelationshipIds::push_back(ManagedObjectID id) { insert(ids_.end(), std::move(id)); }

void RelationshipIds::insert(const_iterator pos, ManagedObjectID id) {
    // Counted before the next line moves id away.
    if (index_) ++index_->counts[id];
    ids_.insert(pos, std::move(id));
}

RelationshipIds::const_iterator RelationshipIds::erase(const_iterator pos) {
    if (index_) {
        auto it = index_->counts.find(*pos);
        // With A, B, A, erasing one A leaves its count at 1, so A is still found.
        if (it != index_->counts.end() && --it->second == 0) index_->counts.erase(it);
    }
    return ids_.erase(pos);
}

void RelationshipIds::replace(std::size_t i, ManagedObjectID id) {
    if (index_) {
        auto it = index_->counts.find(ids_[i]);
        if (it != index_->counts.end() && --it->second == 0) index_->counts.erase(it);
        ++index_->counts[id];
    }
    ids_[i] = std::move(id);
}

// Fetch the reference anew for each rewrite: changes made through it after a later contains()
// would miss the rebuilt index.
std::vector<ManagedObjectID>& RelationshipIds::edit() {
    index_.reset();
    return ids_;
}

}  // namespace store::detail
