/*
 * Turns a list of arranged views into layout constraints. Changes to the list, the settings or an
 * arranged view's hidden state go through setNeedsRebuild, which attaches missing subviews at once
 * and defers rebuild to the layout engine. rebuild discards the constraints and spacer guides it
 * made before and derives a new set from the current state, so nothing is patched in place.
 * rebuilding_ marks the stack's own changes, so that willRemoveSubview does not take them for a
 * caller's.
 */
#include "ui/StackView.h"

#include <algorithm>

#include "ui/LayoutGuide.h"
#include "ui/internal/LayoutEngine.h"

namespace ui {

StackView::StackView(const Rect& frame) : View(frame) {}

StackView::StackView(const std::vector<View::Ptr>& arrangedSubviews) : View(Rect()) {
    for (auto& v : arrangedSubviews) {
        arranged_.push_back(v);
        // Constraints made from the view's autoresizing mask would conflict with those of the
        // stack.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    setNeedsRebuild();
}

// The deferred callback captures `this`, so it must not outlive the stack.
StackView::~StackView() { LayoutEngine::cancelDeferredConstraints(this); }

void StackView::setNeedsRebuild() {
    // Arranged views are subviews at once, in order after the stack's other subviews.
    rebuilding_ = true;
    // With rebuilding_ set, willRemoveSubview returns early and cannot erase from arranged_ under
    // this loop.
    for (auto& v : arranged_)
        if (v->superview() != this) addSubview(v);
    rebuilding_ = false;
    // The constraints wait for the next solve: a group of arranged changes makes them once.
    LayoutEngine::deferConstraints(this, [this] { rebuild(); });
    invalidateLayoutEngine();
    setNeedsLayout();
}

void StackView::addArrangedSubview(const View::Ptr& view) {
    insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const View::Ptr& view, std::size_t index) {
    if (!view) return;
    auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) arranged_.erase(it);
    // A view already arranged is moved, and index counts without it: inserting a at 2 in [a, b, c]
    // gives [b, c, a]. The clamp also covers addArrangedSubview, whose index is one too high after
    // the erase.
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + long(index), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    setNeedsRebuild();
}

void StackView::removeArrangedSubview(const View* view) {
    auto it = std::find_if(arranged_.begin(), arranged_.end(),
                           [&](const View::Ptr& v) { return v.get() == view; });
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    setNeedsRebuild();
}

void StackView::willRemoveSubview(View* view) {
    // A removed subview stops being arranged.
    if (rebuilding_) return;
    auto it = std::find_if(arranged_.begin(), arranged_.end(),
                           [&](const View::Ptr& v) { return v.get() == view; });
    if (it == arranged_.end()) return;
    // Must come before setNeedsRebuild, which attaches every arranged view that has another
    // superview or none.
    arranged_.erase(it);
    // The key is a bare pointer; a later view at the same address would inherit the gap.
    customSpacing_.erase(view);
    setNeedsRebuild();
}

void StackView::setAxis(StackViewAxis axis) {
    axis_ = axis;
    setNeedsRebuild();
}
void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsRebuild();
}
void StackView::setAlignment(StackViewAlignment alignment) {
    alignment_ = alignment;
    setNeedsRebuild();
}
void StackView::setDistribution(StackViewDistribution distribution) {
    distribution_ = distribution;
    setNeedsRebuild();
}
void StackView::setCustomSpacing(double spacing, const View* afterView) {
    customSpacing_[afterView] = spacing;
    setNeedsRebuild();
}
// A custom gap of 0 counts as set; only a view without an entry gets the common spacing.
double StackView::customSpacingAfterView(const View* view) const {
    auto it = customSpacing_.find(view);
    return it == customSpacing_.end() ? spacing_ : it->second;
}

void StackView::subviewHiddenDidChange(View* view) {
    if (std::any_of(arranged_.begin(), arranged_.end(),
                    [&](const View::Ptr& v) { return v.get() == view; }))
        setNeedsRebuild();
}

