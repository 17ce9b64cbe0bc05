// The carousel layouts' snapping and the carousel row's player observers; the kind tests of
// catalogue objects the rows use.
#include "ListTestSupport.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/NotificationCenter.h"
#include "lists/CarouselRow.h"
#include "lists/HighlightLayout.h"
#include "lists/TeaserLayout.h"
#include "ui/CollectionView.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// Ten items 100 wide, 12 apart, after a 12-point inset: item i starts at 12 + 112 i.
class Items : public ui::CollectionViewDataSource {
public:
    long numberOfItemsInSection(ui::CollectionView&, long) override { return 10; }
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView& cv,
                                                       const ui::IndexPath& ip) override {
        // Relies on carousel() having registered "item" with the view.
        return cv.dequeueReusableCell("item", ip);
    }
};

// Builds a laid-out horizontal carousel 390 wide around the given layout. The view is given only
// the address of items, so the caller must keep them alive as long as the view is used.
template <class Layout>
std::shared_ptr<ui::CollectionView> carousel(std::shared_ptr<Layout> layout, Items& items) {
    layout->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    layout->setItemSize({100, 150});
    // The highlight layout takes its distance from the edge from this spacing, as TheWorkedExample
    // shows by setting it alone. The line spacing below is what separates the items of a
    // horizontal flow.
    layout->setMinimumInteritemSpacing(12);
    layout->setMinimumLineSpacing(12);
    layout->setSectionInset({0, 12, 0, 12});
    auto cv = std::make_shared<ui::CollectionView>(ui::Rect{0, 0, 390, 157}, layout);
    cv->registerCell(
        "item", [](const std::string& id) { return std::make_shared<ui::CollectionViewCell>(id); });
    cv->setDataSource(&items);
    cv->layoutIfNeeded();
    return cv;
}

TEST(CarouselLayouts, SnapToTheNearestItemOrKeepTheEnd) {
    Items items;
    auto highlight = std::make_shared<tunora::HighlightLayout>();
    auto cv = carousel(highlight, items);
    // Wanted edge 230 + 12 = 242; the item at 236 is nearest (124 and 348 are not): the row
    // stops with it one spacing from the edge.
    EXPECT_DOUBLE_EQ(highlight->targetContentOffsetForProposedContentOffset({230, 0}, {}).x, 224);
    // Near the end the proposal stands.
    const double end = highlight->collectionViewContentSize().width - 390;
    EXPECT_DOUBLE_EQ(highlight->targetContentOffsetForProposedContentOffset({end - 5, 0}, {}).x,
                     end - 5);
    // With this set, the 230 that snapped to 224 above is returned as proposed.
    highlight->setAcceptProposedContentOffset(true);
    EXPECT_DOUBLE_EQ(highlight->targetContentOffsetForProposedContentOffset({230, 0}, {}).x, 230);

    auto teaser = std::make_shared<tunora::TeaserLayout>();
    auto cv2 = carousel(teaser, items);
    // The teaser layout adds no spacing: the item at 236 is nearest to 230 and stops right at the
    // edge.
    EXPECT_DOUBLE_EQ(teaser->targetContentOffsetForProposedContentOffset({230, 0}, {}).x, 236);
}

// The rule's own example: an item at 224, spacing 12, a proposal of 230.
class OffsetItems : public ui::CollectionViewFlowLayout {
public:
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const ui::Rect& rect) const override {
        std::vector<ui::CollectionViewLayoutAttributes> out;
        // Gives fixed positions, whatever the item size or spacing, and keeps those that touch the
        // rect. For a rect from 230 to 620 the item at 112 ends at 212 and drops out, while those
        // from 224 to 560 stay. The index is x / 112, so it runs from 1 to 5.
        for (double x : {112.0, 224.0, 336.0, 448.0, 560.0})
            if (x + 100 >= rect.origin.x && x <= rect.origin.x + rect.size.width)
                out.push_back({{0, static_cast<long>(x / 112)}, {x, 0, 100, 150}});
        return out;
    }
    // Wide enough that 230 is far from the last offset, 2000 - 390 = 1610, and the rule for the
    // end does not come into play.
    ui::Size collectionViewContentSize() const override { return {2000, 150}; }
};

