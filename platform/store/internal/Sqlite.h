#pragma once
// Small RAII layer over SQLite: a connection with a statement cache keyed by SQL text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/Result.h"
#include "foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store::sql {

class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset();
    void bindNull(int index);
    void bind(int index, std::int64_t v);
    void bind(int index, double v);
    void bind(int index, std::string_view v);
    void bindBlob(int index, const void* data, std::size_t size);
    // Values as stored: booleans as integers, dates as seconds since 1970.
    void bind(int index, const foundation::Value& v);

    // SQLITE_ROW -> true, SQLITE_DONE -> false; errors are reported by the connection.
    bool step();
    int lastResult() const { return rc_; }

    int columnCount() const;
    int columnType(int col) const;  // SQLITE_INTEGER ...
    bool isNull(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    foundation::Data blob(int col) const;
    // The column as a loosely typed value (integer, double, string, data or null).
    foundation::Value value(int col) const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    friend class ScopedStatement;
    sqlite3_stmt* stmt_;
    int rc_ = 0;
    bool inUse_ = false;         // held by a ScopedStatement
    std::uint64_t lastUse_ = 0;  // the connection's use count when last taken from its cache
};

// One use of a statement. It is reset when the scope ends (early return and exception
// included): a query stopped on a row would otherwise keep its read snapshot open on the
// connection, so the connection would read stale rows and its next BEGIN IMMEDIATE would
// fail once another connection has committed.
class ScopedStatement {
public:
    ScopedStatement() = default;
    ~ScopedStatement() { release(); }
    ScopedStatement(ScopedStatement&& o) noexcept
        : st_(std::exchange(o.st_, nullptr)), owned_(std::move(o.owned_)) {}
    ScopedStatement& operator=(ScopedStatement&& o) noexcept;
    ScopedStatement(const ScopedStatement&) = delete;
    ScopedStatement& operator=(const ScopedStatement&) = delete;

    explicit operator bool() const { return st_ != nullptr; }
    Statement* operator->() const { return st_; }
    Statement& operator*() const { return *st_; }
    Statement* get() const { return st_; }
    // Resets the statement now and lets it go.
    void release();

private:
    friend class Database;
    ScopedStatement(Statement* st, std::unique_ptr<Statement> owned)
        : st_(st), owned_(std::move(owned)) {}
    Statement* st_ = nullptr;
    std::unique_ptr<Statement> owned_;  // a one-off statement, when the cached one is in use
};

// Writers of one database file in this process take turns here (see Database::beginImmediate).
struct WriterGate;

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static foundation::Result<std::unique_ptr<Database>> open(const std::string& path,
                                                              bool readOnly = false);

    // Runs SQL text without results. The transaction statements (BEGIN IMMEDIATE, COMMIT,
    // ROLLBACK, SAVEPOINT and RELEASE of the nested savepoint) stay prepared for the
    // connection's life: a save runs two or more of them, and parsing them each time cost
    // as much as a save's own writes of a few rows.
    foundation::Status exec(std::string_view sql);
    // Begins a write transaction (BEGIN IMMEDIATE). Other connections of this process to the
    // same file wait in line for the write lock and are woken when its holder commits or rolls
    // back; SQLite's busy handler is left to wait for other processes. Waits as long as the
    // busy timeout. A connection handed on from an earlier user first checks that the file at
    // path is still writable for this process (it was opened for writing, and an open
    // descriptor keeps that right), failing as a read-only database does when it is not.
    foundation::Status beginImmediate();
    void checkWritableBeforeWriting(std::string path) { writeCheckPath_ = std::move(path); }
    // Connections of this process waiting in line for the file's write lock (diagnostics).
    std::size_t writersWaiting() const;
    // A statement prepared once per SQL text, held until the returned scope ends; empty on
    // error (see lastError()). Asked for again while still held (a nested use of the same
    // text), it gives a one-off statement rather than restart the one being read. The cache
    // keeps the most recently used statements (see setStatementCacheCapacity).
    ScopedStatement cached(const std::string& sql);
    // The same, cached under a short key that names the statement (an entity and its filter
    // and order text, say) so a hit neither builds nor hashes the whole SQL text; makeSql
    // builds the text on a miss. A key names one text for the connection's life.
    template <class MakeSql>
    ScopedStatement cachedByKey(const std::string& key, MakeSql&& makeSql) {
        if (auto hit = takeKeyed(key)) return hit;
        return prepareKeyed(key, makeSql());
    }
    // Whether SQLite reads the rows of the second statement as it reads those of the first
    // but leaves out some of its steps (a sort): the lines of its query plan are a proper
    // subsequence of the first's. Asked once per key for the connection's life; makeSqls
    // gives the two texts on the first ask. False when either does not prepare.
    template <class MakeSqls>
    bool planOmitsStepsOf(const std::string& key, MakeSqls&& makeSqls) {
        if (auto it = plans_.find(key); it != plans_.end()) return it->second;
        auto [first, second] = makeSqls();
        return plans_.emplace(key, comparePlans(first, second)).first->second;
    }
    // How many prepared statements the connection keeps for reuse, by SQL text and by key
    // together. Past it the least recently used one that is not held is finalized: texts
    // that vary (an IN list of another length, a written set of other columns) would
    // otherwise each keep a statement for the connection's life.
    static constexpr std::size_t kDefaultStatementCacheCapacity = 256;
    void setStatementCacheCapacity(std::size_t capacity);
    std::size_t cachedStatementCount() const { return cache_.size() + keyed_.size(); }
    // Runs a statement to completion; returns the last step's error as a Status.
    foundation::Status run(Statement& st);
    foundation::Error lastError(std::string_view context = {}) const;
    std::int64_t changes() const;
    // Whether a transaction is open on the connection (not in autocommit mode).
    bool inTransaction() const;
    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    void releaseGateIfDone();
    ScopedStatement take(std::unordered_map<std::string, std::unique_ptr<Statement>>& cache,
                         const std::string& key, const std::string& sql, bool* hit);
    ScopedStatement takeKeyed(const std::string& key);
    ScopedStatement prepareKeyed(const std::string& key, const std::string& sql);
    bool comparePlans(const std::string& first, const std::string& second);
    void evictOverCapacity();
    sqlite3_stmt* keptTransactionStatement(std::string_view sql);
    sqlite3* db_;
    std::shared_ptr<WriterGate> gate_;  // null for in-memory databases
    bool holdsGate_ = false;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    std::unordered_map<std::string, std::unique_ptr<Statement>> keyed_;
    std::unordered_map<std::string, bool> plans_;
    // Out of the cache's count and eviction: a handful, used by every save.
    std::unordered_map<std::string_view, sqlite3_stmt*> kept_;
    std::size_t capacity_ = kDefaultStatementCacheCapacity;
    std::uint64_t uses_ = 0;
    std::string writeCheckPath_;
};

// A transaction that rolls back unless committed. Begun inside a transaction that is already
// open on the connection, it is a savepoint of that one: its commit keeps the writes in the
// outer transaction, its rollback undoes only its own.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) {}
    ~Transaction();
    foundation::Status beginImmediate();
    // Connections of this process waiting in line for the file's write lock (diagnostics).
    std::size_t writersWaiting() const;
    foundation::Status commit();
    void rollback();

private:
    Database& db_;
    bool open_ = false;
    bool nested_ = false;
};

}  // namespace store::sql
