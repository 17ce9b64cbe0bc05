/*
 * Keeps a simplex tableau for weighted linear constraints and updates it as they come and go. Each
 * row gives one basic symbol as a constant plus multiples of nonbasic ones, and columns_ lists for
 * each symbol the rows that may hold it. addConstraint reduces a constraint to a row, picks a
 * symbol to solve for, substitutes it through the tableau and optimises; removeConstraint brings
 * the constraint's marker into the basis and drops its row. changeConstant only shifts row
 * constants, then repairs negative ones with dual pivots. New results reach value() once
 * updateVariables has copied them out of the rows.
 */
#include "ui/internal/Solver.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace ui {

namespace {
// Absolute tolerance: smaller coefficients are dropped, so the rounding left by cancelled terms
// does not stay in a row as something to pivot on.
constexpr double kEps = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEps; }

// dst += coeff * src over rows sorted by symbol; `added` and `removed` hear of symbols
// that appear in or vanish from dst.
template <typename Cell, typename Added, typename Removed>
void mergeCells(std::vector<Cell>& dst, const std::vector<Cell>& src, double coeff,
                std::vector<Cell>& out, Added added, Removed removed) {
    // A two-pointer merge: both inputs must be in ascending symbol order, and so is the result.
    // With coeff 2, {1:3, 4:-2} and {4:1, 6:5} give {1:3, 6:10}; symbol 4 cancels and goes to
    // `removed`, 6 goes to `added`.
    out.clear();
    out.reserve(dst.size() + src.size());
    auto a = dst.begin();
    auto b = src.begin();
    while (a != dst.end() || b != src.end()) {
        if (b == src.end() || (a != dst.end() && a->sym < b->sym)) {
            out.push_back(*a++);
        } else if (a == dst.end() || b->sym < a->sym) {
            double c = b->coeff * coeff;
            if (!nearZero(c)) {
                out.push_back({b->sym, c});
                added(b->sym);
            }
            ++b;
        } else {
            double c = a->coeff + b->coeff * coeff;
            if (!nearZero(c))
                out.push_back({a->sym, c});
            else
                removed(a->sym);
            ++a, ++b;
        }
    }
    // `out` leaves with the old storage of dst, so a caller that keeps the buffer, as
    // substituteInto does with scratch_, saves allocations.
    dst.swap(out);
}
}  // namespace

Solver::Solver() = default;
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

// The per-symbol vectors must grow together, because one symbol number indexes them all.
int Solver::newSymbol(SymType t) {
    types_.push_back(t);
    rows_.emplace_back();
    columns_.emplace_back();
    columnLive_.push_back(0);
    stamps_.push_back(0);
    return int(types_.size()) - 1;
}

int Solver::newVariable() {
    varSymbol_.push_back(newSymbol(SymType::External));
    values_.push_back(0);
    return int(varSymbol_.size()) - 1;
}

double Solver::value(int variable) const { return values_[std::size_t(variable)]; }

void Solver::insert(Row& row, int sym, double coeff) {
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), sym,
                               [](const Cell& c, int s) { return c.sym < s; });
    if (it != row.cells.end() && it->sym == sym) {
        it->coeff += coeff;
        if (nearZero(it->coeff)) row.cells.erase(it);
    } else if (!nearZero(coeff)) {
        row.cells.insert(it, {sym, coeff});
    }
}

// For a row still being built: columns_ is not told of new cells, putRow links them later.
void Solver::insert(Row& row, const Row& other, double coeff) {
    row.constant += other.constant * coeff;
    std::vector<Cell> out;
    mergeCells(
        row.cells, other.cells, coeff, out, [](int) {}, [](int) {});
}

bool Solver::remove(Row& row, int sym, double* coeff) {
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), sym,
                               [](const Cell& c, int s) { return c.sym < s; });
    if (it == row.cells.end() || it->sym != sym) return false;
    if (coeff) *coeff = it->coeff;
    row.cells.erase(it);
    return true;
}

