/*
 * Keeps the objects of one context over a SQLite store: rows become shared objects through fetches
 * and faults, edits gather in the inserted, updated and deleted sets, and a save writes those sets
 * and announces them. The registry holds objects weakly, one per ID, while the pending sets hold
 * them strongly until a save, rollback or refresh. One recursive mutex per context guards this
 * state, and work reaches it through perform and performAndWait. Small saves inside a caller's
 * block can share one write transaction, whose notifications wait until it is committed. Other
 * contexts take over a save by merging its notification.
 */
#include "store/ManagedObjectContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "store/EntityDescription.h"
#include "store/Model.h"
#include "store/Store.h"
#include "store/internal/Evaluator.h"
#include "store/internal/Schema.h"
#include "store/internal/SqlCompiler.h"
#include "store/internal/Sqlite.h"
#include "store/internal/TieRuns.h"

namespace store {

// Insertion passes each non-nil model default through this before the value enters a new object.
foundation::Value coerceAttributeValue(const AttributeDescription& a, const foundation::Value& v);

namespace {

namespace fs = std::filesystem;
using detail::RelStorage;
using foundation::Error;
using foundation::Value;
using IDMap = std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash>;

// Blobs up to this size stay in the row even when the attribute allows external storage.
constexpr std::size_t kExternalThreshold = 64 * 1024;

// The logger is built on first use, so it is ready whichever code logs first; C++ makes that
// initialization happen once even when threads race for it.
const foundation::Logger& managedObjectContextLog() {
    static const foundation::Logger log("store", "Context");
    return log;
}

// Every error made here shares the domain "store", so callers tell them apart by code: 133020 is a
// version conflict under the Error policy, 133000 an object without a row, 1600 a deletion refused
// by a Deny rule.
Error contextError(long long code, std::string message) {
    return Error{"store", code, std::move(message)};
}

// Turns one cell into a value of the attribute's type, with SQL NULL read as nil. A binary
// attribute has two stored forms told apart by the cell's own type: a BLOB is the value itself,
// TEXT is the name of the file that holds it. In the second form the value is nil and the name
// goes out through externalToken. That string is not cleared here, so a caller looping over
// columns has to hand in an empty one each time.
Value readColumn(const sql::Statement& st, int col, const AttributeDescription& a,
                 std::string* externalToken) {
    int type = st.columnType(col);
    if (type == SQLITE_NULL) return {};
    switch (a.type) {
        case AttributeType::String:
            return Value(st.text(col));
        case AttributeType::Boolean:
            return Value(st.int64(col) != 0);
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            return Value(static_cast<long long>(st.int64(col)));
        case AttributeType::Double:
            return Value(st.real(col));
        case AttributeType::Date:
            return Value(foundation::Date::fromTimeIntervalSince1970(st.real(col)));
        case AttributeType::Binary:
            if (type == SQLITE_TEXT) {
                if (externalToken) *externalToken = st.text(col);
                return {};
            }
            return Value(st.blob(col));
    }
    return {};
}

// A statement cache key: its kind, the entity, the compiled filter and the SQL tail.
// LIMIT and OFFSET as the parameters after the filter's, so that one statement serves every
// page of a query: literal numbers would prepare and keep a statement per page.
std::string limitClause(const detail::CompiledFilter& filter) {
    // Parameters are numbered from 1, so a filter with two of them gives " LIMIT ?3 OFFSET ?4".
    // bindLimit repeats the same arithmetic and must stay in step with this.
    const std::size_t first = filter.params.size() + 1;
    return " LIMIT ?" + std::to_string(first) + " OFFSET ?" + std::to_string(first + 1);
}

void bindLimit(sql::Statement& st, const detail::CompiledFilter& filter, std::size_t limit,
               std::size_t offset) {
    // A limit of 0 means none in a fetch request, while LIMIT 0 in SQL would return no rows.
    // SQLite takes a negative LIMIT as unlimited, hence the -1, which also lets a request carry an
    // offset without a limit.
    const int first = static_cast<int>(filter.params.size()) + 1;
    st.bind(first, limit ? static_cast<std::int64_t>(limit) : std::int64_t{-1});
    st.bind(first + 1, static_cast<std::int64_t>(offset));
}

// The kind letter keeps statements apart that share a filter but select different things: 'F'
// reads whole rows, 'K' keys, 'C' a count, 'P' a plan comparison. The separators stop the end of
// one part from running into the start of the next. Parameter values stay out of the key because
// they are bound on each use.
std::string statementKey(char kind, const EntityDescription& entity,
                         const detail::CompiledFilter& filter, std::string_view tail) {
    std::string key(1, kind);
    // The 3 extra characters are the kind letter and the two separators.
    key.reserve(entity.name().size() + filter.joins.size() + filter.where.size() + tail.size() + 3);
    key += entity.name();
    key += '\x1f';
    key += filter.joins;
    key += '\x1f';
    key += filter.where;
    key += tail;
    return key;
}

// The column's value appended to values, built in place (the same value readColumn gives).
// The cell is read through its value handle (one column look-up instead of one per call);
// connections are opened without SQLite's mutex (one thread at a time under the context's
// lock), so that handle may be read directly.
void appendColumn(std::vector<Value>& values, const sql::Statement& st, int col,
                  const AttributeDescription& a, std::string* externalToken) {
    sqlite3_value* cell = sqlite3_column_value(st.handle(), col);
    const int type = sqlite3_value_type(cell);
    if (type == SQLITE_NULL) {
        values.emplace_back();
        return;
    }
    switch (a.type) {
        case AttributeType::String: {
            // The text is asked for before its byte count: the first call may convert the cell to
            // UTF-8, and the count has to be that of the converted text. The length is passed
            // along, so a string with a NUL inside keeps its full length.
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(cell));
            values.emplace_back(p ? std::string_view(p, n) : std::string_view());
            return;
        }
        case AttributeType::Boolean:
            values.emplace_back(sqlite3_value_int64(cell) != 0);
            return;
        case AttributeType::Integer16:
        case AttributeType::Integer32:
        case AttributeType::Integer64:
            values.emplace_back(static_cast<long long>(sqlite3_value_int64(cell)));
            return;
        case AttributeType::Double:
            values.emplace_back(sqlite3_value_double(cell));
            return;
        case AttributeType::Date:
            values.emplace_back(
                foundation::Date::fromTimeIntervalSince1970(sqlite3_value_double(cell)));
            return;
        case AttributeType::Binary:
            // Binary cells may hold a file name instead of the bytes, a distinction readColumn
            // already makes.
            values.push_back(readColumn(st, col, a, externalToken));
            return;
    }
    // Whichever path is taken, exactly one value is appended. applyRow depends on that: it indexes
    // values_ by attribute, so a skipped append would shift every later attribute by one.
    values.emplace_back();
}

// Builds a name such as "Episode-12-data-" followed by 16 random hex digits. The random end gives
// each write a file of its own, so the file named by the committed row stays untouched until the
// new row is committed. The leading part is what removeBlobFiles matches on, so the two formats
// belong together.
std::string blobToken(const EntityDescription& e, std::int64_t pk, const AttributeDescription& a) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // Sixteen hex digits and the terminating NUL take 17 of these 20 bytes.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return e.name() + "-" + std::to_string(pk) + "-" + a.name + "-" + buf;
}

// Tells whether objects of the entity can own files at all, which spares other entities the folder
// scan after a delete and the token handling in a merge.
bool hasExternal(const EntityDescription& e) {
    for (const auto& a : e.attributes())
        if (a.type == AttributeType::Binary && a.allowsExternalBinaryDataStorage) return true;
    return false;
}

// Up to and including the second '-': the "<Entity>-<pk>-" part a blob file name starts with.
std::string_view blobObjectPart(std::string_view name) {
    // For "Episode-12-data-00ff" the result is "Episode-12-". A name with fewer than two dashes
    // gives an empty view. The view points into the argument, which has to outlive it.
    auto first = name.find('-');
    if (first == std::string_view::npos) return {};
    auto second = name.find('-', first + 1);
    return second == std::string_view::npos ? std::string_view{} : name.substr(0, second + 1);
}

// Files of objects (or of one attribute of them), each (prefix, keep) pair sparing its `keep`.
// One pass over the folder for the whole save, rather than one per pair.
void removeBlobFiles(const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& stale) {
    if (stale.empty()) return;
    // Indexed by object, so a file is compared with the pairs of its own object instead of the
    // whole list. The keys are views into the strings of `stale`, which is not modified while the
    // map exists.
    std::unordered_multimap<std::string_view, const std::pair<std::string, std::string>*> byObject;
    byObject.reserve(stale.size());
    for (const auto& pair : stale) byObject.emplace(blobObjectPart(pair.first), &pair);
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends.
    // This runs after the commit, when a failure to tidy up must not turn a finished save into a
    // failed one.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto [from, to] = byObject.equal_range(blobObjectPart(name));
        for (; from != to; ++from) {
            // An empty `keep` equals no file name, so such a pair removes every file with its
            // prefix. That is the form used for deleted objects and for blobs that moved into the
            // row or were cleared.
            const auto& [prefix, keep] = *from->second;
            if (name.compare(0, prefix.size(), prefix) == 0 && name != keep) {
                std::error_code removeError;
                fs::remove(it->path(), removeError);
                break;
            }
        }
    }
}

// One "attribute == value" term of a look-up predicate.
struct EqualityTerm {
    // An index into the entity's attributes, which is also the index into an object's values_, so
    // a test needs no look-up by name.
    std::size_t attribute;
    // Borrowed from a constant or an argument of the predicate, so a term must not outlive the
    // fetch request it was collected from.
    const Value* value;
    int flags;
};

// One "attribute == value" comparison, if the node is one (a look-up by identity key);
// nullopt for any other shape. The term points into the predicate, which outlives it.
std::optional<EqualityTerm> equalityTerm(const detail::PredicateNode& n,
                                         const std::vector<PredicateArgument>& args,
                                         const EntityDescription& entity) {
    using detail::Expression;
    // Anything but a plain, unquantified "==" is left to the general evaluator.
    if (n.kind != detail::PredicateNode::Kind::Compare || n.op != detail::Comparison::Equal ||
        n.quantifier != detail::Quantifier::None)
        return std::nullopt;
    // Finds the bound argument an expression refers to. It gives nullptr when the index is out of
    // range, when a path follows the argument, or when the argument is an object or a list of
    // objects, none of which can be compared as a scalar attribute value.
    auto argument = [&](const Expression& e) -> const PredicateArgument* {
        if (e.argument < 0 || static_cast<std::size_t>(e.argument) >= args.size() ||
            !e.path.empty())
            return nullptr;
        const auto& arg = args[static_cast<std::size_t>(e.argument)];
        return arg.isObject() || arg.isObjects() ? nullptr : &arg;
    };
    std::string_view key;
    if (n.lhs.kind == Expression::Kind::KeyPath && n.lhs.path.size() == 1) {
        key = n.lhs.path[0];
    } else if (n.lhs.kind == Expression::Kind::KeyArgument) {
        const PredicateArgument* arg = argument(n.lhs);
        if (!arg || !arg->value().isString()) return std::nullopt;
        key = arg->value().string();
        // A dotted key would cross a relationship and "self" means the object itself; neither is
        // an attribute of this entity, so the node is not a simple term.
        if (key.find('.') != std::string_view::npos || key == "self" || key == "SELF")
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    int attribute = entity.attributeIndex(key);
    // Relationship names and unknown keys end here, since the index is looked up among the
    // attributes alone.
    if (attribute < 0) return std::nullopt;
    const Value* value = nullptr;
    if (n.rhs.kind == Expression::Kind::Constant && n.rhs.path.empty()) {
        value = &n.rhs.constant;
    } else if (n.rhs.kind == Expression::Kind::Argument && n.rhs.format == '@') {
        // An argument counts only in the '@' form; other formats go to the general evaluator.
        const PredicateArgument* arg = argument(n.rhs);
        if (!arg) return std::nullopt;
        value = &arg->value();
    } else {
        return std::nullopt;
    }
    // An array compares element-wise in the general evaluator.
    if (value->isArray()) return std::nullopt;
    return EqualityTerm{static_cast<std::size_t>(attribute), value, n.flags};
}

// Collects the "attribute == value" terms every match must meet: those joined to the top by
// AND. The unsaved objects a fetch walks are tested on them first, directly on their values;
// only those that pass go through the general evaluator, and not even they when the
// predicate is made of nothing else (returns true then).
bool collectEqualityTerms(const detail::PredicateNode& n,
                          const std::vector<PredicateArgument>& args,
                          const EntityDescription& entity, std::vector<EqualityTerm>& out) {
    using detail::PredicateNode;
    // The result says whether `out` describes the predicate completely, not whether something was
    // collected. A false result still leaves usable terms behind: they are necessary conditions,
    // just not sufficient ones. An OR falls into the default case and adds nothing, because
    // neither of its sides has to hold.
    switch (n.kind) {
        case PredicateNode::Kind::True:
            return true;
        case PredicateNode::Kind::And: {
            // The loop goes on after a child that is not a term, so that the remaining ones are
            // still collected. "a == 1 AND b > 2 AND c == 3" yields the terms for a and c and
            // returns false, so an object passing both still goes through the evaluator.
            bool only = true;
            for (const auto& c : n.children)
                if (!c || !collectEqualityTerms(*c, args, entity, out)) only = false;
            return only;
        }
        default:
            if (auto term = equalityTerm(n, args, entity)) {
                out.push_back(*term);
                return true;
            }
            return false;
    }
}

}  // namespace

namespace detail {

// The rows of one fetch with a batch size, in the fetch's order.
struct FaultBatch {
    // Primary keys; an object's batchIndex_ is its position in this list.
    std::vector<std::int64_t> keys;
    // How many neighbouring keys one read covers. loadBatch divides by it after capping it, so the
    // code that makes a batch sets it to a non-zero value.
    std::size_t size = 0;
};

}  // namespace detail

// ManagedObject's constructor is private and std::make_shared needs one it can call. This struct
// is a friend of the class, and its nested type offers a public constructor that forwards to the
// private one. The derived type adds no members, so the object is used as a plain ManagedObject.
struct ObjectAccess {
    // The object and its reference counts in one allocation.
    static ManagedObjectPtr make(const EntityDescription* e, ManagedObjectID id,
                                 ManagedObjectContext* ctx, bool inserting = false) {
        return std::make_shared<Made>(e, std::move(id), ctx, inserting);
    }

private:
    struct Made : ManagedObject {
        Made(const EntityDescription* e, ManagedObjectID id, ManagedObjectContext* ctx,
             bool inserting)
            : ManagedObject(e, std::move(id), ctx, inserting) {}
    };
};

namespace {

// Private contexts alive in the process: at the program's end each finishes what is queued
// on it (a save asked just before a quit reaches the disk) and its worker is joined.
struct PrivateContexts {
    // Guards `live`, which contexts created on different threads append to.
    std::mutex mutex;
    // Weak, so that being listed here does not keep a context alive.
    std::vector<std::weak_ptr<ManagedObjectContext>> live;
};
PrivateContexts& privateContexts() {
    // Allocated once and not destroyed, so the list still exists while static objects are torn
    // down.
    static auto* contexts = new PrivateContexts;  // used by the shutdown step after main
    return *contexts;
}

// Counts private contexts over the life of the process; it does not go down when one is destroyed.
// Atomic, because it is read without the list's mutex.
std::atomic<std::uint64_t> gPrivateContextsCreated{0};

}  // namespace

// Contexts come into being through here as shared objects, because perform keeps its context alive
// through shared_from_this. A private one is also listed for the shutdown step.
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type) {
    std::shared_ptr<ManagedObjectContext> ctx(new ManagedObjectContext(type));
    if (type == ConcurrencyType::PrivateQueue) {
        ++gPrivateContextsCreated;
        // One shutdown step serves all private contexts, so it is registered with the first of
        // them only.
        static std::once_flag registered;
        std::call_once(registered, [] {
            foundation::Shutdown::addStep(foundation::Shutdown::Stores, "store contexts", [] {
                // Strong references are collected under the lock and the queues are finished after
                // it is released. The remaining blocks may create private contexts themselves,
                // which takes the same mutex; joining a worker under the lock could then wait
                // forever.
                std::vector<std::shared_ptr<ManagedObjectContext>> alive;
                {
                    auto& all = privateContexts();
                    std::lock_guard lock(all.mutex);
                    for (auto& w : all.live)
                        if (auto c = w.lock()) alive.push_back(std::move(c));
                }
                for (auto& c : alive) c->queue_->finishAndJoin();
            });
        });
        auto& all = privateContexts();
        std::lock_guard lock(all.mutex);
        // Entries of destroyed contexts are dropped on each creation, so the list stays close to
        // the number of living contexts.
        std::erase_if(all.live, [](const auto& w) { return w.expired(); });
        all.live.push_back(ctx);
    }
    return ctx;
}

std::uint64_t ManagedObjectContext::privateContextsCreated() {
    return gPrivateContextsCreated.load();
}

// A main-queue context has no queue of its own, so queue_ stays null and perform has to look at
// the type before using it.
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : type_(type) {
    if (type_ == ConcurrencyType::PrivateQueue)
        queue_ = std::make_unique<foundation::dispatch::SerialQueue>("store.context");
}

// Saves that share one write transaction. openSaveGroup creates the group, commitSaveGroup may end
// its transaction early, and finishSaveGroup commits and then discards it. Between the last two a
// group can exist with `open` false: its rows are committed but its changes still wait to be
// posted.
struct ManagedObjectContext::SaveGroup {
    bool open = false;  // the write transaction is open on the connection
    std::chrono::steady_clock::time_point openedAt;
    // Saves that joined since the group was created; an early commit does not set this back.
    int saves = 0;
    std::vector<std::pair<std::string, std::string>> staleFiles;  // removed after the commit
    std::vector<std::shared_ptr<const ContextChanges>> changes;   // posted when the block ends
};

