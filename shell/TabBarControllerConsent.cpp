// The consent part of the root tab bar: configures the consent platform, asks for the
// first layer or opens the privacy manager, presents its screens, maps its answer to the
// CmpAllows* flags and applies them to the outside clients. Main thread only.
#include <algorithm>
#include <mutex>

#include "backend/RemoteConfigIngest.h"
#include "catalogue/EntityManager.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRTrackingPermission.h"
#include "services/Airship.h"
#include "services/AirshipFeatures.h"
#include "services/Analytics.h"
#include "services/ConsentAction.h"
#include "services/ConsentConfiguration.h"
#include "services/ConsentDelegate.h"
#include "services/ConsentManager.h"
#include "services/ConsentUserData.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "ui/ViewController.h"

namespace tunora {
namespace {

using foundation::Value;

// Keys for the vendorGrants lookup in handleConsent. They are compared as whole strings, and a
// vendor the answer does not list counts as not granted.
constexpr const char* kVendorPushProvider = "6061aec5b5389c56c59ea31d";
constexpr const char* kVendorGoogle = "5f1aada6b8e05c306c0597d7";
constexpr const char* kVendorIvw = "5e68dc0169966540e454d972";
constexpr const char* kVendorAdjust = "5f1b2fbeb8e05c306d7249ec";
// Both categories have to be accepted for the answer to allow the IDFA; one of them is not enough.
constexpr const char* kCategoryIdfaA = "5eccb76b7c6dbf71ac363904";
constexpr const char* kCategoryIdfaB = "5eccb76b7c6dbf71ac36381f";
constexpr const char* kFeedback = "TNRAnalyticsCMPFeedback";

const foundation::Logger& cmpLog() {
    static const foundation::Logger log("de.tunora.tunora", "CMP");
    return log;
}

foundation::UserDefaults& tabBarControllerConsentDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

void speak(const std::string& text) {
    TNRAnalyticsHelper::sharedInstance().speak(text, true, kFeedback);
}

std::string tabBarControllerConsentYesNo(bool on) { return on ? "YES" : "NO"; }

// The publisher's identities at the consent platform: settings, with the development
// values standing in.
struct Identity {
    std::string propertyName;
    long long accountId;
    long long propertyId;
    std::string pmIdFirstLayer;
    std::string pmIdSettings;
};

Identity identity(bool demo) {
    auto& d = tabBarControllerConsentDefaults();
    auto text = [&](const char* key, const char* fallback) {
        auto v = d.stringForKey(key);
        return v && !v->empty() ? *v : std::string(fallback);
    };
    // integerForKey gives 0 for a missing key, and zero or negative ids are not accepted, so such
    // values take the fallback: with nothing stored the regular account id is 1234, with 77 stored
    // it is 77.
    auto number = [&](const char* key, long long fallback) {
        const long long v = d.integerForKey(key);
        return v > 0 ? v : fallback;
    };
    if (demo) {
        const std::string pm = text("TNRCmpDemoPmId", "1000001");
        return {text("TNRCmpDemoPropertyName", "demo.tunora.app"),
                number("TNRCmpDemoAccountId", 22), number("TNRCmpDemoPropertyId", 16893), pm, pm};
    }
    return {text("TNRCmpPropertyName", "app.tunora.vantra"), number("TNRCmpAccountId", 1234),
            number("TNRCmpPropertyId", 5678), text("TNRCmpPmIdFirstLayer", "100001"),
            text("TNRCmpPmIdSettings", "100002")};
}

// Goes through the user's languages in order of preference and takes the first one listed here,
// comparing just the part before the hyphen. With "pt-BR", "fr-CA", "en" the first has no match
// and the second is cut to "fr", so the result is French; a list without a match gives English.
services::MessageLanguage messageLanguage() {
    for (const auto& language : foundation::Locale::preferredLanguages()) {
        const std::string base = language.substr(0, language.find('-'));
        if (base == "de") return services::MessageLanguage::German;
        if (base == "it") return services::MessageLanguage::Italian;
        if (base == "es") return services::MessageLanguage::Spanish;
        if (base == "fr") return services::MessageLanguage::French;
        if (base == "en") return services::MessageLanguage::English;
    }
    return services::MessageLanguage::English;
}

}  // namespace

// The consent state and the platform's delegate (the tab bar owns it; the manager holds it
// weakly, so a gone tab bar is never called).
struct TabBarController::Consent : services::ConsentDelegate {
    explicit Consent(TabBarController& owner) : owner(owner) {}

