/*
 * Runs SQLite through a connection that keeps its prepared statements and lines up the writers of
 * one file. A statement is borrowed through a scope that resets it on return, so between uses it
 * sits in a cache with no rows open and no values bound. A write transaction takes the file's gate
 * first and SQLite's own write lock second. The gate is given back when the connection is seen in
 * autocommit mode again, which is checked after each text run through exec. Transactions begun
 * inside another one become savepoints and leave the gate alone.
 */
#include "store/internal/Sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/RunLoop.h"
#include "store/internal/TextOps.h"

namespace store::sql {

namespace {
// Used twice: as SQLite's busy timeout and as the limit on waiting for the gate. The two waits
// follow each other, so a begin can take up to about 20 seconds before it fails.
constexpr int kBusyTimeoutMs = 10000;
}  // namespace

// SQLite's busy handler polls for the write lock with growing sleeps (up to 100 ms each), so
// a writer queued behind another connection of the process would start up to 100 ms after
// the lock was free, and under contention a late poller can lose to newer writers for
// seconds. Connections of one file share this gate instead: first come, first served, each
// waiter woken as its turn comes. The main thread's writer goes ahead of the line: its saves
// are small, and the screens and the player wait on them while a start-up's ingest may have
// queued a dozen saves of downloaded lists and images.
struct WriterGate {
    // Lives on the stack of the waiting thread. The line holds only a pointer to it, so it must be
    // out of the line before acquire returns.
    struct Waiter {
        std::condition_variable cv;
        bool granted = false;
    };
    std::mutex mutex;
    // Stays true while the gate passes from one writer to the next, and turns false only when a
    // release finds nobody waiting.
    bool held = false;
    std::deque<Waiter*> line;

    // Returns true once the caller owns the gate, and false if the deadline passes first. An owner
    // must call release exactly once; after false it must not.
    bool acquire(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex);
        if (!held && line.empty()) {
            held = true;
            return true;
        }
        Waiter me;
        if (foundation::RunLoop::isMainThread())
            line.push_front(&me);
        else
            line.push_back(&me);
        while (!me.granted) {
            // A timeout can coincide with a grant, so granted is looked at again under the mutex.
            // If it is set, the caller already owns the gate and giving up would leave it held for
            // good. Otherwise the waiter removes itself, since its stack object is about to go.
            if (me.cv.wait_until(lock, deadline) == std::cv_status::timeout && !me.granted) {
                std::erase(line, &me);
                return false;
            }
        }
        return true;
    }

    void release() {
        std::lock_guard lock(mutex);
        if (line.empty()) {
            held = false;
            return;
        }
        // The waiter is popped, granted and notified under the mutex. It cannot leave wait_until
        // before the mutex is free, so its condition variable still exists when it is notified.
        Waiter* next = line.front();
        line.pop_front();
        next->granted = true;  // the gate passes straight to it
        next->cv.notify_one();
    }
};

