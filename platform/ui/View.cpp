/*
 * Keeps a tree of views in step with a parallel tree of layers: geometry, opacity and clipping
 * live in the layer, while order, constraints, recognisers and style overrides live in the view.
 * The topmost view owns the one LayoutEngine for its tree, so changes to constraints go up to the
 * root, mark that solver dirty and ask the window for an update pass. layoutIfNeeded then solves
 * and walks down, laying out the marked views. Moving a view between parents follows a fixed order
 * of will and did calls around the change of links. Animations run the caller's block under a
 * pushed context, which is committed to the layers afterwards.
 */
#include "ui/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "foundation/RunLoop.h"
#include "ui/GestureRecognizer.h"
#include "ui/Layer.h"
#include "ui/LayoutGuide.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/internal/AnimationEngine.h"
#include "ui/internal/LayoutEngine.h"

namespace ui {

namespace {
bool gAnimationsEnabled = true;

// Whether `item` lies in the subtree of `root`.
bool inSubtree(const LayoutItem* item, const View* root) {
    // A null item gives false, so both ends of a constraint can be passed without a check.
    if (!item) return false;
    const View* v = item->layoutOwnerView();
    for (; v; v = v->superview())
        if (v == root) return true;
    return false;
}

// Calls `f` on each of a copy of `subviews` (`f` may change them); a few are copied onto the
// stack, as walks over the whole tree make one copy per view.
template <typename F>
void forEachOfCopy(const std::vector<View::Ptr>& subviews, F&& f) {
    constexpr std::size_t kOnStack = 8;
    const std::size_t n = subviews.size();
    if (n == 0) return;
    if (n > kOnStack) {
        // The copied pointers also keep the views alive if `f` takes them out of the tree.
        const auto copy = subviews;
        for (const auto& s : copy) f(*s);
        return;
    }
    std::array<View::Ptr, kOnStack> copy;
    std::copy(subviews.begin(), subviews.end(), copy.begin());
    for (std::size_t i = 0; i < n; ++i) f(*copy[i]);
}

// Searches the whole subtree and stops at the first constraint found. attachSubview uses it to
// decide whether a new subtree can affect the solver.
bool holdsConstraints(const View& view) {
    if (!view.constraints().empty()) return true;
    for (const auto& s : view.subviews())
        if (holdsConstraints(*s)) return true;
    return false;
}
}  // namespace

View::View(const Rect& frame) : View(frame, nullptr) {}

// A subclass can supply its own layer; null gets a plain one. The layer points back at the view
// without owning it, which is why the destructor clears that link.
View::View(const Rect& frame, std::shared_ptr<Layer> layer)
    : layer_(layer ? std::move(layer) : std::make_shared<Layer>()) {
    layer_->view_ = this;
    layer_->setFrame(frame);
}

// Subviews, constraints, recognisers and the layer are shared and may outlive this view, so each
// raw pointer back to it is cleared here. A recogniser loses its view before it abandons its
// gesture, in the same order as in removeGestureRecognizer.
View::~View() {
    if (Responder::firstResponder() == this) setFirstResponder(nullptr);
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& c : constraints_) c->setHolder(nullptr);
    for (auto& g : gestureRecognizers_) {
        g->view_ = nullptr;
        g->abandonGesture();
    }
    layer_->view_ = nullptr;
}

// --- geometry ---

Rect View::frame() const { return layer_->frame(); }

// The old size and frame are read before the layer changes, since both comparisons need them. For
// a view placed by frame that takes part in the solve, a new frame makes the solver dirty. A move
// without a new size does only that: it marks no view for layout.
void View::setFrame(const Rect& frame) {
    Size old = layer_->bounds().size;
    Rect oldFrame = layer_->frame();
    layer_->setFrame(frame);
    if (old != frame.size) boundsSizeDidChange(old);
    if (oldFrame != layer_->frame() && translatesAutoresizing_) {
        View* root = rootView();
        if (root->engine_ && root->engine_->participates(this)) root->engine_->setDirty();
    }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    Size old = layer_->bounds().size;
    layer_->setBounds(bounds);
    if (old != bounds.size) {
        boundsSizeDidChange(old);
        // Only a new size concerns the solver here; a new bounds origin scrolls the content and
        // leaves the view where it is in its parent.
        if (translatesAutoresizing_) {
            View* root = rootView();
            if (root->engine_ && root->engine_->participates(this)) root->engine_->setDirty();
        }
    }
}

Point View::center() const { return layer_->position(); }

void View::setCenter(Point center) {
    if (center == layer_->position()) return;
    layer_->setPosition(center);
    if (translatesAutoresizing_) {
        View* root = rootView();
        if (root->engine_ && root->engine_->participates(this)) root->engine_->setDirty();
    }
}

AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

