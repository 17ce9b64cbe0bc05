/*
 * Implements an object whose attributes and relationships are read from its context on first use
 * and whose changes are tracked for saving. Reads pass through ensureLoaded or relationship, and
 * large binary values stay behind a token until valueForKey fetches them. Setters compare with the
 * held value, tell the context through willChange, then write and flag the change. setToOne,
 * addRelated and removeRelated keep both ends of a relationship in step, and their maintainInverse
 * argument stops the two ends from calling each other without end. The context is a plain pointer
 * that may be null.
 */
#include "store/ManagedObject.h"

#include <algorithm>

#include "foundation/Log.h"
#include "store/EntityDescription.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "store/internal/Evaluator.h"

namespace store {
namespace {

const foundation::Logger& managedObjectLog() {
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are initialised.
    static const foundation::Logger log("store", "ManagedObject");
    return log;
}

}  // namespace

// Values as the attribute's type holds them.
foundation::Value coerceAttributeValue(const AttributeDescription& a, const foundation::Value& v) {
    using foundation::Value;
    // Nil stays nil for every type, so clearing an attribute is not turned into 0, false or an
    // empty string.
    if (v.isNil()) return Value();
    switch (a.type) {
        case AttributeType::String:
            return v.isString() ? v : Value(v.stringValue());
        case AttributeType::Boolean:
            return Value(v.boolValue());
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            // The three integer types are held alike; nothing here narrows a value to 16 or 32
            // bits.
            return v.isInteger() ? v : Value(v.integerValue());
        case AttributeType::Double:
            return v.isDouble() ? v : Value(v.doubleValue());
        case AttributeType::Date:
            if (v.isDate()) return v;
            // A number is taken as seconds since 1970, so 86400 becomes the start of 2 January
            // 1970 UTC. Anything else that is not a date becomes nil without an error.
            if (v.isNumber())
                return Value(foundation::Date::fromTimeIntervalSince1970(v.doubleValue()));
            return Value();
        case AttributeType::Binary:
            return v.isData() ? v : Value();
    }
    return v;
}

ManagedObject::ManagedObject(const EntityDescription* entity, ManagedObjectID id,
                             ManagedObjectContext* ctx, bool inserting)
    : entity_(entity), id_(std::move(id)), ctx_(ctx) {
    // A fault's values are sized by its first read; the snapshot, change flags and blob
    // tokens only when first needed.
    if (inserting) values_.resize(entity->attributes().size());
    // One slot per relationship, in the entity's order, lets relationship() index directly.
    // References to these slots are held across other calls, so the vector must not be resized
    // while one is in use.
    relationships_.resize(entity->relationships().size());
    toOneSnapshot_.assign(entity->relationships().size(), 0);
}

ManagedObject::~ManagedObject() = default;

const std::string& ManagedObject::entityName() const { return entity_->name(); }

void ManagedObject::ensureLoaded() const {
    if (loaded_) return;
    if (ctx_) ctx_->fulfillFault(const_cast<ManagedObject&>(*this));
    // Set even when the read brought nothing, so a missing row is not asked for again on each
    // access.
    loaded_ = true;
    // No row read (gone, unreadable, or no context): the values read as nil.
    if (values_.empty()) values_.resize(entity_->attributes().size());
}

// Makes both token vectors together on the first token that is not empty. False tells the caller
// there is nothing to write, since an empty token is what missing vectors already mean.
bool ManagedObject::tokensFor(const std::string& token) const {
    if (externalTokens_.empty()) {
        if (token.empty()) return false;  // no vectors stand for all tokens empty
        externalTokens_.resize(entity_->attributes().size());
        storedTokens_.resize(entity_->attributes().size());
    }
    return true;
}

// A token here stands for a blob not yet read. Once valueForKey has read it, the token moves to
// storedTokens_.
void ManagedObject::setExternalToken(std::size_t i, std::string token) const {
    if (tokensFor(token)) externalTokens_[i] = std::move(token);
}

void ManagedObject::setStoredToken(std::size_t i, std::string token) const {
    if (tokensFor(token)) storedTokens_[i] = std::move(token);
}

// Clearing a flag while no flags exist needs no storage, so objects that are merely read do not
// pay for the vector.
void ManagedObject::markChanged(std::size_t i, bool changed) {
    if (changed_.empty()) {
        if (!changed) return;
        changed_.assign(entity_->attributes().size(), 0);
    }
    changed_[i] = changed ? 1 : 0;
}

// Loads the slot on first use and returns a reference into it. The index is not checked, so
// callers must rule out -1 from relationshipIndex first.
ManagedObject::Relationship& ManagedObject::relationship(int index) const {
    auto& r = relationships_[static_cast<std::size_t>(index)];
    if (!r.loaded) {
        if (!entity_->relationships()[static_cast<std::size_t>(index)].toMany) {
            // A to-one target counts as loaded once the object's own row has been read.
            ensureLoaded();
            r.loaded = true;
        } else if (ctx_ && !inserted_) {
            // The loaded flag is not set here: if the context leaves it false, the next access
            // asks again. An inserted object, or one without a context, starts with an empty list
            // instead.
            ctx_->loadRelationship(const_cast<ManagedObject&>(*this), index);
        } else {
            r.loaded = true;
        }
    }
    return r;
}

foundation::Value ManagedObject::valueForKey(std::string_view key) const {
    int i = entity_->attributeIndex(key);
    if (i < 0) {
        // A relationship's name gives nil quietly; a name the entity does not know at all is
        // logged.
        if (entity_->relationshipIndex(key) < 0)
            managedObjectLog().error("valueForKey: unknown key '" + std::string(key) + "' of " +
                                     entity_->name());
        return {};
    }
    ensureLoaded();
    auto idx = static_cast<std::size_t>(i);
    if (hasExternalToken(idx) && ctx_) {
        auto data = ctx_->readExternalBlob(*this, i);
        if (!data) return {};  // unreadable now; tried again on the next read
        foundation::Value v(std::move(*data));
        // The snapshot takes the blob as well. Without this, setting the same data again later
        // would differ from the snapshot and be flagged as a change.
        if (!snapshot_.empty()) snapshot_[idx] = v;
        values_[idx] = v;
        storedTokens_[idx] = std::move(externalTokens_[idx]);
        // A moved-from string has no specified content, so it is cleared explicitly; a leftover
        // token would make the blob count as unread.
        externalTokens_[idx].clear();
    }
    return values_[idx];
}

foundation::Value ManagedObject::valueForKeyPath(std::string_view keyPath) const {
    // A single key needs no path walk, except @count, which is an operator and not an attribute.
    if (keyPath.find('.') == std::string_view::npos && keyPath != "@count")
        return valueForKey(keyPath);
    // shared_from_this throws unless a shared_ptr already owns the object, so a ManagedObject must
    // not live on the stack.
    auto self = std::const_pointer_cast<ManagedObject>(shared_from_this());
    auto r = detail::walkKeyPath(detail::Operand::of(self), detail::splitKeyPath(keyPath));
    if (r.kind == detail::Operand::Kind::Scalar) return r.value;
    if (r.kind == detail::Operand::Kind::Collection) {
        foundation::Array out;
        // Just plain values go into the array; items of other kinds are dropped, and a path that
        // ends in a single object gives nil.
        for (const auto& item : r.items)
            if (item.kind == detail::Operand::Kind::Scalar) out.push_back(item.value);
        return foundation::Value(std::move(out));
    }
    return {};
}

std::int64_t ManagedObject::byteLengthForKey(std::string_view key) const {
    int i = entity_->attributeIndex(key);
    if (i < 0 || entity_->attributes()[static_cast<std::size_t>(i)].type != AttributeType::Binary) {
        managedObjectLog().error("byteLengthForKey: '" + std::string(key) +
                                 "' is no binary attribute of " + entity_->name());
        return 0;
    }
    ensureLoaded();
    const auto idx = static_cast<std::size_t>(i);
    // The length of an unread blob comes from the context, so asking for it does not load the data
    // into values_. Without a context it is 0.
    if (hasExternalToken(idx)) return ctx_ ? ctx_->externalBlobLength(*this, i) : 0;
    const foundation::Value& v = values_[idx];
    return v.isData() ? static_cast<std::int64_t>(v.data().size()) : 0;
}

// Null covers several cases alike: an unknown or to-many key, no context, no target, and a target
// that has been deleted.
ManagedObjectPtr ManagedObject::objectValueForKey(std::string_view key) const {
    int r = entity_->relationshipIndex(key);
    if (r < 0 || entity_->relationships()[static_cast<std::size_t>(r)].toMany || !ctx_)
        return nullptr;
    auto& rel = relationship(r);
    if (rel.ids.empty()) return nullptr;
    auto obj = ctx_->objectWithID(rel.ids[0]);
    return obj && !obj->isDeleted() ? obj : nullptr;
}

std::vector<ManagedObjectPtr> ManagedObject::objectsValueForKey(std::string_view key) const {
    std::vector<ManagedObjectPtr> out;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[static_cast<std::size_t>(r)].toMany || !ctx_) return out;
    // The result can be shorter than the list of IDs, because deleted objects are left out.
    return ctx_->objectsWithIDs(relationship(r).ids.vector());
}