namespace {
// Saves inside a caller's block that join the group: at most this many objects each, and
// this many saves per commit.
constexpr std::size_t kGroupedSaveObjects = 8;
constexpr int kGroupedSaves = 256;
// ... and held at most about this long: a writer of another context waits for the lock (10 s at
// most), and a slow machine can take that long for 256 saves.
constexpr auto kGroupedHold = std::chrono::seconds(1);
// The context whose save group holds a write transaction open on this thread.
thread_local ManagedObjectContext* tOpenSaveGroup = nullptr;
}  // namespace

// Counts nested blocks; the outermost one's end commits the save group and posts its changes.
class ManagedObjectContext::PerformDepth {
public:
    // To be created with the context's mutex held, since the depth is a plain counter. saveChanges
    // reads the depth too: a value of 2 or more tells it that a caller's block surrounds the one
    // the save runs in.
    explicit PerformDepth(ManagedObjectContext& context) : context_(context) {
        ++context_.performDepth_;
    }
    // Runs before the PerformScope and the lock of the same block are released, because it is
    // declared after them. The commit and the notifications therefore still happen as this
    // context's own work, under its lock.
    ~PerformDepth() {
        if (--context_.performDepth_ == 0 && context_.saveGroup_) context_.finishSaveGroup();
    }
    PerformDepth(const PerformDepth&) = delete;
    PerformDepth& operator=(const PerformDepth&) = delete;

private:
    ManagedObjectContext& context_;
};

// Makes sure the group exists and its write transaction is open; calling it with the transaction
// already open changes nothing. The connection is asked for first because that may commit the
// group of another context on this thread, which would otherwise hold the very lock requested
// here.
foundation::Status ManagedObjectContext::openSaveGroup() {
    Error err;
    auto* conn = connection(&err);
    if (!conn) return err;
    if (!saveGroup_) saveGroup_ = std::make_unique<SaveGroup>();
    if (saveGroup_->open) return foundation::okStatus();
    // An immediate transaction takes SQLite's write lock now instead of at the first write, so a
    // busy store shows up here, before any work is done. On failure the group stays behind
    // unopened, a state the other group methods accept.
    if (auto s = conn->db().beginImmediate(); !s) return s;
    saveGroup_->open = true;
    saveGroup_->openedAt = std::chrono::steady_clock::now();
    tOpenSaveGroup = this;
    return foundation::okStatus();
}

// Due means either 256 saves or one second since the transaction was opened. The time counts only
// while the transaction is open, as an early commit has already let other writers in. Callers act
// on the answer only when no one-transaction step is running, so that a step is not split by it.
bool ManagedObjectContext::saveGroupIsDue() const {
    return saveGroup_ &&
           (saveGroup_->saves >= kGroupedSaves ||
            (saveGroup_->open &&
             std::chrono::steady_clock::now() - saveGroup_->openedAt >= kGroupedHold));
}

// Ends the transaction but leaves the changes to be posted by finishSaveGroup. Another context
// running on this thread may call it when it needs the store, and observers must not be run from
// the middle of that.
void ManagedObjectContext::commitSaveGroup() {
    if (!saveGroup_ || !saveGroup_->open) return;
    // Cleared together with the thread's marker before the COMMIT, so whatever the outcome the
    // group no longer counts as holding the lock.
    saveGroup_->open = false;
    if (tOpenSaveGroup == this) tOpenSaveGroup = nullptr;
    auto& db = connection_->db();
    if (auto s = db.exec("COMMIT"); !s) {
        // The saves of the group reported success; their rows are gone with the transaction.
        managedObjectContextLog().fault("grouped saves of context '" + name_ +
                                        "' failed to commit: " + s.error().message);
        // A failed COMMIT can leave the transaction open, so it is ended explicitly. The stale
        // files and changes are dropped with it: the old rows still name the old files, and there
        // is nothing to announce.
        db.exec("ROLLBACK");
        saveGroup_->staleFiles.clear();
        saveGroup_->changes.clear();
        return;
    }
    // Old blob files go only now that the rows naming their replacements are committed. Removed
    // any earlier, a rollback would bring back rows whose files are gone.
    removeBlobFiles(store_->externalStorageDirectory(), saveGroup_->staleFiles);
    saveGroup_->staleFiles.clear();
}

// Commits, then tells observers, so that whoever reacts to a notification finds the rows in the
// store.
void ManagedObjectContext::finishSaveGroup() {
    commitSaveGroup();
    if (!saveGroup_) return;
    // The list is moved out and the group discarded before anything is posted. An observer may
    // save in this context again; that save then starts a new group instead of growing the list
    // being walked here.
    auto pending = std::move(saveGroup_->changes);
    saveGroup_.reset();
    for (auto& changes : pending) {
        postChanges(ContextDidSaveNotification, changes);
        postChanges(ContextObjectsDidChangeNotification, changes);
    }
}

ManagedObjectContext::~ManagedObjectContext() {
    queue_.reset();  // finishes queued blocks first
    if (connection_) commitSaveGroup();
    // Objects can outlive their context. Their back pointer is cleared so that they report having
    // no context instead of pointing at freed memory.
    for (auto& [id, weak] : registry_)
        if (auto obj = weak.lock()) obj->ctx_ = nullptr;
    // The connection goes back to the store for another context, which is why the open group had
    // to be committed above: it must not be handed over inside a transaction.
    if (store_ && connection_) store_->recycleConnection(std::move(connection_));
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<Store> store) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The group belongs to the old connection, so it has to be committed before that connection is
    // dropped.
    if (connection_) commitSaveGroup();
    store_ = std::move(store);
    // The next call of connection() opens one on the new store. Objects already registered are not
    // touched here.
    connection_.reset();
}

namespace {

// Access checks are on by default in debug builds and off where NDEBUG is defined;
// setConcurrencyDebugEnabled changes that at run time for all contexts.
std::atomic<bool>& concurrencyDebug() {
#ifdef NDEBUG
    static std::atomic<bool> enabled{false};
#else
    static std::atomic<bool> enabled{true};
#endif
    return enabled;
}

// A token unique to the calling thread while it runs.
const void* threadToken() {
    // Living threads have separate copies of this byte, so its address identifies the thread. The
    // content is never used.
    thread_local char token;
    return &token;
}

// Marks the calling thread as running a block of the context (nesting restores the outer one).
class PerformScope {
public:
    // The exchange stores this thread's token and remembers the one before in a single step. In a
    // nested block the remembered token is the thread's own, so leaving the inner block does not
    // end the access of the outer one.
    explicit PerformScope(std::atomic<const void*>& performer)
        : performer_(performer), previous_(performer.exchange(threadToken())) {}
    ~PerformScope() { performer_.store(previous_); }
    PerformScope(const PerformScope&) = delete;
    PerformScope& operator=(const PerformScope&) = delete;

private:
    std::atomic<const void*>& performer_;
    const void* previous_;
};

}  // namespace

void ManagedObjectContext::setConcurrencyDebugEnabled(bool enabled) {
    concurrencyDebug().store(enabled);
}

bool ManagedObjectContext::concurrencyDebugEnabled() { return concurrencyDebug().load(); }

// Reports use of the context from outside its queue; it neither blocks the call nor changes its
// result. Access is accepted from a thread running one of the context's blocks and, for a
// main-queue context, from the main thread even without a block.
void ManagedObjectContext::checkAccess(const char* method) const {
    if (!concurrencyDebug().load(std::memory_order_relaxed)) return;
    // Relaxed order is enough: a thread can find its own token here only if it stored it itself,
    // and a stale foreign token differs from its own just as a fresh one does.
    if (performer_.load(std::memory_order_relaxed) == threadToken()) return;
    if (type_ == ConcurrencyType::MainQueue && foundation::RunLoop::isMainThread()) return;
    // Only the first violation of a context is logged, while the later ones are still counted.
    if (violations_.fetch_add(1) == 0)
        managedObjectContextLog().fault(std::string(method) + " called on context '" + name_ +
                                        "' outside its queue; use perform or performAndWait");
}

// Queues the block and returns without waiting for it. The block runs later under the context's
// lock, so it cannot overlap with a performAndWait from another thread.
void ManagedObjectContext::perform(std::function<void()> block) {
    // The captured reference keeps the context alive until the block has run, even if the caller
    // lets go of it right away.
    auto self = shared_from_this();
    auto run = [self, block = std::move(block)] {
        // The order of these three matters, as they are undone in reverse: the depth ends first
        // and may commit and post, then the performer is restored, and the lock is released last.
        std::lock_guard<std::recursive_mutex> lock(self->mutex_);
        PerformScope scope(self->performer_);
        PerformDepth depth(*self);
        block();
    };
    if (type_ == ConcurrencyType::MainQueue)
        foundation::dispatch::mainAsync(std::move(run));
    else
        queue_->async(std::move(run));
}

// Runs the block on the calling thread, with the lock keeping out blocks of the context's own
// queue. The mutex is recursive, so a block may call this again on the same context; the inner
// call raises the depth, and the save group is finished by the outermost one.
void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    // Never wait for another context's lock while holding the store's write lock: its holder
    // may be waiting for that.
    if (tOpenSaveGroup && tOpenSaveGroup != this) tOpenSaveGroup->commitSaveGroup();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PerformScope scope(performer_);
    PerformDepth depth(*this);
    block();
}

// Like performAndWait, but with the group's write transaction open before the block starts, so the
// block's reads and saves fall within it. The commit comes with the outermost block rather than
// with the end of this one, so a loop of such steps inside a surrounding block shares
// transactions.
void ManagedObjectContext::performAndWaitInOneTransaction(const std::function<void()>& block) {
    if (tOpenSaveGroup && tOpenSaveGroup != this) tOpenSaveGroup->commitSaveGroup();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PerformScope scope(performer_);
    PerformDepth depth(*this);
    // A long run of grouped steps commits between two steps, so that other threads see them
    // (and may write) in bounded time.
    if (oneTransactionDepth_ == 0 && saveGroupIsDue()) finishSaveGroup();
    // Restores the depth even if the block throws. While the depth is above zero, saves of any
    // size join the group, and neither its age nor its number of saves makes it commit.
    struct OneTransaction {
        int& depth;
        explicit OneTransaction(int& d) : depth(++d) {}
        ~OneTransaction() { --depth; }
    } inOne(oneTransactionDepth_);
    // Without the transaction (the store busy past its wait) the block still runs, each
    // statement and save in its own.
    if (auto s = openSaveGroup(); !s)
        managedObjectContextLog().error("batch runs without one transaction: " + s.error().message);
    block();
}

// True only while the group's own transaction is open; the transaction of an ungrouped save is not
// reported.
bool ManagedObjectContext::holdsWriteTransaction() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return saveGroup_ && saveGroup_->open;
}

// Gives the context's connection, opened on first use and then kept. On failure it returns nullptr
// and describes the reason in *error when that is given.
detail::Connection* ManagedObjectContext::connection(Error* error) {
    // Another context of this thread sees, and may write after, what the open group saved.
    if (tOpenSaveGroup && tOpenSaveGroup != this) tOpenSaveGroup->commitSaveGroup();
    if (connection_) return connection_.get();
    if (!store_) {
        if (error) *error = contextError(134060, "the context has no persistent store coordinator");
        return nullptr;
    }
    auto c = store_->openConnection();
    if (!c) {
        if (error) *error = c.error();
        return nullptr;
    }
    connection_ = std::move(*c);
    return connection_.get();
}

std::size_t ManagedObjectContext::cachedStatementCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return connection_ ? connection_->db().cachedStatementCount() : 0;
}

// Removes entries whose objects are gone, but only once the registry has grown to a threshold, so
// the cost of the walk is spread over many additions. The next threshold is twice what is left:
// 3000 survivors give 6000, and 1000 give the minimum of 4096.
void ManagedObjectContext::purgeRegistry() {
    if (registry_.size() < nextPurge_) return;
    for (auto it = registry_.begin(); it != registry_.end();)
        it = it->second.expired() ? registry_.erase(it) : std::next(it);
    nextPurge_ = std::max<std::size_t>(4096, registry_.size() * 2);
}

// Makes an object with a temporary ID that exists in memory until the next save gives it a row.
// Without a store or for an unknown entity it logs and returns nullptr.
ManagedObjectPtr ManagedObjectContext::insertNewObjectForEntityForName(
    std::string_view entityName) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("insertNewObjectForEntityForName");
    if (!store_) {
        managedObjectContextLog().error(
            "insertNewObjectForEntityForName: no persistent store coordinator");
        return nullptr;
    }
    const EntityDescription* entity = store_->model()->entityNamed(entityName);
    if (!entity) {
        managedObjectContextLog().error("insertNewObjectForEntityForName: unknown entity '" +
                                        std::string(entityName) + "'");
        return nullptr;
    }
    ManagedObjectPtr obj = ObjectAccess::make(
        entity, ManagedObjectID::temporary(entity, std::string_view(store_->identifier())), this,
        true);
    // There is no row to read, so the object counts as loaded from the start; otherwise its first
    // read would look for one.
    obj->loaded_ = true;
    obj->inserted_ = true;
    // Defaults go straight into the values without setting a changed flag. They still reach the
    // store, because a new row writes every attribute that is not nil.
    for (std::size_t i = 0; i < entity->attributes().size(); ++i) {
        const auto& a = entity->attributes()[i];
        if (!a.defaultValue.isNil()) obj->values_[i] = coerceAttributeValue(a, a.defaultValue);
    }
    // A new object's lists are known to be empty, and marking them loaded keeps them from being
    // queried.
    for (auto& r : obj->relationships_) r.loaded = true;
    purgeRegistry();
    // The registry entry is weak, and the one in inserted_ keeps the object alive until it is
    // saved even if the caller drops it.
    registry_[obj->id_] = obj;
    inserted_[obj->id_] = obj;
    // Remembers the order of creation, in which the save writes new rows. Deleting an unsaved
    // object leaves its ID here; readers of the list skip IDs that are no longer in inserted_.
    insertionOrder_.push_back(obj->id_);
    return obj;
}

// Looks only in memory: an object that was never made, or that nobody holds any more, gives
// nullptr even if its row exists.
ManagedObjectPtr ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("objectRegisteredForID");
    auto it = registry_.find(id);
    return it == registry_.end() ? nullptr : it->second.lock();
}

// Returns the one object for the ID, making a fault when there is none. The store is not asked, so
// an ID without a row still yields an object; existingObjectWithID is the call that checks.
ManagedObjectPtr ManagedObjectContext::objectWithID(const ManagedObjectID& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("objectWithID");
    if (!id.isValid()) return nullptr;
    auto it = registry_.find(id);
    if (it != registry_.end())
        if (auto obj = it->second.lock()) return obj;
    // A temporary ID names an object that lives in this context alone. If it is not registered
    // there is no row to make it from.
    if (id.isTemporaryID() || !store_) return nullptr;
    ManagedObjectPtr obj = ObjectAccess::make(id.entity(), id, this);
    purgeRegistry();
    registry_[id] = obj;
    return obj;
}

// Like objectWithID, but a fault is read at once, so a missing row becomes an error here instead
// of nil values later. An object that is already loaded is returned without asking the store
// again.
foundation::Result<ManagedObjectPtr> ManagedObjectContext::existingObjectWithID(
    const ManagedObjectID& id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("existingObjectWithID");
    auto obj = objectWithID(id);
    if (!obj || obj->deleted_)
        return contextError(133000, "no object for " + id.URIRepresentation());
    if (!obj->loaded_) {
        switch (loadRow(*obj)) {
            case RowLoad::Loaded:
                break;
            case RowLoad::Missing:
                // Without a row the object must not stay registered, or the next objectWithID
                // would hand it out again. A failed read, by contrast, says nothing about the row,
                // so there the object is kept.
                forgetObject(id);
                return contextError(133000, "no object for " + id.URIRepresentation());
            case RowLoad::Failed:
                return contextError(134060, "could not read " + id.URIRepresentation());
        }
    }
    return obj;
}

// Detaches an object and drops it from the registry and the pending sets, so nothing of it is
// saved. The ID passed in may be the object's own member: the caller has to hold a reference
// during the call, because the erased entries may be the context's last ones.
void ManagedObjectContext::forgetObject(const ManagedObjectID& id) {
    auto it = registry_.find(id);
    if (it != registry_.end()) {
        if (auto obj = it->second.lock()) obj->ctx_ = nullptr;
        registry_.erase(it);
    }
    inserted_.erase(id);
    updated_.erase(id);
    deleted_.erase(id);
}

