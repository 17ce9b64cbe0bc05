// Toolkit costs: the catalogue downsizes every oversized logo it stores (on its private
// contexts, during ingest), and every cell asks the palette for its colours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/NSDataRadio.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/VisualEffectView.h"

namespace {

std::vector<std::uint8_t> logoPng(double side) {
    ui::ImageContext context({side, side}, 1, false);
    context.fillRect({0, 0, side, side}, ui::Color::rgb255(67, 198, 30));
    context.fillEllipse({side / 4, side / 4, side / 2, side / 2}, ui::Color::white());
    auto data = context.image()->pngData();
    return data.ok() ? data.value() : std::vector<std::uint8_t>{};
}

// A 1200 x 1200 logo reduced to 300 pixels: decode, scale, encode.
void BM_DownsizeLogo(benchmark::State& state) {
    const auto data = logoPng(1200);
    for (auto _ : state) {
        auto out = tunora::NSDataRadio::imageDataMaxLength(data, 300, "", "bench");
        auto decoded = ui::Image::decode(out);
        if (out == data || !decoded.ok() || decoded.value()->pixelWidth() != 300) {
            state.SkipWithError("the logo was not downsized to 300 pixels");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DownsizeLogo)->Unit(benchmark::kMillisecond);

// A logo within the limit: decoded only to learn that it stays as it is.
void BM_LogoWithinLimit(benchmark::State& state) {
    const auto data = logoPng(300);
    for (auto _ : state) {
        auto out = tunora::NSDataRadio::imageDataMaxLength(data, 300, "", "bench");
        if (out != data) {
            state.SkipWithError("a logo within the limit was changed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LogoWithinLimit)->Unit(benchmark::kMillisecond);

// The colours a row asks for when it is configured.
void BM_PaletteColoursOfARow(benchmark::State& state) {
    for (auto _ : state) {
        const ui::Color colors[] = {
            tunora::UIColorRadio::grey0Color(), tunora::UIColorRadio::grey100Color(),
            tunora::UIColorRadio::grey50Color(), tunora::UIColorRadio::radioGreenColor()};
        if (colors[3] == ui::Color(1, 0, 1, 1)) {
            state.SkipWithError("palette missing");
            break;
        }
        benchmark::DoNotOptimize(colors);
    }
}
BENCHMARK(BM_PaletteColoursOfARow);

// One frame of the half-screen sheet's blurred backdrop over a list, on a 390 x 844 phone
// screen at scale 2: the blur is redrawn on every frame of the sheet's fade.
void BM_BlurBackdropFrame(benchmark::State& state) {
    auto screen = ui::View::create({0, 0, 390, 844});
    screen->setBackgroundColor(ui::Color::white());
    for (int i = 0; i < 14; ++i) {
        auto row = std::make_shared<ui::Label>(ui::Rect{16, 20.0 + 56 * i, 358, 48});
        row->setText("Station " + std::to_string(i + 1));
        row->setBackgroundColor(i % 2 ? tunora::UIColorRadio::radioGreenColor()
                                      : ui::Color::white(0.85));
        screen->addSubview(row);
    }
    auto backdrop = ui::VisualEffectView::create(
        ui::BlurEffect(ui::BlurEffectStyle::SystemUltraThinMaterial), screen->bounds());
    screen->addSubview(backdrop);
    screen->layoutIfNeeded();
    ui::Renderer renderer(2);
    for (auto _ : state) {
        backdrop->layer()->setNeedsDisplay();
        auto frame = renderer.render(*screen);
        // Blurred: neighbouring pixels across a row's edge come close to each other.
        if (!frame || frame->pixelWidth() != 780 ||
            std::abs(frame->pixelColor(100, 2 * 68).g - frame->pixelColor(100, 2 * 76).g) > 0.35) {
            state.SkipWithError("the backdrop was not blurred");
            break;
        }
        benchmark::DoNotOptimize(frame.get());
    }
}
BENCHMARK(BM_BlurBackdropFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