// Reads the row as 0 = constant + cells and rewrites it as sym = the rest, so sym must be present
// with a nonzero coefficient. 0 = -10 + 2x + s has c = 2, is scaled by -0.5 and becomes x = 5 -
// 0.5s.
void Solver::solveFor(Row& row, int sym) {
    double c = 0;
    remove(row, sym, &c);
    double coeff = -1.0 / c;
    row.constant *= coeff;
    for (auto& cell : row.cells) cell.coeff *= coeff;
}

// Changes the basic symbol of a row that reads lhs = row, by moving lhs to the right side first. a
// = 6 + 2b becomes 0 = 6 + 2b - a, then b = -3 + 0.5a.
void Solver::solveFor(Row& row, int lhs, int rhs) {
    insert(row, lhs, -1.0);
    solveFor(row, rhs);
}

double Solver::coefficientFor(const Row& row, int sym) {
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), sym,
                               [](const Cell& c, int s) { return c.sym < s; });
    return it != row.cells.end() && it->sym == sym ? it->coeff : 0.0;
}

void Solver::add(Objective& o, int sym, double coeff) {
    if (std::size_t(sym) >= o.coeffs.size()) o.coeffs.resize(std::size_t(sym) + 1, 0.0);
    double& c = o.coeffs[std::size_t(sym)];
    // A symbol that falls to zero and comes back is listed twice, which is harmless: clear() just
    // zeroes it again.
    if (c == 0.0 && o.active) o.touched.push_back(sym);
    c += coeff;
    if (nearZero(c)) c = 0.0;
    if (c < 0) {
        auto& heap = o.negatives;
        // With 100 coefficients the heap is tidied once it exceeds 264 entries, so pivots that
        // keep changing signs cannot grow it without bound.
        if (heap.size() > 2 * o.coeffs.size() + 64) {
            // Mostly stale entries: keep each symbol that is still negative once.
            std::sort(heap.begin(), heap.end());
            heap.erase(std::unique(heap.begin(), heap.end()), heap.end());
            heap.erase(std::remove_if(heap.begin(), heap.end(),
                                      [&](int s) { return o.coeffs[std::size_t(s)] >= 0; }),
                       heap.end());
            std::make_heap(heap.begin(), heap.end(), std::greater<int>());
        }
        heap.push_back(sym);
        std::push_heap(heap.begin(), heap.end(), std::greater<int>());
    }
}

void Solver::add(Objective& o, const Row& row, double coeff) {
    o.constant += row.constant * coeff;
    for (const auto& c : row.cells) add(o, c.sym, c.coeff * coeff);
}

double Solver::take(Objective& o, int sym) {
    if (std::size_t(sym) >= o.coeffs.size()) return 0.0;
    return std::exchange(o.coeffs[std::size_t(sym)], 0.0);
}

void Solver::clear(Objective& o) {
    for (int sym : o.touched) o.coeffs[std::size_t(sym)] = 0.0;
    o.touched.clear();
    o.negatives.clear();
    o.constant = 0;
}

// Returns the lowest-numbered symbol with a negative coefficient, or -1 at the optimum. The symbol
// stays on the heap; the pivot zeroes its coefficient, which makes the entry stale. Dummies are
// passed over because they must not enter the basis here.
int Solver::entering(Objective& o) const {
    // Entries are dropped lazily: one whose coefficient is no longer negative is stale.
    while (!o.negatives.empty()) {
        int sym = o.negatives.front();
        if (o.coeffs[std::size_t(sym)] < 0 && type(sym) != SymType::Dummy) return sym;
        std::pop_heap(o.negatives.begin(), o.negatives.end(), std::greater<int>());
        o.negatives.pop_back();
    }
    return -1;
}