// Fills an object from the current row of a statement whose columns are the key, the version, the
// attributes and then the to-one keys, in the order of the schema's select list. With keepChanges,
// edited attributes and relationships keep their values and only what they are compared against
// moves to the row. To-many lists are not touched.
void ManagedObjectContext::applyRow(ManagedObject& obj, void* statement, bool keepChanges) {
    auto& st = *static_cast<sql::Statement*>(statement);
    const EntityDescription& e = *obj.entity_;
    const auto& info = store_->schema().info(e);
    std::size_t n = e.attributes().size();
    // Flags can exist and all be zero after an edit was taken back, so the vector is searched
    // instead of being tested for emptiness.
    const bool attributesChanged =
        keepChanges && std::find(obj.changed_.begin(), obj.changed_.end(), 1) != obj.changed_.end();
    if (!attributesChanged) {
        // Every value from the row, built in place; the snapshot is the values.
        obj.values_.clear();
        obj.values_.reserve(n);
        // An empty snapshot stands for the values themselves, which spares a second copy for
        // objects that are only read.
        obj.snapshot_.clear();
        obj.changed_.clear();
        obj.externalTokens_.clear();
        obj.storedTokens_.clear();
        std::string token;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = e.attributes()[i];
            appendColumn(obj.values_, st, static_cast<int>(i) + 2, a, &token);
            // The exchange also empties the string for the next attribute. Without that, one file
            // name would be recorded for every attribute after it.
            if (!token.empty()) obj.setExternalToken(i, std::exchange(token, std::string()));
        }
    } else {
        // Changed attributes keep their values over the row's.
        obj.values_.resize(n);
        obj.snapshot_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::string token;
            Value v = readColumn(st, static_cast<int>(i) + 2, e.attributes()[i], &token);
            // The snapshot takes the row's value for edited attributes too, so that changes are
            // judged from here on against what the store now holds.
            obj.snapshot_[i] = v;
            if (!obj.changed_[i]) {
                obj.values_[i] = std::move(v);
                // When the token vectors exist they have an entry per attribute, so the old entry
                // is overwritten even by an empty name: the blob may have moved into the row. When
                // they do not exist, they are made only for a name worth keeping.
                if (!obj.externalTokens_.empty()) {
                    obj.externalTokens_[i] = token;
                    obj.storedTokens_[i].clear();
                } else if (!token.empty()) {
                    obj.setExternalToken(i, std::move(token));
                }
            }
        }
    }
    // The version goes with the snapshot just taken: an update is accepted only if the row still
    // carries it.
    obj.version_ = st.int64(1);
    for (std::size_t k = 0; k < info.toOneRels.size(); ++k) {
        int r = info.toOneRels[k];
        // The to-one keys follow the attributes: with 5 attributes the first key is in column 5 +
        // 0 + 2 = 7.
        int col = static_cast<int>(n + k) + 2;
        // Zero stands for no target here and in the save code, so it cannot serve as a real key.
        std::int64_t pk = st.isNull(col) ? 0 : st.int64(col);
        // Updated even when an edited target is kept below, so that the edit is compared with the
        // store's present key.
        obj.toOneSnapshot_[static_cast<std::size_t>(r)] = pk;
        auto& rel = obj.relationships_[static_cast<std::size_t>(r)];
        if (!keepChanges || !rel.changed) {
            rel.ids.clear();
            if (pk)
                rel.ids.push_back(ManagedObjectID::permanent(
                    e.destination(r), std::string_view(store_->identifier()), pk));
            rel.loaded = true;
            rel.settled();
        }
    }
    obj.loaded_ = true;
}

// Reads an object's own row. Missing means the store answered and has no such row, while Failed
// means it could not be asked; callers forget the object or leave it a fault accordingly. An
// unsaved object has no row by definition.
ManagedObjectContext::RowLoad ManagedObjectContext::loadRow(ManagedObject& obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (obj.id_.isTemporaryID()) return RowLoad::Missing;
    Error err;
    auto* conn = connection(&err);
    if (!conn) return RowLoad::Failed;
    const auto& info = store_->schema().info(*obj.entity_);
    // The conflict branch of a save uses the same key with the same SQL, so a change to one has to
    // be made to the other.
    auto st = conn->db().cachedByKey("R" + obj.entity_->name(), [&] {
        return "SELECT " + info.selectColumns + " FROM " + info.table + " WHERE z_pk = ?1";
    });
    if (!st) return RowLoad::Failed;
    st->bind(1, obj.id_.primaryKey());
    if (!st->step()) {
        // step() returns false both at the end and on an error, and only the last result code
        // tells them apart.
        if (st->lastResult() == SQLITE_DONE) return RowLoad::Missing;
        managedObjectContextLog().error("reading " + obj.id_.URIRepresentation() +
                                        " failed: " + conn->db().lastError().description());
        return RowLoad::Failed;
    }
    applyRow(obj, st.get(), obj.hasChanges());
    return RowLoad::Loaded;
}

// Reads a fault together with its unread neighbours of the same fetch, in one statement. Walking
// 200 faults with a batch size of 50 thus takes 4 reads instead of 200. When no neighbour
// qualifies, it falls back to the single-row read.
ManagedObjectContext::RowLoad ManagedObjectContext::loadBatch(ManagedObject& obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Taken out of the object at once, so whatever happens next this object uses the batch only
    // once; a later attempt reads its row alone.
    const auto batch = std::move(obj.batch_);
    if (!batch || obj.id_.isTemporaryID() || !store_) return loadRow(obj);
    // One IN list per statement, short of SQLite's parameter limit.
    const std::size_t size = std::min<std::size_t>(batch->size, 500);
    // Integer division finds the window the object is in: index 130 with size 50 gives first =
    // 100, and the window ends at 150 or at the end of the list.
    const std::size_t first = obj.batchIndex_ / size * size;
    const std::size_t end = std::min(first + size, batch->keys.size());
    const std::string_view uuid = store_->identifier();
    std::unordered_map<std::int64_t, ManagedObjectPtr> members;
    members.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        auto it = registry_.find(ManagedObjectID::permanent(obj.entity_, uuid, batch->keys[i]));
        if (it == registry_.end()) continue;
        auto o = it->second.lock();
        // Neighbours that are gone, already loaded or since tied to another batch are left out.
        // Locking the weak pointer also keeps the others alive until their rows are applied.
        if (!o || o.get() == &obj || o->loaded_ || o->batch_ != batch) continue;
        members.emplace(batch->keys[i], std::move(o));
    }
    if (members.empty()) return loadRow(obj);
    Error err;
    auto* conn = connection(&err);
    if (!conn) return RowLoad::Failed;
    const std::size_t count = members.size() + 1;
    const auto& info = store_->schema().info(*obj.entity_);
    // The number of keys is part of the cache key because it is part of the SQL: a batch of 3
    // needs "IN (?1,?2,?3)".
    auto st =
        conn->db().cachedByKey("B" + obj.entity_->name() + '\x1f' + std::to_string(count), [&] {
            std::string sql =
                "SELECT " + info.selectColumns + " FROM " + info.table + " WHERE z_pk IN (";
            for (std::size_t i = 1; i <= count; ++i)
                sql += (i > 1 ? ",?" : "?") + std::to_string(i);
            return sql + ")";
        });
    if (!st) return RowLoad::Failed;
    int param = 1;
    st->bind(param++, obj.id_.primaryKey());
    for (const auto& [pk, o] : members) st->bind(param++, pk);
    bool own = false;
    // IN does not define an order for the rows, so each one is assigned by its key, whatever order
    // they come in.
    while (st->step()) {
        const std::int64_t pk = st->int64(0);
        if (pk == obj.id_.primaryKey()) {
            applyRow(obj, st.get(), obj.hasChanges());
            own = true;
        } else if (auto it = members.find(pk); it != members.end()) {
            auto& o = *it->second;
            // Checked again, since applying one row could have loaded another member in the
            // meantime.
            if (!o.loaded_) applyRow(o, st.get(), o.hasChanges());
        }
    }
    // An error part way does not spoil the rows already applied. The call fails only if the
    // requested object's own row had not arrived.
    if (st->lastResult() != SQLITE_DONE) {
        managedObjectContextLog().error("reading a batch of " + obj.entity_->name() +
                                        " failed: " + conn->db().lastError().description());
        if (!own) return RowLoad::Failed;
    }
    // Members whose rows were not read are read on their own next time.
    for (auto& [pk, o] : members) o->batch_.reset();
    // The statement ran to its end, or the object was read before an error; without its own row in
    // a complete result the object has none.
    return own ? RowLoad::Loaded : RowLoad::Missing;
}

// Called when a fault is first used. The read goes through the batch if the object still has one.
void ManagedObjectContext::fulfillFault(ManagedObject& obj) {
    checkAccess("fulfillFault");
    switch (obj.batch_ ? loadBatch(obj) : loadRow(obj)) {
        case RowLoad::Loaded:
            break;
        case RowLoad::Missing:
            managedObjectContextLog().error("object " + obj.id_.URIRepresentation() +
                                            " has no row; its values read as nil");
            // Marked as loaded although nothing was read, so that every further access does not
            // repeat the query for a row that is not there.
            obj.loaded_ = true;
            break;
        case RowLoad::Failed:
            // Read as nil this time only: the next use tries the store again.
            break;
    }
}

// Fills a relationship from wherever the schema keeps it: the object's own row, a key column in
// the target's table, or a join table read from either side. A previous list and its recorded
// edits are discarded, so this is for lists that are not loaded.
void ManagedObjectContext::loadRelationship(ManagedObject& obj, int r) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("loadRelationship");
    auto& rel = obj.relationships_[static_cast<std::size_t>(r)];
    rel.loaded = true;
    rel.settled();
    rel.ids.clear();
    Error err;
    auto* conn = connection(&err);
    if (!conn || obj.id_.isTemporaryID()) return;
    const EntityDescription& e = *obj.entity_;
    const EntityDescription* dest = e.destination(r);
    const auto& ri = store_->schema().info(e).rels[static_cast<std::size_t>(r)];
    std::string sql;
    switch (ri.storage) {
        case RelStorage::ForeignKey:
            // The target's key is a column of the object's own row, so reading that row is enough:
            // applyRow fills the list.
            obj.ensureLoaded();
            return;
        case RelStorage::InverseForeignKey:
            sql = "SELECT z_pk FROM " + store_->schema().info(*dest).table + " WHERE " +
                  ri.inverseColumn + " = ?1 ORDER BY z_pk";
            break;
        case RelStorage::JoinOwner:
            sql =
                "SELECT target FROM " + ri.joinTable + " WHERE owner = ?1 ORDER BY position, rowid";
            break;
        case RelStorage::JoinInverse:
            sql = "SELECT owner FROM " + ri.joinTable + " WHERE target = ?1 ORDER BY rowid";
            break;
    }
    auto st = conn->db().cached(sql);
    if (!st) {
        // The list stays empty and marked as loaded after this error.
        managedObjectContextLog().error("loading " + e.name() + "." +
                                        e.relationships()[static_cast<std::size_t>(r)].name + ": " +
                                        conn->db().lastError().message);
        return;
    }
    st->bind(1, obj.id_.primaryKey());
    while (st->step()) {
        ManagedObjectID id =
            ManagedObjectID::permanent(dest, std::string_view(store_->identifier()), st->int64(0));
        // Objects deleted here but not yet saved still have their rows; they are left out so that
        // the list shows the state after the deletion.
        if (deleted_.count(id)) continue;
        rel.ids.push_back(std::move(id));
    }
}

// Reads one attribute of many objects without turning them into objects. The answers stand at the
// positions of their IDs; an invalid ID, an unknown key, a deleted object or a missing row leaves
// nil there.
std::vector<Value> ManagedObjectContext::valuesForKey(const std::vector<ManagedObjectID>& ids,
                                                      std::string_view key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("valuesForKey");
    std::vector<Value> out(ids.size());
    // The rows to read, by entity: their keys and where each answer goes.
    std::map<const EntityDescription*, std::vector<std::pair<std::int64_t, std::size_t>>> rows;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& id = ids[i];
        if (!id.isValid()) continue;
        auto registered = registry_.find(id);
        ManagedObjectPtr obj = registered == registry_.end() ? nullptr : registered->second.lock();
        const EntityDescription* entity = id.entity();
        const int attribute = entity ? entity->attributeIndex(key) : -1;
        if (attribute < 0) continue;
        // An object already in memory answers itself, so unsaved edits are seen. Only IDs whose
        // values are not in memory are read from the store.
        if ((obj && (obj->loaded_ || obj->inserted_)) || id.isTemporaryID()) {
            if (!obj) obj = objectWithID(id);
            if (obj && !obj->deleted_) out[i] = obj->valueForKey(key);
            continue;
        }
        rows[entity].emplace_back(id.primaryKey(), i);
    }
    if (rows.empty()) return out;
    Error err;
    auto* conn = connection(&err);
    if (!conn) return out;
    for (const auto& [entity, keys] : rows) {
        // Dereferenced without a test because an entity enters `rows` only after the key was found
        // among its attributes.
        const auto& a = *entity->attributeNamed(key);
        // The keys are bound as one JSON array, so a single cached statement serves any number of
        // them and SQLite's parameter limit does not apply.
        auto st = conn->db().cached("SELECT z_pk, " + detail::quote(a.name) + " FROM " +
                                    store_->schema().info(*entity).table +
                                    " WHERE z_pk IN (SELECT value FROM json_each(?1))");
        if (!st) {
            managedObjectContextLog().error("valuesForKey: " + conn->db().lastError().message);
            continue;
        }
        std::string list = "[";
        list.reserve(keys.size() * 8);
        // Maps a key to the position of its first occurrence. For the IDs 7, 9, 7 the statement
        // gets "[7,9]", and `again` records that answer 2 is a copy of answer 0.
        std::unordered_map<std::int64_t, std::size_t> at;
        at.reserve(keys.size());
        std::vector<std::pair<std::size_t, std::size_t>> again;  // (answer, copy of answer)
        for (const auto& [pk, index] : keys) {
            auto [it, added] = at.emplace(pk, index);
            if (!added) {
                again.emplace_back(it->second, index);
                continue;
            }
            if (list.size() > 1) list += ',';
            list += std::to_string(pk);
        }
        list += "]";
        st->bind(1, std::string_view(list));
        // A blob kept in a file of its own is read as its object reads it.
        std::vector<std::pair<std::int64_t, std::size_t>> inFiles;
        while (st->step()) {
            auto it = at.find(st->int64(0));
            if (it == at.end()) continue;
            std::string token;
            out[it->second] = readColumn(*st, 1, a, &token);
            if (!token.empty()) inFiles.emplace_back(it->first, it->second);
        }
        // Given back before objects are read below, since those reads run statements on the same
        // connection.
        st.release();
        for (const auto& [pk, index] : inFiles)
            if (auto obj = objectWithID(
                    ManagedObjectID::permanent(entity, std::string_view(store_->identifier()), pk)))
                out[index] = obj->valueForKey(key);
        // Copied last, when the answers kept in files have been filled in as well.
        for (const auto& [from, to] : again) out[to] = out[from];
    }
    return out;
}

// Turns IDs into objects without reading a row. The faults among them share one batch, so the
// first one used brings in its neighbours. Unknown and deleted objects are dropped, so the result
// may be shorter than the list of IDs and does not line up with it.
std::vector<ManagedObjectPtr> ManagedObjectContext::objectsWithIDs(
    const std::vector<ManagedObjectID>& ids) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("objectsWithIDs");
    // Relationship lists are mostly read whole (a list's rows, a look-up over its members).
    constexpr std::size_t kBatch = 50;
    std::vector<ManagedObjectPtr> out;
    out.reserve(ids.size());
    std::shared_ptr<detail::FaultBatch> batch;
    for (const auto& id : ids) {
        auto obj = objectWithID(id);
        if (!obj || obj->deleted_) continue;
        // A fault still waiting in the batch of an earlier fetch stays there. Temporary IDs have
        // no key to read by.
        if (!obj->loaded_ && !obj->batch_ && !id.isTemporaryID()) {
            if (!batch) {
                batch = std::make_shared<detail::FaultBatch>();
                batch->size = kBatch;
            }
            obj->batch_ = batch;
            // The position is taken before the key is appended, so it points at this object's own
            // key.
            obj->batchIndex_ = batch->keys.size();
            batch->keys.push_back(id.primaryKey());
        }
        out.push_back(std::move(obj));
    }
    return out;
}

// Puts an edited object in the updated set, which holds it strongly until the edit is saved or
// dropped. New and deleted objects are already held by their own sets. Being in the set does not
// yet mean a difference: an edit may be taken back, which is why readers ask isUpdated as well.
void ManagedObjectContext::objectDidChange(ManagedObject& obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("objectDidChange");
    if (obj.inserted_ || obj.deleted_) return;
    updated_.emplace(obj.id_, obj.shared_from_this());
}

namespace {
std::atomic<std::uint64_t> gExternalBlobReads{0};
}

std::uint64_t ManagedObjectContext::externalBlobReadCount() { return gExternalBlobReads.load(); }

// Gives the size of a blob that has not been read. The file's size is enough, so the content stays
// on disk. The attribute must have a token, since the token list is indexed without a test.
std::int64_t ManagedObjectContext::externalBlobLength(const ManagedObject& obj, int attribute) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("externalBlobLength");
    const auto idx = static_cast<std::size_t>(attribute);
    const std::string token = obj.externalTokens_[idx];
    if (!store_) return 0;
    if (auto size =
            detail::Connection::blobFileSize(store_->externalStorageDirectory() + "/" + token))
        return *size;
    // Another context may have replaced the blob (and removed this file): the row names
    // the current value.
    Error err;
    if (auto* conn = connection(&err); conn && !obj.id_.isTemporaryID()) {
        const EntityDescription& e = *obj.entity_;
        const auto& a = e.attributes()[idx];
        // The row is asked for the length of what it holds now, through a SQL function, so even on
        // this path the blob does not become a value here.
        auto st = conn->db().cached("SELECT tn_bloblength(" + detail::quote(a.name) + ") FROM " +
                                    store_->schema().info(e).table + " WHERE z_pk = ?1");
        if (st) {
            st->bind(1, obj.id_.primaryKey());
            // A row that is gone counts as length 0, without the log entry below.
            std::int64_t n = st->step() ? st->int64(0) : 0;
            st->reset();
            return n;
        }
    }
    managedObjectContextLog().error("external data " + token + " is missing; counted as 0 bytes");
    return 0;
}

