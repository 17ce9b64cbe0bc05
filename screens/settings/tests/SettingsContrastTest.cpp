// The Appearance chooser in the program's own look (the app-wide segmented-control titles),
// light and dark: every segment's title is readable on what is drawn behind it.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "SettingsScreensTestSupport.h"
#include "screens/settings/SettingsContainer.h"
#include "screens/settings/SettingsScenes.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/Renderer.h"
#include "ui/SearchBar.h"
#include "ui/SegmentedControl.h"
#include "ui/TabBar.h"

namespace tunora {
namespace {

double relativeLuminance(const ui::Color& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrastRatio(const ui::Color& a, const ui::Color& b) {
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ui::SegmentedControl* findSegmentedControl(ui::View& view) {
    if (auto* s = dynamic_cast<ui::SegmentedControl*>(&view)) return s;
    for (const auto& sub : view.subviews())
        if (auto* s = findSegmentedControl(*sub)) return s;
    return nullptr;
}

// The chooser is among the testers' rows.
class ContrastTesterHub : public testing::RecordingHub {
public:
    bool isDebugRunOrTestDevice() override { return true; }
};

class SettingsContrast : public testing::SettingsScreensTest,
                         public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SettingsScreensTest::SetUp();
        SettingsScenes::registerScenes();
        hub = std::make_shared<ContrastTesterHub>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        // Tall enough for the testers' rows to be on screen.
        window->setFrame({0, 0, 375, 1200});
        // The app-wide look is global: put it back for the tests that follow.
        savedSegments = ui::SegmentedControl::appearance();
        savedBar = ui::NavigationBar::appearance();
        savedTabs = ui::TabBar::appearance();
        savedSearch = ui::SearchBar::appearance();
        TNRAppDelegate::applyAppearance();
        window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                         : ui::UserInterfaceStyle::Light);
    }
    void TearDown() override {
        ui::SegmentedControl::appearance() = savedSegments;
        ui::NavigationBar::appearance() = savedBar;
        ui::TabBar::appearance() = savedTabs;
        ui::SearchBar::appearance() = savedSearch;
        SettingsScreensTest::TearDown();
    }
    ui::SegmentedControl::Appearance savedSegments;
    ui::NavigationBar::Appearance savedBar;
    ui::TabBar::Appearance savedTabs;
    ui::SearchBar::Appearance savedSearch;
};

TEST_P(SettingsContrast, EveryAppearanceSegmentTitleIsReadable) {
    present<SettingsContainer>(SettingsContainer::kScene);
    auto* control = findSegmentedControl(*window);
    ASSERT_TRUE(control);
    constexpr double kScale = 2;
    auto shot = ui::Renderer::snapshot(*window, kScale);
    auto png = shot->pngData();
    const std::string style = GetParam() ? "dark" : "light";
    if (png.ok())
        std::ofstream(std::string(TEST_BINARY_DIR) + "/appearance_segments_" + style + ".png",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    for (std::size_t i = 0; i < control->numberOfSegments(); ++i) {
        ui::Rect r = control->convertRectToView(control->rectForSegmentAtIndex(i), window.get());
        ASSERT_TRUE(window->bounds().contains({r.midX(), r.midY()}));
        // What the title sits on: just inside the segment's left edge, at mid height.
        const ui::Color back =
            shot->pixelColor(int((r.minX() + 5) * kScale), int(r.midY() * kScale));
        // Only inside the segment, clear of its rounded edges and its neighbours.
        const ui::Rect inner = r.insetBy(6, 4);
        double best = 1;
        for (int y = int(inner.minY() * kScale); y < int(inner.maxY() * kScale); ++y)
            for (int x = int(inner.minX() * kScale); x < int(inner.maxX() * kScale); ++x)
                best = std::max(best, contrastRatio(shot->pixelColor(x, y), back));
        // Bold titles: the large-text level of the usual guideline, 3:1, with room to spare.
        EXPECT_GE(best, 4.5) << style << " segment " << i
                             << (long(i) == control->selectedSegmentIndex() ? " (selected)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, SettingsContrast, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora
