#pragma once
// An incremental linear constraint solver (the Cassowary simplex method): required
// constraints hold exactly; weaker ones are met as well as their strengths allow.
//
// Rows are flat vectors sorted by symbol, and a column index (symbol -> the basic symbols
// whose rows hold it) lets a pivot touch only the rows that hold the entering symbol, so
// adding or removing a constraint costs what it changes, not the size of the tableau.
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
    Solver(Solver&&) noexcept;
    Solver& operator=(Solver&&) noexcept;

    int newVariable();
    double value(int variable) const;

    // Adds `sum(terms) + constant  relation  0`. Returns an id, or -1 when a required
    // constraint cannot be satisfied together with the others (then nothing changes).
    int addConstraint(const Term* terms, std::size_t count, double constant, Relation relation,
                      double strength);
    int addConstraint(const std::vector<Term>& terms, double constant, Relation relation,
                      double strength) {
        return addConstraint(terms.data(), terms.size(), constant, relation, strength);
    }
    void removeConstraint(int id);
    // Moves the constant of a constraint that is not required in place (an edit: the
    // tableau is shifted and its feasibility restored by the dual simplex, instead of a
    // removal and an addition). Returns false, changing nothing, for a required one.
    bool changeConstant(int id, double constant);
    // Copies the solution into the variables' values.
    void updateVariables();
    std::size_t constraintCount() const { return tags_.size(); }
    // Symbols ever made: those of removed constraints and of variables no longer used stay
    // allocated (ids are not reused), so this grows with every change of the tableau.
    std::size_t symbolCount() const { return types_.size(); }

private:
    enum class SymType { Invalid, External, Slack, Error, Dummy };
    struct Cell {
        int sym;
        double coeff;
    };
    struct Row {
        double constant = 0;
        std::vector<Cell> cells;  // sorted by symbol
    };
    // An objective to minimise, dense by symbol: a pivot updates it in the length of the
    // entering row, and the entering symbol (the lowest with a negative coefficient) comes
    // from a heap instead of a scan of every error term.
    struct Objective {
        double constant = 0;
        std::vector<double> coeffs;  // by symbol
        std::vector<int> touched;    // while active: symbols that may hold a coefficient
        std::vector<int> negatives;  // min-heap of symbols whose coefficient went negative
        bool active = false;
    };
    struct Tag {
        int marker = -1, other = -1;
        double strength = 0;
        double constant = 0;      // as given
        double markerCoeff = 0;   // the marker's coefficient in the constraint as given
    };

    int newSymbol(SymType type);
    SymType type(int sym) const { return sym < 0 ? SymType::Invalid : types_[std::size_t(sym)]; }
    // Row arithmetic on rows outside the tableau (the column index is not touched).
    static void insert(Row& row, int sym, double coeff);
    static void insert(Row& row, const Row& other, double coeff);
    static void solveFor(Row& row, int sym);
    static void solveFor(Row& row, int lhs, int rhs);
    static double coefficientFor(const Row& row, int sym);
    static bool remove(Row& row, int sym, double* coeff = nullptr);

    // The tableau: rows by basic symbol, kept in step with the column index.
    Row* rowFor(int sym) const { return rows_[std::size_t(sym)].get(); }
    void putRow(int basic, std::unique_ptr<Row> row);
    std::unique_ptr<Row> takeRow(int basic);
    void link(int sym, int basic);
    void compact(int sym);
    // Replaces `sym` by `with` in every row holding it and in the objectives.
    void substitute(int sym, const Row& with);
    void substituteInto(int basic, Row& row, int sym, const Row& with);
    static void add(Objective& o, int sym, double coeff);
    static void add(Objective& o, const Row& row, double coeff);
    static double take(Objective& o, int sym);
    static void clear(Objective& o);
    int entering(Objective& o) const;
    bool optimize(Objective& objective);
    void dualOptimize();
    int chooseSubject(const Row& row, const Tag& tag) const;
    bool addWithArtificialVariable(const Row& row);

    std::vector<SymType> types_;
    std::vector<std::unique_ptr<Row>> rows_;  // symbol -> its row when basic
    std::vector<std::vector<int>> columns_;   // symbol -> basic symbols whose rows may hold it
    std::vector<std::size_t> columnLive_;     // column sizes when last compacted
    std::vector<int> varSymbol_;              // variable -> external symbol
    std::vector<double> values_;
    std::unordered_map<int, Tag> tags_;
    int nextId_ = 0;
    Objective objective_;
    Objective artificial_;
    std::vector<Cell> scratch_;
    std::vector<int> added_;
    std::vector<int> infeasible_;  // rows the dual simplex must repair
    bool collectInfeasible_ = false;
    std::vector<unsigned> stamps_;  // per symbol, to drop repeated column entries
    unsigned stamp_ = 0;
};

}  // namespace ui
