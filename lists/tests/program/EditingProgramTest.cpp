// The real program against the development backend: the listener's favourite stations in
// edit mode, the window resized by its edge meanwhile; the edit toolbar follows the window's
// new bottom and width, and its delete button still takes the touch that removes the marked
// favourite.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

constexpr const char* kStation = "Radio Abendwind";
constexpr int kWidth = 600, kHeight = 700;

std::string editingSeen(testsupport::ProgramUnderTest& program) {
    std::string out;
    for (const auto& v : program.views())
        if (!v.label.empty() || !v.identifier.empty())
            out += v.className + ":" + v.identifier + ":" + v.label + " " +
                   std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + " " +
                   std::to_string(int(v.width)) + "x" + std::to_string(int(v.height)) +
                   (v.hidden ? " (hidden)" : "") + "\n";
    return out;
}

// A shown view with this label (and class) inside a window of `width` x `height` points.
std::optional<testsupport::ViewInfo> editingShown(const Views& views, const std::string& label,
                                                  const std::string& className, double width,
                                                  double height) {
    std::optional<testsupport::ViewInfo> found;
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0 && v.x >= 0 && v.x + v.width <= width &&
            v.y >= 0 && v.y + v.height <= height && (className.empty() || v.className == className))
            found = v;
    return found;
}

bool editingTap(testsupport::ProgramUnderTest& program, const std::string& label,
                const std::string& className = "", double width = 390, double height = 844) {
    auto view = program.waitUntilSettled(
        [&](const Views& views) { return editingShown(views, label, className, width, height); });
    return view && program.tap(*view);
}

TEST(EditingProgramTest, AfterAResizeWhileEditingTheDeleteButtonStillTakesATouch) {
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    {
        // A favourite kept by an earlier version in the settings, imported at the start.
        foundation::UserDefaults settings("standard", home + "/config/defaults.plist");
        settings.setBool(true, "NeedToImportFavorites");
        settings.setObject(
            foundation::Value(foundation::Array{foundation::Value("radio-abendwind")}),
            "RadioFavoriteSubdomains");
        settings.synchronize();
    }
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.home = home;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    ASSERT_TRUE(editingTap(program, "My Stuff", "TabBarButton")) << editingSeen(program);
    // The favourite's podcasts come in an answer of their own and move the page's banner
    // below them: only then does the page hold still for the touch.
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) {
            return editingShown(v, "Play Wissenshunger \u2013 Radio Abendwind", "", 390, 760)
                .has_value();
        },
        60))
        << editingSeen(program);
    ASSERT_TRUE(editingTap(program, "My favourites")) << editingSeen(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& v) { return editingShown(v, kStation, "Label", 390, 760).has_value(); },
        60))
        << editingSeen(program);
    ASSERT_TRUE(editingTap(program, "Edit")) << editingSeen(program);
    ASSERT_TRUE(program.waitUntilSettled([](const Views& v) {
        return editingShown(v, "Delete", "Button", 390, 844);
    })) << editingSeen(program);

    // The window's edge dragged: wider and lower.
    auto& x = program.input();
    auto window = x.findWindowOfProcess(program.pid());
    ASSERT_TRUE(window);
    x.resize(*window, kWidth, kHeight);
    // The toolbar along the new bottom edge, as wide as the window.
    std::optional<testsupport::ViewInfo> toolbar;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            for (const auto& v : views)
                if (v.className == "EditToolbarView" && !v.hidden &&
                    std::abs(v.width - kWidth) < 1 && std::abs(v.y + v.height - kHeight) < 1)
                    toolbar = v;
            return toolbar.has_value();
        },
        30))
        << editingSeen(program);

    // The favourite marked, then the toolbar's delete button touched.
    ASSERT_TRUE(editingTap(program, kStation, "Label", kWidth, kHeight)) << editingSeen(program);
    auto del = program.waitUntilSettled([&](const Views& views) {
        return editingShown(views, "Delete", "Button", kWidth, kHeight);
    });
    ASSERT_TRUE(del) << "no delete button in the resized window\n" << editingSeen(program);
    ASSERT_TRUE(program.tap(*del));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            return !editingShown(views, kStation, "Label", kWidth, kHeight) &&
                   !editingShown(views, "Delete", "Button", kWidth, kHeight);
        },
        30))
        << "the favourite stayed after the touch on delete\n"
        << editingSeen(program);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
