// The paging container's pages hold lists: a vertical drag scrolls the list on the page, a
// horizontal one turns the page, with touches through the window.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "toolkit/PagingScrollView.h"
#include "toolkit/PagingSegmentedVC.h"
#include "ui/Label.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewDataSource.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora {
namespace {

using foundation::RunLoop;

// The page is its table's data source itself, so the one flag on it answers the edit question for
// every row. Sixty rows make the list taller than the page, which leaves it room to scroll.
class ListPage : public ui::ViewController, public ui::TableViewDataSource {
public:
    std::shared_ptr<ui::TableView> table;
    bool editable = false;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return editable; }
    long numberOfRowsInSection(ui::TableView&, long) override { return 60; }
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& view,
                                                 const ui::IndexPath& path) override {
        // An empty result means no cell is free for reuse. The new cell is registered under the
        // same "row" identifier, so a later request can find it again.
        auto cell = view.dequeueReusableCell("row");
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        return cell;
    }

protected:
    void viewDidLoad() override {
        // The table stays null until the page's view loads, so a test may read it only once the
        // page has been shown.
        table = ui::TableView::create(view()->bounds());
        table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                   ui::ViewAutoresizingFlexibleHeight);
        table->setDataSource(this);
        view()->addSubview(table);
    }
};

// The clock is the first member: it is in place before the window and container are built, and it
// goes last.
struct Scene {
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<PagingSegmentedVC> container = std::make_shared<PagingSegmentedVC>();
    std::shared_ptr<ListPage> first = std::make_shared<ListPage>(),
                              second = std::make_shared<ListPage>();
    Scene() {
        container->setSectionTitles({"one", "two"});
        container->setPagingViewControllers({first, second});
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    void drag(ui::Point from, ui::Point to) {
        window->sendTouch(1, ui::TouchPhase::Began, from);
        // Six even steps, 0.03 seconds apart. From {200, 600} to {195, 300} each step goes 50
        // points up, and the sixth lands exactly on the end point, where the finger then rests and
        // lifts.
        for (int i = 1; i <= 6; ++i) {
            RunLoop::main().advance(0.03);
            const double f = i / 6.0;
            window->sendTouch(1, ui::TouchPhase::Moved,
                              {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        RunLoop::main().advance(0.2);  // rest before lifting: no flick
        window->sendTouch(1, ui::TouchPhase::Ended, to);
        // One second of virtual time lets movement that follows the lift finish before a test
        // reads an offset.
        RunLoop::main().advance(1.0);
        RunLoop::main().runUntilIdle();
    }
};

TEST(PagingScrollView, TheContainersPagesScrollTheirListsAndTurnSideways) {
    Scene s;
    auto* pager = dynamic_cast<PagingScrollView*>(s.container->pagingScrollView().get());
    ASSERT_TRUE(pager);
    // Up the list on the first page: the list scrolls, the pages stay.
    s.drag({200, 600}, {195, 300});
    EXPECT_GT(s.first->table->contentOffset().y, 200);
    EXPECT_EQ(pager->contentOffset().x, 0);
    // Sideways: the next page, the list where it was.
    const double listY = s.first->table->contentOffset().y;
    // 270 points left against 10 down makes the drag clearly horizontal. The pager comes to rest
    // at 390, one page width.
    s.drag({330, 500}, {60, 510});
    EXPECT_EQ(s.first->table->contentOffset().y, listY);
    EXPECT_EQ(pager->contentOffset().x, 390);
}

TEST(PagingScrollView, ASidewaysSwipeOnAnEditableRowIsTheRowsNotThePages) {
    Scene s;
    // The flag is read whenever the table asks, so setting it after the scene is built is early
    // enough. The drag below repeats the sideways one of the test above, so the flag alone makes
    // the difference.
    s.first->editable = true;
    s.drag({330, 500}, {60, 510});
    EXPECT_EQ(s.container->pagingScrollView()->contentOffset().x, 0);
}

TEST(PagingScrollView, WaitsOnlyForTheGesturesOfTables) {
    PagingScrollView pager;
    auto table = ui::TableView::create({0, 0, 100, 100});
    auto plain = ui::ScrollView::create({0, 0, 100, 100});
    // The calls below use front(), which needs a list that is not empty.
    ASSERT_FALSE(table->gestureRecognizers().empty());
    ASSERT_FALSE(plain->gestureRecognizers().empty());
    // The rule is asked for directly, without window or touches. Table and plain scroll view have
    // the same size, so only their type differs.
    auto& own = pager.panGestureRecognizer();
    EXPECT_TRUE(pager.gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        own, *table->gestureRecognizers().front()));
    EXPECT_FALSE(pager.gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        own, *plain->gestureRecognizers().front()));
}

}  // namespace
}  // namespace tunora