// Masks resize the subviews at once, before the layout pass requested here, so a layoutSubviews
// that places them itself has the last word.
void View::boundsSizeDidChange(Size oldSize) {
    if (autoresizesSubviews_) resizeSubviews(oldSize);
    setNeedsLayout();
    if (hasContent()) setNeedsDisplay();
}

// Spreads a change of size over each subview's margins and size along both axes. If the width
// grows from 300 to 400 and a subview has left 100, width 100 and right 100 with only the margins
// flexible, the total is 200 and the left margin grows by 100 * 100 / 200 = 50, which keeps it
// centred. The far margin's share is not returned, as it follows from the other two.
void View::resizeSubviews(Size oldSize) {
    Size newSize = bounds().size;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizingMask_;
        if (m == ViewAutoresizingNone) continue;
        Rect f = s->frame();
        auto distribute = [](double delta, bool flexA, double a, bool flexB, double b, bool flexC,
                             double c, double& outA, double& outB) {
            // Flexible parts share the change in proportion to their current sizes.
            double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
            int count = int(flexA) + int(flexB) + int(flexC);
            outA = outB = 0;
            // With nothing flexible on this axis, position and size stay as they are and the far
            // margin absorbs the change.
            if (count == 0) return;
            // Flexible parts that add up to 0 have no proportions and would divide by zero, so
            // they get equal shares.
            if (total <= 0) {
                if (flexA) outA = delta / count;
                if (flexB) outB = delta / count;
                return;
            }
            if (flexA) outA = delta * a / total;
            if (flexB) outB = delta * b / total;
        };
        double dLeft, dWidth, dTop, dHeight;
        // The view's own bounds are already the new ones, so the far margins have to come from the
        // old size.
        double right = oldSize.width - f.maxX(), bottom = oldSize.height - f.maxY();
        distribute(newSize.width - oldSize.width, m & ViewAutoresizingFlexibleLeftMargin, f.minX(),
                   m & ViewAutoresizingFlexibleWidth, f.width(),
                   m & ViewAutoresizingFlexibleRightMargin, right, dLeft, dWidth);
        distribute(newSize.height - oldSize.height, m & ViewAutoresizingFlexibleTopMargin, f.minY(),
                   m & ViewAutoresizingFlexibleHeight, f.height(),
                   m & ViewAutoresizingFlexibleBottomMargin, bottom, dTop, dHeight);
        s->setFrame(Rect(f.origin.x + dLeft, f.origin.y + dTop, f.size.width + dWidth,
                         f.size.height + dHeight));
    }
}

// --- appearance ---

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) {
    // The parent is told only about a real change, not about setting the same value again.
    if (hidden == layer_->isHidden()) return;
    layer_->setHidden(hidden);
    if (superview_) superview_->subviewHiddenDidChange(this);
}

// The colour is kept unresolved next to the resolved one given to the layer, so that
// traitCollectionDidChange can resolve it again for the other style.
void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    Color c = color ? color->resolved(traitCollection().isDark()) : Color::clear();
    layer_->setBackgroundColor(c);
}

// Inherited: the nearest view up the tree with its own tint decides.
Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return Color(0, 122 / 255.0, 1, 1);  // the system blue
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    // A subview with its own tint is passed over with its whole subtree, since nothing it inherits
    // has changed.
    std::function<void(View*)> notify = [&](View* v) {
        v->tintColorDidChange();
        if (v->hasContent()) v->setNeedsDisplay();
        for (auto& s : v->subviews_)
            if (!s->tintColor_) notify(s.get());
    };
    notify(this);
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    setNeedsDisplay();
}

void View::setMaskView(std::shared_ptr<View> mask) {
    // The view is held as well as its layer, because the layer's link back to it owns nothing.
    maskView_ = std::move(mask);
    layer_->setMask(maskView_ ? maskView_->layer() : nullptr);
}

std::string View::description() const {
    std::ostringstream out;
    Rect f = frame();
    out << "<" << className() << ": frame = (" << f.origin.x << " " << f.origin.y << "; "
        << f.size.width << " " << f.size.height << ")";
    if (tag_) out << "; tag = " << tag_;
    out << ">";
    return out.str();
}

// --- interaction ---

bool View::pointInside(Point point, const Event*) const { return bounds().contains(point); }

// Returns the deepest view at the point, trying the front subviews first. A view that is hidden,
// nearly transparent or has interaction off hides its whole subtree from touches. As the view's
// own area is tested before its subviews, a part of a subview that sticks out of it can't be hit,
// even where it is drawn.
View* View::hitTest(Point point, const Event* event) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        // Undoing the subview's mapping to its parent takes the point into the subview's own
        // coordinates, transform included.
        Point local = s->layer_->model().toSuperlayer().inverted().apply(point);
        if (View* hit = s->hitTest(local, event)) return hit;
    }
    return this;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer || recognizer->view_ == this) return;
    // A recogniser belongs to one view at a time, so adding it here takes it from the view that
    // had it.
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    gestureRecognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](auto& g) { return g.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    // This copy keeps the recogniser alive past the erase. It is out of the list and without a
    // view by the time its gesture is abandoned, so what that sets off sees a finished removal.
    auto removed = *it;
    removed->view_ = nullptr;
    gestureRecognizers_.erase(it);
    removed->abandonGesture();
}