namespace {

// One gate per file (device and inode) while a connection to it is open.
std::shared_ptr<WriterGate> gateForFile(const char* path) {
    struct stat st {};
    // An in-memory or temporary database has a null or empty file name and gets no gate; its
    // writers then rely on SQLite's locking alone.
    if (!path || !*path || ::stat(path, &st) != 0) return nullptr;
    // Allocated once and never destroyed, so a connection opened or closed during static
    // destruction at exit still finds them.
    static auto* mutex = new std::mutex;
    static auto* gates = new std::map<std::pair<dev_t, ino_t>, std::weak_ptr<WriterGate>>;
    // Covers lookup and creation together, so two threads opening the same file at once end up
    // with the same gate.
    std::lock_guard lock(*mutex);
    // Dropping dead entries keeps the map from growing with each file ever opened. The weak
    // pointers leave ownership to the connections.
    std::erase_if(*gates, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = (*gates)[{st.st_dev, st.st_ino}];
    auto gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<WriterGate>();
        slot = gate;
    }
    return gate;
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

// sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that the next user
// forgets read as NULL instead of the previous user's value.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}
void Statement::bindNull(int i) { sqlite3_bind_null(stmt_, i); }
void Statement::bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
void Statement::bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
void Statement::bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before the statement is stepped.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void Statement::bindBlob(int i, const void* data, std::size_t size) {
    // SQLite binds NULL for a null blob pointer. The empty literal keeps empty data a zero-length
    // blob instead.
    sqlite3_bind_blob64(stmt_, i, data ? data : "", size, SQLITE_TRANSIENT);
}

// The stored form loses some types: a Bool comes back from value() as an integer and a Date as a
// double, so the reader must know the attribute's type to restore them. Types without a case here
// are stored as NULL.
void Statement::bind(int i, const foundation::Value& v) {
    using T = foundation::Value::Type;
    switch (v.type()) {
        case T::Bool:
            bind(i, static_cast<std::int64_t>(v.boolValue() ? 1 : 0));
            break;
        case T::Integer:
            bind(i, static_cast<std::int64_t>(v.integerValue()));
            break;
        case T::Double:
            bind(i, v.doubleValue());
            break;
        case T::String:
            bind(i, std::string_view(v.string()));
            break;
        case T::Date:
            bind(i, v.date().timeIntervalSince1970());
            break;
        case T::Data:
            bindBlob(i, v.data().data(), v.data().size());
            break;
        default:
            bindNull(i);
            break;
    }
}

// False means either the end of the rows or an error. The code kept in rc_ tells them apart, as
// run() does with lastResult().
bool Statement::step() {
    rc_ = sqlite3_step(stmt_);
    return rc_ == SQLITE_ROW;
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
int Statement::columnType(int c) const { return sqlite3_column_type(stmt_, c); }
bool Statement::isNull(int c) const { return columnType(c) == SQLITE_NULL; }
std::int64_t Statement::int64(int c) const { return sqlite3_column_int64(stmt_, c); }
double Statement::real(int c) const { return sqlite3_column_double(stmt_, c); }
std::string Statement::text(int c) const {
    // The text is fetched before its byte count: sqlite3_column_text may convert the column to
    // UTF-8, and the count must be that of the converted text. Using the count also keeps embedded
    // zero bytes.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
}
foundation::Data Statement::blob(int c) const {
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, c));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as
    // empty data here. isNull() tells them apart.
    return p ? foundation::Data(p, p + n) : foundation::Data();
}

foundation::Value Statement::value(int c) const {
    switch (columnType(c)) {
        case SQLITE_INTEGER:
            return foundation::Value(static_cast<long long>(int64(c)));
        case SQLITE_FLOAT:
            return foundation::Value(real(c));
        case SQLITE_TEXT:
            return foundation::Value(text(c));
        case SQLITE_BLOB:
            return foundation::Value(blob(c));
        default:
            return {};
    }
}

// Cached statements go first, because sqlite3_close_v2 puts off the real close while a statement
// is still unfinalized, and the write lock could stay with it. The gate is released last, so that
// the next writer wakes to a lock that is already free.
Database::~Database() {
    cache_.clear();
    keyed_.clear();
    for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);  // rolls back what is open
    if (holdsGate_) gate_->release();
}

foundation::Result<std::unique_ptr<Database>> Database::open(const std::string& path,
                                                             bool readOnly) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's per-connection locking, so a connection and its statements must
    // not be used by two threads at the same time.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        foundation::Error e{"SQLite", rc,
                            std::string("cannot open ") + path + ": " +
                                (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
        // SQLite usually hands out a connection even when opening fails, and it has to be closed.
        // The message is copied into the error before that, as it belongs to the connection.
        sqlite3_close_v2(db);
        return e;
    }
    sqlite3_extended_result_codes(db, 1);
    // Writers queue on BEGIN IMMEDIATE: a context saving while another holds the write lock
    // waits (SQLite's busy handler) instead of failing. Reads never wait in WAL mode, and
    // no statement outlives its use, so no connection holds a snapshot that could make
    // BEGIN IMMEDIATE fail at once (SQLITE_BUSY_SNAPSHOT, which no wait can resolve).
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::unique_ptr<Database> out(new Database(db));
    // Only connections that can write get a gate. The name comes from SQLite rather than from
    // path, so the file that was really opened is the one looked up.
    if (!readOnly) out->gate_ = gateForFile(sqlite3_db_filename(db, "main"));
    text::registerTextFunctions(db);
    return out;
}

namespace {
constexpr std::string_view kKeptTransactionStatements[] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK",
                                                           "SAVEPOINT nested", "RELEASE nested"};
}  // namespace

