// View layer costs: drawing a list screen at scale 2 and laying out a thousand views; decoding
// a logo whose frames are far larger than its screen.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/CarouselView.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PopupBar.h"
#include "ui/PopupBarController.h"
#include "ui/LayoutConstraint.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/Switch.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/tests/LogoCell.h"

using namespace ui;

namespace {

// A 390 x 844 list screen: 12 rows of 70 points, each with a logo, a title, a detail line
// and a pill button.
View::Ptr makeListScreen() {
    // Rows sit at y = 20 + 70 * i, so the twelfth starts at 790 and ends at 860, 16 points below
    // the bottom edge of the 844-point screen. A new tree is built on every call, which lets
    // BM_PopupBarOpenFrame use two of them in one window.
    auto root = View::create({0, 0, 390, 844});
    root->setBackgroundColor(Color::white(245 / 255.0));
    // The logo is drawn once at 60 x 60 points and scale 2, and the twelve rows share that one
    // image through its pointer. The drawing therefore stays out of the per-row cost.
    ImageContext logoCtx({60, 60}, 2);
    logoCtx.fillRect({0, 0, 60, 60}, Color::rgb255(67, 198, 30));
    logoCtx.fillEllipse({10, 10, 40, 40}, Color::white());
    Image::Ptr logo = logoCtx.image();
    for (int i = 0; i < 12; ++i) {
        auto row = View::create({0, 20 + i * 70.0, 390, 70});
        row->setBackgroundColor(Color::white());
        auto image = std::make_shared<ImageView>(Rect{16, 8, 54, 54});
        image->setImage(logo);
        image->setClipsToBounds(true);
        image->layer()->setCornerRadius(4);
        row->addSubview(image);
        auto title = std::make_shared<Label>(Rect{82, 12, 200, 22});
        title->setText("Station number " + std::to_string(i + 1));
        title->setFont(Font::systemFontOfSize(15));
        // The title has to stay the second subview of its row: BM_RenderListScreenOneRowChanged
        // fetches it as subviews()[1] and casts it to Label without a check.
        row->addSubview(title);
        auto detail = std::make_shared<Label>(Rect{82, 36, 200, 18});
        detail->setText("Pop, Rock, Charts, News and more");
        detail->setFont(*Font::fontWithName("DINOffcPro-Light", 13));
        detail->setTextColor(Color::rgb255(41, 43, 47, 0.4));
        row->addSubview(detail);
        auto button = View::create({298, 20, 76, 30});
        button->setBackgroundColor(Color::rgb255(67, 198, 30));
        // Half the button's height of 30, which rounds the short ends into full half circles.
        button->layer()->setCornerRadius(15);
        auto caption = std::make_shared<Label>(Rect{0, 0, 76, 30});
        caption->setText("Play");
        caption->setTextAlignment(TextAlignment::Center);
        caption->setTextColor(Color::white());
        caption->setFont(Font::boldSystemFontOfSize(14));
        button->addSubview(caption);
        row->addSubview(button);
        root->addSubview(row);
    }
    return root;
}

// Every frame draws everything, text layout included (no cached content).
void BM_RenderListScreen(benchmark::State& state) {
    auto screen = makeListScreen();
    Renderer renderer(2);
    for (auto _ : state) {
        // Without the reset, the second iteration would render a tree in which nothing has changed
        // since the first.
        renderer.reset();
        benchmark::DoNotOptimize(renderer.render(*screen));
    }
    state.SetLabel("full frame, 390x844 at 2x");
}
// The macro registers the function during static initialisation, and BENCHMARK_MAIN at the end of
// the file runs what was registered. Times are shown in milliseconds.
BENCHMARK(BM_RenderListScreen)->Unit(benchmark::kMillisecond);

// A full-screen redraw that reuses the cached content of unchanged views.
void BM_RenderListScreenCachedContent(benchmark::State& state) {
    auto screen = makeListScreen();
    Renderer renderer(2);
    // This untimed frame fills the renderer's cache, so the loop starts with the content of the
    // rows already drawn once.
    renderer.render(*screen);
    int i = 0;
    for (auto _ : state) {
        // The white level runs from 240 to 249 and wraps back to 240, so from one iteration to the
        // next the colour always differs. Setting the same colour again could leave the renderer
        // with nothing to redraw.
        screen->setBackgroundColor(Color::white((240 + (i++ % 10)) / 255.0));
        benchmark::DoNotOptimize(renderer.render(*screen));
    }
}
BENCHMARK(BM_RenderListScreenCachedContent)->Unit(benchmark::kMillisecond);

// One row changing: only its area is redrawn.
void BM_RenderListScreenOneRowChanged(benchmark::State& state) {
    auto screen = makeListScreen();
    Renderer renderer(2);
    renderer.render(*screen);
    // Subview 5 is the sixth row, at y = 20 + 5 * 70 = 370, well inside the screen. Its subview 1
    // is the title, after the logo at 0. The cast is unchecked, so a change to the order in
    // makeListScreen must be made here too.
    auto label = std::static_pointer_cast<Label>(screen->subviews()[5]->subviews()[1]);
    int i = 0;
    for (auto _ : state) {
        // The counter gives the label a text it did not have in the frame before, so there is a
        // row to redraw in each iteration.
        label->setText("Now playing " + std::to_string(i++));
        benchmark::DoNotOptimize(renderer.render(*screen));
    }
}
BENCHMARK(BM_RenderListScreenOneRowChanged)->Unit(benchmark::kMillisecond);

// A playing frame: the bars of a level meter move over a list screen that stands still. The
// frame visits the meter's branch and draws its area only.
void BM_RenderLevelMeterFrame(benchmark::State& state) {
    auto screen = makeListScreen();
    // The meter is added last, so it lies over the twelfth row, which spans y = 790 to 860. Its
    // four bars are 6 points wide and 10 apart, the last one ending at 36 within the meter's 40.
    auto meter = View::create({330, 800, 40, 30});
    std::vector<View::Ptr> bars;
    for (int b = 0; b < 4; ++b) {
        auto bar = View::create({b * 10.0, 0, 6, 30});
        bar->setBackgroundColor(Color::rgb255(67, 198, 30));
        meter->addSubview(bar);
        bars.push_back(bar);
    }
    screen->addSubview(meter);
    std::size_t layers = 0;
    // A std::function rather than a plain lambda, because the body calls itself by name through
    // the reference capture. The count is taken once before the loop, as the frames move the bars
    // but add no layers.
    std::function<void(const Layer&)> count = [&](const Layer& l) {
        ++layers;
        for (const auto& sub : l.sublayers()) count(*sub);
    };
    count(*screen->layer());
    Renderer renderer(2);
    renderer.render(*screen);
    int i = 0;
    double visited = 0, drawn = 0;
    for (auto _ : state) {
        for (int b = 0; b < 4; ++b) {
            // Heights run from 4 to 29, and setting y to 30 - h keeps the foot of the bar at 30.
            // For i = 1 and b = 2, (7 + 10) % 26 = 17 gives h = 21 and y = 9. A step of 7 modulo
            // 26 never lands on the same height twice in a row, so all four bars change in each
            // frame.
            const double h = 4 + (i * 7 + b * 5) % 26;
            bars[std::size_t(b)]->setFrame({b * 10.0, 30 - h, 6, h});
        }
        ++i;
        benchmark::DoNotOptimize(renderer.render(*screen));
        // The damage and the visited layer count describe the latest render, so both are read
        // after it and before the next one. An empty area means the bars' move did not reach the
        // screen, and the averages below would then describe idle frames.
        const Rect damage = renderer.lastDamage();
        if (damage.isEmpty()) {
            state.SkipWithError("the meter's frame drew nothing");
            break;
        }
        visited += double(renderer.lastVisitedLayers());
        drawn += damage.size.width * damage.size.height;
    }
    // The sums become averages per frame. The lower bound of 1 keeps the divisions defined when no
    // iteration was completed.
    const double frames = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["layers"] = double(layers);
    state.counters["layers_visited"] = visited / frames;
    state.counters["drawn_points"] = drawn / frames;
}
BENCHMARK(BM_RenderLevelMeterFrame)->Unit(benchmark::kMillisecond);

// A column of 1000 constrained rows in a container whose width changes every frame, so
// that the solver and every layoutSubviews run again.
void BM_LayoutThousandViews(benchmark::State& state) {
    auto root = View::create({0, 0, 390, 844});
    // A raw pointer to the row above, used for chaining and once more after the timed loop. It
    // stays valid because root holds the rows as subviews after the local pointer v is gone.
    View* previous = nullptr;
    std::vector<LayoutConstraintPtr> constraints;
    for (int i = 0; i < 1000; ++i) {
        auto v = View::create();
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
        // Margins of 8 on both sides make a row 390 - 16 = 374 points wide, or 384 when the
        // container is 400 wide. The trailing constant is negative because the row's edge lies to
        // the left of the container's edge.
        constraints.push_back(v->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 8));
        constraints.push_back(
            v->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -8));
        constraints.push_back(v->heightAnchor().constraintEqualToConstant(20));
        // The first row has no predecessor and hangs from the container's top; the others follow
        // the row above with a gap of 2. Row i thus starts at 22 * i, and the last one ends at 999
        // * 22 + 20 = 21998. No constraint ties it to the container's bottom, so the height of 844
        // does not conflict with the chain.
        constraints.push_back(
            previous ? v->topAnchor().constraintEqualToAnchor(previous->bottomAnchor(), 2)
                     : v->topAnchor().constraintEqualToAnchor(root->topAnchor()));
        previous = v.get();
    }
    LayoutConstraint::activateConstraints(constraints);
    root->layoutIfNeeded();
    int i = 0;
    for (auto _ : state) {
        // The width alternates between 390 and 400. Because the rows are pinned to both sides, a
        // new width reaches all 1000 of them, whereas a change of height alone would leave their
        // constraints satisfied.
        root->setFrame({0, 0, 390.0 + (i++ % 2) * 10, 844});
        root->layoutIfNeeded();
    }
    // Reading the last row's frame uses the far end of the chain, the position that depends on all
    // the rows above it.
    benchmark::DoNotOptimize(previous->frame());
}
BENCHMARK(BM_LayoutThousandViews)->Unit(benchmark::kMillisecond);

