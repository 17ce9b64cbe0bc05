#pragma once
// The system's tracking permission: asked when the advertising identifier is not
// available, with in-app messages paused while the prompt is up; the answer goes to
// analytics and attribution. The pre-screen (VantraOrAdsVC) explains the request first;
// no flow presents it today, both moments that ask go straight to the request.
#include <atomic>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace tunora {

class TNRTrackingPermission {
public:
    static TNRTrackingPermission& sharedInstance();

    // Asks unless the advertising identifier is already there (main thread).
    void requestTrackingPermission();
    // Pauses in-app messages and asks the system; handles the answer.
    void triggerATT();
    // The pre-screen while the status is not determined, else straight to the prompt.
    // `presenter` is the root tab bar's selected screen.
    void showPreIdfaDialogue(const std::shared_ptr<ui::ViewController>& presenter);

    bool isIdfaNonZero();
    std::string idfa();
    bool isAdTrackingAuthorized();
    bool trackingPermissionAlertIsActive() const { return alertActive_; }
    void setTrackingPermissionAlertIsActive(bool active) { alertActive_ = active; }

    // Label and log name of a status (0..3; anything else "n/a").
    static std::string labelForStatus(int status);
    static std::string logNameForStatus(int status);

private:
    std::atomic<bool> alertActive_{false};
};

}  // namespace tunora