    // A plain reference: it is valid as long as the tab bar that owns this object through
    // consent_, so nothing should hold this object beyond the tab bar's life.
    TabBarController& owner;
    std::shared_ptr<services::ConsentManager> manager;
    Identity id{};
    // 1 for the public environment, 0 for staging, as configureConsentVC() sets it.
    int env = 1;
    std::weak_ptr<ui::ViewController> presented;
    // Which of the two screens was asked for last: true for the first layer, false for the privacy
    // manager. handleConsent() reads it to decide whether the first layer follows.
    bool firstLayer = false;

    void onSPUIReady(std::shared_ptr<ui::ViewController> controller) override {
        cmpLog().debug("Consent GDPR UI will show");
        speak("SourcePoint consent alert will show");
        if (auto previous = presented.lock())
            previous->dismissViewControllerAnimated(true, [] {
                cmpLog().debug("Previous Consent GDPR UI dismissed before showing new version");
            });
        presented = controller;
        controller->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        // In-app messages are paused once the screen is up, so that they don't cover it, and
        // resumed in onSPUIFinished. Airship::shared() may be used only after take-off, hence the
        // isFlying() check.
        owner.presentViewController(controller, true, [] {
            if (services::Airship::isFlying())
                services::Airship::shared().inAppMessaging().setPaused(true);
        });
    }

    void onSPUIFinished(std::shared_ptr<ui::ViewController> controller) override {
        cmpLog().debug("SP Consent UI is finished and can be dismissed");
        // Runs after the dismissal, or at once when the controller is missing or not on screen, so
        // that messages resume and onboarding gets its turn in both cases. Onboarding comes last,
        // when the consent screen is out of its way.
        auto done = [this] {
            if (services::Airship::isFlying())
                services::Airship::shared().inAppMessaging().setPaused(false);
            presented.reset();
            RemoteConfigIngest::sharedInstance().showOnboarding();
        };
        if (controller && controller->presentingViewController())
            controller->dismissViewControllerAnimated(true, done);
        else
            done();
    }

    void onAction(const services::ConsentAction& action,
                  std::shared_ptr<ui::ViewController>) override {
        cmpLog().debug("onAction: " + action.description());
        // Accepting everything is what leads on to the tracking permission request; other actions
        // are just logged, and the consent itself arrives through onConsentReady.
        if (action.type != services::ConsentActionType::AcceptAll) return;
        cmpLog().debug("User accepted all tracking");
        TNRAnalyticsHelper::sharedInstance().logTapButtonName(
            std::string("vantra_cmp_accept_tracking"));
        requestTrackingPermission();
    }

    // This callback and onSPFinished both hand their data to handleConsent(), so that method has
    // to cope with getting the same answer twice.
    void onConsentReady(const services::ConsentUserData& userData) override {
        speak("Consent is ready");
        owner.handleConsent(userData);
    }

    void onSPFinished(const services::ConsentUserData& userData) override {
        cmpLog().debug("SDK is done, no more messages to be displayed");
        owner.handleConsent(userData);
    }

    // An error changes none of the CmpAllows* flags: the values stored before stay in force.
    void onError(const foundation::Error& error) override {
        cmpLog().debug("Something went wrong: " + error.description());
        speak("SourcePoint run into a consent error: " + error.description());
    }