// The mutators call this before they alter anything, and skip it when nothing would change.
// Inserted and deleted objects are not announced, in line with isUpdated.
void ManagedObject::willChange() {
    if (ctx_ && !inserted_ && !deleted_) ctx_->objectDidChange(*this);
}

void ManagedObject::setValueForKey(std::string_view key, const foundation::Value& value) {
    int i = entity_->attributeIndex(key);
    if (i < 0) {
        int r = entity_->relationshipIndex(key);
        // Nil is valid for a relationship too, so it goes to the nullptr overload. That one comes
        // back here for attributes alone, so the two do not loop.
        if (r >= 0 && value.isNil()) {
            setValueForKey(key, nullptr);
            return;
        }
        managedObjectLog().error("setValueForKey: unknown attribute '" + std::string(key) +
                                 "' of " + entity_->name());
        return;
    }
    ensureLoaded();
    auto idx = static_cast<std::size_t>(i);
    // Coercion comes before the comparison, so a value of another type that converts to the one
    // already held is no change.
    foundation::Value v = coerceAttributeValue(entity_->attributes()[idx], value);
    const bool unread = hasExternalToken(idx);
    // An unread blob is not compared, since that would mean reading it first; setting it goes
    // through even with identical data.
    if (!unread && values_[idx].type() == v.type() && values_[idx] == v) return;
    willChange();
    // The token has to go before the new value is stored, or the next valueForKey would read the
    // old blob over it.
    if (unread) externalTokens_[idx].clear();
    // Must precede the write: the comparison below needs the value as it was before the first
    // change.
    keepSnapshot();
    // Going back to the original value clears the flag. With 5 in the snapshot, setting 7 marks
    // the attribute as changed, and setting 5 again unmarks it.
    values_[idx] = std::move(v);
    // A blob never read is not in the snapshot: whatever replaces it is a change.
    markChanged(
        idx, inserted_ || unread ||
                 !(values_[idx].type() == snapshot_[idx].type() && values_[idx] == snapshot_[idx]));
}