// A 1,000-row table of station cells (logo, two labels, a button) scrolled end to end,
// laying out and rendering every frame; the label gives milliseconds per frame.
class StationCell : public TableViewCell {
public:
    // Sets up what is the same for every row: fixed frames, fonts, colours and the button's
    // caption. The data source fills in only the logo and the two texts, so a recycled cell needs
    // no further setup and this cost is paid once per created cell.
    StationCell(TableViewCellStyle style, const std::string& id) : TableViewCell(style, id) {
        logo = std::make_shared<ImageView>(Rect{16, 8, 54, 54});
        logo->setClipsToBounds(true);
        logo->layer()->setCornerRadius(4);
        title = std::make_shared<Label>(Rect{82, 12, 200, 22});
        title->setFont(Font::systemFontOfSize(15));
        detail = std::make_shared<Label>(Rect{82, 36, 200, 18});
        detail->setFont(Font::systemFontOfSize(13));
        detail->setTextColor(Color::rgb255(41, 43, 47, 0.4));
        button = Button::create(ButtonType::Custom);
        button->setFrame({298, 20, 76, 30});
        button->setTitle("Play");
        button->setBackgroundColor(Color::rgb255(67, 198, 30));
        button->layer()->setCornerRadius(15);
        // The four members have different pointer types, and a braced list needs a single element
        // type, hence the conversions to View::Ptr.
        for (View::Ptr v : {View::Ptr(logo), View::Ptr(title), View::Ptr(detail), View::Ptr(button)})
            contentView()->addSubview(v);
    }
    std::shared_ptr<ImageView> logo;
    std::shared_ptr<Label> title, detail;
    std::shared_ptr<Button> button;
};

