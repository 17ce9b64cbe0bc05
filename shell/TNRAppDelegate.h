#pragma once
// The application delegate: the store stack and the app-wide helpers that the catalogue
// calls. Feedback and navigation are logged no-ops until the shell is built.
#include <memory>
#include <mutex>
#include <string_view>

namespace store {
class ManagedObjectContext;
class Store;
}  // namespace store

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
    // Consent flag CmpAllowsPushProvider of the standard user defaults.
    virtual bool cmpAllowsPushProvider();
    // With push-provider consent, sets a string attribute of the push channel.
    virtual void trackPushProviderCustomField(std::string_view value, std::string_view key);

    virtual std::shared_ptr<TabBarController> tabBarController();
    void setTabBarController(std::shared_ptr<TabBarController> controller);

private:
    std::recursive_mutex mutex_;
    std::shared_ptr<store::Store> coordinator_;
    std::shared_ptr<store::ManagedObjectContext> context_;
    std::shared_ptr<TabBarController> tabBarController_;
};

}  // namespace tunora