// The override goes before the parent view, so another responder can be slipped into the chain.
Responder* View::nextResponder() const {
    if (nextResponderOverride_) return nextResponderOverride_;
    return superview_;
}

// --- hierarchy ---

bool View::isWindowOutOfSight() const {
    Window* w = window();
    return w && w->isOutOfSight();
}

// A tree has a window only if its topmost view is one; a detached tree gives null.
Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->isWindow() ? static_cast<Window*>(const_cast<View*>(v)) : nullptr;
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

void View::addSubview(const Ptr& view) { attachSubview(view, subviews_.size()); }

void View::insertSubview(const Ptr& view, std::size_t index) { attachSubview(view, index); }

void View::insertSubviewAbove(const Ptr& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const Ptr& p) { return p.get() == sibling; });
    // An unknown sibling puts the view at the front. The index counts positions before the view is
    // taken out, hence the correction below: in [A, B, C], moving A above B gives 2, then 1, and
    // after A is removed index 1 yields [B, A, C].
    std::size_t idx =
        it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1;
    if (view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (std::size_t(cur - subviews_.begin()) < idx) --idx;
    }
    attachSubview(view, idx);
}

void View::insertSubviewBelow(const Ptr& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const Ptr& p) { return p.get() == sibling; });
    // An unknown sibling puts the view at the back. The same correction applies when the view
    // already sits before the sibling.
    std::size_t idx = it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin());
    if (view->superview_ == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (std::size_t(cur - subviews_.begin()) < idx) --idx;
    }
    attachSubview(view, idx);
}

// All insertions end here. A view already in this parent is only reordered, without callbacks. For
// any other view the order is: will calls, detaching from the old parent, linking, did calls,
// trait change, and last the layer order and layout requests.
void View::attachSubview(const Ptr& given, std::size_t index) {
    // A copy: `given` may be an element of subviews_ (addSubview(subviews().front())), which
    // the reorder below shifts.
    const Ptr view = given;
    // A view can't go into itself or its own subtree: the parent links would form a loop and every
    // walk up to the root would never end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // Whether the solver must look at the tree again. A reorder changes no constraint, and a
    // subtree without constraints (a row placed by frame) adds none: laying out many such rows
    // one after the other then takes no whole-window solve for each.
    bool engineChanged = false;
    if (view->superview_ == this) {
        // Reorder only.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + long(index), view);
    } else {
        Window* oldWindow = view->window();
        Window* newWindow = window();
        // Window and traits are found by walking up the parents, so the old values must be read
        // before the links change.
        TraitCollection oldTraits = view->traitCollection();
        view->willMoveToSuperview(this);
        if (oldWindow != newWindow) view->moveToWindow(newWindow, false);
        if (view->superview_) {
            // Detach from the old parent without window notifications twice.
            View* parent = view->superview_;
            parent->willRemoveSubview(view.get());
            parent->subviews_.erase(
                std::find(parent->subviews_.begin(), parent->subviews_.end(), view));
            view->layer_->removeFromSuperlayer();
            view->superview_ = nullptr;
            parent->rootView()->invalidateLayoutEngine();
        }
        // Clamped only now, since callbacks and the detaching above may have changed the number of
        // subviews.
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + long(index), view);
        view->superview_ = this;
        // Only a root's engine is used, and the view is a root no longer, so any engine from its
        // time as one is dropped.
        view->engine_.reset();
        View* root = rootView();
        engineChanged = !root->engine_ || !root->engine_->unaffectedByUnconstrainedSubtree() ||
                        holdsConstraints(*view);
        view->didMoveToSuperview();
        if (oldWindow != newWindow) view->moveToWindow(newWindow, true);
        didAddSubview(view.get());
        TraitCollection newTraits = view->traitCollection();
        if (!(newTraits == oldTraits)) view->notifyTraitChange(oldTraits);
    }
    // Keep the layer order in step with the subview order.
    std::size_t pos =
        std::size_t(std::find(subviews_.begin(), subviews_.end(), view) - subviews_.begin());
    if (pos + 1 < subviews_.size())
        layer_->insertSublayerBelow(view->layer_, subviews_[pos + 1]->layer_.get());
    else
        layer_->addSublayer(view->layer_);
    if (engineChanged)
        rootView()->invalidateLayoutEngine();
    else
        rootView()->setNeedsLayout();
    setNeedsLayout();
    view->setNeedsLayout();
}

