// The module pages' layout: the scroll view's content follows the stack of module containers,
// also when a module changes its height after the page was laid out (its rows or tiles
// arriving late), so that the page scrolls down to its last module.
#include "BrowseTestSupport.h"
#include "screens/browse/LibraryPageLayout.h"
#include "ui/LayoutConstraint.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

// A page of three modules, each a host of a fixed height, laid out as the module pages do.
class LibraryPageLayoutTestPage : public ui::ViewController {
public:
    explicit LibraryPageLayoutTestPage(LibraryPageLayout::Options options) : options_(options) {}
    void loadView() override {
        layout = std::make_shared<LibraryPageLayout>(options_);
        for (int i = 0; i < 3; ++i) {
            auto host = ui::View::create();
            slots.push_back(layout->slot(host));
            heights.push_back(host->heightAnchor().constraintEqualToConstant(300));
            layout->stack->addArrangedSubview(slots.back());
        }
        layout->activate();
        ui::LayoutConstraint::activateConstraints(heights);
        setView(layout->root);
    }
    void viewDidLayoutSubviews() override { layout->layout(); }

    std::shared_ptr<LibraryPageLayout> layout;
    std::vector<std::shared_ptr<ui::View>> slots;
    std::vector<std::shared_ptr<ui::LayoutConstraint>> heights;

private:
    LibraryPageLayout::Options options_;
};

class LibraryPageLayoutTest : public browsetest::BrowseTest {};

TEST_F(LibraryPageLayoutTest, AModuleChangingItsHeightLaterKeepsThePageScrollableToItsEnd) {
    struct Case {
        const char* name;
        LibraryPageLayout::Options options;
        double lastHeight;
    };
    const Case cases[] = {
        {"library page, last module grows", {}, 900},
        {"library page, last module shrinks", {}, 150},
        {"discover page, last module grows", {.nonNegativeSlots = true, .layOutContentFirst = true},
         900},
        {"discover page, last module shrinks",
         {.nonNegativeSlots = true, .layOutContentFirst = true},
         150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<LibraryPageLayoutTestPage>(c.options);
        show(page);
        settle();
        auto& scroll = *page->layout->scroll;
        auto& stack = *page->layout->stack;
        // 16 above the stack, 24 below it.
        ASSERT_DOUBLE_EQ(stack.frame().height(), 3 * 300 + 2 * 24);
        EXPECT_DOUBLE_EQ(scroll.contentSize().height, stack.frame().maxY() + 24);

        // The last module takes its new height in a later pass, the page itself unchanged.
        page->heights.back()->setConstant(c.lastHeight);
        settle();
        ASSERT_DOUBLE_EQ(stack.frame().height(), 2 * 300 + c.lastHeight + 2 * 24);
        EXPECT_DOUBLE_EQ(scroll.contentSize().height, stack.frame().maxY() + 24);

        // The wheel turned to the end brings the last module's bottom into sight.
        scroll.scrollWheel(0, 100000);
        settle();
        const auto last = page->slots.back()->convertRectToView(page->slots.back()->bounds(),
                                                                 &scroll);
        const double visibleBottom = scroll.bounds().maxY() - scroll.adjustedContentInset().bottom;
        EXPECT_LE(last.maxY(), visibleBottom + 0.5);
        EXPECT_GE(last.maxY() + 24, visibleBottom - 0.5)
            << "scrolled past the end of the content";

        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
}

}  // namespace
}  // namespace tunora
