/*
 * Turns pages by code and by touch and checks the order in which the pages and the delegate hear
 * of it. The pages and the delegate write to one shared log, so a single comparison covers both
 * what was called and in what sequence. A scene builds three pages, shows the first and moves a
 * virtual clock to run the slides. Tests clear the log after set-up, so that it holds only the
 * turn being checked.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/PageViewController.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "SnapshotCheck.h"

using namespace ui;
using foundation::RunLoop;

namespace {
using Log = std::vector<std::string>;

// Logs its appearance callbacks as "name.callback". The log is borrowed, so it has to outlive the
// page.
class Page : public ViewController {
public:
    Page(std::string name, Log* log, Color colour)
        : name_(std::move(name)), log_(log), colour_(colour) {
        // The title is how the delegate's log entries and the scene's visible() tell pages apart.
        setTitle(name_);
    }

protected:
    void loadView() override {
        auto v = View::create({0, 0, 390, 844});
        v->setBackgroundColor(colour_);
        auto label = std::make_shared<Label>(Rect{20, 380, 350, 40});
        label->setText(name_);
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::boldSystemFontOfSize(28));
        label->setTextColor(Color::white());
        v->addSubview(label);
        setView(v);
    }
    void viewWillAppear(bool) override { add("viewWillAppear"); }
    void viewDidAppear(bool) override { add("viewDidAppear"); }
    void viewWillDisappear(bool) override { add("viewWillDisappear"); }
    void viewDidDisappear(bool) override { add("viewDidDisappear"); }

private:
    void add(const char* what) { log_->push_back(name_ + "." + what); }
    std::string name_;
    Log* log_;
    Color colour_;
};

struct Pages : PageViewControllerDataSource, PageViewControllerDelegate {
    std::vector<ViewController::Ptr> pages;
    Log* log = nullptr;
    long indexOf(ViewController& vc) const {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].get() == &vc) return long(i);
        return -1;
    }
    ViewController::Ptr viewControllerBefore(PageViewController&, ViewController& vc) override {
        long i = indexOf(vc);
        // One test covers both the first page, 0, and an unknown one, -1; neither has a page
        // before it.
        return i > 0 ? pages[i - 1] : nullptr;
    }
    ViewController::Ptr viewControllerAfter(PageViewController&, ViewController& vc) override {
        long i = indexOf(vc);
        // The check for i >= 0 matters: an unknown page gives -1, and -1 + 1 would otherwise hand
        // out page 0 as its neighbour.
        return i >= 0 && i + 1 < long(pages.size()) ? pages[i + 1] : nullptr;
    }
    void willTransitionTo(PageViewController&, const std::vector<ViewController::Ptr>& p) override {
        log->push_back("will " + p.front()->title());
    }
    void didFinishAnimating(PageViewController&, bool finished,
                            const std::vector<ViewController::Ptr>& previous,
                            bool completed) override {
        // The two flags are written separately because they differ: a swipe that springs back is
        // finished yet cancelled.
        log->push_back(std::string("did ") + (finished ? "finished " : "") +
                       (completed ? "completed " : "cancelled ") + previous.front()->title());
    }
};

// The log is declared before the window, the pages and the pager, so it is destroyed after them
// and a callback during teardown still has somewhere to write.
struct PageViewControllerScene {
    foundation::ScopedVirtualClock clock;
    Log log;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    Pages pages;
    PageViewController::Ptr pager = std::make_shared<PageViewController>();
    PageViewControllerScene() {
        pages.log = &log;
        pages.pages = {std::make_shared<Page>("A", &log, Color::rgb255(36, 70, 140)),
                       std::make_shared<Page>("B", &log, Color::rgb255(230, 120, 30)),
                       std::make_shared<Page>("C", &log, Color::rgb255(20, 130, 90))};
        pager->setDataSource(&pages);
        pager->setDelegate(&pages);
        pager->setViewControllers({pages.pages[0]}, PageViewControllerNavigationDirection::Forward,
                                  false);
        window->setRootViewController(pager);
        window->layoutIfNeeded();
    }
    void swipe(double dx, int steps, double seconds) {
        Point from{200, 400};
        window->sendTouch(1, TouchPhase::Began, from);
        for (int i = 1; i <= steps; ++i) {
            RunLoop::main().advance(seconds);
            window->sendTouch(1, TouchPhase::Moved, {from.x + dx * i / steps, from.y});
        }
        // The finger holds still for 0.2 s before it lifts, so the swipe ends without a flick and
        // its distance is what counts. The 2 s that follow let the slide settle.
        RunLoop::main().advance(0.2);
        window->sendTouch(1, TouchPhase::Ended, {from.x + dx, from.y});
        RunLoop::main().advance(2);
        window->layoutIfNeeded();
    }
    std::string visible() const { return pager->viewControllers().front()->title(); }
};
}  // namespace

TEST(PageViewController, ShowsTheFirstPageWithItsAppearance) {
    PageViewControllerScene s;
    EXPECT_EQ(s.visible(), "A");
    EXPECT_EQ(s.log, (Log{"A.viewWillAppear", "A.viewDidAppear"}));
    EXPECT_EQ(s.pages.pages[0]->parentViewController(), s.pager.get());
    // Only the visible page is a child.
    EXPECT_EQ(s.pager->childViewControllers().size(), 1u);
    // No page before the first: nothing to scroll to on that side.
    EXPECT_DOUBLE_EQ(s.pager->scrollView().contentSize().width, 390 * 2);
}

TEST(PageViewController, SetViewControllersSlidesInTheDirectionAndCompletes) {
    PageViewControllerScene s;
    s.log.clear();
    bool done = false;
    // Goes from A straight to C, past B, which the data source would have offered next. The log
    // has no "will" or "did" entry either: the delegate is not told of turns made by code.
    s.pager->setViewControllers({s.pages.pages[2]}, PageViewControllerNavigationDirection::Forward,
                                true, [&](bool finished) { done = finished; });
    // The "will" callbacks come before the call returns; the "did" callbacks and the completion
    // wait for the clock.
    EXPECT_EQ(s.log, (Log{"A.viewWillDisappear", "C.viewWillAppear"}));
    EXPECT_FALSE(done);
    RunLoop::main().advance(1);
    s.window->layoutIfNeeded();
    EXPECT_TRUE(done);
    EXPECT_EQ(s.visible(), "C");
    EXPECT_EQ(s.log, (Log{"A.viewWillDisappear", "C.viewWillAppear", "A.viewDidDisappear",
                          "C.viewDidAppear"}));
    EXPECT_EQ(s.pages.pages[0]->parentViewController(), nullptr);
    // Back without animation.
    s.log.clear();
    // The flag is still true from the first turn, so finding it false shows that an unanimated
    // turn runs its completion before returning.
    s.pager->setViewControllers({s.pages.pages[1]}, PageViewControllerNavigationDirection::Reverse,
                                false, [&](bool) { done = false; });
    EXPECT_FALSE(done);
    EXPECT_EQ(s.visible(), "B");
    EXPECT_EQ(s.log, (Log{"C.viewWillDisappear", "B.viewWillAppear", "C.viewDidDisappear",
                          "B.viewDidAppear"}));
    EXPECT_DOUBLE_EQ(s.pages.pages[1]->view()->convertPointToView({0, 0}, s.window.get()).x, 0);
}

TEST(PageViewController, ASwipeTurnsThePageAndTellsTheDelegate) {
    PageViewControllerScene s;
    s.log.clear();
    // 300 of the 390 points, in steps of 30, is well past half a page; the 60 points used below
    // are not.
    s.swipe(-300, 10, 0.03);
    EXPECT_EQ(s.visible(), "B");
    EXPECT_EQ(s.log, (Log{"will B", "A.viewWillDisappear", "B.viewWillAppear",
                          "A.viewDidDisappear", "B.viewDidAppear", "did finished completed A"}));
    EXPECT_DOUBLE_EQ(s.pages.pages[1]->view()->convertPointToView({0, 0}, s.window.get()).x, 0);
    // A short slow swipe springs back and the page stays.
    s.log.clear();
    s.swipe(-60, 10, 0.05);
    EXPECT_EQ(s.visible(), "B");
    // Both pages are told of the reversal: B, on its way out, gets a second viewWillAppear, and C
    // a viewWillDisappear, before the "did" pair. The delegate's last entry names B, the page the
    // swipe began on.
    EXPECT_EQ(s.log, (Log{"will C", "B.viewWillDisappear", "C.viewWillAppear", "B.viewWillAppear",
                          "C.viewWillDisappear", "B.viewDidAppear", "C.viewDidDisappear",
                          "did finished cancelled B"}));
    // Back to the first page, then nothing further that way.
    s.swipe(300, 10, 0.03);
    EXPECT_EQ(s.visible(), "A");
    s.log.clear();
    // The data source has nothing before A, so no transition starts and neither the pages nor the
    // delegate hear anything.
    s.swipe(300, 10, 0.03);
    EXPECT_EQ(s.visible(), "A");
    EXPECT_TRUE(s.log.empty());
}

TEST(PageViewController, SwipesOffLeaveOnlyCodeToTurnPages) {
    PageViewControllerScene s;
    for (auto& sub : s.pager->view()->subviews())
        if (auto* scroll = dynamic_cast<ScrollView*>(sub.get())) scroll->setScrollEnabled(false);
    s.log.clear();
    s.swipe(-300, 10, 0.03);
    EXPECT_EQ(s.visible(), "A");
    EXPECT_TRUE(s.log.empty());
}

TEST(PageViewController, SnapshotHalfwayThroughASwipe) {
    PageViewControllerScene s;
    s.window->sendTouch(1, TouchPhase::Began, {300, 400});
    // Ten moves of 14 points take the finger from 300 to 160. It stays down for the snapshot, so
    // the pages are caught in mid-drag and not settling.
    for (int i = 1; i <= 10; ++i) {
        RunLoop::main().advance(0.03);
        s.window->sendTouch(1, TouchPhase::Moved, {300 - 14.0 * i, 400});
    }
    ui::tests::checkAgainstReference(*s.window, "page_view_swipe");
    // Ends the touch where it last was, so the scene is not torn down with a finger still on it.
    s.window->sendTouch(1, TouchPhase::Cancelled, {160, 400});
}
