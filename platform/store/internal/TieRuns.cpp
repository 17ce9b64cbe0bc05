/*
 * Finds which result columns hold a fetch's sort keys and tells, row by row, whether those keys
 * repeat the previous row's. An empty column list means the sorts cannot be compared this way.
 * After construction, continuesRun is meant to be called once for each row in result order, since
 * each call compares with the row of the call before.
 */
#include "store/internal/TieRuns.h"

#include <sqlite3.h>

#include "store/EntityDescription.h"
#include "store/SortDescriptor.h"
#include "store/internal/Sqlite.h"

namespace store::detail {

std::vector<int> TieRuns::keyColumns(const std::vector<SortDescriptor>& sorts,
                                     const EntityDescription& entity) {
    std::vector<int> columns;
    for (const auto& s : sorts) {
        const int a = entity.attributeIndex(s.key());
        // One unsuitable sort empties the whole list. Runs found from part of the keys would be
        // too long: with rank followed by a localized title, all rows of equal rank would pass as
        // ties.
        if (a < 0 || s.comparison() != SortDescriptor::Comparison::Default ||
            entity.attributes()[static_cast<std::size_t>(a)].type == AttributeType::Binary)
            return {};
        columns.push_back(a + 2);  // after z_pk and z_version
    }
    return columns;
}

TieRuns::TieRuns(std::vector<int> columns)
    : columns_(std::move(columns)), previous_(columns_.size()), current_(columns_.size()) {}

bool TieRuns::continuesRun(const sql::Statement& st) {
    sqlite3_stmt* h = st.handle();
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        Cell& c = current_[k];
        const int col = columns_[k];
        c.type = sqlite3_column_type(h, col);
        switch (c.type) {
            case SQLITE_INTEGER:
                c.integer = sqlite3_column_int64(h, col);
                break;
            case SQLITE_FLOAT:
                c.real = sqlite3_column_double(h, col);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void* p = c.type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(h, col))
                                    : sqlite3_column_blob(h, col);
                // The length is asked for after the text or blob pointer, so that it belongs to
                // the form just read.
                const int n = sqlite3_column_bytes(h, col);
                if (p && n > 0)
                    c.bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
                else
                    c.bytes.clear();
                break;
            }
            default:
                break;
        }
    }
    const bool same = !first_ && current_ == previous_;
    first_ = false;
    // Swapping reuses the string buffers. What stays in current_ is stale, which is harmless
    // because comparison reads the field that type names.
    previous_.swap(current_);
    return same;
}

bool TieRuns::Cell::operator==(const Cell& other) const {
    const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    const bool otherNumber = other.type == SQLITE_INTEGER || other.type == SQLITE_FLOAT;
    if (number && otherNumber) {
        if (type == SQLITE_INTEGER && other.type == SQLITE_INTEGER) return integer == other.integer;
        if (type == SQLITE_FLOAT && other.type == SQLITE_FLOAT) return real == other.real;
        // An integer and a real are equal only when the real is that integer exactly.
        const std::int64_t i = type == SQLITE_INTEGER ? integer : other.integer;
        const double r = type == SQLITE_FLOAT ? real : other.real;
        // Casting NaN or a real outside the 64-bit range is undefined, so those are refused first:
        // -2^63 passes, 2^63 does not.
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return false;
        const auto t = static_cast<std::int64_t>(r);
        // Against integer 2, real 2.0 is equal; 2.5 truncates to 2 but fails the way back.
        return t == i && static_cast<double>(t) == r;
    }
    if (type != other.type) return false;
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) return bytes == other.bytes;
    return true;  // both NULL
}

}  // namespace store::detail
