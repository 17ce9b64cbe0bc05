/*
 * Gives each test fresh global state and takes it away again afterwards. SetUp points the file
 * root at a temporary folder, empties the standard defaults, configures analytics and installs the
 * recording delegate and a hub as shared instances. A test then acts through the hub, calls
 * drain() so that queued work arrives, and reads the outcome from sentEvents() or the delegate's
 * toasts. A derived fixture that overrides SetUp or TearDown has to call the base version, since
 * the shared instances are set and cleared there.
 */
#pragma once
// A measurement hub of its own per test (test device or not), a temporary home, the virtual
// clock, the analytics client writing into the home, and an application delegate that
// records toasts.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/Analytics.h"
#include "shell/TNRAppDelegate.h"
#include "testsupport/TempDir.h"

namespace tunora::measurementtest {

class RecordingAppDelegate : public TNRAppDelegate {
public:
    void showToast(std::string_view message, double duration, std::string_view title,
                   std::shared_ptr<ui::Image> image) override {
        // Guards the list against toasts reported from several threads. The image is reduced to a
        // flag, so a test can tell whether there was one without keeping it alive.
        std::lock_guard<std::mutex> lock(mutex);
        toasts.push_back({std::string(title), std::string(message), duration, image != nullptr});
    }
    struct Toast {
        std::string title, message;
        double duration;
        bool hasImage;
    };
    std::mutex mutex;
    std::vector<Toast> toasts;
};

inline foundation::UserDefaults& defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

class MeasurementTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(home.path());
        // The standard defaults outlive a test when several run in one process.
        const foundation::Value stored = defaults().persistentDomain();
        // Walks the value fetched beforehand and removes the keys one by one from the live
        // defaults. Without this, a consent flag or an interest list from an earlier test would
        // decide the outcome of the next one.
        if (const auto* d = stored.ifDictionary())
            for (const auto& [key, value] : *d) defaults().removeObjectForKey(key);
        services::Analytics::resetForTesting();
        services::AnalyticsSettings settings;
        settings.dataFolder = home.file("analytics");
        services::Analytics::configure(settings);
        delegate = std::make_shared<RecordingAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        // Comes last, so that the hub is built when the root, the defaults, analytics and the
        // delegate are already in place.
        useHub(true);
    }
    void TearDown() override {
        // Has to come first: queued work may still use the shared hub, the delegate and the
        // analytics folder, all of which are taken away below.
        drain();
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        services::Analytics::resetForTesting();
        foundation::paths::setRootForTesting({});
    }

    // May be called again within a test to switch the device kind. The member and the shared
    // instance then change together, and drain() waits for the queues of the new hub only.
    void useHub(bool testDevice) {
        TNRAnalyticsHelper::Options options;
        options.testDevice = testDevice;
        options.debugRun = false;
        hub = std::make_shared<TNRAnalyticsHelper>(options);
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
    }

    // Lets the hub's queues and the main loop finish what was reported.
    void drain() {
        // One round is not enough when a queue's work posts to the main loop and that in turn
        // queues more. Three rounds let such work pass back and forth.
        for (int i = 0; i < 3; ++i) {
            hub->firebaseQueue().waitUntilAllOperationsAreFinished();
            hub->ivwQueue().waitUntilAllOperationsAreFinished();
            foundation::RunLoop::main().runUntilIdle();
        }
    }

    // Events the analytics client accepted (not dropped), in order.
    std::vector<std::pair<std::string, foundation::Value>> sentEvents() {
        std::vector<std::pair<std::string, foundation::Value>> out;
        for (const auto& e : services::Analytics::callLog().entries())
            if (e.name == "logEvent" && !e.arguments.contains("dropped"))
                out.emplace_back(e.arguments["name"].string(), e.arguments["parameters"]);
        return out;
    }
    std::vector<std::string> sentEventNames() {
        std::vector<std::string> out;
        for (const auto& [name, _] : sentEvents()) out.push_back(name);
        return out;
    }
    void setConsent(bool allowed) {
        defaults().setBool(allowed, "CmpAllowsGoogleAdvertisingProducts");
    }

    // Declared first and therefore destroyed last, after the hub and the delegate that may still
    // refer to files in it.
    testsupport::TempDir home;
    std::shared_ptr<RecordingAppDelegate> delegate;
    std::shared_ptr<TNRAnalyticsHelper> hub;
};

}  // namespace tunora::measurementtest
