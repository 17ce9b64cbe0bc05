#include "ui/internal/Solver.h"

#include <cmath>
#include <limits>

namespace ui {

namespace {
constexpr double kEps = 1.0e-8;
bool nearZero(double v) { return std::fabs(v) < kEps; }
}  // namespace

Solver::Solver() = default;
Solver::~Solver() = default;

int Solver::newSymbol(SymType t) {
    types_.push_back(t);
    return int(types_.size()) - 1;
}

int Solver::newVariable() {
    varSymbol_.push_back(newSymbol(SymType::External));
    values_.push_back(0);
    return int(varSymbol_.size()) - 1;
}

double Solver::value(int variable) const { return values_[std::size_t(variable)]; }

void Solver::insert(FullRow& row, int sym, double coeff) {
    double& c = row.cells[sym];
    c += coeff;
    if (nearZero(c)) row.cells.erase(sym);
}

void Solver::insert(FullRow& row, const FullRow& other, double coeff) {
    row.constant += other.constant * coeff;
    for (const auto& [s, c] : other.cells) insert(row, s, c * coeff);
}

void Solver::solveFor(FullRow& row, int sym) {
    double coeff = -1.0 / row.cells[sym];
    row.cells.erase(sym);
    row.constant *= coeff;
    for (auto& [s, c] : row.cells) c *= coeff;
}

void Solver::solveFor(FullRow& row, int lhs, int rhs) {
    insert(row, lhs, -1.0);
    solveFor(row, rhs);
}

double Solver::coefficientFor(const FullRow& row, int sym) {
    auto it = row.cells.find(sym);
    return it == row.cells.end() ? 0.0 : it->second;
}

void Solver::substitute(FullRow& row, int sym, const FullRow& with) {
    auto it = row.cells.find(sym);
    if (it == row.cells.end()) return;
    double coeff = it->second;
    row.cells.erase(it);
    insert(row, with, coeff);
}

void Solver::substitute(int sym, const FullRow& row) {
    for (auto& [s, r] : rows_) {
        substitute(r, sym, row);
        if (type(s) != SymType::External && r.constant < 0) infeasible_.push_back(s);
    }
    substitute(objective_, sym, row);
    if (artificial_) substitute(*artificial_, sym, row);
}

bool Solver::optimize(FullRow& objective) {
    for (int guard = 0; guard < 100000; ++guard) {
        int entering = -1;
        for (const auto& [s, c] : objective.cells)
            if (type(s) != SymType::Dummy && c < 0) {
                entering = s;
                break;
            }
        if (entering < 0) return true;
        double ratio = std::numeric_limits<double>::max();
        auto leaving = rows_.end();
        for (auto it = rows_.begin(); it != rows_.end(); ++it) {
            if (type(it->first) == SymType::External) continue;
            double temp = coefficientFor(it->second, entering);
            if (temp < 0) {
                double r = -it->second.constant / temp;
                if (r < ratio) ratio = r, leaving = it;
            }
        }
        if (leaving == rows_.end()) return false;  // unbounded objective
        int leavingSym = leaving->first;
        FullRow row = std::move(leaving->second);
        rows_.erase(leaving);
        solveFor(row, leavingSym, entering);
        substitute(entering, row);
        rows_[entering] = std::move(row);
    }
    return false;
}

int Solver::chooseSubject(const FullRow& row, const Tag& tag) const {
    for (const auto& [s, c] : row.cells)
        if (type(s) == SymType::External) return s;
    for (int sym : {tag.marker, tag.other}) {
        SymType t = type(sym);
        if ((t == SymType::Slack || t == SymType::Error) && coefficientFor(row, sym) < 0)
            return sym;
    }
    return -1;
}

bool Solver::addWithArtificialVariable(const FullRow& row) {
    int art = newSymbol(SymType::Slack);
    rows_[art] = row;
    artificial_ = std::make_unique<FullRow>(row);
    optimize(*artificial_);
    bool success = nearZero(artificial_->constant);
    artificial_.reset();
    auto it = rows_.find(art);
    if (it != rows_.end()) {
        FullRow r = std::move(it->second);
        rows_.erase(it);
        if (r.cells.empty()) return success;
        // Unsatisfiable: the artificial variable is still basic and no other row refers to
        // it, so dropping its row removes the constraint and nothing else. (Pivoting it out
        // instead would force the failed constraint into the tableau.)
        if (!success) return false;
        int entering = -1;
        for (const auto& [s, c] : r.cells)
            if (type(s) == SymType::Slack || type(s) == SymType::Error) {
                entering = s;
                break;
            }
        if (entering < 0) return false;
        solveFor(r, art, entering);
        substitute(entering, r);
        rows_[entering] = std::move(r);
    }
    for (auto& [s, r] : rows_) r.cells.erase(art);
    objective_.cells.erase(art);
    return success;
}

int Solver::addConstraint(const std::vector<Term>& terms, double constant, Relation relation,
                          double strength) {
    FullRow row;
    row.constant = constant;
    for (const auto& t : terms) {
        if (nearZero(t.coefficient)) continue;
        int sym = varSymbol_[std::size_t(t.variable)];
        auto it = rows_.find(sym);
        if (it != rows_.end())
            insert(row, it->second, t.coefficient);
        else
            insert(row, sym, t.coefficient);
    }
    Tag tag;
    tag.strength = strength;
    bool required = strength >= kRequired;
    if (relation != Relation::Equal) {
        double coeff = relation == Relation::LessOrEqual ? 1.0 : -1.0;
        int slack = newSymbol(SymType::Slack);
        tag.marker = slack;
        insert(row, slack, coeff);
        if (!required) {
            int error = newSymbol(SymType::Error);
            tag.other = error;
            insert(row, error, -coeff);
            insert(objective_, error, strength);
        }
    } else if (!required) {
        int plus = newSymbol(SymType::Error), minus = newSymbol(SymType::Error);
        tag.marker = plus, tag.other = minus;
        insert(row, plus, -1.0);
        insert(row, minus, 1.0);
        insert(objective_, plus, strength);
        insert(objective_, minus, strength);
    } else {
        tag.marker = newSymbol(SymType::Dummy);
        insert(row, tag.marker, 1.0);
    }
    if (row.constant < 0) {
        row.constant = -row.constant;
        for (auto& [s, c] : row.cells) c = -c;
    }

    // A required constraint that fails leaves an equivalent tableau without it.
    auto fail = [&]() {
        infeasible_.clear();
        return -1;
    };

    int subject = chooseSubject(row, tag);
    bool allDummies = true;
    for (const auto& [s, c] : row.cells)
        if (type(s) != SymType::Dummy) allDummies = false;
    if (subject < 0 && allDummies) {
        if (!nearZero(row.constant)) return fail();
        subject = tag.marker;
    }
    if (subject < 0) {
        if (!addWithArtificialVariable(row)) {
            // The pivots of the artificial phase left an equivalent tableau; the objective
            // is optimised again over it.
            fail();
            optimize(objective_);
            return -1;
        }
    } else {
        solveFor(row, subject);
        substitute(subject, row);
        rows_[subject] = std::move(row);
    }
    infeasible_.clear();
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
        if (type(sym) != SymType::Error) continue;
        auto it = rows_.find(sym);
        if (it != rows_.end())
            insert(objective_, it->second, -tag.strength);
        else
            insert(objective_, sym, -tag.strength);
    }
    auto it = rows_.find(tag.marker);
    if (it != rows_.end()) {
        rows_.erase(it);
    } else {
        double r1 = std::numeric_limits<double>::max(), r2 = r1;
        auto first = rows_.end(), second = rows_.end(), third = rows_.end();
        for (auto rit = rows_.begin(); rit != rows_.end(); ++rit) {
            double c = coefficientFor(rit->second, tag.marker);
            if (c == 0.0) continue;
            if (type(rit->first) == SymType::External) {
                third = rit;
            } else if (c < 0) {
                double r = -rit->second.constant / c;
                if (r < r1) r1 = r, first = rit;
            } else {
                double r = rit->second.constant / c;
                if (r < r2) r2 = r, second = rit;
            }
        }
        auto leaving = first != rows_.end() ? first : second != rows_.end() ? second : third;
        if (leaving != rows_.end()) {
            int leavingSym = leaving->first;
            FullRow row = std::move(leaving->second);
            rows_.erase(leaving);
            solveFor(row, leavingSym, tag.marker);
            substitute(tag.marker, row);
        }
    }
    infeasible_.clear();
    optimize(objective_);
}

void Solver::updateVariables() {
    for (std::size_t v = 0; v < varSymbol_.size(); ++v) {
        auto it = rows_.find(varSymbol_[v]);
        values_[v] = it == rows_.end() ? 0.0 : it->second.constant;
    }
}

}  // namespace ui
