/*
 * Fixes its whole layout in the constructor: two subviews go into the content view and one set of
 * constraints ties them to its edges. Top edges are pinned by equalities and bottom edges by
 * inequalities, so the taller of the two decides the least height of the row.
 */
#pragma once
// A self-sizing row for tests: a 48-point logo and a wrapping label, laid out by
// constraints in the cell's content view.
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/TableViewCell.h"

namespace ui::tests {

class LogoCell : public TableViewCell {
public:
    explicit LogoCell(const std::string& id) : TableViewCell(TableViewCellStyle::Default, id) {
        logo = std::make_shared<ImageView>();
        label = std::make_shared<Label>();
        label->setNumberOfLines(0);
        // A mask turned into constraints would fix frames that compete with those below.
        for (View::Ptr v : {View::Ptr(logo), View::Ptr(label)}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            contentView()->addSubview(v);
        }
        View& c = *contentView();
        // The logo needs 8 + 48 + 8 = 64 points of height; a label taller than 44 needs its own
        // height plus 20.
        LayoutConstraint::activateConstraints({
            logo->leadingAnchor().constraintEqualToAnchor(c.leadingAnchor(), 16),
            logo->topAnchor().constraintEqualToAnchor(c.topAnchor(), 8),
            logo->widthAnchor().constraintEqualToConstant(48),
            logo->heightAnchor().constraintEqualToConstant(48),
            logo->bottomAnchor().constraintLessThanOrEqualToAnchor(c.bottomAnchor(), -8),
            label->leadingAnchor().constraintEqualToAnchor(logo->trailingAnchor(), 12),
            label->trailingAnchor().constraintEqualToAnchor(c.trailingAnchor(), -16),
            label->topAnchor().constraintEqualToAnchor(c.topAnchor(), 10),
            label->bottomAnchor().constraintLessThanOrEqualToAnchor(c.bottomAnchor(), -10),
        });
    }
    std::shared_ptr<ImageView> logo;
    std::shared_ptr<Label> label;
};

}  // namespace ui::tests
