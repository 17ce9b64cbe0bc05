#include "store/MutableOrderedSet.h"

#include <algorithm>

#include "foundation/Value.h"
#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace store {

MutableOrderedSet::MutableOrderedSet(ManagedObjectPtr owner, int relationship)
    : owner_(std::move(owner)), rel_(relationship) {}

namespace {

// Whether the context gives a live object for an ID (as objectWithID would), without making
// one: counting a relationship of thousands must not fault in every member. A registered
// object is deleted only while its delete is pending, so without one a saved ID is live
// without looking it up (a list of hundreds is counted per cell drawn).
class Liveness {
public:
    explicit Liveness(const ManagedObjectContext& ctx)
        : ctx_(ctx),
          stored_(ctx.persistentStoreCoordinator() != nullptr),
          savedAreLive_(stored_ && !ctx.hasDeletedObjects()) {}
    bool operator()(const ManagedObjectID& id) const {
        if (!id.isValid()) return false;
        if (savedAreLive_ && !id.isTemporaryID()) return true;
        if (auto registered = ctx_.objectRegisteredForID(id)) return !registered->isDeleted();
        return !id.isTemporaryID() && stored_;
    }

private:
    const ManagedObjectContext& ctx_;
    bool stored_, savedAreLive_;
};

}  // namespace

std::size_t MutableOrderedSet::count() const {
    if (!isValid()) return 0;
    auto* ctx = owner_->managedObjectContext();
    const auto& info = owner_->entity().relationships()[static_cast<std::size_t>(rel_)];
    if (!ctx || !info.toMany) return 0;
    const Liveness isLive(*ctx);
    std::size_t n = 0;
    for (const auto& id : owner_->relationship(rel_).ids) n += isLive(id) ? 1 : 0;
    return n;
}

std::vector<std::vector<ManagedObjectPtr>> MutableOrderedSet::leadingObjects(
    const std::vector<const MutableOrderedSet*>& sets, std::size_t limit) {
    std::vector<std::vector<ManagedObjectPtr>> out(sets.size());
    ManagedObjectContext* ctx = nullptr;
    std::vector<ManagedObjectID> ids;
    std::vector<std::size_t> owners;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const auto* set = sets[s];
        if (!set || !set->isValid()) continue;
        auto* c = set->owner_->managedObjectContext();
        const auto& info =
            set->owner_->entity().relationships()[static_cast<std::size_t>(set->rel_)];
        if (!c || !info.toMany || (ctx && c != ctx)) continue;
        ctx = c;
        const Liveness isLive(*c);
        std::size_t n = 0;
        for (const auto& id : set->owner_->relationship(set->rel_).ids) {
            if (n == limit) break;
            if (!isLive(id)) continue;
            ids.push_back(id);
            owners.push_back(s);
            ++n;
        }
    }
    if (!ctx || ids.empty()) return out;
    // One batch for all: the first read of any member reads the others still unread.
    const auto objects = ctx->objectsWithIDs(ids);
    // The context leaves out IDs without a live object: match the answer by ID.
    std::size_t next = 0;
    for (std::size_t i = 0; i < ids.size() && next < objects.size(); ++i)
        if (objects[next]->objectID() == ids[i]) out[owners[i]].push_back(objects[next++]);
    return out;
}

std::vector<ManagedObjectPtr> MutableOrderedSet::array() const {
    if (!isValid()) return {};
    return owner_->objectsValueForKey(
        owner_->entity().relationships()[static_cast<std::size_t>(rel_)].name);
}

std::vector<ManagedObjectID> MutableOrderedSet::objectIDs() const {
    if (!isValid()) return {};
    auto* ctx = owner_->managedObjectContext();
    const auto& info = owner_->entity().relationships()[static_cast<std::size_t>(rel_)];
    if (!ctx || !info.toMany) return {};
    const Liveness isLive(*ctx);
    std::vector<ManagedObjectID> live;
    for (const auto& id : owner_->relationship(rel_).ids)
        if (isLive(id)) live.push_back(id);
    return live;
}

