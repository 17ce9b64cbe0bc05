/*
 * Opens or creates a SQLite store, brings its tables in line with the model and hands out
 * connections to it. An open does its schema work in one write transaction: a file with no uuid in
 * z_metadata gets its tables created, and one with another model hash is migrated. The model hash
 * and a text description of the schema are then saved, and that text is what a later migration
 * compares with the new model. A store whose migration fails is renamed aside after its connection
 * is gone. Contexts then draw connections from openConnection and return them through
 * recycleConnection, which share a small idle list under a mutex.
 */
#include "store/Store.h"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>

#include <sqlite3.h>

#include "foundation/HeapPolicy.h"
#include "foundation/Log.h"
#include "store/Model.h"
#include "store/internal/Schema.h"
#include "store/internal/Sqlite.h"

namespace store {

std::string makeStoreUUID();

namespace {

namespace fs = std::filesystem;
using detail::quote;
using foundation::Error;

const foundation::Logger& storeLog() {
    static const foundation::Logger log("store", "Store");
    return log;
}

Error storeError(long long code, std::string message) {
    return Error{"store", code, std::move(message)};
}

const char* columnType(AttributeType t, bool external) {
    switch (t) {
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Boolean:
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date:
            return "REAL";
        case AttributeType::Binary:
            // An external binary column can hold bytes or, as text, the name of a blob file.
            // Without a declared type SQLite keeps each value in the class it was bound with, and
            // sweepOrphanBlobs relies on that to find the names.
            return external ? "" : "BLOB";
    }
    return "";
}

std::string attributeColumn(const AttributeDescription& a) {
    std::string col = quote(a.name);
    std::string type = columnType(a.type, a.allowsExternalBinaryDataStorage);
    if (!type.empty()) col += " " + type;
    return col;
}

// Takes bare names and returns the whole index name quoted. Passing an already quoted table name
// would put quote characters inside the index name.
std::string indexName(const std::string& table, const std::string& column) {
    return quote("z_idx_" + table + "_" + column);
}

// Named by its keys, so that a model changing them makes another index.
std::string compoundIndexName(const EntityDescription& entity, const std::vector<IndexKey>& keys) {
    std::string cols;
    for (const auto& k : keys) cols += (cols.empty() ? "" : ",") + k.name + (k.ascending ? "" : " DESC");
    // Keys a ascending and b descending on entity T give z_cidx_T(a,b DESC). The name is returned
    // unquoted because migrate compares it with the names in sqlite_master; it has to be quoted
    // before it goes into SQL.
    return "z_cidx_" + entity.name() + "(" + cols + ")";
}

// Makes the entity's own table only; join tables come from indexStatements, which must run after
// this. There is no IF NOT EXISTS, so the statement fails if the table is already there.
std::vector<std::string> createStatements(const Model& model, const detail::Schema& schema,
                                          const EntityDescription& entity) {
    std::vector<std::string> out;
    const auto& info = schema.info(entity);
    std::string sql = "CREATE TABLE " + info.table +
                      " (z_pk INTEGER PRIMARY KEY, z_version INTEGER NOT NULL DEFAULT 1";
    for (const auto& a : entity.attributes()) sql += ", " + attributeColumn(a);
    // toOneRels holds positions in relationships(), and each one becomes a column for the key of
    // the target row.
    for (int r : info.toOneRels)
        sql += ", " + quote(entity.relationships()[static_cast<std::size_t>(r)].name) + " INTEGER";
    sql += ")";
    out.push_back(sql);
    (void)model;
    return out;
}

std::string joinTableSQL(const std::string& table) {
    return "CREATE TABLE IF NOT EXISTS " + table +
           " (owner INTEGER NOT NULL, target INTEGER NOT NULL, position INTEGER NOT NULL DEFAULT "
           "0)";
}

// Besides the indexes this list makes the join tables, each just before the indexes on it. Every
// statement has IF NOT EXISTS, so migrate can run the whole list over a store that already has
// some of them.
std::vector<std::string> indexStatements(const detail::Schema& schema) {
    std::vector<std::string> out;
    for (const auto& entity : schema.model->entities()) {
        const auto& info = schema.info(entity);
        for (const auto& a : entity.attributes())
            if (a.indexed)
                out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), a.name) +
                              " ON " + info.table + " (" + quote(a.name) + ")");
        for (int r : info.toOneRels) {
            const auto& name = entity.relationships()[static_cast<std::size_t>(r)].name;
            out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity.name(), name) + " ON " +
                          info.table + " (" + quote(name) + ")");
        }
        for (const auto& keys : entity.compoundIndexes()) {
            std::string cols;
            for (const auto& k : keys)
                cols += (cols.empty() ? "" : ", ") + quote(k.name) + (k.ascending ? "" : " DESC");
            out.push_back("CREATE INDEX IF NOT EXISTS " + quote(compoundIndexName(entity, keys)) +
                          " ON " + info.table + " (" + cols + ")");
        }
        for (const auto& ri : info.rels) {
            if (ri.storage != detail::RelStorage::JoinOwner) continue;
            // The schema keeps the join table's name quoted, while indexName quotes what it
            // builds, so the first and last characters are cut off here: a quoted name of 8
            // characters leaves the 6 between the quotes.
            std::string bare = ri.joinTable.substr(1, ri.joinTable.size() - 2);
            out.push_back(joinTableSQL(ri.joinTable));
            // With position as the second column, the rows of one owner can be read in order
            // straight from the index, with no separate sort.
            out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(bare, "owner") + " ON " +
                          ri.joinTable + " (owner, position)");
            out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(bare, "target") + " ON " +
                          ri.joinTable + " (target)");
        }
    }
    return out;
}

