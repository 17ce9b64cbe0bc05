/*
 * Builds layout constraints from items, anchors or a visual format string and attaches them to the
 * view that holds them. A constraint keeps raw item pointers next to weak tokens, so an item whose
 * token has expired reads back as null. Activation hands the constraint to the nearest common
 * ancestor of the items' owner views; later changes of constant or priority tell that holder to
 * invalidate its engine. The visual format is parsed left to right in one pass, with spacing held
 * back until the view or edge after it is known. The anchor methods share one helper.
 */
#include "ui/LayoutConstraint.h"

#include <cctype>
#include <cstdlib>

#include "foundation/Log.h"
#include "ui/LayoutGuide.h"
#include "ui/LayoutItem.h"
#include "ui/View.h"

namespace ui {

namespace {
const foundation::Logger& layoutConstraintLog() {
    static foundation::Logger logger("ui", "Layout");
    return logger;
}

// Climbs from a, so the first view that also contains b is the nearest one. A null side gives the
// other view, which serves constraints with a single item; two separate trees give null.
View* commonAncestor(View* a, View* b) {
    if (!a) return b;
    if (!b) return a;
    for (View* x = a; x; x = x->superview())
        if (b->isDescendantOfView(x)) return x;
    return nullptr;
}
}  // namespace

LayoutConstraint::LayoutConstraint(LayoutItem* item1, LayoutAttribute attr1,
                                   LayoutRelation relation, LayoutItem* item2,
                                   LayoutAttribute attr2, double multiplier, double constant)
    : item1_(item1),
      item2_(item2),
      attr1_(attr1),
      attr2_(attr2),
      relation_(relation),
      multiplier_(multiplier),
      constant_(constant) {
    // The constraint does not own its items. An absent item leaves its token empty, and an empty
    // weak_ptr counts as expired, so the getters need no separate null test.
    if (item1_) alive1_ = item1_->aliveToken();
    if (item2_) alive2_ = item2_->aliveToken();
    // Without a second item the relation is against the constant alone, so an attribute passed by
    // mistake is dropped.
    if (!item2_) attr2_ = LayoutAttribute::NotAnAttribute;
}

LayoutConstraint::~LayoutConstraint() = default;

LayoutConstraintPtr LayoutConstraint::constraintWithItem(LayoutItem* item1, LayoutAttribute attr1,
                                                         LayoutRelation relation, LayoutItem* item2,
                                                         LayoutAttribute attr2, double multiplier,
                                                         double constant) {
    return std::make_shared<LayoutConstraint>(item1, attr1, relation, item2, attr2, multiplier,
                                              constant);
}

LayoutItem* LayoutConstraint::firstItem() const { return alive1_.expired() ? nullptr : item1_; }
LayoutItem* LayoutConstraint::secondItem() const { return alive2_.expired() ? nullptr : item2_; }

// A null secondItem() can mean either no second item or a dead one. This tells them apart by
// testing the stored pointer: a constraint built without a second item still counts as alive.
bool LayoutConstraint::itemsAlive() const {
    return item1_ && !alive1_.expired() && (!item2_ || !alive2_.expired());
}

// The generation goes up even while inactive, so a reader that remembers the number can spot a
// change; the engine is invalidated only when a view holds the constraint.
void LayoutConstraint::changed() {
    ++generation_;
    if (holder_) holder_->invalidateLayoutEngine();
}

void LayoutConstraint::setConstant(double constant) {
    // Setting the same value again costs nothing: neither the generation nor the holder's engine
    // is touched.
    if (constant == constant_) return;
    constant_ = constant;
    changed();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
    if (priority == priority_) return;
    priority_ = priority;
    changed();
}

// Active means having a holder, and this method does not set holder_ itself; that goes through
// setHolder(). The holder is chosen at activation, so the views should already be in their tree by
// then.
void LayoutConstraint::setActive(bool active) {
    if (active == isActive()) return;
    // Needs the constraint to be owned by a shared_ptr, as constraintWithItem() ensures. The extra
    // reference also keeps it alive through the removal if the view held the last one.
    auto self = shared_from_this();
    if (!active) {
        holder_->removeConstraint(self);
        return;
    }
    LayoutItem* a = firstItem();
    LayoutItem* b = secondItem();
    // With the first item gone the constraint stays inactive, without a logged error.
    if (!a) return;
    View* va = a->layoutOwnerView();
    View* vb = b ? b->layoutOwnerView() : nullptr;
    View* holder = commonAncestor(va, vb);
    if (!holder) {
        layoutConstraintLog().error(
            "Constraint between views without a common ancestor; held by the first view");
        // If the first item has no owner view either, nothing is added and the constraint stays
        // inactive.
        holder = va;
    }
    if (holder) holder->addConstraint(self);
}

void LayoutConstraint::activateConstraints(const std::vector<LayoutConstraintPtr>& constraints) {
    for (auto& c : constraints) c->setActive(true);
}

void LayoutConstraint::deactivateConstraints(const std::vector<LayoutConstraintPtr>& constraints) {
    for (auto& c : constraints) c->setActive(false);
}

// --- visual format ---

namespace {

// One parsed condition: "(>=50@750)" gives GreaterThanOrEqual, 50 and priority 750. The defaults
// make a bare "50" a required equality. When viewName is set, the constant is not used.
struct Predicate {
    LayoutRelation relation = LayoutRelation::Equal;
    double constant = 0;
    std::string viewName;  // a view in place of a constant (size predicates)
    LayoutPriority priority = LayoutPriorityRequired;
};

// A cursor over the format text. The methods that return bool advance pos past what they accept;
// after a failure pos may stand midway, so the caller gives up rather than trying another reading.
// The text and both maps are only referenced and must outlive the parser.
struct VFLParser {
    std::string_view s;
    std::size_t pos = 0;
    const std::map<std::string, double>& metrics;
    const std::map<std::string, View*>& views;
    std::string error;

