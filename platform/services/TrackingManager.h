#pragma once
// The system's tracking authorisation: four states, a request that shows the system's
// prompt (a view-layer screen) while the state is not determined, and the answer kept
// between runs in the system's record.
#include <functional>
#include <memory>
#include <string>

#include "services/CallLog.h"

namespace ui {
class ViewController;
}

namespace services {

enum class TrackingAuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3
};

class TrackingManager {
public:
    using Completion = std::function<void(TrackingAuthorizationStatus)>;
    // Shows the prompt; the system host (or a test) decides where.
    using Presenter = std::function<void(std::shared_ptr<ui::ViewController>)>;

    static TrackingAuthorizationStatus trackingAuthorizationStatus();
    // Not determined: shows the prompt and completes with the person's answer. Otherwise
    // completes with the recorded status without showing anything. The completion runs on
    // the main run loop. Without a presenter nothing can be asked: the status stays.
    static void requestTrackingAuthorizationWithCompletionHandler(Completion completion);

    static void setPresenter(Presenter presenter);
    // The explanation the prompt shows (the application's usage description).
    static void setUsageDescription(std::string text);
    static std::string usageDescription();
    static std::string applicationName();
    static void setApplicationName(std::string name);

    // The system record: a file; empty means <config home>/system/tracking.json.
    static void setRecordPathForTesting(std::string path);
    // What the system's settings would do: set the status directly.
    static void setStatus(TrackingAuthorizationStatus status);

    static CallLog& callLog();
};

// "NotDetermined", "Restricted", "Denied", "Authorized".
std::string trackingAuthorizationStatusName(TrackingAuthorizationStatus status);

}  // namespace services