// Empty fields are kept: "a||b" split at the bar gives "a", "" and "b", so field positions stay
// fixed. Text that ends in the separator gives a final empty string, which migrate passes over
// because it has too few fields.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

foundation::Result<std::map<std::string, std::string>> readMetadata(sql::Database& db) {
    std::map<std::string, std::string> meta;
    auto st = db.cached("SELECT key, value FROM z_metadata");
    if (!st) return db.lastError("reading metadata");
    while (st->step()) meta[st->text(0)] = st->text(1);
    return meta;
}

foundation::Status writeMetadata(sql::Database& db, const std::string& key,
                                 const std::string& value) {
    auto st = db.cached("INSERT OR REPLACE INTO z_metadata (key, value) VALUES (?1, ?2)");
    if (!st) return db.lastError("writing metadata");
    st->bind(1, std::string_view(key));
    st->bind(2, std::string_view(value));
    return db.run(*st);
}

// Lightweight migration from the stored description to the model's.
foundation::Status migrate(sql::Database& db, const Model& model, const detail::Schema& schema,
                           const std::string& storedDescription) {
    std::set<std::string> oldEntities;
    std::map<std::string, std::string> oldAttrs;              // "E|a" -> type
    std::map<std::string, std::vector<std::string>> oldRels;  // "E|r" -> fields
    // The lines read E|entity, A|entity|attribute|type and R|entity|relationship|kind|join
    // table|destination. Shorter lines and other first letters are passed over. For relationships
    // the whole field list is kept, so the indexes 3, 4 and 5 used below are the kind, the join
    // table and the destination.
    for (const auto& line : split(storedDescription, '\n')) {
        auto f = split(line, '|');
        if (f.size() >= 2 && f[0] == "E") oldEntities.insert(f[1]);
        if (f.size() >= 4 && f[0] == "A") oldAttrs[f[1] + "|" + f[2]] = f[3];
        if (f.size() >= 6 && f[0] == "R") oldRels[f[1] + "|" + f[2]] = f;
    }
    std::vector<std::string> statements;
    // Compound indexes the model no longer declares go first: a column they cover may be
    // dropped below.
    {
        std::set<std::string> declared;
        for (const auto& entity : model.entities())
            for (const auto& keys : entity.compoundIndexes())
                declared.insert(compoundIndexName(entity, keys));
        // substr matches the prefix exactly, whereas in a LIKE pattern each underscore would stand
        // for any character.
        auto st = db.cached(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND substr(name, 1, 7) = 'z_cidx_'");
        if (!st) return db.lastError("migration");
        while (st->step())
            if (std::string name = st->text(0); !declared.count(name))
                statements.push_back("DROP INDEX IF EXISTS " + quote(name));
        // The loop also ends when a step fails, so only SQLITE_DONE shows that the list is
        // complete. An index missed here could still cover a column dropped below, and SQLite
        // would refuse that drop.
        if (st->lastResult() != SQLITE_DONE) return db.lastError("migration");
    }
    std::vector<std::pair<std::string, std::pair<std::string, foundation::Value>>> defaults;
    std::set<std::string> newEntities, newAttrs, newRels, keptJoinTables;
    for (const auto& entity : model.entities()) {
        const auto& info = schema.info(entity);
        newEntities.insert(entity.name());
        // An entity the stored description lacks gets its whole table at once. There is nothing
        // old to compare its attributes and relationships with, so the rest of the loop body is
        // skipped.
        if (!oldEntities.count(entity.name())) {
            for (auto& s : createStatements(model, schema, entity)) statements.push_back(s);
            continue;
        }
        for (const auto& a : entity.attributes()) {
            std::string key = entity.name() + "|" + a.name;
            newAttrs.insert(key);
            auto it = oldAttrs.find(key);
            if (it == oldAttrs.end()) {
                // An added column is NULL in the rows already there. A default value is noted here
                // and written after all the statements have run, once the column exists.
                statements.push_back("ALTER TABLE " + info.table + " ADD COLUMN " +
                                     attributeColumn(a));
                if (!a.defaultValue.isNil())
                    defaults.push_back({info.table, {a.name, a.defaultValue}});
            } else if (it->second != attributeTypeName(a.type)) {
                // Nothing has been changed at this point: the loops only collect statements, so a
                // refusal here leaves the tables as they were.
                return storeError(134140, "attribute " + key + " changed type from " + it->second +
                                              " to " + attributeTypeName(a.type) +
                                              "; the store cannot be migrated");
            }
        }
        for (std::size_t r = 0; r < entity.relationships().size(); ++r) {
            const auto& rel = entity.relationships()[r];
            std::string key = entity.name() + "|" + rel.name;
            newRels.insert(key);
            const auto& ri = info.rels[r];
            std::string kind = ri.storage == detail::RelStorage::ForeignKey          ? "fk"
                               : ri.storage == detail::RelStorage::InverseForeignKey ? "ifk"
                               : ri.storage == detail::RelStorage::JoinOwner         ? "join"
                                                                                     : "ijoin";
            auto it = oldRels.find(key);
            if (it == oldRels.end()) {
                // Only a foreign key needs a column in this table. The join table of a new
                // JoinOwner relationship is made by indexStatements at the end.
                if (ri.storage == detail::RelStorage::ForeignKey)
                    statements.push_back("ALTER TABLE " + info.table + " ADD COLUMN " +
                                         quote(rel.name) + " INTEGER");
                continue;
            }
            // A to-one that becomes a joined to-many, for example, goes from "fk" to "join" and is
            // refused, as is a new join table name or destination. None of the statements here
            // would carry the existing links over.
            if (it->second[3] != kind || it->second[4] != ri.joinTable ||
                it->second[5] != rel.destinationEntity)
                return storeError(
                    134140, "relationship " + key +
                                " changed its kind or destination; the store cannot be migrated");
            if (ri.storage == detail::RelStorage::JoinOwner) keptJoinTables.insert(ri.joinTable);
        }
    }
    // Removed elements.
    for (const auto& [key, fields] : oldRels) {
        if (newRels.count(key)) continue;
        // The table stays if a relationship that was there before and remains still stores its
        // links in it.
        if (fields[3] == "join" && !keptJoinTables.count(fields[4]))
            statements.push_back("DROP TABLE IF EXISTS " + fields[4]);
        // When the entity itself is gone its whole table is dropped below, so single columns
        // matter only for entities that remain. The index goes first because SQLite will not drop
        // a column that an index uses.
        if (fields[3] == "fk" && newEntities.count(fields[1])) {
            statements.push_back("DROP INDEX IF EXISTS " + indexName(fields[1], fields[2]));
            statements.push_back("ALTER TABLE " + quote(fields[1]) + " DROP COLUMN " +
                                 quote(fields[2]));
        }
    }
    for (const auto& [key, type] : oldAttrs) {
        auto f = split(key, '|');
        if (newAttrs.count(key) || !newEntities.count(f[0])) continue;
        statements.push_back("DROP INDEX IF EXISTS " + indexName(f[0], f[1]));
        statements.push_back("ALTER TABLE " + quote(f[0]) + " DROP COLUMN " + quote(f[1]));
    }
    for (const auto& e : oldEntities)
        if (!newEntities.count(e)) statements.push_back("DROP TABLE IF EXISTS " + quote(e));
    // The stored description does not tell migrate which attributes were indexed, so a drop is
    // issued for each attribute of an old entity that is not indexed now. IF EXISTS makes it do
    // nothing where there was no index.
    for (const auto& entity : model.entities())
        for (const auto& a : entity.attributes())
            if (!a.indexed && oldEntities.count(entity.name()))
                statements.push_back("DROP INDEX IF EXISTS " + indexName(entity.name(), a.name));
    // These come last because they name tables and columns that the statements above create.
    for (auto& s : indexStatements(schema)) statements.push_back(s);

    for (const auto& s : statements) {
        auto st = db.exec(s);
        if (!st) return storeError(134140, "migration failed: " + st.error().message);
    }
    // There is no WHERE clause: the column has just been added, so every row takes the default.
    // The table name comes from the schema already quoted, but the column name is bare and is
    // quoted here.
    for (const auto& [table, col] : defaults) {
        auto st = db.cached("UPDATE " + table + " SET " + quote(col.first) + " = ?1");
        if (!st) return db.lastError("migration");
        st->bind(1, col.second);
        auto r = db.run(*st);
        if (!r) return r;
    }
    return foundation::okStatus();
}

void moveStoreAside(const std::string& path) {
    fs::path p(path);
    std::string stem = p.stem().string(), ext = p.extension().string();
    // Takes the first free number: Model.sqlite becomes Model.incompatible-1.sqlite, or
    // Model.incompatible-2.sqlite if the first exists.
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = p.parent_path() / (stem + ".incompatible-" + std::to_string(n) + ext);
        if (fs::exists(aside)) continue;
        std::error_code ec;
        fs::rename(p, aside, ec);
        // The suffix is added to the full new name, as in Model.incompatible-1.sqlite-wal, because
        // SQLite looks for the log under the database's own name. Committed changes may still be
        // only in that log, so it has to travel with the file.
        for (const char* side : {"-wal", "-shm", "-blobs"}) {
            fs::path from(path + side);
            if (fs::exists(from)) fs::rename(from, fs::path(aside.string() + side), ec);
        }
        storeLog().error("Store at " + path + " moved aside to " + aside.string());
        return;
    }
}