void ManagedObject::setValueForKey(std::string_view key, const ManagedObjectPtr& object) {
    int r = entity_->relationshipIndex(key);
    if (r < 0) {
        managedObjectLog().error("setValueForKey: unknown relationship '" + std::string(key) +
                                 "' of " + entity_->name());
        return;
    }
    const auto& rel = entity_->relationships()[static_cast<std::size_t>(r)];
    // A single object given to a to-many relationship replaces the whole list with that one
    // member; null empties it.
    if (rel.toMany) {
        std::vector<ManagedObjectPtr> v;
        if (object) v.push_back(object);
        setValueForKey(key, v);
        return;
    }
    // Relationships hold IDs that are looked up in this object's own context, so a target from
    // another context is refused.
    if (object && object->ctx_ != ctx_) {
        managedObjectLog().error("setValueForKey: object of another context for '" +
                                 std::string(key) + "'");
        return;
    }
    setToOne(r, object, true);
}

// Clears whatever the key names: an attribute becomes nil, a to-one loses its target and a to-many
// is emptied. An unknown key is ignored without a log entry.
void ManagedObject::setValueForKey(std::string_view key, std::nullptr_t) {
    if (entity_->attributeIndex(key) >= 0) {
        setValueForKey(key, foundation::Value());
        return;
    }
    int r = entity_->relationshipIndex(key);
    if (r < 0) return;
    if (entity_->relationships()[static_cast<std::size_t>(r)].toMany)
        setValueForKey(key, std::vector<ManagedObjectPtr>{});
    else
        setToOne(r, nullptr, true);
}