    static void requestTrackingPermission();
};

// Created on first use. The const getters at the end of the file read consent_ directly instead,
// so asking for a value does not create the state.
std::shared_ptr<TabBarController::Consent> TabBarController::consent() {
    if (!consent_) consent_ = std::make_shared<Consent>(*this);
    return consent_;
}

// Builds a new manager from the current settings on every call, so changed ids and demo or staging
// switches take effect with the next request. Callers have to check c->manager afterwards, as a
// refused property name leaves it null.
void TabBarController::configureConsentVC() {
    auto c = consent();
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    const bool demo = tabBarControllerConsentDefaults().boolForKey("TNRUseCMPDemo");
    bool staging = tabBarControllerConsentDefaults().boolForKey("TNRUseCMPStaging");
    // A first-time user on a test device is moved to staging. The switch is also written to the
    // defaults, so later configurations stay on staging after the first-time flag is gone.
    if (hub.isDebugRunOrTestDevice() &&
        tabBarControllerConsentDefaults().boolForKey("TNRFirstTimeUser")) {
        tabBarControllerConsentDefaults().setBool(true, "TNRUseCMPStaging");
        staging = true;
    }
    c->id = identity(demo);
    c->env = staging ? 0 : 1;

    services::Campaign campaign;
    campaign.groupPmId = c->id.pmIdFirstLayer;
    campaign.transitionCCPAAuth = 2;
    campaign.supportLegacyUSPString = 2;
    const std::string details = "- Account Id: " + std::to_string(c->id.accountId) +
                                "\r\n- Property Id:" + std::to_string(c->id.propertyId) +
                                "\r\n- Property Name: " + c->id.propertyName +
                                "\r\n- PM Id First Layer: " + c->id.pmIdFirstLayer +
                                "\r\n- PM Id Settings: " + c->id.pmIdSettings +
                                "\r\n- Environment: " + (staging ? "Staging" : "Public") +
                                "\r\n- Targeting Params: {}";
    if (hub.isDebugRunOrTestDevice())
        TNRAppDelegate::sharedInstance().showToast(details, 10, "Configuring Consent VC", nullptr);
    cmpLog().debug(details);

    auto name = services::PropertyName::create(c->id.propertyName);
    if (!name) {
        cmpLog().error("Consent property name refused: " + c->id.propertyName);
        c->manager.reset();
        return;
    }
    services::Campaigns campaigns;
    campaigns.gdpr = campaign;
    campaigns.environment = staging ? services::CampaignEnv::Stage : services::CampaignEnv::Public;
    c->manager =
        services::ConsentManager::create(c->id.accountId, c->id.propertyId, name.value(), campaigns,
                                         services::MessageLanguage::BrowserDefault, c);
    c->manager->setMessageLanguage(messageLanguage());
}

void TabBarController::requestConsentIfCmpActive() {
    if (!TNRAppDelegate::sharedInstance().cmpActive()) {
        cmpLog().debug("Consent not active, skipping consent request");
        return;
    }
    cmpLog().debug("Consent is active, loading consent message");
    configureConsentVC();
    auto c = consent();
    if (!c->manager) {
        speak("The SourcePoint consent controller is not available");
        return;
    }
    speak("Loading SourcePoint consent message ");
    // Set before loading, because the callbacks that follow the load end in handleConsent(), which
    // reads it.
    c->firstLayer = true;
    c->manager->loadMessage();
}

void TabBarController::loadPrivacyManagerIfCmpActive() {
    if (!TNRAppDelegate::sharedInstance().cmpActive()) {
        cmpLog().debug("Consent not active, skipping privacy manager request");
        return;
    }
    configureConsentVC();
    auto c = consent();
    if (!c->manager) return;
    // Marks the coming answer as one from the privacy manager, after which handleConsent() has the
    // first layer asked for again if needed.
    c->firstLayer = false;
    c->manager->loadGDPRPrivacyManager(c->id.pmIdSettings);
}

// Turns an answer of the platform into stored flags and then has the clients read them. The order
// matters: the old tracking flag is read first, the new flags are written next, and
// configureCustomVendors() comes after that because its steps take their input from the defaults,
// not from userData.
void TabBarController::handleConsent(const services::ConsentUserData& userData) {
    speak("Consent is ready");
    cmpLog().debug("onConsentReady");
    cmpLog().debug("GDPR Applies: " +
                   tabBarControllerConsentYesNo(userData.gdpr && userData.gdpr->applies));
    cmpLog().debug("SPUserData: " + userData.description());

    const services::GDPRConsent gdpr = userData.gdpr.value_or(services::GDPRConsent{});
    // A status that is unset counts as denied; it takes an explicit Granted to grant.
    auto status = [](const std::optional<services::ConsentModeStatus>& s) {
        return std::string(s && *s == services::ConsentModeStatus::Granted
                               ? services::Analytics::ConsentStatusGranted
                               : services::Analytics::ConsentStatusDenied);
    };
    services::Analytics::setConsent(
        {{services::Analytics::ConsentTypeAnalyticsStorage,
          status(gdpr.googleConsentMode.analyticsStorage)},
         {services::Analytics::ConsentTypeAdStorage, status(gdpr.googleConsentMode.adStorage)},
         {services::Analytics::ConsentTypeAdUserData, status(gdpr.googleConsentMode.adUserData)},
         {services::Analytics::ConsentTypeAdPersonalization,
          status(gdpr.googleConsentMode.adPersonalization)}});

    auto granted = [&](const char* vendor) {
        auto it = gdpr.vendorGrants.find(vendor);
        return it != gdpr.vendorGrants.end() && it->second.granted;
    };
    const bool push = granted(kVendorPushProvider);
    const bool google = granted(kVendorGoogle);
    const bool ivw = granted(kVendorIvw);
    const bool adjust = granted(kVendorAdjust);
    const auto& cats = gdpr.acceptedCategories;
    auto accepted = [&](const char* category) {
        return std::find(cats.begin(), cats.end(), category) != cats.end();
    };
    const bool idfa = accepted(kCategoryIdfaA) && accepted(kCategoryIdfaB);
    // Only grants that are granted count: the grants hold an entry for every vendor, so
    // "reject all" must not read as tracking allowed.
    const bool anyGranted = std::any_of(gdpr.vendorGrants.begin(), gdpr.vendorGrants.end(),
                                        [](const auto& entry) { return entry.second.granted; });
    // One accepted category or one granted vendor is enough. With no category and two vendors of
    // which one is granted the result is true; with both entries present but refused it is false.
    const bool tracking = !cats.empty() || anyGranted;

    // Has to be read before the new value is stored further down; afterwards the change from not
    // allowed to allowed could no longer be seen.
    const bool wasTracking = tabBarControllerConsentDefaults().boolForKey("CmpAllowsTracking");
    const bool inactive = !tabBarControllerConsentDefaults().boolForKey("TNRCmpActive");
    if (inactive)
        cmpLog().debug("Consent not active, behaving like consent was given for everything");
    // The log shows the answer itself. With the platform inactive it can say NO for a vendor whose
    // flag is stored as true below.
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(push) + " PushProvider");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(push) + " PushProviderAirship");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(google) + " Google Advertising Products");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(ivw) + " IVW");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(idfa) + " IDFA");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(tracking) + " tracking");
    cmpLog().debug("CMP " + tabBarControllerConsentYesNo(adjust) + " Adjust 3rd Party Sharing");

    auto& d = tabBarControllerConsentDefaults();
    // An inactive platform overrides the answer: a refused vendor gives false || true, so the flag
    // is stored as true. The one push grant feeds both push flags.
    d.setBool(push || inactive, "CmpAllowsPushProvider");
    d.setBool(push || inactive, "CmpAllowsPushProviderAirship");
    d.setBool(google || inactive, "CmpAllowsGoogleAdvertisingProducts");
    d.setBool(ivw || inactive, "CmpAllowsIvw");
    d.setBool(idfa || inactive, "CmpAllowsIDFA");
    d.setBool(tracking || inactive, "CmpAllowsTracking");
    d.setBool(adjust || inactive, "CmpAllowsAdjustSharing");

    // Announced just at the step from not allowed to allowed. When the same answer arrives a
    // second time the stored flag is already true and no further notification is queued.
    if (tracking && !wasTracking) {
        EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("TNRConsentUpdated");
        foundation::Logger("de.tunora.tunora", "General")
            .debug("GAD: Banner Ad on Sponsors: Triggering load because consent updated");
    }

    TNRAnalyticsHelper::sharedInstance().startAdjustOnce();
    configureCustomVendors();
    // After the privacy manager the first layer is asked for again (unless a first-time
    // user has not finished onboarding).
    if (!consent()->firstLayer) TNRAppDelegate::sharedInstance().forcePureConsentLayerIfNeeded();
}