// Runs one half of a window change over the whole subtree, parents first: with `did` false before
// the links change, with `did` true after. A first responder gives up its role in the first half,
// while it is still in the old window.
void View::moveToWindow(Window* newWindow, bool did) {
    if (!did) {
        willMoveToWindow(newWindow);
        if (!newWindow && Responder::firstResponder() == this) setFirstResponder(nullptr);
    } else {
        didMoveToWindow();
        safeAreaInsetsDidChange();
    }
    forEachOfCopy(subviews_, [&](View& s) { s.moveToWindow(newWindow, did); });
}

// Detaches this view in the same order of will and did calls as attachSubview, and does nothing
// without a parent. Both trees are invalidated at the end, as the view is now the root of its own.
void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    // The parent may hold the last reference; without this one, the erase below would destroy the
    // view in the middle of its own method.
    Ptr keep = std::static_pointer_cast<View>(shared_from_this());
    Window* oldWindow = window();
    TraitCollection oldTraits = traitCollection();
    willMoveToSuperview(nullptr);
    if (oldWindow) moveToWindow(nullptr, false);
    parent->willRemoveSubview(this);
    // Constraints held above that reach into this subtree go with it.
    for (View* a = parent; a; a = a->superview_) {
        // Gathered first, since removeConstraints edits the list being walked.
        std::vector<LayoutConstraintPtr> drop;
        for (auto& c : a->constraints_)
            if (inSubtree(c->firstItem(), this) || inSubtree(c->secondItem(), this))
                drop.push_back(c);
        if (!drop.empty()) a->removeConstraints(drop);
    }
    parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), keep));
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    parent->rootView()->invalidateLayoutEngine();
    parent->setNeedsLayout();
    invalidateLayoutEngine();
    didMoveToSuperview();
    if (oldWindow) moveToWindow(nullptr, true);
    TraitCollection newTraits = traitCollection();
    if (!(newTraits == oldTraits)) notifyTraitChange(oldTraits);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const Ptr& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    // A copy, because the erase below invalidates the iterator and drops the parent's reference.
    Ptr v = *it;
    // At the front already: the tree is as it was, and nothing needs drawing again.
    if (std::next(it) == subviews_.end() && !layer_->sublayers().empty() &&
        layer_->sublayers().back() == v->layer_)
        return;
    subviews_.erase(it);
    subviews_.push_back(v);
    layer_->addSublayer(v->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [&](const Ptr& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    Ptr v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
    layer_->insertSublayer(v->layer_, 0);
}

void View::exchangeSubview(std::size_t i, std::size_t j) {
    if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
    // The layers are seated from the lower index up. For neighbours the lower layer first goes
    // below the upper one, and then the upper one is put below whatever follows it, or at the end,
    // so both orders match again.
    std::swap(subviews_[i], subviews_[j]);
    std::size_t lo = std::min(i, j), hi = std::max(i, j);
    // Re-seat both layers to follow the new order.
    Ptr a = subviews_[lo], b = subviews_[hi];
    if (lo + 1 < subviews_.size())
        layer_->insertSublayerBelow(a->layer_, subviews_[lo + 1]->layer_.get());
    if (hi + 1 < subviews_.size())
        layer_->insertSublayerBelow(b->layer_, subviews_[hi + 1]->layer_.get());
    else
        layer_->addSublayer(b->layer_);
}

// A view counts as its own descendant.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Goes depth first, a view before its subviews, so with repeated tags the first one in that order
// is returned.
View* View::viewWithTag(long tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// --- coordinates ---

Point View::convertPointToView(Point point, const View* view) const {
    return layer_->convertPointToLayer(point, view ? view->layer_.get() : nullptr);
}

Point View::convertPointFromView(Point point, const View* view) const {
    return layer_->convertPointFromLayer(point, view ? view->layer_.get() : nullptr);
}

// A rotation turns the rectangle, so all four corners are converted and the upright box around
// them is returned. A 10 by 10 square turned by 45 degrees comes back about 14.1 wide and high.
Rect View::convertRectToView(const Rect& rect, const View* view) const {
    Point p[4] = {convertPointToView({rect.minX(), rect.minY()}, view),
                  convertPointToView({rect.maxX(), rect.minY()}, view),
                  convertPointToView({rect.minX(), rect.maxY()}, view),
                  convertPointToView({rect.maxX(), rect.maxY()}, view)};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p)
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y),
        y1 = std::max(y1, q.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The same box around four converted corners, in the opposite direction.
Rect View::convertRectFromView(const Rect& rect, const View* view) const {
    Point p[4] = {convertPointFromView({rect.minX(), rect.minY()}, view),
                  convertPointFromView({rect.maxX(), rect.minY()}, view),
                  convertPointFromView({rect.minX(), rect.maxY()}, view),
                  convertPointFromView({rect.maxX(), rect.maxY()}, view)};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p)
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y),
        y1 = std::max(y1, q.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- layout ---

void View::scheduleUpdate() {
    if (Window* w = window()) w->scheduleUpdatePass();
}

// Marks this view alone. The ancestors need no mark, because layoutSubtreeIfNeeded also walks
// through unmarked views to reach the marked ones.
void View::setNeedsLayout() {
    needsLayout_ = true;
    LayoutEngine::noteLayoutRequest();
    scheduleUpdate();
}

// Creates the solver at the root on first use. Code that only needs to report a change checks
// engine_ instead, so a tree nobody has laid out yet gets no solver.
LayoutEngine* View::layoutEngine() {
    View* root = rootView();
    if (!root->engine_) root->engine_ = std::make_unique<LayoutEngine>(root);
    return root->engine_.get();
}

// The root is marked for layout as well, so that the next pass begins high enough for all the
// changed frames to be applied.
void View::invalidateLayoutEngine() {
    View* root = rootView();
    if (root->engine_) root->engine_->setDirty();
    root->setNeedsLayout();
}

namespace {
// The view inside its layoutSubviews right now, innermost first (layout passes nest).
const View* layingOut = nullptr;

// A search through the whole subtree, since a mark on a view doesn't show on its parents.
bool subtreeNeedsLayout(const View* v) {
    if (v->needsLayout()) return true;
    for (auto& s : v->subviews())
        if (subtreeNeedsLayout(s.get())) return true;
    return false;
}
}  // namespace

// Solves, lays out and repeats while layout itself causes new changes. The limit of 10 passes
// stops views that ask for layout again in every pass from looping for ever.
void View::layoutIfNeeded() {
    View* root = rootView();
    for (int pass = 0; pass < 10; ++pass) {
        LayoutEngine* engine = root->layoutEngine();
        if (engine->isDirty()) engine->update();
        // A root laid out by constraints takes its solved size.
        if (!root->translatesAutoresizing_ && engine->participates(root)) {
            Rect f = engine->rootFrame(root);
            // Only the size is taken over; the root keeps its bounds origin.
            Rect b = root->bounds();
            if (b.size != f.size) {
                b.size = f.size;
                root->setBounds(b);
            }
        }
        // A view placed by frame by its parent in the parent's own pass (a row its list just
        // placed) lays out its own subtree: that pass lays out the ancestors, and climbing
        // to them would lay out the whole window once per row, nested in the list's pass.
        View* top = this;
        if (!(translatesAutoresizing_ && superview_ && superview_ == layingOut))
            for (View* v = superview_; v; v = v->superview_)
                if (v->needsLayout_) top = v;
        // Layout begins at the highest marked ancestor, as its layout may still change this view's
        // size. If a grandparent is marked and the parent is not, it begins at the grandparent.
        top->layoutSubtreeIfNeeded();
        if (!engine->isDirty() && !subtreeNeedsLayout(this)) break;
    }
}

void LayoutEngine::layoutWindowIfNeeded(View& root) {
    // The request count when each root was last laid out; an entry of a root gone stays
    // behind a count that has moved on, so a new root at its address is laid out.
    static std::unordered_map<const View*, std::uint64_t> laidOutAt;
    const std::uint64_t requests = requests_.load(std::memory_order_relaxed);
    auto it = laidOutAt.find(&root);
    // An unchanged request count is not enough to skip the work: moving a view by setCenter makes
    // the solver dirty without a layout request, so the engine is asked as well.
    if (it != laidOutAt.end() && it->second == requests && root.engine_ && !root.engine_->isDirty())
        return;
    // Counted before: marks made while laying out are looked at again next time.
    laidOutAt[&root] = requests;
    root.layoutIfNeeded();
}

void View::layoutSubtreeIfNeeded() {
    if (needsLayout_) {
        // Cleared before the work, so a request made during layoutSubviews stays set and gets
        // another pass.
        needsLayout_ = false;
        // Restores the outer view when the scope ends; layoutIfNeeded compares against it to
        // recognise a row placed by its parent.
        struct Inside {
            const View* outer = layingOut;
            explicit Inside(const View* v) { layingOut = v; }
            ~Inside() { layingOut = outer; }
        } inside(this);
        if (layoutObserver_) layoutObserver_(false);
        layoutSubviews();
        if (layoutObserver_) layoutObserver_(true);
    }
    // The subviews are visited even if this view had nothing to do. They are visited after its own
    // layout, so they see the sizes it has just given them.
    forEachOfCopy(subviews_, [](View& s) { s.layoutSubtreeIfNeeded(); });
}

// Applies solved frames to the subviews placed by constraints and leaves those placed by frame
// alone. An override that wants constraints to keep working has to call this one.
void View::layoutSubviews() {
    View* root = rootView();
    if (!root->engine_) return;
    // Children all placed by frame take nothing from the solver: solving the whole window
    // for them would be wasted (a later pass solves what changed).
    if (std::all_of(subviews_.begin(), subviews_.end(),
                    [](const Ptr& s) { return s->translatesAutoresizing_; }))
        return;
    LayoutEngine* engine = root->engine_.get();
    if (engine->isDirty()) engine->update();
    for (auto& s : subviews_) {
        if (s->translatesAutoresizing_ || !engine->participates(s.get())) continue;
        Rect f = engine->frameFor(s.get());
        // Size and centre are set apart instead of the frame: the bounds origin, such as a scroll
        // offset, survives, and a transform on the subview doesn't distort the result.
        Rect b = s->bounds();
        if (b.size != f.size) {
            b.size = f.size;
            s->setBounds(b);
        }
        s->setCenter({f.midX(), f.midY()});
    }
}

// By default a view is content with the size it has, so sizeToFit changes nothing unless this is
// overridden.
Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    f.size = s;
    setFrame(f);
}

Size View::intrinsicContentSize() const { return {ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
    // A view placed by frame doesn't get its size from its content, so there is nothing to solve
    // again. The setters for hugging and compression resistance come through here too.
    if (translatesAutoresizing_) return;
    invalidateLayoutEngine();
    if (superview_) superview_->setNeedsLayout();
}

Size View::systemLayoutSizeFittingSize(Size target) {
    return systemLayoutSizeFittingSize(target, LayoutPriorityFittingSizeLevel,
                                       LayoutPriorityFittingSizeLevel);
}

Size View::systemLayoutSizeFittingSize(Size target, LayoutPriority hp, LayoutPriority vp) {
    // Measured on a private solver with this view as the root, so the real tree and its
    // frames stay untouched; the asked dimensions are pinned at the given priorities.
    // Constraints made late are made first: the two pins below are taken off the end again.
    LayoutEngine::makeDeferredConstraints();
    View* savedSuper = superview_;
    bool translates = translatesAutoresizing_;
    // Without a parent this view is the root for the walks up the tree, and with the flag off its
    // present frame doesn't fix its size. Both are put back below.
    superview_ = nullptr;
    translatesAutoresizing_ = false;
    auto w = widthAnchor().constraintEqualToConstant(target.width);
    w->setPriority(hp);
    auto h = heightAnchor().constraintEqualToConstant(target.height);
    h->setPriority(vp);
    // Added to the list directly: addConstraint would invalidate the real tree's solver, which
    // measuring must leave alone.
    constraints_.push_back(w);
    constraints_.push_back(h);
    Size result;
    {
        // The inner scope destroys the private solver before the two pins are taken off the list
        // it was built from.
        LayoutEngine engine(this);
        engine.update();
        result = engine.rootFrame(this).size;
    }
    constraints_.pop_back();
    constraints_.pop_back();
    translatesAutoresizing_ = translates;
    superview_ = savedSuper;
    return result;
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool v) {
    if (translatesAutoresizing_ == v) return;
    translatesAutoresizing_ = v;
    invalidateLayoutEngine();
}

// --- constraints ---

void View::addConstraint(const LayoutConstraintPtr& c) {
    if (!c) return;
    if (c->holder() == this) return;
    // A constraint has one holder; adding it here takes it away from the previous one. Adding it
    // again to the same view was dealt with above and costs no new solve.
    if (c->holder()) c->holder()->removeConstraint(c);
    constraints_.push_back(c);
    c->setHolder(this);
    invalidateLayoutEngine();
}

void View::addConstraints(const std::vector<LayoutConstraintPtr>& cs) {
    for (auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraintPtr& c) {
    auto it = std::find(constraints_.begin(), constraints_.end(), c);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    c->setHolder(nullptr);
    invalidateLayoutEngine();
}

void View::removeConstraints(const std::vector<LayoutConstraintPtr>& cs) {
    for (auto& c : cs) removeConstraint(c);
}

LayoutPriority View::contentHuggingPriorityForAxis(LayoutConstraintAxis axis) const {
    return hugging_[int(axis)];
}
void View::setContentHuggingPriority(LayoutPriority p, LayoutConstraintAxis axis) {
    hugging_[int(axis)] = p;
    invalidateIntrinsicContentSize();
}
LayoutPriority View::contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const {
    return compression_[int(axis)];
}
void View::setContentCompressionResistancePriority(LayoutPriority p, LayoutConstraintAxis axis) {
    compression_[int(axis)] = p;
    invalidateIntrinsicContentSize();
}

void View::addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
    if (!guide) return;
    // The guide points back at its view without owning it; removeLayoutGuide clears that link.
    guide->owningView_ = this;
    guides_.push_back(guide);
    invalidateLayoutEngine();
}

void View::removeLayoutGuide(const LayoutGuide* guide) {
    auto it = std::find_if(guides_.begin(), guides_.end(),
                           [&](const std::shared_ptr<LayoutGuide>& g) { return g.get() == guide; });
    if (it == guides_.end()) return;
    (*it)->owningView_ = nullptr;
    guides_.erase(it);
    invalidateLayoutEngine();
}

// --- safe area and traits ---

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    if (w == this) return w->windowSafeAreaInsets();
    const EdgeInsets none;
    auto addsInsets = [&](const View* v) {
        return !(v->additionalSafeArea_ == none) || !(v->containerSafeArea_ == none);
    };
    // The safe region is the window's, narrowed by the nearest ancestor that adds insets
    // (whose own safe area holds those of its ancestors).
    EdgeInsets wi = w->windowSafeAreaInsets();
    Rect wb = w->bounds();
    Rect safe{wb.minX() + wi.left, wb.minY() + wi.top, wb.width() - wi.left - wi.right,
              wb.height() - wi.top - wi.bottom};
    // Only an edge that has an unsafe strip gives an inset: a view beside the screen (a page
    // of a paging container scrolled away) is not inset by its distance from the screen.
    EdgeInsets strips = wi;
    for (const View* a = superview_; a && a != w; a = a->superview_) {
        if (!addsInsets(a)) continue;
        // This call looks only further up the tree, so the recursion ends. If the ancestor starts
        // at the window's top and adds 50 to the window's 40, its inset is 90 and the safe region
        // now starts at 90.
        EdgeInsets as = a->safeAreaInsets();
        strips = as;
        Rect inner = a->convertRectToView(a->bounds(), w);
        safe = {std::max(safe.minX(), inner.minX() + as.left),
                std::max(safe.minY(), inner.minY() + as.top), 0, 0};
        // The origin must be set first, as both sizes are measured from it to the nearer of the
        // two far edges.
        safe.size.width = std::min(wb.maxX() - wi.right, inner.maxX() - as.right) - safe.minX();
        safe.size.height = std::min(wb.maxY() - wi.bottom, inner.maxY() - as.bottom) - safe.minY();
        break;
    }
    Rect r = convertRectToView(bounds(), w);
    EdgeInsets out;
    // The upper bound keeps an inset from exceeding the view: one 20 high and wholly under a strip
    // of 40 gets 20.
    out.top = strips.top > 0 ? std::clamp(safe.minY() - r.minY(), 0.0, r.height()) : 0;
    out.left = strips.left > 0 ? std::clamp(safe.minX() - r.minX(), 0.0, r.width()) : 0;
    out.bottom = strips.bottom > 0 ? std::clamp(r.maxY() - safe.maxY(), 0.0, r.height()) : 0;
    out.right = strips.right > 0 ? std::clamp(r.maxX() - safe.maxX(), 0.0, r.width()) : 0;
    // This view's own insets come on top of what it inherits.
    for (const EdgeInsets* add : {&additionalSafeArea_, &containerSafeArea_}) {
        out.top += add->top, out.left += add->left;
        out.bottom += add->bottom, out.right += add->right;
    }
    return out;
}

namespace {
// Tells the whole subtree, since insets added to one view also reach the views inside it.
void tellSafeAreaChanged(View& v) {
    v.safeAreaInsetsDidChange();
    for (auto& s : v.subviews()) tellSafeAreaChanged(*s);
}
}  // namespace

void View::setAdditionalSafeAreaInsets(const EdgeInsets& insets) {
    if (insets == additionalSafeArea_) return;
    additionalSafeArea_ = insets;
    safeAreaDidChange();
}

void View::setContainerSafeAreaInsets(const EdgeInsets& insets) {
    if (insets == containerSafeArea_) return;
    containerSafeArea_ = insets;
    safeAreaDidChange();
}

void View::safeAreaDidChange() {
    setNeedsLayout();
    // Safe-area guides are solved with the constraints.
    invalidateLayoutEngine();
    tellSafeAreaChanged(*this);
}

// Made on first request and kept outside guides_, so it is not among the guides removeLayoutGuide
// can remove.
LayoutGuide* View::safeAreaLayoutGuide() {
    if (!safeAreaGuide_) {
        safeAreaGuide_ = std::make_shared<LayoutGuide>();
        safeAreaGuide_->owningView_ = this;
        safeAreaGuide_->setIdentifier("UIViewSafeAreaLayoutGuide");
    }
    return safeAreaGuide_.get();
}

// Starts from the window's traits, or outside a window from the defaults with the main screen's
// scale and idiom. The nearest style override up the tree, this view's own included, then replaces
// the style.
TraitCollection View::traitCollection() const {
    TraitCollection t;
    Window* w = window();
    if (w) {
        t = w->windowTraitCollection();
    } else {
        t.displayScale = Screen::mainScreen().scale();
        t.userInterfaceIdiom = Screen::mainScreen().idiom();
    }
    for (const View* v = this; v; v = v->superview_)
        if (v->overrideStyle_ != UserInterfaceStyle::Unspecified) {
            t.userInterfaceStyle = v->overrideStyle_;
            break;
        }
    return t;
}

void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    // The traits are compared before and after, so an override equal to the inherited style
    // notifies nobody.
    TraitCollection previous = traitCollection();
    overrideStyle_ = style;
    if (!(previous == traitCollection())) notifyTraitChange(previous);
}

// Stops at subviews with a style override of their own.
void View::notifyTraitChange(const TraitCollection& previous) {
    traitCollectionDidChange(previous);
    for (auto& s : subviews_)
        if (s->overrideStyle_ == UserInterfaceStyle::Unspecified) s->notifyTraitChange(previous);
}

void View::traitCollectionDidChange(const TraitCollection&) {
    // Dynamic colours resolve again.
    if (backgroundColor_ && backgroundColor_->dynamic) setBackgroundColor(backgroundColor_);
    if (hasContent()) setNeedsDisplay();
}

// --- drawing ---

void View::setNeedsDisplay() {
    layer_->setNeedsDisplay();
    scheduleUpdate();
}

void View::draw(void*, const Rect&) const {}

// --- animation ---

namespace {
// Runs a block of changes either at once or as an animation. The completion of a block that isn't
// animated is still called later from the run loop, so a caller can count on it not running before
// the animate call returns in that case.
void runBlock(AnimationContext& ctx, const std::function<void()>& animations,
              std::function<void(bool)> completion) {
    auto fireLater = [](std::function<void(bool)> c) {
        if (c) foundation::RunLoop::main().async([c = std::move(c)] { c(true); });
    };
    AnimationContext* outer = AnimationContext::current();
    // A disabled outer context wins, so an animation started inside performWithoutAnimation is not
    // animated either. No duration but some delay still goes the animated way, as the change has
    // to wait.
    if (!gAnimationsEnabled || (outer && outer->disabled) ||
        (ctx.duration <= 0 && ctx.delay <= 0)) {
        AnimationContext none;
        none.disabled = true;
        AnimationContext::push(&none);
        if (animations) animations();
        AnimationContext::pop();
        fireLater(std::move(completion));
        return;
    }
    // The group is shared because it must outlive `ctx`, which is a local of the caller.
    ctx.group = std::make_shared<AnimationGroup>();
    if (completion) ctx.group->completions.push_back(std::move(completion));
    AnimationContext::push(&ctx);
    if (animations) animations();
    AnimationContext::pop();
    // Without this hold, an animation ending during the commit could bring the count to zero and
    // complete the group too early.
    ++ctx.group->pending;  // hold while committing
    auto layers = ctx.commit(animationNow());
    --ctx.group->pending;
    // The block changed nothing that can be animated, so no animation end will come to fire the
    // completions; the run loop does it instead.
    if (layers.empty()) {
        auto group = ctx.group;
        foundation::RunLoop::main().async([group] { group->fire(true); });
        return;
    }
    if (ctx.group->pending <= 0) {
        ctx.group->fire(ctx.group->allFinished);
        return;
    }
    // A repeating animation has no end of its own, so none is scheduled. With a delay of 0.5 and a
    // duration of 0.2 the end comes after 0.7 seconds.
    if (!ctx.repeat) scheduleAnimationEnd(ctx.delay + ctx.duration, std::move(layers));
}

AnimationContext contextFor(double duration, double delay, unsigned options) {
    AnimationContext ctx;
    ctx.duration = duration;
    ctx.delay = delay;
    // The curve is a number in bits 16 and 17 of the options: 2 << 16 gives curve 2, whatever
    // flags the lower bits hold.
    ctx.timing = timingFunctionFor(AnimationCurve((options >> 16) & 3));
    ctx.repeat = options & AnimationOptionRepeat;
    ctx.autoreverse = options & AnimationOptionAutoreverse;
    return ctx;
}
}  // namespace

void View::animate(double duration, std::function<void()> animations,
                   std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptionCurveEaseInOut, std::move(animations),
            std::move(completion));
}

void View::animate(double duration, double delay, unsigned options,
                   std::function<void()> animations, std::function<void(bool)> completion) {
    AnimationContext ctx = contextFor(duration, delay, options);
    runBlock(ctx, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio,
                             double initialVelocity, unsigned options,
                             std::function<void()> animations,
                             std::function<void(bool)> completion) {
    AnimationContext ctx = contextFor(duration, delay, options);
    ctx.spring = true;
    ctx.damping = dampingRatio;
    ctx.velocity = initialVelocity;
    runBlock(ctx, animations, std::move(completion));
}

// The pushed context also reaches animate calls nested inside `actions`, because runBlock looks at
// the outer context.
void View::performWithoutAnimation(const std::function<void()>& actions) {
    AnimationContext none;
    none.disabled = true;
    AnimationContext::push(&none);
    if (actions) actions();
    AnimationContext::pop();
}

bool View::areAnimationsEnabled() { return gAnimationsEnabled; }

}  // namespace ui
