// Program entry of the application.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "catalogue/EntityManager.h"
#include "extension/SingleInstance.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Application.h"

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

void requestStop(int) { gStopRequested = 1; }

// Ends the catalogue before main returns: its contexts finish what is queued and their
// worker threads are joined, so no worker runs while exit handlers destroy statics. Queued
// work may need the main thread, so the loop keeps turning meanwhile.
void shutDown(foundation::RunLoop& loop) {
    std::shared_ptr<tunora::EntityManager> manager = tunora::EntityManager::releaseSharedInstance();
    if (!manager) return;
    std::weak_ptr<tunora::EntityManager> watched = manager;
    std::atomic<bool> released{false};
    std::thread ender([&] {
        manager.reset();
        released = true;
    });
    loop.runUntil([&] { return released.load() && watched.expired(); }, 30);
    ender.join();
    if (!watched.expired())
        foundation::Logger("de.tunora.tunora", "General")
            .error("Shutdown: catalogue work still running after 30 s");
}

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
    shutDown(loop);
    std::printf("Tunora Vantra stopped.\n");
    return 0;
}
