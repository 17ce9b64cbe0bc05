#pragma once
// A layer: the drawn part of a view (background, corner radius, border, shadow, opacity,
// contents, mask, sublayers). Every view owns one; standalone layers (gradients, shapes)
// are added as sublayers. Setters change the model at once; animations give the
// presentation that the renderer reads.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class View;
class Image;
class BezierPath;
class BasicAnimation;
struct LayerAnimation;

enum CornerMask : unsigned {
    MinXMinYCorner = 1,
    MaxXMinYCorner = 2,
    MinXMaxYCorner = 4,
    MaxXMaxYCorner = 8,
    AllCorners = 15
};

// The animatable properties of a layer.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    AffineTransform transform;
    double opacity = 1;
    Color backgroundColor = Color::clear();
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    // Animatable values of subclasses and custom keys ("intensity" ...).
    std::vector<std::pair<std::string, double>> custom;

    // The bounding box of the transformed bounds in the superlayer's coordinates.
    Rect frame() const;
    // Layer coordinates -> superlayer coordinates.
    AffineTransform toSuperlayer() const;
    double customValue(const std::string& key, double fallback = 0) const;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    using Ptr = std::shared_ptr<Layer>;
    static Ptr create() { return std::make_shared<Layer>(); }
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- geometry (the superlayer's coordinates) ---
    Rect frame() const { return model_.frame(); }
    void setFrame(const Rect& frame);
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& bounds);
    Point position() const { return model_.position; }
    void setPosition(Point position);
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point anchor);
    AffineTransform affineTransform() const { return model_.transform; }
    void setAffineTransform(const AffineTransform& t);

    // --- appearance ---
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(Color color);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    unsigned maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(unsigned corners);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // Drawn once into an image of its own and reused while neither the layer's look nor any
    // sublayer changes: moving it or fading its opacity costs one copy of that image. Blurs
    // inside see only what the layer itself draws beneath them, not what lies behind it.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    Color borderColor() const { return model_.borderColor; }
    void setBorderColor(Color color);
    Color shadowColor() const { return model_.shadowColor; }
    void setShadowColor(Color color);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double opacity);
    Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius);
    const std::shared_ptr<BezierPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::shared_ptr<BezierPath> path);
    const std::shared_ptr<Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<Image> image);
    // A layer whose alpha masks this one (in this layer's coordinates).
    const Ptr& mask() const { return mask_; }
    void setMask(Ptr mask);
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Custom animatable values (keys such as "intensity").
    double valueForKey(const std::string& key) const { return model_.customValue(key); }
    void setValueForKey(const std::string& key, double value);

    // --- tree ---
    const std::vector<Ptr>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    void addSublayer(Ptr layer);
    void insertSublayer(Ptr layer, std::size_t index);
    void insertSublayerBelow(Ptr layer, const Layer* sibling);
    void insertSublayerAbove(Ptr layer, const Layer* sibling);
    void removeFromSuperlayer();
    Point convertPointToLayer(Point p, const Layer* to) const;
    Point convertPointFromLayer(Point p, const Layer* from) const;

    // --- animations ---
    // Explicit animations do not change the model value.
    void addAnimation(const BasicAnimation& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }
    const LayerState& model() const { return model_; }
    // The model with running animations applied at the clock's current time.
    LayerState presentation() const;

    // The view this layer backs (nullptr for standalone layers).
    View* delegateView() const { return view_; }

    // Marks the content for redraw; `version` changes on every visual change.
    void setNeedsDisplay();
    std::uint64_t version() const { return version_; }
    // Counts the visual changes of every layer of the process: while it stands still and no
    // animation runs, nothing on screen can differ from the last frame.
    static std::uint64_t changeCount();
    // The walk epoch of the latest change of this layer, of any layer below it or of its mask:
    // a walk over the tree passes by a branch with nothing newer than its last visit.
    std::uint64_t branchChangeEpoch() const { return branchEpoch_; }
    // Ends the current walk epoch and returns it: every change made so far carries at most
    // that epoch, every later one a newer.
    static std::uint64_t endWalkEpoch();
    std::uint64_t contentVersion() const { return contentVersion_; }
    // Never given to another layer, even at the same address (the renderer's cache key).
    std::uint64_t uid() const { return uid_; }
    // Subclasses draw their own content (gradients, shapes) into a cairo_t.
    virtual bool hasOwnContent() const { return false; }
    virtual void drawContent(void* cairo, const LayerState& state) const;

    // Internal: animation bookkeeping.
    void addLayerAnimation(const std::string& key, std::shared_ptr<LayerAnimation> anim);
    void pruneFinishedAnimations(double now);
    void setModelValue(const std::string& key, const double* v, int n);
    // Ends the animations a property animator drives: mode 0 keeps the current values,
    // 1 the end values, 2 the start values.
    void settleDrivenAnimations(const void* driver, int mode);

protected:
    // Records a change of an animatable key (for animation blocks) and bumps the version.
    void willChange(const char* key);
    void didChange();
    LayerState model_;

private:
    friend class View;
    // Tells this layer and the layers above it (or the layer it masks) that the branch changed.
    void markBranchChanged();
    View* view_ = nullptr;
    Layer* superlayer_ = nullptr;
    Layer* maskOwner_ = nullptr;  // the layer this one masks
    std::uint64_t branchEpoch_ = 0;
    std::vector<Ptr> sublayers_;
    Ptr mask_;
    std::shared_ptr<Image> contents_;
    std::shared_ptr<BezierPath> shadowPath_;
    std::string name_;
    unsigned maskedCorners_ = AllCorners;
    bool masksToBounds_ = false;
    bool shouldRasterize_ = false;
    bool hidden_ = false;
    std::uint64_t uid_;
    std::uint64_t version_ = 1;
    std::uint64_t contentVersion_ = 1;
    std::vector<std::pair<std::string, std::shared_ptr<LayerAnimation>>> animations_;
};

}  // namespace ui
