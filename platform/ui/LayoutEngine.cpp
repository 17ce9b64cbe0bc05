#include "ui/internal/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "foundation/Log.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/View.h"

namespace ui {

namespace {
const foundation::Logger& log() {
    static foundation::Logger logger("ui", "Layout");
    return logger;
}

bool inTree(const LayoutItem* item, const View* root) {
    if (!item) return true;
    for (const View* v = item->layoutOwnerView(); v; v = v->superview())
        if (v == root) return true;
    return false;
}
}  // namespace

double strengthForPriority(float priority) {
    if (priority >= LayoutPriorityRequired) return Solver::kRequired;
    // Higher priorities dominate lower ones by a wide margin, as the platform's do.
    return std::pow(2.0, std::max(0.0f, priority) / 50.0);
}

bool LayoutEngine::Spec::operator==(const Spec& o) const {
    if (constant != o.constant || relation != o.relation || strength != o.strength ||
        terms.size() != o.terms.size())
        return false;
    for (std::size_t i = 0; i < terms.size(); ++i)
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
           solver_.newVariable()};
    return vars_.emplace(item, v).first->second;
}

void LayoutEngine::expression(const LayoutItem* item, LayoutAttribute attr, double coeff,
                              std::vector<Solver::Term>& terms) {
    if (!item || attr == LayoutAttribute::NotAnAttribute) return;
    const Vars& v = varsFor(item);
    switch (attr) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
            terms.push_back({v.x, coeff});
            break;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
            terms.push_back({v.x, coeff});
            terms.push_back({v.w, coeff});
            break;
        case LayoutAttribute::Top:
        case LayoutAttribute::FirstBaseline:
            terms.push_back({v.y, coeff});
            break;
        case LayoutAttribute::Bottom:
        case LayoutAttribute::LastBaseline:
            terms.push_back({v.y, coeff});
            terms.push_back({v.h, coeff});
            break;
        case LayoutAttribute::Width:
            terms.push_back({v.w, coeff});
            break;
        case LayoutAttribute::Height:
            terms.push_back({v.h, coeff});
            break;
        case LayoutAttribute::CenterX:
            terms.push_back({v.x, coeff});
            terms.push_back({v.w, coeff * 0.5});
            break;
        case LayoutAttribute::CenterY:
            terms.push_back({v.y, coeff});
            terms.push_back({v.h, coeff * 0.5});
            break;
        case LayoutAttribute::NotAnAttribute:
            break;
    }
}

