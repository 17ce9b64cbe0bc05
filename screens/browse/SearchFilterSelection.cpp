/*
 * Turns a chosen date row into a start instant and keeps it, with the chosen languages, in the
 * standard user defaults. The row is the lasting choice and the instant is derived from it:
 * refreshDateFilter reads the row back and lets storeDateRow write the date keys anew for the
 * current time. Languages are written as a list, a list of chip rows and a joined text, and read
 * back from the list. The class holds no state of its own.
 */
#include "screens/browse/SearchFilterSelection.h"

#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "screens/browse/BrowseLog.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {

foundation::UserDefaults& searchFilterSelectionDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

constexpr double kDay = 86400;
// Indexed by row, in the same order as dateChipKeys, so a change to one list needs the same change
// in the other. The months are counted as 30 days: 6 months is 180 days, 12 months 360.
constexpr double kPeriods[SearchFilterSelection::kDateRowCount] = {kDay, 7 * kDay, 30 * kDay,
                                                                   180 * kDay, 360 * kDay};

}  // namespace

std::vector<std::string> SearchFilterSelection::dateChipKeys() {
    return {"24 hours", "7 days", "30 days", "6 months", "12 months"};
}

std::optional<double> SearchFilterSelection::periodForRow(long row) {
    if (row < 0 || row >= kDateRowCount) return std::nullopt;
    return kPeriods[row];
}

// At 15:40 on 10 May, row 0 gives 15:00 on 9 May and row 1 gives midnight on 3 May, as long as no
// clock change falls in between: the period is subtracted as plain seconds. Rounding down keeps
// the start the same for repeated searches within the hour or day.
std::optional<foundation::Date> SearchFilterSelection::periodStartForRow(long row,
                                                                         foundation::Date now) {
    auto period = periodForRow(row);
    if (!period) return std::nullopt;
    const auto base =
        row == 0 ? Formatter::dateAtStartOfHour(now) : Formatter::dateAtStartOfDay(now);
    return base.dateByAddingTimeInterval(-*period);
}

bool SearchFilterSelection::storeDateRow(long row, foundation::Date now) {
    auto start = periodStartForRow(row, now);
    // The row is checked before the first write, so a bad row leaves the earlier filter whole. It
    // also makes the dereference of periodForRow below valid.
    if (!start) return false;
    auto& d = searchFilterSelectionDefaults();
    d.setObject(foundation::Value(*start), kFromDate);
    d.setDouble(start->timeIntervalSince1970(), kTimeStamp);
    d.setDouble(*periodForRow(row), kTimeDifference);
    d.setInteger(row, kTimeRow);
    return true;
}

void SearchFilterSelection::removeDateFilter() {
    auto& d = searchFilterSelectionDefaults();
    for (const char* key : {kFromDate, kTimeStamp, kTimeDifference, kTimeRow})
        d.removeObjectForKey(key);
}

std::optional<long> SearchFilterSelection::storedDateRow() {
    const auto value = searchFilterSelectionDefaults().objectForKey(kTimeRow);
    if (!value.isNumber()) return std::nullopt;
    return static_cast<long>(value.integerValue());
}

void SearchFilterSelection::refreshDateFilter(foundation::Date now) {
    // The raw value is read as well as the row, because storedDateRow answers nothing both for a
    // missing key and for one that is not a number. A missing key means no filter and ends
    // quietly; the other case is logged and cleared.
    const auto value = searchFilterSelectionDefaults().objectForKey(kTimeRow);
    if (value.isNil()) return;
    const auto row = storedDateRow();
    if (row && storeDateRow(*row, now)) return;
    browse_log::search().error("stored date filter row " + value.description() +
                               " is not 0 to 4: no date filter");
    removeDateFilter();
}

// The two lists belong together by index, names[i] being the chip at rows[i]; their lengths are
// not compared here. The rows go under kDateRows, although they are language chip rows. With no
// names both lists are still stored, as empty ones.
void SearchFilterSelection::storeLanguages(const std::vector<std::string>& names,
                                           const std::vector<long>& rows) {
    auto& d = searchFilterSelectionDefaults();
    foundation::Array nameArray;
    std::string joined;
    for (const auto& n : names) {
        nameArray.push_back(foundation::Value(n));
        // The comma goes before a name once there is text already, so "de" and "en" become "de,en"
        // with none at the ends.
        joined += (joined.empty() ? "" : ",") + n;
    }
    foundation::Array rowArray;
    for (long r : rows) rowArray.push_back(foundation::Value(static_cast<long long>(r)));
    d.setObject(foundation::Value(std::move(nameArray)), kLanguages);
    d.setObject(foundation::Value(std::move(rowArray)), kDateRows);
    if (names.empty())
        d.removeObjectForKey(kLanguagesString);
    else
        d.setObject(foundation::Value(joined), kLanguagesString);
}

std::vector<std::string> SearchFilterSelection::storedLanguages() {
    std::vector<std::string> out;
    const auto stored = searchFilterSelectionDefaults().objectForKey(kLanguages);
    const auto* array = stored.ifArray();
    if (!array) {
        if (!stored.isNil())
            browse_log::search().error("stored filter languages are not a list: ignored");
        return out;
    }
    for (const auto& v : *array) {
        if (v.isString())
            out.push_back(v.stringValue());
        else
            browse_log::search().error("stored filter language that is not text: ignored");
    }
    return out;
}

}  // namespace tunora
