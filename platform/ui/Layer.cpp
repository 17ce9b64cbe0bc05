/*
 * Keeps a tree of layers, each with a model state, and works out what is on show by laying the
 * layer's animations over that model. A setter for an animatable property calls willChange before
 * it writes, which notes the value on show in the current animation context, and didChange
 * afterwards, which raises the change counters and marks the branch up to the root. Animations sit
 * in a list under a key that names their property, and presentation blends them in list order.
 * When one is removed, replaced or finished, its group is told once, guarded by the ended flag.
 */
#include "ui/Layer.h"

#include <algorithm>
#include <atomic>

#include "ui/Animation.h"
#include "ui/BezierPath.h"
#include "ui/Image.h"
#include "ui/internal/AnimationEngine.h"

namespace ui {

Rect LayerState::frame() const {
    Rect local(0, 0, bounds.size.width, bounds.size.height);
    // Without a transform the frame is the position less the anchor's share of the size: position
    // (50, 50), anchor (0.5, 0.5) and size 20 by 10 give an origin of (40, 45). The bounds origin
    // plays no part, as it moves the content and not the layer.
    if (transform.isIdentity())
        return Rect(position.x - anchorPoint.x * bounds.size.width,
                    position.y - anchorPoint.y * bounds.size.height, bounds.size.width,
                    bounds.size.height);
    // The anchor is put at the origin first, so that the transform turns and scales about it; the
    // position is added last.
    Rect centred =
        local.offsetBy(-anchorPoint.x * bounds.size.width, -anchorPoint.y * bounds.size.height);
    return transform.apply(centred).offsetBy(position.x, position.y);
}

AffineTransform LayerState::toSuperlayer() const {
    // p -> position + T * (p - bounds.origin - anchor * size)
    AffineTransform t =
        AffineTransform::translation(-bounds.origin.x - anchorPoint.x * bounds.size.width,
                                     -bounds.origin.y - anchorPoint.y * bounds.size.height);
    // The order matters: shift to the anchor, transform, then place. With no transform, size 100
    // by 100, anchor 0.5, position (50, 50) and bounds origin (0, 30), the point (0, 30) lands on
    // (0, 0), which is how a bounds origin scrolls the content.
    return t.concat(transform).concat(AffineTransform::translation(position.x, position.y));
}

double LayerState::customValue(const std::string& key, double fallback) const {
    for (auto& [k, v] : custom)
        if (k == key) return v;
    return fallback;
}

namespace {
std::atomic<std::uint64_t> nextLayerUid{1};
}  // namespace

// Relaxed order is enough, since the number only has to be unique and guards no other data.
Layer::Layer() : uid_(nextLayerUid.fetch_add(1, std::memory_order_relaxed)) {}

Layer::~Layer() {
    // Sublayers can outlive this layer through other owners, and their back pointers are raw, so
    // they would dangle if not cleared.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
    // The mask may have been given to another layer since; then its back pointer belongs to that
    // layer and must stay.
    if (mask_ && mask_->maskOwner_ == this) mask_->maskOwner_ = nullptr;
    for (auto& [key, anim] : animations_)
        if (anim->group && !anim->ended) {
            anim->ended = true;
            anim->group->animationEnded(false);
        }
}

// Must run before the model is written. It records the value on show, which during an animation
// differs from the model, so that a new animation can carry on from what is seen. Without an
// enabled context or a view, nothing is noted.
void Layer::willChange(const char* key) {
    AnimationContext* ctx = AnimationContext::current();
    if (!ctx || ctx->disabled || !view_) return;
    ctx->changes.push_back({weak_from_this(), key, readAnimatable(presentation(), key)});
}

namespace {
std::atomic<std::uint64_t> layerChanges{0};
std::atomic<std::uint64_t> walkEpoch{1};
}  // namespace

std::uint64_t Layer::changeCount() { return layerChanges.load(std::memory_order_relaxed); }

// Returns the epoch it closes: the first call gives 1, and changes made after it mark their layers
// with 2.
std::uint64_t Layer::endWalkEpoch() { return walkEpoch.fetch_add(1, std::memory_order_relaxed); }

void Layer::markBranchChanged() {
    // A layer marked in this epoch has all its ancestors marked: the climb stops there, so a
    // layout pass that changes thousands of layers climbs each branch once.
    const std::uint64_t epoch = walkEpoch.load(std::memory_order_relaxed);
    // A mask has no superlayer of its own, so the climb continues through the layer it masks.
    for (Layer* l = this; l && l->branchEpoch_ != epoch;
         l = l->superlayer_ ? l->superlayer_ : l->maskOwner_)
        l->branchEpoch_ = epoch;
}

void Layer::didChange() {
    // Three records at different reach: this layer's version, a count over all layers, and the
    // epoch mark on the branch above.
    ++version_;
    layerChanges.fetch_add(1, std::memory_order_relaxed);
    markBranchChanged();
}

void Layer::setFrame(const Rect& frame) {
    // Frames with a non-identity transform are undefined on the platform; keep the size.
    Rect b = model_.bounds;
    // Only the size is replaced, so a scrolled bounds origin survives a new frame.
    b.size = frame.size;
    setBounds(b);
    // The reverse of LayerState::frame: origin (40, 45), size 20 by 10 and anchor 0.5 give
    // position (50, 50). Going through the two setters lets bounds and position each be noted for
    // animation.
    setPosition({frame.origin.x + model_.anchorPoint.x * frame.size.width,
                 frame.origin.y + model_.anchorPoint.y * frame.size.height});
}

void Layer::setBounds(const Rect& bounds) {
    if (bounds == model_.bounds) return;
    willChange("bounds");
    model_.bounds = bounds;
    didChange();
}

void Layer::setPosition(Point position) {
    if (position == model_.position) return;
    willChange("position");
    model_.position = position;
    didChange();
}

void Layer::setAnchorPoint(Point anchor) {
    // The position is left alone, so the frame moves: with width 20, going from anchor 0.5 to 0
    // shifts it 10 to the right. No willChange means the change is not animated.
    model_.anchorPoint = anchor;
    didChange();
}

void Layer::setAffineTransform(const AffineTransform& t) {
    if (t == model_.transform) return;
    willChange("transform");
    model_.transform = t;
    didChange();
}

void Layer::setOpacity(double opacity) {
    if (opacity == model_.opacity) return;
    willChange("opacity");
    model_.opacity = opacity;
    didChange();
}

void Layer::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    // This flag is outside the model state, so it switches at once, even inside an animation
    // context.
    hidden_ = hidden;
    didChange();
}

