// Program entry of the application.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Application.h"

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void requestStop(int) { gStopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
        if (!std::strcmp(argv[i], "--exit-when-idle")) once = true;
    }
    auto& loop = foundation::RunLoop::main();
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    const auto& bundle = foundation::Bundle::mainBundle();
    foundation::Logger("de.tunora.tunora", "General")
        .info("Launch: " + bundle.objectForInfoDictionaryKey("CFBundleName").string() + " " +
              bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").string() +
              (headless ? " (headless)" : ""));

    // The store stack, and the catalogue's singleton created here on the main thread so
    // that no first use from a worker thread has to wait for the main thread.
    tunora::TNRAppDelegate::sharedInstance().setupPersistentStoreCoordinator();
    tunora::EntityManager::sharedInstance();

    // Without a window nothing reports focus: the application is active from launch until
    // it is stopped.
    auto& application = ui::Application::shared();
    application.finishLaunching();
    application.becomeActive();

    // Screens are not built yet: the loop runs until interrupted (or once with --exit-when-idle).
    if (once) {
        loop.runUntilIdle();
    } else {
        while (!gStopRequested) loop.runOnce(0.25);
    }
    application.terminate();
    loop.runUntilIdle();
    std::printf("Tunora Vantra stopped.\n");
    return 0;
}
