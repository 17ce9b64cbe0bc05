#pragma once
// The root tab bar controller. Only what the catalogue calls is declared so far.
#include <memory>
#include <string>
#include <string_view>

namespace services {
class ConsentManager;
struct ConsentUserData;
}  // namespace services
namespace ui {
class ViewController;
}

namespace tunora {

class TabBarController {
public:
    virtual ~TabBarController() = default;
    // Shows the mini player for the last played item (logged no-op until the shell is built).
    virtual void showStickyPlayerAnimated(bool animated);
    // Shows a local notification (logged no-op until the shell is built).
    virtual void presentLocalNotificationWithBody(std::string_view body, std::string_view title,
                                                  std::string_view identifier);

    // --- consent (TabBarControllerConsent.cpp) ---
    void configureConsentVC();
    void requestConsentIfCmpActive();
    void loadPrivacyManagerIfCmpActive();
    void stopCmp();
    void enableCustomVendors();
    void configureCustomVendors();
    void configureFirebaseAnalytics();
    void configureGoogleDisplayAds();
    void configureGooglePrerollAds();
    void handleConsent(const services::ConsentUserData& userData);
    std::shared_ptr<services::ConsentManager> consentVC() const;
    long long accountId() const;
    long long propertyId() const;
    std::string propertyName() const;
    std::string pmIdFirstLayer() const;
    std::string pmIdSettings() const;
    int cmpEnv() const;
    std::shared_ptr<ui::ViewController> presentedConsentVC() const;
    bool isConsentFirstLayer() const;
    struct Consent;

private:
    std::shared_ptr<Consent> consent();
    std::shared_ptr<Consent> consent_;
};

}  // namespace tunora
