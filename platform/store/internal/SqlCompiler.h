#pragma once
// Predicate and sort compilation to SQL over the alias t0 of an entity's table. Values
// are bound parameters; only model names (validated identifiers) reach the SQL text.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

namespace store {
class EntityDescription;
}

namespace store::detail {

struct Schema;

struct CompiledFilter {
    // Inner joins of to-one destinations that a conjunct of the predicate selects on
    // (" JOIN <table> aN ON aN.z_pk = t0.<key>"), written after "FROM <table> t0".
    std::string joins;
    std::string where = "1";
    std::vector<foundation::Value> params;
    // Part of the predicate did not compile: candidates must be filtered in memory.
    bool residual = false;
    // A join of `joins` with the conjunct of `where` it stands for, and the select of the
    // destination keys that match it (over the same parameters).
    struct Join {
        std::string join;       // as written in `joins`
        std::string condition;  // as written in `where`
        std::string foreignKey; // "t0.<key>"
        std::string keysSelect;
    };
    std::vector<Join> joined;
};

// The filter with its only join replaced by the equality of the foreign key with `key` (the
// one destination row that matches), so that SQLite can read the rows in an index's order
// instead of sorting them.
CompiledFilter withJoinedKey(const CompiledFilter& filter, std::int64_t key);

CompiledFilter compileFilter(const Predicate& predicate, const EntityDescription& entity,
                             const Schema& schema);

// ORDER BY terms (without the keyword), or false when a key does not compile.
bool compileOrder(const std::vector<SortDescriptor>& sorts, const EntityDescription& entity,
                  const Schema& schema, std::string* orderBy);

// A scalar SQL expression for a key path (attributes and to-one paths), or empty.
std::string compileKeyPath(const std::string& keyPath, const EntityDescription& entity,
                           const Schema& schema);

}  // namespace store::detail
