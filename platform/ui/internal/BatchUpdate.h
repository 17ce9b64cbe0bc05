#pragma once
// The changes of one batch update of a sectioned list (tables and collections share it):
// checked against the counts before and after, and turned into where each new row comes
// from, so cells, measured sizes and the selection follow their rows.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/IndexPath.h"

namespace ui {

class BatchUpdate {
public:
    // Deletes, reloads and move sources are old index paths; inserts and move
    // destinations are new ones (the platform's rule).
    std::vector<IndexPath> insertRows, deleteRows, reloadRows;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
    std::vector<long> insertSections, deleteSections, reloadSections;

    struct Origin {
        std::optional<IndexPath> old;  // none: inserted
        bool fresh = true;             // its content is asked for again
    };
    struct Mapping {
        std::string error;                         // empty when the update is consistent
        std::vector<std::vector<Origin>> origins;  // per new section, per new row
        std::vector<long> newSectionOfOld;         // -1: deleted
        std::map<IndexPath, IndexPath> newOfOld;   // rows that survive
        std::set<IndexPath> reloaded;              // old rows whose content is asked again
        bool ok() const { return error.empty(); }
        std::set<IndexPath> mapSelection(const std::set<IndexPath>& selected) const;
    };

    // `before` and `after` are the row counts per section; `noun` names a row in messages.
    Mapping map(const std::vector<long>& before, const std::vector<long>& after,
                const std::string& noun) const;
};

}  // namespace ui
