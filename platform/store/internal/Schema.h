#pragma once
// How the model maps onto tables: a table per entity (z_pk, z_version, a column per
// attribute and per to-one relationship), join tables for the to-many relationships
// that need one (with a position for ordered ones).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "store/internal/Sqlite.h"

namespace store {
class Model;
class EntityDescription;
class Store;
}  // namespace store

namespace store::detail {

enum class RelStorage {
    ForeignKey,         // to-one: column in our table
    InverseForeignKey,  // to-many whose inverse is to-one: read through the inverse column
    JoinOwner,          // join table written from this side: owner = us
    JoinInverse         // join table written from the inverse side: target = us
};

struct RelInfo {
    RelStorage storage = RelStorage::ForeignKey;
    std::string joinTable;      // for JoinOwner / JoinInverse
    std::string inverseColumn;  // for InverseForeignKey: the column on the destination table
    bool ordered = false;
};

struct EntityInfo {
    std::string table;  // quoted
    std::vector<RelInfo> rels;
    std::vector<int> toOneRels;   // relationship indexes stored as columns, in column order
    std::string selectColumns;    // z_pk, z_version, attributes..., to-one columns...
    std::string selectColumnsT0;  // the same prefixed with the alias t0
    std::string forceUpdateSQL;   // SET every column WHERE z_pk = ?
    // Quoted attribute and to-one columns, in column order (parameter ?3 onwards).
    std::vector<std::string> columns;

    // An INSERT or optimistic UPDATE naming only the columns whose flag in `written` (one
    // per entry of `columns`) is set. Parameters keep their numbers of the full statements:
    // ?1 pk, ?2 version, ?(3 + column index), and for the update the old version last.
    std::string insertSQLFor(std::string_view written) const;
    std::string updateSQLFor(std::string_view written) const;
};

struct Schema {
    const Model* model = nullptr;
    std::vector<EntityInfo> entities;

    static std::unique_ptr<Schema> build(const Model& model);
    const EntityInfo& info(const EntityDescription& e) const;
    // One line per table element, for migration: "A|Entity|attr|type", "R|Entity|rel|...".
    std::vector<std::string> describe() const;
};

std::string quote(const std::string& identifier);

// A context's connection to the store.
class Connection {
public:
    // Registers the functions that need the store (the byte length of a stored blob).
    Connection(Store& store, std::unique_ptr<sql::Database> db);
    sql::Database& db() { return *db_; }
    Store& store() { return store_; }
    const Schema& schema() const;
    // Reserves count keys for the entity inside the current transaction; returns the first.
    foundation::Result<std::int64_t> allocatePrimaryKeys(const EntityDescription& entity,
                                                         std::int64_t count);
    std::string blobPath(const std::string& token) const;
    // The size of an external blob's file by stat, without reading it; nullopt when the
    // file is gone.
    static std::optional<std::int64_t> blobFileSize(const std::string& path);

private:
    Store& store_;
    std::unique_ptr<sql::Database> db_;
};

}  // namespace store::detail