void ManagedObject::setValueForKey(std::string_view key,
                                   const std::vector<ManagedObjectPtr>& objects) {
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[static_cast<std::size_t>(r)].toMany) {
        managedObjectLog().error("setValueForKey: '" + std::string(key) +
                                 "' is not a to-many relationship");
        return;
    }
    // A copy is needed: removeRelated erases from the live list during the loop and goes on using
    // the ID it was given by reference.
    auto current = relationship(r).ids;
    for (const auto& id : current) {
        bool keep = std::any_of(objects.begin(), objects.end(),
                                [&](const ManagedObjectPtr& o) { return o && o->id_ == id; });
        if (!keep) removeRelated(r, id, true);
    }
    // Re-add in the given order (members that stay move to their new place).
    auto& rel = relationship(r);
    std::vector<ManagedObjectID> order;
    for (const auto& o : objects) {
        if (!o || o->ctx_ != ctx_) continue;
        // A repeated object keeps its first place, since the list holds each ID once.
        if (std::find(order.begin(), order.end(), o->id_) != order.end()) continue;
        order.push_back(o->id_);
        addRelated(r, o, rel.ids.size(), true);
    }
    // addRelated leaves existing members where they are, so the order may still be wrong. For a,
    // b, c set to c, a, d: b is removed, d is appended, the list reads a, c, d, and the wanted
    // order is then written over it.
    if (relationship(r).ids != order) {
        willChange();
        relationship(r).ids = order;
        relationship(r).changed = true;
        relationship(r).reordered = true;
    }
}

void ManagedObject::setToOne(int r, const ManagedObjectPtr& target, bool maintainInverse) {
    auto& rel = relationship(r);
    // Copied before the list is cleared, because the old target is needed further down to undo its
    // link back.
    ManagedObjectID old = rel.ids.empty() ? ManagedObjectID() : rel.ids[0];
    if ((target && old == target->id_) || (!target && !old.isValid())) return;
    willChange();
    rel.ids.clear();
    if (target) rel.ids.push_back(target->id_);
    rel.changed = true;
    // Calls made for the other end pass false and stop here, which ends the recursion between the
    // two objects.
    if (!maintainInverse || !ctx_) return;
    int inv = entity_->inverseIndex(r);
    if (inv < 0) return;
    bool inverseToMany = entity_->inverse(r)->toMany;
    if (old.isValid()) {
        if (auto oldObj = ctx_->objectWithID(old)) {
            if (inverseToMany)
                oldObj->removeRelated(inv, id_, false);
            else
                oldObj->setToOne(inv, nullptr, false);
        }
    }
    if (target) {
        if (inverseToMany) {
            target->addRelated(inv, shared_from_this(), static_cast<std::size_t>(-1), false);
        } else {
            auto& back = target->relationship(inv);
            // In a one-to-one pair the new target may already belong to another object, which has
            // to let go. With A-X and B-Y linked, setting A to Y clears X's link to A and B's link
            // to Y, then points Y at A.
            if (!back.ids.empty() && back.ids[0] != id_)
                if (auto prev = ctx_->objectWithID(back.ids[0])) prev->setToOne(r, nullptr, false);
            target->setToOne(inv, shared_from_this(), false);
        }
    }
}

