#pragma once
// An object of an entity in one context: key-value coding by attribute and relationship
// name, its pending changes over the snapshot last read or saved, and live proxies for
// to-many relationships. Use it only on its context's queue (or inside performAndWait).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"
#include "store/ManagedObjectID.h"
#include "store/internal/RelationshipIds.h"

namespace store {

class EntityDescription;
class ManagedObjectContext;
class MutableOrderedSet;
class MutableSet;
class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;
namespace detail {
struct FaultBatch;
}

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const std::string& entityName() const;
    const ManagedObjectID& objectID() const { return id_; }
    // The owning context; nullptr once the context is gone or the object was deleted and saved.
    ManagedObjectContext* managedObjectContext() const { return ctx_; }

    // Attribute value (null when unset); relationship keys give null (use
    // objectValueForKey / objectsValueForKey).
    foundation::Value valueForKey(std::string_view key) const;
    // Dotted paths through to-one relationships ("station.subdomain"), "@count" of a
    // to-many ("favoriteStations.@count"), ".length" of a string ("name.length") or of a
    // binary attribute (its byte length, see byteLengthForKey), and "@sum" over a to-many
    // ("podcastEpisodes.@sum.data.length").
    foundation::Value valueForKeyPath(std::string_view keyPath) const;
    // The byte length of a binary attribute without reading an external blob: the file's
    // size, the value's length when it is in memory or inline, 0 for none. A blob whose
    // file is gone counts 0 and is logged. 0 for an unknown or non-binary key (logged).
    std::int64_t byteLengthForKey(std::string_view key) const;
    // Target of a to-one relationship (nullptr when none).
    ManagedObjectPtr objectValueForKey(std::string_view key) const;
    // Targets of a to-many relationship (in order when ordered).
    std::vector<ManagedObjectPtr> objectsValueForKey(std::string_view key) const;

    // Attributes; a null value clears. An unknown key is logged and ignored.
    void setValueForKey(std::string_view key, const foundation::Value& value);
    // To-one relationships (inverse kept in step).
    void setValueForKey(std::string_view key, const ManagedObjectPtr& object);
    // Clears an attribute or a relationship.
    void setValueForKey(std::string_view key, std::nullptr_t);
    // Replaces all members of a to-many relationship.
    void setValueForKey(std::string_view key, const std::vector<ManagedObjectPtr>& objects);

    MutableOrderedSet mutableOrderedSetValueForKey(std::string_view key);
    MutableSet mutableSetValueForKey(std::string_view key);

    bool isInserted() const { return inserted_; }
    bool isUpdated() const;
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    bool isFault() const { return !loaded_; }
    // Changed attributes with their new values, against the snapshot.
    foundation::Dictionary changedValues() const;
    // Attribute and relationship names changed since the snapshot.
    std::vector<std::string> changedKeys() const;

private:
    friend class ManagedObjectContext;
    friend class MutableOrderedSet;
    friend class MutableSet;
    friend struct ObjectAccess;

    // A new object (inserting) has no snapshot until its first save.
    ManagedObject(const EntityDescription* entity, ManagedObjectID id, ManagedObjectContext* ctx,
                  bool inserting = false);

    struct Relationship {
        bool loaded = false;
        bool changed = false;
        detail::RelationshipIds ids;
        // Members added and removed since the list was read or saved, so that a save of an
        // unordered list writes only those rows.
        std::vector<ManagedObjectID> added;
        std::vector<ManagedObjectID> removed;
        // Members kept their order among themselves since the list was read or saved (only
        // added and removed ones differ), so that a save of an ordered list can write only the
        // rows of those.
        bool reordered = false;
        void settled() {
            changed = false;
            reordered = false;
            added.clear();
            removed.clear();
        }
    };

    void ensureLoaded() const;
    // Tokens are kept only once an attribute of the object has one.
    bool hasExternalToken(std::size_t i) const {
        return !externalTokens_.empty() && !externalTokens_[i].empty();
    }
    // Makes the token vectors for a non-empty token; false when they are absent and need not be.
    bool tokensFor(const std::string& token) const;
    void setExternalToken(std::size_t i, std::string token) const;
    void setStoredToken(std::size_t i, std::string token) const;
    // The attribute's value as last read or saved (an empty snapshot stands for the values).
    const foundation::Value& snapshotValue(std::size_t i) const {
        return snapshot_.empty() ? values_[i] : snapshot_[i];
    }
    // Copies the values into the snapshot before the first of them changes.
    void keepSnapshot() const {
        if (snapshot_.empty() && !inserted_) snapshot_ = values_;
    }
    bool attributeChanged(std::size_t i) const { return !changed_.empty() && changed_[i]; }
    void markChanged(std::size_t i, bool changed);
    Relationship& relationship(int index) const;
    void willChange();
    // Relationship editing with inverse upkeep.
    void addRelated(int rel, const ManagedObjectPtr& target, std::size_t index,
                    bool maintainInverse);
    void removeRelated(int rel, const ManagedObjectID& target, bool maintainInverse);
    void setToOne(int rel, const ManagedObjectPtr& target, bool maintainInverse);

    const EntityDescription* entity_;
    ManagedObjectID id_;
    ManagedObjectContext* ctx_;
    mutable bool loaded_ = false;
    bool inserted_ = false;
    bool deleted_ = false;
    mutable std::int64_t version_ = 0;
    // Sized on the first read of the row (a fault holds none) or at insertion.
    mutable std::vector<foundation::Value> values_;
    // Empty while no attribute differs from what was read or saved (most fetched objects are
    // only read): the values stand for it. Inserted objects have none until their first save.
    mutable std::vector<foundation::Value> snapshot_;
    // Empty until an attribute is first set.
    mutable std::vector<std::uint8_t> changed_;
    // External blob not read yet: the file token per attribute (empty when read). Both token
    // vectors stay empty until an attribute has a token.
    mutable std::vector<std::string> externalTokens_;
    // The file holding the snapshot's blob once it is in memory: a save that leaves the blob
    // unchanged names that file again instead of writing a copy and removing the file that
    // other contexts may be about to read.
    mutable std::vector<std::string> storedTokens_;
    mutable std::vector<Relationship> relationships_;
    // To-one targets as last read or saved, for change detection and conflict handling.
    mutable std::vector<std::int64_t> toOneSnapshot_;
    // A fault of a fetch with a batch size: the fetch's rows and this object's place among
    // them, so that its first read loads its whole batch in one statement.
    std::shared_ptr<const detail::FaultBatch> batch_;
    std::size_t batchIndex_ = 0;
};

}  // namespace store
