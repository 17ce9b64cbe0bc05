/*
 * Runs the tracking-permission flow around the system prompt and reports its outcome to analytics,
 * attribution, the log and spoken feedback. Two entries lead to the prompt: a direct request, made
 * when no usable advertising identifier exists, and a preparatory screen shown while the status is
 * undetermined. Both share one step, which pauses in-app messages and resumes them in its
 * completion handler.
 */
#include "measurement/TNRTrackingPermission.h"

#include "foundation/Log.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/VantraOrAdsVC.h"
#include "services/Adjust.h"
#include "services/Airship.h"
#include "services/Analytics.h"
#include "services/IdentifierManager.h"
#include "services/InAppMessaging.h"
#include "services/TrackingManager.h"
#include "ui/Storyboard.h"

namespace tunora {

namespace {
constexpr const char* kFeedback = "TNRAnalyticsIDFAFeedback";
const foundation::Logger& tnrTrackingPermissionGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}
// In-app messages exist once the push provider has taken off.
void pauseInAppMessages(bool paused) {
    // A call made before take-off is dropped and not replayed later.
    if (services::Airship::isFlying()) services::Airship::shared().inAppMessaging().setPaused(paused);
}
void speak(const std::string& text) {
    TNRAnalyticsHelper::sharedInstance().speak(text, true, kFeedback);
}
}  // namespace

TNRTrackingPermission& TNRTrackingPermission::sharedInstance() {
    static TNRTrackingPermission instance;
    return instance;
}

// These short labels are also the values stored in the "idfa_status" user property, so renaming
// one changes the reported data.
std::string TNRTrackingPermission::labelForStatus(int status) {
    switch (status) {
    case 0: return "NotDetermined";
    case 1: return "Restricted";
    case 2: return "Denied";
    case 3: return "Authorized";
    default: return "n/a";
    }
}

std::string TNRTrackingPermission::logNameForStatus(int status) {
    switch (status) {
    case 0: return "ATTrackingManagerAuthorizationStatusNotDetermined";
    case 1: return "ATTrackingManagerAuthorizationStatusRestricted";
    case 2: return "ATTrackingManagerAuthorizationStatusDenied";
    case 3: return "ATTrackingManagerAuthorizationStatusAuthorized";
    default: return "no ATTrackingManagerAuthorizationStatus at all cannot happen";
    }
}

// Only the log line is redacted; the caller receives the full identifier and must not log it as it
// is.
std::string TNRTrackingPermission::idfa() {
    const std::string id = services::IdentifierManager::sharedManager().advertisingIdentifier();
    // The identifier is an advertising id: logged redacted, as the service clients do.
    tnrTrackingPermissionGeneralLog().debug("IDFA is " + services::redactedIdentifier(id));
    return id;
}

// Goes through idfa(), so each check also writes a log line.
bool TNRTrackingPermission::isIdfaNonZero() {
    return idfa() != services::IdentifierManager::ZeroIdentifier;
}

bool TNRTrackingPermission::isAdTrackingAuthorized() {
    return services::TrackingManager::trackingAuthorizationStatus() ==
           services::TrackingAuthorizationStatus::Authorized;
}

void TNRTrackingPermission::requestTrackingPermission() {
    if (isIdfaNonZero()) {
        tnrTrackingPermissionGeneralLog().debug(
            "IDFA is not Zero, not asking for tracking permission");
        speak("The I.D.F.A. is available.");
        return;
    }
    tnrTrackingPermissionGeneralLog().debug("IDFA is not available, asking for permission");
    // Raised before the prompt is requested, because the completion handler is what lowers it
    // again.
    setTrackingPermissionAlertIsActive(true);
    triggerATT();
}

void TNRTrackingPermission::triggerATT() {
    pauseInAppMessages(true);
    // Capturing this relies on the object outliving the prompt, which holds for the shared
    // instance, a function-local static.
    services::TrackingManager::requestTrackingAuthorizationWithCompletionHandler(
        [this](services::TrackingAuthorizationStatus answer) {
            services::Adjust::checkForNewAttStatus();
            // The comparisons below and both name functions rely on the enum's numbering, 0 to 3.
            // Denied and Authorized each log an event; the other answers appear only in the user
            // property, log and speech.
            const int status = static_cast<int>(answer);
            if (status == 2) services::Analytics::logEvent("idfa_denied");
            if (status == 3) services::Analytics::logEvent("idfa_authorized");
            tnrTrackingPermissionGeneralLog().debug("ATTrackingManagerAuthorizationStatus: " +
                                                    logNameForStatus(status));
            speak("The I.D.F.A. status is: " + labelForStatus(status));
            services::Analytics::setUserProperty(labelForStatus(status), "idfa_status");
            setTrackingPermissionAlertIsActive(false);
            pauseInAppMessages(false);
        });
}

void TNRTrackingPermission::showPreIdfaDialogue(
    const std::shared_ptr<ui::ViewController>& presenter) {
    if (services::TrackingManager::trackingAuthorizationStatus() !=
        services::TrackingAuthorizationStatus::NotDetermined) {
        speak("The I.D.F.A. status is already determined.");
        // With the status already settled the system shows no prompt and answers at once with the
        // stored choice, so this call only reports it again.
        triggerATT();
        return;
    }
    speak("The I.D.F.A. status is not yet determined.");
    VantraOrAdsVC::registerScene();
    auto board = ui::Storyboard::storyboardWithName("idfa");
    auto screen = board ? board->instantiateViewControllerWithIdentifier("VantraOrAds") : nullptr;
    if (!screen || !presenter) return;
    // Stops the user from swiping the sheet away, and has to be set before presenting.
    screen->setModalInPresentation(true);
    presenter->presentViewController(screen, true);
}

}  // namespace tunora
