// The animations the screens load into their animated buttons: each loads, has the frames
// the screens address, and looks as it should at those frames (a reviewed sheet).
#include <gtest/gtest.h>

#include "SnapshotCompare.h"
#include "toolkit/AnimatedButton.h"
#include "ui/AnimationView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"

namespace tunora {
namespace {

// Points the process-wide image search path at the app's real resources for the length of one
// test. It has to be built before the first button loads its animation, and it empties the path
// again at the end so that later tests don't inherit it.
struct Resources {
    Resources() {
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
    }
    ~Resources() { ui::Image::setResourceDirectories({}); }
};

// One animation with the backdrop its colours are drawn for and the frames to check. A row may
// have at most four frames, because the sheet below is four cells wide.
struct Row {
    const char* name;
    bool darkBackground;
    std::vector<double> frames;  // the frames the screens address, then the end
};

// Frame -1 stands for the end of the composition.
const std::vector<Row>& rows() {
    // Both tests walk this table, and its order is the order of the sheet's rows, so adding or
    // moving a row changes the reference image as well.
    static const std::vector<Row> r = {
        {"favorite_white", true, {0, 20, 33, -1}},
        {"favorite_dark", false, {0, 20, 33, -1}},
        {"stageDownload", true, {0, 8, 14, -1}},
        {"listDownload", false, {0, 8, 14, -1}},
        {"listDownloadDarkMode", true, {0, 8, 14, -1}},
        {"notification_bell", true, {0, 10, 70, -1}},
        {"more", true, {0, 6, -1}},
    };
    return r;
}

TEST(ButtonAnimations, EachLoadsWithTheFramesItsScreensAddress) {
    Resources resources;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        auto button = std::make_shared<AnimatedButton>(ui::Rect{0, 0, 36, 36});
        button->setupWithAnimation(row.name, 36, 36);
        ASSERT_TRUE(button->animation()->hasAnimation());
        // Starting at 0 keeps the -1 end marker from counting. For favorite_white the highest
        // frame is 33, so the animation must have more than 33 frames.
        double highest = 0;
        for (double f : row.frames) highest = std::max(highest, f);
        EXPECT_GT(button->totalFrames(), highest);
    }
}

// Draws one row per animation and one cell per frame, then compares the whole sheet with a stored
// image.
TEST(ButtonAnimations, KeyFramesMatchTheReviewedSheet) {
    Resources resources;
    constexpr double kCell = 60, kLabel = 150;
    // With seven rows the sheet is 150 + 4 * 60 = 390 wide and 7 * 60 = 420 high; the snapshot at
    // scale 2 doubles both.
    auto sheet = ui::View::create({0, 0, kLabel + 4 * kCell, kCell * rows().size()});
    sheet->setBackgroundColor(ui::Color::white());
    std::vector<std::shared_ptr<AnimatedButton>> buttons;
    for (std::size_t y = 0; y < rows().size(); ++y) {
        const Row& row = rows()[y];
        auto label = std::make_shared<ui::Label>();
        label->setFrame({4, kCell * y, kLabel - 8, kCell});
        label->setText(row.name);
        label->setFont(ui::Font::systemFontOfSize(12));
        sheet->addSubview(label);
        for (std::size_t x = 0; x < row.frames.size(); ++x) {
            auto cell = ui::View::create({kLabel + kCell * x, kCell * y, kCell, kCell});
            cell->setBackgroundColor(row.darkBackground ? ui::Color::rgb255(40, 40, 44)
                                                        : ui::Color::rgb255(236, 236, 236));
            sheet->addSubview(cell);
            // A 48 point button at offset 6 leaves an even margin of 6 in the 60 point cell.
            auto button = std::make_shared<AnimatedButton>(ui::Rect{6, 6, 48, 48});
            button->setupWithAnimation(row.name, 48, 48);
            // The end marker becomes the button's own frame count, which is known only after the
            // animation has been set up.
            const double f = row.frames[x] < 0 ? button->totalFrames() : row.frames[x];
            button->animation()->setCurrentFrame(f);
            cell->addSubview(button);
            buttons.push_back(button);
        }
    }
    sheet->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*sheet, 2), "button_animations");
}

}  // namespace
}  // namespace tunora