void Solver::putRow(int basic, std::unique_ptr<Row> row) {
    Row& r = *row;
    rows_[std::size_t(basic)] = std::move(row);
    // The row must already be in rows_: link() may compact a column, and that would discard an
    // entry whose row it cannot find.
    for (const auto& c : r.cells) link(c.sym, basic);
}

std::unique_ptr<Solver::Row> Solver::takeRow(int basic) {
    return std::move(rows_[std::size_t(basic)]);
}

void Solver::link(int sym, int basic) {
    auto& col = columns_[std::size_t(sym)];
    col.push_back(basic);
    // Entries are dropped lazily (a row that lost the symbol stays listed until the column
    // is compacted), so removing a cell never searches a long column.
    if (col.size() >= 16 && col.size() >= 2 * columnLive_[std::size_t(sym)]) compact(sym);
}

void Solver::compact(int sym) {
    auto& col = columns_[std::size_t(sym)];
    // A new stamp value makes the marks of earlier passes void without resetting stamps_, so a row
    // seen twice in this pass is recognised as a repeat.
    ++stamp_;
    col.erase(std::remove_if(col.begin(), col.end(),
                             [&](int basic) {
                                 const Row* r = rowFor(basic);
                                 if (!r || stamps_[std::size_t(basic)] == stamp_) return true;
                                 stamps_[std::size_t(basic)] = stamp_;
                                 return coefficientFor(*r, sym) == 0.0;
                             }),
              col.end());
    columnLive_[std::size_t(sym)] = col.size();
}

// Replaces sym by its definition inside one row. With z = 4 + 3x and x = 5 - 0.5s, the constant
// becomes 4 + 3 * 5 = 19 and s gets -1.5.
void Solver::substituteInto(int basic, Row& row, int sym, const Row& with) {
    double coeff = 0;
    if (!remove(row, sym, &coeff)) return;
    row.constant += with.constant * coeff;
    added_.clear();
    mergeCells(
        row.cells, with.cells, coeff, scratch_, [&](int s) { added_.push_back(s); }, [](int) {});
    // Linked once the row holds them: a compaction checks the rows.
    for (int s : added_) link(s, basic);
    // dualOptimize sets the flag so that its own pivots queue the rows they push below zero.
    // External symbols may be negative and are not queued.
    if (collectInfeasible_ && row.constant < 0 && type(basic) != SymType::External)
        infeasible_.push_back(basic);
}

void Solver::substitute(int sym, const Row& with) {
    // The column is emptied first because no row holds sym afterwards; link() may also change
    // columns_ while the loop runs.
    std::vector<int> holders;
    holders.swap(columns_[std::size_t(sym)]);
    columnLive_[std::size_t(sym)] = 0;
    // Stale or repeated entries find the symbol gone and are skipped.
    for (int basic : holders)
        if (Row* r = rowFor(basic)) substituteInto(basic, *r, sym, with);
    if (double coeff = take(objective_, sym); coeff != 0.0) add(objective_, with, coeff);
    if (artificial_.active)
        if (double coeff = take(artificial_, sym); coeff != 0.0) add(artificial_, with, coeff);
}

// Primal simplex: expects restricted rows with constants of at least zero and keeps them so.
// Returns false when the objective is unbounded or the pivot limit is reached.
bool Solver::optimize(Objective& objective) {
    for (int guard = 0; guard < 100000; ++guard) {
        int entering = this->entering(objective);
        if (entering < 0) return true;
        // The leaving row: least ratio, ties to the lowest symbol (a stable order).
        double ratio = std::numeric_limits<double>::max();
        int leaving = -1;
        for (int basic : columns_[std::size_t(entering)]) {
            const Row* row = rowFor(basic);
            if (!row || type(basic) == SymType::External) continue;  // a stale entry
            const Row& r = *row;
            double temp = coefficientFor(r, entering);
            if (temp < 0) {
                // The value of the entering symbol at which this row reaches zero. a = 6 - 2e
                // gives 3 and b = 4 - e gives 4, so a leaves; choosing b would drive a to -2.
                double q = -r.constant / temp;
                if (q < ratio || (q == ratio && basic < leaving)) ratio = q, leaving = basic;
            }
        }
        if (leaving < 0) return false;  // unbounded objective
        // The row leaves the tableau for the pivot and returns under its new basic symbol.
        auto row = takeRow(leaving);
        solveFor(*row, leaving, entering);
        substitute(entering, *row);
        putRow(entering, std::move(row));
    }
    return false;
}

