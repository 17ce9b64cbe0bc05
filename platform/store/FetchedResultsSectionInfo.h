#pragma once
// One section of a fetched-results controller.
#include <memory>
#include <string>
#include <vector>

namespace store {

class ManagedObject;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

struct FetchedResultsSectionInfo {
    std::string name;
    std::vector<ManagedObjectPtr> objects;
    std::size_t numberOfObjects() const { return objects.size(); }
};

}  // namespace store