// A kill between writing a blob file and committing the row that names it leaves a file no
// row names. Runs under the open's write lock, so no other connection is in that gap now.
void sweepOrphanBlobs(sql::Database& db, const Model& model, const detail::Schema& schema,
                      const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::unordered_set<std::string> named;
    for (const auto& entity : model.entities()) {
        for (const auto& a : entity.attributes()) {
            if (a.type != AttributeType::Binary || !a.allowsExternalBinaryDataStorage) continue;
            // Only text values are file names; rows that hold the bytes themselves, or NULL, refer
            // to no file.
            auto st = db.cached("SELECT " + detail::quote(a.name) + " FROM " +
                                schema.info(entity).table + " WHERE typeof(" +
                                detail::quote(a.name) + ") = 'text'");
            if (!st) return;  // unreadable: keep every file rather than guess
            while (st->step()) named.insert(st->text(0));
            // A list cut short by an error would make files still in use look orphaned, so nothing
            // is removed.
            if (st->lastResult() != SQLITE_DONE) return;
        }
    }
    int removed = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || named.count(it->path().filename().string())) continue;
        // A separate error code keeps one failed removal from ending the loop, which stops as soon
        // as ec is set.
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) ++removed;
    }
    if (removed)
        storeLog().info("Store removed " + std::to_string(removed) + " orphaned blob files");
}

}  // namespace

