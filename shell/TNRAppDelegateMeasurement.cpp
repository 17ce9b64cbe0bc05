// The application delegate's measurement part: consent accessors, the analytics client's
// set-up at launch and the analytics user properties.
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/Analytics.h"
#include "services/Crashlytics.h"
#include "shell/TNRAppDelegate.h"
#include "ui/Image.h"

namespace tunora {
namespace {

foundation::UserDefaults& tnrAppDelegateMeasurementDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// The logger is a function-local static, built on the first call and shared by later ones, so the
// returned reference stays valid after the call.
const foundation::Logger& tnrAppDelegateMeasurementLog() {
    static const foundation::Logger logger("de.tunora.tunora", "General");
    return logger;
}

std::string tnrAppDelegateMeasurementYesNo(bool on) { return on ? "yes" : "no"; }

}  // namespace

bool TNRAppDelegate::cmpAllowsGoogleAdvertisingProducts() {
    return tnrAppDelegateMeasurementDefaults().boolForKey("CmpAllowsGoogleAdvertisingProducts");
}

bool TNRAppDelegate::cmpActive() {
    return tnrAppDelegateMeasurementDefaults().boolForKey("TNRCmpActive");
}

// Without the advertising consent nothing below runs, and that includes the test device property
// sent by the last call. The yes/no properties are read from the defaults on each call, so a
// changed setting reaches the analytics client with the next call.
void TNRAppDelegate::updateFirebaseUserProperties() {
    if (!cmpAllowsGoogleAdvertisingProducts()) return;
    using services::Analytics;
    auto& d = tnrAppDelegateMeasurementDefaults();
    Analytics::setUserProperty(tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRAutoPlay")),
                               "auto_play_on");
    Analytics::setUserProperty(tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRAutoDelete")),
                               "auto_delete_on");
    Analytics::setUserProperty(tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRCarUser")),
                               "car_user");
    Analytics::setUserProperty(tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRPushOptIn")),
                               "push_opt_in");
    Analytics::setUserProperty(
        tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRStreamingViaWiFiOnlySwitch")),
        "wifi_streaming_only");
    Analytics::setUserProperty(
        tnrAppDelegateMeasurementYesNo(d.boolForKey("TNRDownloadViaWiFiOnlySwitch")),
        "wifi_download_only");
    // The widget writes the date it was last shown; within 120 s either way it is installed.
    const foundation::Value used = sharedDefaults()->objectForKey("HomeWidgetUsed");
    // Stays false when the key is missing or holds something other than a date, and the property
    // is then sent as "no".
    bool installed = false;
    if (used.isDate()) {
        // The difference is negative for a date in the past, hence the absolute value: shown 90 s
        // ago gives -90 and counts as installed, while exactly 120 s does not.
        const double apart = used.date().timeIntervalSinceDate(foundation::Clock::current().now());
        installed = std::fabs(apart) < 120;
    }
    Analytics::setUserProperty(tnrAppDelegateMeasurementYesNo(installed), "home_widget_installed");
    updateRemoteConfigTestDeviceStatus();
}

// Off a test device the property is passed without a value instead of a "no", unlike the yes/no
// properties above.
void TNRAppDelegate::updateRemoteConfigTestDeviceStatus() {
    if (TNRAnalyticsHelper::sharedInstance().isTestDevice())
        services::Analytics::setUserProperty(std::string("TestDevice"), "Test");
    else
        services::Analytics::setUserProperty(std::nullopt, "Test");
}

void TNRAppDelegate::enableFirebaseDebugModeOnlyOnTestDevices() {
    // The stored switch counts only on a debug run or test device. The result is written back, so
    // a switch left on in the defaults of another device is turned off here.
    const bool on = TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice() &&
                    tnrAppDelegateMeasurementDefaults().boolForKey("TNRFirebaseDebug");
    tnrAppDelegateMeasurementDefaults().setBool(on, "TNRFirebaseDebug");
    // Keeps the value that applied at this call under a second key, so a later change of the
    // switch can be told from what was in force.
    tnrAppDelegateMeasurementDefaults().setBool(on, "TNRFirebaseDebugWasSetOnAppStart");
    auto& process = foundation::ProcessInfo::processInfo();
    // This is a copy, so the additions take effect only through setArguments below.
    // configureFirebase hands the process arguments to the client, which means this method has to
    // run before it for the flag to arrive. Each call appends another pair.
    auto arguments = process.arguments();
    arguments.push_back(on ? "-FIRDebugEnabled" : "-FIRDebugDisabled");
    arguments.push_back("1");
    process.setArguments(std::move(arguments));
}

void TNRAppDelegate::markCrashlogsForTestDevices() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    auto& crashlytics = services::Crashlytics::crashlytics();
    // The user ID is set for debug runs only, whereas the TestDevice value is written in both
    // cases, as true or false.
    if (hub.isDebugRun()) crashlytics.setUserID("DebugUser");
    crashlytics.setCustomValue(foundation::Value(hub.isTestDevice()), "TestDevice");
}

void TNRAppDelegate::configureFirebase() {
    // With the consent platform in use nothing leaves before the listener's answer is known
    // (kept from an earlier run, or given in this one).
    services::AnalyticsSettings settings;
    settings.waitForConsent = cmpActive();
    services::Analytics::configure(settings, foundation::ProcessInfo::processInfo().arguments());
    // Comes after configure, because the property goes to the client that call sets up.
    updateRemoteConfigTestDeviceStatus();
    tnrAppDelegateMeasurementLog().debug("Analytics configured");
}

}  // namespace tunora