// The table is given a plain pointer to this object, so it has to outlive the table.
// BM_ScrollTable1000Rows declares it before the table, and C++ destroys locals in reverse order.
struct StationList : TableViewDataSource {
    Image::Ptr logo;
    long numberOfRowsInSection(TableView&, long) override { return 1000; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        // The cast is unchecked and relies on the id "station" being registered with a factory
        // that makes StationCell. A dequeued cell may still show another row's content, so the
        // fields that depend on the row are set on each call.
        auto cell = std::static_pointer_cast<StationCell>(tv.dequeueReusableCell("station", ip));
        cell->logo->setImage(logo);
        cell->title->setText("Station number " + std::to_string(ip.row + 1));
        cell->detail->setText("Pop, Rock, Charts, News and more");
        return cell;
    }
};

void BM_ScrollTable1000Rows(benchmark::State& state) {
    ImageContext logoCtx({60, 60}, 2);
    logoCtx.fillRect({0, 0, 60, 60}, Color::rgb255(67, 198, 30));
    logoCtx.fillEllipse({10, 10, 40, 40}, Color::white());
    StationList list;
    list.logo = logoCtx.image();
    auto table = TableView::create({0, 0, 390, 844});
    // The registration has to come before the table first asks for a cell, because
    // cellForRowAtIndexPath dequeues by this id and creates nothing itself.
    table->registerCell("station", [](const std::string& id) {
        return std::make_shared<StationCell>(TableViewCellStyle::Default, id);
    });
    table->setRowHeight(70);
    table->setDataSource(&list);
    // The first layout and the first render create the initial cells and fill the caches outside
    // the timed loop, which then measures scrolling alone.
    table->layoutIfNeeded();
    Renderer renderer(2);
    renderer.render(*table);
    const double step = 12;  // points per frame: a brisk scroll
    double y = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        y += step;
        // Past the end the scroll starts again at the top. Without insets the greatest offset is
        // 1000 * 70 - 844 = 69156, reached after 5763 steps of 12. The jump back replaces the
        // visible rows at once and is timed like any other frame.
        if (y > table->maximumContentOffset().y) y = 0;
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*table));
        ++frames;
    }
    // One item is one frame, so the reported item rate reads as frames per second.
    state.SetItemsProcessed(frames);
    state.SetLabel("ms per frame = Time; 390x844 at 2x, 12 pt per frame");
}
BENCHMARK(BM_ScrollTable1000Rows)->Unit(benchmark::kMillisecond);

// A settings-like screen: a vertical stack of 80 rows, each a horizontal stack of an icon,
// a title, a value and a switch, separated by lines. Time of the first layout of a freshly
// built tree (goal: under 8 ms).
void BM_FirstLayoutStack80Rows(benchmark::State& state) {
    for (auto _ : state) {
        // Building the tree is kept out of the time. It has to be rebuilt in each iteration, since
        // a tree that was laid out before would no longer show the cost of a first layout.
        state.PauseTiming();
        auto root = View::create({0, 0, 390, 844});
        auto column = std::make_shared<StackView>();
        column->setAxis(StackViewAxis::Vertical);
        column->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(column);
        // The column is pinned at the top and on both sides but not at the bottom, so its height
        // follows from its rows. The check after the layout relies on this.
        LayoutConstraint::activateConstraints({
            column->topAnchor().constraintEqualToAnchor(root->topAnchor()),
            column->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
            column->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
        });
        for (int i = 0; i < 80; ++i) {
            auto icon = View::create();
            icon->setBackgroundColor(Color::rgb255(67, 198, 30));
            auto title = std::make_shared<Label>();
            title->setText("Setting " + std::to_string(i + 1));
            auto value = std::make_shared<Label>();
            value->setText(i % 2 ? "On" : "Automatic");
            value->setTextColor(Color::secondaryLabel());
            auto toggle = std::make_shared<Switch>();
            auto row = std::make_shared<StackView>(
                std::vector<View::Ptr>{icon, title, value, toggle});
            row->setAxis(StackViewAxis::Horizontal);
            row->setSpacing(12);
            row->setAlignment(StackViewAlignment::Center);
            // The row height is a fixed constraint, which makes the expected total known in
            // advance: 80 rows of 44 points are 3520, whatever the labels measure.
            LayoutConstraint::activateConstraints({
                icon->widthAnchor().constraintEqualToConstant(28),
                icon->heightAnchor().constraintEqualToConstant(28),
                row->heightAnchor().constraintEqualToConstant(44),
            });
            column->addArrangedSubview(row);
        }
        state.ResumeTiming();
        root->layoutIfNeeded();
        state.PauseTiming();
        // At least 3519 points are required, one less than the 80 * 44 = 3520 of the rows, to
        // leave room for rounding. A layout that did nothing would otherwise pass as a very fast
        // one. The check runs while the timer is paused.
        if (column->frame().height() < 80 * 44 - 1) {
            state.SkipWithError(("the stack was not laid out: height " +
                                 std::to_string(column->frame().height()))
                                    .c_str());
            break;
        }
        root.reset();
        state.ResumeTiming();
    }
    state.SetLabel("ms per first layout of 80 rows (goal < 8)");
}
BENCHMARK(BM_FirstLayoutStack80Rows)->Unit(benchmark::kMillisecond);

