// Program entry of the application.
//
//   tunora_vantra [--headless] [--quick-action TYPE] [LINK]
//                 [--snapshot FILE.png] [--exit-after-first-frame] [--exit-when-idle]
//                 [--test-inspection] [--car]
//
// --car plugs a car in: its head unit opens as a second window beside the main one (mouse
// for touch, arrows and Enter for the knob, Backspace for back); closing it unplugs the car.
// --test-inspection (tests only) serves the windows' views and the idle state on the bus
// name beside the application entry, for tests that drive the running program.
//
// One application runs per session: a later start hands its link or quick action to the
// running one over D-Bus and exits, before it reads any setting or opens the store.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "av/Player.h"
#include "car/HeadUnitSimulator.h"
#include "car/TemplateApplicationScene.h"
#include "extension/SingleInstance.h"
#include "foundation/Bundle.h"
#include "foundation/FilePaths.h"
#include "foundation/HeapPolicy.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Trace.h"
#include "foundation/URL.h"
#include "net/SecretMasking.h"
#include "notify/UserNotificationCenter.h"
#include "playback/MediaControlsPublisher.h"
#include "playback/Player.h"
#include "shell/AppSettingsPage.h"
#include "shell/PermissionPrompts.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "ui/Application.h"
#include "ui/ApplicationShortcutItem.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/ViewInspector.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

volatile std::sig_atomic_t gStopRequested = 0;

struct Options {
    bool headless = false;
    bool exitWhenIdle = false;
    bool exitAfterFirstFrame = false;
    bool testInspection = false;
    bool car = false;
    std::string link, quickAction, snapshot;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless"))
            o.headless = true;
        else if (!std::strcmp(argv[i], "--exit-when-idle"))
            o.exitWhenIdle = true;
        else if (!std::strcmp(argv[i], "--exit-after-first-frame"))
            o.exitAfterFirstFrame = true;
        else if (!std::strcmp(argv[i], "--test-inspection"))
            o.testInspection = true;
        else if (!std::strcmp(argv[i], "--car"))
            o.car = true;
        else if (!std::strcmp(argv[i], "--quick-action") && i + 1 < argc)
            o.quickAction = argv[++i];
        else if (!std::strcmp(argv[i], "--snapshot") && i + 1 < argc)
            o.snapshot = argv[++i];
        else if (argv[i][0] != '-')
            o.link = argv[i];  // a link opened from the desktop
    }
    return o;
}

bool writePNG(ui::Window& window, const std::string& path) {
    window.layoutIfNeeded();
    auto image = ui::Renderer::snapshot(window);
    auto png = image ? image->pngData()
                     : foundation::Result<std::vector<std::uint8_t>>(
                           foundation::Error{"ui", 1, "nothing rendered"});
    if (!png) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
    return bool(out);
}