void Layer::setBackgroundColor(Color color) {
    if (color == model_.backgroundColor) return;
    willChange("backgroundColor");
    model_.backgroundColor = color;
    didChange();
}

void Layer::setCornerRadius(double radius) {
    if (radius == model_.cornerRadius) return;
    willChange("cornerRadius");
    model_.cornerRadius = radius;
    didChange();
}

void Layer::setMaskedCorners(unsigned corners) {
    if (corners == maskedCorners_) return;
    maskedCorners_ = corners;
    didChange();
}

void Layer::setMasksToBounds(bool masks) {
    if (masks == masksToBounds_) return;
    masksToBounds_ = masks;
    didChange();
}

void Layer::setShouldRasterize(bool rasterize) {
    if (rasterize == shouldRasterize_) return;
    shouldRasterize_ = rasterize;
    didChange();
}

void Layer::setBorderWidth(double width) {
    if (width == model_.borderWidth) return;
    willChange("borderWidth");
    model_.borderWidth = width;
    didChange();
}

void Layer::setBorderColor(Color color) {
    if (color == model_.borderColor) return;
    willChange("borderColor");
    model_.borderColor = color;
    didChange();
}

void Layer::setShadowColor(Color color) {
    willChange("shadowColor");
    model_.shadowColor = color;
    didChange();
}

void Layer::setShadowOpacity(double opacity) {
    willChange("shadowOpacity");
    model_.shadowOpacity = opacity;
    didChange();
}

void Layer::setShadowOffset(Size offset) {
    willChange("shadowOffset");
    model_.shadowOffset = offset;
    didChange();
}

void Layer::setShadowRadius(double radius) {
    willChange("shadowRadius");
    model_.shadowRadius = radius;
    didChange();
}

void Layer::setShadowPath(std::shared_ptr<BezierPath> path) {
    shadowPath_ = std::move(path);
    didChange();
}

void Layer::setContents(std::shared_ptr<Image> image) {
    contents_ = std::move(image);
    // An image counts as drawn content, so the content version has to rise as well as the layer's
    // version.
    setNeedsDisplay();
}

void Layer::setMask(Ptr mask) {
    if (mask_ && mask_->maskOwner_ == this) mask_->maskOwner_ = nullptr;
    mask_ = std::move(mask);
    // The back pointer lets changes inside the mask mark this layer's branch.
    if (mask_) mask_->maskOwner_ = this;
    didChange();
}

void Layer::setValueForKey(const std::string& key, double value) {
    willChange(key.c_str());
    // Custom values are part of the model, so presentation carries them along with the built-in
    // properties.
    for (auto& [k, v] : model_.custom)
        if (k == key) {
            v = value;
            didChange();
            return;
        }
    model_.custom.emplace_back(key, value);
    didChange();
}

