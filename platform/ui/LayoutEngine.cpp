#include "ui/internal/LayoutEngine.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/View.h"

namespace ui {

namespace {
const foundation::Logger& layoutEngineLog() {
    static foundation::Logger logger("ui", "Layout");
    return logger;
}

bool inTree(const LayoutItem* item, const View* root) {
    if (!item) return true;
    for (const View* v = item->layoutOwnerView(); v; v = v->superview())
        if (v == root) return true;
    return false;
}

// "Class#identifier" of the view an item is or belongs to.
std::string itemName(const LayoutItem* item) {
    if (!item) return "nothing";
    const View* view = item->layoutOwnerView();
    if (!view) return "a detached item";
    std::string name = view->className();
    if (!view->accessibilityIdentifier().empty()) name += "#" + view->accessibilityIdentifier();
    if (view != item) name += "'s guide";
    return name;
}

const char* attributeName(LayoutAttribute a) {
    static constexpr const char* kNames[] = {
        "-",     "left",   "right",   "top",     "bottom",       "leading",      "trailing",
        "width", "height", "centerX", "centerY", "lastBaseline", "firstBaseline"};
    const auto i = std::size_t(a);
    return i < std::size(kNames) ? kNames[i] : "?";
}

// What a skipped entry asked, for the log: a constraint in full, else what kind of fixed size.
std::string describeSkipped(const std::pair<const void*, int>& key) {
    if (key.second != 0)
        return itemName(static_cast<const LayoutItem*>(key.first)) +
               (key.second <= 4 ? "'s frame (autoresizing mask)" : "'s intrinsic content size");
    const auto* c = static_cast<const LayoutConstraint*>(key.first);
    const char* relation = c->relation() == LayoutRelation::Equal             ? "=="
                           : c->relation() == LayoutRelation::LessThanOrEqual ? "<="
                                                                              : ">=";
    std::string out =
        itemName(c->firstItem()) + "." + attributeName(c->firstAttribute()) + " " + relation + " ";
    if (c->secondItem())
        out += std::to_string(c->multiplier()) + " * " + itemName(c->secondItem()) + "." +
               attributeName(c->secondAttribute()) + " + ";
    out += std::to_string(c->constant());
    if (!c->identifier().empty()) out += " (" + c->identifier() + ")";
    return out;
}
}  // namespace

double strengthForPriority(float priority) {
    if (priority >= LayoutPriorityRequired) return Solver::kRequired;
    // Higher priorities dominate lower ones by a wide margin, as the platform's do.
    return std::pow(2.0, std::max(0.0f, priority) / 50.0);
}

bool LayoutEngine::Spec::operator==(const Spec& o) const {
    if (constant != o.constant || relation != o.relation || strength != o.strength ||
        count != o.count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (terms[i].variable != o.terms[i].variable ||
            terms[i].coefficient != o.terms[i].coefficient)
            return false;
    return true;
}

LayoutEngine::LayoutEngine(View* root) : root_(root) {}

LayoutEngine::Vars& LayoutEngine::varsFor(const LayoutItem* item) {
    auto it = vars_.find(item);
    if (it != vars_.end()) return it->second;
    Vars v{solver_.newVariable(), solver_.newVariable(), solver_.newVariable(),
           solver_.newVariable(), 0};
    return vars_.emplace(item, v).first->second;
}

void LayoutEngine::expression(const LayoutItem* item, LayoutAttribute attr, double coeff,
                              Spec& terms) {
    if (!item || attr == LayoutAttribute::NotAnAttribute) return;
    const Vars& v = varsFor(item);
    switch (attr) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
            terms.add(v.x, coeff);
            break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            terms.add(v.x, coeff);
            terms.add(v.w, coeff);
            break;
        case LayoutAttribute::Top:
        case LayoutAttribute::FirstBaseline:
            terms.add(v.y, coeff);
            break;
        case LayoutAttribute::Bottom:
        case LayoutAttribute::LastBaseline:
            terms.add(v.y, coeff);
            terms.add(v.h, coeff);
            break;
        case LayoutAttribute::Width:
            terms.add(v.w, coeff);
            break;
        case LayoutAttribute::Height:
            terms.add(v.h, coeff);
            break;
        case LayoutAttribute::CenterX:
            terms.add(v.x, coeff);
            terms.add(v.w, coeff * 0.5);
            break;
        case LayoutAttribute::CenterY:
            terms.add(v.y, coeff);
            terms.add(v.h, coeff * 0.5);
            break;
        case LayoutAttribute::NotAnAttribute:
            break;
    }
}

void LayoutEngine::compactSolverIfMostlyDead() {
    // The solver never reuses a symbol: every constraint added (and each artificial variable
    // of an addition) and every variable of an item takes one for good. A long-lived window
    // whose cells come and go would grow its tableau's per-symbol tables without end.
    const std::size_t live = 4 * vars_.size() + 2 * entries_.size();
    const std::size_t all = solver_.symbolCount();
    if (all < kSolverCompactFloor || all - std::min(all, live) < 2 * live) return;
    Solver fresh;
    std::unordered_map<int, int> renamed;
    auto rename = [&](int& variable) {
        auto [it, added] = renamed.try_emplace(variable, 0);
        if (added) it->second = fresh.newVariable();
        variable = it->second;
    };
    // In the old variables' order and the constraints' order of addition: the tableau is
    // then built the same way from run to run.
    std::vector<Vars*> vars;
    vars.reserve(vars_.size());
    for (auto& [item, v] : vars_) vars.push_back(&v);
    std::sort(vars.begin(), vars.end(), [](const Vars* a, const Vars* b) { return a->x < b->x; });
    for (Vars* v : vars)
        for (int* variable : {&v->x, &v->y, &v->w, &v->h}) rename(*variable);
    std::vector<Entry*> entries;
    entries.reserve(entries_.size());
    for (auto& [key, e] : entries_) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->spec.seq < b->spec.seq; });
    for (Entry* e : entries) {
        Spec& spec = e->spec;
        for (std::size_t i = 0; i < spec.count; ++i) rename(spec.terms[i].variable);
        // One skipped before stays skipped until its next retry.
        if (e->id >= 0)
            e->id = fresh.addConstraint(spec.terms, spec.count, spec.constant, spec.relation,
                                        spec.strength);
    }
    solver_ = std::move(fresh);
    solver_.updateVariables();
}