// Reads a blob from its file, and if that fails, from whatever the row names at present. When the
// row has moved on, the object's token is brought up to date with it, so the next read goes to the
// right place. An error is returned if neither source gives the bytes.
foundation::Result<foundation::Data> ManagedObjectContext::readExternalBlob(
    const ManagedObject& obj, int attribute) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("readExternalBlob");
    if (!store_) return contextError(134060, "no store");
    const auto idx = static_cast<std::size_t>(attribute);
    // Gives nullopt when the file cannot be opened or yields fewer bytes than its size promised,
    // so a partial blob is not returned.
    auto readFile = [&](const std::string& token) -> std::optional<foundation::Data> {
        ++gExternalBlobReads;
        std::ifstream in(store_->externalStorageDirectory() + "/" + token, std::ios::binary);
        if (!in) return std::nullopt;
        in.seekg(0, std::ios::end);
        auto size = static_cast<std::size_t>(in.tellg());
        in.seekg(0);
        foundation::Data data(size);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        if (!in) return std::nullopt;
        return data;
    };
    // A copy, because the object's own entry may be replaced below while the name is still needed
    // for the log.
    const std::string token = obj.externalTokens_[idx];
    if (auto data = readFile(token)) return std::move(*data);
    // Another context replaced the blob since this object was read, and its save removed the
    // old file: the row names the current value.
    Error err;
    if (auto* conn = connection(&err); conn && !obj.id_.isTemporaryID()) {
        const EntityDescription& e = *obj.entity_;
        const auto& a = e.attributes()[idx];
        auto st = conn->db().cached("SELECT " + detail::quote(a.name) + " FROM " +
                                    store_->schema().info(e).table + " WHERE z_pk = ?1");
        if (st) {
            st->bind(1, obj.id_.primaryKey());
            if (st->step()) {
                std::string current;
                Value v = readColumn(*st, 0, a, &current);
                st->reset();
                // The value is now kept in the row. The token is cleared so that the object stops
                // looking for a file.
                if (current.empty() && v.isData()) {
                    obj.externalTokens_[idx].clear();
                    return v.data();
                }
                // The same name again would only repeat the read that has just failed.
                if (!current.empty() && current != token) {
                    if (auto data = readFile(current)) {
                        obj.externalTokens_[idx] = current;
                        return std::move(*data);
                    }
                }
            } else {
                st->reset();
            }
        }
    }
    managedObjectContextLog().error("external data " + token + " cannot be read");
    return contextError(256, "external data " + token + " cannot be read");
}

// Marks an object for deletion and applies the delete rules of its relationships at once, in
// memory; the rows go with the next save. Deny rules are not looked at here but when saving.
// Calling it again for the same object, or for one of another context, does nothing.
void ManagedObjectContext::deleteObject(const ManagedObjectPtr& obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("deleteObject");
    if (!obj || obj->ctx_ != this || obj->deleted_) return;
    const EntityDescription& e = *obj->entity_;
    // Relationships are read before the object counts as deleted.
    std::vector<std::pair<int, std::vector<ManagedObjectID>>> related;
    // The lists are copied, because the rules below edit relationships while these are being
    // walked.
    for (std::size_t r = 0; r < e.relationships().size(); ++r)
        related.push_back({static_cast<int>(r), obj->relationship(static_cast<int>(r)).ids});
    // Brings the row in while the object can still be read, so its values remain available after
    // the deletion.
    obj->ensureLoaded();
    // An object that was never saved just disappears from the context. A saved one moves to
    // deleted_, so that the save removes its row.
    if (obj->inserted_) {
        inserted_.erase(obj->id_);
        registry_.erase(obj->id_);
    } else {
        updated_.erase(obj->id_);
        deleted_[obj->id_] = obj;
    }
    // Set before the rules are applied: a cascade that comes back to this object, as with two
    // objects that cascade to each other, then stops at the first check.
    obj->deleted_ = true;
    for (auto& [r, ids] : related) {
        const auto& rel = e.relationships()[static_cast<std::size_t>(r)];
        int inv = e.inverseIndex(r);
        for (const auto& id : ids) {
            auto target = objectWithID(id);
            if (!target || target->deleted_) continue;
            if (rel.deleteRule == DeleteRule::Cascade) {
                deleteObject(target);
            } else if (rel.deleteRule == DeleteRule::Nullify && inv >= 0) {
                // The inverse is edited with upkeep switched off, since this object's own side no
                // longer matters. A to-one inverse is cleared only if it still points at this
                // object; it may have been given another target.
                if (e.inverse(r)->toMany)
                    target->removeRelated(inv, obj->id_, false);
                else if (!target->relationship(inv).ids.empty() &&
                         target->relationship(inv).ids[0] == obj->id_)
                    target->setToOne(inv, nullptr, false);
            }
        }
    }
    // An unsaved object has nothing left to do in a save, so it is detached here. A saved one
    // keeps its context until its row is gone.
    if (obj->inserted_) obj->ctx_ = nullptr;
}

// Membership in the updated set is not enough, because an object whose edits were taken back stays
// in it.
bool ManagedObjectContext::hasChanges() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("hasChanges");
    if (!inserted_.empty() || !deleted_.empty()) return true;
    for (const auto& [id, obj] : updated_)
        if (obj->isUpdated()) return true;
    return false;
}

// Walks the creation order instead of the map; IDs of objects deleted before their first save are
// not found in the map and drop out.
std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("insertedObjects");
    std::vector<ManagedObjectPtr> out;
    for (const auto& id : insertionOrder_) {
        auto it = inserted_.find(id);
        if (it != inserted_.end()) out.push_back(it->second);
    }
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("updatedObjects");
    std::vector<ManagedObjectPtr> out;
    for (const auto& [id, obj] : updated_)
        if (obj->isUpdated()) out.push_back(obj);
    // Sorted by ID so that callers get the same order each time, whatever the order of the set.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->id_ < b->id_; });
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("deletedObjects");
    std::vector<ManagedObjectPtr> out;
    for (const auto& [id, obj] : deleted_) out.push_back(obj);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->id_ < b->id_; });
    return out;
}

bool ManagedObjectContext::hasDeletedObjects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("hasDeletedObjects");
    return !deleted_.empty();
}

std::vector<ManagedObjectPtr> ManagedObjectContext::registeredObjects() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("registeredObjects");
    std::vector<ManagedObjectPtr> out;
    for (const auto& [id, weak] : registry_)
        if (auto obj = weak.lock()) out.push_back(obj);
    return out;
}

// Replaces temporary IDs by permanent ones. With registryAndInserted it also moves the objects
// themselves and the creation order to the new IDs; saveChanges passes false because it has done
// that part on its own and needs just the relationship lists rewritten.
void ManagedObjectContext::rekey(const IDMap& map, bool registryAndInserted) {
    if (map.empty()) return;
    if (registryAndInserted)
        for (const auto& [from, to] : map) {
            auto it = registry_.find(from);
            if (it == registry_.end()) continue;
            // Re-key the node in place: no allocation per object.
            auto node = registry_.extract(it);
            auto obj = node.mapped().lock();
            // The object is gone, and letting go of the extracted node removes its entry.
            if (!obj) continue;
            obj->id_ = to;
            node.key() = to;
            registry_.insert(std::move(node));
        }
    // A temporary ID reaches a relationship list only through an edit in this context, and
    // every edit puts its object in the inserted, updated or deleted set: those are the only
    // lists to rewrite, so the cost follows the changes rather than the registry.
    auto rewrite = [&](ManagedObject& obj) {
        auto rewriteList = [&](std::vector<ManagedObjectID>& list) {
            for (auto& target : list)
                if (target.isTemporaryID()) {
                    auto m = map.find(target);
                    if (m != map.end()) target = m->second;
                }
        };
        for (auto& rel : obj.relationships_) {
            for (std::size_t i = 0; i < rel.ids.size(); ++i)
                if (rel.ids[i].isTemporaryID()) {
                    auto m = map.find(rel.ids[i]);
                    if (m != map.end()) rel.ids.replace(i, m->second);
                }
            // `removed` is left as it is: a temporary ID in it names an object that was never
            // saved, so no row of the list can be meant by it.
            rewriteList(rel.added);
        }
    };
    for (auto& [id, obj] : inserted_) rewrite(*obj);
    for (auto& [id, obj] : updated_) rewrite(*obj);
    for (auto& [id, obj] : deleted_) rewrite(*obj);
    if (!registryAndInserted) return;
    for (auto& id : insertionOrder_) {
        auto m = map.find(id);
        if (m != map.end()) id = m->second;
    }
    // Map keys cannot be changed in place, so the map is rebuilt from the objects, which carry
    // their new IDs by now.
    decltype(inserted_) inserted;
    inserted.reserve(inserted_.size());
    for (auto& [id, obj] : inserted_) inserted[obj->id_] = obj;
    inserted_.swap(inserted);
}

// Gives new objects their final IDs ahead of the save. The keys are reserved in a transaction of
// their own; the objects stay inserted and get their rows later, and the save then uses the keys
// they have.
foundation::Status ManagedObjectContext::obtainPermanentIDsForObjects(
    const std::vector<ManagedObjectPtr>& objects) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("obtainPermanentIDsForObjects");
    Error err;
    auto* conn = connection(&err);
    if (!conn) return err;
    std::map<const EntityDescription*, std::vector<ManagedObjectPtr>> byEntity;
    for (const auto& o : objects)
        if (o && o->ctx_ == this && o->id_.isTemporaryID()) byEntity[o->entity_].push_back(o);
    if (byEntity.empty()) return foundation::okStatus();
    sql::Transaction tx(conn->db());
    if (auto s = tx.beginImmediate(); !s) return s;
    IDMap map;
    for (auto& [entity, objs] : byEntity) {
        auto first = conn->allocatePrimaryKeys(*entity, static_cast<std::int64_t>(objs.size()));
        if (!first) return first.error();
        // One allocation per entity returns the first of a consecutive run: for 3 objects and a
        // first key of 41 they become 41, 42 and 43.
        std::int64_t pk = *first;
        for (auto& o : objs)
            map[o->id_] =
                ManagedObjectID::permanent(entity, std::string_view(store_->identifier()), pk++);
    }
    if (auto s = tx.commit(); !s) return s;
    // Done only after the commit, so that on a failure the objects keep their temporary IDs and no
    // key is used that the store did not record.
    rekey(map);
    return foundation::okStatus();
}

// What a save must remember until its outcome is known: files to remove if it fails, files and
// tokens to settle if it succeeds.
struct ManagedObjectContext::SaveState {
    // Temporary to permanent IDs of this save's inserts, used to resolve relationship targets.
    IDMap rekey;
    // Full paths of the blob files written so far; none of them is named by a committed row yet.
    std::vector<std::string> newFiles;
    std::vector<std::pair<std::string, std::string>> staleFiles;  // prefix, keep
    std::vector<ManagedObjectPtr> rolledBack;  // Rollback policy: refresh after commit
    // The file each saved external attribute names after the commit ("" when in the row).
    struct StoredToken {
        // A plain pointer, valid because the pending sets hold the object until the save is over.
        ManagedObject* object;
        std::size_t attribute;
        std::string token;
    };
    std::vector<StoredToken> storedTokens;
};

// Commits before it returns, unless it runs within performAndWaitInOneTransaction, whose
// transaction it then joins.
foundation::Status ManagedObjectContext::save() { return saveChanges(false); }

// Lets a small save inside a surrounding block wait in the save group, so a success reported here
// may not be committed until that block ends.
foundation::Status ManagedObjectContext::saveInCallerBatch() { return saveChanges(true); }