// Returns the prepared statement for one of the fixed texts, preparing it on first use, or null
// for other text. The text must match exactly.
sqlite3_stmt* Database::keptTransactionStatement(std::string_view sql) {
    const auto* known = std::find(std::begin(kKeptTransactionStatements),
                                  std::end(kKeptTransactionStatements), sql);
    if (known == std::end(kKeptTransactionStatements)) return nullptr;
    if (auto it = kept_.find(*known); it != kept_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, known->data(), static_cast<int>(known->size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;  // exec runs the text and reports its error
    }
    // The key is a view of the constant array, not of the caller's text, which may be gone by the
    // next lookup.
    kept_.emplace(*known, stmt);
    return stmt;
}

// Both branches end by checking the gate, on success and on failure. A COMMIT that fails as busy
// leaves its transaction open, so the gate stays held and the commit can be tried again; a failed
// BEGIN leaves autocommit on, so the gate goes to the next writer at once.
foundation::Status Database::exec(std::string_view sql) {
    if (sqlite3_stmt* kept = keptTransactionStatement(sql)) {
        const int rc = sqlite3_step(kept);
        if (rc != SQLITE_DONE) {
            // Code and message are read before the reset, while they still describe the failed
            // step.
            foundation::Error e{"SQLite", sqlite3_extended_errcode(db_),
                                std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql)};
            sqlite3_reset(kept);
            releaseGateIfDone();
            return e;
        }
        sqlite3_reset(kept);
        releaseGateIfDone();
        return foundation::okStatus();
    }
    std::string s(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        foundation::Error e{"SQLite", rc,
                            std::string(err ? err : sqlite3_errstr(rc)) + " in: " + s};
        sqlite3_free(err);
        releaseGateIfDone();
        return e;
    }
    releaseGateIfDone();
    return foundation::okStatus();
}

void Database::releaseGateIfDone() {
    // Back in autocommit mode: committed, rolled back, or the BEGIN failed.
    if (holdsGate_ && sqlite3_get_autocommit(db_) != 0) {
        holdsGate_ = false;
        gate_->release();
    }
}

std::size_t Database::writersWaiting() const {
    if (!gate_) return 0;
    std::lock_guard lock(gate_->mutex);
    return gate_->line.size();
}

foundation::Status Database::beginImmediate() {
    if (!writeCheckPath_.empty()) {
        if (::access(writeCheckPath_.c_str(), W_OK) != 0)
            return foundation::Error{"SQLite", SQLITE_READONLY,
                                     "attempt to write a readonly database: " + writeCheckPath_};
        // Cleared only after the check passes: later writes skip it, while a refused one is
        // checked again on the next attempt.
        writeCheckPath_.clear();
    }
    // A connection that already holds the gate, or is inside a transaction, must not queue: it
    // would wait for itself until the deadline.
    if (gate_ && !holdsGate_ && !inTransaction()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        if (!gate_->acquire(deadline))
            return foundation::Error{"SQLite", SQLITE_BUSY,
                                     "database is locked by another writer of this process "
                                     "in: BEGIN IMMEDIATE"};
        // Set before exec, which releases the gate itself if BEGIN IMMEDIATE fails.
        holdsGate_ = true;
    }
    return exec("BEGIN IMMEDIATE");
}

ScopedStatement& ScopedStatement::operator=(ScopedStatement&& o) noexcept {
    if (this != &o) {
        release();
        st_ = std::exchange(o.st_, nullptr);
        owned_ = std::move(o.owned_);
    }
    return *this;
}

// The statement is reset before it is marked free, so the next taker finds it ready to bind.
// owned_ goes last, because for a one-off statement it owns the object st_ points to. Calling this
// twice is harmless.
void ScopedStatement::release() {
    if (!st_) return;
    st_->reset();
    st_->inUse_ = false;
    st_ = nullptr;
    owned_.reset();
}

// Serves three callers. With hit null it finds or prepares; with hit set and sql empty it only
// looks, and a miss gives an empty scope. If the key exists but its statement is held, a separate
// statement is prepared that never enters the cache and dies with its scope.
ScopedStatement Database::take(std::unordered_map<std::string, std::unique_ptr<Statement>>& cache,
                               const std::string& key, const std::string& sql, bool* hit) {
    auto it = cache.find(key);
    if (it != cache.end() && !it->second->inUse_) {
        it->second->inUse_ = true;
        it->second->lastUse_ = ++uses_;
        if (hit) *hit = true;
        return ScopedStatement(it->second.get(), nullptr);
    }
    if (hit) {
        // Only asked whether the keyed statement is there and free.
        *hit = false;
        if (sql.empty()) return {};
    }
    bool oneOff = it != cache.end();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           oneOff ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return {};
    auto owned = std::make_unique<Statement>(stmt);
    Statement* raw = owned.get();
    // Marked as held before the eviction below, which could otherwise finalize the statement about
    // to be returned. The raw pointer survives rehashing, since the map stores only a unique_ptr.
    raw->inUse_ = true;
    if (oneOff) return ScopedStatement(raw, std::move(owned));
    raw->lastUse_ = ++uses_;
    cache.emplace(key, std::move(owned));
    evictOverCapacity();
    return ScopedStatement(raw, nullptr);
}

