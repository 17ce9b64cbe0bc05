#pragma once
// An incremental linear constraint solver (the Cassowary simplex method): required
// constraints hold exactly; weaker ones are met as well as their strengths allow.
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ui {

class Solver {
public:
    enum class Relation { LessOrEqual, Equal, GreaterOrEqual };
    struct Term {
        int variable;
        double coefficient;
    };
    static constexpr double kRequired = 1001001000.0;

    Solver();
    ~Solver();

    int newVariable();
    double value(int variable) const;

    // Adds `sum(terms) + constant  relation  0`. Returns an id, or -1 when a required
    // constraint cannot be satisfied together with the others (then nothing changes).
    int addConstraint(const std::vector<Term>& terms, double constant, Relation relation,
                      double strength);
    void removeConstraint(int id);
    // Copies the solution into the variables' values.
    void updateVariables();
    std::size_t constraintCount() const { return tags_.size(); }

private:
    enum class SymType { Invalid, External, Slack, Error, Dummy };
    using Row = std::map<int, double>;  // symbol -> coefficient
    struct FullRow {
        double constant = 0;
        Row cells;
    };
    struct Tag {
        int marker = -1, other = -1;
        double strength = 0;
    };

    int newSymbol(SymType type);
    SymType type(int sym) const { return sym < 0 ? SymType::Invalid : types_[std::size_t(sym)]; }
    static void insert(FullRow& row, int sym, double coeff);
    static void insert(FullRow& row, const FullRow& other, double coeff);
    static void solveFor(FullRow& row, int sym);
    static void solveFor(FullRow& row, int lhs, int rhs);
    static void substitute(FullRow& row, int sym, const FullRow& with);
    static double coefficientFor(const FullRow& row, int sym);
    void substitute(int sym, const FullRow& row);
    bool optimize(FullRow& objective);
    int chooseSubject(const FullRow& row, const Tag& tag) const;
    bool addWithArtificialVariable(const FullRow& row);

    std::vector<SymType> types_;
    std::vector<int> varSymbol_;  // variable -> external symbol
    std::vector<double> values_;
    std::map<int, FullRow> rows_;  // basic symbol -> row
    std::unordered_map<int, Tag> tags_;
    int nextId_ = 0;
    FullRow objective_;
    std::unique_ptr<FullRow> artificial_;
    std::vector<int> infeasible_;
};

}  // namespace ui
