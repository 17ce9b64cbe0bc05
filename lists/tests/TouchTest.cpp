// The module's controls through touches on the window, on virtual time: pull to refresh,
// header and footer taps, a carousel drag that comes to rest on an item.
#include <cmath>

#include "../../platform/ui/tests/TouchDrag.h"
#include "ListTestSupport.h"
#include "lists/CarouselRow.h"
#include "toolkit/IndexedCollectionView.h"

namespace tunora::liststest {
namespace {

class TouchTest : public ListTest {
protected:
    void tap(ui::Point p) {
        window->sendTouch(1, ui::TouchPhase::Began, p);
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle(1);
    }
    // Where a view's centre lies in the window.
    ui::Point centreOf(ui::View& view) {
        const auto b = view.bounds();
        return view.convertPointToView(
            {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}, window.get());
    }
};

TEST_F(TouchTest, PullingTheLongListDownAsksTheBackendAgain) {
    int fetches = 0;
    auto module = stationList(stations(20));
    module->setSystemName("STATIONS_TOP");
    module->setFetchServerDataBlock([&] { ++fetches; });
    show(module);
    const int before = fetches;
    ui::tests::dragTouch(*window, {200, 200}, {200, 520}, 12, 0.2);
    settle(2);
    EXPECT_EQ(fetches, before + 1);
    EXPECT_EQ(recording->count("resetThrottling STATIONS_TOP"), 1u);
}

TEST_F(TouchTest, TappingTheHeaderPushesTheLongVersion) {
    auto module = stationList(stations(6));
    module->setIsLongVersion(false);
    module->setListName("Top stations");
    module->setFetchLimit(3);
    show(module);
    auto header = module->tableView().headerViewForSection(0);
    ASSERT_TRUE(header);
    tap(centreOf(*header));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* pushed = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    ASSERT_TRUE(pushed);
    EXPECT_TRUE(pushed->isLongVersion());
    EXPECT_EQ(pushed->tableView().numberOfRowsInSection(0), 6);
}

TEST_F(TouchTest, TappingTheFooterPushesTheLongVersionAtTheFirstHiddenRow) {
    auto module = stationList(stations(12));
    module->setIsLongVersion(false);
    module->setListName("Favourites");
    module->setFetchLimit(3);
    module->setTotalCount(12);
    module->setHasShowMoreFooter(true);
    show(module);
    auto footer = module->tableView().footerViewForSection(0);
    ASSERT_TRUE(footer);
    tap(centreOf(*footer));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* pushed = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->initialScrollToRow(), 0) << "scrolled to row 3, then cleared";
}

TEST_F(TouchTest, ACarouselDragComesToRestOnAnItem) {
    auto module = stationList(stations(12));
    module->setIsCarousel(true);
    module->setIsLongVersion(false);
    module->setListName("Recommended");
    module->setFetchLimit(12);
    show(module);
    auto row =
        std::dynamic_pointer_cast<CarouselRow>(module->tableView().cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    auto& cv = row->collectionView();
    const auto start = centreOf(cv);
    // A drag held before lifting has no velocity: it proposes where the finger left it.
    ui::tests::dragTouch(*window, start, {start.x - 170, start.y}, 12, 0.2);
    settle(3);
    const double x = cv.contentOffset().x;
    EXPECT_GT(x, 0);
    // At rest one spacing before an item (item i starts at 12 + 112 i): the item at 236 is
    // nearest to 170 + 12.
    EXPECT_NEAR(x, 224, 0.5);
}

}  // namespace
}  // namespace tunora::liststest
