#include "screens/browse/LibraryPageLayout.h"

#include <algorithm>

#include "toolkit/UIColorRadio.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"

namespace tunora {

namespace {

// The scroll view's content size: the page's width, the content's height.
void libraryPageFollowContent(ui::View& root, ui::ScrollView& scroll, const ui::View& content) {
    const ui::Size size{root.bounds().width(), content.frame().height()};
    if (scroll.contentSize() != size) scroll.setContentSize(size);
}

// The stack's container in the scroll view. A module that changes its height later (its
// rows or tiles arriving) re-solves the content in a pass that lays out only the scroll view
// and below it, not the page: the content size follows the content's own size changes.
class LibraryPageContentView : public ui::View {
public:
    LibraryPageContentView(std::weak_ptr<ui::View> root, std::weak_ptr<ui::ScrollView> scroll)
        : root_(std::move(root)), scroll_(std::move(scroll)) {}

protected:
    void boundsSizeDidChange(ui::Size oldSize) override {
        ui::View::boundsSizeDidChange(oldSize);
        auto root = root_.lock();
        auto scroll = scroll_.lock();
        if (root && scroll) libraryPageFollowContent(*root, *scroll, *this);
    }

private:
    std::weak_ptr<ui::View> root_;
    std::weak_ptr<ui::ScrollView> scroll_;
};

}  // namespace

LibraryPageLayout::LibraryPageLayout() : LibraryPageLayout(Options{}) {}

LibraryPageLayout::LibraryPageLayout(Options options) : options_(options) {
    root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    scroll = std::make_shared<ui::ScrollView>(root->bounds());
    scroll->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                ui::ViewAutoresizingFlexibleHeight);
    scroll->setAlwaysBounceVertical(true);
    root->addSubview(scroll);
    content_ = std::make_shared<LibraryPageContentView>(root, scroll);
    content_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll->addSubview(content_);
    stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackViewAxis::Vertical);
    stack->setSpacing(24);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    content_->addSubview(stack);
}

std::shared_ptr<ui::View> LibraryPageLayout::slot(const std::shared_ptr<ui::View>& host) {
    auto container = ui::View::create();
    container->setClipsToBounds(true);
    host->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(host);
    auto bottom = host->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor());
    bottom->setPriority(999);
    constraints_.insert(
        constraints_.end(),
        {host->topAnchor().constraintEqualToAnchor(container->topAnchor()),
         host->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
         host->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()), bottom});
    if (options_.nonNegativeSlots)
        constraints_.push_back(container->heightAnchor().constraintGreaterThanOrEqualToConstant(0));
    return container;
}

void LibraryPageLayout::activate() {
    ui::LayoutConstraint::activateConstraints(constraints_);
    constraints_.clear();
    ui::LayoutConstraint::activateConstraints(
        {content_->topAnchor().constraintEqualToAnchor(scroll->topAnchor()),
         content_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         content_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
         stack->topAnchor().constraintEqualToAnchor(content_->topAnchor(), 16),
         stack->leadingAnchor().constraintEqualToAnchor(content_->leadingAnchor()),
         stack->trailingAnchor().constraintEqualToAnchor(content_->trailingAnchor()),
         stack->bottomAnchor().constraintEqualToAnchor(content_->bottomAnchor(), -24)});
}

void LibraryPageLayout::layout() {
    if (!root) return;
    const auto insets = root->safeAreaInsets();
    ui::Rect frame = root->bounds();
    frame.origin.y += insets.top;
    frame.size.height = std::max(0.0, frame.size.height - insets.top - insets.bottom);
    if (scroll->frame() != frame) scroll->setFrame(frame);
    // The content is sized by its constraints in this same pass, after this call.
    if (options_.layOutContentFirst) scroll->layoutIfNeeded();
    libraryPageFollowContent(*root, *scroll, *content_);
}

void LibraryPageLayout::setSlotVisible(const std::shared_ptr<ui::View>& slot, bool show,
                                       bool animated) {
    if (!slot) return;
    if (slot->isHidden() && show && animated) {
        auto stack = this->stack;
        ui::View::animate(0.3, 0, ui::AnimationOptionCurveEaseOut, [slot, stack] {
            // Laying out inside the animation block makes the embedded tables, whose height
            // follows their rows, lay themselves out again without end; the next pass does it.
            slot->setHidden(false);
            stack->setNeedsLayout();
        });
    } else {
        slot->setHidden(!show);
    }
}

}  // namespace tunora