void ManagedObject::addRelated(int r, const ManagedObjectPtr& target, std::size_t index,
                               bool maintainInverse) {
    if (!target) return;
    auto& rel = relationship(r);
    // A target already in the list stays where it is and index is ignored. This early return also
    // ends the call that comes back from setToOne below.
    if (rel.ids.contains(target->id_)) return;
    willChange();
    // Positions past the end append. The inverse calls pass static_cast<std::size_t>(-1), the
    // largest value, for this purpose.
    if (index > rel.ids.size()) index = rel.ids.size();
    rel.ids.insert(rel.ids.begin() + static_cast<std::ptrdiff_t>(index), target->id_);
    rel.changed = true;
    if (auto gone = std::find(rel.removed.begin(), rel.removed.end(), target->id_);
        gone != rel.removed.end()) {
        // Taken out and put back: a move, which the added and removed lists do not show.
        rel.removed.erase(gone);
        rel.reordered = true;
    } else
        rel.added.push_back(target->id_);
    if (!maintainInverse) return;
    int inv = entity_->inverseIndex(r);
    if (inv < 0) return;
    // With a to-one inverse the target can have one owner, so setToOne runs with true to take it
    // out of the previous owner's list. It then calls addRelated on this object, which finds the
    // target already there and returns.
    if (entity_->inverse(r)->toMany)
        target->addRelated(inv, shared_from_this(), static_cast<std::size_t>(-1), false);
    else
        target->setToOne(inv, shared_from_this(), true);
}

void ManagedObject::removeRelated(int r, const ManagedObjectID& target, bool maintainInverse) {
    auto& rel = relationship(r);
    if (!rel.ids.contains(target)) return;
    auto it = std::find(rel.ids.begin(), rel.ids.end(), target);
    willChange();
    rel.ids.erase(it);
    rel.changed = true;
    // Removing a member added since the lists were last empty cancels the addition, so added and
    // removed hold the net difference and an ID is not in both.
    if (auto fresh = std::find(rel.added.begin(), rel.added.end(), target);
        fresh != rel.added.end())
        rel.added.erase(fresh);
    else
        rel.removed.push_back(target);
    if (!maintainInverse || !ctx_) return;
    int inv = entity_->inverseIndex(r);
    if (inv < 0) return;
    auto obj = ctx_->objectWithID(target);
    if (!obj) return;
    if (entity_->inverse(r)->toMany) {
        obj->removeRelated(inv, id_, false);
    } else {
        auto& back = obj->relationship(inv);
        // The back link is cleared just if it still points here; the target may already belong to
        // another object.
        if (!back.ids.empty() && back.ids[0] == id_) obj->setToOne(inv, nullptr, false);
    }
}

MutableOrderedSet ManagedObject::mutableOrderedSetValueForKey(std::string_view key) {
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[static_cast<std::size_t>(r)].toMany) {
        managedObjectLog().error("mutableOrderedSetValueForKey: '" + std::string(key) +
                                 "' is not a to-many relationship");
        // A set is returned even for a wrong key, with -1 in place of the relationship's index.
        r = -1;
    }
    return MutableOrderedSet(shared_from_this(), r);
}

MutableSet ManagedObject::mutableSetValueForKey(std::string_view key) {
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[static_cast<std::size_t>(r)].toMany) {
        managedObjectLog().error("mutableSetValueForKey: '" + std::string(key) +
                                 "' is not a to-many relationship");
        r = -1;
    }
    return MutableSet(shared_from_this(), r);
}

// An inserted or deleted object does not count as updated, whatever its flags say. The setters
// above raise a relationship's changed flag and do not lower it, so adding and then removing a
// member still counts.
bool ManagedObject::isUpdated() const {
    if (inserted_ || deleted_) return false;
    for (auto c : changed_)
        if (c) return true;
    for (const auto& r : relationships_)
        if (r.changed) return true;
    return false;
}

foundation::Dictionary ManagedObject::changedValues() const {
    foundation::Dictionary out;
    // Attributes alone are listed, and no row is loaded for it: an object whose values have not
    // been read gives an empty result. For an inserted object each value that is not nil counts,
    // flagged or not.
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (attributeChanged(i) || (inserted_ && !values_[i].isNil()))
            out[entity_->attributes()[i].name] = values_[i];
    return out;
}

// Unlike changedValues this goes by the flags alone and includes relationships, listed after the
// attributes.
std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < changed_.size(); ++i)
        if (changed_[i]) out.push_back(entity_->attributes()[i].name);
    for (std::size_t i = 0; i < relationships_.size(); ++i)
        if (relationships_[i].changed) out.push_back(entity_->relationships()[i].name);
    return out;
}

}  // namespace store