// The head unit's window: 800x480 points, beside the main window, not resizable.
std::unique_ptr<ui::WindowHost> openCarWindow(car::HeadUnitSimulator& unit) {
    ui::WindowHostOptions options;
    options.width = car::HeadUnitSimulator::kWidth;
    options.height = car::HeadUnitSimulator::kHeight;
    options.title = "Tunora Vantra Car";
    options.resizable = false;
    options.secondary = true;
    options.safeAreaInsets = {};
    auto host = std::make_unique<ui::WindowHost>(unit.window(), options);
    if (auto opened = host->open(); !opened) {
        std::fprintf(stderr, "The car window could not be opened: %s\n",
                     opened.error().message.c_str());
        return nullptr;
    }
    host->attachToRunLoop();
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    foundation::shareFewHeapArenas();  // before any thread allocates
    ui::WindowHost::setWindowClass();  // before any thread reads the environment
    const auto started = SteadyClock::now();
    foundation::trace::mark("main.start");
    const Options options = parse(argc, argv);

    // A later start forwards and exits before it touches settings or the store.
    extension::SingleInstance::Options instanceOptions;
    if (options.testInspection) {
        instanceOptions.inspectionDescribe = &ui::ViewInspector::describeWindows;
        instanceOptions.inspectionIdle = &ui::ViewInspector::isIdle;
        instanceOptions.inspectionInput = &ui::ViewInspector::inputTaken;
    }
    extension::SingleInstance instance(std::move(instanceOptions));
    if (instance.start() == extension::SingleInstance::Role::Secondary) {
        const auto st = !options.link.empty() ? extension::SingleInstance::forwardURL(options.link)
                        : !options.quickAction.empty()
                            ? extension::SingleInstance::forwardQuickAction(options.quickAction)
                            : extension::SingleInstance::forwardActivate();
        if (!st && st.error().code == extension::SingleInstance::kRefused)
            std::fprintf(stderr, "Tunora Vantra runs already and refused the %s: %s\n",
                         !options.link.empty() ? "link" : "quick action",
                         st.error().message.c_str());
        else if (!st)
            std::fprintf(stderr, "Tunora Vantra runs already but did not answer: %s\n",
                         st.error().message.c_str());
        else
            std::printf("Handed over to the running Tunora Vantra.\n");
        return st ? 0 : 1;
    }

    // No log line shows a URL's user information or an identifier in clear.
    foundation::log::setRedactor(net::maskedURLsInText);
    const foundation::Logger log("de.tunora.tunora", "General");
    auto& loop = foundation::RunLoop::main();
    foundation::RunLoop::handleSignals({SIGINT, SIGTERM}, &gStopRequested);

    const auto& bundle = foundation::Bundle::mainBundle();
    log.info("Launch: " + bundle.objectForInfoDictionaryKey("CFBundleName").string() + " " +
             bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").string() +
             (options.headless ? " (headless)" : ""));
    ui::Image::setResourceDirectories({bundle.resourcePath() + "/images"});

    auto delegate = tunora::TNRAppDelegate::sharedPointer();
    delegate->setStoreListener(
        [](tunora::TNRAppDelegate::StoreEvent event, const std::string& detail) {
            using E = tunora::TNRAppDelegate::StoreEvent;
            if (event == E::Replaced)
                std::fprintf(stderr,
                             "Tunora Vantra: the stored data could not be read and was moved "
                             "aside; starting with an empty store (%s)\n",
                             detail.c_str());
            else if (event == E::Unavailable)
                std::fprintf(stderr,
                             "Tunora Vantra: no data store could be opened; nothing will be "
                             "saved in this session (%s)\n",
                             detail.c_str());
        });
    auto& application = ui::Application::shared();
    application.setDelegate(delegate);

    // The running instance takes later starts' links and quick actions as the platform
    // hands them over: delivered, then the window comes forward and the app becomes active.
    std::unique_ptr<ui::WindowHost> host;
    auto reactivate = [&] {
        if (host) host->raise();
        if (application.applicationState() == ui::ApplicationState::Active)
            application.resignActive();
        application.becomeActive();
    };
    auto openLink = [&](const std::string& text) {
        foundation::trace::mark("link.open");
        log.info("Link received: " + text);
        if (auto url = foundation::URL::fromString(text)) delegate->openURL(&application, *url, {});
        // Brought forward in a later turn: a stream the link started (its preparation queued
        // on the main loop) connects first, instead of after the activation's work.
        loop.async([&] { reactivate(); });
    };
    instance.setOpenURLHandler(openLink);
    instance.setQuickActionHandler([&](const std::string& type) {
        log.info("Quick action received: " + type);
        application.performActionForShortcutItem(ui::ApplicationShortcutItem(type, type));
        reactivate();
    });
    instance.setActivateHandler(reactivate);

    foundation::Value launchOptions = foundation::Value::dictionary();
    if (!options.quickAction.empty())
        launchOptions.set(ui::Application::LaunchOptionsShortcutItemKey,
                          foundation::Value(options.quickAction));
    if (!options.link.empty())
        launchOptions.set(ui::Application::LaunchOptionsURLKey, foundation::Value(options.link));
    // A quick action runs inside the launch (which then answers no, so it is not delivered
    // again); a link is delivered after it.
    // The window comes up on the desktop when the launch makes it key and visible, with the
    // start-up screen as its first frame: the launch's later steps (the store, the services,
    // the tab bar) run while it is shown instead of before.
    bool hostTried = false;
    auto openHost = [&](const std::shared_ptr<ui::Window>& window) {
        if (options.headless || hostTried || !window) return;
        hostTried = true;
        // The window opens at the size it had when the program last ended.
        ui::WindowHostOptions hostOptions;
        std::error_code ec;
        std::filesystem::create_directories(foundation::paths::configDirectory(), ec);
        hostOptions.sizeFile = foundation::paths::configDirectory() + "/window-size";
        hostOptions.iconPath = bundle.resourcePath() + "/images/tunora-vantra.svg";
        host = std::make_unique<ui::WindowHost>(window, hostOptions);
        foundation::trace::mark("main.window-open");
        if (auto opened = host->open(); !opened) {
            std::fprintf(stderr, "No display (%s): running headless.\n",
                         opened.error().message.c_str());
            host.reset();
            return;
        }
        host->present();
    };
    ui::Window::setMadeKeyAndVisibleHandler([&](ui::Window& shown) {
        if (auto window = delegate->window(); window.get() == &shown) openHost(window);
    });
    foundation::trace::mark("main.finish-launching");
    application.finishLaunching(launchOptions);
    foundation::trace::mark("main.launched");
    ui::Window::setMadeKeyAndVisibleHandler(nullptr);
    // A notification answer that opens the application brings its window forward first.
    notify::UserNotificationCenter::currentNotificationCenter().setForegroundResponseHandler(
        reactivate);
    if (!options.link.empty())
        if (auto url = foundation::URL::fromString(options.link))
            delegate->openURL(&application, *url, {});

    auto window = delegate->window();
    if (!options.headless && window) {
        openHost(window);  // a launch that showed no window of its own
        if (host) {
            host->setCloseHandler([] { ui::Application::shared().requestTermination(); });
            host->attachToRunLoop();
            // A person at the window answers the permission questions.
            tunora::PermissionPrompts::install(window);
        }
    }
    if (window) tunora::AppSettingsPage::install(window);

    // The car, plugged in beside the main window.
    std::unique_ptr<car::HeadUnitSimulator> carUnit;
    std::unique_ptr<ui::WindowHost> carHost;
    if (options.car && host) {
        if (auto sceneDelegate = car::TemplateApplicationScene::makeDelegateForRole(
                car::TemplateApplicationScene::kSessionRole)) {
            carUnit = std::make_unique<car::HeadUnitSimulator>(std::move(sceneDelegate));
            carHost = openCarWindow(*carUnit);
            if (carHost) {
                carHost->setCloseHandler([&] {
                    // Unplugged: the host goes once its event handling has returned.
                    carUnit->disconnect();
                    carUnit->window()->setHidden(true);
                    loop.async([&] { carHost.reset(); });
                });
                carUnit->connect();
            }
        } else {
            std::fprintf(stderr, "No car scene is registered: the car is not plugged in.\n");
        }
    }
    // Without a window nothing reports focus: the application is active from launch until
    // it is stopped.
    if (!host) application.becomeActive();

    if (window) {
        window->layoutIfNeeded();
        loop.runUntilIdle();
        if (options.exitAfterFirstFrame) {
            // The first frame of the root tab bar, drawn as the window host would draw it.
            auto frame = ui::Renderer::snapshot(*window);
            const auto ms =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
            std::printf("First frame of the tab bar after %.1f ms (%dx%d)\n", ms,
                        frame ? frame->pixelWidth() : 0, frame ? frame->pixelHeight() : 0);
        }
        // The media framework starts beside the first screen rather than inside the first play.
        if (!options.exitWhenIdle && !options.exitAfterFirstFrame) av::Player::prepareEngine();
        if (!options.snapshot.empty()) {
            if (writePNG(*window, options.snapshot))
                std::printf("Snapshot written to %s\n", options.snapshot.c_str());
            else
                std::fprintf(stderr, "Snapshot could not be written to %s\n",
                             options.snapshot.c_str());
        }
    }

    // Media keys, panels and lock screens reach the player over the session bus.
    std::unique_ptr<tunora::MediaControlsPublisher> mediaControls;
    if (!options.exitWhenIdle && !options.exitAfterFirstFrame) {
        mediaControls = std::make_unique<tunora::MediaControlsPublisher>();
        mediaControls->service().setRaiseHandler(reactivate);
        mediaControls->service().setQuitHandler(
            [] { ui::Application::shared().requestTermination(); });
        mediaControls->service().setOpenUriHandler(openLink);
        if (auto started = mediaControls->start(tunora::Player::sharedInstance()); !started)
            log.info("No media controls on the desktop: " + started.error().message);
    }

    if (options.exitWhenIdle || options.exitAfterFirstFrame) {
        // Start-up requests finish before the program ends.
        delegate->waitForBackgroundWorkToSettle(60);
        loop.runUntilIdle();
    } else {
        application.runUntilTerminationRequested(loop, &gStopRequested);
    }
    if (carHost) carHost->detachFromRunLoop();
    if (carUnit) carUnit->disconnect();
    if (host) host->detachFromRunLoop();
    mediaControls.reset();
    // Terminate, then stop and join every worker before exit handlers.
    application.finishTermination(loop);
    std::printf("Tunora Vantra stopped.\n");
    // Everything is saved and every worker of ours is joined. Static destructors would now
    // race the threads of libraries we do not own (the media framework's streaming threads
    // call back into objects those destructors free), so the process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}