void Layer::setNeedsDisplay() {
    ++contentVersion_;
    didChange();
}

void Layer::drawContent(void*, const LayerState&) const {}

void Layer::addSublayer(Ptr layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(Ptr layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        std::size_t old = std::size_t(it - sublayers_.begin());
        sublayers_.erase(it);
        // The index refers to the list before the removal. Moving A to index 2 in A, B, C first
        // leaves B, C; lowering the index to 1 then gives B, A, C, with A just before C as asked.
        if (index > old) --index;
    } else {
        // Leaving the old parent first keeps a layer in one list at a time. The Ptr held here
        // keeps it alive in between.
        layer->removeFromSuperlayer();
    }
    index = std::min(index, sublayers_.size());
    // Must come before the insertion, which moves from the pointer and leaves it empty.
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + long(index), std::move(layer));
    didChange();
}

void Layer::insertSublayerBelow(Ptr layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const Ptr& l) { return l.get() == sibling; });
    // If the sibling is not found, the layer goes to the start of the list; insertSublayerAbove
    // puts it at the end instead.
    std::size_t idx = it == sublayers_.end() ? 0 : std::size_t(it - sublayers_.begin());
    insertSublayer(std::move(layer), idx);
}

void Layer::insertSublayerAbove(Ptr layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const Ptr& l) { return l.get() == sibling; });
    std::size_t idx =
        it == sublayers_.end() ? sublayers_.size() : std::size_t(it - sublayers_.begin()) + 1;
    insertSublayer(std::move(layer), idx);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent's list may hold the last reference, and the erase would then destroy this layer
    // before superlayer_ is written.
    auto self = shared_from_this();
    auto it = std::find(parent->sublayers_.begin(), parent->sublayers_.end(), self);
    if (it != parent->sublayers_.end()) parent->sublayers_.erase(it);
    superlayer_ = nullptr;
    parent->didChange();
}

namespace {
AffineTransform toRoot(const Layer* l) {
    AffineTransform t;
    // Steps run from the layer outwards and include the root's own, so the result is in the space
    // around the root. They use the model, so conversions ignore running animations.
    for (; l; l = l->superlayer()) t = t.concat(l->model().toSuperlayer());
    return t;
}
}  // namespace

Point Layer::convertPointToLayer(Point p, const Layer* to) const {
    Point root = toRoot(this).apply(p);
    if (!to) return root;
    // Both layers have to share a root for the result to mean anything, as the point goes up to
    // that space and back down.
    return toRoot(to).inverted().apply(root);
}

Point Layer::convertPointFromLayer(Point p, const Layer* from) const {
    Point root = from ? toRoot(from).apply(p) : p;
    return toRoot(this).inverted().apply(root);
}

void Layer::addLayerAnimation(const std::string& key, std::shared_ptr<LayerAnimation> anim) {
    for (auto it = animations_.begin(); it != animations_.end(); ++it) {
        if (it->first == key) {
            // The copy keeps the animation alive past the erase. It leaves the list before its
            // group is told, so completion code finds the list without it.
            auto old = it->second;
            animations_.erase(it);
            if (old->group && !old->ended) {
                old->ended = true;
                old->group->animationEnded(false);
            }
            break;
        }
    }
    animations_.emplace_back(key, std::move(anim));
    // Needs the layer to be owned by a shared_ptr; otherwise shared_from_this throws.
    registerAnimatedLayer(shared_from_this());
    didChange();
}

void Layer::addAnimation(const BasicAnimation& a, const std::string& key) {
    auto anim = std::make_shared<LayerAnimation>();
    double now = animationNow();
    // With no start value given, it begins from what is on show, so replacing a running animation
    // causes no jump.
    anim->from = a.fromValue ? *a.fromValue : readAnimatable(presentation(), a.keyPath());
    anim->to = a.toValue;
    anim->begin = now + a.beginTimeOffset;
    anim->duration = a.duration;
    anim->timing = a.timingFunction;
    anim->repeatCount = a.repeatCount;
    anim->autoreverses = a.autoreverses;
    anim->removedOnCompletion = a.removedOnCompletion;
    auto group = std::make_shared<AnimationGroup>();
    if (a.completion) group->completions.push_back(a.completion);
    // The group holds just this animation, so one ending is enough to complete it.
    group->pending = 1;
    anim->group = group;
    // Stored under the key path so that presentation() knows the property.
    std::string storeKey = a.keyPath() + "\x1f" + key;
    addLayerAnimation(storeKey, anim);
    double end = anim->endTime();
    // An end time of 1e300 or more is taken as never, and no end is scheduled.
    if (end < 1e300) scheduleAnimationEnd(end - now, {weak_from_this()});
}

