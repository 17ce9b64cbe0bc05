#pragma once
// The application delegate: the store stack and the app-wide helpers that the catalogue
// calls. Feedback and navigation are logged no-ops until the shell is built.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class KeyValueCloudStore;
struct Notification;
class UserDefaults;
}  // namespace foundation

namespace store {
class ManagedObjectContext;
class Store;
}  // namespace store

namespace ui {
class Image;
}

namespace tunora {

class TabBarController;

class TNRAppDelegate {
public:
    static TNRAppDelegate& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<TNRAppDelegate> instance);

    TNRAppDelegate() = default;
    virtual ~TNRAppDelegate() = default;

    // Opens "Model.sqlite" in the documents directory once and hands the coordinator to
    // EntityManager. Returns whether the store is open.
    virtual bool setupPersistentStoreCoordinator();
    // The main-queue context on that coordinator (merge by property, in-memory wins).
    virtual std::shared_ptr<store::ManagedObjectContext> managedObjectContext();

    virtual void hapticSuccess();
    // Whether the window shows the dark appearance.
    virtual bool isDarkAppearance();
    // A toast on the window (position: 0 top, 1 bottom); main thread only.
    virtual void showToast(std::string_view message, double duration, std::string_view title,
                           bool hidePreviousToasts, int position);
    // Shows the station's detail screen (type 0 radio, 1 podcast).
    virtual void showStationForSubdomain(std::string_view subdomain, unsigned type);
    // Consent flag CmpAllowsPushProvider of the standard user defaults.
    virtual bool cmpAllowsPushProvider();
    // With push-provider consent, sets a string attribute of the push channel.
    virtual void trackPushProviderCustomField(std::string_view value, std::string_view key);

    // --- measurement and consent (TNRAppDelegateMeasurement.cpp) ---
    // The consent flags of the standard user defaults.
    virtual bool cmpAllowsGoogleAdvertisingProducts();
    // TNRCmpActive: the consent platform is active.
    virtual bool cmpActive();
    // A toast with a symbol image; main thread only.
    virtual void showToast(std::string_view message, double duration, std::string_view title,
                           std::shared_ptr<ui::Image> image);
    // The analytics user properties from the settings (nothing without analytics consent).
    virtual void updateFirebaseUserProperties();
    void updateRemoteConfigTestDeviceStatus();
    // At launch: the analytics debug switch, crash marks and the analytics client.
    void enableFirebaseDebugModeOnlyOnTestDevices();
    void markCrashlogsForTestDevices();
    void configureFirebase();

    virtual std::shared_ptr<TabBarController> tabBarController();
    // Deferred plays of an episode or podcast that was marked to play on arrival.
    virtual void playEpisodeWithId(std::string_view episodeId);
    virtual void playStationWithSubdomain(std::string_view subdomain, unsigned type);
    void setTabBarController(std::shared_ptr<TabBarController> controller);

    // --- cloud mirror and legacy files ---
    // TNRiCloudSync of the standard user defaults.
    virtual bool iCloudSyncEnabled();
    // The app-group defaults (suite group.tunora.shared).
    std::shared_ptr<foundation::UserDefaults> sharedDefaults();
    // The cloud key-value store: the default store unless another was set.
    foundation::KeyValueCloudStore& cloudStore();
    void setCloudStore(std::shared_ptr<foundation::KeyValueCloudStore> store);
    // Observes changes from other devices; at launch also synchronises once.
    void registerForCloudSyncAndIsAppLaunch(bool isAppLaunch);
    void registerForCloudSync();
    void unRegisterForCloudSync();
    void updateKVStoreItems(const foundation::Notification& notification);
    void saveFavoritesToCloud();
    void saveRecentStationsToCloud();
    void saveRecentEpisodesToCloud();
    void savePlayStateToCloud();
    // The send rule: a list goes to the cloud when it has items or this device once had some.
    bool shouldCloudSaveIds(std::string_view key, std::string_view decidedBy);
    static const std::vector<std::string>& propertyListFileNames();
    static const std::vector<std::string>& defaultsKeysForPropertyFiles();
    virtual std::string applicationDocumentsDirectory();
    // Imports the legacy files that lie in the documents folder, then removes those imported.
    void importDataFromPropertyLists();
    // Removes the named legacy files (other names are ignored) and tells the listener.
    void removePropertyListsFiles(const std::vector<std::string>& fileNames);

private:
    std::shared_ptr<foundation::KeyValueCloudStore> cloudStore_;
    std::recursive_mutex mutex_;
    std::shared_ptr<store::Store> coordinator_;
    std::shared_ptr<store::ManagedObjectContext> context_;
    std::shared_ptr<TabBarController> tabBarController_;
};

}  // namespace tunora
