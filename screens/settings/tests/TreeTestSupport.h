#pragma once
// A window for the diagnostics tree and screen tests: virtual clock, isolated defaults, the
// application's images, touches by point, renderings compared with reviewed ones.
#include <stdlib.h>

#include <fstream>
#include <string>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "platform/ui/tests/SnapshotCheck.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace tunora::testing {

inline const std::string& isolatedConfigHome() {
    static const testsupport::TempDir dir;
    static const bool set = ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1) == 0;
    (void)set;
    return dir.path();
}

struct TreeWindow {
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window;

    explicit TreeWindow(ui::Size size = {390, 844}) {
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../../resources/images"});
        window = ui::Window::create({0, 0, size.width, size.height});
        window->makeKeyAndVisible();
    }
    ~TreeWindow() {
        window->setRootViewController(nullptr);
        settle();
        ui::Image::setResourceDirectories({});
    }
    void settle() {
        foundation::RunLoop::main().runUntilIdle();
        foundation::RunLoop::main().advance(1);
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // A tap at the centre of a view, through the window's touch handling.
    void tap(const ui::View& view) {
        const auto frame = view.convertRectToView(view.bounds(), nullptr);
        const ui::Point p{frame.origin.x + frame.size.width / 2,
                          frame.origin.y + frame.size.height / 2};
        window->sendTouch(1, ui::TouchPhase::Began, p);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // Compared with the reviewed rendering "<name>_reference.png" under fixtures/.
    void snapshot(const std::string& name, ui::UserInterfaceStyle style) {
        window->setOverrideUserInterfaceStyle(style);
        settle();
        ui::tests::checkAgainstReference(*window, name);
    }
};

}  // namespace tunora::testing
