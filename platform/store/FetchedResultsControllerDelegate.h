#pragma once
// Callbacks of a fetched-results controller after saves and merges in its context:
// will change, each section and object change, did change.
#include <cstddef>
#include <memory>
#include <optional>

namespace store {

class FetchedResultsController;
class ManagedObject;
struct FetchedResultsSectionInfo;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const IndexPath& o) const { return section == o.section && row == o.row; }
    bool operator!=(const IndexPath& o) const { return !(*this == o); }
};

// The platform's change types.
enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&,
                                            const FetchedResultsSectionInfo&,
                                            std::size_t /*sectionIndex*/,
                                            FetchedResultsChangeType) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const ManagedObjectPtr&,
                                           std::optional<IndexPath> /*indexPath*/,
                                           FetchedResultsChangeType,
                                           std::optional<IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

}  // namespace store