void Layer::removeAnimation(const std::string& key) {
    for (auto it = animations_.begin(); it != animations_.end(); ++it) {
        std::string k = it->first;
        auto sep = k.find('\x1f');
        // Only the part after the separator is the caller's key: an animation of opacity added as
        // fade is found by fade, not by opacity. If the same key was used for two properties, one
        // call removes just the first.
        if ((sep != std::string::npos ? k.substr(sep + 1) : k) != key) continue;
        auto anim = it->second;
        animations_.erase(it);
        if (anim->group && !anim->ended) {
            anim->ended = true;
            anim->group->animationEnded(false);
        }
        didChange();
        return;
    }
}

void Layer::removeAllAnimations() {
    // The list is emptied before any group is told, so completion code can add new animations
    // without disturbing the loop.
    auto anims = std::move(animations_);
    animations_.clear();
    for (auto& [k, anim] : anims)
        if (anim->group && !anim->ended) {
            anim->ended = true;
            anim->group->animationEnded(false);
        }
    didChange();
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, a] : animations_) {
        auto sep = k.find('\x1f');
        keys.push_back(sep != std::string::npos ? k.substr(sep + 1) : k);
    }
    return keys;
}

LayerState Layer::presentation() const {
    if (animations_.empty()) return model_;
    LayerState s = model_;
    double now = animationNow();
    for (auto& [k, anim] : animations_) {
        auto sep = k.find('\x1f');
        std::string key = sep != std::string::npos ? k.substr(0, sep) : k;
        // A finished animation may still be in the list until it is pruned, and skipping it lets
        // the model value show. One that is kept on completion goes on being applied, and one with
        // a driver is not judged by the clock here.
        if (!anim->driver && anim->isFinished(now) && anim->removedOnCompletion) continue;
        // With no target given, the model is read on each call, so the animation heads for
        // whatever the model holds now.
        AnimationValue to = anim->to ? *anim->to : readAnimatable(model_, key);
        double p = anim->progress(now);
        // Each animation blends between its own two ends: 10 to 30 at progress 0.25 gives 15. The
        // result overwrites the property, so of two animations on the same one the later in the
        // list wins.
        AnimationValue v = anim->from;
        for (int i = 0; i < v.n && i < to.n; ++i)
            v.v[i] = anim->from.v[i] + (to.v[i] - anim->from.v[i]) * p;
        writeAnimatable(s, key, v);
    }
    return s;
}

void Layer::pruneFinishedAnimations(double now) {
    // Groups are told only after the loop, because their completion code may add or remove
    // animations and so invalidate the iterator.
    std::vector<std::shared_ptr<LayerAnimation>> done;
    for (auto it = animations_.begin(); it != animations_.end();) {
        auto& anim = it->second;
        if (!anim->driver && anim->isFinished(now)) {
            done.push_back(anim);
            if (anim->removedOnCompletion) {
                it = animations_.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (!done.empty()) didChange();
    // An animation kept after its end is gathered again on later calls; the ended flag stops its
    // group from hearing twice.
    for (auto& anim : done)
        if (anim->group && !anim->ended) {
            anim->ended = true;
            anim->group->animationEnded(true);
        }
}

void Layer::settleDrivenAnimations(const void* driver, int mode) {
    // Taken before the loop, since each erase and each write to the model would change what
    // presentation returns.
    LayerState current = presentation();
    for (auto it = animations_.begin(); it != animations_.end();) {
        auto& anim = it->second;
        if (static_cast<const void*>(anim->driver.get()) != driver) {
            ++it;
            continue;
        }
        const std::string& key = it->first;
        // Mode 0 freezes the property where it is on show, 2 returns it to the start, and other
        // modes move it to the target if there is one. The model is written before the erase, so
        // the value holds once the animation is gone. The key is used whole as the property name,
        // so it must carry no separator.
        if (mode == 0)
            writeAnimatable(model_, key, readAnimatable(current, key));
        else if (mode == 2)
            writeAnimatable(model_, key, anim->from);
        else if (anim->to)
            writeAnimatable(model_, key, *anim->to);
        it = animations_.erase(it);
    }
    didChange();
}

void Layer::setModelValue(const std::string& key, const double* v, int n) {
    AnimationValue val;
    val.n = n;
    for (int i = 0; i < n && i < 6; ++i) val.v[i] = v[i];
    // Written without willChange, so a surrounding animation context does not pick the change up.
    writeAnimatable(model_, key, val);
    didChange();
}

}  // namespace ui
