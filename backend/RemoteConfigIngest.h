#pragma once
// Mirrors the remote configuration into the standard user defaults: one fetch per launch,
// activation, the apply decision, the key table, the list values handed to the store and
// the real-time updates. Every other part reads the mirrored keys when it needs them.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace foundation {
class Operation;
}  // namespace foundation

namespace ui {
class ViewController;
}  // namespace ui

namespace services {
class RemoteConfig;
class RemoteConfigListenerRegistration;
}  // namespace services

namespace tunora {

class EntityManager;

class RemoteConfigIngest : public std::enable_shared_from_this<RemoteConfigIngest> {
public:
    static constexpr const char* kRemoteConfigChangedNotification =
        "TNRRemoteConfigChangedNotification";
    static constexpr const char* kForceUpdateKey = "TNRForceRemoteConfigUpdateOnNextStart";
    static constexpr const char* kSelectedInterestsKey = "TNRSelectedInterestsIds";

    static RemoteConfigIngest& sharedInstance();
    // Replaces the singleton (tests); nullptr restores the default instance.
    static void setSharedInstanceForTesting(std::shared_ptr<RemoteConfigIngest> instance);

    RemoteConfigIngest();
    virtual ~RemoteConfigIngest();
    RemoteConfigIngest(const RemoteConfigIngest&) = delete;
    RemoteConfigIngest& operator=(const RemoteConfigIngest&) = delete;

    // The configuration client (the process's one unless set).
    services::RemoteConfig& remoteConfig();
    void setRemoteConfig(std::shared_ptr<services::RemoteConfig> config);

    // Starts one fetch and returns; call on the main thread.
    void fetchFirebaseRemoteConfig();
    // Copies the active values into the user defaults (main thread).
    void saveRemoteConfig();
    // Shows the onboarding layer when the first-start, enabled and done flags allow it.
    void showOnboarding();

    // List savers, each with the raw string of its remote value.
    void saveInterestRadioLists(std::string_view raw);
    void saveInterestPodcastLists(std::string_view raw);
    void saveHighlights(std::string_view raw);
    void savePlaylists(std::string_view raw);
    void saveAdfreeRadios(std::string_view raw);
    void savePodcastTeaser(std::string_view raw);
    void saveShortlists(std::string_view raw);
    void saveSearchFilterLanguages(std::string_view raw);

    // What the onboarding does with an ingest, installed by the onboarding when its scenes
    // are registered (the backend reaches no screen's code by name): read the received
    // configuration, and show its sheet over the tab bar controller.
    struct OnboardingHandlers {
        std::function<void()> configurationReceived;
        std::function<void(ui::ViewController& tabBarController)> showLayer;
    };
    static void setOnboardingHandlers(OnboardingHandlers handlers);

    // --- hand-offs to the onboarding, consent and shell code ---
    // Applies the onboarding configuration; the JSON value of "onboarding" is kept for
    // lastOnboardingConfig.
    virtual void saveOnboardingConfig(const foundation::Value& onboarding);
    virtual bool isPresentingViewController();
    virtual void showOnboardingLayer();
    virtual bool trackingPermissionAlertIsActive();
    virtual void requestConsentIfCmpActive();
    virtual void stopCmp();

    // The last value handed to saveOnboardingConfig (null before any).
    foundation::Value lastOnboardingConfig() const;
    bool isListeningForUpdates() const { return listener_ != nullptr; }

private:
    void activateAfterFetch(bool forced);
    void applyFromFetch();
    void registerRealtimeListener();
    void mirrorKeys();
    void mirrorDiscoverLists();
    std::string stringFor(std::string_view key);
    // Hands a list save to the queue where the backend's answers are stored; `done` tells
    // that its list is written.
    void storeInBackground(std::function<void(EntityManager&, std::function<void()> done)> save);

    std::shared_ptr<services::RemoteConfig> config_;
    std::mutex listSavesMutex_;
    std::shared_ptr<foundation::Operation> lastListWritten_;  // of the latest list save
    std::unique_ptr<services::RemoteConfigListenerRegistration> listener_;
    foundation::Value onboardingConfig_;
};

}  // namespace tunora
