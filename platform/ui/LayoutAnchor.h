/*
 * Turns typed pairs of an item and one of its attributes into linear constraints. The base holds
 * the pair; each of the three derived classes accepts only its own kind as the other side, so the
 * compiler rejects tying a horizontal edge to a vertical one or to a size. The results are new
 * objects that start inactive, so the caller still has to activate them.
 */
#pragma once
// Anchors build constraints between edges, centres and dimensions of views and guides.
#include <memory>

namespace ui {

class LayoutItem;
class LayoutConstraint;
using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

enum class LayoutAttribute {
    // Stands for the missing second side of a constraint that compares with a constant alone.
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
    LastBaseline = 11,
    FirstBaseline = 12
};

// The item pointer is not owned and nothing here notices the item's death, so an anchor must not
// be used after its item is gone: building a constraint calls into the item for its alive token.
class LayoutAnchor {
public:
    LayoutAnchor(LayoutItem* item, LayoutAttribute attribute)
        : item_(item), attribute_(attribute) {}
    LayoutItem* item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }

protected:
    LayoutItem* item_;
    LayoutAttribute attribute_;
};

class LayoutXAxisAnchor : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    LayoutConstraintPtr constraintEqualToAnchor(const LayoutXAxisAnchor& other,
                                                double constant = 0) const;
    // The constant is added to the other side: with 8 this asks for this anchor >= other + 8.
    LayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const LayoutXAxisAnchor& other,
                                                             double constant = 0) const;
    LayoutConstraintPtr constraintLessThanOrEqualToAnchor(const LayoutXAxisAnchor& other,
                                                          double constant = 0) const;
};

class LayoutYAxisAnchor : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    LayoutConstraintPtr constraintEqualToAnchor(const LayoutYAxisAnchor& other,
                                                double constant = 0) const;
    LayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const LayoutYAxisAnchor& other,
                                                             double constant = 0) const;
    LayoutConstraintPtr constraintLessThanOrEqualToAnchor(const LayoutYAxisAnchor& other,
                                                          double constant = 0) const;
};

class LayoutDimension : public LayoutAnchor {
public:
    using LayoutAnchor::LayoutAnchor;
    // The second argument is a constant here but the multiplier in the two inequality forms below:
    // (other, 2) means other + 2 here and 2 * other there.
    LayoutConstraintPtr constraintEqualToAnchor(const LayoutDimension& other,
                                                double constant = 0) const;
    LayoutConstraintPtr constraintEqualToAnchor(const LayoutDimension& other, double multiplier,
                                                double constant) const;
    LayoutConstraintPtr constraintGreaterThanOrEqualToAnchor(const LayoutDimension& other,
                                                             double multiplier = 1,
                                                             double constant = 0) const;
    LayoutConstraintPtr constraintLessThanOrEqualToAnchor(const LayoutDimension& other,
                                                          double multiplier = 1,
                                                          double constant = 0) const;
    LayoutConstraintPtr constraintEqualToConstant(double constant) const;
    LayoutConstraintPtr constraintGreaterThanOrEqualToConstant(double constant) const;
    LayoutConstraintPtr constraintLessThanOrEqualToConstant(double constant) const;
};

}  // namespace ui