// The same stack laid out once, then one label's text changed and laid out again: the
// pass after a small change.
void BM_LabelChangeStack80Rows(benchmark::State& state) {
    auto root = View::create({0, 0, 390, 844});
    auto column = std::make_shared<StackView>();
    column->setAxis(StackViewAxis::Vertical);
    column->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(column);
    LayoutConstraint::activateConstraints({
        column->topAnchor().constraintEqualToAnchor(root->topAnchor()),
        column->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
        column->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
    });
    // Keeps the value labels within reach, so the loop can address one by index without walking
    // the tree.
    std::vector<std::shared_ptr<Label>> values;
    for (int i = 0; i < 80; ++i) {
        auto title = std::make_shared<Label>();
        title->setText("Setting " + std::to_string(i + 1));
        auto value = std::make_shared<Label>();
        value->setText("Automatic");
        // The value hugs its text and the title takes the rest, so the value's width
        // shows whether the change was laid out.
        value->setContentHuggingPriority(800, LayoutConstraintAxis::Horizontal);
        title->setContentHuggingPriority(200, LayoutConstraintAxis::Horizontal);
        values.push_back(value);
        auto row = std::make_shared<StackView>(std::vector<View::Ptr>{title, value});
        row->setAxis(StackViewAxis::Horizontal);
        row->setSpacing(12);
        LayoutConstraint::activateConstraints({row->heightAnchor().constraintEqualToConstant(44)});
        column->addArrangedSubview(row);
    }
    root->layoutIfNeeded();
    long n = 0;
    for (auto _ : state) {
        auto& label = values[std::size_t(n % 80)];
        label->setText(n % 2 ? "Automatic" : "On, every hour of the day");
        root->layoutIfNeeded();
        state.PauseTiming();
        // The check is done with the timer paused. Because the value hugs its text more strongly
        // (800) than the title does (200), its laid out width must match its intrinsic width; half
        // a point of difference is accepted.
        double want = label->intrinsicContentSize().width;
        if (std::fabs(label->frame().width() - want) > 0.5) {
            state.SkipWithError(("the changed label was not laid out: width " +
                                 std::to_string(label->frame().width()) + ", wanted " +
                                 std::to_string(want))
                                    .c_str());
            break;
        }
        ++n;
        state.ResumeTiming();
    }
    state.SetLabel("ms per pass after one label's text changed");
}
BENCHMARK(BM_LabelChangeStack80Rows)->Unit(benchmark::kMillisecond);

// Self-sizing cells (a logo and a wrapping label laid out by constraints) scrolled
// through 1,000 rows, laid out and rendered each frame. Reports mean and worst frame
// (goal: worst under 8 ms).
using SelfSizingCell = ui::tests::LogoCell;

// Feeds the self-sizing table, which holds a plain pointer to it, so it must live longer than the
// table. The number of rows is fixed, while their height depends on the text chosen per row.
struct SelfSizingList : TableViewDataSource {
    Image::Ptr logo;
    long numberOfRowsInSection(TableView&, long) override { return 1000; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto cell = std::static_pointer_cast<SelfSizingCell>(tv.dequeueReusableCell("row", ip));
        cell->logo->setImage(logo);
        std::string text = "Station number " + std::to_string(ip.row + 1);
        // Rows repeat in groups of five with none to four extra phrases: row 3 gets three, row 5
        // none again. The wrapped labels then differ in height, so one estimate cannot fit them
        // all and the table has to measure cells during the scroll.
        for (long i = 0; i < ip.row % 5; ++i) text += ", pop, rock and the news of the hour";
        cell->label->setText(text);
        return cell;
    }
};

