#pragma once
// Internal: the constraint solver of one view tree. Views and guides that constraints
// reach get four variables (left, top, width, height in the root's coordinates); views
// laid out by frames are pinned to their frames; intrinsic sizes add hugging and
// compression-resistance constraints.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/Geometry.h"
#include "ui/LayoutAnchor.h"
#include "ui/internal/Solver.h"

namespace ui {

class View;
class LayoutItem;
class LayoutConstraint;

class LayoutEngine {
public:
    explicit LayoutEngine(View* root);
    void setDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    // Whether a subtree that holds no constraints, put into the tree now, would leave what
    // the solver holds as it is: nothing in the tree may be waiting for an item outside it.
    bool unaffectedByUnconstrainedSubtree() const {
        return !dirty_ && waitingOutside_ == 0 && deferred_.empty();
    }
    // Brings the solver in line with the tree's constraints and solves.
    // Returns whether any solved frame changed.
    bool update();
    bool participates(const LayoutItem* item) const { return vars_.count(item) != 0; }
    // The solved rectangle in root coordinates.
    Rect rootFrame(const LayoutItem* item) const;
    // The solved frame of a view in its superview's coordinates.
    Rect frameFor(const View* view) const;
    std::size_t constraintCount() const { return solver_.constraintCount(); }
    std::size_t solverSymbolCount() const { return solver_.symbolCount(); }

    // Every view marked for layout counts here, so a window whose tree was not marked since
    // its last pass (a redraw, a timer that changed nothing) skips walking its whole tree.
    static void noteLayoutRequest() { requests_.fetch_add(1, std::memory_order_relaxed); }
    static void layoutWindowIfNeeded(View& root);

    // Views that make their own constraints late (a stack view, once for many arranged
    // changes) wait here; every solve lets them make them first. The view marks its tree
    // for layout itself.
    static void deferConstraints(const View* view, std::function<void()> make);
    static void cancelDeferredConstraints(const View* view);
    static void makeDeferredConstraints();

private:
    struct Vars {
        int x, y, w, h;
        unsigned pass = 0;  // the last pass that found the item taking part
    };
    // One wanted constraint; at most two attributes of two terms each.
    struct Spec {
        Solver::Term terms[4];
        std::size_t count = 0;
        double constant = 0;
        Solver::Relation relation = Solver::Relation::Equal;
        double strength = Solver::kRequired;
        std::size_t seq = 0;  // order of addition (not compared)
        void add(int variable, double coefficient) { terms[count++] = {variable, coefficient}; }
        bool operator==(const Spec& o) const;
    };
    using Key = std::pair<const void*, int>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.first) * 31 + std::size_t(k.second);
        }
    };
    struct Entry {
        Spec spec;
        int id = -1;        // the solver's id; -1 while skipped
        unsigned pass = 0;  // the last pass that wanted it
    };

    Vars& varsFor(const LayoutItem* item);
    // A fresh solver holding the same variables and constraints, once most of the old one's
    // symbols belong to what is gone.
    void compactSolverIfMostlyDead();
    void expression(const LayoutItem* item, LayoutAttribute attr, double coeff, Spec& spec);

    // Below this many symbols the solver is never rebuilt (small trees, tests).
    static constexpr std::size_t kSolverCompactFloor = 4096;
    View* root_;
    Solver solver_;
    std::unordered_map<const LayoutItem*, Vars> vars_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    // Reused from pass to pass, so a pass after a small change allocates next to nothing.
    std::vector<std::pair<Key, Spec>> wanted_;
    std::vector<const LayoutItem*> order_;
    std::vector<LayoutConstraint*> cons_;
    unsigned pass_ = 0;
    // Constraints of the tree the last pass left out because an item was outside it.
    std::size_t waitingOutside_ = 0;
    bool dirty_ = true;
    static inline std::atomic<std::uint64_t> requests_{0};
    // Main thread only, like the views.
    static inline std::vector<std::pair<const View*, std::function<void()>>> deferred_;
};

double strengthForPriority(float priority);

}  // namespace ui
