// Program entry of the application.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "catalogue/EntityManager.h"
#include "extension/SingleInstance.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Application.h"

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void requestStop(int) { gStopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool once = false;
    std::string link, quickAction;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
        else if (!std::strcmp(argv[i], "--exit-when-idle")) once = true;
        else if (!std::strcmp(argv[i], "--quick-action") && i + 1 < argc) quickAction = argv[++i];
        else if (argv[i][0] != '-') link = argv[i];  // a link opened from the desktop
    }
    // One application per session: a later start hands its link or quick action over.
    extension::SingleInstance instance;
    if (!headless && instance.start() == extension::SingleInstance::Role::Secondary) {
        const auto st = !link.empty()          ? extension::SingleInstance::forwardURL(link)
                        : !quickAction.empty() ? extension::SingleInstance::forwardQuickAction(quickAction)
                                               : extension::SingleInstance::forwardActivate();
        if (!st) std::fprintf(stderr, "Tunora Vantra runs already but did not answer: %s\n",
                              st.error().message.c_str());
        return st ? 0 : 1;
    }
    // STAND-IN until the application delegate's link and quick-action entries are built:
    // what arrives is logged.
    const foundation::Logger entryLog("de.tunora.tunora", "General");
    instance.setOpenURLHandler([&](const std::string& u) { entryLog.info("Link received: " + u); });
    instance.setQuickActionHandler(
        [&](const std::string& a) { entryLog.info("Quick action received: " + a); });
    if (!link.empty()) entryLog.info("Started with link: " + link);
    if (!quickAction.empty()) entryLog.info("Started with quick action: " + quickAction);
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
    foundation::Shutdown::run(loop);  // stops and joins every worker before exit handlers
    std::printf("Tunora Vantra stopped.\n");
    return 0;
}