void Database::setStatementCacheCapacity(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, 1);
    evictOverCapacity();
}

// Removes the least recently used free statement until the count fits. Both maps draw lastUse_
// from the same counter, so ages compare across them. With a capacity of 256, the 257th statement
// pushes out one; lowering the capacity to 100 then removes 156 if enough are free.
void Database::evictOverCapacity() {
    // A miss has just prepared a statement, which costs far more than this walk.
    while (cachedStatementCount() > capacity_) {
        using Map = std::unordered_map<std::string, std::unique_ptr<Statement>>;
        Map* from = nullptr;
        Map::iterator oldest;
        for (Map* map : {&cache_, &keyed_})
            for (auto it = map->begin(); it != map->end(); ++it) {
                // A held statement is being read through a raw pointer: it stays.
                if (it->second->inUse_) continue;
                if (!from || it->second->lastUse_ < oldest->second->lastUse_) {
                    from = map;
                    oldest = it;
                }
            }
        if (!from) return;  // all held: a later miss evicts once some are released
        from->erase(oldest);
    }
}

ScopedStatement Database::cached(const std::string& sql) { return take(cache_, sql, sql, nullptr); }

ScopedStatement Database::takeKeyed(const std::string& key) {
    bool hit = false;
    return take(keyed_, key, std::string(), &hit);
}

ScopedStatement Database::prepareKeyed(const std::string& key, const std::string& sql) {
    return take(keyed_, key, sql, nullptr);
}

bool Database::comparePlans(const std::string& first, const std::string& second) {
    // The plan's lines (the "detail" column), or nothing when the text does not prepare.
    auto lines = [&](const std::string& sql) -> std::optional<std::vector<std::string>> {
        const std::string explain = "EXPLAIN QUERY PLAN " + sql;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, explain.c_str(), static_cast<int>(explain.size()), &st,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        std::vector<std::string> out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            out.emplace_back(detail ? detail : "");
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) return std::nullopt;
        return out;
    };
    auto a = lines(first);
    auto b = lines(second);
    // A plan of equal length cannot have left out a step, so identical plans give false, as does
    // an empty second plan.
    if (!a || !b || b->empty() || b->size() >= a->size()) return false;
    std::size_t i = 0;
    // Walks the first plan and advances through the second on each equal line. With a scan line
    // and a sort line in the first and the same scan line in the second, i reaches 1, the second's
    // size, and the result is true. A reordered or new line in the second stops i short.
    for (const auto& line : *a)
        if (i < b->size() && line == (*b)[i]) ++i;
    return i == b->size();
}

// Rows are stepped over and dropped. The error is read from the connection, so it must be taken
// before any other call on it.
foundation::Status Database::run(Statement& st) {
    while (st.step()) {
    }
    if (st.lastResult() != SQLITE_DONE) return lastError();
    return foundation::okStatus();
}

foundation::Error Database::lastError(std::string_view context) const {
    std::string msg = sqlite3_errmsg(db_);
    if (!context.empty()) msg = std::string(context) + ": " + msg;
    return foundation::Error{"SQLite", sqlite3_extended_errcode(db_), msg};
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

Transaction::~Transaction() {
    if (open_) rollback();
}

foundation::Status Transaction::beginImmediate() {
    // Decided once here, because commit and rollback must end the same kind of transaction that
    // was begun.
    nested_ = db_.inTransaction();
    auto s = nested_ ? db_.exec("SAVEPOINT nested") : db_.beginImmediate();
    open_ = s.ok();
    return s;
}

foundation::Status Transaction::commit() {
    auto s = db_.exec(nested_ ? "RELEASE nested" : "COMMIT");
    // A failed commit leaves open_ set, so the destructor still rolls back.
    if (s.ok()) open_ = false;
    return s;
}

void Transaction::rollback() {
    // ROLLBACK TO undoes the writes but leaves the savepoint in place, and RELEASE then removes
    // it. Savepoints may share the name at several depths, since SQLite picks the innermost one.
    if (open_) db_.exec(nested_ ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
    open_ = false;
}

}  // namespace store::sql
