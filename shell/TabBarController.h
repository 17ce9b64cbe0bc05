#pragma once
// The root tab bar controller: the four tabs (radio, podcasts, my stuff, search) from the
// storyboard "Radio", the tab last chosen, the mini-player area above the bar, the
// alternatives for a station and the local notifications other parts ask for.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/MailComposeViewController.h"
#include "ui/TabBarController.h"

namespace foundation {
class URL;
}  // namespace foundation

namespace store {
class ManagedObject;
}

namespace ui {
class NavigationController;
class TapGestureRecognizer;
class View;
}  // namespace ui

namespace services {
class ConsentManager;
struct ConsentUserData;
}  // namespace services
namespace ui {
class ViewController;
}

namespace tunora {

class TabBarController : public ui::TabBarController,
                         public ui::TabBarControllerDelegate,
                         public ui::MailComposeViewControllerDelegate {
public:
    using Ptr = std::shared_ptr<TabBarController>;
    enum Tab : std::size_t { RadioTab = 0, PodcastTab = 1, FavoritesTab = 2, SearchTab = 3 };
    static constexpr long kMyStuffTag = 125;
    // Height of the mini-player area above the tab bar.
    static constexpr double kStickyPlayerHeight = 64;

    // Builds the controller, its view and its tabs; the view registers the controller with
    // the application delegate.
    static Ptr create();
    TabBarController();
    ~TabBarController() override;
    const char* className() const override { return "TNRTabBarController"; }

    void createTabbar();
    ui::ViewController* selectedTabContainer() const;
    void switchToTabIndex(std::size_t index);
    void rememberLastTab();
    bool isRadioTabActive();
    bool isPodcastTabActive();
    bool isFavoritesTabActive();
    bool isSearchTabActive();
    bool hasNewsTab() const { return false; }
    bool isNewsTabActive() const { return false; }

    // Shows the mini player for the last played item.
    virtual void showStickyPlayerAnimated(bool animated);
    virtual void hideStickyPlayerAnimated(bool animated);
    bool isStickyPlayerShown() const;
    // Open state of the popup content (the full-screen player).
    bool isPopupOpen();
    const std::shared_ptr<ui::ViewController>& stickyPlayer() const { return stickyPlayer_; }
    const std::shared_ptr<ui::ViewController>& fullScreenPlayer() const {
        return fullScreenPlayer_;
    }

    // Tap on a tab item: its icon springs larger and back.
    void tabBarDidSelectItem(std::size_t index);
    const std::vector<std::shared_ptr<ui::View>>& tabImageViews() const { return tabImageViews_; }

    // The alternative stations for the station the player holds, for a station that cannot
    // play (nothing for a podcast; after a running pre-roll), and the sheet or toast itself.
    void showAlternativesForActiveStation();
    void showAlternativesForStation(const std::shared_ptr<store::ManagedObject>& station);
    void showAlternativesForRadio(const std::shared_ptr<store::ManagedObject>& station);
    void revertStickyPlayerStatus();

    // Schedules a local notification one second from now.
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

    // --- settings (TabBarControllerSettings.cpp) ---
    // The settings screen as a form sheet over the selected tab, told which screen and
    // module it covers.
    void presentTNRSettings();

    // --- deep-link execution and the playable routes (TabBarControllerRoutes.cpp) ---
    // Runs the link the application delegate parsed, once: the detail screen, the play
    // request of an "autoplay" link, or the action.
    virtual void performDeepLinkingWithUrl(const foundation::URL& url);
    // Looks up (creating and requesting when missing) and shows the station (type 0) or
    // podcast (type 1).
    virtual void showStationForSubdomain(std::string_view subdomain, unsigned type);
    virtual void showEpisodeWithId(std::string_view episodeId);
    // Pushes the detail screen of a station, podcast or episode on the selected tab, after
    // closing the full-screen player; nothing when that screen is already on top.
    virtual void showPlayableMO(const std::shared_ptr<store::ManagedObject>& playable);
    // The tabs' navigation controllers (the routes select and push on them).
    ui::NavigationController* radioNavController() const;
    ui::NavigationController* podcastNavController() const;
    ui::NavigationController* favoritesNavController() const;
    // The segment the my-stuff tab's page shows (0 my radio, 1 my podcasts).
    long favoritesSegmentIndex() const;
    ui::NavigationController* searchNavController() const;
    // Rotation is not followed: does nothing.
    void willRotateTo(bool portrait) { (void)portrait; }

    // --- feedback mail and help pages (TabBarControllerFeedback.cpp) ---
    // The mail to support for the interface language, or a "mailto:" link without a composer.
    void showFeedback();
    void attachUserDefaultsValueForKey(std::string_view key, ui::MailComposeViewController& mail,
                                       std::string_view fileName);
    std::string mailBody();
    void mailComposeControllerDidFinish(ui::MailComposeViewController& controller,
                                        ui::MailComposeResult result,
                                        const std::optional<foundation::Error>& error) override;
    // The help centre's FAQ in a browser sheet.
    void showFAQs();
    std::string languagePathComponent();
    // The first preferred localization, cut at "_" and then at "-".
    static std::string interfaceLanguage();

    // --- tab bar controller delegate ---
    void tabBarControllerDidSelect(ui::TabBarController&, ui::ViewController& selected) override;

protected:
    void viewDidLoad() override;
    // The end of the window's responder chain: the application delegate's magic tap.
    bool accessibilityPerformMagicTap() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // A size change hides the toasts (they were placed for the old size).
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    std::optional<std::size_t> indexOfTab(const ui::ViewController* controller) const;
    // The full-screen player and the mini player's bar, once.
    void makePlayerControllers();
    // The play request of an "autoplay" link (kind 0 radio, 1 podcast, 2 episode).
    void playDeepLinkedPlayable(const std::string& id, unsigned kind);
    bool isTabActive(std::size_t tab);

    // The Debug tab (debug runs and test devices): a fresh diagnostics screen on each selection.
    void showDebugTab();

    std::shared_ptr<ui::ViewController> radioNavController_, podcastNavController_,
        favoritesNavController_, searchNavController_;
    std::shared_ptr<ui::NavigationController> debugNavController_;
    std::shared_ptr<ui::ViewController> debugVC_;
    std::weak_ptr<ui::ViewController> lastTabContainer_;
    std::shared_ptr<ui::ViewController> stickyPlayer_, fullScreenPlayer_;
    std::vector<std::shared_ptr<ui::View>> tabImageViews_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    // Debug runs and test devices: a double tap shows the alternatives for the playing
    // station, a triple tap the slow-network toast.
    std::shared_ptr<ui::TapGestureRecognizer> doubleTapRecognizer_, trippleTapRecognizer_;
    bool built_ = false;
    std::shared_ptr<Consent> consent();
    std::shared_ptr<Consent> consent_;
};

}  // namespace tunora
