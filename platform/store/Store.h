#pragma once
// The SQLite store (the coordinator of the platform): one database file in WAL mode,
// a folder for external blobs beside it, store metadata (UUID, model hash) and
// lightweight migration. Contexts open their own connections to it.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "store/ManagedObjectID.h"

namespace store {

class Model;
class EntityDescription;
namespace detail {
class Connection;
struct Schema;
}  // namespace detail

class Store : public std::enable_shared_from_this<Store> {
public:
    // Opens or creates the store at path (e.g. ".../Model.sqlite"), migrating a store of an
    // older model in place. A store that cannot be migrated is moved aside to
    // "<name>.incompatible-<n>.sqlite" (never deleted) and an error is returned.
    static foundation::Result<std::shared_ptr<Store>> open(const std::string& path,
                                                           std::shared_ptr<const Model> model);
    // Metadata of a store file without opening it for use: "uuid" and "modelHash".
    static foundation::Result<foundation::Value> metadataForPersistentStoreAtPath(
        const std::string& path);
    // Whether a store with that metadata opens with this model without migration.
    static bool isConfigurationCompatible(const Model& model, const foundation::Value& metadata);
    // Whether an open failed because the file is damaged or is no database (not because it
    // is busy, locked or unreadable for us).
    static bool isCorruptionError(const foundation::Error& error);
    // Moves the store file and its side files (-wal, -shm, the blob folder) aside to
    // "<name>.incompatible-<n>.sqlite"; nothing is deleted.
    static void moveAside(const std::string& path);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::shared_ptr<const Model>& model() const { return model_; }
    const std::string& path() const { return path_; }
    const std::string& externalStorageDirectory() const { return blobDir_; }
    const std::string& identifier() const { return uuid_; }
    const std::string& modelHash() const;

    // The ID a URI string names, or nothing for another store, an unknown entity or a
    // malformed string. The row may no longer exist (existingObjectWithID tells).
    std::optional<ManagedObjectID> managedObjectIDForURIRepresentation(std::string_view uri) const;

    // Internal: a connection for a context (one per context), from the idle ones when
    // there is one; a context hands its connection back when it goes.
    foundation::Result<std::unique_ptr<detail::Connection>> openConnection();
    void recycleConnection(std::unique_ptr<detail::Connection> connection);
    const detail::Schema& schema() const { return *schema_; }

private:
    Store() = default;
    std::shared_ptr<const Model> model_;
    std::string path_;
    std::string blobDir_;
    std::string uuid_;
    std::unique_ptr<detail::Schema> schema_;
    std::mutex idleMutex_;
    std::vector<std::unique_ptr<detail::Connection>> idle_;
};

using PersistentStoreCoordinator = Store;

}  // namespace store