void StackView::rebuild() {
    rebuilding_ = true;
    // The constraints go before the guides they refer to.
    removeConstraints(own_);
    own_.clear();
    for (auto& g : spacers_) removeLayoutGuide(g.get());
    spacers_.clear();
    rebuilding_ = false;

    // The names below let one body serve both axes: lead, trail, size and center run along the
    // stack, those with a c prefix across it.
    const bool h = axis_ == StackViewAxis::Horizontal;
    const LayoutAttribute lead = h ? LayoutAttribute::Leading : LayoutAttribute::Top;
    const LayoutAttribute trail = h ? LayoutAttribute::Trailing : LayoutAttribute::Bottom;
    const LayoutAttribute size = h ? LayoutAttribute::Width : LayoutAttribute::Height;
    const LayoutAttribute center = h ? LayoutAttribute::CenterX : LayoutAttribute::CenterY;
    const LayoutAttribute cLead = h ? LayoutAttribute::Top : LayoutAttribute::Leading;
    const LayoutAttribute cTrail = h ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    const LayoutAttribute cCenter = h ? LayoutAttribute::CenterY : LayoutAttribute::CenterX;
    const LayoutAttribute cSize = h ? LayoutAttribute::Height : LayoutAttribute::Width;
    using R = LayoutRelation;
    // Builds a.aa rel mult * b.ba + constant and only collects it; nothing takes effect before
    // addConstraints at the end. A null b leaves the constant alone.
    auto add = [&](LayoutItem* a, LayoutAttribute aa, R rel, LayoutItem* b, LayoutAttribute ba,
                   double mult, double constant, LayoutPriority prio = LayoutPriorityRequired) {
        auto c = LayoutConstraint::constraintWithItem(a, aa, rel, b, ba, mult, constant);
        c->setPriority(prio);
        c->setIdentifier("UISV");
        own_.push_back(c);
    };

    std::vector<View*> visible;
    for (auto& v : arranged_) {
        if (v->isHidden()) {
            // A hidden view gets zero length at the leading edge and stays out of `visible`, so
            // the gap after it goes too.
            add(v.get(), size, R::Equal, nullptr, LayoutAttribute::NotAnAttribute, 1, 0);
            add(v.get(), lead, R::Equal, this, lead, 1, 0);
        } else {
            visible.push_back(v.get());
        }
    }
    if (!visible.empty()) {
        add(visible.front(), lead, R::Equal, this, lead, 1, 0);
        add(this, trail, R::Equal, visible.back(), trail, 1, 0);
    }
    bool proportional = distribution_ == StackViewDistribution::FillProportionally;
    double totalIntrinsic = 0, totalSpacing = 0;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        Size is = visible[i]->intrinsicContentSize();
        double len = h ? is.width : is.height;
        // One view without an intrinsic length along the axis turns the proportional sizes off for
        // all; the gaps are still made.
        if (len <= 0) proportional = false;
        totalIntrinsic += std::max(0.0, len);
        if (i + 1 < visible.size()) totalSpacing += customSpacingAfterView(visible[i]);
    }
    for (std::size_t i = 0; i + 1 < visible.size(); ++i) {
        View* a = visible[i];
        View* b = visible[i + 1];
        double gap = customSpacingAfterView(a);
        switch (distribution_) {
            case StackViewDistribution::Fill:
            case StackViewDistribution::FillEqually:
            case StackViewDistribution::FillProportionally:
                add(b, lead, R::Equal, a, trail, 1, gap);
                break;
            case StackViewDistribution::EqualSpacing:
            case StackViewDistribution::EqualCentering: {
                // The spacing is only a minimum here. Guides of equal length share out the rest:
                // three views of 20 in a stack of 100 get gaps of 20. For EqualCentering a guide
                // runs from centre to centre instead.
                add(b, lead, R::GreaterThanOrEqual, a, trail, 1, gap);
                auto g = std::make_shared<LayoutGuide>();
                g->setIdentifier("UISV-distributing");
                addLayoutGuide(g);
                spacers_.push_back(g);
                bool centres = distribution_ == StackViewDistribution::EqualCentering;
                add(g.get(), lead, R::Equal, a, centres ? center : trail, 1, 0);
                add(g.get(), trail, R::Equal, b, centres ? center : lead, 1, 0);
                if (spacers_.size() > 1)
                    add(g.get(), size, R::Equal, spacers_.front().get(), size, 1, 0);
                break;
            }
        }
        if (distribution_ == StackViewDistribution::FillEqually)
            add(b, size, R::Equal, visible.front(), size, 1, 0);
    }
    if (proportional && totalIntrinsic > 0) {
        for (View* v : visible) {
            Size is = v->intrinsicContentSize();
            double k = (h ? is.width : is.height) / totalIntrinsic;
            // Each view gets its share of the stack's length less the gaps. Lengths 30 and 60 with
            // a gap of 10 in a stack of 190 give k = 1/3 and 2/3, so 60 and 120. Priority 999 lets
            // required constraints win.
            add(v, size, R::Equal, this, size, k, -totalSpacing * k, 999);
        }
    }
    // Across the axis.
    for (View* v : visible) {
        switch (alignment_) {
            case StackViewAlignment::Fill:
                add(v, cLead, R::Equal, this, cLead, 1, 0);
                add(this, cTrail, R::Equal, v, cTrail, 1, 0);
                break;
            case StackViewAlignment::Leading:
            // Baseline alignments are treated as the edge they share a case with; no baseline is
            // measured.
            case StackViewAlignment::FirstBaseline:
                add(v, cLead, R::Equal, this, cLead, 1, 0);
                add(this, cTrail, R::GreaterThanOrEqual, v, cTrail, 1, 0);
                break;
            case StackViewAlignment::Trailing:
            case StackViewAlignment::LastBaseline:
                add(this, cTrail, R::Equal, v, cTrail, 1, 0);
                add(v, cLead, R::GreaterThanOrEqual, this, cLead, 1, 0);
                break;
            case StackViewAlignment::Center:
                add(v, cCenter, R::Equal, this, cCenter, 1, 0);
                // One inequality is enough: the view is centred, so its other edge stays inside as
                // well.
                add(v, cLead, R::GreaterThanOrEqual, this, cLead, 1, 0);
                break;
        }
    }
    if (alignment_ != StackViewAlignment::Fill && !visible.empty()) {
        // The stack hugs its tallest (widest) view unless something sizes it.
        add(this, cSize, R::Equal, nullptr, LayoutAttribute::NotAnAttribute, 1, 0,
            LayoutPriorityFittingSizeLevel - 1);
    }
    addConstraints(own_);
}

}  // namespace ui
