#include "shell/TNRAppDelegate.h"

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TabBarController.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"

namespace tunora {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

std::mutex gMutex;
std::shared_ptr<TNRAppDelegate> gInstance;

}  // namespace

TNRAppDelegate& TNRAppDelegate::sharedInstance() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) gInstance = std::make_shared<TNRAppDelegate>();
    return *gInstance;
}

void TNRAppDelegate::setSharedInstanceForTesting(std::shared_ptr<TNRAppDelegate> instance) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = std::move(instance);
}

bool TNRAppDelegate::setupPersistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!coordinator_) {
        const std::string dir = foundation::paths::documentsDirectory();
        foundation::paths::ensureDirectory(dir);
        auto opened =
            store::Store::open(dir + "/" + CatalogueModel::kStoreFileName, CatalogueModel::model());
        if (!opened) {
            generalLog().error("Unresolved error " + opened.error().description());
            return false;
        }
        coordinator_ = opened.value();
        if (context_) context_->setPersistentStoreCoordinator(coordinator_);
    }
    EntityManager::sharedInstance().setPersistentStoreCoordinator(coordinator_);
    return true;
}

std::shared_ptr<store::ManagedObjectContext> TNRAppDelegate::managedObjectContext() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!context_) {
        context_ = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::MainQueue);
        context_->setMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
        if (coordinator_) context_->setPersistentStoreCoordinator(coordinator_);
    }
    return context_;
}

void TNRAppDelegate::playEpisodeWithId(std::string_view episodeId) {
    generalLog().debug("Play episode " + std::string(episodeId) + " (no player yet)");
}

void TNRAppDelegate::playStationWithSubdomain(std::string_view subdomain, unsigned type) {
    generalLog().debug("Play " + std::string(subdomain) + " of type " + std::to_string(type) +
                       " (no player yet)");
}

void TNRAppDelegate::hapticSuccess() { generalLog().debug("Haptic: success (no haptics yet)"); }

bool TNRAppDelegate::isDarkAppearance() { return false; }

void TNRAppDelegate::showToast(std::string_view message, double, std::string_view title, bool,
                               int) {
    generalLog().debug("Toast " + std::string(title) + ": " + std::string(message) +
                       " (no toasts yet)");
}

void TNRAppDelegate::showStationForSubdomain(std::string_view subdomain, unsigned) {
    generalLog().debug("Show " + std::string(subdomain) + " (no screens yet)");
}

bool TNRAppDelegate::cmpAllowsPushProvider() {
    return foundation::UserDefaults::standardUserDefaults()
        .objectForKey("CmpAllowsPushProvider")
        .boolValue();
}

void TNRAppDelegate::trackPushProviderCustomField(std::string_view value, std::string_view key) {
    if (!cmpAllowsPushProvider()) return;
    TNRAnalyticsHelper::sharedInstance().trackAirshipString(value, key);
}

std::shared_ptr<TabBarController> TNRAppDelegate::tabBarController() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return tabBarController_;
}

void TNRAppDelegate::setTabBarController(std::shared_ptr<TabBarController> controller) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    tabBarController_ = std::move(controller);
}

}  // namespace tunora
