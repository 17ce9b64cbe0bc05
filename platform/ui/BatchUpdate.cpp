/*
 * Given the section and row counts before and after an update, this works out which old row each
 * new row comes from. Deletes, reloads and move sources are checked against the old counts,
 * inserts and move destinations against the new ones. Sections are paired first, then rows are
 * placed within each pair, and finally the result is turned round to lead from old paths to new
 * ones. A mismatch ends the work with an error text.
 */
#include "ui/internal/BatchUpdate.h"

#include <algorithm>

namespace ui {

namespace {
template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
}  // namespace

std::set<IndexPath> BatchUpdate::Mapping::mapSelection(const std::set<IndexPath>& selected) const {
    std::set<IndexPath> out;
    for (auto& s : selected) {
        // A deleted row has no entry in newOfOld, so it drops out of the selection.
        auto it = newOfOld.find(s);
        // A reloaded row keeps its selection: it is the same row with new content.
        if (it != newOfOld.end()) out.insert(it->second);
    }
    return out;
}

BatchUpdate::Mapping BatchUpdate::map(const std::vector<long>& before,
                                      const std::vector<long>& after,
                                      const std::string& noun) const {
    Mapping m;
    // Returns a copy of the mapping as filled so far, so callers must look at the error before
    // using the rest.
    auto fail = [&m](std::string message) {
        m.error = std::move(message);
        return m;
    };
    long s0 = static_cast<long>(before.size());
    long s1 = static_cast<long>(after.size());
    auto exists = [&](const IndexPath& ip) {
        // The section is tested first because it indexes the counts.
        return ip.section >= 0 && ip.section < s0 && ip.row >= 0 && ip.row < before[ip.section];
    };
    for (long s : deleteSections)
        if (s < 0 || s >= s0)
            return fail("deleting section " + std::to_string(s) + " of " + std::to_string(s0));
    for (long s : reloadSections)
        if (s < 0 || s >= s0)
            return fail("reloading section " + std::to_string(s) + " of " + std::to_string(s0));
    for (long s : insertSections)
        if (s < 0 || s >= s1)
            return fail("inserting section " + std::to_string(s) + " of " + std::to_string(s1));
    // With 3 sections, 1 deleted and 2 inserted, there must be 4 afterwards.
    long expected =
        s0 - static_cast<long>(deleteSections.size()) + static_cast<long>(insertSections.size());
    if (s1 != expected)
        return fail("the number of sections is " + std::to_string(s1) + ", expected " +
                    std::to_string(expected));

    // In both section tables -1 means no counterpart: an inserted section here, a deleted one in
    // newSectionOfOld.
    std::vector<long> oldOfNew(s1, -1);
    m.newSectionOfOld.assign(s0, -1);
    for (long n = 0, o = 0; n < s1; ++n) {
        // Surviving sections are paired in order. With 3 old sections, 1 deleted and a new one
        // inserted at 0, new 1 takes old 0 and new 2 takes old 2.
        if (contains(insertSections, n)) continue;
        while (o < s0 && contains(deleteSections, o)) ++o;
        m.newSectionOfOld[o] = n;
        oldOfNew[n] = o++;
    }
    for (auto& ip : deleteRows)
        if (!exists(ip))
            return fail("deleting " + noun + " " + ip.description() + " that does not exist");
    for (auto& ip : reloadRows)
        if (!exists(ip))
            return fail("reloading " + noun + " " + ip.description() + " that does not exist");
    for (auto& [from, to] : moves)
        if (!exists(from) || to.section < 0 || to.section >= s1)
            return fail("moving " + noun + " " + from.description() + " to " + to.description());

    m.origins.resize(s1);
    for (long n = 0; n < s1; ++n) {
        long c1 = std::max(0L, after[n]);
        auto& out = m.origins[n];
        // Rows start with a default Origin, which has no old row; inserted rows keep it.
        out.assign(c1, Origin{});
        long o = oldOfNew[n];
        if (o < 0) continue;
        bool reloadAll = contains(reloadSections, o);
        // Marks the new positions claimed by an insert or a move destination. A second claim on
        // the same position is an error, so fixedCount equals the number of marked positions.
        std::vector<bool> fixed(c1, false);
        long fixedCount = 0;
        for (auto& ip : insertRows)
            if (ip.section == n) {
                if (ip.row < 0 || ip.row >= c1 || fixed[ip.row])
                    return fail("inserting " + noun + " " + ip.description());
                fixed[ip.row] = true;
                ++fixedCount;
            }
        for (auto& [from, to] : moves)
            if (to.section == n) {
                if (to.row < 0 || to.row >= c1 || fixed[to.row])
                    return fail("moving " + noun + " to " + to.description());
                fixed[to.row] = true;
                out[to.row] = Origin{from, reloadAll};
                ++fixedCount;
            }
        // Rows neither deleted nor moved keep their order around the fixed places.
        std::vector<IndexPath> survivors;
        for (long r = 0; r < before[o]; ++r) {
            IndexPath ip{o, r};
            if (contains(deleteRows, ip)) continue;
            // A row that moves away, within the section or to another, gives up its old place in
            // the order.
            bool moved = std::any_of(moves.begin(), moves.end(),
                                     [&](const auto& mv) { return mv.first == ip; });
            if (!moved) survivors.push_back(ip);
        }
        long kept = static_cast<long>(survivors.size()) + fixedCount;
        // With 5 rows before, 2 deleted and 1 inserted, 3 survivors and 1 fixed place require 4
        // rows now.
        if (kept != c1)
            return fail("the number of " + noun + "s in section " + std::to_string(n) + " is " +
                        std::to_string(c1) + ", expected " + std::to_string(kept) + " (" +
                        std::to_string(before[o]) + " before the update)");
        std::size_t next = 0;
        for (long r = 0; r < c1; ++r) {
            // The count check above guarantees one survivor for each free position, so next stays
            // in range. With 4 old rows, row 1 deleted and one inserted at 0, old rows 0, 2 and 3
            // land at 1, 2 and 3.
            if (fixed[r]) continue;
            IndexPath old = survivors[next++];
            out[r] = Origin{old, reloadAll || contains(reloadRows, old)};
        }
    }
    for (long n = 0; n < s1; ++n)
        for (std::size_t r = 0; r < m.origins[n].size(); ++r) {
            auto& org = m.origins[n][r];
            if (!org.old) continue;
            m.newOfOld[*org.old] = IndexPath{n, static_cast<long>(r)};
            // The reloaded set holds old paths, not new ones.
            if (org.fresh) m.reloaded.insert(*org.old);
        }
    return m;
}

}  // namespace ui