// Applies the stored CmpAllows* flags to the clients. It takes no arguments, so whoever changes
// the flags has to write them first and call this afterwards, as handleConsent() and
// enableCustomVendors() do.
void TabBarController::configureCustomVendors() {
    configureFirebaseAnalytics();
    configureGoogleDisplayAds();
    configureGooglePrerollAds();
    TNRAnalyticsHelper::sharedInstance().configureAdjustThirdPartySharing();
    TNRAppDelegate::sharedInstance().configureAirshipPrivacy();
    TNRAnalyticsHelper::sharedInstance().applyIVWConsent();
    TNRAnalyticsHelper::sharedInstance().applyEventConsent();
}

void TabBarController::configureFirebaseAnalytics() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    auto& d = tabBarControllerConsentDefaults();
    const bool google = d.boolForKey("CmpAllowsGoogleAdvertisingProducts");
    services::Analytics::setUserProperty(google ? "YES" : "NO", "allow_personalized_ads");
    // Collection is switched on whatever the Google flag says; that flag decides about the ads
    // property above and the two calls at the end.
    services::Analytics::setAnalyticsCollectionEnabled(true);
    if (hub.isTestDevice()) services::Analytics::setUserProperty("TestDevice", "Test");
    // The first-time event waits until the deferred-link check is done, since the link decides
    // which of the two events applies. For a first-time user without a deep link "first_time_user"
    // is logged and the check flag cleared, so the next call skips the block and the event is not
    // repeated.
    if (d.boolForKey("TNRCheckedForFirebaseDeferredLink")) {
        if (d.boolForKey("TNRFirstTimeUser")) {
            const char* event = d.boolForKey("TNRFirstTimeUserViaDeepLink")
                                    ? "first_time_user_with_deeplink"
                                    : "first_time_user";
            hub.speak(event, true, "TNRAnalyticsRemoteConfigFeedback");
            hub.logEventWithName(event);
        }
        d.setBool(false, "TNRCheckedForFirebaseDeferredLink");
    }
    if (google) {
        hub.sendDelayedOnboardingEvents();
        hub.updateFirebaseUserProperties();
    }
}

