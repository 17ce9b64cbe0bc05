/*
 * Checks collection views from layout geometry up to scrolling, cell reuse, reloads, batch updates
 * and self-sizing cells. CollectionViewSource supplies counts and sizes, and CollectionViewScene
 * joins it to a collection view in a window under virtual time. Tests change the source first,
 * then tell the view by a reload or an update, and then lay out or advance the clock before
 * reading frames, cells or the selection. ChipCell and Chips play the same part for cells that are
 * sized by their content. Expected frames are worked out by hand from item sizes, spacings and
 * insets.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SnapshotCheck.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewFlowLayout.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/LeftAlignedChipLayout.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

struct CollectionViewSource : CollectionViewDataSource,
                              CollectionViewDelegate,
                              CollectionViewDelegateFlowLayout {
    // One entry per section, holding its number of items. The view compares these with its own
    // counts during updates, so a test changes them before it reports an insertion or deletion.
    std::vector<long> counts{10};
    std::map<IndexPath, Size> sizes;  // per item, else the layout's
    // Raised by the cell factory in the scene, not by this source, so it counts cells built and
    // not cells handed out.
    int made = 0;
    long numberOfSectionsInCollectionView(CollectionView&) override {
        return static_cast<long>(counts.size());
    }
    long numberOfItemsInSection(CollectionView&, long s) override { return counts[s]; }
    CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView& cv,
                                                   const IndexPath& ip) override {
        auto cell = cv.dequeueReusableCell("item", ip);
        // Item 299 of section 0 gets tag 299, and item 0 of section 1 gets 1000. The tag is
        // written when the view asks for the cell, so it also shows which item a cell was last
        // fetched for.
        cell->setTag(ip.section * 1000 + ip.row);
        return cell;
    }
    CollectionReusableView::Ptr viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                  const std::string& kind,
                                                                  const IndexPath& ip) override {
        return cv.dequeueReusableSupplementaryView(kind, "title", ip);
    }
    // An item without an entry goes to the inherited answer, so a test lists just the items that
    // differ from the layout's size.
    Size sizeForItemAtIndexPath(CollectionView& cv, CollectionViewFlowLayout& l,
                                const IndexPath& ip) override {
        auto it = sizes.find(ip);
        return it == sizes.end()
                   ? CollectionViewDelegateFlowLayout::sizeForItemAtIndexPath(cv, l, ip)
                   : it->second;
    }
};

struct CollectionViewScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    CollectionViewSource source;
    CollectionView::Ptr cv;
    // The factories are registered before the data source is set, because cellForItemAtIndexPath
    // dequeues by these names. The cell factory captures this scene to count, so the scene has to
    // stay where it was built.
    explicit CollectionViewScene(std::shared_ptr<CollectionViewLayout> layout,
                                 Rect frame = {0, 0, 390, 600}) {
        cv = std::make_shared<CollectionView>(frame, std::move(layout));
        cv->registerCell("item", [this](const std::string& id) {
            ++source.made;
            return std::make_shared<CollectionViewCell>(id);
        });
        cv->registerSupplementaryView(
            CollectionElementKindSectionHeader, "title",
            [](const std::string& id) { return std::make_shared<CollectionReusableView>(id); });
        cv->setDataSource(&source);
        cv->setCollectionDelegate(&source);
        window->addSubview(cv);
        cv->layoutIfNeeded();
    }
    // Reads the layout and not a cell, so it also works for items scrolled out of view. The frame
    // is in content coordinates, and the path must name an existing item, as the result is
    // dereferenced.
    Rect frameOf(IndexPath ip) { return cv->layoutAttributesForItemAtIndexPath(ip)->frame; }
};

std::shared_ptr<CollectionViewFlowLayout> flow(Size item, double line, double inter,
                                               EdgeInsets inset = {}) {
    auto l = std::make_shared<CollectionViewFlowLayout>();
    l->setItemSize(item);
    l->setMinimumLineSpacing(line);
    l->setMinimumInteritemSpacing(inter);
    l->setSectionInset(inset);
    return l;
}

}  // namespace

// Each case builds a fresh scene, sets one section's count, and compares chosen item frames and
// the whole content size.
TEST(CollectionViewFlowLayout, VerticalGeometry) {
    struct Case {
        const char* name;
        Size item;
        double line, inter;
        EdgeInsets inset;
        long count;
        std::vector<std::pair<long, Rect>> expected;
        Size content;
    };
    // In the insets case 390 - 32 leaves 358 points: three items with two gaps need 320, and the
    // other 38 points widen each gap from 10 to 29, so item 2 starts at 16 + 2 * 129 = 274. Item 3
    // is alone on the last line, which is not spread, and stays at the left inset. A lone item on
    // an earlier line is centred, at (390 - 300) / 2 = 45.
    std::vector<Case> cases = {
        // 3 per line: 3 * 120 + 2 * 10 = 380 <= 390; the 10 spare points spread into the gaps.
        {"three per line, justified",
         {120, 80},
         10,
         10,
         {},
         7,
         {{0, {0, 0, 120, 80}},
          {1, {135, 0, 120, 80}},
          {2, {270, 0, 120, 80}},
          {3, {0, 90, 120, 80}},
          {6, {0, 180, 120, 80}}},
         {390, 260}},
        {"insets",
         {100, 50},
         20,
         10,
         {16, 16, 8, 16},
         4,
         {{0, {16, 16, 100, 50}}, {2, {274, 16, 100, 50}}, {3, {16, 86, 100, 50}}},
         {390, 16 + 50 + 20 + 50 + 8}},
        {"a lone item is centred, except on the last line",
         {300, 40},
         0,
         0,
         {},
         2,
         {{0, {45, 0, 300, 40}}, {1, {0, 40, 300, 40}}},
         {390, 80}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionViewScene s(flow(c.item, c.line, c.inter, c.inset));
        s.source.counts = {c.count};
        s.cv->reloadData();
        s.cv->layoutIfNeeded();
        for (auto& [i, r] : c.expected) EXPECT_EQ(s.frameOf({0, i}), r) << i;
        EXPECT_EQ(s.cv->contentSize(), c.content);
    }
}

TEST(CollectionViewFlowLayout, HorizontalLinesDelegateSizesAndHeaders) {
    // Scrolling sideways turns lines into columns. A 100-point item fills the 100-point height, so
    // each column holds one item and the line spacing separates the columns.
    auto l = flow({100, 100}, 10, 10, {0, 16, 0, 16});
    l->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    CollectionViewScene s(l, {0, 0, 390, 100});
    // One row of 100-point items: columns move right.
    EXPECT_EQ(s.frameOf({0, 0}), (Rect{16, 0, 100, 100}));
    // The left inset of 16, one item of 100 and the line spacing of 10 make 126.
    EXPECT_EQ(s.frameOf({0, 1}), (Rect{126, 0, 100, 100}));
    EXPECT_EQ(s.cv->contentSize(), (Size{16 + 10 * 100 + 9 * 10 + 16, 100}));
    // Items start at 16, 126, 236 and 346; the fifth, at 456, lies beyond the 390-point width.
    EXPECT_LE(s.cv->visibleCells().size(), 4u);

    // Vertical with a header per section and per-item sizes from the delegate.
    auto v = flow({50, 50}, 10, 10);
    // A vertical layout takes the height from this size and stretches the header over the full
    // width, so the width of 0 does not matter.
    v->setHeaderReferenceSize({0, 30});
    CollectionViewScene t(v);
    t.source.counts = {2, 3};
    t.source.sizes[{1, 0}] = {390, 120};
    t.cv->reloadData();
    t.cv->layoutIfNeeded();
    auto header1 = t.cv->collectionViewLayout()->layoutAttributesForSupplementaryView(
        CollectionElementKindSectionHeader, {1, 0});
    ASSERT_TRUE(header1);
    // Section 0 takes a header of 30 and one line of 50, so the next header starts at 80 and its
    // items at 110.
    EXPECT_EQ(header1->frame, (Rect{0, 80, 390, 30}));
    EXPECT_EQ(t.frameOf({1, 0}), (Rect{0, 110, 390, 120}));
    // The delegate's 390 by 120 item fills a line alone and ends at 230; the line spacing puts the
    // next one at 240.
    EXPECT_EQ(t.frameOf({1, 1}).minY(), 240);
    EXPECT_TRUE(t.cv->supplementaryView(CollectionElementKindSectionHeader, {1, 0}));
    EXPECT_EQ(t.cv->supplementaryView(CollectionElementKindSectionHeader, {1, 0})->frame(),
              header1->frame);
}

TEST(CollectionViewFlowLayout, ANewFrameLaysTheItemsOutForItsSize) {
    // A carousel first laid out as high as the window, then placed in a short row: with
    // the layout of the first size kept, its items stood in one column and it never scrolled.
    auto l = flow({390, 164}, 20, 20);
    l->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    // At 844 points high a column has room for four items of 164 with gaps of 20, so items 0 and 1
    // share the first column.
    CollectionViewScene s(l, {0, 0, 390, 844});
    s.source.counts = {7};
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    ASSERT_EQ(s.frameOf({0, 1}).minX(), 0);  // a column of items in the tall view

    // The short frame comes first and the tall bounds second, so each pass changes the size and
    // both ways of setting it must lead to a new layout.
    for (const bool byBounds : {false, true}) {
        if (byBounds)
            s.cv->setBounds({0, 0, 390, 844});
        else
            s.cv->setFrame({0, 0, 390, 180});
        s.cv->layoutIfNeeded();
        // In 180 points one item fits per column, so item 1 starts at 390 + 20 = 410; in the tall
        // bounds it is back in the first column at 0.
        EXPECT_EQ(s.frameOf({0, 1}).minX(), byBounds ? 0 : 410) << "by bounds " << byBounds;
    }
    // There is no layout call between the new frame and the scroll, so the scroll itself has to
    // work from the new size. Item 2 then starts at 2 * 410 = 820.
    s.cv->setFrame({0, 0, 390, 180});
    s.cv->scrollToItemAtIndexPath({0, 2}, CollectionViewScrollPosition::Left, false);
    EXPECT_EQ(s.cv->contentOffset().x, 820);
}

TEST(LeftAlignedChipLayout, ChipsStartAtTheLeadingInsetWithMinimumSpacing) {
    auto l = std::make_shared<LeftAlignedChipLayout>();
    l->setMinimumInteritemSpacing(8);
    l->setMinimumLineSpacing(8);
    l->setSectionInset({0, 16, 0, 16});
    // The insets leave 390 - 32 = 358 points per line. Spare space stays at the end of a line and
    // is not spread into the gaps as the flow layout does.
    CollectionViewScene s(l);
    s.source.counts = {5};
    s.source.sizes = {{{0, 0}, {120, 32}},
                      {{0, 1}, {90, 32}},
                      {{0, 2}, {140, 32}},
                      {{0, 3}, {200, 32}},
                      {{0, 4}, {60, 32}}};
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    // 120 + 8 + 90 + 8 + 140 = 366 > 358: the third chip wraps.
    EXPECT_EQ(s.frameOf({0, 0}), (Rect{16, 0, 120, 32}));
    EXPECT_EQ(s.frameOf({0, 1}), (Rect{144, 0, 90, 32}));
    EXPECT_EQ(s.frameOf({0, 2}), (Rect{16, 40, 140, 32}));
    // The second line holds 140 + 8 + 200 = 348 points; the last chip would need 416 and starts a
    // third line at y 80.
    EXPECT_EQ(s.frameOf({0, 3}), (Rect{164, 40, 200, 32}));
    EXPECT_EQ(s.frameOf({0, 4}), (Rect{16, 80, 60, 32}));
    // Three lines of 32 with two gaps of 8 make 112.
    EXPECT_EQ(s.cv->contentSize().height, 112);
}

namespace {
// A carousel that comes to rest with an item at the leading inset.
struct SnappingLayout : CollectionViewFlowLayout {
    Point targetContentOffsetForProposedContentOffset(Point proposed,
                                                      Point velocity) const override {
        // The step from one item's leading edge to the next, 300 + 10 = 310 in the paging test. It
        // holds for a layout with one item per column.
        double page = itemSize().width + minimumLineSpacing();
        double current = collectionView()->contentOffset().x / page;
        // At offset 120 a forward flick gives floor(0.39) + 1 = 1, so 310; at offset 520 a
        // backward one gives ceil(1.68) - 1 = 1, also 310.
        double index = velocity.x > 0.2    ? std::floor(current) + 1
                       : velocity.x < -0.2 ? std::ceil(current) - 1
                                           : std::round(proposed.x / page);
        // Keeps a backward flick on the first page from aiming before the start; the far end is
        // not limited here.
        return {std::max(0.0, index * page), proposed.y};
    }
};
}  // namespace

// A reload of the items shown keeps each item's cell in the view: the next frame draws the
// item that changed and nothing else (a carousel refilled for one new title). Cells no item
// takes after a reload leave the view.
TEST(CollectionView, AReloadOfTheShownItemsDrawsOnlyTheItemThatChanged) {
    // Adds a colour per row to the shared source. The colour is set on every request, including
    // the default one, so a reused cell cannot bring along the colour of another item.
    struct Colours : CollectionViewSource {
        std::map<long, Color> colours;
        CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView& cv,
                                                       const IndexPath& ip) override {
            auto cell = CollectionViewSource::cellForItemAtIndexPath(cv, ip);
            auto it = colours.find(ip.row);
            cell->contentView()->setBackgroundColor(it == colours.end() ? Color(0.2, 0.4, 0.8)
                                                                        : it->second);
            return cell;
        }
    };
    CollectionViewScene s(flow({100, 100}, 10, 10));
    Colours source;
    source.counts = {12};
    // Takes the place of the scene's own source, so the reload that follows must read from the new
    // one.
    s.cv->setDataSource(&source);
    s.cv->setCollectionDelegate(&source);
    s.cv->reloadData();
    Renderer renderer(2);
    // Layout has to run before the render, so that changes made by a reload are in the view tree
    // when the renderer looks for what to redraw. The result is the area drawn by this render.
    auto render = [&] {
        s.window->layoutIfNeeded();
        renderer.render(*s.window);
        return renderer.lastDamage();
    };
    render();
    // The first render draws the whole window and the second has to draw nothing; without that
    // baseline, later damage could come from something other than the reload.
    ASSERT_TRUE(render().isEmpty()) << "nothing changed";
    // Plain pointers serve to compare identity after the reload: the same item must still have the
    // very same cell object.
    std::map<IndexPath, CollectionViewCell*> before;
    for (auto& ip : s.cv->indexPathsForVisibleItems())
        before[ip] = s.cv->cellForItemAtIndexPath(ip).get();
    // Three items fit per line, so twelve make four lines, 430 points high, all inside the
    // 600-point view.
    ASSERT_EQ(before.size(), 12u);

    source.colours[4] = Color(0.9, 0.2, 0.2);
    s.cv->reloadData();
    const Rect damage = render();
    // Item frames are in content coordinates while damage is in window coordinates, hence the
    // conversion. The rectangle is grown by a point on each side to allow for edges that touch
    // neighbouring pixels.
    const Rect item = s.cv->convertRectToView(s.frameOf({0, 4}), s.window.get()).insetBy(-1, -1);
    EXPECT_FALSE(damage.isEmpty());
    // A union equal to the item's rectangle means that the damage lies wholly inside it.
    EXPECT_EQ(damage.unionWith(item), item)
        << "drawn again: " << damage.origin.x << "," << damage.origin.y << " "
        << damage.size.width << "x" << damage.size.height;
    for (auto& [ip, cell] : before) EXPECT_EQ(s.cv->cellForItemAtIndexPath(ip).get(), cell);

    // Ten of the twelve cells lose their item here and have to be taken out of the view.
    source.counts = {2};
    s.cv->reloadData();
    render();
    // Counts actual subviews, which would reveal a leftover cell that the view no longer lists.
    // The cast skips subviews that are not cells.
    const long cellsInView =
        std::count_if(s.cv->subviews().begin(), s.cv->subviews().end(),
                      [](auto& v) { return dynamic_cast<CollectionViewCell*>(v.get()); });
    EXPECT_EQ(cellsInView, 2);
    // The frame shows what a full drawing shows.
    auto frame = renderer.render(*s.window);
    // A new renderer has no earlier frame to build on, so its picture shows what the kept renderer
    // should have arrived at.
    auto full = Renderer(2).render(*s.window);
    long differing = 0;
    // Every second pixel in each direction is enough to find a leftover cell, as cells are much
    // larger than that.
    for (int y = 0; y < full->pixelHeight(); y += 2)
        for (int x = 0; x < full->pixelWidth(); x += 2)
            differing += !(frame->pixelColor(x, y) == full->pixelColor(x, y));
    EXPECT_EQ(differing, 0);
}

TEST(CollectionView, SnapHookPagesACarouselOnVirtualTime) {
    auto l = std::make_shared<SnappingLayout>();
    l->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    l->setItemSize({300, 150});
    l->setMinimumLineSpacing(10);
    CollectionViewScene s(l, {0, 0, 390, 150});
    s.source.counts = {8};
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    // A quick flick to the left by 120 points.
    auto drag = [&](double dx, int steps) {
        Point p{300, 70};
        s.window->sendTouch(1, TouchPhase::Began, p);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(0.016);
            s.window->sendTouch(1, TouchPhase::Moved, {p.x + dx * i / steps, p.y});
        }
        s.window->sendTouch(1, TouchPhase::Ended, {p.x + dx, p.y});
        RunLoop::main().advance(1);
    };
    drag(-120, 4);
    // The finger moves 120 points but the content goes a full page of 310, as the layout's answer
    // decides.
    EXPECT_EQ(s.cv->contentOffset().x, 310);
    drag(-120, 4);
    EXPECT_EQ(s.cv->contentOffset().x, 620);
    drag(100, 4);
    // Dragging right by 100 from 620 goes back one page.
    EXPECT_EQ(s.cv->contentOffset().x, 310);
    EXPECT_FALSE(s.cv->isDecelerating());
    // The cells in view follow.
    EXPECT_TRUE(s.cv->cellForItemAtIndexPath({0, 1}));
}

// First scrolls through a long list to count the cells built, then tries one update that agrees
// with the source and one that does not.
TEST(CollectionView, ReusesCellsWhileScrollingAndChecksBatchUpdates) {
    CollectionViewScene s(flow({120, 100}, 10, 10));
    s.source.counts = {300};
    s.cv->reloadData();
    s.cv->layoutIfNeeded();
    int firstScreen = s.source.made;
    // Steps of 55 are half a line, as 100 + 10 points separate line starts. The last step is less
    // than 55 points short of the end, so the 100-point last line is in view when the loop stops.
    for (double y = 0; y <= s.cv->maximumContentOffset().y; y += 55) {
        s.cv->setContentOffset({0, y});
        s.cv->layoutIfNeeded();
    }
    // Six more cells are two lines of three, for lines partly in view at the top and bottom.
    EXPECT_LE(s.source.made, firstScreen + 6);  // 300 items, a screenful of cells
    auto last = s.cv->indexPathsForVisibleItems().back();
    EXPECT_EQ(last, (IndexPath{0, 299}));
    EXPECT_EQ(s.cv->cellForItemAtIndexPath(last)->tag(), 299);

    // A consistent update completes on the clock; an inconsistent one is logged.
    bool done = false;
    // The source must already give the new count when the update is checked: 300 and two
    // insertions make 302.
    s.source.counts = {302};
    s.cv->performBatchUpdates(
        [&] {
            s.cv->insertItemsAtIndexPaths({{0, 0}, {0, 1}});
        },
        [&](bool f) { done = f; });
    // The counts change within the call; the completion waits for the animation, so the clock is
    // moved past its 0.3 seconds.
    EXPECT_EQ(s.cv->numberOfItemsInSection(0), 302);
    RunLoop::main().advance(0.31);
    EXPECT_TRUE(done);

    std::vector<std::string> errors;
    // Collects messages of level Error and above. The sink refers to the local list, so it is
    // replaced right after the update it watches.
    foundation::log::setSink(
        [&](foundation::LogLevel level, std::string_view, std::string_view, std::string_view m) {
            if (level >= foundation::LogLevel::Error) errors.emplace_back(m);
        });
    // Starts as true so that false afterwards proves that the completion was called.
    bool finished = true;
    // The source still reports 302 while one deletion calls for 301, so the update is refused and
    // the view stays at the source's count.
    s.cv->performBatchUpdates(
        [&] {
            s.cv->deleteItemsAtIndexPaths({{0, 0}});
        },
        [&](bool f) { finished = f; });
    foundation::log::setSink({});
    EXPECT_FALSE(finished);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("invalid collection update"), std::string::npos);
    EXPECT_EQ(s.cv->numberOfItemsInSection(0), 302);
}

// Three kinds of change in one update are followed through the counts, the selection, the reuse of
// cells and the animation from start to end.
TEST(CollectionView, BatchUpdatesMoveCellsOnTheClockAndKeepTheSelection) {
    CollectionViewScene s(flow({100, 100}, 10, 10));
    s.cv->setAllowsMultipleSelection(true);
    for (long r : {1, 2, 5}) s.cv->selectItemAtIndexPath({0, r}, false, {});
    // These cells are fetched before the update, because the later checks ask whether the same
    // objects serve the new places.
    auto moved = s.cv->cellForItemAtIndexPath({0, 5});
    auto shifted = s.cv->cellForItemAtIndexPath({0, 2});
    auto deleted = s.cv->cellForItemAtIndexPath({0, 1});
    Rect movedFrom = moved->frame(), shiftedFrom = shifted->frame();

    // Delete item 1, insert two at the front, move item 5 to the new place 8.
    s.source.counts = {11};
    bool done = false;
    s.cv->performBatchUpdates(
        [&] {
            // Deletions and the source of a move use the old numbering, insertions and the target
            // of a move the new one. The order of the calls therefore does not shift the paths.
            s.cv->deleteItemsAtIndexPaths({{0, 1}});
            s.cv->insertItemsAtIndexPaths({{0, 0}, {0, 1}});
            s.cv->moveItemAtIndexPath({0, 5}, {0, 8});
        },
        [&](bool f) { done = f; });
    EXPECT_EQ(s.cv->numberOfItemsInSection(0), 11);
    // Item 1 was deleted and leaves the selection. Item 2 drops to 1 for the deletion and rises by
    // 2 for the insertions, giving 3; item 5 goes where it was moved, to 8.
    EXPECT_EQ(s.cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 3}, {0, 8}}));
    EXPECT_EQ(s.cv->cellForItemAtIndexPath({0, 8}), moved);
    EXPECT_EQ(s.cv->cellForItemAtIndexPath({0, 3}), shifted);
    EXPECT_TRUE(moved->isSelected());
    EXPECT_EQ(s.cv->cellForItemAtIndexPath({0, 0})->tag(), 0);  // asked for anew
    // The model takes the new places at once; what is shown gets there on the clock.
    Rect movedTo = s.frameOf({0, 8}), shiftedTo = s.frameOf({0, 3});
    // Equal frames would let the animation checks pass without any movement.
    ASSERT_NE(movedFrom, movedTo);
    ASSERT_NE(shiftedFrom, shiftedTo);
    EXPECT_EQ(moved->frame(), movedTo);
    // The presentation layer holds the animated values of the moment, while frame() already gives
    // the final ones.
    auto shown = [](const View::Ptr& v) { return v->layer()->presentation().frame(); };
    EXPECT_EQ(shown(moved), movedFrom);

    // Half of the 0.3-second animation. The moved cell goes from y 110 to 220 and is shown at 165;
    // the shifted one goes from x 290 to 0 and is shown at 145.
    RunLoop::main().advance(0.15);
    auto mid = [](double a, double b) { return (a + b) / 2; };
    EXPECT_NEAR(shown(moved).minX(), mid(movedFrom.minX(), movedTo.minX()), 1e-6);
    EXPECT_NEAR(shown(moved).minY(), mid(movedFrom.minY(), movedTo.minY()), 1e-6);
    EXPECT_NEAR(shown(shifted).minX(), mid(shiftedFrom.minX(), shiftedTo.minX()), 1e-6);
    // The deleted cell is out of the numbering but stays on screen until it has faded.
    EXPECT_NEAR(deleted->layer()->presentation().opacity, 0.5, 1e-6);  // fading out
    EXPECT_NEAR(s.cv->cellForItemAtIndexPath({0, 1})->layer()->presentation().opacity, 0.5,
                1e-6);  // fading in
    EXPECT_FALSE(done);

    // Together with the first 0.15 seconds this passes the end of the animation, so completion and
    // clean-up have both happened.
    RunLoop::main().advance(0.16);
    EXPECT_TRUE(done);
    EXPECT_EQ(shown(moved), movedTo);
    EXPECT_EQ(shown(shifted), shiftedTo);
    EXPECT_EQ(deleted->superview(), nullptr);  // gone to the reuse queue
    for (auto& cell : s.cv->visibleCells()) EXPECT_EQ(cell->superview(), s.cv.get());
    // Eleven items need four lines, which fit the view, so every item has a cell.
    EXPECT_EQ(s.cv->visibleCells().size(), 11u);

    // Deleting a selected item drops it from the selection; the rest shift down.
    s.source.counts = {10};
    // A single change works outside performBatchUpdates too, as long as the source is changed
    // first. The selected item 8 becomes 7.
    s.cv->deleteItemsAtIndexPaths({{0, 3}});
    EXPECT_EQ(s.cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 7}}));
    RunLoop::main().advance(0.31);
    EXPECT_EQ(s.cv->cellForItemAtIndexPath({0, 7}), moved);
}

// Each case breaks one rule of batch updates, and all must end the same way: one logged error, a
// completion with false, and a reload that takes the source's state.
TEST(CollectionView, InconsistentBatchUpdatesAreLoggedAndReload) {
    struct Case {
        const char* name;
        std::vector<long> countsAfter;
        // Takes the view as an argument because the table is filled before any scene exists.
        std::function<void(CollectionView&)> update;
    };
    // All cases start with 6 items. One insertion calls for 7 and one deletion for 5, while the
    // source says 6. Deleting item 9 has a matching count but names no item. A move to 6 is beyond
    // the last place, 5, and the inserted section is missing from the source, which still has one.
    std::vector<Case> cases = {
        {"insert without a new item",
         {6},
         [](CollectionView& cv) {
             cv.insertItemsAtIndexPaths({{0, 0}});
         }},
        {"delete past the end",
         {5},
         [](CollectionView& cv) {
             cv.deleteItemsAtIndexPaths({{0, 9}});
         }},
        {"delete without removing",
         {6},
         [](CollectionView& cv) {
             cv.deleteItemsAtIndexPaths({{0, 1}});
         }},
        {"move out of range",
         {6},
         [](CollectionView& cv) {
             cv.moveItemAtIndexPath({0, 1}, {0, 6});
         }},
        {"section count", {6}, [](CollectionView& cv) { cv.insertSections({1}); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionViewScene s(flow({100, 100}, 10, 10));
        s.source.counts = {6};
        s.cv->reloadData();
        s.cv->layoutIfNeeded();
        // Without a selection beforehand, the check that it is empty after the reload would prove
        // nothing.
        s.cv->selectItemAtIndexPath({0, 2}, false, {});
        std::vector<std::string> errors;
        foundation::log::setSink([&](foundation::LogLevel level, std::string_view, std::string_view,
                                     std::string_view m) {
            if (level >= foundation::LogLevel::Error) errors.emplace_back(m);
        });
        s.source.counts = c.countsAfter;
        bool finished = true;
        s.cv->performBatchUpdates([&] { c.update(*s.cv); }, [&](bool f) { finished = f; });
        // Done before the checks, because a failing ASSERT leaves the test at once and the sink
        // must not go on referring to the local list.
        foundation::log::setSink({});
        EXPECT_FALSE(finished);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("invalid collection update"), std::string::npos);
        // Reloaded from the data source: its counts, fresh cells, no selection.
        EXPECT_EQ(s.cv->numberOfItemsInSection(0), c.countsAfter[0]);
        // Six items need two lines, so all of them are in view and the number of cells equals the
        // count.
        EXPECT_EQ(s.cv->visibleCells().size(), static_cast<std::size_t>(c.countsAfter[0]));
        EXPECT_TRUE(s.cv->indexPathsForSelectedItems().empty());
    }
}

namespace {
// A chip: a label pinned inside the content view with 12 points each side.
class ChipCell : public CollectionViewCell {
public:
    explicit ChipCell(const std::string& id) : CollectionViewCell(id) {
        label = std::make_shared<Label>();
        // Otherwise the label's own frame would be turned into constraints that compete with the
        // four below.
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto& content = *contentView();
        content.addSubview(label);
        // The four edges tie the content view's size to the label's: 12 + 12 points wider and 6 +
        // 6 higher. The bottom and trailing constants are negative because the label ends before
        // the content view does.
        LayoutConstraint::activateConstraints({
            label->topAnchor().constraintEqualToAnchor(content.topAnchor(), 6),
            label->bottomAnchor().constraintEqualToAnchor(content.bottomAnchor(), -6),
            label->leadingAnchor().constraintEqualToAnchor(content.leadingAnchor(), 12),
            label->trailingAnchor().constraintEqualToAnchor(content.trailingAnchor(), -12),
        });
    }
    std::shared_ptr<Label> label;
};

// Leaves item sizes to the layout, which asks the cells. It is the source for two tests, one with
// two sections and one with a single section per list.
struct Chips : CollectionViewDataSource, CollectionViewDelegate {
    std::vector<std::vector<std::string>> titles;
    // Counts cells filled for display and for measuring alike, so a second round of measuring
    // would show up here.
    int configured = 0;
    long numberOfSectionsInCollectionView(CollectionView&) override {
        return static_cast<long>(titles.size());
    }
    long numberOfItemsInSection(CollectionView&, long s) override {
        return static_cast<long>(titles[s].size());
    }
    CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView& cv,
                                                   const IndexPath& ip) override {
        // The cast is unchecked, so whatever is registered as "chip" has to build a ChipCell.
        auto cell = std::static_pointer_cast<ChipCell>(cv.dequeueReusableCell("chip", ip));
        cell->label->setText(titles[ip.section][ip.row]);
        ++configured;
        return cell;
    }
};
}  // namespace

TEST(CollectionView, SelfSizingItemsTakeTheirCellsSizeAndSectionReloadsMeasureAgain) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    // The automatic size turns on measuring: items take the size their cell's constraints ask for.
    layout->setEstimatedItemSize(CollectionViewFlowLayout::kAutomaticSize);
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(10);
    auto cv = std::make_shared<CollectionView>(Rect{0, 0, 390, 44}, layout);
    cv->registerCell("chip", [](const std::string& id) { return std::make_shared<ChipCell>(id); });
    Chips chips;
    chips.titles = {{"Pop", "Rock", "Electronic and Dance"}, {"News"}};
    cv->setDataSource(&chips);
    cv->setCollectionDelegate(&chips);
    window->addSubview(cv);
    cv->layoutIfNeeded();

    auto frame = [&](IndexPath ip) { return cv->layoutAttributesForItemAtIndexPath(ip)->frame; };
    // Measures with a separate label in the default font, which is also the font of the ChipCell
    // labels in this test.
    auto labelWidth = [](const std::string& text) {
        Label l;
        l.setText(text);
        return l.intrinsicContentSize().width;
    };
    // The label's width and two side margins of 12.
    EXPECT_NEAR(frame({0, 0}).width(), labelWidth("Pop") + 24, 0.5);
    EXPECT_NEAR(frame({0, 2}).width(), labelWidth("Electronic and Dance") + 24, 0.5);
    // Rules out that all items simply got one common size.
    EXPECT_GT(frame({0, 2}).width(), 3 * frame({0, 0}).width());
    EXPECT_NEAR(frame({0, 0}).height(), Label().font().lineHeight() + 12, 1);
    // Laid out again, nothing is measured again.
    int configured = chips.configured;
    // Marks the layout as out of date without touching the data, so the sizes already measured
    // remain valid.
    layout->invalidateLayout();
    cv->layoutIfNeeded();
    int afterRelayout = chips.configured;
    // There are four items in all, so four calls allow for filling each one once for display.
    EXPECT_LE(afterRelayout - configured, 4);  // cells shown again, no new measuring
    double newsWidth = frame({1, 0}).width();

    // New titles in the first section: reloading it measures its items anew.
    chips.titles[0] = {"Jazz and Blues", "Pop", "Rock"};
    cv->reloadSections({0});
    // Lets any animation of the reload finish before frames and cells are read.
    RunLoop::main().advance(1);
    cv->layoutIfNeeded();
    EXPECT_NEAR(frame({0, 0}).width(), labelWidth("Jazz and Blues") + 24, 0.5);
    EXPECT_NEAR(frame({0, 2}).width(), labelWidth("Rock") + 24, 0.5);
    // The other section was not reloaded and must keep the width it had before.
    EXPECT_DOUBLE_EQ(frame({1, 0}).width(), newsWidth);
    auto cell = std::static_pointer_cast<ChipCell>(cv->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label->text(), "Jazz and Blues");
}

TEST(CollectionView, SelfSizingChipsSnapshot) {
    // Genre chips as the interest pages show them: a horizontal strip of three rows and a
    // vertical left-aligned list, both sized by their cells.
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 330});
    window->setBackgroundColor(Color::white());
    // Shared by both views. The font is set when the cell is built, before its first measuring,
    // because it decides the width of the title.
    auto chipFactory = [](const std::string& id) {
        auto cell = std::make_shared<ChipCell>(id);
        cell->contentView()->setBackgroundColor(Color::rgb255(230, 232, 236));
        cell->contentView()->layer()->setCornerRadius(15);
        cell->label->setFont(Font::systemFontOfSize(15));
        return cell;
    };
    Chips strip;
    strip.titles = {{"Pop", "Rock", "Electronic and Dance", "News", "Jazz", "Hip-Hop and R&B",
                     "Classical", "Comedy", "True Crime", "Sports", "Culture and Society",
                     "Kids"}};
    auto horizontal = std::make_shared<CollectionViewFlowLayout>();
    horizontal->setScrollDirection(CollectionViewScrollDirection::Horizontal);
    horizontal->setEstimatedItemSize(CollectionViewFlowLayout::kAutomaticSize);
    horizontal->setMinimumInteritemSpacing(10);
    horizontal->setMinimumLineSpacing(10);
    horizontal->setSectionInset({0, 16, 0, 16});
    // A height of 110 holds three rows of 30 with two gaps of 10, so the chips fill columns of
    // three before moving right.
    auto top = std::make_shared<CollectionView>(Rect{0, 20, 390, 110}, horizontal);
    top->setShowsHorizontalScrollIndicator(false);
    top->registerCell("chip", chipFactory);
    top->setDataSource(&strip);
    top->setCollectionDelegate(&strip);
    window->addSubview(top);

    Chips list;
    list.titles = {{"Music topics", "Indie", "Metal", "Electronic and Dance", "Schlager",
                    "Singer-Songwriter", "Blues", "Country", "World"}};
    auto leftAligned = std::make_shared<LeftAlignedChipLayout>();
    // A fixed estimate also turns on measuring; 80 by 30 stands in until a cell has given its own
    // size.
    leftAligned->setEstimatedItemSize({80, 30});
    leftAligned->setMinimumInteritemSpacing(8);
    leftAligned->setMinimumLineSpacing(8);
    leftAligned->setSectionInset({0, 16, 0, 16});
    auto bottom = std::make_shared<CollectionView>(Rect{0, 160, 390, 160}, leftAligned);
    bottom->registerCell("chip", chipFactory);
    bottom->setDataSource(&list);
    bottom->setCollectionDelegate(&list);
    window->addSubview(bottom);
    // Lays out both views, so the cells in view exist and have their final sizes before they are
    // checked and drawn.
    window->layoutIfNeeded();

    // Every chip shows its whole title.
    for (auto* cv : {top.get(), bottom.get()})
        for (auto& cell : cv->visibleCells()) {
            auto chip = std::static_pointer_cast<ChipCell>(cell);
            // A label narrower than its intrinsic width would cut its text; half a point is
            // allowed for rounding.
            EXPECT_GE(chip->label->frame().width() + 0.5, chip->label->intrinsicContentSize().width)
                << chip->label->text();
        }
    ui::tests::checkAgainstReference(*window, "self_sizing_chips");
}