Store::~Store() = default;

const std::string& Store::modelHash() const { return model_->versionHash(); }


foundation::Result<std::shared_ptr<Store>> Store::open(const std::string& path,
                                                       std::shared_ptr<const Model> model) {
    if (!model) return storeError(1, "no model");
    // Each write transaction frees a few hundred KiB: no heap shrink per commit.
    foundation::keepFreedMemoryInTheHeap();
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    // The constructor is private, so make_shared could not call it.
    std::shared_ptr<Store> store(new Store());
    store->model_ = model;
    store->path_ = path;
    store->blobDir_ = path + "-blobs";
    store->schema_ = detail::Schema::build(*model);

    foundation::Status status = foundation::okStatus();
    bool incompatible = false;
    {
        auto dbr = sql::Database::open(path);
        if (!dbr) return dbr.error();
        auto& db = **dbr;
        // This has to come before the transaction, since SQLite cannot switch to WAL inside one.
        auto wal = db.exec("PRAGMA journal_mode=WAL");
        if (!wal) return wal.error();
        db.exec("PRAGMA synchronous=NORMAL");
        sql::Transaction tx(db);
        // The write lock is taken before the metadata is read. Two processes opening the same new
        // path therefore cannot both find the uuid missing and both create the tables.
        if (auto s = tx.beginImmediate(); !s) return s.error();
        for (const char* ddl :
             {"CREATE TABLE IF NOT EXISTS z_metadata (key TEXT PRIMARY KEY, value TEXT)",
              "CREATE TABLE IF NOT EXISTS z_primarykey (entity TEXT PRIMARY KEY, max INTEGER NOT "
              "NULL)"}) {
            if (auto s = db.exec(ddl); !s) return s.error();
        }
        auto meta = readMetadata(db);
        if (!meta) return meta.error();
        auto& m = *meta;
        // The uuid is written in the same transaction as the tables, so a creation that was
        // interrupted leaves neither, and the next open starts afresh.
        if (!m.count("uuid")) {
            for (const auto& entity : model->entities())
                for (auto& s : createStatements(*model, *store->schema_, entity))
                    if (auto r = db.exec(s); !r) return r.error();
            for (auto& s : indexStatements(*store->schema_))
                if (auto r = db.exec(s); !r) return r.error();
            store->uuid_ = makeStoreUUID();
            writeMetadata(db, "uuid", store->uuid_);
        } else {
            store->uuid_ = m["uuid"];
            if (m["modelHash"] != model->versionHash()) {
                status = migrate(db, *model, *store->schema_, m["schema"]);
                if (!status)
                    incompatible = true;
                else
                    storeLog().info("Store at " + path + " migrated to model " +
                                    model->versionHash());
            }
        }
        if (status) {
            // Saved in the transaction that changed the tables, so hash, description and tables
            // are committed together. If they could drift apart, the next migration would compare
            // the model with a description that does not fit the file.
            writeMetadata(db, "modelHash", model->versionHash());
            writeMetadata(db, "schema", joinLines(store->schema_->describe()));
            // The place matters: the queries need the columns of the current model, so a migration
            // must have run, and the commit below gives up the write lock the sweep depends on.
            sweepOrphanBlobs(db, *model, *store->schema_, store->blobDir_);
            if (auto s = tx.commit(); !s) return s.error();
        }
    }
    // The block above has ended, so its transaction, never committed, and its connection are gone
    // before the file is renamed.
    if (incompatible) {
        moveStoreAside(path);
        return status.error();
    }
    fs::create_directories(store->blobDir_, ec);
    return store;
}

