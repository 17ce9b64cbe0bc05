// The teaser carousels on virtual time: the padded rows, the geometry by width, the
// automatic steps with their wrap-around, a release on the copies in front, each header
// following only its own carousel, and bad teaser data.
#include <fstream>
#include <functional>
#include <sstream>

#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "screens/browse/OnboardingCell.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "screens/browse/PodcastTeaserVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "shell/TabBarController.h"
#include "store/FetchRequest.h"
#include "store/ManagedObjectContext.h"
#include "testsupport/ScopedObserver.h"
#include "ui/Button.h"
#include "ui/CollectionView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/OnScreen.h"
#include "ui/PageControl.h"
#include "ui/ScrollView.h"
#include "ui/Storyboard.h"
#include "ui/TextView.h"
#include "ui/VisualEffectView.h"

namespace tunora {
namespace {

using browsetest::defaults;
using foundation::Value;

// Stands in for the real tab bar and records which playable a tap would open. A null playable is
// recorded as an empty string, so even such a call makes the list non-empty and fails a test that
// expects no call.
class RecordingTabs : public TabBarController {
public:
    void showPlayableMO(const std::shared_ptr<store::ManagedObject>& playable) override {
        shown.push_back(playable ? playable->valueForKey("subdomain").stringValue() : "");
    }
    std::vector<std::string> shown;
};

// Hands the recording tab bar to code that asks the app delegate for one; the tests read the same
// object through the public member.
class TabsDelegate : public testing::FakeAppDelegate {
public:
    std::shared_ptr<TabBarController> tabBarController() override { return tabs; }
    std::shared_ptr<RecordingTabs> tabs = std::make_shared<RecordingTabs>();
};

// One announced position. The sender is kept as a bare address for comparing identities and is not
// dereferenced, so it may outlive its carousel.
struct Post {
    const void* sender;
    long position;
};

// The index is part of both id and headline, so a row or card can be traced back to its item: item
// 3 is "pod-3" with the headline "Podcast 3".
Value podcastItem(int i) {
    return Value::dictionary({{"playableId", "pod-" + std::to_string(i)},
                              {"headline", "Podcast " + std::to_string(i)},
                              {"text", "Stories from the neighbourhood, every week."},
                              {"linkLabel", "Listen now"},
                              {"category", "Society"},
                              {"category-2", "Culture"}});
}

// A nil interval leaves the key out altogether, which is how the tests produce a teaser without an
// interval.
Value podcastTeaser(int n, Value interval = {}) {
    Value items = Value::array();
    for (int i = 0; i < n; ++i) items.append(podcastItem(i));
    Value dict = Value::dictionary({{"headline", "New podcasts"}, {"items", items}});
    if (!interval.isNil()) dict.set("pagingIntervalSeconds", interval);
    return dict;
}

// The ad-free teaser has another shape than the podcast one: its entries stand under "playables"
// and carry "id", not "items" and "playableId". It also has an "enabled" flag, which the radio
// page test switches off.
Value adfreeTeaser(int n, Value interval = {}) {
    Value items = Value::array();
    for (int i = 0; i < n; ++i)
        items.append(Value::dictionary(
            {{"id", "radio-" + std::to_string(i)}, {"description", "Music without ads"}}));
    Value dict = Value::dictionary({{"headline", "Ad-free radios"},
                                    {"buttonLabel", "Listen ad-free"},
                                    {"enabled", true},
                                    {"playables", items}});
    if (!interval.isNil()) dict.set("pagingIntervalSeconds", interval);
    return dict;
}

// Fixture for modules embedded in the test window. Each test writes a teaser dictionary to the
// defaults first and then calls teaser(), because the module takes its cards from there. Position
// announcements are collected in posts on the way.
class TeaserCarouselTest : public browsetest::BrowseTest {
protected:
    void SetUp() override {
        browsetest::BrowseTest::SetUp();
        delegate = std::make_shared<TabsDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        // The null sender subscribes to the announcements of every carousel. The sender is stored
        // with each position so that positionsFrom() can separate them again.
        token = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), PodcastTeaserCVC::kTeaserPosition,
            nullptr, foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                posts.push_back(
                    {n.sender, static_cast<long>(n.userInfo["position"].integerValue())});
            });
    }
    // The observer goes first, so nothing is appended to posts while the carousels are released.
    // The defaults keys and the reduced-transparency switch are not owned by the fixture object
    // and would otherwise carry over into the next test.
    void TearDown() override {
        token.reset();
        teasers.clear();
        for (const char* key : {"PodcastTeaser", "AdfreeRadios"})
            defaults().removeObjectForKey(key);
        ui::VisualEffectView::setReduceTransparencyEnabled(false);
        browsetest::BrowseTest::TearDown();
    }
    // A teaser module as a page embeds it, `width` points wide at height `y` of the window.
    PodcastTeaserVC::Ptr teaser(bool adfree, double width, double y = 0) {
        auto board = ui::Storyboard::storyboardWithName(PodcastTeaserVC::kStoryboard);
        auto vc = std::dynamic_pointer_cast<PodcastTeaserVC>(
            board->instantiateViewControllerWithIdentifier(PodcastTeaserVC::kScene));
        EXPECT_TRUE(vc);
        if (!vc) return nullptr;
        // Set before the view is touched for the first time here, so that setup triggered by the
        // view already knows which kind of teaser it is.
        vc->setIsAdfreeRadios(adfree);
        root->addChildViewController(vc);
        vc->view()->setFrame({0, y, width, adfree ? 244.0 : 224.0});
        root->view()->addSubview(vc->view());
        vc->didMoveToParentViewController(root.get());
        // Settles twice: first for work queued by the embedding, then, after a forced layout at
        // the final size, for whatever that layout queued. Callers can therefore check the start
        // row straight away.
        settle();
        vc->view()->layoutIfNeeded();
        settle();
        // Keeps the module alive after the caller's pointer is gone. Tests that build one module
        // per pass and remove it clear this list themselves.
        teasers.push_back(vc);
        return vc;
    }
    static ui::CollectionView& cv(const PodcastTeaserVC::Ptr& vc) {
        return vc->teaserCVC()->collectionView();
    }
    // The identities in row order, copies included. An item without a usable identity shows up as
    // "-", so it still takes its place in the comparison.
    static std::vector<std::string> rows(const PodcastTeaserVC::Ptr& vc) {
        std::vector<std::string> out;
        for (const auto& item : vc->teaserCVC()->teaserItems())
            out.push_back(vc->teaserCVC()->identityOf(item).value_or("-"));
        return out;
    }
    // Returns -1 for a row without layout attributes. shownRow() cannot mistake that for a card at
    // offset 0, because the distance is then exactly 1 and it asks for less than 1.
    static double rowX(const PodcastTeaserVC::Ptr& vc, long row) {
        auto a = cv(vc).layoutAttributesForItemAtIndexPath({0, row});
        return a ? a->frame.origin.x : -1;
    }
    // The row whose card starts at the left edge of the visible area.
    static long shownRow(const PodcastTeaserVC::Ptr& vc) {
        const double x = cv(vc).contentOffset().x;
        for (long r = 0; r < cv(vc).numberOfItemsInSection(0); ++r)
            if (std::abs(rowX(vc, r) - x) < 1) return r;
        return -1;
    }
    // Keeps the order of posting, which the step test relies on when it compares with 1, 2, 3.
    std::vector<long> positionsFrom(const void* sender) const {
        std::vector<long> out;
        for (const auto& p : posts)
            if (p.sender == sender) out.push_back(p.position);
        return out;
    }
    // A failed fetch gives -1, which cannot be confused with an empty store.
    long stationCount() {
        store::FetchRequest request("Station");
        auto fetched = main->executeFetchRequest(request);
        return fetched ? static_cast<long>(fetched->objects.size()) : -1;
    }

    std::shared_ptr<TabsDelegate> delegate;
    testsupport::ScopedObserver token;
    std::vector<Post> posts;
    std::vector<PodcastTeaserVC::Ptr> teasers;
};

