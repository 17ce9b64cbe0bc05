#pragma once
// Keeps the result of a fetch request current in its context: the fetched objects in
// order, split into sections by a key path (or a derived value), and reports each
// change after saves and merges in the context without fetching again.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"
#include "store/FetchRequest.h"
#include "store/FetchedResultsControllerDelegate.h"
#include "store/FetchedResultsSectionInfo.h"

namespace store {

class ManagedObjectContext;
struct ContextChanges;

class FetchedResultsController {
public:
    // cacheName is accepted and unused (no on-disk section cache).
    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                             std::string sectionNameKeyPath = {}, std::string cacheName = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    // A derived section name in place of the key path's value.
    void setSectionNameProvider(std::function<std::string(const ManagedObject&)> provider);
    void setDelegate(FetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }
    FetchedResultsControllerDelegate* delegate() const { return delegate_; }

    // With a batch size and no sections the fetch reads the rows' keys only: an object is
    // made when its batch is first asked for by index path; asking for all the fetched
    // objects or the sections makes every one.
    foundation::Status performFetch();
    const std::vector<ManagedObjectPtr>& fetchedObjects() const;
    const std::vector<FetchedResultsSectionInfo>& sections() const;
    // Counts without making the objects.
    std::size_t numberOfSections() const;
    std::size_t numberOfObjectsInSection(std::size_t section) const;
    ManagedObjectPtr objectAtIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObjectPtr& object) const;

private:
    void makeAll() const;
    void contextDidChange(const ContextChanges& changes);
    // Whether the changes can move no row into, out of or within a limited list.
    bool keepsRowsInPlace(const ContextChanges& changes) const;
    void rebuildSections();
    std::string sectionName(const ManagedObject& object) const;
    bool before(const ManagedObjectPtr& a, const ManagedObjectPtr& b) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string sectionNameKeyPath_;
    std::function<std::string(const ManagedObject&)> sectionNameProvider_;
    FetchedResultsControllerDelegate* delegate_ = nullptr;
    // Made on demand while `keys_` holds the fetch's IDs (keys-only fetch); then `made_`
    // holds one slot per key, empty until its batch is made.
    mutable std::vector<ManagedObjectID> keys_;
    mutable std::vector<ManagedObjectPtr> made_;
    mutable bool keysOnly_ = false;
    mutable std::vector<ManagedObjectPtr> objects_;
    mutable std::vector<FetchedResultsSectionInfo> sections_;
    std::vector<std::size_t> sectionStarts_;
    foundation::NotificationCenter::ObserverToken token_;
};

}  // namespace store