foundation::Result<foundation::Value> Store::metadataForPersistentStoreAtPath(
    const std::string& path) {
    if (!fs::exists(path)) return storeError(260, "no store at " + path);
    auto dbr = sql::Database::open(path, true);
    if (!dbr) return dbr.error();
    auto meta = readMetadata(**dbr);
    if (!meta) return meta.error();
    foundation::Value v = foundation::Value::dictionary();
    // The schema description is left out, as it serves only migrate.
    for (const auto& [k, val] : *meta)
        if (k != "schema") v.set(k, val);
    return v;
}

bool Store::isCorruptionError(const foundation::Error& error) {
    // SQLite's extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is
    // 267, and 267 & 0xff is 11, SQLITE_CORRUPT. Errors made by storeError have the domain "store"
    // and so never count as corruption, even when a migration failed.
    const long long primary = error.code & 0xff;
    return error.domain == "SQLite" && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

void Store::moveAside(const std::string& path) { moveStoreAside(path); }

bool Store::isConfigurationCompatible(const Model& model, const foundation::Value& metadata) {
    return metadata["modelHash"].stringValue() == model.versionHash();
}

// After the scheme come the store's UUID, the entity name and the letter p with the row's key,
// separated by slashes: an ending of T/p42 means row 42 of entity T. Each part is cut off the
// front in turn, and the first that does not fit ends the parse.
std::optional<ManagedObjectID> Store::managedObjectIDForURIRepresentation(
    std::string_view uri) const {
    constexpr std::string_view scheme = "x-tunora-store://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    auto slash = uri.find('/');
    if (slash == std::string_view::npos || uri.substr(0, slash) != uuid_) return std::nullopt;
    uri.remove_prefix(slash + 1);
    slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const EntityDescription* entity = model_->entityNamed(uri.substr(0, slash));
    std::string_view key = uri.substr(slash + 1);
    if (!entity || key.size() < 2 || key[0] != 'p') return std::nullopt;
    std::int64_t pk = 0;
    for (char c : key.substr(1)) {
        // The bound is checked before multiplying, so that pk * 10 + 9 still fits in 64 bits. The
        // largest pk let through is 922337203685477579, which gives at most 9223372036854775799;
        // the eight values above that are refused too.
        if (c < '0' || c > '9' || pk > (INT64_MAX - 9) / 10) return std::nullopt;
        pk = pk * 10 + (c - '0');
    }
    // Catches p0, which passes the digit checks; accepted keys start at 1.
    if (pk <= 0) return std::nullopt;
    return ManagedObjectID::permanent(entity, std::string_view(uuid_), pk);
}

namespace {
// Idle connections kept for the next context: short-lived contexts (a count, a look-up on a
// private context) would otherwise open the file and prepare their statements every time.
constexpr std::size_t kIdleConnections = 4;
}  // namespace

void Store::recycleConnection(std::unique_ptr<detail::Connection> connection) {
    // Only a connection at rest: no transaction left open on it.
    if (!connection || sqlite3_get_autocommit(connection->db().handle()) == 0) return;
    std::lock_guard lock(idleMutex_);
    // With four already idle the connection is not moved from, and it is destroyed with the
    // parameter once the lock has been released. The same happens to one turned away above.
    if (idle_.size() < kIdleConnections) idle_.push_back(std::move(connection));
}

foundation::Result<std::unique_ptr<detail::Connection>> Store::openConnection() {
    {
        std::lock_guard lock(idleMutex_);
        if (!idle_.empty()) {
            // The connection returned last is taken first. The entry left behind is an empty
            // pointer, so it must be popped before the lock is released.
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            // It was opened for writing: before its next write it checks that the file is
            // still writable for us (a new context meets the file as it is now; reads need
            // no such check, and a count or a fetch makes no system call for it).
            connection->db().checkWritableBeforeWriting(path_);
            return connection;
        }
    }
    // The lock is no longer held here, so opening a file does not keep other contexts waiting. WAL
    // mode is recorded in the database file, but the two settings below belong to a single
    // connection and have to be made on each new one.
    auto dbr = sql::Database::open(path_);
    if (!dbr) return dbr.error();
    (*dbr)->exec("PRAGMA synchronous=NORMAL");
    // A save inside a caller's transaction runs in a savepoint, whose journal copies every
    // page the save touches: in memory, not through a temporary file.
    (*dbr)->exec("PRAGMA temp_store=MEMORY");
    return std::make_unique<detail::Connection>(*this, std::move(*dbr));
}

}  // namespace store