int Solver::chooseSubject(const Row& row, const Tag& tag) const {
    // Of the external symbols, the one that appears in the fewest rows: substituting the new
    // row then touches the fewest (the column sizes may count stale entries; close enough).
    int best = -1;
    std::size_t fewest = 0;
    for (const auto& c : row.cells)
        if (type(c.sym) == SymType::External) {
            std::size_t n = columns_[std::size_t(c.sym)].size();
            if (best < 0 || n < fewest) best = c.sym, fewest = n;
        }
    if (best >= 0) return best;
    // Without an external symbol, a new slack or error will do if its coefficient is negative: the
    // row constant is at least zero here, so solving for it gives a valid value. 0 = 10 - s gives
    // s = 10.
    for (int sym : {tag.marker, tag.other}) {
        SymType t = type(sym);
        if ((t == SymType::Slack || t == SymType::Error) && coefficientFor(row, sym) < 0)
            return sym;
    }
    return -1;
}

// Finds a feasible start for a row with no ready subject. The row is made basic under a temporary
// symbol whose value is then minimised; the constraint can be met just when that minimum is zero.
bool Solver::addWithArtificialVariable(const Row& row) {
    int art = newSymbol(SymType::Slack);
    putRow(art, std::make_unique<Row>(row));
    clear(artificial_);
    artificial_.active = true;
    add(artificial_, row, 1.0);
    optimize(artificial_);
    bool success = nearZero(artificial_.constant);
    artificial_.active = false;
    clear(artificial_);
    if (rowFor(art)) {
        auto r = takeRow(art);
        if (r->cells.empty()) return success;
        // Unsatisfiable: the artificial variable is still basic and no other row refers to
        // it, so dropping its row removes the constraint and nothing else. (Pivoting it out
        // instead would force the failed constraint into the tableau.)
        if (!success) return false;
        int entering = -1;
        for (const auto& c : r->cells)
            if (type(c.sym) == SymType::Slack || type(c.sym) == SymType::Error) {
                entering = c.sym;
                break;
            }
        if (entering < 0) return false;
        // The constant of this row is about zero here, so the pivot is valid whatever the sign of
        // the coefficient.
        solveFor(*r, art, entering);
        substitute(entering, *r);
        putRow(entering, std::move(r));
    }
    // The artificial symbol is now nonbasic, so it stands at zero and its cells can be erased
    // without changing any row's value.
    std::vector<int> holders;
    holders.swap(columns_[std::size_t(art)]);
    columnLive_[std::size_t(art)] = 0;
    for (int basic : holders)
        if (Row* r = rowFor(basic)) remove(*r, art);
    take(objective_, art);
    return success;
}

