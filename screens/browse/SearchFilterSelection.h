#pragma once
// The search filter the listener chose in the filter sheet, kept in the standard user
// defaults: a publish-date period (four keys, present together or absent together) and
// languages (names, their chip rows and the names joined by ","). The backend client adds
// it to every search request and the result lists find their stored results by it.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"

namespace tunora {

class SearchFilterSelection {
public:
    static constexpr const char* kTimeRow = "SelectedSearchFilterTimeRow";
    static constexpr const char* kTimeStamp = "SelectedSearchFilterTimeStamp";
    static constexpr const char* kTimeDifference = "SelectedSearchFilterTimeDifference";
    static constexpr const char* kFromDate = "SelectedSearchFilterFromDate";
    static constexpr const char* kLanguages = "SelectedSearchFilterLanguages";
    static constexpr const char* kLanguagesString = "SelectedSearchFilterLanguagesString";
    static constexpr const char* kDateRows = "SelectedSearchFilterDateRows";
    static constexpr long kDateRowCount = 5;

    // The localised keys of the date chips, rows 0 to 4.
    static std::vector<std::string> dateChipKeys();
    // The period of a date row in seconds; nothing outside 0 to 4.
    static std::optional<double> periodForRow(long row);
    // The start of a row's period at `now`: the start of the hour minus a day for row 0,
    // the start of the day minus the period for the others.
    static std::optional<foundation::Date> periodStartForRow(long row, foundation::Date now);

    // Stores the four date keys for the row at `now`; false (nothing stored) outside 0 to 4.
    static bool storeDateRow(long row, foundation::Date now);
    static void removeDateFilter();
    // The chosen date row, when one is stored and is a number.
    static std::optional<long> storedDateRow();
    // A search's own instant: the period start of the stored row recomputed at `now`, so a
    // period chosen days ago still means "the last 24 hours". A stored row outside 0 to 4
    // (or not a number) removes the four keys: no date filter.
    static void refreshDateFilter(foundation::Date now);

    // Stores the chosen languages (system names) with their chip rows, and the joined form;
    // no language removes the joined form.
    static void storeLanguages(const std::vector<std::string>& names,
                               const std::vector<long>& rows);
    // The stored languages' system names; entries that are not text are left out.
    static std::vector<std::string> storedLanguages();
};

}  // namespace tunora