// Writes the pending sets in a fixed order: deletion rules are checked, keys are allocated, then
// inserts, updates and deletes are written and committed. Only after the commit are the objects
// brought in step and the sets emptied, so a failure leaves the changes pending for another
// attempt. Notifications are posted last, or handed to the save group.
foundation::Status ManagedObjectContext::saveChanges(bool mayJoinGroup) {
    checkAccess("save");
    std::shared_ptr<ContextChanges> changes = std::make_shared<ContextChanges>();
    bool grouped = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Names the refusals of this save alone; those of an earlier one no longer count.
        validationFailures_.clear();
        if (!hasChanges()) {
            // A plain save with nothing new still commits the steps saved before it in the
            // caller's block: whoever saves and then announces it expects the rows on disk.
            if (!mayJoinGroup && oneTransactionDepth_ == 0 && saveGroup_) finishSaveGroup();
            return foundation::okStatus();
        }
        Error err;
        auto* conn = connection(&err);
        if (!conn) return err;
        auto& db = conn->db();
        const auto& schema = store_->schema();
        const std::string_view uuid = store_->identifier();

        // Deny rules: every refused deletion is named, the error tells of the first.
        std::optional<Error> denied;
        // All deletions are checked before anything is written. One refusal is enough for an
        // object, but the loop goes on to the others so that validationFailures_ names each object
        // that discardChangesFailingValidation has to restore.
        for (const auto& [id, obj] : deleted_) {
            const auto& e = *obj->entity_;
            bool refused = false;
            for (std::size_t r = 0; r < e.relationships().size() && !refused; ++r) {
                if (e.relationships()[r].deleteRule != DeleteRule::Deny) continue;
                for (const auto& t : obj->relationship(static_cast<int>(r)).ids) {
                    auto target = objectWithID(t);
                    // A target that is being deleted as well does not hold up the deletion.
                    if (!target || target->deleted_) continue;
                    refused = true;
                    validationFailures_.push_back(id);
                    if (!denied)
                        denied = contextError(1600, "delete of " + id.URIRepresentation() +
                                                        " denied by " + e.name() + "." +
                                                        e.relationships()[r].name);
                    break;
                }
            }
        }
        if (denied) return *denied;

        // A small save inside a caller's block joins the save group; any other save first
        // commits the group and posts its changes, keeping the notifications in order.
        if (oneTransactionDepth_ == 0 && saveGroupIsDue()) finishSaveGroup();
        // Within a one-transaction step every save joins. Otherwise the caller must have allowed
        // it, a second block must surround this one, and the sets must be small: 3 inserted, 4
        // updated and 1 deleted object make 8 and still join, one more does not.
        grouped = oneTransactionDepth_ > 0 ||
                  (mayJoinGroup && performDepth_ >= 2 &&
                   inserted_.size() + updated_.size() + deleted_.size() <= kGroupedSaveObjects);
        if (!grouped && saveGroup_) finishSaveGroup();
        // A group that cannot be opened fails the save at this point, before keys are allocated or
        // files written.
        if (grouped)
            if (auto s = openSaveGroup(); !s) return s;

        SaveState state;
        sql::Transaction tx(db);
        if (auto s = tx.beginImmediate(); !s) return s;
        // The common way out after an error: the rows are rolled back, and the blob files written
        // by this save are removed, since no row names them. Errors while removing are ignored, so
        // the caller gets the cause of the failure.
        auto fail = [&](Error e) -> foundation::Status {
            tx.rollback();
            std::error_code ec;
            for (const auto& f : state.newFiles) fs::remove(f, ec);
            managedObjectContextLog().error("save failed: " + e.message);
            return e;
        };

        // Permanent keys for inserts, one allocation per entity.
        std::vector<ManagedObjectPtr> inserts;
        inserts.reserve(inserted_.size());
        for (const auto& id : insertionOrder_) {
            auto it = inserted_.find(id);
            if (it != inserted_.end()) inserts.push_back(it->second);
        }
        // Runs parallel to `inserts`: insertKeys[i] is the key of inserts[i]. The objects keep
        // their temporary IDs until the commit.
        std::vector<std::int64_t> insertKeys(inserts.size());
        std::map<const EntityDescription*, std::vector<std::size_t>> byEntity;
        for (std::size_t i = 0; i < inserts.size(); ++i) {
            // An object that got its permanent ID earlier keeps that key; the rest share one
            // allocation per entity.
            if (inserts[i]->id_.isTemporaryID())
                byEntity[inserts[i]->entity_].push_back(i);
            else
                insertKeys[i] = inserts[i]->id_.primaryKey();
        }
        // New keys are looked up by temporary ID only for relationship targets.
        bool anyRelationships = false;
        for (const auto& e : store_->model()->entities())
            if (!e.relationships().empty()) anyRelationships = true;
        // A model without relationships has no targets to resolve, so the map stays empty and
        // large imports do not pay for it.
        if (anyRelationships) state.rekey.reserve(inserts.size());
        for (auto& [entity, indexes] : byEntity) {
            auto first =
                conn->allocatePrimaryKeys(*entity, static_cast<std::int64_t>(indexes.size()));
            if (!first) return fail(first.error());
            std::int64_t pk = *first;
            for (std::size_t i : indexes) {
                insertKeys[i] = pk;
                if (anyRelationships)
                    state.rekey.emplace(inserts[i]->id_,
                                        ManagedObjectID::permanent(entity, uuid, pk));
                ++pk;
            }
        }
        // Gives the key to write for a target, and 0 for a temporary ID that is not among this
        // save's inserts. Callers treat 0 as nothing to write.
        auto keyOf = [&](const ManagedObjectID& id) -> std::int64_t {
            if (!id.isTemporaryID()) return id.primaryKey();
            auto it = state.rekey.find(id);
            return it == state.rekey.end() ? 0 : it->second.primaryKey();
        };

        // The to-one target key a save writes for relationship r.
        auto toOneKey = [&](const ManagedObject& o, int r) -> std::int64_t {
            const auto& rel = o.relationships_[static_cast<std::size_t>(r)];
            // A relationship that was not loaded cannot have been edited, so the key last read
            // stands for it.
            if (rel.loaded) return rel.ids.empty() ? 0 : keyOf(rel.ids[0]);
            return o.toOneSnapshot_[static_cast<std::size_t>(r)];
        };
        // Which columns (attributes, then to-one keys) a save of the object writes, one flag
        // each; `key` gets the flags packed, to name the statement. A new row leaves out its
        // NULL columns (no column has a default); an update writes only what changed, since
        // its version check guarantees the row still holds every other value. A column whose
        // write has a side effect (a large blob going to a file) is always written.
        std::string written;
        // Both strings are reused from row to row to avoid allocating them for each object; they
        // are valid until the next call of columnsToWrite.
        std::string writtenKey;
        auto columnsToWrite = [&](const ManagedObject& o, bool fresh) {
            const auto& e = *o.entity_;
            const auto& info = schema.info(e);
            const std::size_t attributes = e.attributes().size();
            written.assign(info.columns.size(), '\0');
            for (std::size_t i = 0; i < attributes; ++i) {
                const auto& a = e.attributes()[i];
                // A token means the blob is in a file: either not read yet, or read from it and
                // remembered.
                const bool tokened = o.hasExternalToken(i) ||
                                     (!o.storedTokens_.empty() && !o.storedTokens_[i].empty());
                const bool external =
                    a.type == AttributeType::Binary && a.allowsExternalBinaryDataStorage;
                // For a new row, nil is left out unless a binary attribute with external storage
                // was explicitly changed. For an existing row, a change is what counts, plus a
                // large blob that sits in memory without a file and therefore has to be given one.
                bool write;
                if (fresh)
                    write = tokened || !o.values_[i].isNil() || (external && o.attributeChanged(i));
                else
                    write =
                        o.attributeChanged(i) || (external && !tokened && o.values_[i].isData() &&
                                                  o.values_[i].data().size() > kExternalThreshold);
                written[i] = write ? 1 : 0;
            }
            for (std::size_t k = 0; k < info.toOneRels.size(); ++k) {
                const int r = info.toOneRels[k];
                const std::int64_t target = toOneKey(o, r);
                written[attributes + k] =
                    (fresh ? target != 0 : target != o.toOneSnapshot_[static_cast<std::size_t>(r)])
                        ? 1
                        : 0;
            }
            // The key starts with the kind of statement and the entity's number, then packs eight
            // flags into a byte. An update of entity 3 writing columns 0, 2 and 9 gives "U3:"
            // followed by the bytes 0x05 and 0x02. Two rows that write the same columns thus share
            // a prepared statement.
            writtenKey.assign(1, fresh ? 'I' : 'U');
            writtenKey += std::to_string(e.index());
            writtenKey += ':';
            for (std::size_t c = 0; c < written.size(); c += 8) {
                unsigned char bits = 0;
                for (std::size_t b = 0; b < 8 && c + b < written.size(); ++b)
                    if (written[c + b]) bits |= static_cast<unsigned char>(1u << b);
                writtenKey += static_cast<char>(bits);
            }
        };

        // Binds the columns of an object: ?1 pk, ?2 version, attributes, to-one keys; with
        // `only`, just the columns flagged there (see columnsToWrite).
        auto bindRow = [&](sql::Statement& st, ManagedObject& o, std::int64_t pk,
                           std::int64_t version, const std::vector<Value>& values,
                           const std::string* only = nullptr) -> foundation::Status {
            const auto& e = *o.entity_;
            const auto& info = schema.info(e);
            // The first two parameters are fixed, and every column keeps its number whether or not
            // it is written: the counter advances on skipped columns as well. With 4 attributes
            // and 2 to-one keys these are ?3 to ?6 and ?7 to ?8. The generated SQL has to number
            // its parameters the same way.
            st.bind(1, pk);
            st.bind(2, version);
            int col = 3;
            for (std::size_t i = 0; i < e.attributes().size(); ++i, ++col) {
                const auto& a = e.attributes()[i];
                if (only && !(*only)[i]) continue;
                if (o.hasExternalToken(i)) {
                    st.bind(col, std::string_view(
                                     o.externalTokens_[i]));  // unchanged, still in its file
                    continue;
                }
                // The blob is in memory but unchanged, so the row goes on naming the file it came
                // from instead of getting a copy.
                if (!o.attributeChanged(i) && !o.storedTokens_.empty() &&
                    !o.storedTokens_[i].empty()) {
                    st.bind(col, std::string_view(o.storedTokens_[i]));  // read, not changed
                    continue;
                }
                const Value& v = values[i];
                if (a.type == AttributeType::Binary && a.allowsExternalBinaryDataStorage &&
                    v.isData() && v.data().size() > kExternalThreshold) {
                    // The file is written under a new name before the row that will name it. The
                    // old file is left alone, so a rollback finds the previous blob intact.
                    std::string token = blobToken(e, pk, a);
                    std::string path = conn->blobPath(token);
                    std::ofstream out(path, std::ios::binary | std::ios::trunc);
                    out.write(reinterpret_cast<const char*>(v.data().data()),
                              static_cast<std::streamsize>(v.data().size()));
                    out.flush();
                    // Checked after the flush, because a full disk may show up only there. The
                    // partial file is removed on the spot, as it is not in newFiles yet.
                    if (!out) {
                        std::error_code ec;
                        fs::remove(path, ec);
                        return contextError(640, "cannot write external data to " + path);
                    }
                    state.newFiles.push_back(path);
                    state.storedTokens.push_back({&o, i, token});
                    // After the commit, earlier files of this attribute go while the one just
                    // written stays.
                    state.staleFiles.push_back(
                        {e.name() + "-" + std::to_string(pk) + "-" + a.name + "-", token});
                    st.bind(col, std::string_view(token));
                    continue;
                }
                if (a.type == AttributeType::Binary && a.allowsExternalBinaryDataStorage &&
                    o.attributeChanged(i)) {
                    // A changed blob that is now small or nil lives in the row, so no file of the
                    // attribute is kept, and its remembered token is reset to empty.
                    state.staleFiles.push_back(
                        {e.name() + "-" + std::to_string(pk) + "-" + a.name + "-", ""});
                    state.storedTokens.push_back({&o, i, ""});
                }
                st.bind(col, v);
            }
            for (std::size_t k = 0; k < info.toOneRels.size(); ++k, ++col) {
                if (only && !(*only)[e.attributes().size() + k]) continue;
                // The target may be new in this same save; its key is already allocated, even if
                // its row is written later.
                const std::int64_t target = toOneKey(o, info.toOneRels[k]);
                if (target)
                    st.bind(col, target);
                else
                    st.bindNull(col);
            }
            return foundation::okStatus();
        };

        // An unordered list changes by its added and removed rows only, so that adding one
        // member to a list of thousands costs one row, not a rewrite of the list. Rows are
        // found by target ("+owner" keeps the planner off the owner index, which would walk
        // the whole list). A member that left the list since (a merged delete) is not written.
        auto writeJoinChanges = [&](const std::string& table,
                                    const ManagedObject::Relationship& rel,
                                    std::int64_t pk) -> foundation::Status {
            // Removed rows go first. A removed member without a key was never saved, so it has no
            // row to delete.
            if (!rel.removed.empty()) {
                auto del = db.cached("DELETE FROM " + table + " WHERE target = ?2 AND +owner = ?1");
                if (!del) return db.lastError();
                for (const auto& t : rel.removed) {
                    std::int64_t tk = keyOf(t);
                    if (!tk) continue;
                    del->reset();
                    del->bind(1, pk);
                    del->bind(2, tk);
                    if (auto s = db.run(*del); !s) return s;
                }
            }
            if (rel.added.empty()) return foundation::okStatus();
            auto isMember = [&](const ManagedObjectID& t) { return rel.ids.contains(t); };
            // A row that is there already (written by another context) is not written twice.
            // Asked apart: an INSERT that selects from its own table builds a temporary
            // table each time it runs.
            auto has = db.cached("SELECT 1 FROM " + table + " WHERE target = ?2 AND +owner = ?1");
            auto ins = db.cached("INSERT INTO " + table +
                                 " (owner, target, position) VALUES (?1, ?2, ?3)");
            if (!has || !ins) return db.lastError();
            // All rows added here get the same position. That does no harm, because this path is
            // for lists without an order of their own.
            auto pos = static_cast<std::int64_t>(rel.ids.size());
            for (const auto& t : rel.added) {
                std::int64_t tk = keyOf(t);
                if (!tk || !isMember(t)) continue;
                has->reset();
                has->bind(1, pk);
                has->bind(2, tk);
                const bool present = has->step();
                // A false step may also be an error; taking it for "no such row" would lead to
                // inserting blindly.
                if (has->lastResult() != SQLITE_ROW && has->lastResult() != SQLITE_DONE)
                    return db.lastError();
                if (present) continue;
                ins->reset();
                ins->bind(1, pk);
                ins->bind(2, tk);
                ins->bind(3, pos);
                if (auto s = db.run(*ins); !s) return s;
            }
            return foundation::okStatus();
        };

        // An ordered list is brought to its new order with as few rows written as that takes,
        // against its rows as they are now (read in this transaction, so that another
        // context's earlier save is taken into account as a rewrite would take it): the rows
        // of members that left go, the longest run of members still in their order among
        // themselves keeps its rows, and the others (new or moved) get positions between
        // their neighbours'. A favourite added at the front of a list of thousands writes
        // one row, not the list. Positions only increase along the list, with gaps left
        // where a list is written whole (new, or no room left between two neighbours) so
        // that later inserts find room.
        constexpr std::int64_t kPositionGap = 1024;
        auto rewriteOrdered = [&](const std::string& table, const std::vector<std::int64_t>& want,
                                  std::int64_t pk, bool existing) -> foundation::Status {
            // For a new owner there can be no rows yet, so the delete is skipped.
            if (existing) {
                auto del = db.cached("DELETE FROM " + table + " WHERE owner = ?1");
                if (!del) return db.lastError();
                del->bind(1, pk);
                if (auto s = db.run(*del); !s) return s;
            }
            auto ins = db.cached("INSERT INTO " + table +
                                 " (owner, target, position) VALUES (?1, ?2, ?3)");
            if (!ins) return db.lastError();
            // Positions become 1024, 2048, 3072 and so on. Between two neighbours there are 1023
            // free values, enough for many inserts before the list has to be written whole again.
            std::int64_t pos = 0;
            for (std::int64_t tk : want) {
                ins->reset();
                ins->bind(1, pk);
                ins->bind(2, tk);
                ins->bind(3, pos += kPositionGap);
                if (auto s = db.run(*ins); !s) return s;
            }
            return foundation::okStatus();
        };
        // The few-edits case of an ordered list: when its members kept their order among
        // themselves and the owner's row was not saved elsewhere since it was read, the stored
        // order is the list's without its edits, and the rows of the members added and removed
        // are all a save writes, each new run placed between its neighbours' rows, whatever the
        // length of the list. Anything it cannot vouch for (a neighbour without its row, rows
        // between the neighbours, no room between them) leaves the list to the general case:
        // `handled` says which, and nothing is written before it is known.
        constexpr std::size_t kFewEdits = 16;
        auto writeOrderedEdits = [&](const std::string& table,
                                     const ManagedObject::Relationship& rel, std::int64_t pk,
                                     bool& handled) -> foundation::Status {
            handled = false;
            // More than 16 edits, or members that changed places, go to the general case. The
            // look-ups per edit would stop paying off, and the shortcut cannot express a move.
            if (rel.reordered || rel.added.size() + rel.removed.size() > kFewEdits)
                return foundation::okStatus();
            auto positionOf =
                db.cached("SELECT position FROM " + table + " WHERE target = ?2 AND +owner = ?1");
            auto between = db.cached("SELECT 1 FROM " + table +
                                     " WHERE owner = ?1 AND position > ?2 AND position < ?3");
            auto first = db.cached("SELECT min(position) FROM " + table + " WHERE owner = ?1");
            auto last = db.cached("SELECT max(position) FROM " + table + " WHERE owner = ?1");
            if (!positionOf || !between || !first || !last) return db.lastError();
            // Set by the look-ups below on an SQLite error, because their results alone cannot
            // tell an error from an absent row.
            bool failed = false;
            auto stored = [&](std::int64_t tk) -> std::optional<std::int64_t> {
                positionOf->reset();
                positionOf->bind(1, pk);
                positionOf->bind(2, tk);
                if (positionOf->step()) return positionOf->int64(0);
                if (positionOf->lastResult() != SQLITE_DONE) failed = true;
                return std::nullopt;
            };
            // Whether the list has a row between two positions (neither included).
            auto rowsBetween = [&](std::int64_t low, std::int64_t high) {
                between->reset();
                between->bind(1, pk);
                between->bind(2, low);
                between->bind(3, high);
                const bool any = between->step();
                if (!any && between->lastResult() != SQLITE_DONE) failed = true;
                return any;
            };
            // The list's first or last position.
            auto endOf = [&](sql::Statement& st) -> std::int64_t {
                // Asked only after a neighbour's row was found, so the list has at least one row
                // and a NULL is not an ordinary empty list.
                st.reset();
                st.bind(1, pk);
                if (!st.step() || st.isNull(0)) {
                    failed = true;
                    return 0;
                }
                return st.int64(0);
            };
            // The added members' places in the list, in runs of neighbours.
            std::vector<std::size_t> at;
            // Members added and since gone from the list, for instance through a merged delete,
            // need no row and are skipped.
            for (const auto& t : rel.added) {
                if (!rel.ids.contains(t)) continue;
                const auto it = std::find(rel.ids.begin(), rel.ids.end(), t);
                at.push_back(std::size_t(it - rel.ids.begin()));
            }
            std::sort(at.begin(), at.end());
            std::vector<std::pair<std::int64_t, std::int64_t>> writes;  // target, position
            // Handles one run of adjacent new members at a time: places 0, 4 and 5 form the runs
            // [0] and [4, 5]. Nothing is written in this loop; the rows are collected, so that any
            // doubt can still hand the untouched list to the general case.
            for (std::size_t r = 0; r < at.size();) {
                std::size_t e = r + 1;
                while (e < at.size() && at[e] == at[e - 1] + 1) ++e;
                const std::size_t i = at[r], end = at[e - 1] + 1;
                const std::int64_t count = std::int64_t(end - i);
                const bool hasBefore = i > 0, hasAfter = end < rel.ids.size();
                // The whole list is new, so there is no neighbour to measure from.
                if (!hasBefore && !hasAfter) return foundation::okStatus();
                std::int64_t before = 0, after = 0;
                if (hasBefore) {
                    const std::int64_t tk = keyOf(rel.ids[i - 1]);
                    auto p = tk ? stored(tk) : std::nullopt;
                    if (!p) return failed ? db.lastError() : foundation::okStatus();
                    before = *p;
                }
                if (hasAfter) {
                    const std::int64_t tk = keyOf(rel.ids[end]);
                    auto p = tk ? stored(tk) : std::nullopt;
                    if (!p) return failed ? db.lastError() : foundation::okStatus();
                    after = *p;
                }
                std::int64_t from, step;
                bool clear;
                // A row between the neighbours (or beyond the one at an end) is one this list
                // does not know of, or a removed member's: the general case sorts it out.
                if (hasBefore && hasAfter) {
                    // Between positions 5 and 7 there is 7 - 5 - 1 = 1 free value, so a run of two
                    // does not fit. Between 1024 and 2048 there are 1023.
                    if (after - before - 1 < count) return foundation::okStatus();
                    clear = !rowsBetween(before, after);
                    // Spreads the run evenly: three members between 1024 and 2048 have a step of
                    // 1024 / 4 = 256 and get 1280, 1536 and 1792.
                    step = (after - before) / (count + 1);
                    from = before + step;
                } else if (hasAfter) {
                    clear = endOf(*first) == after;
                    step = kPositionGap;
                    // Positions may go below zero: one member put before position 1024 gets 0, and
                    // the next one put before that gets -1024. Only their order matters.
                    from = after - count * kPositionGap;
                } else {
                    clear = endOf(*last) == before;
                    step = kPositionGap;
                    from = before + kPositionGap;
                }
                if (failed) return db.lastError();
                if (!clear) return foundation::okStatus();
                for (std::int64_t k = 0; k < count; ++k) {
                    const std::int64_t tk = keyOf(rel.ids[i + std::size_t(k)]);
                    if (!tk) return foundation::okStatus();
                    // A row of its own already: another context put it there.
                    if (stored(tk)) return foundation::okStatus();
                    if (failed) return db.lastError();
                    writes.emplace_back(tk, from + k * step);
                }
                r = e;
            }
            // Every run has found its place by now. From here on rows change, so a failure must be
            // returned as an error and can no longer fall back.
            handled = true;
            if (!rel.removed.empty()) {
                auto del = db.cached("DELETE FROM " + table + " WHERE target = ?2 AND +owner = ?1");
                if (!del) return db.lastError();
                // By the checks above, no row of a removed member lies between a new run's
                // neighbours, so these deletions do not disturb the positions just chosen.
                for (const auto& t : rel.removed) {
                    const std::int64_t tk = keyOf(t);
                    if (!tk) continue;
                    del->reset();
                    del->bind(1, pk);
                    del->bind(2, tk);
                    if (auto s = db.run(*del); !s) return s;
                }
            }
            if (writes.empty()) return foundation::okStatus();
            auto ins = db.cached("INSERT INTO " + table +
                                 " (owner, target, position) VALUES (?1, ?2, ?3)");
            if (!ins) return db.lastError();
            for (const auto& [tk, position] : writes) {
                ins->reset();
                ins->bind(1, pk);
                ins->bind(2, tk);
                ins->bind(3, position);
                if (auto s = db.run(*ins); !s) return s;
            }
            return foundation::okStatus();
        };
        auto writeOrderedChanges = [&](const std::string& table,
                                       const ManagedObject::Relationship& rel, std::int64_t pk,
                                       bool inStep) -> foundation::Status {
            // The shortcut relies on the stored order being the one this context read. After a
            // merge with another context's save that no longer holds, so the comparison with the
            // stored rows is made in full.
            if (inStep) {
                bool handled = false;
                if (auto s = writeOrderedEdits(table, rel, pk, handled); !s || handled) return s;
            }
            std::vector<std::int64_t> want;
            want.reserve(rel.ids.size());
            for (const auto& t : rel.ids)
                if (std::int64_t tk = keyOf(t)) want.push_back(tk);
            // The rows now: each target's rank in the stored order and its position.
            struct Row {
                std::size_t rank;
                std::int64_t position;
            };
            // Keyed by target. The rank counts the rows read before it, so it reflects the stored
            // order even if positions have gaps or are equal.
            std::unordered_map<std::int64_t, Row> rows;
            {
                auto sel = db.cached("SELECT target, position FROM " + table +
                                     " WHERE owner = ?1 ORDER BY position, rowid");
                if (!sel) return db.lastError();
                sel->bind(1, pk);
                bool duplicate = false;
                while (sel->step()) {
                    const std::int64_t target = sel->int64(0);
                    if (!rows.emplace(target, Row{rows.size(), sel->int64(1)}).second)
                        duplicate = true;
                }
                if (sel->lastResult() != SQLITE_DONE) return db.lastError();
                // A target stored twice makes ranks ambiguous, and deleting or moving by target
                // would hit both rows. Writing the list anew removes the duplicates.
                if (duplicate) return rewriteOrdered(table, want, pk, true);
            }
            // The longest run of wanted members in their stored order keeps its rows.
            std::vector<std::size_t> tails, tailAt, previous(want.size(), SIZE_MAX);
            // Finds the longest increasing sequence of stored ranks. tails[k] is the smallest rank
            // that ends a sequence of k + 1 members, and tailAt says which member that is. With A,
            // B, C, D stored and D, A, B, C wanted, the ranks are 3, 0, 1, 2; the sequence 0, 1, 2
            // keeps A, B and C, and only D is moved.
            for (std::size_t i = 0; i < want.size(); ++i) {
                auto it = rows.find(want[i]);
                if (it == rows.end()) continue;
                const std::size_t rank = it->second.rank;
                const auto at =
                    std::size_t(std::lower_bound(tails.begin(), tails.end(), rank) - tails.begin());
                if (at == tails.size()) {
                    tails.push_back(rank);
                    tailAt.push_back(i);
                } else {
                    tails[at] = rank;
                    tailAt[at] = i;
                }
                // Links a member to the one before it in the best sequence known so far, so that
                // the result can be followed back from its end.
                if (at > 0) previous[i] = tailAt[at - 1];
            }
            std::vector<char> kept(want.size(), 0);
            // Starts at the end of the longest sequence and follows the links. SIZE_MAX marks its
            // beginning, and also the case where no wanted member has a row.
            for (std::size_t i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX;
                 i = previous[i])
                kept[i] = 1;
            // New positions for the others, between their kept neighbours'.
            std::vector<std::pair<std::size_t, std::int64_t>> placed;
            for (std::size_t i = 0; i < want.size();) {
                if (kept[i]) {
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < want.size() && !kept[end]) ++end;
                const std::int64_t count = std::int64_t(end - i);
                const bool hasBefore = i > 0, hasAfter = end < want.size();
                // A run extends over all neighbouring members that were not kept, so the ones next
                // to it are kept members, and those are certain to have rows.
                const std::int64_t before = hasBefore ? rows.at(want[i - 1]).position : 0;
                const std::int64_t after = hasAfter ? rows.at(want[end]).position : 0;
                std::int64_t first, step;
                if (hasBefore && hasAfter) {
                    // No room for the run between its neighbours: the list is written whole, which
                    // opens the gaps again. Nothing has been written before this point, so nothing
                    // has to be taken back.
                    if (after - before - 1 < count) return rewriteOrdered(table, want, pk, true);
                    step = (after - before) / (count + 1);
                    first = before + step;
                } else if (hasAfter) {
                    step = kPositionGap;
                    first = after - count * kPositionGap;
                } else {
                    step = kPositionGap;
                    first = before + kPositionGap;
                }
                for (std::int64_t k = 0; k < count; ++k)
                    placed.emplace_back(i + std::size_t(k), first + k * step);
                i = end;
            }
            // Rows of members that left.
            if (rows.size() > want.size() - placed.size()) {
                // Kept members number want.size() - placed.size(). This part is reached only when
                // there are more rows than that: the surplus belongs either to moved members,
                // which are wanted and passed over, or to members that left.
                std::unordered_set<std::int64_t> wanted(want.begin(), want.end());
                auto del = db.cached("DELETE FROM " + table + " WHERE target = ?2 AND +owner = ?1");
                if (!del) return db.lastError();
                for (const auto& [target, row] : rows) {
                    if (wanted.count(target)) continue;
                    del->reset();
                    del->bind(1, pk);
                    del->bind(2, target);
                    if (auto s = db.run(*del); !s) return s;
                }
            }
            if (placed.empty()) return foundation::okStatus();
            auto move = db.cached("UPDATE " + table +
                                  " SET position = ?3 WHERE target = ?2 AND +owner = ?1");
            auto ins = db.cached("INSERT INTO " + table +
                                 " (owner, target, position) VALUES (?1, ?2, ?3)");
            if (!move || !ins) return db.lastError();
            for (const auto& [i, position] : placed) {
                // A moved member has its row updated, a new one gets a row. Both statements number
                // their parameters alike, so the binding below serves either.
                auto& st = rows.count(want[i]) ? *move : *ins;
                st.reset();
                st.bind(1, pk);
                st.bind(2, want[i]);
                st.bind(3, position);
                if (auto s = db.run(st); !s) return s;
            }
            return foundation::okStatus();
        };

        // `inStep`: the owner's row was as this context read it (no other save came between).
        auto writeJoins = [&](ManagedObject& o, std::int64_t pk, bool fresh,
                              bool inStep = false) -> foundation::Status {
            // Writes an object's join-table rows. Only the side the schema names as owner writes
            // them; the other side describes the same rows and would write them twice.
            const auto& e = *o.entity_;
            const auto& info = schema.info(e);
            for (std::size_t r = 0; r < e.relationships().size(); ++r) {
                const auto& ri = info.rels[r];
                const auto& rel = o.relationships_[r];
                if (ri.storage != RelStorage::JoinOwner || !rel.loaded || (!rel.changed && !fresh))
                    continue;
                if (fresh && rel.ids.empty()) continue;  // a new row's empty list has no rows
                if (!fresh && !ri.ordered) {
                    if (auto s = writeJoinChanges(ri.joinTable, rel, pk); !s) return s;
                    continue;
                }
                if (!fresh) {
                    if (auto s = writeOrderedChanges(ri.joinTable, rel, pk, inStep); !s)
                        return s;
                    continue;
                }
                // A new owner's list is written from scratch, ordered or not, since there are no
                // rows to compare it with.
                std::vector<std::int64_t> want;
                want.reserve(rel.ids.size());
                for (const auto& t : rel.ids)
                    if (std::int64_t tk = keyOf(t)) want.push_back(tk);
                if (auto s = rewriteOrdered(ri.joinTable, want, pk, false); !s) return s;
            }
            return foundation::okStatus();
        };

        // Inserts, with the statement looked up again only when the entity or the set of
        // written columns differs from the previous row's.
        std::string insertKey;
        sql::ScopedStatement insertStatement;
        for (std::size_t i = 0; i < inserts.size(); ++i) {
            const auto& o = inserts[i];
            std::int64_t pk = insertKeys[i];
            columnsToWrite(*o, true);
            if (!insertStatement || writtenKey != insertKey) {
                // The previous statement is given back before the next is looked up, so a run of
                // inserts holds one at a time.
                insertStatement.release();
                insertStatement = db.cachedByKey(
                    writtenKey, [&] { return schema.info(*o->entity_).insertSQLFor(written); });
                if (!insertStatement) return fail(db.lastError("insert"));
                insertKey = writtenKey;
            } else {
                insertStatement->reset();
            }
            auto& st = *insertStatement;
            // A new row starts at version 1, which is also what the object is given after the
            // commit.
            if (auto s = bindRow(st, *o, pk, 1, o->values_, &written); !s) return fail(s.error());
            if (auto s = db.run(st); !s) return fail(s.error());
            if (auto s = writeJoins(*o, pk, true); !s) return fail(s.error());
        }

        // Updates with the optimistic-locking check.
        std::vector<ManagedObjectPtr> updates;
        for (const auto& [id, obj] : updated_)
            if (obj->isUpdated()) updates.push_back(obj);
        // Written in ID order, so the result does not depend on the order of the set.
        std::sort(updates.begin(), updates.end(),
                  [](const auto& a, const auto& b) { return a->id_ < b->id_; });
        std::vector<std::int64_t> newVersions(updates.size());
        for (std::size_t u = 0; u < updates.size(); ++u) {
            auto& o = *updates[u];
            const auto& info = schema.info(*o.entity_);
            std::int64_t pk = o.id_.primaryKey();
            // An object can be edited while still a fault, for example through a relationship
            // alone. The version and the snapshot compared below come from its row, so it is read
            // first.
            o.ensureLoaded();
            columnsToWrite(o, false);
            auto st = db.cachedByKey(writtenKey, [&] { return info.updateSQLFor(written); });
            if (!st) return fail(db.lastError("update"));
            // Marks how much this save has collected before the attempt, so that a conflict can
            // take back exactly what this row added.
            const std::size_t newFilesMark = state.newFiles.size(),
                              staleMark = state.staleFiles.size(),
                              storedMark = state.storedTokens.size();
            if (auto s = bindRow(*st, o, pk, o.version_ + 1, o.values_, &written); !s)
                return fail(s.error());
            // The version check's parameter follows the last column: with 4 attributes and 2
            // to-one keys it is ?9. It carries the version as read, while ?2 carries the one to
            // store.
            st->bind(static_cast<int>(o.entity_->attributes().size() + info.toOneRels.size()) + 3,
                     o.version_);
            if (auto s = db.run(*st); !s) return fail(s.error());
            newVersions[u] = o.version_ + 1;
            // An object read at version 4 writes 5 on the condition that the row still has 4. If
            // another context saved in between, the row has 5 already, no row matches and the
            // count is 0.
            if (db.changes() == 1) {
                if (auto s = writeJoins(o, pk, false, true); !s) return fail(s.error());
                continue;
            }
            // Conflict: the row changed (or went) since we read it. The blob files this
            // attempt wrote are not named by any row, and its removals would take the files
            // that the row names now: both are undone before the merge writes its own.
            {
                std::error_code ec;
                for (std::size_t f = newFilesMark; f < state.newFiles.size(); ++f)
                    fs::remove(state.newFiles[f], ec);
                state.newFiles.resize(newFilesMark);
                state.staleFiles.resize(staleMark);
                state.storedTokens.resize(storedMark);
            }
            auto read = db.cachedByKey("R" + o.entity_->name(), [&] {
                return "SELECT " + info.selectColumns + " FROM " + info.table + " WHERE z_pk = ?1";
            });
            if (!read) return fail(db.lastError());
            read->bind(1, pk);
            bool exists = read->step();
            if (mergePolicy_ == MergePolicy::Error || !exists) {
                if (mergePolicy_ == MergePolicy::Error)
                    return fail(contextError(
                        133020, "optimistic locking failure for " + o.id_.URIRepresentation()));
                state.rolledBack.push_back(updates[u]);  // row deleted elsewhere: drop our update
                continue;
            }
            // The store's state wins as a whole: the object's edits are not written, and the
            // object is refreshed after the commit.
            if (mergePolicy_ == MergePolicy::Rollback) {
                state.rolledBack.push_back(updates[u]);
                continue;
            }
            std::int64_t dbVersion = read->int64(1);
            std::vector<Value> merged = o.values_;
            for (std::size_t i = 0; i < merged.size(); ++i) {
                std::string token;
                Value dbv =
                    readColumn(*read, static_cast<int>(i) + 2, o.entity_->attributes()[i], &token);
                const Value& snap = o.snapshotValue(i);
                // The types are compared as well, so a value that became nil or stopped being nil
                // counts as a change.
                bool storeChanged = !(dbv.type() == snap.type() && dbv == snap);
                // Take a snapshot of "a", our edit "b" and "c" in the store. When the object
                // trumps, "b" is written because we changed it. In the other property merge the
                // store's "c" wins because the store changed too. An attribute that we left alone
                // takes the store's value in both.
                bool takeStore = mergePolicy_ == MergePolicy::MergeByPropertyObjectTrump
                                     ? !o.attributeChanged(i)
                                     : storeChanged || !o.attributeChanged(i);
                // A blob never read has nothing of ours to write: the row's value stays.
                if (mergePolicy_ == MergePolicy::Overwrite) takeStore = o.hasExternalToken(i);
                if (!takeStore) {
                    // Written from memory: the file it was read from may be gone.
                    if (!o.storedTokens_.empty()) o.storedTokens_[i].clear();
                    continue;
                }
                // For entities with external storage the token has to follow the value, so that
                // the forced update names the file the row names now and not the one read earlier.
                if (hasExternal(*o.entity_)) {
                    // The row's blob file, read when asked for; or its value, kept in the row.
                    merged[i] = token.empty() ? dbv : Value();
                    o.setExternalToken(i, std::move(token));
                    o.setStoredToken(i, {});
                } else {
                    merged[i] = dbv;
                }
            }
            // To-one keys merge by the same rule: the force update below writes every column,
            // and one we did not change would otherwise put back the target we read.
            for (std::size_t k = 0; k < info.toOneRels.size(); ++k) {
                const int r = info.toOneRels[k];
                const int col = static_cast<int>(o.entity_->attributes().size() + k) + 2;
                const std::int64_t dbKey = read->isNull(col) ? 0 : read->int64(col);
                const std::int64_t snapKey = o.toOneSnapshot_[static_cast<std::size_t>(r)];
                // Compared by key, so setting a relationship back to its first target does not
                // count as an edit.
                const bool ours = toOneKey(o, r) != snapKey;
                bool takeStore = mergePolicy_ == MergePolicy::MergeByPropertyObjectTrump
                                     ? !ours
                                     : dbKey != snapKey || !ours;
                if (mergePolicy_ == MergePolicy::Overwrite) takeStore = false;
                if (!takeStore) continue;
                // The snapshot moves with the list, so the relationship no longer looks edited
                // when the row is bound.
                o.toOneSnapshot_[static_cast<std::size_t>(r)] = dbKey;
                auto& rel = o.relationships_[static_cast<std::size_t>(r)];
                rel.ids.clear();
                if (dbKey)
                    rel.ids.push_back(
                        ManagedObjectID::permanent(o.entity_->destination(r), uuid, dbKey));
                rel.loaded = true;
                rel.settled();
            }
            // Runs the select to its end, so that it does not stay open on the row while that row
            // is updated.
            while (read->step()) {
            }
            // If the values still stood for the snapshot, replacing them would lose what was last
            // read; the snapshot is therefore copied out first.
            o.keepSnapshot();
            o.values_ = merged;
            auto force =
                db.cachedByKey("V" + o.entity_->name(), [&] { return info.forceUpdateSQL; });
            if (!force) return fail(db.lastError());
            // Bound without a column selection, because this statement writes the whole row. Its
            // version follows the store's and not ours: a row found at 7 becomes 8, so a third
            // context that read 7 will notice.
            if (auto s = bindRow(*force, o, pk, dbVersion + 1, merged); !s) return fail(s.error());
            if (auto s = db.run(*force); !s) return fail(s.error());
            newVersions[u] = dbVersion + 1;
            // Called without `inStep`, as the conflict shows that someone else saved this owner
            // and may have changed its list.
            if (auto s = writeJoins(o, pk, false); !s) return fail(s.error());
        }

        // Deletes, with the join rows that name them.
        std::vector<ManagedObjectPtr> deletes;
        for (const auto& [id, obj] : deleted_) deletes.push_back(obj);
        std::sort(deletes.begin(), deletes.end(),
                  [](const auto& a, const auto& b) { return a->id_ < b->id_; });
        for (const auto& o : deletes) {
            const auto& e = *o->entity_;
            const auto& info = schema.info(e);
            std::int64_t pk = o->id_.primaryKey();
            // The object's own row, the join rows it owns, and below them the rows of other
            // entities' lists that name it as target. Otherwise a list read later would hold IDs
            // without rows.
            std::vector<std::string> sqls = {"DELETE FROM " + info.table + " WHERE z_pk = ?1"};
            for (const auto& ri : info.rels)
                if (ri.storage == RelStorage::JoinOwner)
                    sqls.push_back("DELETE FROM " + ri.joinTable + " WHERE owner = ?1");
            for (const auto& other : store_->model()->entities()) {
                const auto& oi = schema.info(other);
                for (std::size_t r = 0; r < other.relationships().size(); ++r)
                    if (oi.rels[r].storage == RelStorage::JoinOwner &&
                        other.destination(static_cast<int>(r)) == &e)
                        sqls.push_back("DELETE FROM " + oi.rels[r].joinTable +
                                       " WHERE target = ?1");
            }
            for (const auto& sqlText : sqls) {
                auto st = db.cached(sqlText);
                if (!st) return fail(db.lastError());
                st->bind(1, pk);
                if (auto s = db.run(*st); !s) return fail(s.error());
            }
            // An empty name to keep means that all blob files of the object go once the deletion
            // is committed.
            if (hasExternal(e))
                state.staleFiles.push_back({e.name() + "-" + std::to_string(pk) + "-", ""});
        }

        if (auto s = tx.commit(); !s) return fail(s.error());

        // Committed: bring the objects in step.
        if (grouped)
            saveGroup_->staleFiles.insert(saveGroup_->staleFiles.end(), state.staleFiles.begin(),
                                          state.staleFiles.end());
        else
            removeBlobFiles(store_->externalStorageDirectory(), state.staleFiles);
        for (auto& stored : state.storedTokens)
            stored.object->setStoredToken(stored.attribute, std::move(stored.token));
        // A to-one target new in this save is still named by its temporary ID when its owner
        // settles: its key comes from the new keys (an update compares against it).
        auto settle = [&](ManagedObject& o) {
            // Takes the present values as the saved state, so the object no longer counts as
            // changed.
            o.snapshot_.clear();  // the values are the snapshot now
            o.changed_.clear();
            for (std::size_t r = 0; r < o.relationships_.size(); ++r) {
                auto& rel = o.relationships_[r];
                rel.settled();
                if (!o.entity_->relationships()[r].toMany && rel.loaded)
                    o.toOneSnapshot_[r] = rel.ids.empty() ? 0 : keyOf(rel.ids[0]);
            }
        };
        // New objects take their permanent IDs, in insertion order (the order of their registry
        // entries). One that nobody holds but this save (the list here and the inserted set)
        // goes when the save returns: it is dropped rather than brought in step.
        changes->inserted.reserve(inserts.size());
        for (std::size_t i = 0; i < inserts.size(); ++i) {
            auto& o = *inserts[i];
            // The list and the inserted set account for two references, so a third means somebody
            // else still uses the object. The registry's weak pointer does not count.
            bool held = inserts[i].use_count() > 2;
            if (o.id_.isTemporaryID()) {
                ManagedObjectID id = ManagedObjectID::permanent(o.entity_, uuid, insertKeys[i]);
                // The entry leaves the registry under its temporary ID and goes back under the
                // permanent one only if the object is held; otherwise the node is dropped, which
                // also spares later purges.
                auto node = registry_.extract(o.id_);
                o.id_ = id;
                if (held && !node.empty()) {
                    node.key() = std::move(id);
                    registry_.insert(std::move(node));
                }
            }
            changes->inserted.push_back(o.id_);
            o.inserted_ = false;
            o.version_ = 1;
            if (!held) {
                o.ctx_ = nullptr;
                continue;
            }
            // Blobs written to files are read back from them when asked for.
            settle(o);
        }
        // Has to come before the pending sets are cleared, because it finds the lists to rewrite
        // by walking them. The registry was handled in the loop above.
        rekey(state.rekey, false);
        for (std::size_t u = 0; u < updates.size(); ++u) {
            auto& o = updates[u];
            if (std::find(state.rolledBack.begin(), state.rolledBack.end(), o) !=
                state.rolledBack.end())
                continue;
            changes->updated.push_back(o->id_);
            // The names of the changed properties are collected before settle wipes the flags they
            // are derived from.
            changes->changedKeys[o->id_] = o->changedKeys();
            o->version_ = newVersions[u];
            settle(*o);
        }
        for (const auto& o : deletes) {
            // The ID is noted for the observers. References still held elsewhere keep a readable
            // object, but one without a context.
            changes->deleted.push_back(o->id_);
            registry_.erase(o->id_);
            o->ctx_ = nullptr;
        }
        inserted_.clear();
        updated_.clear();
        deleted_.clear();
        insertionOrder_.clear();
        // Objects whose updates were dropped become faults again. That needs the cleared sets and
        // the finished commit, so that they are read back in the state of the store.
        for (auto& o : state.rolledBack) refreshLocked(o, false);
    }
    auto shared = std::shared_ptr<const ContextChanges>(changes);
    // Observers are not told of rows that are not committed yet. The group keeps the changes in
    // the order of the saves and posts them when it is finished.
    if (grouped) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        saveGroup_->changes.push_back(std::move(shared));
        ++saveGroup_->saves;
        return foundation::okStatus();
    }
    // Posted after this method's own hold on the lock has ended. Observers may rely on the rows
    // being committed.
    postChanges(ContextDidSaveNotification, shared);
    postChanges(ContextObjectsDidChangeNotification, shared);
    return foundation::okStatus();
}

