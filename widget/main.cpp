// The widget process: hosts the home widget and the live-activity presentations, and meets
// the application only through the app-group folder and its single-instance entry.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "extension/WidgetHost.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "ui/WindowHost.h"
#include "widget/Widgets.h"

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

}  // namespace

int main(int argc, char** argv) {
    ui::WindowHost::setWindowClass();  // before any thread reads the environment
    bool headless = false;
    bool exitWhenRendered = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless"))
            headless = true;
        else if (!std::strcmp(argv[i], "--exit-when-rendered"))
            exitWhenRendered = true;
        else {
            std::fprintf(stderr, "usage: %s [--headless] [--exit-when-rendered]\n", argv[0]);
            return 2;
        }
    }
    auto& loop = foundation::RunLoop::main();
    foundation::RunLoop::handleSignals({SIGINT, SIGTERM}, &gStopRequested);

    extension::WidgetHost::Options options;
    options.headless = headless;
    options.watchFolder = true;
    extension::WidgetHost host(tunora::widget::Widgets::body(), options);
    if (auto st = host.start(); !st) {
        std::fprintf(stderr, "The widget host did not start: %s\n", st.error().message.c_str());
        return 1;
    }
    while (!gStopRequested) {
        // A stop signal wakes the loop: it sleeps until there is work.
        loop.runOnce(3600);
        if (exitWhenRendered && host.timelinesRendered() > 0) {
            loop.runUntilIdle();
            break;
        }
    }
    for (const auto& e : host.errors()) std::fprintf(stderr, "%s\n", e.c_str());
    return 0;
}