struct PaddingCase {
    int n;
    double width;
    std::vector<std::string> rows;
};

// As many copies stand on each side as cards fit on the screen. Four items at width 375 show one
// card, so 1 + 4 + 1 = 6 rows; at width 1000 they show two, so 2 + 4 + 2 = 8. A single item gets
// one copy on each side even at width 1000, hence three rows and not five. No items means no
// copies either.
TEST_F(TeaserCarouselTest, ItemsAreFramedByCopiesOfTheLastAndFirstItems) {
    const std::vector<PaddingCase> cases = {
        {4, 375, {"pod-3", "pod-0", "pod-1", "pod-2", "pod-3", "pod-0"}},
        {4, 1000, {"pod-2", "pod-3", "pod-0", "pod-1", "pod-2", "pod-3", "pod-0", "pod-1"}},
        {3, 1000, {"pod-1", "pod-2", "pod-0", "pod-1", "pod-2", "pod-0", "pod-1"}},
        {1, 375, {"pod-0", "pod-0", "pod-0"}},
        {1, 1000, {"pod-0", "pod-0", "pod-0"}},
        {0, 375, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " width=" + std::to_string(c.width));
        // The window grows with the module, so a module 1000 points wide is not cut off by a
        // narrower window, but it does not shrink below 375.
        window->setFrame({0, 0, std::max(375.0, c.width), 667});
        defaults().setObject(podcastTeaser(c.n), "PodcastTeaser");
        auto vc = teaser(false, c.width);
        ASSERT_TRUE(vc);
        EXPECT_EQ(rows(vc), c.rows);
        EXPECT_EQ(cv(vc).numberOfItemsInSection(0), static_cast<long>(c.rows.size()));
        // The carousel starts on the first real item.
        if (c.n >= vc->teaserCVC()->visibleItemCount())
            EXPECT_EQ(shownRow(vc), vc->teaserCVC()->visibleItemCount());
        // The dots count real items, not rows: six rows of four items still give four dots.
        EXPECT_EQ(vc->podcastTeaserPageControl()->numberOfPages(), c.n);
        // Without this the modules of earlier passes would stay in the window at the same place,
        // with their carousels still alive.
        vc->willMoveToParentViewController(nullptr);
        vc->view()->removeFromSuperview();
        vc->removeFromParentViewController();
        teasers.clear();
        settle();
    }
}