bool LayoutEngine::update() {
    dirty_ = false;
    // 1. Active constraints of the tree whose items are alive and inside it.
    // Children's constraints before their parent's: a view's inner layout is then solved
    // in terms of its own frame before the frames are chained to their neighbours, which
    // keeps the tableau's rows short (a stack of rows otherwise drags every row's inner
    // terms through the chain).
    std::vector<LayoutConstraint*> cons;
    std::vector<std::pair<View*, std::size_t>> stack{{root_, 0}};
    while (!stack.empty()) {
        auto& [v, next] = stack.back();
        if (next < v->subviews_.size()) {
            View* child = v->subviews_[next++].get();
            stack.emplace_back(child, 0);
            continue;
        }
        for (auto& c : v->constraints_)
            if (c->itemsAlive() && inTree(c->firstItem(), root_) && inTree(c->secondItem(), root_))
                cons.push_back(c.get());
        stack.pop_back();
    }
    // 2. Participants: the constrained items and their ancestors up to the root.
    std::vector<const LayoutItem*> order;
    std::unordered_set<const LayoutItem*> items;
    auto addItem = [&](LayoutItem* item) {
        if (!item || !items.insert(item).second) return;
        order.push_back(item);
        View* v = item->asView() ? item->asView()->superview() : item->layoutOwnerView();
        if (item == root_) return;
        for (; v; v = v->superview()) {
            if (!items.insert(v).second) break;
            order.push_back(v);
            if (v == root_) break;
        }
    };
    for (auto* c : cons) {
        addItem(c->firstItem());
        addItem(c->secondItem());
    }
    if (!items.empty()) addItem(root_);
    for (auto it = vars_.begin(); it != vars_.end();)
        it = items.count(it->first) ? std::next(it) : vars_.erase(it);

    // 3. What the solver should hold.
    std::map<Key, Spec> desired;
    for (auto* c : cons) {
        Spec s;
        expression(c->firstItem(), c->firstAttribute(), 1.0, s.terms);
        expression(c->secondItem(), c->secondAttribute(), -c->multiplier(), s.terms);
        s.constant = -c->constant();
        s.relation = c->relation() == LayoutRelation::Equal ? Solver::Relation::Equal
                     : c->relation() == LayoutRelation::LessThanOrEqual
                         ? Solver::Relation::LessOrEqual
                         : Solver::Relation::GreaterOrEqual;
        s.strength = strengthForPriority(c->priority());
        s.seq = (std::size_t(1) << 40) + desired.size();
        desired[{c, 0}] = std::move(s);
    }
    auto fixed = [&](const void* owner, int kind, std::vector<Solver::Term> terms, double constant,
                     Solver::Relation rel = Solver::Relation::Equal,
                     double strength = Solver::kRequired) {
        Spec s;
        s.terms = std::move(terms);
        s.constant = constant;
        s.relation = rel;
        s.strength = strength;
        // Frames go first (they win a conflict); intrinsic sizes (kinds 5-8) after the
        // tree's constraints, which would otherwise be solved through their error terms.
        s.seq = (kind >= 5 ? std::size_t(1) << 41 : 0) + desired.size();
        desired[{owner, kind}] = std::move(s);
    };
    for (const LayoutItem* item : order) {
        const Vars v = varsFor(item);
        if (const View* view = const_cast<LayoutItem*>(item)->asView()) {
            Rect b = view->bounds();
            Point c = view->center();
            if (view == root_) {
                fixed(view, 1, {{v.x, 1}}, 0);
                fixed(view, 2, {{v.y, 1}}, 0);
                if (view->translatesAutoresizing_) {
                    fixed(view, 3, {{v.w, 1}}, -b.size.width);
                    fixed(view, 4, {{v.h, 1}}, -b.size.height);
                }
            } else if (view->translatesAutoresizing_) {
                const Vars p = varsFor(view->superview());
                fixed(view, 1, {{v.x, 1}, {p.x, -1}}, -(c.x - b.size.width / 2));
                fixed(view, 2, {{v.y, 1}, {p.y, -1}}, -(c.y - b.size.height / 2));
                fixed(view, 3, {{v.w, 1}}, -b.size.width);
                fixed(view, 4, {{v.h, 1}}, -b.size.height);
            }
            if (!view->translatesAutoresizing_) {
                Size is = view->intrinsicContentSize();
                if (is.width >= 0) {
                    fixed(view, 5, {{v.w, 1}}, -is.width, Solver::Relation::GreaterOrEqual,
                          strengthForPriority(view->compression_[0]));
                    fixed(view, 6, {{v.w, 1}}, -is.width, Solver::Relation::LessOrEqual,
                          strengthForPriority(view->hugging_[0]));
                }
                if (is.height >= 0) {
                    fixed(view, 7, {{v.h, 1}}, -is.height, Solver::Relation::GreaterOrEqual,
                          strengthForPriority(view->compression_[1]));
                    fixed(view, 8, {{v.h, 1}}, -is.height, Solver::Relation::LessOrEqual,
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

    // 4. Remove what is gone or changed first (so replacements never conflict), then add.
    // A constraint skipped earlier is tried again: what it conflicted with may have gone.
    std::vector<Key> retried;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto d = desired.find(it->first);
        if (d != desired.end() && it->second.id < 0 && d->second == it->second.spec)
            retried.push_back(it->first);
        if (d != desired.end() && it->second.id >= 0 && d->second == it->second.spec) {
            desired.erase(d);
            ++it;
            continue;
        }
        if (it->second.id >= 0) solver_.removeConstraint(it->second.id);
        it = entries_.erase(it);
    }
    // Skipped ones last, so that new constraints win over ones that already failed.
    std::vector<std::pair<Key, Spec>> ordered;
    ordered.reserve(desired.size());
    for (auto& [key, spec] : desired)
        if (!std::binary_search(retried.begin(), retried.end(), key))
            ordered.emplace_back(key, std::move(spec));
    // In tree order, not pointer order: the tableau (and so the time to build it) is then
    // the same from run to run.
    auto bySeq = [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; };
    std::sort(ordered.begin(), ordered.end(), bySeq);
    std::size_t firstRetried = ordered.size();
    for (auto& key : retried) ordered.emplace_back(key, std::move(desired[key]));
    std::sort(ordered.begin() + long(firstRetried), ordered.end(), bySeq);
    for (auto& [key, spec] : ordered) {
        Entry e;
        e.id = solver_.addConstraint(spec.terms, spec.constant, spec.relation, spec.strength);
        // Logged once, not again on every retry.
        if (e.id < 0 && !std::binary_search(retried.begin(), retried.end(), key))
            log().error("Unable to simultaneously satisfy constraints; one was skipped");
        e.spec = std::move(spec);
        entries_.emplace(key, std::move(e));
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
