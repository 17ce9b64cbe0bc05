/*
 * Derives the SQL side of a model: for each entity the table and column names, the way each
 * relationship is stored, and the statement texts. Schema::build does this once, and the
 * EntityInfo methods later assemble INSERT and UPDATE statements for just the columns written.
 * Reads and writes must agree on one column order, attributes first and then to-one relationships.
 * The Connection methods hand out primary keys and measure external binary data, also from within
 * SQL.
 */
#include "store/internal/Schema.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "foundation/Log.h"

#include "store/Model.h"
#include "store/Store.h"

namespace store::detail {

// Quoting lets a model name that is also an SQL keyword, such as Order, serve as a table or column
// name.
std::string quote(const std::string& identifier) { return "\"" + identifier + "\""; }

// The schema keeps a pointer to the model, so the model must outlive it. Entities are stored in
// model order, which info() relies on when it looks them up by index.
std::unique_ptr<Schema> Schema::build(const Model& model) {
    auto schema = std::make_unique<Schema>();
    schema->model = &model;
    for (const auto& entity : model.entities()) {
        EntityInfo info;
        info.table = quote(entity.name());
        for (std::size_t r = 0; r < entity.relationships().size(); ++r) {
            const auto& rel = entity.relationships()[r];
            const auto* dest = entity.destination(static_cast<int>(r));
            const auto* inv = entity.inverse(static_cast<int>(r));
            RelInfo ri;
            ri.ordered = rel.ordered;
            if (!rel.toMany) {
                ri.storage = RelStorage::ForeignKey;
                info.toOneRels.push_back(static_cast<int>(r));
            } else if (inv && !inv->toMany) {
                // The inverse is to-one, so its column in the destination table already records
                // the link. An ordered list gets a join table of its own instead.
                if (rel.ordered) {
                    ri.storage = RelStorage::JoinOwner;
                    ri.joinTable = quote(entity.name() + "_" + rel.name);
                } else {
                    ri.storage = RelStorage::InverseForeignKey;
                    ri.inverseColumn = quote(inv->name);
                }
            } else if (inv) {
                // Both sides of a many-to-many must reach the same table from their own end. If
                // only one side is ordered, it owns the table; otherwise the smaller pair of
                // entity and relationship name wins. For Article.tags and Tag.articles, Article
                // sorts first, so both sides use "Article_tags".
                bool owner;
                if (rel.ordered != inv->ordered)
                    owner = rel.ordered;
                else
                    owner = std::make_pair(entity.name(), rel.name) <
                            std::make_pair(dest->name(), inv->name);
                ri.storage = owner ? RelStorage::JoinOwner : RelStorage::JoinInverse;
                ri.joinTable = owner ? quote(entity.name() + "_" + rel.name)
                                     : quote(dest->name() + "_" + inv->name);
            } else {
                ri.storage = RelStorage::JoinOwner;
                ri.joinTable = quote(entity.name() + "_" + rel.name);
            }
            // One entry per relationship in model order, to-one included, so the same index serves
            // both lists.
            info.rels.push_back(std::move(ri));
        }
        std::string cols = "z_pk, z_version";
        std::string colsT0 = "t0.z_pk, t0.z_version";
        std::string setList = "z_version = ?2";
        // ?1 is the key and ?2 the version, so column c binds to ?(c + 3). With an attribute title
        // and a to-one author, the list reads z_version = ?2, "title" = ?3, "author" = ?4.
        int n = 2;
        for (const auto& a : entity.attributes()) {
            info.columns.push_back(quote(a.name));
            cols += ", " + quote(a.name);
            colsT0 += ", t0." + quote(a.name);
            setList += ", " + quote(a.name) + " = ?" + std::to_string(++n);
        }
        for (int r : info.toOneRels) {
            const auto& name = entity.relationships()[static_cast<std::size_t>(r)].name;
            info.columns.push_back(quote(name));
            cols += ", " + quote(name);
            colsT0 += ", t0." + quote(name);
            setList += ", " + quote(name) + " = ?" + std::to_string(++n);
        }
        info.selectColumns = cols;
        info.selectColumnsT0 = colsT0;
        // Matches on the key alone, unlike updateSQLFor(), so it overwrites whatever version the
        // row has.
        info.forceUpdateSQL = "UPDATE " + info.table + " SET " + setList + " WHERE z_pk = ?1";
        schema->entities.push_back(std::move(info));
    }
    return schema;
}

// written holds one byte per column, where a zero byte means not written; the character '0' counts
// as written. Parameter numbers stay tied to the column, not to its place in the statement: with
// columns 0 and 2 written, the parameters are ?3 and ?5. Columns beyond the end of written are
// left out.
std::string EntityInfo::insertSQLFor(std::string_view written) const {
    std::string names = "z_pk, z_version";
    std::string params = "?1, ?2";
    for (std::size_t c = 0; c < columns.size() && c < written.size(); ++c) {
        if (!written[c]) continue;
        names += ", " + columns[c];
        params += ", ?" + std::to_string(c + 3);
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")";
}

std::string EntityInfo::updateSQLFor(std::string_view written) const {
    std::string set = "z_version = ?2";
    for (std::size_t c = 0; c < columns.size() && c < written.size(); ++c)
        if (written[c]) set += ", " + columns[c] + " = ?" + std::to_string(c + 3);
    // The expected old version takes the slot after the last column, whatever was written: ?6 for
    // three columns. If the row has another version by now, the statement changes no row.
    return "UPDATE " + table + " SET " + set + " WHERE z_pk = ?1 AND z_version = ?" +
           std::to_string(columns.size() + 3);
}

const EntityInfo& Schema::info(const EntityDescription& e) const {
    // at() throws for an index outside the schema; the description has to come from the same
    // model.
    return entities.at(static_cast<std::size_t>(e.index()));
}

// Lists entities, attributes and relationships as text lines with fields split by |. The join
// table field is empty for fk and ifk, and otherwise carries its SQL quotes, as in
// R|Tag|articles|ijoin|"Article_tags"|Article.
std::vector<std::string> Schema::describe() const {
    std::vector<std::string> lines;
    for (const auto& entity : model->entities()) {
        const auto& info = this->info(entity);
        lines.push_back("E|" + entity.name());
        for (const auto& a : entity.attributes())
            lines.push_back("A|" + entity.name() + "|" + a.name + "|" + attributeTypeName(a.type));
        for (std::size_t r = 0; r < entity.relationships().size(); ++r) {
            const auto& ri = info.rels[r];
            std::string kind = ri.storage == RelStorage::ForeignKey          ? "fk"
                               : ri.storage == RelStorage::InverseForeignKey ? "ifk"
                               : ri.storage == RelStorage::JoinOwner         ? "join"
                                                                             : "ijoin";
            lines.push_back("R|" + entity.name() + "|" + entity.relationships()[r].name + "|" +
                            kind + "|" + ri.joinTable + "|" +
                            entity.relationships()[r].destinationEntity);
        }
    }
    return lines;
}

const Schema& Connection::schema() const { return store_.schema(); }

// Reserves count consecutive keys in one statement and returns the first. With max at 10 and count
// 3, max becomes 13 and the result is 11; for an entity without a row yet, the insert sets max to
// 3 and the result is 1.
foundation::Result<std::int64_t> Connection::allocatePrimaryKeys(const EntityDescription& entity,
                                                                 std::int64_t count) {
    auto up = db_->cached(
        "INSERT INTO z_primarykey (entity, max) VALUES (?1, ?2) "
        "ON CONFLICT(entity) DO UPDATE SET max = max + ?2 RETURNING max");
    if (!up) return db_->lastError("allocating keys");
    up->bind(1, std::string_view(entity.name()));
    up->bind(2, count);
    if (!up->step()) return db_->lastError("allocating keys");
    std::int64_t last = up->int64(0);
    // Runs the statement to its end, so the cached statement is not left active on its row.
    while (up->step()) {
    }
    return last - count + 1;
}

namespace {

const foundation::Logger& blobLog() {
    static const foundation::Logger log("store", "Blob");
    return log;
}

// tn_bloblength(column): the byte length of a binary attribute's value without reading it:
// an external blob's file size, an inline value's length, 0 for none. A file that is gone
// counts 0 (logged), so a sum over many rows still answers.
void blobLengthFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            sqlite3_result_int64(ctx, 0);
            return;
        case SQLITE_TEXT: {
            const auto* store = static_cast<const Store*>(sqlite3_user_data(ctx));
            // The text is fetched before its byte count, because this call may convert the value
            // and the count must match the converted form.
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            std::string token(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
            auto size = Connection::blobFileSize(store->externalStorageDirectory() + "/" + token);
            if (!size)
                blobLog().error("external data " + token + " is missing; counted as 0 bytes");
            sqlite3_result_int64(ctx, size.value_or(0));
            return;
        }
        default:
            sqlite3_result_int64(ctx, sqlite3_value_bytes(v));
            return;
    }
}

}  // namespace

// SQL functions belong to one SQLite connection, so each one registers its own. SQLite keeps the
// bare Store pointer, so the store must outlive the connection.
Connection::Connection(Store& store, std::unique_ptr<sql::Database> db)
    : store_(store), db_(std::move(db)) {
    sqlite3_create_function_v2(db_->handle(), "tn_bloblength", 1, SQLITE_UTF8, &store_,
                               blobLengthFunction, nullptr, nullptr, nullptr);
}

// Gives no value when the path cannot be examined or is not a regular file, which keeps a missing
// file apart from an empty one of size 0.
std::optional<std::int64_t> Connection::blobFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

// Must build the same path as blobLengthFunction, or sizes would be taken from other files than
// the ones read.
std::string Connection::blobPath(const std::string& token) const {
    return store_.externalStorageDirectory() + "/" + token;
}

}  // namespace store::detail
