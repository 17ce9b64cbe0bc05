#include "ui/Pasteboard.h"

#include <cstdlib>

#include "ui/Application.h"
#include "ui/ProgramLauncher.h"

namespace ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(std::string text) {
    string_ = text;
    ++changeCount_;
    ProgramLauncher& launcher = Application::shared().launcher();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The text goes through standard input, never the argument list.
    if (wayland && *wayland && launcher.isAvailable("wl-copy"))
        reachedDesktop_ = launcher.launch({"wl-copy"}, text);
    else if (launcher.isAvailable("xclip"))
        reachedDesktop_ = launcher.launch({"xclip", "-selection", "clipboard"}, text);
    else
        reachedDesktop_ = false;
}

void Pasteboard::resetForTesting() {
    string_.reset();
    changeCount_ = 0;
    reachedDesktop_ = false;
}

}  // namespace ui