void BM_SelfSizingScroll1000Rows(benchmark::State& state) {
    ImageContext logoCtx({48, 48}, 2);
    logoCtx.fillRect({0, 0, 48, 48}, Color::rgb255(67, 198, 30));
    SelfSizingList list;
    list.logo = logoCtx.image();
    double worst = 0, total = 0;
    std::int64_t frames = 0, slow = 0;
    for (auto _ : state) {
        // The table is built anew inside the iteration, so it starts from the estimate of 64
        // points per row and not from heights measured in an earlier run.
        auto table = TableView::create({0, 0, 390, 844});
        table->registerCell("row", [](const std::string& id) {
            return std::make_shared<SelfSizingCell>(id);
        });
        table->setRowHeight(TableViewAutomaticDimension);
        table->setEstimatedRowHeight(64);
        table->setDataSource(&list);
        table->layoutIfNeeded();
        Renderer renderer(2);
        renderer.render(*table);
        // The limit is read again at each step, because the content height can move while measured
        // rows replace estimated ones. A limit stored before the loop could end the scroll too
        // early or run past the end.
        for (double y = 0; y < table->maximumContentOffset().y; y += 24) {
            // Single frames are timed by hand, since the library's own time here covers the whole
            // scroll together with building the table. The mean and worst frame are found in the
            // counters.
            auto start = std::chrono::steady_clock::now();
            table->setContentOffset({0, y});
            table->layoutIfNeeded();
            benchmark::DoNotOptimize(renderer.render(*table));
            double ms = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count();
            worst = std::max(worst, ms);
            total += ms;
            if (ms > 8) ++slow;
            ++frames;
        }
        auto last = table->indexPathsForVisibleRows();
        // Rows count from 0, so 999 is the last. The loop may stop up to 24 points short of the
        // end, where a row taller than that is still partly in view. Stopping earlier would leave
        // the worst frame of the remaining rows unmeasured.
        if (last.empty() || last.back().row != 999) {
            state.SkipWithError("the scroll did not reach the last row");
            break;
        }
    }
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["frames"] = double(frames);
    state.counters["frames_over_8ms"] = double(slow);
    state.SetLabel("24 pt per frame, 390x844 at 2x (goal: worst < 8 ms)");
}
// One iteration already renders the complete scroll through 1,000 rows, so it is not repeated.
BENCHMARK(BM_SelfSizingScroll1000Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

// This thread's CPU time: a frame's own cost on a machine busy with other work.
double threadCpuMs() {
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000,000 ns give 2500. The
    // figure is useful as a difference between two calls on the same thread, and time spent
    // waiting for the processor is not in it.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Frames of the popup content opening from the mini-player bar over a list screen with
// the tab bar: each frame steps the virtual clock by 1/60 s, lays out and renders the
// window at 2x. Reports mean and worst frame (goal: worst under 8 ms).
void BM_PopupBarOpenFrame(benchmark::State& state) {
    // Declared first so that the window, the controllers and their animations are created and
    // destroyed while the virtual clock is in place. Time then moves by the steps given to
    // advance, not by how long a frame takes to draw.
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto tab = std::make_shared<ViewController>();
    tab->setView(makeListScreen());
    auto tabs = TabBarController::create();
    tabs->setViewControllers({tab});
    window->setRootViewController(tabs);
    auto bar = std::make_shared<ViewController>();
    auto barView = View::create({0, 0, 390, 64});
    auto barTitle = std::make_shared<Label>(Rect{72, 12, 250, 20});
    barTitle->setText("Jazz FM - Miles Davis, So What");
    barView->addSubview(barTitle);
    bar->setView(barView);
    auto content = std::make_shared<ViewController>();
    // The content gets a list screen of its own, as the first one already belongs to the tab. The
    // dark background set below replaces the light one from makeListScreen.
    content->setView(makeListScreen());
    content->view()->setBackgroundColor(Color::rgb255(30, 34, 48));
    auto& popup = tabs->popupBarController();
    popup.setPopupBarCustomViewController(bar);
    popup.presentPopupBar(content, false);
    window->layoutIfNeeded();
    Renderer renderer(2);
    renderer.render(*window);
    // One untimed open and close first: the first frames of a process fault in its heap.
    popup.openPopup(true, [&] { popup.closePopup(true); });
    for (int i = 0; i < 120; ++i) {
        foundation::RunLoop::main().advance(1 / 60.0);
        window->layoutIfNeeded();
        renderer.render(*window);
    }
    double worst = 0, worstCpu = 0, total = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // One iteration is an opening followed by a closing, which leaves the popup closed for the
        // next iteration.
        for (bool open : {true, false}) {
            if (open)
                popup.openPopup(true);
            else
                popup.closePopup(true);
            // The extra 0.05 s are three more steps of 1/60 s, so rounding in the sum of steps
            // cannot leave the transition just short of its end when the state is checked.
            for (double t = 0; t < PopupBarController::kTransitionDuration + 0.05; t += 1 / 60.0) {
                auto start = std::chrono::steady_clock::now();
                double cpuStart = threadCpuMs();
                // The order matters: the clock step moves the animation on, the layout turns that
                // into frames, and the render draws them. Rendering earlier would show the state
                // of the step before.
                foundation::RunLoop::main().advance(1 / 60.0);
                window->layoutIfNeeded();
                benchmark::DoNotOptimize(renderer.render(*window));
                double ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
                worst = std::max(worst, ms);
                // Wall time and CPU time keep separate maxima, which may come from different
                // frames. A high wall time beside a low CPU time points to a thread that was kept
                // waiting rather than to costly drawing.
                worstCpu = std::max(worstCpu, threadCpuMs() - cpuStart);
                total += ms;
                ++frames;
            }
            auto want = open ? PopupPresentationState::Open : PopupPresentationState::Closed;
            // A transition that is stuck would make the frames look cheap, so the final state is
            // checked after each direction. Returning here also skips the counters, which would
            // otherwise describe an incomplete run.
            if (popup.popupPresentationState() != want) {
                state.SkipWithError("the popup did not finish its transition");
                return;
            }
        }
    }
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    state.counters["frames"] = double(frames);
    state.SetLabel("open and close, 60 fps steps, 390x844 at 2x (goal: worst < 8 ms)");
}
BENCHMARK(BM_PopupBarOpenFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The full-screen player's carousel: a rotary carousel of 100 logo items (three visible,
// faded sides) scrolled item by item, 0.3 s each, stepping the virtual clock by 1/60 s and
// laying out and rendering the 390x844 screen at 2x every frame; then a drag across
// several items. Reports mean and worst frame (goal: worst under 8 ms).
struct CarouselLogos : CarouselViewDataSource, CarouselViewDelegate {
    Image::Ptr logo;
    // Counts the views made here as opposed to handed back for reuse. BM_CarouselScrollFrame
    // checks it at the end.
    int created = 0;
    long numberOfItemsInCarousel(CarouselView&) override { return 100; }
    View::Ptr viewForItemAtIndex(CarouselView&, long, View::Ptr reusing) override {
        // Without a view to reuse, a new one is made with its fixed size and rounded corners. A
        // recycled view already has these and only gets its image set, and the cast below holds
        // because views for this carousel are created nowhere else.
        if (!reusing) {
            ++created;
            auto image = std::make_shared<ImageView>(Rect{0, 0, 195, 195});
            image->setClipsToBounds(true);
            image->layer()->setCornerRadius(4);
            reusing = image;
        }
        std::static_pointer_cast<ImageView>(reusing)->setImage(logo);
        return reusing;
    }
    double valueForOption(CarouselView&, CarouselOption option, double value) override {
        switch (option) {
        case CarouselOption::VisibleItems: return 3;
        // The radius is raised to at least 300, and from 300 on it is enlarged by a fifth: 200
        // becomes 300, while 400 becomes 480.
        case CarouselOption::Radius: return value < 300 ? 300 : value * 1.2;
        // With a default spacing of 1 and items 195 points wide, neighbours lie 195 * 1.1 = 214.5
        // points apart. The drag in BM_CarouselScrollFrame uses that distance, so the two must be
        // changed together.
        case CarouselOption::Spacing: return value * 1.1;
        case CarouselOption::FadeMin:
        case CarouselOption::FadeMax: return 0;
        case CarouselOption::FadeMinAlpha: return 0.4;
        default: return value;
        }
    }
};

void BM_CarouselScrollFrame(benchmark::State& state) {
    foundation::ScopedVirtualClock clock;
    ImageContext logoCtx({195, 195}, 2);
    logoCtx.fillRect({0, 0, 195, 195}, Color::rgb255(36, 70, 140));
    logoCtx.fillEllipse({40, 40, 115, 115}, Color::white(1, 0.85));
    // Declared before the window and the carousel, which are therefore destroyed first. The
    // carousel receives plain pointers to this object both as delegate and as data source.
    CarouselLogos logos;
    logos.logo = logoCtx.image();
    auto window = Window::create({0, 0, 390, 844});
    window->setBackgroundColor(Color::rgb255(30, 34, 48));
    auto carousel = std::make_shared<CarouselView>(Rect{0, 150, 390, 260});
    carousel->setClipsToBounds(true);
    carousel->setType(CarouselType::Rotary);
    // The delegate comes before the data source, so the options are in place by the time there are
    // items to arrange.
    carousel->setDelegate(&logos);
    carousel->setDataSource(&logos);
    window->addSubview(carousel);
    auto title = std::make_shared<Label>(Rect{20, 440, 350, 30});
    title->setText("Jazz FM");
    title->setTextColor(Color::white());
    window->addSubview(title);
    window->layoutIfNeeded();
    Renderer renderer(2);
    renderer.render(*window);
    // One untimed item first: the first frames of a process fault in its heap.
    carousel->scrollByNumberOfItems(1, 0.3);
    // Scrolling follows the virtual clock, so the loop ends only because its body advances it.
    // Dropping that call would keep isScrolling true for good.
    while (carousel->isScrolling()) {
        foundation::RunLoop::main().advance(1 / 60.0);
        window->layoutIfNeeded();
        renderer.render(*window);
    }
    double worst = 0, worstCpu = 0, total = 0;
    std::int64_t frames = 0;
    // One timed frame, shared by the item scrolls, the drag and the settling afterwards. It
    // captures by reference and adds to the same totals, so the mean and the worst cover all three
    // kinds of motion.
    auto frame = [&] {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCpuMs();
        foundation::RunLoop::main().advance(1 / 60.0);
        window->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*window));
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        worst = std::max(worst, ms);
        worstCpu = std::max(worstCpu, threadCpuMs() - cpuStart);
        total += ms;
        ++frames;
    };
    for (auto _ : state) {
        long startIndex = carousel->currentItemIndex();
        for (int i = 0; i < 10; ++i) {
            // An item takes 0.3 s, about 18 steps of 1/60 s. Each scroll is run to its end before
            // the next one starts, so the ten movements do not merge into one.
            carousel->scrollByNumberOfItems(1, 0.3);
            while (carousel->isScrolling()) frame();
        }
        // A drag of three items to the left, 20 points per frame.
        window->sendTouch(1, TouchPhase::Began, {300, 280});
        // Three items are 3 * 214.5 = 643.5 points, so x goes from 300 down to -340 in 33 moves
        // and the touch ends at -343.5. The later positions lie left of the window, but the touch
        // began inside the carousel, which spans y = 150 to 410.
        for (double x = 300; x > 300 - 3 * 214.5; x -= 20) {
            window->sendTouch(1, TouchPhase::Moved, {x, 280});
            frame();
        }
        window->sendTouch(1, TouchPhase::Ended, {300 - 3 * 214.5, 280});
        while (carousel->isScrolling()) frame();
        // The carousel wraps around after 100 items, so the difference is taken modulo 100, with
        // 100 added first to keep it from being negative. From 95 to 8 this gives (8 - 95 + 100) %
        // 100 = 13, the ten scrolls plus the three dragged items.
        long moved = (carousel->currentItemIndex() - startIndex + 100) % 100;
        if (moved < 12) {
            state.SkipWithError(("the carousel moved " + std::to_string(moved) +
                                 " items, not 13 or more")
                                    .c_str());
            return;
        }
    }
    // With 100 items in the carousel, up to six created views shows that they are recycled. The
    // count runs over the whole benchmark, the untimed first item included.
    if (logos.created > 6) {
        state.SkipWithError("item views were not reused");
        return;
    }
    state.counters["mean_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    state.counters["frames"] = double(frames);
    state.SetLabel("rotary, 3 visible, 390x844 at 2x (goal: worst < 8 ms)");
}
BENCHMARK(BM_CarouselScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of a scroll view of `rows` label rows scrolled to its end and back,
// rendered every frame, measured in a child process so that each count starts clean.
double residentMegabytesOfScrollView(int rows) {
    int fds[2];
    // The child sends its result through this pipe. A return of -1 stands for failure throughout,
    // and the caller treats values of zero or less as such.
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
        scroll->setBackgroundColor(Color::white());
        for (int i = 0; i < rows; ++i) {
            auto label = std::make_shared<Label>(Rect{16, 44.0 * i, 358, 44});
            label->setText("Row " + std::to_string(i + 1) + " of a long list of stations");
            scroll->addSubview(label);
        }
        scroll->setContentSize({390, 44.0 * rows});
        Renderer renderer(2);
        double end = scroll->maximumContentOffset().y;
        // For 1000 rows the greatest offset is 44000 - 844 = 43156, so steps of 200 stop at 43000;
        // for 20 rows it is 36 and the loop renders once. The separate frame below then covers the
        // exact end in both cases.
        for (double y = 0; y <= end; y += 200) {
            scroll->setContentOffset({0, y});
            renderer.render(*scroll);
        }
        scroll->setContentOffset({0, end});
        renderer.render(*scroll);
        long pages = 0, resident = 0;
        // The first two numbers in statm are the total and the resident size in pages, so the
        // second is multiplied by the page size. With pages of 4096 bytes, 25600 pages are 100 MB.
        std::ifstream("/proc/self/statm") >> pages >> resident;
        double mb = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        // The child leaves through _exit and not by returning, which would let it carry on with
        // the remaining benchmarks. _exit also skips exit handlers and the flushing of output
        // buffers copied from the parent, which could print text twice.
        if (write(fds[1], &mb, sizeof mb) != sizeof mb) _exit(1);
        _exit(0);
    }
    // The parent must close its copy of the write end. Otherwise a child that dies without writing
    // would leave read waiting forever, as the pipe would still have an open writer; with it
    // closed, read reports the end and the result stays -1.
    close(fds[1]);
    double mb = -1;
    if (read(fds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
    close(fds[0]);
    int status = 0;
    // Collects the finished child so that it does not remain as a zombie. This comes after the
    // read, which already waits for the result.
    waitpid(pid, &status, 0);
    return mb;
}

void BM_LongScrollMemory(benchmark::State& state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        small = residentMegabytesOfScrollView(20);
        large = residentMegabytesOfScrollView(1000);
        if (small <= 0 || large <= 0) {
            state.SkipWithError("the measuring process failed");
            break;
        }
    }
    state.counters["rss_20_rows_MB"] = small;
    state.counters["rss_1000_rows_MB"] = large;
    // Growth with the number of rows, not the absolute size, is the point: 50 times the rows
    // should take at most twice the memory. The condition avoids a division by zero after a failed
    // run.
    state.counters["ratio"] = small > 0 ? large / small : 0;
    state.SetLabel("resident memory, 1000 rows against 20 (goal: ratio <= 2)");
}
BENCHMARK(BM_LongScrollMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A logo-sized GIF (a 300 x 300 screen) whose six uniform frames claim 8000 x 8000 pixels
// each: about 260 KB, written by giflib's own encoder.
std::string gifWithLargeFrames() {
    std::string out;
    int error = 0;
    // The encoder hands its bytes to the callback, which finds the output string through UserData.
    // The lambda has no captures because giflib expects a plain function pointer. Returning n
    // reports all bytes as written; a smaller number would count as a write error.
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* bytes, int n) {
            static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(bytes), n);
            return n;
        },
        &error);
    if (!gif) return {};
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    bool ok = EGifPutScreenDesc(gif, 300, 300, 1, 0, map) == GIF_OK;
    // The map can be freed at once because giflib keeps its own copy in the screen description.
    // Frames pass nullptr for a map and so use the colours of the screen.
    GifFreeMapObject(map);
    // One row of index 0 serves for all the lines. Six frames of 8000 x 8000 are 384 million
    // pixels, and such uniform data is what lets the LZW coding shrink them to a small file.
    std::vector<GifPixelType> line(8000, 0);
    for (int frame = 0; ok && frame < 6; ++frame) {
        ok = EGifPutImageDesc(gif, 0, 0, 8000, 8000, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < 8000; ++y) ok = EGifPutLine(gif, line.data(), 8000) == GIF_OK;
    }
    // Closing writes the end of the file and frees the encoder, so the string is complete only
    // after this call. It also runs after a failed step, and the result is then replaced by an
    // empty string.
    EGifCloseFile(gif, &error);
    return ok ? out : std::string();
}