void TabBarController::configureGoogleDisplayAds() {
    auto& d = tabBarControllerConsentDefaults();
    if (d.boolForKey("CmpAllowsGoogleAdvertisingProducts")) {
        cmpLog().debug("GAD: Removing gad_rdp and IABUSPrivacy_String from defaults");
        // Both keys are removed, not set to a permissive value, so nothing of an earlier refusal
        // stays in the defaults.
        d.removeObjectForKey("gad_rdp");
        d.removeObjectForKey("IABUSPrivacy_String");
    } else {
        cmpLog().debug("GAD: Setting gad_rdp and IABUSPrivacy_String in defaults");
        d.setBool(true, "gad_rdp");
        d.setObject(Value("1YYN"), "IABUSPrivacy_String");
    }
}

void TabBarController::configureGooglePrerollAds() {
    auto& d = tabBarControllerConsentDefaults();
    std::string parameters;
    // The inactive platform has to be tested first: handleConsent() then stores the Google flag as
    // true, so the second branch would match and send 1YNN instead of 1---.
    if (!d.boolForKey("TNRCmpActive")) {
        parameters = "&us_privacy=1---&rdp=0";
        cmpLog().debug("Preroll: CMP not active, requests will feature " + parameters);
    } else if (d.boolForKey("CmpAllowsGoogleAdvertisingProducts")) {
        parameters = "&us_privacy=1YNN&rdp=0";
        cmpLog().debug("Preroll: CMP active and ad tracking accepted, requests will feature " +
                       parameters);
    } else {
        parameters = "&us_privacy=1YYN&rdp=1";
        cmpLog().debug("Preroll: CMP active and ad tracking rejected, requests will feature " +
                       parameters);
    }
    d.setObject(Value(parameters), "PrerollPrivacyParameters");
}