// The changes travel as a shared_ptr to const ContextChanges inside the notification's object.
// mergeChangesFromContextDidSaveNotification casts to exactly that type, so changing it here would
// make merges ignore the notification without an error.
void ManagedObjectContext::postChanges(const char* name,
                                       std::shared_ptr<const ContextChanges> changes) {
    foundation::Notification n(name, this);
    n.object = std::move(changes);
    foundation::NotificationCenter::defaultCenter().post(n);
}

// Drops every unsaved change. New objects are detached, as there is nothing in the store for them;
// edited and deleted ones become faults that read their rows again on the next use.
void ManagedObjectContext::rollback() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("rollback");
    for (auto& [id, obj] : inserted_) {
        registry_.erase(id);
        obj->ctx_ = nullptr;
    }
    auto revert = [](ManagedObject& o) {
        if (!o.snapshot_.empty()) o.values_ = o.snapshot_;
        o.changed_.clear();
        for (auto& rel : o.relationships_) {
            // Lists are dropped instead of having their edits undone one by one, and are queried
            // again when asked for.
            rel.loaded = false;
            rel.settled();
            rel.ids.clear();
        }
        o.loaded_ = false;  // re-read, with its to-one keys
        o.deleted_ = false;
    };
    // The copies keep the objects alive while the sets are emptied. These may hold the last
    // references, since the registry's are weak.
    auto deleted = deleted_;
    auto updated = updated_;
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    insertionOrder_.clear();
    for (auto& [id, obj] : updated) revert(*obj);
    for (auto& [id, obj] : deleted) revert(*obj);
}

