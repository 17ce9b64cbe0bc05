#pragma once
// Runs of rows with equal sort keys, as SQLite orders them (binary collation). A fetch sorted
// by attributes gets its ties in primary-key order: asking SQLite for that order with a key
// tiebreak makes it sort every row again beside a descending index; reading the rows in key
// order and sorting each run of ties by key afterwards gives the same order for less.
#include <cstdint>
#include <string>
#include <vector>

namespace store {
class EntityDescription;
class SortDescriptor;
}  // namespace store

namespace store::sql {
class Statement;
}

namespace store::detail {

class TieRuns {
public:
    // The result columns of the sort keys, when every sort is a plain attribute of the entity
    // compared as SQLite compares it (no string comparison option, no key path, no blob);
    // empty otherwise.
    static std::vector<int> keyColumns(const std::vector<SortDescriptor>& sorts,
                                       const EntityDescription& entity);

    explicit TieRuns(std::vector<int> columns);

    // Reads the current row's sort keys (before any other read of its columns converts them):
    // true when they equal the previous row's.
    bool continuesRun(const sql::Statement& st);

private:
    struct Cell {
        int type = 0;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;
        bool operator==(const Cell& other) const;
    };
    std::vector<int> columns_;
    std::vector<Cell> previous_;
    std::vector<Cell> current_;
    bool first_ = true;
};

}  // namespace store::detail
