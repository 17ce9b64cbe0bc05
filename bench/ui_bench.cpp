// View layer costs: drawing a list screen at scale 2 and laying out a thousand views.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/View.h"

using namespace ui;

namespace {

// A 390 x 844 list screen: 12 rows of 70 points, each with a logo, a title, a detail line
// and a pill button.
View::Ptr makeListScreen() {
    auto root = View::create({0, 0, 390, 844});
    root->setBackgroundColor(Color::white(245 / 255.0));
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
        row->addSubview(title);
        auto detail = std::make_shared<Label>(Rect{82, 36, 200, 18});
        detail->setText("Pop, Rock, Charts, News and more");
        detail->setFont(*Font::fontWithName("DINOffcPro-Light", 13));
        detail->setTextColor(Color::rgb255(41, 43, 47, 0.4));
        row->addSubview(detail);
        auto button = View::create({298, 20, 76, 30});
        button->setBackgroundColor(Color::rgb255(67, 198, 30));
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
        renderer.reset();
        benchmark::DoNotOptimize(renderer.render(*screen));
    }
    state.SetLabel("full frame, 390x844 at 2x");
}
BENCHMARK(BM_RenderListScreen)->Unit(benchmark::kMillisecond);

// A full-screen redraw that reuses the cached content of unchanged views.
void BM_RenderListScreenCachedContent(benchmark::State& state) {
    auto screen = makeListScreen();
    Renderer renderer(2);
    renderer.render(*screen);
    int i = 0;
    for (auto _ : state) {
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
    auto label = std::static_pointer_cast<Label>(screen->subviews()[5]->subviews()[1]);
    int i = 0;
    for (auto _ : state) {
        label->setText("Now playing " + std::to_string(i++));
        benchmark::DoNotOptimize(renderer.render(*screen));
    }
}
BENCHMARK(BM_RenderListScreenOneRowChanged)->Unit(benchmark::kMillisecond);

// A column of 1000 constrained rows in a container whose width changes every frame, so
// that the solver and every layoutSubviews run again.
void BM_LayoutThousandViews(benchmark::State& state) {
    auto root = View::create({0, 0, 390, 844});
    View* previous = nullptr;
    std::vector<LayoutConstraintPtr> constraints;
    for (int i = 0; i < 1000; ++i) {
        auto v = View::create();
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
        constraints.push_back(v->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 8));
        constraints.push_back(
            v->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -8));
        constraints.push_back(v->heightAnchor().constraintEqualToConstant(20));
        constraints.push_back(
            previous ? v->topAnchor().constraintEqualToAnchor(previous->bottomAnchor(), 2)
                     : v->topAnchor().constraintEqualToAnchor(root->topAnchor()));
        previous = v.get();
    }
    LayoutConstraint::activateConstraints(constraints);
    root->layoutIfNeeded();
    int i = 0;
    for (auto _ : state) {
        root->setFrame({0, 0, 390.0 + (i++ % 2) * 10, 844});
        root->layoutIfNeeded();
    }
    benchmark::DoNotOptimize(previous->frame());
}
BENCHMARK(BM_LayoutThousandViews)->Unit(benchmark::kMillisecond);

// A 1,000-row table of station cells (logo, two labels, a button) scrolled end to end,
// laying out and rendering every frame; the label gives milliseconds per frame.
class StationCell : public TableViewCell {
public:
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
        for (View::Ptr v : {View::Ptr(logo), View::Ptr(title), View::Ptr(detail), View::Ptr(button)})
            contentView()->addSubview(v);
    }
    std::shared_ptr<ImageView> logo;
    std::shared_ptr<Label> title, detail;
    std::shared_ptr<Button> button;
};

struct StationList : TableViewDataSource {
    Image::Ptr logo;
    long numberOfRowsInSection(TableView&, long) override { return 1000; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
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
    table->registerCell("station", [](const std::string& id) {
        return std::make_shared<StationCell>(TableViewCellStyle::Default, id);
    });
    table->setRowHeight(70);
    table->setDataSource(&list);
    table->layoutIfNeeded();
    Renderer renderer(2);
    renderer.render(*table);
    const double step = 12;  // points per frame: a brisk scroll
    double y = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        y += step;
        if (y > table->maximumContentOffset().y) y = 0;
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        benchmark::DoNotOptimize(renderer.render(*table));
        ++frames;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel("ms per frame = Time; 390x844 at 2x, 12 pt per frame");
}
BENCHMARK(BM_ScrollTable1000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
