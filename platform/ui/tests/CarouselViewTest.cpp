/*
 * Drives a carousel with simulated touches and virtual time and checks where it comes to rest,
 * which delegate calls it makes and how its items look. CarouselViewItems answers the carousel's
 * questions and records its notices in a log; CarouselViewScene puts it and a carousel into a
 * window. A typical test changes the position or the options, sends touches or starts a scroll,
 * lets the clock run, then compares the log and the item views. The two rendering tests build
 * their own window with larger items.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/CarouselView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;

namespace {
// Data source and delegate in one object, so a single log holds the notices in the order they
// arrive. Tests compare whole logs, so an extra or missing call fails them too.
struct CarouselViewItems : CarouselViewDataSource, CarouselViewDelegate {
    // The carousel learns of a change here through reloadData.
    long count = 10;
    // Counts calls without and with a view to reuse; together they show whether scrolling recycles
    // views.
    int created = 0, reused = 0;
    std::vector<std::string> log;
    // Options answered instead of the defaults.
    std::map<CarouselOption, double> options;
    long numberOfItemsInCarousel(CarouselView&) override { return count; }
    View::Ptr viewForItemAtIndex(CarouselView&, long index, View::Ptr reusing) override {
        if (reusing) {
            ++reused;
        } else {
            ++created;
            reusing = View::create({0, 0, 100, 100});
            reusing->setBackgroundColor(Color::rgb255(36, 70, 140));
            reusing->layer()->setCornerRadius(4);
        }
        // Set on new and reused views alike; a recycled view would otherwise keep the tag of the
        // item it showed before.
        reusing->setTag(index);
        return reusing;
    }
    // The value passed in is the carousel's own default, so an option missing from the map leaves
    // the carousel's behaviour unchanged.
    double valueForOption(CarouselView&, CarouselOption option, double value) override {
        auto it = options.find(option);
        return it == options.end() ? value : it->second;
    }
    void carouselCurrentItemIndexDidChange(CarouselView& c) override {
        log.push_back("index " + std::to_string(c.currentItemIndex()));
    }
    void carouselWillBeginDragging(CarouselView&) override { log.push_back("drag"); }
    void carouselDidSelectItemAtIndex(CarouselView&, long i) override {
        log.push_back("select " + std::to_string(i));
    }
    void carouselDidEndScrollingAnimation(CarouselView& c) override {
        log.push_back("end " + std::to_string(c.currentItemIndex()));
    }
};

// The clock comes first so that it is already virtual when the window and the carousel are built.
struct CarouselViewScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    CarouselView::Ptr carousel = std::make_shared<CarouselView>(Rect{0, 100, 390, 200});
    CarouselViewItems items;
    explicit CarouselViewScene(CarouselType type = CarouselType::Linear) {
        window->addSubview(carousel);
        carousel->setType(type);
        carousel->setDelegate(&items);
        carousel->setDataSource(&items);
        window->layoutIfNeeded();
        // The first load may log notices of its own; dropping them lets a test compare the log
        // from its first action on.
        items.log.clear();
    }
    // Three seconds outlast the longest scroll started here, which takes 2 seconds. The layout
    // afterwards brings the item views up to date with the final offset.
    void settle() {
        RunLoop::main().advance(3);
        window->layoutIfNeeded();
    }
    // The time between moves sets the finger's speed: 120 points in 24 steps of 0.05 s is 100
    // points per second, while 60 points in 3 steps of 0.02 s is 1000.
    void drag(double dx, int steps, double seconds) {
        Point from{195, 200};
        window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds);
            // The product with dx is a double, so dividing by steps does not truncate; the last
            // step lands exactly on from.x + dx.
            window->sendTouch(1, TouchPhase::Moved, {from.x + dx * i / steps, from.y});
        }
        // One more interval passes before the release, which happens at the place of the last
        // move.
        RunLoop::main().advance(seconds);
        window->sendTouch(1, TouchPhase::Ended, {from.x + dx, from.y});
    }
    // No time passes between the two touches and the finger does not move, so this cannot turn
    // into a drag.
    void tap(Point p) {
        window->sendTouch(1, TouchPhase::Began, p);
        window->sendTouch(1, TouchPhase::Ended, p);
    }
};
}  // namespace

TEST(CarouselView, ShowsTheItemsAroundTheCurrentOneAndReusesViews) {
    CarouselViewScene s;
    EXPECT_EQ(s.carousel->numberOfItems(), 10);
    EXPECT_EQ(s.carousel->currentItemIndex(), 0);
    EXPECT_DOUBLE_EQ(s.carousel->itemWidth(), 100);
    // Linear, no wrap: the first item is centred and the next ones follow to the right.
    View* first = s.carousel->itemViewAtIndex(0);
    ASSERT_NE(first, nullptr);
    // The carousel is 390 wide, so its centre is 195; the next item is one item width of 100
    // further, at 295.
    EXPECT_DOUBLE_EQ(first->frame().midX(), 195);
    EXPECT_DOUBLE_EQ(s.carousel->itemViewAtIndex(1)->frame().midX(), 295);
    // Item 9 would be centred at 195 + 9 * 100 = 1095, far outside the view, so it has no view
    // yet.
    EXPECT_EQ(s.carousel->itemViewAtIndex(9), nullptr);
    // Moving one item at a time lets views leave on one side and be handed back for items entering
    // on the other.
    for (long i = 1; i < 10; ++i) s.carousel->setCurrentItemIndex(i);
    EXPECT_EQ(s.carousel->currentItemIndex(), 9);
    EXPECT_LE(s.items.created, 8) << "views are reused";
    EXPECT_GT(s.items.reused, 0);
    EXPECT_EQ(s.carousel->itemViewAtIndex(9)->tag(), 9);
}

TEST(CarouselView, ScrollsByItemsOverTheGivenDuration) {
    CarouselViewScene s;
    s.carousel->scrollByNumberOfItems(2, 2.0);
    EXPECT_TRUE(s.carousel->isScrolling());
    RunLoop::main().advance(1.0);
    // Halfway through the time the offset is halfway through the distance: 1 of 2 items.
    EXPECT_NEAR(s.carousel->scrollOffset(), 1.0, 0.05);
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 2);
    EXPECT_FALSE(s.carousel->isScrolling());
    // The index is reported each time the nearest item changes on the way, and the end notice
    // comes once, after the last of them.
    EXPECT_EQ(s.items.log, (std::vector<std::string>{"index 1", "index 2", "end 2"}));
    // Linear without wrap stops at the ends.
    s.carousel->scrollByNumberOfItems(-5, 0.5);
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 0);
}

TEST(CarouselView, RotaryWrapsAroundTheEnds) {
    CarouselViewScene s(CarouselType::Rotary);
    // One step back from item 0 of 10 lands on item 9.
    s.carousel->scrollByNumberOfItems(-1, 0.5);
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 9);
    // The shortest way round: 9 to 1 passes 0.
    s.items.log.clear();
    // Forward from 9 to 1 is two steps, backward is eight. The log shows the direction taken,
    // since the way back would report 8, 7 and so on.
    s.carousel->scrollToItemAtIndex(1, true);
    s.settle();
    EXPECT_EQ(s.items.log, (std::vector<std::string>{"index 0", "index 1", "end 1"}));
    // Side items are behind and smaller than the centred one.
    View* centre = s.carousel->itemViewAtIndex(1);
    View* side = s.carousel->itemViewAtIndex(2);
    ASSERT_TRUE(centre && side);
    EXPECT_LT(side->frame().width(), centre->frame().width());
    EXPECT_GT(side->frame().midX(), centre->frame().midX());
}

TEST(CarouselView, ADragSettlesOnTheNearestItem) {
    CarouselViewScene s;
    // A slow drag of 1.2 items to the left.
    s.drag(-120, 24, 0.05);
    EXPECT_EQ(s.items.log.front(), "drag");
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 1);
    EXPECT_DOUBLE_EQ(s.carousel->scrollOffset(), 1);
    EXPECT_EQ(s.items.log.back(), "end 1");
    // A quick flick of under one item carries on to the next.
    s.drag(-60, 3, 0.02);
    s.settle();
    EXPECT_GE(s.carousel->currentItemIndex(), 2);
    // Scrolling disabled: a drag does nothing.
    long before = s.carousel->currentItemIndex();
    s.carousel->setScrollEnabled(false);
    s.items.log.clear();
    // The distance would cover 2.5 items, so an unchanged index cannot come from rounding. The
    // empty log shows that not even the start of a drag is reported.
    s.drag(-250, 10, 0.05);
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), before);
    EXPECT_TRUE(s.items.log.empty());
}

TEST(CarouselView, ATapOnASideItemSelectsItAndBringsItToTheCentre) {
    CarouselViewScene s;
    s.carousel->setCurrentItemIndex(3);
    s.items.log.clear();
    // The item to the right of the centre.
    s.tap({295, 200});
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 4);
    // The selection is reported at the tap, before the scroll it starts has changed the index.
    EXPECT_EQ(s.items.log, (std::vector<std::string>{"select 4", "index 4", "end 4"}));
    // The centred item is only selected.
    s.items.log.clear();
    s.tap({195, 200});
    s.settle();
    EXPECT_EQ(s.items.log, (std::vector<std::string>{"select 4"}));
}

TEST(CarouselView, FadesSideItemsToTheMinimumAlpha) {
    CarouselViewScene s;
    // With both fade limits at 0, fading starts as soon as an item leaves the centre and reaches
    // 0.4 one item away.
    s.items.options = {{CarouselOption::FadeMin, 0},
                       {CarouselOption::FadeMax, 0},
                       {CarouselOption::FadeMinAlpha, 0.4}};
    s.carousel->setCurrentItemIndex(2);
    s.window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(s.carousel->itemViewAtIndex(2)->alpha(), 1);
    EXPECT_DOUBLE_EQ(s.carousel->itemViewAtIndex(1)->alpha(), 0.4);
    EXPECT_DOUBLE_EQ(s.carousel->itemViewAtIndex(3)->alpha(), 0.4);
    // Halfway between two items both are partly faded.
    s.carousel->scrollByNumberOfItems(1, 1.0);
    RunLoop::main().advance(0.5);
    s.window->layoutIfNeeded();
    // Half an item from the centre gives 1 - 0.5 * (1 - 0.4) = 0.7.
    EXPECT_NEAR(s.carousel->itemViewAtIndex(2)->alpha(), 0.7, 0.05);
}

TEST(CarouselView, VisibleItemsOptionAndReloadWithFewerItems) {
    CarouselViewScene s;
    s.items.options = {{CarouselOption::VisibleItems, 3}};
    s.carousel->setCurrentItemIndex(5);
    s.window->layoutIfNeeded();
    // Three visible items means the current one and a neighbour on each side.
    EXPECT_EQ(s.carousel->indexesForVisibleItems(), (std::vector<long>{4, 5, 6}));
    s.items.count = 3;
    s.carousel->reloadData();
    // Index 5 no longer exists among 3 items, so the reload moves the carousel to the last one, 2.
    EXPECT_EQ(s.carousel->currentItemIndex(), 2);
    s.items.count = 0;
    s.carousel->reloadData();
    // Without items there is no current one, which is told by -1.
    EXPECT_EQ(s.carousel->currentItemIndex(), -1);
    EXPECT_TRUE(s.carousel->visibleItemViews().empty());
    // Scrolling an empty carousel has no result to compare; the test passes if this returns and
    // the clock runs on.
    s.carousel->scrollByNumberOfItems(1, 0.5);
    s.settle();
}

namespace {
// Eight items in a rotary carousel with the full-screen player's settings.
void showAsThePlayerDoes(CarouselView& carousel, CarouselViewItems& items) {
    items.count = 8;
    items.options = {{CarouselOption::VisibleItems, 3}, {CarouselOption::Radius, 300},
                     {CarouselOption::Spacing, 1.1}, {CarouselOption::FadeMin, 0},
                     {CarouselOption::FadeMax, 0}, {CarouselOption::FadeMinAlpha, 0.4}};
    carousel.setType(CarouselType::Rotary);
    carousel.setDelegate(&items);
    carousel.setDataSource(&items);
}
}  // namespace

TEST(CarouselView, SnapshotOfARotaryCarouselWithFadedSides) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 400});
    window->setBackgroundColor(Color::rgb255(30, 34, 48));
    auto carousel = std::make_shared<CarouselView>(Rect{0, 60, 390, 260});
    carousel->setClipsToBounds(true);
    // Replaces just the item views; count, options and log come from the base. The label is added
    // once per view, and later uses rewrite its text and the view's colour.
    struct Logos : CarouselViewItems {
        View::Ptr viewForItemAtIndex(CarouselView& c, long index, View::Ptr reusing) override {
            if (!reusing) {
                reusing = View::create({0, 0, 195, 195});
                reusing->layer()->setCornerRadius(4);
                reusing->setClipsToBounds(true);
                auto label = std::make_shared<Label>(Rect{0, 80, 195, 36});
                label->setTextAlignment(TextAlignment::Center);
                label->setTextColor(Color::white());
                label->setFont(Font::boldSystemFontOfSize(28));
                reusing->addSubview(label);
            }
            static const Color colours[] = {Color::rgb255(36, 70, 140), Color::rgb255(230, 120, 30),
                                            Color::rgb255(90, 40, 120), Color::rgb255(20, 130, 90),
                                            Color::rgb255(200, 40, 60)};
            // Five colours serve eight items, so item 5 has the colour of item 0; the number on
            // the label tells them apart.
            reusing->setBackgroundColor(colours[index % 5]);
            std::static_pointer_cast<Label>(reusing->subviews()[0])
                ->setText(std::to_string(index + 1));
            (void)c;
            return reusing;
        }
    } logos;
    showAsThePlayerDoes(*carousel, logos);
    window->addSubview(carousel);
    carousel->setCurrentItemIndex(0);
    ui::tests::checkAgainstReference(*window, "carousel_rotary");
}

// Logos moving through a rotary carousel (drawn at a new scale each frame, the side ones
// faded) look in every frame of a swipe as a full drawing shows them.
TEST(CarouselView, EveryFrameOfASwipeThroughFadedLogosLooksAsAFullDrawing) {
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 400});
    window->setBackgroundColor(Color::rgb255(30, 34, 48));
    auto carousel = std::make_shared<CarouselView>(Rect{0, 60, 390, 260});
    const auto logo =
        Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/red_blue.png").value();
    struct Logos : CarouselViewItems {
        Image::Ptr logo;
        View::Ptr viewForItemAtIndex(CarouselView&, long, View::Ptr reusing) override {
            if (!reusing) {
                reusing = View::create({0, 0, 195, 195});
                reusing->layer()->setCornerRadius(4);
                reusing->setClipsToBounds(true);
                auto image = std::make_shared<ImageView>(Rect{0, 0, 195, 195});
                image->setContentMode(ContentMode::ScaleToFill);
                reusing->addSubview(image);
            }
            std::static_pointer_cast<ImageView>(reusing->subviews()[0])->setImage(logo);
            return reusing;
        }
    } logos;
    logos.logo = logo;
    showAsThePlayerDoes(*carousel, logos);
    window->addSubview(carousel);
    window->layoutIfNeeded();
    // One renderer is kept for the whole swipe, so a frame can build on the one before. This first
    // render gives it a starting picture.
    Renderer renderer(2);
    renderer.render(*window);
    // Compares the running renderer's frame with a picture drawn from scratch. The worst
    // difference catches a few stale pixels; the mean catches slight errors spread widely, since
    // being off by 1 in more than one channel of twenty already exceeds 0.05.
    auto check = [&](const std::string& when) {
        window->layoutIfNeeded();
        auto frame = renderer.render(*window);
        auto full = Renderer::snapshot(*window, 2);
        double mean = 0;
        int worst = 0;
        const long n = long(full->pixelWidth()) * full->pixelHeight();
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int((frame->pixels()[i] >> (8 * c)) & 255) -
                                       int((full->pixels()[i] >> (8 * c)) & 255));
                mean += d;
                worst = std::max(worst, d);
            }
        mean /= double(n) * 4;
        EXPECT_LT(mean, 0.05) << when;
        EXPECT_LE(worst, 2) << when;
    };
    const Point from{360, 190};
    window->sendTouch(1, TouchPhase::Began, from);
    // Twelve moves of 25 points take the finger from x 360 to 60, one move per sixtieth of a
    // second.
    for (int i = 1; i <= 12; ++i) {
        RunLoop::main().advance(1 / 60.0);
        window->sendTouch(1, TouchPhase::Moved, {from.x - 25 * i, from.y});
        check("drag frame " + std::to_string(i));
    }
    window->sendTouch(1, TouchPhase::Ended, {from.x - 300, from.y});
    // Forty frames cover about 0.67 s after the release, while the carousel is still coming to
    // rest.
    for (int i = 1; i <= 40; ++i) {
        RunLoop::main().advance(1 / 60.0);
        check("settle frame " + std::to_string(i));
    }
    // Guards against comparing frames of a carousel that never moved on.
    EXPECT_NE(carousel->currentItemIndex(), 0);
}

TEST(CarouselView, ADragReleasedOnTheItemItStartedFromStillEndsItsScrollingAnimation) {
    CarouselViewScene s;
    s.carousel->setCurrentItemIndex(3);
    s.items.log.clear();
    // Out by 0.3 of an item, held, and let go: it springs back to the same item.
    s.drag(-30, 10, 0.05);
    s.settle();
    EXPECT_EQ(s.carousel->currentItemIndex(), 3);
    // An offset of 3.3 is still nearest to item 3, so no index notice appears between the drag and
    // the end.
    EXPECT_EQ(s.items.log, (std::vector<std::string>{"drag", "end 3"}));
}