TEST_F(TeaserCarouselTest, WidthDecidesCardsPerScreenCardWidthAndHeaderInsets) {
    defaults().setObject(podcastTeaser(4), "PodcastTeaser");
    window->setFrame({0, 0, 1000, 667});
    auto wide = teaser(false, 1000);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->teaserCVC()->visibleItemCount(), 2);
    // Two cards take 956 of the 1000 points; the remaining 44 are left for the space around and
    // between them.
    EXPECT_DOUBLE_EQ(wide->teaserCVC()->itemWidth(), 478);
    EXPECT_DOUBLE_EQ(cv(wide).layoutAttributesForItemAtIndexPath({0, 0})->frame.width(), 478);
    EXPECT_DOUBLE_EQ(cv(wide).layoutAttributesForItemAtIndexPath({0, 0})->frame.height(), 164);
    EXPECT_FALSE(wide->leadingSpacer()->isHidden());
    EXPECT_DOUBLE_EQ(wide->widthConstraint()->constant(), -24);

    defaults().setObject(adfreeTeaser(3), "AdfreeRadios");
    // The window is still 1000 points wide while this module has 359. One card per screen, as wide
    // as the module, shows that the module's own width decides and not the window's. It is placed
    // at 300 to stay clear of the first one, which ends at 224.
    auto narrow = teaser(true, 359, 300);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->teaserCVC()->visibleItemCount(), 1);
    EXPECT_DOUBLE_EQ(narrow->teaserCVC()->itemWidth(), 359);
    // The ad-free cards are taller, in a taller frame.
    EXPECT_DOUBLE_EQ(cv(narrow).layoutAttributesForItemAtIndexPath({0, 0})->frame.height(), 210);
    EXPECT_DOUBLE_EQ(narrow->onboardingHeightConstraint()->constant(), 200);
    EXPECT_TRUE(narrow->leadingSpacer()->isHidden());
    EXPECT_TRUE(narrow->trailingSpacer()->isHidden());
    EXPECT_DOUBLE_EQ(narrow->widthConstraint()->constant(), 0);
}

TEST_F(TeaserCarouselTest, IntervalComesFromTheTeaserWithThreeSecondsForMissingOrTooShort) {
    // Missing, too short (0.5) and wrongly typed values all give 3 seconds. Exactly 1 second is
    // accepted as it is, so the lower limit is not above 1.
    const std::vector<std::pair<Value, double>> cases = {{Value(), 3},
                                                         {Value(0.5), 3},
                                                         {Value(7), 7},
                                                         {Value(1), 1},
                                                         {Value::dictionary({{"seconds", 9}}), 3}};
    for (const auto& [interval, expected] : cases) {
        SCOPED_TRACE(interval.description());
        defaults().setObject(podcastTeaser(3, interval), "PodcastTeaser");
        auto vc = teaser(false, 375);
        // The timer is asserted together with the module, because the checks below dereference it.
        ASSERT_TRUE(vc && vc->teaserCVC()->teaserTimer());
        EXPECT_DOUBLE_EQ(vc->teaserCVC()->teaserTimer()->timeInterval(), expected);
        EXPECT_DOUBLE_EQ(vc->teaserCVC()->teaserTimer()->tolerance(), 2.0);
    }
    // Built without a storyboard and without showing it: the flag alone gives 5 seconds, even
    // though the defaults still hold the podcast teaser of the last case.
    auto football = std::make_shared<PodcastTeaserCVC>();
    football->setIsBundesliga(true);
    EXPECT_DOUBLE_EQ(football->pagingInterval(), 5);
}

