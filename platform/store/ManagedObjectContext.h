#pragma once
// A scratch pad of managed objects over a Store: one object per ID, the inserted,
// updated and deleted sets, saves in one transaction, merges of other contexts' saves.
// A main-queue context runs its perform blocks on the main run loop, a private-queue
// context on its own serial queue; performAndWait runs inline under the context's
// recursive lock (re-entrant, and nestable across contexts).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Result.h"
#include "store/ContextChanges.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectID.h"
#include "store/MergePolicy.h"

namespace foundation::dispatch {
class SerialQueue;
}

namespace store {

class Store;
namespace detail {
class Connection;
struct CompiledFilter;
}  // namespace detail

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy p) { mergePolicy_ = p; }
    const std::shared_ptr<Store>& persistentStoreCoordinator() const { return store_; }
    void setPersistentStoreCoordinator(std::shared_ptr<Store> store);

    // Queues the block on the context's queue.
    void perform(std::function<void()> block);
    // Runs the block now on the calling thread, holding the context's lock.
    void performAndWait(const std::function<void()>& block);
    // Like performAndWait, inside one write transaction (a bulk import's batch, a look-up
    // that creates what it misses): the block's fetches read in it and its saves commit with
    // it when the outermost block ends (or earlier, when another context of this thread uses
    // the store, or at the start of a later such block once many saves are grouped); their
    // notifications follow that commit, in order. Other connections cannot write meanwhile:
    // a look-up of the same key elsewhere waits for the commit and then finds the row.
    void performAndWaitInOneTransaction(const std::function<void()>& block);
    // Whether this context holds the store's write transaction open now (see above): its
    // fetches see every committed row and nobody else writes until it commits.
    bool holdsWriteTransaction() const;

    // A new object of the entity, with default values; nullptr for an unknown entity.
    ManagedObjectPtr insertNewObjectForEntityForName(std::string_view entityName);
    // Marks for deletion and applies the delete rules (nullify, cascade; deny at save).
    void deleteObject(const ManagedObjectPtr& object);

    foundation::Result<FetchResult> executeFetchRequest(const FetchRequest& request);
    // Number of matches, or NotFound on error (with the error in *error when given).
    std::size_t countForFetchRequest(const FetchRequest& request,
                                     foundation::Error* error = nullptr);

    // The registered object, or a fault for the ID (its row is read on first access).
    ManagedObjectPtr objectWithID(const ManagedObjectID& id);
    // The object with its row read; an error when the row does not exist.
    foundation::Result<ManagedObjectPtr> existingObjectWithID(const ManagedObjectID& id);
    // Registered object or nullptr, without touching the store.
    ManagedObjectPtr objectRegisteredForID(const ManagedObjectID& id) const;
    foundation::Status obtainPermanentIDsForObjects(const std::vector<ManagedObjectPtr>& objects);

    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;
    // Whether a delete is pending: only then is a registered object deleted.
    bool hasDeletedObjects() const;
    std::vector<ManagedObjectPtr> registeredObjects() const;

    // Writes all changes in one transaction. On error the context keeps its changes. Steps
    // saved before it in a caller's block (see saveInCallerBatch) commit first, also when
    // there is nothing new to write; inside performAndWaitInOneTransaction they all commit
    // at the block's end.
    foundation::Status save();
    // A save for a step of a caller's batch (a look-up that creates what it misses): inside
    // a caller's block (a nested performAndWait or perform), a small save joins the block's
    // save group, whose commit waits for the block's end, the next plain save, a use of the
    // store by another context of this thread, or a bound on the saves grouped; its
    // notifications follow that commit, in order. Anywhere else it is a plain save.
    foundation::Status saveInCallerBatch();
    // Whether a save failed on a validation rule (the change itself is refused).
    static bool isValidationError(const foundation::Error& error) {
        return error.domain == "store" && error.code >= 1550 && error.code < 1680;
    }
    // The objects whose changes the last save refused on a validation rule; empty after
    // any other outcome. Dropping just their changes lets the rest be saved.
    std::vector<ManagedObjectPtr> objectsFailingValidation() const;
    // Drops just those objects' changes (an inserted one goes, the others are read again
    // from the store), so that the other edits can be saved; false when none was named.
    bool discardChangesFailingValidation();
    // Drops all unsaved changes.
    void rollback();
    // Forgets every registered object.
    void reset();
    // Re-reads the object's row; with mergeChanges its pending changes stay on top,
    // otherwise they are dropped.
    void refreshObject(const ManagedObjectPtr& object, bool mergeChanges);
    // Brings another context's save into this one (call on this context's queue).
    void mergeChangesFromContextDidSaveNotification(const foundation::Notification& notification);

    // One attribute of each object, in the order of the IDs, without making the objects: a
    // registered object that is read gives its value (its unsaved change included), the
    // others are read from their rows, many in one statement. Null for an ID without a row or
    // a key that is not an attribute. For lists of thousands whose members are not used
    // otherwise (their names written out, say).
    std::vector<foundation::Value> valuesForKey(const std::vector<ManagedObjectID>& ids,
                                                std::string_view key);

    // Internal (used by ManagedObject and the fetch machinery).
    void fulfillFault(ManagedObject& object);
    void loadRelationship(ManagedObject& object, int rel);
    // The live objects for the IDs, in order; faults among them are read a batch at a time.
    std::vector<ManagedObjectPtr> objectsWithIDs(const std::vector<ManagedObjectID>& ids);
    void objectDidChange(ManagedObject& object);
    foundation::Result<foundation::Data> readExternalBlob(const ManagedObject& object,
                                                          int attribute);
    // The size of the object's unread external blob by stat (0 and logged when its file
    // is gone); the file is not read.
    std::int64_t externalBlobLength(const ManagedObject& object, int attribute);
    // External blob files read in this process (diagnostics and tests).
    static std::uint64_t externalBlobReadCount();
    // Private-queue contexts made in this process, each with its own worker (diagnostics and
    // tests).
    static std::uint64_t privateContextsCreated();
    std::recursive_mutex& lock() const { return mutex_; }

    // Debug check of the threading contract: a context is used inside its perform or
    // performAndWait blocks (a main-queue context also anywhere on the main thread). A use
    // outside them is counted and the first one per context is logged as a fault with the
    // method's name. On by default in debug builds, off in release builds.
    static void setConcurrencyDebugEnabled(bool enabled);
    static bool concurrencyDebugEnabled();
    // Uses outside the contract that the check has seen.
    std::size_t concurrencyViolationCount() const { return violations_.load(); }
    // Statements the context's connection keeps prepared for reuse (diagnostics); 0 before
    // its first read or write.
    std::size_t cachedStatementCount() const;