// Forgets all objects along with their unsaved changes. Objects still held elsewhere lose their
// context and are not brought back by it: asking for the same ID later makes another object.
void ManagedObjectContext::reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("reset");
    for (auto& [id, weak] : registry_)
        if (auto obj = weak.lock()) obj->ctx_ = nullptr;
    registry_.clear();
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    insertionOrder_.clear();
}

// Brings an object in line with the store; the caller holds the lock. Without mergeChanges, or
// when there is nothing to keep, the object turns into a fault and a pending deletion is
// withdrawn. Otherwise the row is read again underneath the edits. An unsaved object has no row
// and is left alone.
void ManagedObjectContext::refreshLocked(const ManagedObjectPtr& obj, bool mergeChanges) {
    if (!obj || obj->ctx_ != this || obj->inserted_) return;
    if (!mergeChanges || !obj->hasChanges()) {
        updated_.erase(obj->id_);
        deleted_.erase(obj->id_);
        obj->deleted_ = false;
        std::fill(obj->changed_.begin(), obj->changed_.end(), 0);
        for (auto& rel : obj->relationships_) {
            rel.loaded = false;
            rel.settled();
            rel.ids.clear();
        }
        // The old values stay in memory until the next use reads the row and replaces them.
        obj->loaded_ = false;
        return;
    }
    // Unedited lists are read anew on demand, while edited ones keep their members and their
    // recorded additions and removals.
    for (auto& rel : obj->relationships_)
        if (!rel.changed) {
            rel.loaded = false;
            rel.ids.clear();
        }
    if (!obj->loaded_) return;
    // The object has changes here, so loadRow keeps them and moves the snapshot and version to the
    // current row. The next save then passes its version check instead of running into a conflict
    // with the save just merged.
    const RowLoad loaded = loadRow(*obj);
    if (loaded == RowLoad::Missing) {
        // The row is gone: the object goes with it.
        forgetObject(obj->id_);
        // Code still holding the object can see that it is gone.
        obj->deleted_ = true;
    } else if (loaded == RowLoad::Failed) {
        obj->loaded_ = false;  // read again on the next use
    }
}

// Names the objects refused by the last save, as far as they are still registered; IDs alone are
// stored, so the list keeps no object alive.
std::vector<ManagedObjectPtr> ManagedObjectContext::objectsFailingValidation() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<ManagedObjectPtr> out;
    for (const auto& id : validationFailures_)
        if (auto obj = objectRegisteredForID(id)) out.push_back(std::move(obj));
    return out;
}

// Withdraws the changes that made the last save fail, so that the rest can be saved. Refreshing a
// refused object without merging undoes its deletion along with any edits. Returns whether there
// was anything to withdraw, which tells a caller if another save is worth trying.
bool ManagedObjectContext::discardChangesFailingValidation() {
    const auto refused = objectsFailingValidation();
    for (const auto& object : refused) {
        if (object->isInserted())
            deleteObject(object);
        else
            refreshObject(object, false);
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    validationFailures_.clear();
    return !refused.empty();
}

void ManagedObjectContext::refreshObject(const ManagedObjectPtr& obj, bool mergeChanges) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("refreshObject");
    refreshLocked(obj, mergeChanges);
}

// Takes over what another context saved: deleted objects are detached and removed from lists held
// here, updated ones are read again with local edits kept. A notification carrying anything else
// than a save's changes is ignored.
void ManagedObjectContext::mergeChangesFromContextDidSaveNotification(
    const foundation::Notification& notification) {
    checkAccess("mergeChangesFromContextDidSaveNotification");
    const auto* changes =
        std::any_cast<std::shared_ptr<const ContextChanges>>(&notification.object);
    if (!changes || !*changes) return;
    const ContextChanges& c = **changes;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!c.deleted.empty()) {
            // A set, because every member of every affected list is tested against it.
            std::unordered_set<ManagedObjectID, ManagedObjectIDHash> gone(c.deleted.begin(),
                                                                          c.deleted.end());
            std::unordered_set<const EntityDescription*> goneEntities;
            for (const auto& id : c.deleted) goneEntities.insert(id.entity());
            // A list names a deleted object only if its owner is related to it, and related
            // objects hold each other through inverses: the holders are the deleted objects'
            // own related objects, those the save nullified (among its updates), and this
            // context's unsaved edits. Only a relationship without an inverse could hide a
            // holder; then every registered object is looked at.
            bool walkRegistry = false;
            for (const auto& e : store_->model()->entities())
                for (std::size_t r = 0; r < e.relationships().size(); ++r)
                    if (e.inverseIndex(static_cast<int>(r)) < 0 &&
                        goneEntities.count(e.destination(static_cast<int>(r))))
                        walkRegistry = true;
            std::vector<ManagedObjectPtr> holders;
            auto hold = [&](const ManagedObjectID& id) {
                if (auto obj = objectRegisteredForID(id)) holders.push_back(std::move(obj));
            };
            // An object's related objects are collected before it is forgotten, while its lists
            // can still be read. Lists that were not loaded hold nothing in memory that would need
            // cleaning.
            for (const auto& id : c.deleted) {
                if (auto obj = objectRegisteredForID(id)) {
                    for (const auto& rel : obj->relationships_)
                        for (const auto& target : rel.ids) hold(target);
                    obj->deleted_ = true;
                    forgetObject(id);
                }
            }
            if (walkRegistry) {
                for (auto& [id, weak] : registry_)
                    if (auto obj = weak.lock()) holders.push_back(std::move(obj));
            } else {
                for (const auto& id : c.updated) hold(id);
                for (const auto& [id, obj] : inserted_) holders.push_back(obj);
                for (const auto& [id, obj] : updated_) holders.push_back(obj);
            }
            for (const auto& obj : holders) {
                if (gone.count(obj->id_)) continue;
                for (std::size_t r = 0; r < obj->relationships_.size(); ++r) {
                    auto& rel = obj->relationships_[r];
                    // Lists whose targets are of another entity than the deleted objects cannot
                    // contain one, so they are not searched.
                    if (rel.ids.empty() ||
                        !goneEntities.count(obj->entity_->destination(static_cast<int>(r))))
                        continue;
                    // The members are taken out without marking the relationship as changed: the
                    // other context's save has removed the rows already, so this context has
                    // nothing to write.
                    auto& ids = rel.ids.edit();
                    ids.erase(
                        std::remove_if(ids.begin(), ids.end(),
                                       [&](const ManagedObjectID& t) { return gone.count(t) > 0; }),
                        ids.end());
                }
            }
        }
        // Comes after the deletions, so that objects forgotten above are not found here and
        // refreshed for nothing.
        for (const auto& id : c.updated)
            if (auto obj = objectRegisteredForID(id)) refreshLocked(obj, true);
    }
    // Tells observers of this context, such as lists on screen, that its objects changed, passing
    // on the changes of the other context's save.
    postChanges(ContextObjectsDidChangeNotification, *changes);
}

// Checks the store, the entity and the predicate, then answers in the form the request asks for.
// Errors found here are returned before any SQL is built.
foundation::Result<FetchResult> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("executeFetchRequest");
    if (!store_) return contextError(134060, "the context has no persistent store coordinator");
    const EntityDescription* entity = store_->model()->entityNamed(request.entityName());
    if (!entity) return contextError(134070, "unknown entity '" + request.entityName() + "'");
    if (!request.predicate().isValid()) return *request.predicate().error();
    FetchResult result;
    switch (request.resultType()) {
        case FetchRequest::ResultType::Dictionary:
            return fetchDictionaries(request, *entity);
        case FetchRequest::ResultType::Count: {
            Error err;
            result.count = countForFetchRequest(request, &err);
            // NotFound is the marker for a failed count, with the reason in err; a count of no
            // rows is 0.
            if (result.count == NotFound) return err;
            return result;
        }
        case FetchRequest::ResultType::ManagedObjectID: {
            // With a batch size the keys are read alone: thousands of rows make no object.
            auto objs = fetchObjects(request, *entity, &result.objectIDs);
            if (!objs) return objs.error();
            // The IDs arrive in one of two ways: a fetch with a batch size has appended them
            // directly and returns no objects, otherwise they are taken from the objects. One of
            // the two is empty, so nothing is listed twice.
            for (const auto& o : *objs) result.objectIDs.push_back(o->id_);
            result.count = result.objectIDs.size();
            return result;
        }
        case FetchRequest::ResultType::ManagedObject: {
            auto objs = fetchObjects(request, *entity);
            if (!objs) return objs.error();
            result.objects = std::move(*objs);
            result.count = result.objects.size();
            return result;
        }
    }
    return result;
}