void LayoutEngine::deferConstraints(const View* view, std::function<void()> make) {
    for (auto& d : deferred_)
        if (d.first == view) return;
    deferred_.emplace_back(view, std::move(make));
}

void LayoutEngine::cancelDeferredConstraints(const View* view) {
    std::erase_if(deferred_, [&](const auto& d) { return d.first == view; });
}

void LayoutEngine::makeDeferredConstraints() {
    // One at a time: making one may defer or cancel others.
    while (!deferred_.empty()) {
        auto make = std::move(deferred_.front().second);
        deferred_.erase(deferred_.begin());
        make();
    }
}

bool LayoutEngine::update() {
    // Before the tree is read; what they add marks this solver dirty again, hence first.
    makeDeferredConstraints();
    dirty_ = false;
    compactSolverIfMostlyDead();
    const unsigned pass = ++pass_;
    // 1. Active constraints of the tree whose items are alive and inside it.
    // Children's constraints before their parent's: a view's inner layout is then solved
    // in terms of its own frame before the frames are chained to their neighbours, which
    // keeps the tableau's rows short (a stack of rows otherwise drags every row's inner
    // terms through the chain).
    std::vector<LayoutConstraint*>& cons = cons_;
    cons.clear();
    std::vector<std::pair<View*, std::size_t>> stack{{root_, 0}};
    waitingOutside_ = 0;
    while (!stack.empty()) {
        auto& [v, next] = stack.back();
        if (next < v->subviews_.size()) {
            View* child = v->subviews_[next++].get();
            stack.emplace_back(child, 0);
            continue;
        }
        for (auto& c : v->constraints_) {
            if (!c->itemsAlive()) continue;
            if (inTree(c->firstItem(), root_) && inTree(c->secondItem(), root_))
                cons.push_back(c.get());
            else
                ++waitingOutside_;
        }
        stack.pop_back();
    }
    // 2. Participants: the constrained items and their ancestors up to the root.
    std::vector<const LayoutItem*>& order = order_;
    order.clear();
    auto enter = [&](const LayoutItem* item) {
        Vars& v = varsFor(item);
        if (v.pass == pass) return false;
        v.pass = pass;
        order.push_back(item);
        return true;
    };
    auto addItem = [&](LayoutItem* item) {
        if (!item || !enter(item)) return;
        View* v = item->asView() ? item->asView()->superview() : item->layoutOwnerView();
        if (item == root_) return;
        for (; v; v = v->superview()) {
            if (!enter(v)) break;
            if (v == root_) break;
        }
    };
    for (auto* c : cons) {
        addItem(c->firstItem());
        addItem(c->secondItem());
    }
    if (!order.empty()) addItem(root_);
    for (auto it = vars_.begin(); it != vars_.end();)
        it = it->second.pass == pass ? std::next(it) : vars_.erase(it);

    // 3. What the solver should hold.
    std::vector<std::pair<Key, Spec>>& wanted = wanted_;
    wanted.clear();
    for (auto* c : cons) {
        Spec s;
        expression(c->firstItem(), c->firstAttribute(), 1.0, s);
        expression(c->secondItem(), c->secondAttribute(), -c->multiplier(), s);
        s.constant = -c->constant();
        s.relation = c->relation() == LayoutRelation::Equal ? Solver::Relation::Equal
                     : c->relation() == LayoutRelation::LessThanOrEqual
                         ? Solver::Relation::LessOrEqual
                         : Solver::Relation::GreaterOrEqual;
        s.strength = strengthForPriority(c->priority());
        s.seq = (std::size_t(1) << 40) + wanted.size();
        wanted.emplace_back(Key{c, 0}, s);
    }
    // Keyed by the item (a view or a guide), which the log can then name.
    auto fixed = [&](const LayoutItem* owner, int kind, std::initializer_list<Solver::Term> terms,
                     double constant, Solver::Relation rel = Solver::Relation::Equal,
                     double strength = Solver::kRequired) {
        Spec s;
        for (const auto& t : terms) s.add(t.variable, t.coefficient);
        s.constant = constant;
        s.relation = rel;
        s.strength = strength;
        // Frames go first (they win a conflict); intrinsic sizes (kinds 5-8) after the
        // tree's constraints, which would otherwise be solved through their error terms.
        s.seq = (kind >= 5 ? std::size_t(1) << 41 : 0) + wanted.size();
        wanted.emplace_back(Key{owner, kind}, s);
    };
    for (const LayoutItem* item : order) {
        const Vars v = varsFor(item);
        if (const View* view = const_cast<LayoutItem*>(item)->asView()) {
            Rect b = view->bounds();
            Point c = view->center();
            if (view == root_) {
                fixed(item, 1, {{v.x, 1}}, 0);
                fixed(item, 2, {{v.y, 1}}, 0);
                if (view->translatesAutoresizing_) {
                    fixed(item, 3, {{v.w, 1}}, -b.size.width);
                    fixed(item, 4, {{v.h, 1}}, -b.size.height);
                }
            } else if (view->translatesAutoresizing_) {
                const Vars p = varsFor(view->superview());
                fixed(item, 1, {{v.x, 1}, {p.x, -1}}, -(c.x - b.size.width / 2));
                fixed(item, 2, {{v.y, 1}, {p.y, -1}}, -(c.y - b.size.height / 2));
                fixed(item, 3, {{v.w, 1}}, -b.size.width);
                fixed(item, 4, {{v.h, 1}}, -b.size.height);
            }
            if (!view->translatesAutoresizing_) {
                Size is = view->intrinsicContentSize();
                if (is.width >= 0) {
                    fixed(item, 5, {{v.w, 1}}, -is.width, Solver::Relation::GreaterOrEqual,
                          strengthForPriority(view->compression_[0]));
                    fixed(item, 6, {{v.w, 1}}, -is.width, Solver::Relation::LessOrEqual,
                          strengthForPriority(view->hugging_[0]));
                }
                if (is.height >= 0) {
                    fixed(item, 7, {{v.h, 1}}, -is.height, Solver::Relation::GreaterOrEqual,
                          strengthForPriority(view->compression_[1]));
                    fixed(item, 8, {{v.h, 1}}, -is.height, Solver::Relation::LessOrEqual,
                          strengthForPriority(view->hugging_[1]));
                }
            }
        } else {
            View* owner = item->layoutOwnerView();
            if (owner && owner->safeAreaGuide_.get() == item) {
                EdgeInsets in = owner->safeAreaInsets();
                const Vars o = varsFor(owner);
                fixed(item, 1, {{v.x, 1}, {o.x, -1}}, -in.left);
                fixed(item, 2, {{v.y, 1}, {o.y, -1}}, -in.top);
                fixed(item, 3, {{v.w, 1}, {o.w, -1}}, in.left + in.right);
                fixed(item, 4, {{v.h, 1}, {o.h, -1}}, in.top + in.bottom);
            }
        }
    }

    // 4. Compare with what the solver holds. Unchanged entries stay; changed or gone ones
    // are removed first (so replacements never conflict), then the new ones are added. A
    // constraint skipped earlier is tried again: what it conflicted with may have gone.
    std::vector<std::pair<std::size_t, Key>> removed;
    std::vector<std::size_t> adds, retried;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto& [key, spec] = wanted[i];
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            adds.push_back(i);
            continue;
        }
        Entry& e = it->second;
        if (e.pass == pass) continue;  // a key wanted twice: the first holds
        if (e.spec == spec) {
            e.pass = pass;
            if (e.id < 0) retried.push_back(i);
            continue;
        }
        // Only the constant moved (an intrinsic size, a constant animated): edited in place.
        Spec moved = e.spec;
        moved.constant = spec.constant;
        if (e.id >= 0 && moved == spec && solver_.changeConstant(e.id, spec.constant)) {
            e.spec.constant = spec.constant;
            e.pass = pass;
            continue;
        }
        adds.push_back(i);
    }
    for (auto& [key, e] : entries_)
        if (e.pass != pass) removed.emplace_back(e.spec.seq, key);
    // In the order they were added, not the hash order: the tableau (and the time to change
    // it) is then the same from run to run.
    std::sort(removed.begin(), removed.end());
    for (auto& [seq, key] : removed) {
        auto it = entries_.find(key);
        if (it->second.id >= 0) solver_.removeConstraint(it->second.id);
        entries_.erase(it);
    }
    // In tree order, not pointer order; skipped ones last, so that new constraints win over
    // ones that already failed.
    auto bySeq = [&](std::size_t a, std::size_t b) {
        return wanted[a].second.seq < wanted[b].second.seq;
    };
    std::sort(adds.begin(), adds.end(), bySeq);
    std::sort(retried.begin(), retried.end(), bySeq);
    for (std::size_t i : adds) {
        auto& [key, spec] = wanted[i];
        if (entries_.count(key)) continue;  // a key wanted twice
        Entry e;
        e.id = solver_.addConstraint(spec.terms, spec.count, spec.constant, spec.relation,
                                     spec.strength);
        if (e.id < 0)
            layoutEngineLog().error("Unable to simultaneously satisfy constraints; skipped: " +
                                    describeSkipped(key));
        e.spec = spec;
        e.pass = pass;
        entries_.emplace(key, e);
    }
    for (std::size_t i : retried) {
        auto& [key, spec] = wanted[i];
        Entry& e = entries_.at(key);
        // Logged once, not again on every retry.
        e.id = solver_.addConstraint(spec.terms, spec.count, spec.constant, spec.relation,
                                     spec.strength);
        e.spec.seq = spec.seq;
    }
    solver_.updateVariables();

    // 5. Views whose solved frames differ from their current ones get laid out.
    bool changed = false;
    for (const LayoutItem* item : order) {
        View* view = const_cast<LayoutItem*>(item)->asView();
        if (!view || view->translatesAutoresizing_) continue;
        Rect f = view == root_ ? rootFrame(view) : frameFor(view);
        Rect b = view->bounds();
        Point c = view->center();
        bool same = std::fabs(f.size.width - b.size.width) < 1e-6 &&
                    std::fabs(f.size.height - b.size.height) < 1e-6 &&
                    (view == root_ ||
                     (std::fabs(f.midX() - c.x) < 1e-6 && std::fabs(f.midY() - c.y) < 1e-6));
        if (same) continue;
        changed = true;
        noteLayoutRequest();
        if (view->superview() && view != root_)
            view->superview()->needsLayout_ = true;
        else
            view->needsLayout_ = true;
    }
    return changed;
}

Rect LayoutEngine::rootFrame(const LayoutItem* item) const {
    auto it = vars_.find(item);
    if (it == vars_.end()) return {};
    const Vars& v = it->second;
    return Rect(solver_.value(v.x), solver_.value(v.y), solver_.value(v.w), solver_.value(v.h));
}

Rect LayoutEngine::frameFor(const View* view) const {
    Rect r = rootFrame(view);
    if (const View* s = view->superview()) {
        Rect p = rootFrame(s);
        r.origin.x -= p.origin.x;
        r.origin.y -= p.origin.y;
    }
    return r;
}

}  // namespace ui
