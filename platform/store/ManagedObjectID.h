#pragma once
// Identity of an object: entity + row key once saved (permanent), entity + UUID before
// (temporary). Its URI string stays valid across relaunches and migrations.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace store {

class EntityDescription;

class ManagedObjectID {
public:
    ManagedObjectID() = default;
    static ManagedObjectID permanent(const EntityDescription* entity, std::string storeUUID,
                                     std::int64_t pk);
    static ManagedObjectID temporary(const EntityDescription* entity, std::string storeUUID);
    // The same without copying the store UUID (IDs share one copy per store).
    static ManagedObjectID permanent(const EntityDescription* entity, std::string_view storeUUID,
                                     std::int64_t pk);
    static ManagedObjectID temporary(const EntityDescription* entity, std::string_view storeUUID);

    bool isValid() const { return entity_ != nullptr; }
    bool isTemporaryID() const { return pk_ == 0; }
    const EntityDescription* entity() const { return entity_; }
    const std::string& entityName() const;
    std::int64_t primaryKey() const { return pk_; }
    const std::string& temporaryKey() const { return temp_; }

    // x-tunora-store://<store-uuid>/<Entity>/p<pk> (temporary: .../t<uuid>).
    std::string URIRepresentation() const;

    // The sequence number is unique among temporary IDs of the process, so no text compares.
    bool operator==(const ManagedObjectID& o) const {
        return entity_ == o.entity_ && pk_ == o.pk_ && seq_ == o.seq_;
    }
    bool operator!=(const ManagedObjectID& o) const { return !(*this == o); }
    bool operator<(const ManagedObjectID& o) const;
    std::size_t hash() const;

private:
    const EntityDescription* entity_ = nullptr;
    std::int64_t pk_ = 0;
    std::uint64_t seq_ = 0;               // temporary IDs only
    std::string temp_;                    // short enough to stay inline in the string
    const std::string* store_ = nullptr;  // interned, lives as long as the process
};

struct ManagedObjectIDHash {
    std::size_t operator()(const ManagedObjectID& id) const { return id.hash(); }
};

}  // namespace store
