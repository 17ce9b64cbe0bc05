#pragma once
// What a save or a merge changed: carried as Notification::object of the context
// notifications.
#include <map>
#include <string>
#include <vector>

#include "store/ManagedObjectID.h"

namespace store {

struct ContextChanges {
    std::vector<ManagedObjectID> inserted;
    std::vector<ManagedObjectID> updated;
    std::vector<ManagedObjectID> deleted;
    // Changed keys of each updated object (attributes and relationships).
    std::map<ManagedObjectID, std::vector<std::string>> changedKeys;

    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

// Notification names posted by contexts (sender: the context).
inline constexpr const char* ContextDidSaveNotification =
    "NSManagedObjectContextDidSaveNotification";
inline constexpr const char* ContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";

}  // namespace store