private:
    explicit ManagedObjectContext(ConcurrencyType type);
    struct SaveState;
    // The open save group has grouped enough saves, or held the write lock long enough.
    bool saveGroupIsDue() const;
    struct SaveGroup;
    class PerformDepth;

    // Missing: the row is gone. Failed: the store could not be read (busy, I/O); the object
    // is kept as it was, to be read again on its next use.
    enum class RowLoad { Loaded, Missing, Failed };
    RowLoad loadRow(ManagedObject& object);
    // Loads the rows of the fault's batch that are still faults, the fault's own among them.
    RowLoad loadBatch(ManagedObject& object);
    void rekey(const std::unordered_map<ManagedObjectID, ManagedObjectID, ManagedObjectIDHash>& map,
               bool registryAndInserted = true);
    void purgeRegistry();
    detail::Connection* connection(foundation::Error* error = nullptr);
    void applyRow(ManagedObject& object, void* statement, bool keepChanges);
    void cascadeDelete(const ManagedObjectPtr& object);
    void forgetObject(const ManagedObjectID& id);
    void refreshLocked(const ManagedObjectPtr& object, bool mergeChanges);
    void checkAccess(const char* method) const;
    void postChanges(const char* name, std::shared_ptr<const ContextChanges> changes);
    // With `keysOnly`, a fetch with a batch size read by keys alone puts the IDs there and
    // makes no object (the answer is then empty); any other fetch ignores it.
    foundation::Result<std::vector<ManagedObjectPtr>> fetchObjects(
        const FetchRequest& request, const EntityDescription& entity,
        std::vector<ManagedObjectID>* keysOnly = nullptr);
    // A fetch with a batch size: the rows' keys only, each object a fault loaded by batch
    // (or, with `keysOnly`, just the IDs).
    foundation::Result<std::vector<ManagedObjectPtr>> fetchFaults(
        const FetchRequest& request, const EntityDescription& entity,
        const detail::CompiledFilter& filter, const std::string& order,
        std::vector<ManagedObjectID>* keysOnly = nullptr);
    foundation::Result<FetchResult> fetchDictionaries(const FetchRequest& request,
                                                      const EntityDescription& entity);

    ConcurrencyType type_;
    std::string name_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    std::shared_ptr<Store> store_;
    std::unique_ptr<detail::Connection> connection_;
    std::unique_ptr<foundation::dispatch::SerialQueue> queue_;
    mutable std::recursive_mutex mutex_;
    // The thread running one of this context's blocks (a per-thread token), or null.
    std::atomic<const void*> performer_{nullptr};
    mutable std::atomic<std::size_t> violations_{0};
    std::vector<ManagedObjectID> validationFailures_;
    std::unordered_map<ManagedObjectID, std::weak_ptr<ManagedObject>, ManagedObjectIDHash>
        registry_;
    std::unordered_map<ManagedObjectID, ManagedObjectPtr, ManagedObjectIDHash> inserted_;
    std::unordered_map<ManagedObjectID, ManagedObjectPtr, ManagedObjectIDHash> updated_;
    std::unordered_map<ManagedObjectID, ManagedObjectPtr, ManagedObjectIDHash> deleted_;
    std::vector<ManagedObjectID> insertionOrder_;
    // Registry size at which expired entries are swept next (doubles with live objects).
    std::size_t nextPurge_ = 4096;

    // Small saves made inside a caller's block (a look-up that saves, called in a loop) share
    // one write transaction, committed when the context's outermost block ends, before any
    // other context of the thread reads or writes, or after a bounded number of saves; their
    // notifications are posted in order once the block ends.
    foundation::Status saveChanges(bool mayJoinGroup);
    foundation::Status openSaveGroup();
    void commitSaveGroup();
    void finishSaveGroup();
    int performDepth_ = 0;
    int oneTransactionDepth_ = 0;
    std::unique_ptr<SaveGroup> saveGroup_;
};

}  // namespace store