int Solver::addConstraint(const Term* terms, std::size_t count, double constant, Relation relation,
                          double strength) {
    Row row;
    row.constant = constant;
    for (const Term* t = terms; t != terms + count; ++t) {
        if (nearZero(t->coefficient)) continue;
        int sym = varSymbol_[std::size_t(t->variable)];
        // A basic variable is replaced by its row, so that the new row mentions nonbasic symbols
        // only.
        if (const Row* r = rowFor(sym))
            insert(row, *r, t->coefficient);
        else
            insert(row, sym, t->coefficient);
    }
    Tag tag;
    tag.strength = strength;
    tag.constant = constant;
    bool required = strength >= kRequired;
    if (relation != Relation::Equal) {
        // With slack s >= 0, e + s = 0 means e <= 0 and e - s = 0 means e >= 0. The error term has
        // the opposite sign and lets the relation be broken at a cost of strength per unit.
        double coeff = relation == Relation::LessOrEqual ? 1.0 : -1.0;
        int slack = newSymbol(SymType::Slack);
        tag.marker = slack;
        tag.markerCoeff = coeff;
        insert(row, slack, coeff);
        if (!required) {
            int error = newSymbol(SymType::Error);
            tag.other = error;
            insert(row, error, -coeff);
            add(objective_, error, strength);
        }
    } else if (!required) {
        // The equation becomes e - plus + minus = 0, so a miss of 3 either way costs 3 * strength.
        int plus = newSymbol(SymType::Error), minus = newSymbol(SymType::Error);
        tag.marker = plus, tag.other = minus;
        tag.markerCoeff = -1.0;
        insert(row, plus, -1.0);
        insert(row, minus, 1.0);
        add(objective_, plus, strength);
        add(objective_, minus, strength);
    } else {
        // The dummy leaves a trace of the equation in the tableau, by which removeConstraint can
        // find it; the simplex loops do not let it enter.
        tag.marker = newSymbol(SymType::Dummy);
        insert(row, tag.marker, 1.0);
    }
    // Restricted rows need a constant of at least zero. tag.constant and tag.markerCoeff keep
    // their signs from before the flip, which is what changeConstant works with.
    if (row.constant < 0) {
        row.constant = -row.constant;
        for (auto& c : row.cells) c.coeff = -c.coeff;
    }

    int subject = chooseSubject(row, tag);
    bool allDummies = true;
    for (const auto& c : row.cells)
        if (type(c.sym) != SymType::Dummy) allDummies = false;
    // Only dummies left means the existing constraints already fix the expression: zero is
    // redundant and kept under its marker, anything else contradicts them.
    if (subject < 0 && allDummies) {
        // A failed required constraint leaves the tableau as it was.
        if (!nearZero(row.constant)) return -1;
        subject = tag.marker;
    }
    if (subject < 0) {
        if (!addWithArtificialVariable(row)) {
            // The pivots of the artificial phase left an equivalent tableau; the objective
            // is optimised again over it.
            optimize(objective_);
            return -1;
        }
    } else {
        solveFor(row, subject);
        substitute(subject, row);
        putRow(subject, std::make_unique<Row>(std::move(row)));
    }
    optimize(objective_);
    int id = nextId_++;
    tags_[id] = tag;
    return id;
}

void Solver::removeConstraint(int id) {
    auto tit = tags_.find(id);
    if (tit == tags_.end()) return;
    Tag tag = tit->second;
    tags_.erase(tit);
    for (int sym : {tag.marker, tag.other}) {
        // Takes the error's cost out of the objective. For a basic error the cost was spread over
        // the symbols of its row, so that row is subtracted instead.
        if (type(sym) != SymType::Error) continue;
        if (const Row* r = rowFor(sym))
            add(objective_, *r, -tag.strength);
        else
            add(objective_, sym, -tag.strength);
    }
    if (rowFor(tag.marker)) {
        takeRow(tag.marker);
    } else {
        // Pivot the marker in through the most restrictive row that holds it (ties to the
        // lowest symbol; an external row only when nothing else does).
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        int first = -1, second = -1, third = -1;
        for (int basic : columns_[std::size_t(tag.marker)]) {
            const Row* row = rowFor(basic);
            if (!row) continue;  // a stale entry
            const Row& r = *row;
            double c = coefficientFor(r, tag.marker);
            if (c == 0.0) continue;
            if (type(basic) == SymType::External) {
                third = std::max(third, basic);
            } else if (c < 0) {
                double q = -r.constant / c;
                if (q < r1 || (q == r1 && basic < first)) r1 = q, first = basic;
            } else {
                // With no falling row to choose, the least ratio keeps the others valid. For 6 +
                // 2m and 5 + m the ratios are 3 and 5; taking the first sets m to -3 and leaves
                // the second at 2.
                double q = r.constant / c;
                if (q < r2 || (q == r2 && basic < second)) r2 = q, second = basic;
            }
        }
        int leaving = first >= 0 ? first : second >= 0 ? second : third;
        if (leaving >= 0) {
            auto row = takeRow(leaving);
            solveFor(*row, leaving, tag.marker);
            // The row is not put back: dropping it is what removes the constraint.
            substitute(tag.marker, *row);
        }
    }
    optimize(objective_);
}

