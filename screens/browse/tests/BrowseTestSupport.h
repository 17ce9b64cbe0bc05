/*
 * Gives the browse tests a fixture that puts recorders and a window in place before a test and
 * takes them out after it. A test shows a controller, taps it through window touches, lets
 * `settle()` run the queued work and a layout pass, and then reads what the hub or the log
 * recorded. `show()` and `tap()` settle by themselves; after a save or a posted notification the
 * test calls `settle()` itself. Time stands still unless the clock is advanced, by
 * `settle(seconds)` or the short hold within a tap.
 */
#pragma once
// The browse screens in tests: a catalogue store on disk, the virtual clock, a hub that
// records its events, the debug log, and a window of phone size to show screens in and
// touch them.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../../../catalogue/tests/CatalogueTestSupport.h"
#include "../../../toolkit/tests/SnapshotCompare.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "screens/browse/BrowseScenes.h"
#include "screens/browse/SearchFilterSelection.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/View.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora::browsetest {

struct RecordedEvent {
    std::string name;
    foundation::Value parameters;
};

class RecordingHub : public testing::FakeAnalytics {
public:
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        events.push_back({std::string(name), parameters});
    }
    bool isDebugRunOrTestDevice() override { return testDevice; }
    // Copies in the order they were logged; empty when no event has that name.
    std::vector<RecordedEvent> named(const std::string& name) const {
        std::vector<RecordedEvent> out;
        for (const auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::vector<RecordedEvent> events;
    bool testDevice = false;
};

// The toasts the pages ask the application delegate for, whichever form they use.
class ToastRecorder : public testing::FakeAppDelegate {
public:
    struct Toast {
        std::string title, message;
        int duration = 0;
        bool hidesPrevious = true, hasImage = false;
        int position = -1;  // 0 top, 1 bottom, else the centre
    };
    void showToast(std::string_view message, double duration, std::string_view title, bool hide,
                   int position) override {
        // The forms without an image or without hide and position are stored with false, true and
        // -1 in their place; the duration loses its fraction, 2.5 becoming 2.
        toasts.push_back(
            {std::string(title), std::string(message), int(duration), hide, false, position});
    }
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image, bool hide, int position) override {
        toasts.push_back({std::string(title), std::string(message), int(duration), hide,
                          image != nullptr, position});
    }
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image) override {
        toasts.push_back(
            {std::string(title), std::string(message), int(duration), true, image != nullptr, -1});
    }
    std::vector<Toast> toasts;
};

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

class BrowseTest : public testing::CatalogueTest {
protected:
    void SetUp() override {
        testing::CatalogueTest::SetUp();
        hub = std::make_shared<RecordingHub>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        BrowseScenes::registerScenes();
        clearKeys();
        // Level and sink are set before the window appears, so its first layout is logged too. The
        // sink captures this fixture and has to be gone before the fixture is.
        foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
        foundation::log::setSink([this](foundation::LogLevel, std::string_view, std::string_view,
                                        std::string_view message) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.emplace_back(message);
        });
        root = std::make_shared<ui::ViewController>();
        window = ui::Window::create({0, 0, 375, 667});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        // The pages go first, while the log sink and the store they may still use are in place;
        // the base fixture comes last.
        window->setRootViewController(nullptr);
        settle();
        window.reset();
        root.reset();
        foundation::log::setSink({});
        foundation::log::setMinimumLevel(foundation::LogLevel::Info);
        clearKeys();
        ui::Image::setResourceDirectories({});
        testing::CatalogueTest::TearDown();
    }
    // Run before and after a test, as the defaults are shared by the whole process. A key not
    // named here has to be removed by the test that sets it.
    static void clearKeys() {
        for (const char* key :
             {SearchFilterSelection::kTimeRow, SearchFilterSelection::kTimeStamp,
              SearchFilterSelection::kTimeDifference, SearchFilterSelection::kFromDate,
              SearchFilterSelection::kLanguages, SearchFilterSelection::kLanguagesString,
              SearchFilterSelection::kDateRows, "RecentSearchTerms", "SearchScope",
              "TNRSearchTypingDelayMilliseconds", "TNRPopularSearchTerms", "SearchFilterLanguages",
              "podcastLanguages", "TNRUseTestTags", "TNRUsePrebidDebug"})
            defaults().removeObjectForKey(key);
    }
    void settle(double seconds = 0) {
        // Queued work runs before the clock moves, so the timers it starts count within `seconds`;
        // what those timers queue runs next, and layout comes last to take in all changes. With 0
        // the clock stays put.
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        if (window) window->layoutIfNeeded();
    }
    // Shows a controller as the window's root content (full size) and lets it appear.
    void show(const ui::ViewController::Ptr& vc) {
        // The frame is set before the view joins the tree, so the first layout has the final size.
        // Earlier controllers are not removed: a test that shows several takes each out itself.
        root->addChildViewController(vc);
        vc->view()->setFrame(root->view()->bounds());
        root->view()->addSubview(vc->view());
        vc->didMoveToParentViewController(root.get());
        settle();
    }
    // A finger's tap on the centre of `view`.
    void tap(const ui::View& view) {
        auto b = view.bounds();
        tapAt(view.convertPointToView({b.midX(), b.midY()}, nullptr));
    }
    void tapAt(ui::Point p) {
        window->sendTouch(1, ui::TouchPhase::Began, p);
        // The finger rests for 0.05 s of virtual time between the two phases, so timers due within
        // the hold can run.
        foundation::RunLoop::main().advance(0.05);
        window->sendTouch(1, ui::TouchPhase::Ended, p);
        settle();
    }
    // The window as a person sees it, written to the test's binary folder.
    // Renders the window, writes it as "<name>.png" beside the test binary and compares it
    // with the reviewed "fixtures/<name>_reference.png".
    std::string snapshot(const std::string& name) {
        window->layoutIfNeeded();
        auto image = ui::Renderer::snapshot(*window, 1);
        if (!image) {
            ADD_FAILURE() << "no rendering of " << name;
            return "";
        }
        // Compared before it is written, and a mismatch does not stop the writing, so the new
        // image is there to look at.
        testing::expectMatchesReference(*image, name);
        auto png = image->pngData();
        if (!png.ok()) return "";
        const std::string path = std::string(TEST_BINARY_DIR) + "/" + name + ".png";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
        return path;
    }
    // A copy, so callers can walk the lines without the lock while other threads go on logging.
    std::vector<std::string> logged() {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines;
    }
    // Under the lock: the network's threads log while a test clears.
    void clearLogged() {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    bool loggedLine(const std::string& line) {
        for (const auto& l : logged())
            if (l == line) return true;
        return false;
    }

    std::shared_ptr<RecordingHub> hub;
    ui::ViewController::Ptr root;
    ui::Window::Ptr window;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace tunora::browsetest