// The decode in a child process, so that its peak resident memory is its own: the growth of
// the peak over the child's start (MB), or -1 when the image did not come out 300 x 300.
double peakMegabytesOfDecode(const std::string& data, double& seconds) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Finds the line of the process status that holds the peak resident size. Dropping the six
        // characters of "VmHWM:" leaves the number, and stod skips the blanks before it and stops
        // at the unit, so "VmHWM:  2048 kB" yields 2048.
        auto peakKB = [] {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
            return 0.0;
        };
        // Taken in the child just before the decode, as the peak only rises and already includes
        // what the process used until then. The difference afterwards is the part added by
        // decoding.
        const double before = peakKB();
        const auto start = std::chrono::steady_clock::now();
        auto decoded = Image::decode(data);
        double result[2] = {
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            (peakKB() - before) / 1024.0};
        // A wrong size is reported in the memory slot as -1, so the parent needs no further field
        // to learn of a failed decode.
        if (!decoded.ok() || decoded.value()->pixelWidth() != 300 ||
            decoded.value()->pixelHeight() != 300)
            result[1] = -1;
        // Both numbers travel in one write of 16 bytes, small enough for a pipe to pass on
        // undivided, so the parent's single read gets either the full pair or nothing.
        if (write(fds[1], result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double result[2] = {0, -1};
    if (read(fds[0], result, sizeof result) != sizeof result) result[1] = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    seconds = result[0];
    return result[1];
}

void BM_DecodeGifWithFramesLargerThanItsScreen(benchmark::State& state) {
    const std::string gif = gifWithLargeFrames();
    if (gif.empty()) {
        state.SkipWithError("the GIF was not written");
        return;
    }
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        peak = peakMegabytesOfDecode(gif, seconds);
        if (peak < 0) {
            state.SkipWithError("the GIF did not decode to its 300 x 300 screen");
            break;
        }
        // The time was measured in the child around the decode alone. It is passed on by hand
        // because the parent's clock would also include the fork, the size check and the wait, and
        // UseManualTime below makes the library report this value.
        state.SetIterationTime(seconds);
    }
    state.counters["file_KB"] = double(gif.size()) / 1024.0;
    state.counters["peak_growth_MB"] = peak;
    state.SetLabel("six 8000 x 8000 frames under a 300 x 300 screen");
}
BENCHMARK(BM_DecodeGifWithFramesLargerThanItsScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A station description of one unbreakable word (a pasted link or blob, no space in it) on a
// detail page: measured at the page's width with no line limit, then drawn. Each iteration
// has a text of its own, so no layout is kept from an earlier one.
std::string longWord(std::size_t length, int variant) {
    // Since 7 and 26 share no factor, each run of 26 letters holds the whole alphabet, and i / 26
    // shifts the next run by one: positions 0, 1 and 26 get a, h and b. The first six places are
    // then overwritten with the variant's digits in base 26, lowest first, so variant 27 starts
    // with BBAAAA.
    std::string word(length, 'a');
    for (std::size_t i = 0; i < length; ++i) word[i] = char('a' + (i * 7 + i / 26) % 26);
    // The variant in capitals at the start, never twice the same.
    for (std::size_t i = 0; i < 6 && i < length; ++i, variant /= 26)
        word[i] = char('A' + variant % 26);
    return word;
}

std::string longText(std::size_t length, int variant) {
    std::string text = longWord(length, variant);
    // Turns the long word into words of nine letters with a space after each, at positions 9, 19,
    // 29 and so on. The length is unchanged and the six variant letters at the start are kept, so
    // both kinds of text can be compared directly.
    for (std::size_t i = 9; i < length; i += 10) text[i] = ' ';
    return text;
}

void layOutDescription(benchmark::State& state, std::string (*make)(std::size_t, int)) {
    // The length comes from the Arg given at registration, and the text from the function passed
    // in, so the benchmarks below share this body and differ only in these two.
    const auto length = std::size_t(state.range(0));
    auto page = View::create({0, 0, 390, 844});
    page->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>(Rect{16, 100, 358, 700});
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::ByWordWrapping);
    label->setFont(Font::systemFontOfSize(15));
    page->addSubview(label);
    Renderer renderer(2);
    // Taken from the same font as the label, since the check and the line count below divide the
    // measured height by it.
    const double lineHeight = Font::systemFontOfSize(15).lineHeight();
    int variant = 0;
    Size size;
    for (auto _ : state) {
        label->setText(make(length, variant++));
        // The height of 1e9 stands for no limit, so the whole text has to be broken into lines and
        // not just the part that fits on the page.
        size = label->sizeThatFits({358, 1e9});
        // The drawn height is capped at 700 points, so the label ends at 800 at the latest, within
        // the 844 of the page. Measuring therefore covers the full text, drawing only its visible
        // start.
        label->setFrame({16, 100, 358, std::min(size.height, 700.0)});
        benchmark::DoNotOptimize(renderer.render(*page));
    }
    // The text was broken into lines no wider than the label.
    if (size.width > 358 || size.height < 3 * lineHeight)
        state.SkipWithError("the text was not broken into lines within the width");
    // Rounding absorbs small differences between the measured height and a whole multiple of the
    // line height.
    state.counters["lines"] = lineHeight > 0 ? std::round(size.height / lineHeight) : 0;
    state.SetLabel(std::to_string(length) + " characters at 358 points, measured and drawn");
}

// Below the characters a text lays out: the cost of breaking the word alone, against its
// length.
void BM_LayoutLongWord(benchmark::State& state) { layOutDescription(state, longWord); }
// The lengths double from step to step, which makes the growth easy to read: time that doubles too
// is linear in the length, time that goes up fourfold is quadratic.
BENCHMARK(BM_LayoutLongWord)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Runs the same code as BM_LayoutLongWord under a name of its own, so the 200,000 character case
// can be selected separately and set against BM_LayoutLongText200k.
void BM_LayoutLongWord200k(benchmark::State& state) { layOutDescription(state, longWord); }
BENCHMARK(BM_LayoutLongWord200k)->Arg(200000)->Unit(benchmark::kMillisecond);

// The same length in ordinary words, for comparison.
void BM_LayoutLongText200k(benchmark::State& state) { layOutDescription(state, longText); }
BENCHMARK(BM_LayoutLongText200k)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
