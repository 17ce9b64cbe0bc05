/*
 * Turns a JSON value into a vertical stack of rows inside a scroll view, one root row per
 * dictionary entry or array element. Setting the data or validator only stores it; reload()
 * applies both and replaces the rows. Scrolling makes the open rows attach the children now in
 * view, while layout sets the scrollable height from the stack and pulls a stale offset back into
 * range.
 */
#include "screens/settings/JSONTableView.h"

#include <algorithm>

#include "screens/settings/JSONTableViewCell.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"

namespace tunora {

JSONTableView::JSONTableView(const ui::Rect& frame)
    : ui::View(frame),
      scrollView_(std::make_shared<ui::ScrollView>()),
      stackView_(std::make_shared<ui::StackView>()) {
    setupViews();
    scrollView_->addScrollObserver(this, [this](ui::ScrollView&) { showVisibleRows(); });
}

// The scroll view is shared through scrollView() and may outlive this view; its observer captures
// this and must go first.
JSONTableView::~JSONTableView() { scrollView_->removeScrollObservers(this); }

void JSONTableView::showVisibleRows() {
    // Each row passes the call on to its attached child rows; a closed row returns at once.
    for (const auto& row : rows()) row->showVisibleChildRows();
}

void JSONTableView::setupViews() {
    scrollView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(scrollView_);
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    stackView_->setAxis(ui::StackViewAxis::Vertical);
    scrollView_->addSubview(stackView_);
    // The stack's bottom is left free: its height is the content's, and the scroll view's
    // content size follows it in layoutSubviews.
    ui::LayoutConstraint::activateConstraints({
        scrollView_->leftAnchor().constraintEqualToAnchor(leftAnchor()),
        scrollView_->rightAnchor().constraintEqualToAnchor(rightAnchor()),
        scrollView_->topAnchor().constraintEqualToAnchor(topAnchor()),
        scrollView_->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
        stackView_->leftAnchor().constraintEqualToAnchor(scrollView_->leftAnchor()),
        stackView_->topAnchor().constraintEqualToAnchor(scrollView_->topAnchor()),
        stackView_->widthAnchor().constraintEqualToAnchor(scrollView_->widthAnchor()),
    });
}

std::vector<std::shared_ptr<JSONTableViewCell>> JSONTableView::rows() const {
    std::vector<std::shared_ptr<JSONTableViewCell>> out;
    for (const auto& v : stackView_->arrangedSubviews())
        if (auto row = std::dynamic_pointer_cast<JSONTableViewCell>(v)) out.push_back(row);
    return out;
}

void JSONTableView::reload() {
    // Walks a copy, because removing a row changes the stack's own list.
    for (const auto& row : std::vector<ui::View::Ptr>(stackView_->arrangedSubviews())) {
        stackView_->removeArrangedSubview(row.get());
        // Leaving the arranged list does not by itself take a view out of its superview.
        row->removeFromSuperview();
    }
    // The result replaces the stored data, so data() returns the marked copy afterwards. A root
    // array is not checked.
    if (validator_ && data_.isDictionary()) data_ = validator_->validate(data_);
    auto add = [&](const std::string& key, const foundation::Value& value) {
        auto row = std::make_shared<JSONTableViewCell>();
        stackView_->addArrangedSubview(row);
        // Title and value must be set before configure(), which reads them to choose between a
        // text and an arrow.
        row->setTitle(key);
        row->setData(value);
        row->configure();
    };
    // A root that is neither dictionary nor array yields no rows.
    if (const auto* object = data_.ifDictionary()) {
        for (const auto& [key, value] : *object) add(key, value);
    } else if (const auto* array = data_.ifArray()) {
        for (std::size_t i = 0; i < array->size(); ++i) add(std::to_string(i), (*array)[i]);
    }
    // The content size is updated only in layoutSubviews, so the new rows need a layout pass to
    // become scrollable.
    setNeedsLayout();
}

void JSONTableView::setExpandedEverywhere(bool expanded) {
    std::vector<std::shared_ptr<JSONTableViewCell>> pending;
    // Pushed in reverse because the vector is popped from its end: children A, B go in as B, A and
    // A comes out first. Generic, as the root stack and a row's child list are different types.
    auto pushChildren = [&pending](const auto& stack) {
        const auto& subs = stack.arrangedSubviews();
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (auto row = std::dynamic_pointer_cast<JSONTableViewCell>(*it))
                pending.push_back(row);
    };
    pushChildren(*stackView_);
    // Depth first, a parent before its children, without recursion.
    while (!pending.empty()) {
        // A copy, not a reference: the pop and the pushes below would invalidate one.
        auto row = pending.back();
        pending.pop_back();
        row->setExpanded(expanded);
        // Must follow setExpanded(), which builds the children on first opening. Collapsing builds
        // none, so it reaches only rows made earlier.
        pushChildren(*row->expandStack());
    }
}

void JSONTableView::expandAll() { setExpandedEverywhere(true); }
void JSONTableView::collapseAll() { setExpandedEverywhere(false); }

void JSONTableView::layoutSubviews() {
    ui::View::layoutSubviews();
    scrollView_->setContentSize({bounds().width(), stackView_->frame().height()});
    // Rows collapsed below the visible part leave the offset past the shorter content: it is
    // brought back into range, or the page shows blank.
    if (!scrollView_->isDragging() && !scrollView_->isDecelerating()) {
        // An offset being moved by a finger or by momentum is left alone.
        const auto lo = scrollView_->minimumContentOffset();
        const auto hi = scrollView_->maximumContentOffset();
        auto offset = scrollView_->contentOffset();
        // With limits 0 and 300, an offset of 1200 becomes 300. The inner max keeps the upper
        // limit from falling below the lower one, for which std::clamp is undefined.
        const double y = std::clamp(offset.y, lo.y, std::max(lo.y, hi.y));
        if (y != offset.y) scrollView_->setContentOffset({offset.x, y});
    }
}

}  // namespace tunora