// Runs a fetch in SQL as far as possible and finishes it in memory where it is not. Objects
// already registered are reused, so one ID stays one object. keysOnly is used only on the path
// through fetchFaults.
foundation::Result<std::vector<ManagedObjectPtr>> ManagedObjectContext::fetchObjects(
    const FetchRequest& request, const EntityDescription& entity,
    std::vector<ManagedObjectID>* keysOnly) {
    Error err;
    auto* conn = connection(&err);
    if (!conn) return err;
    const auto& schema = store_->schema();
    const auto& info = schema.info(entity);
    const Predicate& predicate = request.predicate();
    detail::CompiledFilter filter = detail::compileFilter(predicate, entity, schema);
    std::string order;
    bool sqlOrder = detail::compileOrder(request.sortDescriptors(), entity, schema, &order);
    // Pending changes matter only if there are any, so a context without edits keeps the faster
    // path.
    bool pending = request.includesPendingChanges() &&
                   (!inserted_.empty() || !updated_.empty() || !deleted_.empty());
    // SQLite's answer is not final if unsaved edits may add or remove matches, if part of the
    // predicate could not be translated, or if the order could not. In those cases it must not
    // apply the limit either: rows cut off there could belong to the result.
    bool memoryPass = pending || filter.residual || !sqlOrder;
    // Ties of plain attribute keys are put in key order here (see TieRuns), not by SQLite.
    // Without a limit always. With a limit only where SQLite then reads the rows in the
    // keys' order from an index, as it does with the tiebreak but without the sort of each
    // run of ties that the tiebreak adds (elsewhere SQLite may pick another index, slower
    // for the request, or sorts all rows anyway): the rows are read without LIMIT up to the
    // limit and on to the end of the last run, which is put in key order and cut there.
    constexpr std::string_view kTiebreak = ", t0.z_pk";
    std::vector<int> tieColumns;
    std::string plainOrder;
    // An offset rules this out, because rows would have to be skipped before their run is in its
    // final order.
    if (sqlOrder && !memoryPass && !request.fetchOffset() && order.ends_with(kTiebreak)) {
        tieColumns = detail::TieRuns::keyColumns(request.sortDescriptors(), entity);
        plainOrder = order.substr(0, order.size() - kTiebreak.size());
    }
    if (request.fetchBatchSize() && !memoryPass)
        return fetchFaults(request, entity, filter, order, keysOnly);
    const std::size_t limit = request.fetchLimit();
    auto selectFor = [&](const std::string& tail) {
        return "SELECT " + info.selectColumnsT0 + " FROM " + info.table + " t0" + filter.joins +
               " WHERE " + filter.where + tail;
    };
    std::string tail = " ORDER BY " + (sqlOrder ? order : std::string("t0.z_pk"));
    bool sqlLimit = !memoryPass && (limit || request.fetchOffset());
    if (sqlLimit) tail += limitClause(filter);
    bool sortTies = !tieColumns.empty() && !limit;
    if (!tieColumns.empty() && limit) {
        // Asks whether dropping the tiebreak removes steps from SQLite's plan. The answer is kept
        // under a key of its own, so the two plans are not compared for each page.
        sortTies = conn->db().planOmitsStepsOf(statementKey('P', entity, filter, tail), [&] {
            return std::pair(selectFor(tail), selectFor(" ORDER BY " + plainOrder));
        });
    }
    if (sortTies) {
        tail = " ORDER BY " + plainOrder;
        sqlLimit = false;
    }
    std::optional<detail::TieRuns> ties;
    if (sortTies) ties.emplace(std::move(tieColumns));
    // Keyed by entity, filter and order: the select list is the entity's and long.
    auto st = conn->db().cachedByKey(statementKey('F', entity, filter, tail),
                                     [&] { return selectFor(tail); });
    if (!st) return conn->db().lastError("fetch " + entity.name());
    for (std::size_t i = 0; i < filter.params.size(); ++i)
        st->bind(static_cast<int>(i) + 1, filter.params[i]);
    if (sqlLimit) bindLimit(*st, filter, limit, request.fetchOffset());
    std::vector<ManagedObjectPtr> out;
    std::unordered_map<ManagedObjectID, bool, ManagedObjectIDHash> seen;
    const std::string_view uuid = store_->identifier();
    std::size_t runStart = 0;
    // Puts the run of equal sort keys that began at runStart in primary-key order, giving the same
    // result as the dropped tiebreak, and starts the next run behind it.
    auto sortRun = [&] {
        if (out.size() - runStart > 1)
            std::sort(out.begin() + static_cast<std::ptrdiff_t>(runStart), out.end(),
                      [](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
                          return a->id_.primaryKey() < b->id_.primaryKey();
                      });
        runStart = out.size();
    };
    bool stopped = false;
    while (st->step()) {
        // With a limit of 3 and the sort values 1, 1, 2, 2, 2, 3, reading goes on past the third
        // row until the value 3 appears. The run of twos is then complete, gets sorted, and is cut
        // to leave three rows.
        if (ties && !ties->continuesRun(*st)) {
            // Past the limit the first row of another run ends the read.
            if (limit && out.size() >= limit) {
                stopped = true;
                break;
            }
            sortRun();
        }
        ManagedObjectID id = ManagedObjectID::permanent(&entity, uuid, st->int64(0));
        // A single look-up finds the entry or makes an empty one. An entry whose object is gone is
        // treated like a new one and filled again.
        auto slot = registry_.try_emplace(id).first;
        ManagedObjectPtr obj = slot->second.lock();
        if (!obj) {
            obj = ObjectAccess::make(&entity, id, this);
            slot->second = obj;
        }
        // An object that is loaded keeps its values, even if the row has changed since; refreshing
        // is a separate step.
        if (!obj->loaded_) applyRow(*obj, st.get(), false);
        if (pending) {
            if (obj->deleted_) continue;
            seen[id] = true;
        }
        out.push_back(std::move(obj));
    }
    // Stopping on purpose leaves the statement in the middle of its rows, so the last result is
    // checked only when the loop ended by itself.
    if (!stopped && st->lastResult() != SQLITE_DONE)
        return conn->db().lastError("fetch " + entity.name());
    if (ties) {
        sortRun();
        if (limit && out.size() > limit) out.resize(limit);
    }
    if (!memoryPass) return out;

    std::vector<EqualityTerm> terms;
    // True when the collected terms say everything the predicate does, also when there is no
    // predicate at all; passing them is then a full match.
    const bool equalityOnly =
        !predicate.node() ||
        collectEqualityTerms(*predicate.node(), predicate.arguments(), entity, terms);
    // Tests an object in memory, on the cheap terms first. Objects not loaded, and attributes
    // whose blob is still in a file, go to the evaluator, which reads them properly.
    auto matches = [&](const ManagedObject& o) {
        if (!o.loaded_) return predicate.evaluateWithObject(o);
        for (const auto& t : terms) {
            // A blob still in its file is read through the general path.
            if (o.hasExternalToken(t.attribute)) return predicate.evaluateWithObject(o);
            if (!detail::scalarsEqual(o.values_[t.attribute], *t.value, t.flags)) return false;
        }
        return equalityOnly || predicate.evaluateWithObject(o);
    };
    std::vector<ManagedObjectPtr> candidates;
    candidates.reserve(out.size());
    for (auto& o : out) {
        // SQL has already judged the saved state, so only a partly translated predicate or an
        // edited object calls for another test.
        bool recheck = filter.residual || (pending && o->hasChanges());
        if (!recheck || matches(*o)) candidates.push_back(std::move(o));
    }
    if (pending) {
        // The sort below ends on the object ID, a total order: the walk's order is free.
        for (const auto& [id, o] : inserted_) {
            if (o->entity_ != &entity) continue;
            if (matches(*o)) candidates.push_back(o);
        }
        // An edit can make an object match although its stored row does not, so edited objects
        // missing from the rows are tested as well. Those the query returned are in `seen` and
        // have been judged already.
        for (const auto& [id, o] : updated_) {
            if (o->entity_ != &entity || seen.count(id) || o->deleted_) continue;
            if (matches(*o)) candidates.push_back(o);
        }
    }
    const auto& sorts = request.sortDescriptors();
    // The descriptors decide in turn, and the ID settles what they leave equal, so paging through
    // equal keys does not repeat or skip objects.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
                         for (const auto& s : sorts) {
                             int c = s.compareObjects(*a, *b);
                             if (c) return c < 0;
                         }
                         return a->id_ < b->id_;
                     });
    // Both ends are held within the list. Of 10 candidates, offset 8 with limit 5 gives the last
    // two, and offset 12 gives an empty result.
    std::size_t offset = std::min(request.fetchOffset(), candidates.size());
    std::size_t end = request.fetchLimit()
                          ? std::min(candidates.size(), offset + request.fetchLimit())
                          : candidates.size();
    return std::vector<ManagedObjectPtr>(candidates.begin() + static_cast<std::ptrdiff_t>(offset),
                                         candidates.begin() + static_cast<std::ptrdiff_t>(end));
}

// Answers a fetch that has a batch size by reading only the keys. Each unread object becomes a
// fault that knows its place in the result, and loadBatch fills them a window at a time. With
// keysOnly set, no object is made at all.
foundation::Result<std::vector<ManagedObjectPtr>> ManagedObjectContext::fetchFaults(
    const FetchRequest& request, const EntityDescription& entity,
    const detail::CompiledFilter& filter, const std::string& order,
    std::vector<ManagedObjectID>* keysOnly) {
    Error err;
    auto* conn = connection(&err);
    if (!conn) return err;
    const auto& info = store_->schema().info(entity);
    // A joined destination (a podcast's episodes by its subdomain) may be several rows for
    // SQLite, which then sorts every row it reads. Looked up first, it is mostly one row:
    // its key in place of the join lets SQLite walk an index of the foreign key and the
    // sort keys in order.
    std::optional<detail::CompiledFilter> keyed;
    if (filter.joined.size() == 1 && !filter.residual) {
        const auto& join = filter.joined.front();
        auto dest = conn->db().cachedByKey("J" + join.keysSelect, [&] { return join.keysSelect; });
        if (dest) {
            // The destination query takes the filter's leading parameters, so only as many as it
            // declares are bound.
            const int bound = sqlite3_bind_parameter_count(dest->handle());
            for (int i = 0; i < bound && i < static_cast<int>(filter.params.size()); ++i)
                dest->bind(i + 1, filter.params[static_cast<std::size_t>(i)]);
            std::vector<std::int64_t> keys;
            while (keys.size() < 2 && dest->step()) keys.push_back(dest->int64(0));
            // Two keys are enough to know that the join cannot be replaced, so reading stops
            // there. With fewer, the statement must have reached its end; after an error the query
            // falls back to the join.
            const bool complete = keys.size() == 2 || dest->lastResult() == SQLITE_DONE;
            // No destination: the join matches no row.
            if (complete && keys.empty()) return std::vector<ManagedObjectPtr>{};
            if (complete && keys.size() == 1) keyed = detail::withJoinedKey(filter, keys.front());
        }
    }
    // From here on the filter in use decides the SQL, the cache key and the parameter numbers
    // together, because replacing the join may change all three.
    const detail::CompiledFilter& use = keyed ? *keyed : filter;
    // The order ends on the key, a total order: the same rows in the same order as a full read.
    std::string tail = " ORDER BY " + order;
    const bool sqlLimit = request.fetchLimit() || request.fetchOffset();
    if (sqlLimit) tail += limitClause(use);
    auto st = conn->db().cachedByKey(statementKey('K', entity, use, tail), [&] {
        return "SELECT t0.z_pk FROM " + info.table + " t0" + use.joins + " WHERE " + use.where +
               tail;
    });
    if (!st) return conn->db().lastError("fetch " + entity.name());
    for (std::size_t i = 0; i < use.params.size(); ++i)
        st->bind(static_cast<int>(i) + 1, use.params[i]);
    if (sqlLimit) bindLimit(*st, use, request.fetchLimit(), request.fetchOffset());
    auto batch = std::make_shared<detail::FaultBatch>();
    batch->size = request.fetchBatchSize();
    std::vector<ManagedObjectPtr> out;
    const std::string_view uuid = store_->identifier();
    while (st->step()) {
        const std::int64_t pk = st->int64(0);
        ManagedObjectID id = ManagedObjectID::permanent(&entity, uuid, pk);
        if (keysOnly) {
            keysOnly->push_back(std::move(id));
            continue;
        }
        auto slot = registry_.try_emplace(id).first;
        ManagedObjectPtr obj = slot->second.lock();
        if (!obj) {
            obj = ObjectAccess::make(&entity, std::move(id), this);
            slot->second = obj;
        }
        // A loaded object needs no batch. A fault waiting in an earlier batch moves to this one,
        // whose neighbours are the ones about to be read.
        if (!obj->loaded_) {
            obj->batch_ = batch;
            obj->batchIndex_ = batch->keys.size();
        }
        // Appended for loaded objects too, so that positions in the batch match positions in the
        // result.
        batch->keys.push_back(pk);
        out.push_back(std::move(obj));
    }
    if (st->lastResult() != SQLITE_DONE) return conn->db().lastError("fetch " + entity.name());
    return out;
}

// Counts in SQL where that gives the full answer, and otherwise runs the fetch and counts its
// objects. Failures are logged and returned as NotFound, with the reason in *error when asked for.
std::size_t ManagedObjectContext::countForFetchRequest(const FetchRequest& request, Error* error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkAccess("countForFetchRequest");
    auto failWith = [&](Error e) {
        managedObjectContextLog().error("count failed: " + e.message);
        if (error) *error = std::move(e);
        return NotFound;
    };
    if (!store_)
        return failWith(contextError(134060, "the context has no persistent store coordinator"));
    const EntityDescription* entity = store_->model()->entityNamed(request.entityName());
    if (!entity)
        return failWith(contextError(134070, "unknown entity '" + request.entityName() + "'"));
    if (!request.predicate().isValid()) return failWith(*request.predicate().error());
    Error err;
    auto* conn = connection(&err);
    if (!conn) return failWith(err);
    detail::CompiledFilter filter =
        detail::compileFilter(request.predicate(), *entity, store_->schema());
    bool pending = request.includesPendingChanges() &&
                   (!inserted_.empty() || !updated_.empty() || !deleted_.empty());
    if (pending || filter.residual) {
        FetchRequest copy = request;
        // The number does not depend on the order, so sorting is left out. The copy keeps the
        // limit and offset, which fetchObjects applies.
        copy.setSortDescriptors({});
        auto objs = fetchObjects(copy, *entity);
        if (!objs) return failWith(objs.error());
        return objs->size();
    }
    const auto& info = store_->schema().info(*entity);
    auto st = conn->db().cachedByKey(statementKey('C', *entity, filter, {}), [&] {
        return "SELECT COUNT(*) FROM " + info.table + " t0" + filter.joins + " WHERE " +
               filter.where;
    });
    if (!st) return failWith(conn->db().lastError("count " + entity->name()));
    for (std::size_t i = 0; i < filter.params.size(); ++i)
        st->bind(static_cast<int>(i) + 1, filter.params[i]);
    if (!st->step()) return failWith(conn->db().lastError("count " + entity->name()));
    auto n = static_cast<std::size_t>(st->int64(0));
    // Runs the statement to its end, so that it does not stay open in the cache.
    while (st->step()) {
    }
    // Applied to the total, since a LIMIT on a COUNT query would limit its single result row. With
    // 100 matches, offset 95 leaves 5, and a limit of 3 makes it 3. An offset past the end gives
    // 0, where an unsigned subtraction would wrap round.
    n = n > request.fetchOffset() ? n - request.fetchOffset() : 0;
    if (request.fetchLimit()) n = std::min(n, request.fetchLimit());
    return n;
}

// Reads chosen columns or aggregates straight into dictionaries, without making objects. It looks
// at the store's rows only, so pending edits of this context do not show in the result.
foundation::Result<FetchResult> ManagedObjectContext::fetchDictionaries(
    const FetchRequest& request, const EntityDescription& entity) {
    Error err;
    auto* conn = connection(&err);
    if (!conn) return err;
    const auto& schema = store_->schema();
    const auto& info = schema.info(entity);
    detail::CompiledFilter filter = detail::compileFilter(request.predicate(), entity, schema);
    // The attribute a key path ends on, for typing the column values.
    auto attributeOf = [&](const std::string& keyPath) -> const AttributeDescription* {
        const EntityDescription* e = &entity;
        auto parts = detail::splitKeyPath(keyPath);
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // The steps before the last have to be relationships; a path through anything else has
            // no attribute to give the column its type.
            int r = e->relationshipIndex(parts[i]);
            if (r < 0) return nullptr;
            e = e->destination(r);
        }
        return e->attributeNamed(parts.back());
    };
    struct Column {
        std::string name;
        std::string expr;
        const AttributeDescription* attr = nullptr;
        // Empty for a plain property; otherwise the function's name as the request gave it.
        std::string function;
        ExpressionResultType resultType = ExpressionResultType::Undefined;
    };
    std::vector<Column> columns;
    for (const auto& p : request.propertiesToFetch()) {
        // Compiling the path may add nothing usable; an empty expression means that the property
        // cannot be fetched, and the request fails.
        Column c{p, detail::compileKeyPath(p, entity, schema), attributeOf(p), "",
                 ExpressionResultType::Undefined};
        if (c.expr.empty()) return contextError(134070, "cannot fetch property '" + p + "'");
        columns.push_back(c);
    }
    for (const auto& x : request.expressionsToFetch()) {
        // Only these functions are accepted. The SQL text takes its function name from this table
        // and not from the request.
        static const std::map<std::string, std::string> functions = {{"max:", "max"},
                                                                     {"min:", "min"},
                                                                     {"sum:", "sum"},
                                                                     {"count:", "count"},
                                                                     {"average:", "avg"}};
        auto f = functions.find(x.function);
        std::string expr = detail::compileKeyPath(x.keyPath, entity, schema);
        if (f == functions.end() || expr.empty())
            return contextError(134070,
                                "cannot compute '" + x.function + "' of '" + x.keyPath + "'");
        columns.push_back({x.name, f->second + "(" + expr + ")", attributeOf(x.keyPath), x.function,
                           x.resultType});
    }
    if (columns.empty())
        for (const auto& a : entity.attributes())
            if (!(a.type == AttributeType::Binary && a.allowsExternalBinaryDataStorage))
                columns.push_back({a.name, "t0." + detail::quote(a.name), &a, "",
                                   ExpressionResultType::Undefined});
    // The part of a predicate that SQL cannot test would need objects to test it on, and this path
    // has none.
    if (filter.residual)
        return contextError(134070, "the predicate cannot be used with dictionary results: " +
                                        request.predicate().predicateFormat());
    bool aggregate = !request.expressionsToFetch().empty();
    std::string sql =
        std::string("SELECT ") + (request.returnsDistinctResults() ? "DISTINCT " : "");
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i].expr;
    sql += " FROM " + info.table + " t0" + filter.joins + " WHERE " + filter.where;
    std::string order;
    if (!aggregate && detail::compileOrder(request.sortDescriptors(), entity, schema, &order)) {
        if (request.returnsDistinctResults()) {
            // DISTINCT keeps the first row of each value in key order.
            sql = "SELECT " + std::string("");
            // Rows are numbered in the requested order, grouped by their columns, and the groups
            // sorted by their lowest number. For the values b, a, b numbered 1, 2, 3 the group b
            // has 1 and a has 2, so the result is b, a. The key's place in the order does not make
            // equal values distinct, because it is not among the grouped columns.
            std::string inner = "SELECT ";
            for (std::size_t i = 0; i < columns.size(); ++i)
                inner += (i ? ", " : "") + columns[i].expr + " AS c" + std::to_string(i);
            inner += ", ROW_NUMBER() OVER (ORDER BY " + order + ") AS z_rn FROM " + info.table +
                     " t0" + filter.joins + " WHERE " + filter.where;
            std::string cols;
            for (std::size_t i = 0; i < columns.size(); ++i)
                cols += (i ? ", " : "") + std::string("c") + std::to_string(i);
            sql =
                "SELECT " + cols + " FROM (" + inner + ") GROUP BY " + cols + " ORDER BY MIN(z_rn)";
        } else {
            sql += " ORDER BY " + order;
        }
    }
    if (request.fetchLimit()) sql += limitClause(filter);
    auto st = conn->db().cached(sql);
    if (!st) return conn->db().lastError("fetch " + entity.name());
    for (std::size_t i = 0; i < filter.params.size(); ++i)
        st->bind(static_cast<int>(i) + 1, filter.params[i]);
    if (request.fetchLimit()) bindLimit(*st, filter, request.fetchLimit(), request.fetchOffset());
    FetchResult result;
    while (st->step()) {
        foundation::Dictionary row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& c = columns[i];
            Value v;
            int col = static_cast<int>(i);
            // A count is a number whatever the type of the attribute counted, so this is decided
            // before the attribute's type is looked at. An explicit date result comes next, since
            // an aggregate of dates arrives as plain seconds.
            if (c.function == "count:")
                v = Value(static_cast<long long>(st->int64(col)));
            else if (c.resultType == ExpressionResultType::Date && !st->isNull(col))
                v = Value(foundation::Date::fromTimeIntervalSince1970(st->real(col)));
            else if (c.attr)
                v = readColumn(*st, col, *c.attr, nullptr);
            else
                v = st->value(col);
            // A nil value leaves its key out of the dictionary, so readers have to expect missing
            // keys.
            if (!v.isNil()) row[c.name] = v;
        }
        // An aggregate over no rows gives nothing.
        if (aggregate && row.empty()) continue;
        result.dictionaries.push_back(Value(std::move(row)));
    }
    // Checked after the loop because a read that broke off ends it in the same way as a complete
    // one; the partial rows are then not returned.
    if (st->lastResult() != SQLITE_DONE) return conn->db().lastError("fetch " + entity.name());
    result.count = result.dictionaries.size();
    return result;
}

}  // namespace store
