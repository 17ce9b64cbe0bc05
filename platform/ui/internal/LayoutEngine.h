#pragma once
// Internal: the constraint solver of one view tree. Views and guides that constraints
// reach get four variables (left, top, width, height in the root's coordinates); views
// laid out by frames are pinned to their frames; intrinsic sizes add hugging and
// compression-resistance constraints.
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/Geometry.h"
#include "ui/LayoutAnchor.h"
#include "ui/internal/Solver.h"

namespace ui {

class View;
class LayoutItem;

class LayoutEngine {
public:
    explicit LayoutEngine(View* root);
    void setDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    // Brings the solver in line with the tree's constraints and solves.
    // Returns whether any solved frame changed.
    bool update();
    bool participates(const LayoutItem* item) const { return vars_.count(item) != 0; }
    // The solved rectangle in root coordinates.
    Rect rootFrame(const LayoutItem* item) const;
    // The solved frame of a view in its superview's coordinates.
    Rect frameFor(const View* view) const;
    std::size_t constraintCount() const { return solver_.constraintCount(); }

private:
    struct Vars {
        int x, y, w, h;
    };
    struct Spec {
        std::vector<Solver::Term> terms;
        double constant = 0;
        Solver::Relation relation = Solver::Relation::Equal;
        double strength = Solver::kRequired;
        std::size_t seq = 0;  // order of discovery in the tree (not compared)
        bool operator==(const Spec& o) const;
    };
    struct Entry {
        Spec spec;
        int id = -1;
        bool seen = false;
    };
    using Key = std::pair<const void*, int>;

    Vars& varsFor(const LayoutItem* item);
    void expression(const LayoutItem* item, LayoutAttribute attr, double coeff,
                    std::vector<Solver::Term>& terms);
    void want(Key key, Spec spec);

    View* root_;
    Solver solver_;
    std::unordered_map<const LayoutItem*, Vars> vars_;
    std::map<Key, Entry> entries_;
    bool dirty_ = true;
};

double strengthForPriority(float priority);

}  // namespace ui