// Grants without an answer from the platform. The flags are written first because
// configureCustomVendors() reads them back.
void TabBarController::enableCustomVendors() {
    auto& d = tabBarControllerConsentDefaults();
    for (const char* key : {"CmpAllowsPushProvider", "CmpAllowsPushProviderAirship",
                            "CmpAllowsGoogleAdvertisingProducts", "CmpAllowsIvw", "CmpAllowsIDFA",
                            "CmpAllowsTracking"})
        d.setBool(true, key);
    configureCustomVendors();
}

// Moves the app over to running without the platform: grants the analytics types, sets the flags,
// lets waiting parts know and clears the platform's data.
void TabBarController::stopCmp() {
    // Without the platform the analytics client's own defaults hold: every type granted.
    services::Analytics::setConsent(
        {{services::Analytics::ConsentTypeAnalyticsStorage,
          services::Analytics::ConsentStatusGranted},
         {services::Analytics::ConsentTypeAdStorage, services::Analytics::ConsentStatusGranted},
         {services::Analytics::ConsentTypeAdUserData, services::Analytics::ConsentStatusGranted},
         {services::Analytics::ConsentTypeAdPersonalization,
          services::Analytics::ConsentStatusGranted}});
    services::Analytics::forgetStoredConsent();
    // enableCustomVendors() sets this flag to true, so the old value has to be taken before it. If
    // tracking was allowed already, no notification is queued.
    const bool wasTracking = tabBarControllerConsentDefaults().boolForKey("CmpAllowsTracking");
    enableCustomVendors();
    // What waited for a grant (sponsored ads, banners) is asked for now.
    if (!wasTracking)
        EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("TNRConsentUpdated");
    configureConsentVC();
    services::ConsentManager::clearAllData();
    cmpLog().debug("Removed all cmp data");
    // Attribution starts at launch when the platform is inactive; switched off later in
    // the run (a fresh install's first configuration), it starts now.
    TNRAnalyticsHelper::sharedInstance().startAdjustOnce();
}

std::shared_ptr<services::ConsentManager> TabBarController::consentVC() const {
    return consent_ ? consent_->manager : nullptr;
}
// Like the getters after it, gives a neutral value until the consent state exists: 0 for the ids,
// an empty string for the texts and 1, the public environment, for cmpEnv().
long long TabBarController::accountId() const { return consent_ ? consent_->id.accountId : 0; }
long long TabBarController::propertyId() const { return consent_ ? consent_->id.propertyId : 0; }
std::string TabBarController::propertyName() const {
    return consent_ ? consent_->id.propertyName : std::string();
}
std::string TabBarController::pmIdFirstLayer() const {
    return consent_ ? consent_->id.pmIdFirstLayer : std::string();
}
std::string TabBarController::pmIdSettings() const {
    return consent_ ? consent_->id.pmIdSettings : std::string();
}
int TabBarController::cmpEnv() const { return consent_ ? consent_->env : 1; }
std::shared_ptr<ui::ViewController> TabBarController::presentedConsentVC() const {
    return consent_ ? consent_->presented.lock() : nullptr;
}
bool TabBarController::isConsentFirstLayer() const { return consent_ && consent_->firstLayer; }

void TabBarController::Consent::requestTrackingPermission() {
    TNRTrackingPermission::sharedInstance().requestTrackingPermission();
}

}  // namespace tunora