// Puts the fixed positions under a real layout: Base keeps its own snapping, and the items it asks
// for come from items_.
template <class Base>
class Example : public Base {
public:
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        const ui::Rect& rect) const override {
        return items_.layoutAttributesForElementsInRect(rect);
    }
    ui::Size collectionViewContentSize() const override { return {2000, 150}; }

private:
    OffsetItems items_;
};

TEST(CarouselLayouts, TheWorkedExample) {
    Items items;
    auto highlight = std::make_shared<Example<tunora::HighlightLayout>>();
    highlight->setMinimumInteritemSpacing(12);
    auto cv = std::make_shared<ui::CollectionView>(ui::Rect{0, 0, 390, 157}, highlight);
    // The wanted edge is 230 + 12 = 242. The item at 224 is 18 away and the one at 336 is 94 away,
    // so the row stops at 224 - 12 = 212.
    EXPECT_DOUBLE_EQ(highlight->targetContentOffsetForProposedContentOffset({230, 0}, {}).x, 212);
    auto teaser = std::make_shared<Example<tunora::TeaserLayout>>();
    auto cv2 = std::make_shared<ui::CollectionView>(ui::Rect{0, 0, 390, 157}, teaser);
    // Without the spacing, 224 is nearest to 230 and is itself the offset.
    EXPECT_DOUBLE_EQ(teaser->targetContentOffsetForProposedContentOffset({230, 0}, {}).x, 224);
}

TEST_F(ListTest, ACarouselRowReusedManyTimesHoldsOneObserverOfEachName) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Taken before any row exists, to be compared once the module and its rows are gone.
    const auto before = center.observerCount();
    {
        auto module = stationList(stations(3));
        module->setIsCarousel(true);
        module->setIsLongVersion(false);
        module->setCarouselShouldUpdateOnPlayChanges(true);
        module->setFetchLimit(8);
        show(module);
        const auto shown = center.observerCount();
        // Each reload fills the row again. A fill that added observers without removing the
        // earlier ones would raise the count above the one taken after the first display.
        for (int i = 0; i < 50; ++i) {
            module->tableView().reloadData();
            module->view()->layoutIfNeeded();
        }
        settle();
        EXPECT_EQ(center.observerCount(), shown);
        auto row = std::dynamic_pointer_cast<CarouselRow>(
            module->tableView().cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(row);
        // Both observers must still be there, or the steady count could come from a row that had
        // lost them.
        EXPECT_TRUE(row->stationChangedObserver());
        EXPECT_TRUE(row->stationPlayObserver());
        // The window and nav also hold the module. They let go here, so that the end of this block
        // releases the last reference and the rows can go.
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
    settle();
    EXPECT_EQ(center.observerCount(), before) << "a row that goes removes its observers";
}

TEST_F(ListTest, KindTestsOfCatalogueObjects) {
    auto radio = station("r", "Radio");
    auto podcastByFlag = station("p", "Podcast", true);
    auto podcastByType = station("t", "Typed");
    podcastByType->setValueForKey("type", Value("podcast"));
    auto sponsored = station("s", "Sponsored");
    sponsored->setValueForKey("isRadioDetailsSponsoredStation", Value(true));
    auto episode = main->insertNewObjectForEntityForName("PodcastEpisode");
    struct Case {
        store::ManagedObjectPtr object;
        bool episode, podcast, radio, isSponsored;
    };
    // The flags follow the order episode, podcast, radio, sponsored. A podcast is recognised by
    // its flag or by its type alone, and then is not a radio; a sponsored station remains a radio.
    // A null object is none of the four.
    for (const auto& c :
         {Case{radio, false, false, true, false}, Case{podcastByFlag, false, true, false, false},
          Case{podcastByType, false, true, false, false}, Case{sponsored, false, false, true, true},
          Case{episode, true, false, false, false}, Case{nullptr, false, false, false, false}}) {
        EXPECT_EQ(PlayingInfo::isEpisode(c.object), c.episode);
        EXPECT_EQ(PlayingInfo::isPodcast(c.object), c.podcast);
        EXPECT_EQ(PlayingInfo::isRadio(c.object), c.radio);
        EXPECT_EQ(PlayingInfo::isSponsored(c.object), c.isSponsored);
    }
}

}  // namespace
}  // namespace tunora::liststest