    bool at(char c) const { return pos < s.size() && s[pos] == c; }
    bool eat(char c) {
        if (!at(c)) return false;
        ++pos;
        return true;
    }
    std::string name() {
        std::size_t start = pos;
        while (pos < s.size() &&
               (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
            ++pos;
        return std::string(s.substr(start, pos - start));
    }
    // Takes digits and dots but no sign, since "-" separates spacing. A negative distance can
    // still come in through a metric.
    bool number(double& out) {
        std::size_t start = pos;
        while (pos < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.'))
            ++pos;
        if (start == pos) return false;
        out = std::strtod(std::string(s.substr(start, pos - start)).c_str(), nullptr);
        return true;
    }
    // A constant or a metric name; a view name when views are allowed.
    bool object(double& value, std::string* viewName) {
        // Numbers are tried first, so a metric or view name used here must not begin with a digit:
        // "2x" would be read as 2 with "x" left over.
        if (number(value)) return true;
        std::string n = name();
        if (n.empty()) return false;
        // A metric wins over a view of the same name.
        if (auto m = metrics.find(n); m != metrics.end()) {
            value = m->second;
            return true;
        }
        if (viewName && views.count(n)) {
            *viewName = n;
            return true;
        }
        error = "unknown name " + n;
        return false;
    }
    // The operator is optional, but a single "=", ">" or "<" without the second "=" fails. A
    // priority may be a number or a metric, never a view.
    bool predicate(Predicate& p, bool allowView) {
        if (eat('=')) {
            if (!eat('=')) return false;
        } else if (eat('>')) {
            if (!eat('=')) return false;
            p.relation = LayoutRelation::GreaterThanOrEqual;
        } else if (eat('<')) {
            if (!eat('=')) return false;
            p.relation = LayoutRelation::LessThanOrEqual;
        }
        if (!object(p.constant, allowView ? &p.viewName : nullptr)) return false;
        if (eat('@')) {
            double prio = 0;
            if (!object(prio, nullptr)) return false;
            p.priority = LayoutPriority(prio);
        }
        return true;
    }
    // Several conditions need parentheses: "(>=50,<=100)" gives two entries. Without them exactly
    // one is read, as in "-8-".
    bool predicateList(std::vector<Predicate>& out, bool allowView) {
        if (eat('(')) {
            do {
                Predicate p;
                if (!predicate(p, allowView)) return false;
                out.push_back(p);
            } while (eat(','));
            return eat(')');
        }
        Predicate p;
        if (!predicate(p, allowView)) return false;
        out.push_back(p);
        return true;
    }
};

}  // namespace

// The constraints come back inactive. For example "|-[a(>=50)]-8-[b]|" gives, in this order,
// a.width >= 50, a.leading == superview.leading + 20, b.leading == a.trailing + 8 and
// superview.trailing == b.trailing.
std::vector<LayoutConstraintPtr> LayoutConstraint::constraintsWithVisualFormat(
    std::string_view format, unsigned options, const std::map<std::string, double>& metrics,
    const std::map<std::string, View*>& views) {
    // Spaces are dropped up front so the parser need not skip them. The parser holds a view of
    // this string, which must therefore stay unchanged until parsing ends.
    std::string compact;
    for (char c : format)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    VFLParser p{compact, 0, metrics, views, {}};
    bool vertical = false;
    if (compact.rfind("V:", 0) == 0)
        vertical = true, p.pos = 2;
    else if (compact.rfind("H:", 0) == 0)
        p.pos = 2;
    const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const LayoutAttribute size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;
    constexpr double kStandard = 8, kStandardToEdge = 20;

    std::vector<LayoutConstraintPtr> out;
    // Constraints collected before the error are discarded with the local list; none was active,
    // so there is nothing to undo.
    auto fail = [&](const std::string& why) {
        layoutConstraintLog().error("Invalid visual format \"" + std::string(format) +
                                    "\": " + why);
        return std::vector<LayoutConstraintPtr>{};
    };
    auto add = [&](LayoutItem* a, LayoutAttribute aa, LayoutRelation rel, LayoutItem* b,
                   LayoutAttribute ba, double constant, LayoutPriority prio) {
        auto c = constraintWithItem(a, aa, rel, b, ba, 1, constant);
        c->setPriority(prio);
        out.push_back(c);
    };

    bool leadingEdge = p.eat('|');
    View* previous = nullptr;
    std::vector<View*> inOrder;
    // Spacing waiting for the next element: nullopt = none, empty list = standard.
    std::optional<std::vector<Predicate>> pending;
    // Reads what stands between two elements. "[a][b]" yields one equality with 0, "[a]-[b]" the
    // empty list that stands for the standard 8, and "[a]-12-[b]" an equality with 12. Explicit
    // spacing must be closed by a second dash.
    auto parseConnection = [&]() -> bool {
        if (!p.eat('-')) {
            pending =
                std::vector<Predicate>{{LayoutRelation::Equal, 0, {}, LayoutPriorityRequired}};
            return true;
        }
        if (p.at('[') || p.at('|')) {
            pending = std::vector<Predicate>{};
            return true;
        }
        std::vector<Predicate> preds;
        if (!p.predicateList(preds, false)) return false;
        if (!p.eat('-')) return false;
        pending = preds;
        return true;
    };
    if (leadingEdge && !parseConnection()) return fail("bad spacing after |");
    while (p.eat('[')) {
        std::string n = p.name();
        auto vit = views.find(n);
        if (vit == views.end() || !vit->second) return fail("unknown view " + n);
        View* v = vit->second;
        if (p.eat('(')) {
            // Gives the parenthesis back, because predicateList() uses it to tell a list from a
            // single bare condition.
            --p.pos;
            std::vector<Predicate> preds;
            if (!p.predicateList(preds, true)) return fail("bad size predicate for " + n);
            for (auto& pr : preds) {
                if (!pr.viewName.empty())
                    add(v, size, pr.relation, views.at(pr.viewName), size, 0, pr.priority);
                else
                    add(v, size, pr.relation, nullptr, LayoutAttribute::NotAnAttribute, pr.constant,
                        pr.priority);
            }
        }
        if (!p.eat(']')) return fail("missing ]");
        View* super = v->superview();
        if (pending) {
            // Spacing to the previous view is measured from its trailing side to this view's
            // leading side. A first view without "|" before it has no pending spacing and gets no
            // leading constraint.
            if (previous) {
                if (pending->empty())
                    add(v, lead, LayoutRelation::Equal, previous, trail, kStandard,
                        LayoutPriorityRequired);
                for (auto& pr : *pending)
                    add(v, lead, pr.relation, previous, trail, pr.constant, pr.priority);
            } else if (leadingEdge) {
                // Views must be added to their superview before a format with "|" is parsed.
                if (!super) return fail("| needs a superview");
                if (pending->empty())
                    add(v, lead, LayoutRelation::Equal, super, lead, kStandardToEdge,
                        LayoutPriorityRequired);
                for (auto& pr : *pending)
                    add(v, lead, pr.relation, super, lead, pr.constant, pr.priority);
            }
        }
        pending.reset();
        previous = v;
        inOrder.push_back(v);
        if (p.pos >= compact.size()) break;
        if (!parseConnection()) return fail("bad spacing after " + n);
        if (p.eat('|')) {
            if (!super) return fail("| needs a superview");
            // The superview comes first here so that the distance stays positive: "[a]-|" means
            // superview.trailing == a.trailing + 20.
            if (pending->empty())
                add(super, trail, LayoutRelation::Equal, v, trail, kStandardToEdge,
                    LayoutPriorityRequired);
            for (auto& pr : *pending) {
                // "[v]-(>=8)-|": the superview's edge is at least 8 beyond the view.
                add(super, trail, pr.relation, v, trail, pr.constant, pr.priority);
            }
            pending.reset();
            break;
        }
    }
    // Catches leftover characters as well as formats without a single view, such as "|" or "V:".
    if (p.pos != compact.size() || inOrder.empty()) return fail("unexpected text");
    static const std::pair<unsigned, LayoutAttribute> kAlign[] = {
        {LayoutFormatAlignAllLeft, LayoutAttribute::Left},
        {LayoutFormatAlignAllRight, LayoutAttribute::Right},
        {LayoutFormatAlignAllTop, LayoutAttribute::Top},
        {LayoutFormatAlignAllBottom, LayoutAttribute::Bottom},
        {LayoutFormatAlignAllLeading, LayoutAttribute::Leading},
        {LayoutFormatAlignAllTrailing, LayoutAttribute::Trailing},
        {LayoutFormatAlignAllCenterX, LayoutAttribute::CenterX},
        {LayoutFormatAlignAllCenterY, LayoutAttribute::CenterY}};
    // Every later view is tied to the first, not to its neighbour: with three views and
    // AlignAllTop, b.top == a.top and c.top == a.top. Several bits may be combined; a single view
    // yields nothing.
    for (auto& [bit, attr] : kAlign)
        if (options & bit)
            for (std::size_t i = 1; i < inOrder.size(); ++i)
                add(inOrder[i], attr, LayoutRelation::Equal, inOrder[0], attr, 0,
                    LayoutPriorityRequired);
    return out;
}

// --- anchors ---

namespace {
// A null b makes a constraint against the constant alone; the multiplier then has no second
// attribute to scale.
LayoutConstraintPtr make(const LayoutAnchor& a, LayoutRelation rel, const LayoutAnchor* b,
                         double multiplier, double constant) {
    return LayoutConstraint::constraintWithItem(
        a.item(), a.attribute(), rel, b ? b->item() : nullptr,
        b ? b->attribute() : LayoutAttribute::NotAnAttribute, multiplier, constant);
}
}  // namespace

LayoutConstraintPtr LayoutXAxisAnchor::constraintEqualToAnchor(const LayoutXAxisAnchor& o,
                                                               double c) const {
    return make(*this, LayoutRelation::Equal, &o, 1, c);
}
LayoutConstraintPtr LayoutXAxisAnchor::constraintGreaterThanOrEqualToAnchor(
    const LayoutXAxisAnchor& o, double c) const {
    return make(*this, LayoutRelation::GreaterThanOrEqual, &o, 1, c);
}
LayoutConstraintPtr LayoutXAxisAnchor::constraintLessThanOrEqualToAnchor(const LayoutXAxisAnchor& o,
                                                                         double c) const {
    return make(*this, LayoutRelation::LessThanOrEqual, &o, 1, c);
}
LayoutConstraintPtr LayoutYAxisAnchor::constraintEqualToAnchor(const LayoutYAxisAnchor& o,
                                                               double c) const {
    return make(*this, LayoutRelation::Equal, &o, 1, c);
}
LayoutConstraintPtr LayoutYAxisAnchor::constraintGreaterThanOrEqualToAnchor(
    const LayoutYAxisAnchor& o, double c) const {
    return make(*this, LayoutRelation::GreaterThanOrEqual, &o, 1, c);
}
LayoutConstraintPtr LayoutYAxisAnchor::constraintLessThanOrEqualToAnchor(const LayoutYAxisAnchor& o,
                                                                         double c) const {
    return make(*this, LayoutRelation::LessThanOrEqual, &o, 1, c);
}
LayoutConstraintPtr LayoutDimension::constraintEqualToAnchor(const LayoutDimension& o,
                                                             double c) const {
    // The constant is passed on with a multiplier of 1; the overload below takes both.
    return make(*this, LayoutRelation::Equal, &o, 1, c);
}
LayoutConstraintPtr LayoutDimension::constraintEqualToAnchor(const LayoutDimension& o, double m,
                                                             double c) const {
    return make(*this, LayoutRelation::Equal, &o, m, c);
}
LayoutConstraintPtr LayoutDimension::constraintGreaterThanOrEqualToAnchor(const LayoutDimension& o,
                                                                          double m,
                                                                          double c) const {
    return make(*this, LayoutRelation::GreaterThanOrEqual, &o, m, c);
}
LayoutConstraintPtr LayoutDimension::constraintLessThanOrEqualToAnchor(const LayoutDimension& o,
                                                                       double m, double c) const {
    return make(*this, LayoutRelation::LessThanOrEqual, &o, m, c);
}
LayoutConstraintPtr LayoutDimension::constraintEqualToConstant(double c) const {
    return make(*this, LayoutRelation::Equal, nullptr, 1, c);
}
LayoutConstraintPtr LayoutDimension::constraintGreaterThanOrEqualToConstant(double c) const {
    return make(*this, LayoutRelation::GreaterThanOrEqual, nullptr, 1, c);
}
LayoutConstraintPtr LayoutDimension::constraintLessThanOrEqualToConstant(double c) const {
    return make(*this, LayoutRelation::LessThanOrEqual, nullptr, 1, c);
}

// Only the token's lifetime carries meaning, not the 0 in it: constraints watch it through weak
// pointers to learn that the item is gone.
LayoutItem::LayoutItem() : alive_(std::make_shared<int>(0)) {}
LayoutItem::~LayoutItem() = default;

}  // namespace ui