TEST_F(TeaserCarouselTest, StepsAnnounceTheNextItemAndTheLastItemJumpsToTheCopiesInFront) {
    defaults().setObject(podcastTeaser(4), "PodcastTeaser");
    auto vc = teaser(false, 375);
    ASSERT_TRUE(vc);
    auto* carousel = vc->teaserCVC();
    ASSERT_EQ(shownRow(vc), 1);
    // Drops whatever was announced while the module was set up, so the comparison below starts
    // with the first automatic step.
    posts.clear();
    for (long expectedRow : {2, 3, 4}) {
        // The first wait reaches the step, the second lets the scrolling come to rest. A pass
        // lasts 3.5 seconds but the steps come every 3, so the passes end at about 3.5, 7 and 10.5
        // while the steps fall at about 3, 6 and 9. More passes would widen that gap until two
        // steps fell into one pass.
        settle(3.0);
        settle(0.5);
        EXPECT_EQ(shownRow(vc), expectedRow);
    }
    // A position is an item index, not a row. With one copy in front it is the row minus one, so
    // rows 2, 3 and 4 announce 1, 2 and 3.
    EXPECT_EQ(positionsFrom(carousel), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(vc->podcastTeaserPageControl()->currentPage(), 3);
    // The last item shows: position 0 is announced and the carousel jumps to the start,
    // where the copy of the last item stands.
    settle(3.0);
    settle(0.5);
    // Row 0 looks the same as the last item, so the jump is not visible and the next step can go
    // on in the same direction to row 1. The header is already on page 0 at this point, one step
    // ahead of the card in view.
    EXPECT_EQ(cv(vc).contentOffset().x, 0);
    EXPECT_EQ(positionsFrom(carousel).back(), 0);
    EXPECT_EQ(vc->podcastTeaserPageControl()->currentPage(), 0);
    // The next step scrolls on to the first item.
    settle(1.05);  // three seconds after the jump
    // The progress fills over the interval after each announcement, a tenth at a time.
    for (int i = 0; i < 10; ++i) settle(0.1);
    EXPECT_EQ(shownRow(vc), 1);
    ASSERT_TRUE(vc->podcastTeaserPageControl()->currentPageProgress());
    EXPECT_NEAR(*vc->podcastTeaserPageControl()->currentPageProgress(), 1.0 / 3, 0.05);
}

TEST_F(TeaserCarouselTest, OutOfSightNothingTicksAndItGoesOnWhereItStoppedOnceItShows) {
    struct Case {
        const char* name;
        // Called with false to take the module out of sight and with true to bring it back, so
        // both ways of hiding run through the same checks.
        std::function<void(ui::Window&, ui::View& module, bool shown)> place;
    };
    const Case cases[] = {
        {"scrolled below the window",
         [](ui::Window&, ui::View& module, bool shown) {
             module.setFrame({0, shown ? 0.0 : 700.0, 375, 224});
         }},
        {"window minimised",
         [](ui::Window& w, ui::View&, bool shown) { w.setOutOfSight(!shown); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setObject(podcastTeaser(4), "PodcastTeaser");
        auto vc = teaser(false, 375);
        ASSERT_TRUE(vc);
        ASSERT_EQ(shownRow(vc), 1);
        auto* dots = vc->podcastTeaserPageControl();
        settle(1.0);  // a third of the interval
        posts.clear();
        // Kept to compare with exactly after the pause: the filling must stand still, not merely
        // slow down.
        const auto progress = dots->currentPageProgress();
        ASSERT_TRUE(progress);
        EXPECT_GT(*progress, 0.2);

        c.place(*window, *vc->view(), false);
        ui::OnScreenWatch::checkAll();  // as the window's next frame does
        // Both timers are gone, not just ignored, so a hidden module causes no wake-ups: the
        // carousel's own for the steps and the header's for the filling.
        EXPECT_FALSE(vc->teaserCVC()->teaserTimer());
        EXPECT_FALSE(vc->progressTimer());
        // Long enough for three steps at three seconds each, had the carousel gone on.
        settle(10.0);
        EXPECT_EQ(shownRow(vc), 1);
        EXPECT_TRUE(posts.empty());
        EXPECT_EQ(dots->currentPageProgress(), progress);

        // Back in sight the filling goes on, and the step comes once the rest of the
        // interval (two seconds) has passed.
        c.place(*window, *vc->view(), true);
        ui::OnScreenWatch::checkAll();
        // One second had passed before the pause, so the step is due two seconds after the return.
        // At 1.8 it must not have come; the 0.3 below carries the clock past 2.0, and the 0.5
        // after it covers the scrolling.
        settle(1.8);
        EXPECT_EQ(shownRow(vc), 1);
        EXPECT_TRUE(posts.empty());
        // In 1.8 of 3 seconds the filling grows by about 0.6. Asking for 0.4 proves that it went
        // on from the old value without depending on the size of the ticks.
        EXPECT_GT(*dots->currentPageProgress(), *progress + 0.4);
        settle(0.3);
        settle(0.5);
        EXPECT_EQ(shownRow(vc), 2);
        EXPECT_EQ(positionsFrom(vc->teaserCVC()), (std::vector<long>{1}));
        // The steps after it keep the interval (the next one three seconds after it).
        settle(2.3);
        // The step came 2.0 seconds after the return and 2.6 have been spent, so the clock is now
        // 0.6 + 2.3 = 2.9 seconds past it. A timer that kept the shortened two-second rest as its
        // interval would have stepped already. The next 0.2 crosses the three-second mark.
        EXPECT_EQ(shownRow(vc), 2);
        settle(0.2);
        settle(0.5);
        EXPECT_EQ(shownRow(vc), 3);
        vc->willMoveToParentViewController(nullptr);
        vc->view()->removeFromSuperview();
        vc->removeFromParentViewController();
        teasers.clear();
        settle();
    }
}

TEST_F(TeaserCarouselTest, ReleasingOnTheCopiesInFrontLandsOnTheLastItem) {
    defaults().setObject(podcastTeaser(4), "PodcastTeaser");
    auto vc = teaser(false, 375);
    ASSERT_TRUE(vc);
    ASSERT_EQ(shownRow(vc), 1);
    const double step = rowX(vc, 1);  // one card and its gap
    auto& view = cv(vc);
    // Touches are sent in window coordinates, so the point is converted from the collection view,
    // whose own coordinates move with the content. Converting to a null view gives the window's
    // coordinates.
    const ui::Point start = view.convertPointToView({view.contentOffset().x + 40, 80}, nullptr);
    auto& loop = foundation::RunLoop::main();
    posts.clear();
    window->sendTouch(1, ui::TouchPhase::Began, start);
    loop.advance(0.02);
    // Backwards (the finger to the right) over nearly the whole first card onto the copy.
    const int moves = 12;
    for (int i = 1; i <= moves; ++i) {
        // The moves are evenly spaced, the last one ending 30 points short of a full card. Virtual
        // time runs on by 0.02 seconds between them, so the drag takes about a quarter of a second
        // instead of happening in one instant.
        window->sendTouch(1, ui::TouchPhase::Moved, {start.x + (step - 30) * i / moves, start.y});
        loop.advance(0.02);
        loop.runUntilIdle();
    }
    // A drag swaps the two timers: the automatic steps stop, so they cannot scroll against the
    // finger, and the dragging timer reports positions meanwhile. After the release the checks
    // below expect the reverse.
    EXPECT_TRUE(vc->teaserCVC()->draggingTimer());
    EXPECT_FALSE(vc->teaserCVC()->teaserTimer());
    loop.advance(0.15);  // the dragging timer tells the header what is under the centre
    loop.runUntilIdle();
    window->sendTouch(1, ui::TouchPhase::Ended, {start.x + step - 30, start.y});
    settle(1.0);
    // Of the six rows, 0 and 5 are copies, so 6 - 2 = 4 is the last real item. The finger let go
    // over its copy in row 0; the carousel must end on the real one, where it can be dragged
    // further back.
    const long last = cv(vc).numberOfItemsInSection(0) - 2;
    EXPECT_EQ(shownRow(vc), last) << "offset " << cv(vc).contentOffset().x;
    EXPECT_EQ(rows(vc)[static_cast<std::size_t>(last)], "pod-3");
    EXPECT_EQ(vc->podcastTeaserPageControl()->currentPage(), 3);
    EXPECT_FALSE(vc->teaserCVC()->draggingTimer());
    EXPECT_TRUE(vc->teaserCVC()->teaserTimer());
    // Every announcement names its carousel.
    for (const auto& p : posts) EXPECT_EQ(p.sender, vc->teaserCVC());
}

TEST_F(TeaserCarouselTest, TwoCarouselsEachMoveOnlyTheirOwnHeader) {
    // Different intervals keep the steps apart in time. A header that also followed the other
    // carousel would then show a wrong page at one of the checks.
    defaults().setObject(podcastTeaser(4, Value(3)), "PodcastTeaser");
    defaults().setObject(adfreeTeaser(3, Value(7)), "AdfreeRadios");
    auto podcast = teaser(false, 375, 0);
    auto adfree = teaser(true, 375, 230);
    ASSERT_TRUE(podcast && adfree);
    settle(3.2);
    EXPECT_EQ(podcast->podcastTeaserPageControl()->currentPage(), 1);
    EXPECT_EQ(adfree->podcastTeaserPageControl()->currentPage(), 0);
    // At about 6.2 seconds the podcasts have taken their steps at 3 and 6, while the ad-free
    // carousel is still waiting for its first at 7. The podcasts' third step, at 9, lies beyond
    // the end of the test.
    settle(3.0);
    EXPECT_EQ(podcast->podcastTeaserPageControl()->currentPage(), 2);
    EXPECT_EQ(adfree->podcastTeaserPageControl()->currentPage(), 0);
    settle(1.0);  // 7.2 s: the ad-free carousel's first step
    EXPECT_EQ(adfree->podcastTeaserPageControl()->currentPage(), 1);
    EXPECT_EQ(podcast->podcastTeaserPageControl()->currentPage(), 2);
    // Both carousels announced, each under its own name as sender.
    EXPECT_FALSE(positionsFrom(podcast->teaserCVC()).empty());
    EXPECT_FALSE(positionsFrom(adfree->teaserCVC()).empty());
}

TEST_F(TeaserCarouselTest, AStepIsTakenAlsoWhileThePageAroundIsDragged) {
    defaults().setObject(podcastTeaser(4), "PodcastTeaser");
    auto page = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 375, 667});
    page->setContentSize({375, 2000});
    root->view()->addSubview(page);
    auto vc = teaser(false, 375, 100);
    ASSERT_TRUE(vc);
    // Moves the module's view from the root view into the scrolling page, so that it sits inside
    // what is being dragged. It covers the heights 100 to 324, which leaves the touch at 600 well
    // below it.
    page->addSubview(vc->view());
    settle();
    ASSERT_EQ(shownRow(vc), 1);
    // A finger drags the page (below the carousel) while the step comes due: the run loop
    // has one mode, so the step is taken and the header follows.
    window->sendTouch(7, ui::TouchPhase::Began, {200, 600});
    foundation::RunLoop::main().advance(0.05);
    window->sendTouch(7, ui::TouchPhase::Moved, {200, 560});
    foundation::RunLoop::main().advance(0.05);
    window->sendTouch(7, ui::TouchPhase::Moved, {200, 540});
    // Guards the point of the test: unless the page really tracks the finger, the step below would
    // prove nothing about dragging.
    ASSERT_TRUE(page->isTracking());
    settle(3.0);
    settle(0.5);
    EXPECT_EQ(shownRow(vc), 2);
    EXPECT_EQ(vc->podcastTeaserPageControl()->currentPage(), 1);
    window->sendTouch(7, ui::TouchPhase::Ended, {200, 540});
    // By now about 7.1 seconds have gone by since the start. The steps at 3 and 6 are done and the
    // one at 9 is not, so one further row is expected after the finger lifts.
    settle(3.5);
    EXPECT_EQ(shownRow(vc), 3);
}

TEST_F(TeaserCarouselTest, BadTeaserDataIsLoggedAndTheValidCardsStillShow) {
    // Items that are not an array: no cards, nothing runs, the carousel asks again later.
    defaults().setObject(Value::dictionary({{"headline", "Broken"}, {"items", "none"}}),
                         "PodcastTeaser");
    auto broken = teaser(false, 375);
    ASSERT_TRUE(broken);
    EXPECT_EQ(cv(broken).numberOfItemsInSection(0), 0);
    EXPECT_FALSE(broken->teaserCVC()->teaserTimer());
    EXPECT_TRUE(loggedLine("Teaser \"PodcastTeaser\": \"items\" is not an array"));
    // Longer than the three-second default interval, so the carousel has had time to look at the
    // same bad data again and must still show no cards.
    settle(5);
    EXPECT_EQ(cv(broken).numberOfItemsInSection(0), 0);

    // Entries of wrong types are dropped; an item whose identity is no string keeps its card
    // but has no store object, and a tap on it does nothing.
    defaults().setObject(
        Value::dictionary({{"headline", "Mixed"},
                           {"pagingIntervalSeconds", "soon"},
                           {"items", Value::array({Value(42), podcastItem(0), Value("x"),
                                                   Value::dictionary({{"playableId", 7},
                                                                      {"headline", "No id"}})})}}),
        "PodcastTeaser");
    // Taken before the module exists, so the difference below is what its cards added to the
    // store.
    const long before = stationCount();
    auto vc = teaser(false, 375, 300);
    ASSERT_TRUE(vc);
    EXPECT_TRUE(loggedLine("Teaser \"PodcastTeaser\": an entry is not a dictionary"));
    // The number and the plain string are dropped, which leaves two items: "pod-0" and the one
    // with a numeric id. Rows 1 and 2 are these items; row 0 copies the last and row 3 the first.
    EXPECT_EQ(rows(vc), (std::vector<std::string>{"-", "pod-0", "-", "pod-0"}));
    // The interval "soon" is not a number and falls back to three seconds; it does not stop the
    // carousel.
    EXPECT_DOUBLE_EQ(vc->teaserCVC()->teaserTimer()->timeInterval(), 3);
    EXPECT_EQ(stationCount(), before + 1);  // pod-0 only
    // A collection view has cells for rows in or near view, so the row is scrolled there and
    // settled before its cell is asked for.
    cv(vc).scrollToItemAtIndexPath({0, 2}, ui::CollectionViewScrollPosition::Left, false);
    settle();
    auto* card = dynamic_cast<OnboardingCell*>(cv(vc).cellForItemAtIndexPath({0, 2}).get());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headlineLabel().text(), "No id");
    EXPECT_TRUE(card->podcastId().empty());
    tap(*card);
    EXPECT_TRUE(delegate->tabs->shown.empty());
    // The dead card must not be reported as an action either. The count of one at the end thus
    // belongs to the tap on the valid card alone.
    EXPECT_TRUE(hub->named("module_action").empty());
    // The valid card opens its podcast.
    cv(vc).scrollToItemAtIndexPath({0, 1}, ui::CollectionViewScrollPosition::Left, false);
    settle();
    card = dynamic_cast<OnboardingCell*>(cv(vc).cellForItemAtIndexPath({0, 1}).get());
    ASSERT_TRUE(card);
    tap(*card);
    EXPECT_EQ(delegate->tabs->shown, (std::vector<std::string>{"pod-0"}));
    EXPECT_EQ(hub->named("module_action").size(), 1u);
}