bool Solver::changeConstant(int id, double constant) {
    auto it = tags_.find(id);
    if (it == tags_.end() || it->second.strength >= kRequired) return false;
    Tag& tag = it->second;
    double delta = constant - tag.constant;
    tag.constant = constant;
    if (delta == 0.0) return true;
    // The constraint with its marker m reads e + k + c*m (+ ...) = 0; moving k by delta is
    // the old system with m replaced by m + delta/c.
    double shift = delta / tag.markerCoeff;
    infeasible_.clear();
    if (Row* r = rowFor(tag.marker)) {
        // The old marker equals the new one plus shift. For markerCoeff -1 and a delta of 3, shift
        // is -3 and this constant rises by 3. The objective's coefficients do not change, so dual
        // pivots are enough.
        r->constant -= shift;
        if (r->constant < 0) infeasible_.push_back(tag.marker);
    } else {
        ++stamp_;
        for (int basic : columns_[std::size_t(tag.marker)]) {
            Row* row = rowFor(basic);
            if (!row || stamps_[std::size_t(basic)] == stamp_) continue;  // stale or repeated
            stamps_[std::size_t(basic)] = stamp_;
            double c = coefficientFor(*row, tag.marker);
            if (c == 0.0) continue;
            row->constant += c * shift;
            if (row->constant < 0 && type(basic) != SymType::External) infeasible_.push_back(basic);
        }
    }
    dualOptimize();
    return true;
}

void Solver::dualOptimize() {
    collectInfeasible_ = true;
    while (!infeasible_.empty()) {
        int leaving = infeasible_.back();
        infeasible_.pop_back();
        Row* row = rowFor(leaving);
        // A row can be queued more than once, or be repaired by another row's pivot before its
        // turn.
        if (!row || row->constant >= 0) continue;
        // The entering symbol keeps the objective optimal: least ratio of its objective
        // coefficient to its (positive) coefficient in the row, ties to the lowest symbol.
        int entering = -1;
        double ratio = std::numeric_limits<double>::max();
        for (const auto& c : row->cells) {
            if (c.coeff <= 0 || type(c.sym) == SymType::Dummy) continue;
            double oc = std::size_t(c.sym) < objective_.coeffs.size()
                            ? objective_.coeffs[std::size_t(c.sym)]
                            : 0.0;
            // For -4 + 2a + b with costs 6 and 2, the ratios are 3 and 2, so b enters at 4 and a's
            // cost becomes 6 - 2 * 2 = 2. Entering a would leave b at -1, no longer optimal.
            double q = oc / c.coeff;
            if (q < ratio) ratio = q, entering = c.sym;
        }
        if (entering < 0) continue;  // cannot happen with error terms in the row
        auto r = takeRow(leaving);
        solveFor(*r, leaving, entering);
        substitute(entering, *r);
        putRow(entering, std::move(r));
    }
    collectInfeasible_ = false;
}

void Solver::updateVariables() {
    for (std::size_t v = 0; v < varSymbol_.size(); ++v) {
        const Row* r = rowFor(varSymbol_[v]);
        // A variable without a row is nonbasic and therefore zero.
        values_[v] = r ? r->constant : 0.0;
    }
}

}  // namespace ui