std::vector<foundation::Value> MutableOrderedSet::valuesForKey(std::string_view key) const {
    auto* ctx = isValid() ? owner_->managedObjectContext() : nullptr;
    return ctx ? ctx->valuesForKey(objectIDs(), key) : std::vector<foundation::Value>{};
}

ManagedObjectPtr MutableOrderedSet::objectAtIndex(std::size_t index) const {
    if (!isValid()) return nullptr;
    auto* ctx = owner_->managedObjectContext();
    const auto& info = owner_->entity().relationships()[static_cast<std::size_t>(rel_)];
    if (!ctx || !info.toMany) return nullptr;
    const Liveness isLive(*ctx);
    for (const auto& id : owner_->relationship(rel_).ids) {
        if (!isLive(id)) continue;
        if (index-- == 0) return ctx->objectWithID(id);
    }
    return nullptr;
}

ManagedObjectPtr MutableOrderedSet::firstObject() const { return objectAtIndex(0); }

ManagedObjectPtr MutableOrderedSet::lastObject() const {
    auto a = array();
    return a.empty() ? nullptr : a.back();
}

// Both answer from the member IDs, without making or reading the members.
std::size_t MutableOrderedSet::indexOfObject(const ManagedObjectPtr& object) const {
    if (!object || !isValid()) return NotFound;
    auto* ctx = owner_->managedObjectContext();
    const auto& info = owner_->entity().relationships()[static_cast<std::size_t>(rel_)];
    if (!ctx || !info.toMany) return NotFound;
    const auto& wanted = object->objectID();
    const Liveness isLive(*ctx);
    std::size_t index = 0;
    for (const auto& id : owner_->relationship(rel_).ids) {
        if (!isLive(id)) continue;
        if (id == wanted) return index;
        ++index;
    }
    return NotFound;
}

bool MutableOrderedSet::containsObject(const ManagedObjectPtr& object) const {
    if (!object || !isValid()) return false;
    auto* ctx = owner_->managedObjectContext();
    const auto& info = owner_->entity().relationships()[static_cast<std::size_t>(rel_)];
    if (!ctx || !info.toMany) return false;
    return owner_->relationship(rel_).ids.contains(object->objectID()) &&
           Liveness(*ctx)(object->objectID());
}

void MutableOrderedSet::addObject(const ManagedObjectPtr& object) {
    if (!isValid() || !object || object->managedObjectContext() != owner_->managedObjectContext())
        return;
    owner_->addRelated(rel_, object, static_cast<std::size_t>(-1), true);
}

void MutableOrderedSet::addObjectsFromArray(const std::vector<ManagedObjectPtr>& objects) {
    for (const auto& o : objects) addObject(o);
}

void MutableOrderedSet::insertObject(const ManagedObjectPtr& object, std::size_t index) {
    if (!isValid() || !object || object->managedObjectContext() != owner_->managedObjectContext())
        return;
    // The index counts live members only; its place in the list is found from the member
    // IDs, without making or reading the members (a list of thousands takes an insert at its
    // front every time a favourite is added).
    auto* ctx = owner_->managedObjectContext();
    const auto& ids = owner_->relationship(rel_).ids;
    std::size_t raw = ids.size();
    if (ctx) {
        const Liveness isLive(*ctx);
        std::size_t live = 0;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!isLive(ids[i])) continue;
            if (live++ == index) {
                raw = i;
                break;
            }
        }
    }
    owner_->addRelated(rel_, object, raw, true);
}

void MutableOrderedSet::removeObject(const ManagedObjectPtr& object) {
    if (!isValid() || !object) return;
    owner_->removeRelated(rel_, object->objectID(), true);
}

void MutableOrderedSet::removeObjectAtIndex(std::size_t index) {
    removeObject(objectAtIndex(index));
}

void MutableOrderedSet::removeAllObjects() {
    if (!isValid()) return;
    auto ids = owner_->relationship(rel_).ids;
    for (const auto& id : ids) owner_->removeRelated(rel_, id, true);
}

void MutableOrderedSet::setArray(const std::vector<ManagedObjectPtr>& objects) {
    if (!isValid()) return;
    owner_->setValueForKey(owner_->entity().relationships()[static_cast<std::size_t>(rel_)].name,
                           objects);
}

}  // namespace store