TEST_F(TeaserCarouselTest, CardsShowChipsTextsAndThePlaceholderLogo) {
    Value teaserDict = podcastTeaser(2);
    // The changed list is set back into the dictionary below, so the test does not depend on
    // whether this value shares its contents with the teaser.
    Value items = teaserDict["items"];
    // An empty first category hides its own chip and leaves the second in place; the second text
    // does not move up.
    items.mutableArray()[0].set("category", "");
    items.mutableArray()[0].set("linkLabel", Value());
    teaserDict.set("items", items);
    defaults().setObject(teaserDict, "PodcastTeaser");
    auto vc = teaser(false, 375);
    ASSERT_TRUE(vc);
    // Row 1 is the first real item, the one changed above. Row 0 would be the copy of "pod-1",
    // which has both categories and a link label.
    auto* card = dynamic_cast<OnboardingCell*>(cv(vc).cellForItemAtIndexPath({0, 1}).get());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->podcastId(), "pod-0");
    EXPECT_TRUE(card->categoryContainerView().isHidden());
    EXPECT_FALSE(card->categoryTextViewTwo().isHidden());
    EXPECT_EQ(card->categoryTextViewTwo().text(), "Culture");
    EXPECT_EQ(card->headlineLabel().text(), "Podcast 0");
    // The test stores no logo for "pod-0", so an image here has to come from the card itself.
    ASSERT_TRUE(card->podcastImageView().image());
    EXPECT_TRUE(card->bgLogoBlurContainer()->superview());
    EXPECT_EQ(vc->podcastTeaserHeadline()->text(), "New podcasts");
    EXPECT_TRUE(vc->teaserShowAllLabel()->isHidden());
    // The button is taken out of the view tree, whereas the label above is merely hidden. Checking
    // isHidden() on the button would not cover this.
    EXPECT_FALSE(vc->podcastTeaserMoreButton()->superview());
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// Reads the whole file in binary mode, so the image bytes stay unchanged. A file that cannot be
// opened gives empty data and no error here, and would show up later as a missing logo.
foundation::Data fixtureImage(const std::string& name) {
    std::ifstream in(
        std::string(TUNORA_RESOURCES_DIR) + "/../tools/dev-backend/fixtures/images/" + name,
        std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string s = bytes.str();
    return foundation::Data(s.begin(), s.end());
}

// The parameter is the appearance: true runs the test in dark style, false in light. It also goes
// into the snapshot names, so the two runs do not overwrite each other.
class StageCardLook : public TeaserCarouselTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StageCardLook, BlurredReducedTransparencyAndAdFree) {
    const bool dark = GetParam();
    const std::string suffix = dark ? "dark" : "light";
    window->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                               : ui::UserInterfaceStyle::Light);
    // The stations are saved before the modules are made, so the cards find them when they are
    // first filled. The subdomains match the first item of each teaser, which is why row 1 is
    // examined in both.
    insert(main, "Station",
           {{"subdomain", "pod-0"},
            {"name", "Neighbourhood Stories"},
            {"isPodcastStation", true},
            {"logo100x100Data", Value(fixtureImage("p1-logo100x100.png"))}});
    insert(main, "Station",
           {{"subdomain", "radio-0"},
            {"name", "Radio Nordlicht"},
            {"isPodcastStation", false},
            {"logo100x100Data", Value(fixtureImage("p0-logo100x100.png"))},
            {"logoBackgroundData", Value(fixtureImage("p0-logoBackground.png"))}});
    ASSERT_TRUE(main->save().ok());
    defaults().setObject(podcastTeaser(3), "PodcastTeaser");
    defaults().setObject(adfreeTeaser(3), "AdfreeRadios");
    // The first module ends at 20 + 224 = 244 and the second starts at 260, so both fit into one
    // snapshot without overlapping.
    auto podcast = teaser(false, 375, 20);
    auto adfree = teaser(true, 375, 260);
    ASSERT_TRUE(podcast && adfree);
    auto* card = dynamic_cast<OnboardingCell*>(cv(podcast).cellForItemAtIndexPath({0, 1}).get());
    ASSERT_TRUE(card && card->bgLogoBlurContainer());
    // The container holds exactly one background view. Its class tells which variant is in use:
    // the blur here, something else once transparency is reduced.
    ASSERT_EQ(card->bgLogoBlurContainer()->subviews().size(), 1u);
    EXPECT_STREQ(card->bgLogoBlurContainer()->subviews()[0]->className(), "VisualEffectView");
    auto* adfreeCard =
        dynamic_cast<OnboardingCell*>(cv(adfree).cellForItemAtIndexPath({0, 1}).get());
    ASSERT_TRUE(adfreeCard);
    // The ad-free card does without the blur: its container is out of the view tree and the
    // station's own background image is used.
    EXPECT_FALSE(adfreeCard->bgLogoBlurContainer()->superview());
    EXPECT_TRUE(adfreeCard->bgLogoIV().image());
    EXPECT_EQ(adfree->teaserShowAllLabel()->isHidden(), false);
    EXPECT_FALSE(snapshot("TeaserStageCards-" + suffix).empty());

    // The switch is global and the cards are already built, so the teaser data is updated to have
    // them filled again. The card is then looked up anew, because the old pointer may belong to a
    // cell that is no longer at this row.
    ui::VisualEffectView::setReduceTransparencyEnabled(true);
    podcast->teaserCVC()->updateTeaserData();
    settle();
    card = dynamic_cast<OnboardingCell*>(cv(podcast).cellForItemAtIndexPath({0, 1}).get());
    ASSERT_TRUE(card && card->bgLogoBlurContainer());
    ASSERT_EQ(card->bgLogoBlurContainer()->subviews().size(), 1u);
    EXPECT_STRNE(card->bgLogoBlurContainer()->subviews()[0]->className(), "VisualEffectView");
    EXPECT_FALSE(snapshot("TeaserStageCards-reduceTransparency-" + suffix).empty());
}

