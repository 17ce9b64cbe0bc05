#pragma once
// A linear relation between two layout attributes:
//   first.attribute  relation  multiplier * second.attribute + constant
// with a priority (1000 = required). Active constraints are held by the nearest common
// ancestor view and solved once per layout pass.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/LayoutAnchor.h"

namespace ui {

class View;

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

using LayoutPriority = float;
constexpr LayoutPriority LayoutPriorityRequired = 1000;
constexpr LayoutPriority LayoutPriorityDefaultHigh = 750;
constexpr LayoutPriority LayoutPriorityDefaultLow = 250;
constexpr LayoutPriority LayoutPriorityFittingSizeLevel = 50;

// Visual-format options: alignment of the views along the other axis.
enum LayoutFormatOptions : unsigned {
    LayoutFormatAlignAllLeft = 1 << 1,
    LayoutFormatAlignAllRight = 1 << 2,
    LayoutFormatAlignAllTop = 1 << 3,
    LayoutFormatAlignAllBottom = 1 << 4,
    LayoutFormatAlignAllLeading = 1 << 5,
    LayoutFormatAlignAllTrailing = 1 << 6,
    LayoutFormatAlignAllCenterX = 1 << 9,
    LayoutFormatAlignAllCenterY = 1 << 10,
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static LayoutConstraintPtr constraintWithItem(LayoutItem* item1, LayoutAttribute attr1,
                                                  LayoutRelation relation, LayoutItem* item2,
                                                  LayoutAttribute attr2, double multiplier,
                                                  double constant);
    // The visual format subset: "H:" / "V:", "|" edges, "-" standard and "-N-" /
    // "-(>=N@P)-" spacing, "[name]" views with "(==N)", "(>=N,<=M)", "(==other)"
    // predicates and "@priority". Names and metrics come from the dictionaries.
    // An invalid format gives no constraints (and a logged error).
    static std::vector<LayoutConstraintPtr> constraintsWithVisualFormat(
        std::string_view format, unsigned options, const std::map<std::string, double>& metrics,
        const std::map<std::string, View*>& views);
    static void activateConstraints(const std::vector<LayoutConstraintPtr>& constraints);
    static void deactivateConstraints(const std::vector<LayoutConstraintPtr>& constraints);

    LayoutConstraint(LayoutItem* item1, LayoutAttribute attr1, LayoutRelation relation,
                     LayoutItem* item2, LayoutAttribute attr2, double multiplier, double constant);
    ~LayoutConstraint();

    LayoutItem* firstItem() const;
    LayoutAttribute firstAttribute() const { return attr1_; }
    LayoutRelation relation() const { return relation_; }
    LayoutItem* secondItem() const;
    LayoutAttribute secondAttribute() const { return attr2_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double constant);
    LayoutPriority priority() const { return priority_; }
    void setPriority(LayoutPriority priority);
    bool isActive() const { return holder_ != nullptr; }
    void setActive(bool active);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

    // Internal.
    bool itemsAlive() const;
    unsigned generation() const { return generation_; }
    View* holder() const { return holder_; }
    void setHolder(View* v) { holder_ = v; }

private:
    void changed();
    LayoutItem* item1_;
    LayoutItem* item2_;
    std::weak_ptr<int> alive1_, alive2_;
    LayoutAttribute attr1_, attr2_;
    LayoutRelation relation_;
    double multiplier_, constant_;
    LayoutPriority priority_ = LayoutPriorityRequired;
    std::string identifier_;
    View* holder_ = nullptr;
    unsigned generation_ = 0;
};

}  // namespace ui