// Runs the test once with false and once with true, so each style gets its own pair of snapshots.
INSTANTIATE_TEST_SUITE_P(Appearance, StageCardLook, ::testing::Bool());

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// Adds nothing to the fixture; it gives the page test a suite name of its own while reusing the
// teaser data and cleanup.
class RadioPageTeaserTest : public TeaserCarouselTest {};

// Needs both the enabled flag and at least one station: a missing dictionary, a disabled one with
// three stations and an enabled one with none all keep the container hidden.
TEST_F(RadioPageTeaserTest, TheRadioPageShowsTheAdFreeTeaserOnlyWhenEnabledWithStations) {
    const std::vector<std::pair<Value, bool>> cases = {
        {Value(), false},
        {adfreeTeaser(3), true},
        {[] {
             Value v = adfreeTeaser(3);
             v.set("enabled", false);
             return v;
         }(),
         false},
        {adfreeTeaser(0), false},
    };
    for (const auto& [dict, shown] : cases) {
        SCOPED_TRACE(dict.description());
        // Nil stands for "no teaser stored", so the key is removed rather than set to an empty
        // value.
        if (dict.isNil())
            defaults().removeObjectForKey("AdfreeRadios");
        else
            defaults().setObject(dict, "AdfreeRadios");
        auto page = std::make_shared<RadioDiscoverVC>();
        show(page);
        // The page is shown on its own, without a paging container that would tell it that it
        // appeared, so the test does so. The matching call comes before the removal below.
        page->segmentDidAppear();
        settle(0.5);
        EXPECT_EQ(page->shouldShowAdFreeRadiosContainer(), shown);
        EXPECT_EQ(!page->adFreeRadiosContainer()->isHidden(), shown);
        PodcastTeaserVC* teaser = nullptr;
        // The teaser module is a child of the page even while its container is hidden, so the
        // checks on it hold for every case. The cast picks it out from among the page's other
        // children.
        for (const auto& child : page->childViewControllers())
            if (auto* t = dynamic_cast<PodcastTeaserVC*>(child.get())) teaser = t;
        ASSERT_TRUE(teaser);
        EXPECT_TRUE(teaser->isAdfreeRadios());
        ASSERT_TRUE(teaser->teaserCVC());
        EXPECT_TRUE(teaser->teaserCVC()->isAdfreeRadios());
        EXPECT_EQ(teaser->teaserCVC()->systemName(), "teaser_carousel_vantra");
        if (shown) {
            EXPECT_NEAR(page->adFreeRadiosContainer()->frame().height(), 300, 0.5);
            // Three stations with one copy on each side make five rows.
            EXPECT_EQ(teaser->teaserCVC()->collectionView().numberOfItemsInSection(0), 5);
            EXPECT_FALSE(snapshot("RadioDiscoverAdfreeTeaser-light").empty());
        }
        page->segmentDidDisAppear();
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
}

}  // namespace
}  // namespace tunora
