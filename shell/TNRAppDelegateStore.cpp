// The store stack of the application delegate: opening "Model.sqlite" at launch, the
// first-run bookkeeping, the repair of an unreadable store, and saving the main context.
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/LoadingVC.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"
#include "toolkit/AppFeedback.h"
#include "ui/Window.h"

namespace fs = std::filesystem;

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// A store that comes up without lists the settings still keep (a new, emptied or lost file
// opens as an empty store) gets them back from there, by the store preparation's import.
void restoreCollectionsTheStoreLacks() {
    // Both values are bit masks with one bit per collection. With 0b101 kept and 0b001 stored, the
    // result is 0b100: one collection has to be restored.
    const unsigned lacking = EntityManager::keptCollections(defaults()) &
                             ~EntityManager::sharedInstance().storedCollections();
    if (lacking == 0) return;
    generalLog().info("The store lacks favourites that the settings keep: restoring them");
    defaults().setBool(true, "NeedToImportFavorites");
}

}  // namespace

void TNRAppDelegate::setStoreListener(StoreListener listener) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    storeListener_ = std::move(listener);
}

// Reports a store event twice: to the listener, synchronously on the calling thread, and to the
// person through an alert queued on the main thread. setupPersistentStoreCoordinator reaches this
// while holding mutex_, so the mutex has to be recursive; a plain one would deadlock here.
void TNRAppDelegate::tellStore(StoreEvent event, const std::string& detail) {
    StoreListener listener;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        listener = storeListener_;
    }
    if (listener) listener(event, detail);
    // The person sees it in the window too, not only in the log.
    std::string title, message;
    switch (event) {
        case StoreEvent::Replaced:
            title = "Stored data could not be read";
            message =
                "Your stored data was moved aside and an empty store opened. Your favourites "
                "are restored from the settings.";
            break;
        case StoreEvent::Unavailable:
            title = "No data store";
            message = "No data store could be opened: nothing will be saved in this session.";
            break;
        case StoreEvent::SaveRolledBack:
            title = "A change could not be saved";
            message = "A change was refused by the data store and was undone.";
            break;
    }
    // Title and message are captured by value because these locals are gone when the block runs.
    foundation::dispatch::mainAsync(
        [title, message] { AppFeedback::sharedInstance().showAlertWithTitle(title, message); });
}

// Runs the setup on first use. The result is null when no store could be opened, and later calls
// do not try again.
std::shared_ptr<store::Store> TNRAppDelegate::persistentStoreCoordinator() {
    setupPersistentStoreCoordinator();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return coordinator_;
}

// Opens the store at path and, if an existing file proves unusable, replaces it with an empty one.
// A true result means coordinator_ is set. It writes coordinator_ without locking, so the caller
// must hold mutex_, as setupPersistentStoreCoordinator does.
bool TNRAppDelegate::addStore(const std::string& path, bool existing) {
    auto opened = store::Store::open(path, CatalogueModel::model());
    if (opened) {
        coordinator_ = opened.value();
        generalLog().debug(std::string("Using ") + (existing ? "existing" : "new") +
                           " persistent store");
        return true;
    }
    const auto& error = opened.error();
    generalLog().error(std::string("Problem adding ") + (existing ? "existing" : "new") +
                       " persistent store " + error.description());
    // Only a damaged file or one that cannot be migrated is given up; the store layer has
    // already moved an unmigratable one aside. A busy or locked store is left alone.
    std::error_code ec;
    // The file being gone after a failed open is the sign that the store layer moved it aside.
    const bool movedAside = !fs::exists(path, ec);
    // A new store that fails has nothing to replace. For an existing one, a busy file is neither
    // corrupt nor gone, so it ends here as Unavailable and stays in place for the next launch.
    if (!existing || !(store::Store::isCorruptionError(error) || movedAside)) {
        tellStore(StoreEvent::Unavailable, error.description());
        return false;
    }
    generalLog().debug("Moving the existing persistent store aside and creating a new one");
    if (!movedAside) store::Store::moveAside(path);
    // The replacement starts empty, so the import of favourites is requested. This happens before
    // the second open, so the request stands even if that open fails as well.
    defaults().setBool(true, "NeedToImportFavorites");
    defaults().removeObjectForKey("recentPodcastSubdomain");
    defaults().removeObjectForKey("recentStationSubdomain");
    auto fresh = store::Store::open(path, CatalogueModel::model());
    if (!fresh) {
        generalLog().error("Failed to create a replacement persistent store from scratch " +
                           fresh.error().description());
        tellStore(StoreEvent::Unavailable, fresh.error().description());
        return false;
    }
    coordinator_ = fresh.value();
    generalLog().debug("Created replacement persistent store from scratch");
    // The detail passed on is the error of the first open, the reason for the replacement.
    tellStore(StoreEvent::Replaced, error.description());
    return true;
}

// Runs the launch sequence once: optional clearing, compatibility check, opening, attaching the
// context and EntityManager, then the first-run records. Later calls only report whether a
// coordinator exists.
bool TNRAppDelegate::setupPersistentStoreCoordinator() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (setupDone_) return coordinator_ != nullptr;
    // Set before the work starts, so a failed setup is not repeated, and a call that re-enters on
    // the same thread, for instance from the store listener, returns at once.
    setupDone_ = true;
    const std::string dir = applicationDocumentsDirectory();
    const std::string path = dir + "/" + CatalogueModel::kStoreFileName;
    generalLog().debug("Core Data Storage located at " + path);
    const bool clear = defaults().boolForKey("TNRClearLocalDataOnAppStart");
    // The request is reset as soon as it is read, so it clears the data at one launch only.
    defaults().setBool(false, "TNRClearLocalDataOnAppStart");
    if (clear) removeSqliteFiles();
    std::error_code ec;
    // After a requested clear, the launch counts as one without a store, which also makes it a
    // first-time launch below.
    bool existing = !clear && fs::exists(path, ec);
    bool migration = false;
    if (!existing) {
        generalLog().debug("No existing persistent store");
    } else {
        // The metadata is read before opening to learn whether the file fits the current model, so
        // the upgrade notice can be queued before the store is opened.
        auto meta = store::Store::metadataForPersistentStoreAtPath(path);
        if (meta && store::Store::isConfigurationCompatible(*CatalogueModel::model(), *meta)) {
            generalLog().debug("Trying to add compatible existing persistent store");
        } else {
            generalLog().debug(
                "Trying to add incompatible existing persistent store with Lightweight Migration");
            // Only readable metadata that does not match the model counts as a migration. With
            // unreadable metadata, addStore decides from the error of the open.
            migration = meta.ok();
        }
    }
    noStoreAtLaunch_ = !existing;
    if (migration) {
        generalLog().debug("migration started");
        std::weak_ptr<TNRAppDelegate> weak = weak_from_this();
        // The window is touched on the main thread only. The notice appears only if the root is
        // still the loading screen; the cast gives null for any other controller.
        foundation::dispatch::mainAsync([weak] {
            auto self = weak.lock();
            if (!self || !self->window_) return;
            if (auto* loading = dynamic_cast<LoadingVC*>(self->window_->rootViewController().get()))
                loading->showUpgrading();
        });
    }
    fs::create_directories(dir, ec);
    // create_directories also succeeds for a folder that already exists, even a read-only one, so
    // write permission is checked separately.
    if (ec || ::access(dir.c_str(), W_OK) != 0) {
        const std::string message = "The data folder " + dir + " cannot be written: " +
                                    (ec ? ec.message() : "permission denied");
        generalLog().error(message);
        tellStore(StoreEvent::Unavailable, message);
    } else if (addStore(path, existing)) {
        if (migration) generalLog().debug("migration finished");
    }
    // The context may have been created before the store was opened, in which case it is attached
    // here. If it is created later, managedObjectContext attaches it.
    if (context_ && coordinator_) context_->setPersistentStoreCoordinator(coordinator_);
    if (coordinator_) {
        // EntityManager needs the coordinator before restoreCollectionsTheStoreLacks asks it which
        // collections are stored.
        EntityManager::sharedInstance().setPersistentStoreCoordinator(coordinator_);
        restoreCollectionsTheStoreLacks();
    }

    // existing still describes the launch state, so a person whose damaged store was just replaced
    // is not counted as a first-time user.
    defaults().setBool(!existing, "TNRFirstTimeUser");
    if (!existing) TNRAnalyticsHelper::sharedInstance().logFirstTimeUserForced();
    // Read after addStore, because on a first launch the file does not exist before that. Without
    // a date, the value recorded earlier is kept.
    const auto created =
        fs::exists(path, ec) ? foundation::paths::creationDate(path) : std::nullopt;
    if (created)
        defaults().setObject(foundation::Value(*created), "TNRFirstTimeUsageDate");
    else if (coordinator_)
        generalLog().debug("Failed to read file creation date");
    if (existing) {
        const auto first = defaults().objectForKey("TNRFirstTimeUsageDate");
        if (first.isDate()) {
            foundation::DateFormatter formatter;
            formatter.setDateFormat("MMMM dd ' at ' HH ' hours and ' mm ' minutes");
            const std::string sentence = "This is a returning user. First usage date is " +
                                         formatter.stringFromDate(first.date());
            generalLog().debug(sentence);
            TNRAnalyticsHelper::sharedInstance().speak(sentence, true,
                                                       "TNRAnalyticsRemoteConfigFeedback");
        } else {
            const std::string sentence =
                "This is a returning user. First usage date is not available";
            generalLog().debug(sentence);
            TNRAnalyticsHelper::sharedInstance().speak(sentence, true,
                                                       "TNRAnalyticsRemoteConfigFeedback");
        }
    } else {
        generalLog().debug("This is a first time user.");
    }
    return coordinator_ != nullptr;
}

// Creates the main-queue context on first use. It does not open the store, so a context obtained
// before the setup has no coordinator until the setup attaches one.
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

void TNRAppDelegate::saveContext() {
    auto context = managedObjectContext();
    // The block captures locals by reference, which holds because performAndWait returns only
    // after the block has run.
    context->performAndWait([&] {
        if (!coordinator_) {
            generalLog().debug("No persistent store available, cannot save context");
            return;
        }
        if (!context->hasChanges()) return;
        auto saved = context->save();
        if (saved) return;
        const auto& error = saved.error();
        generalLog().error("Unresolved error " + error.description());
        // When nothing can be discarded, or the second save fails too, the rollback drops every
        // pending change, valid edits included. Either way the event carries the error of the
        // first save.
        if (store::ManagedObjectContext::isValidationError(error)) {
            // An invalid change would fail every later save too: drop it and say so. Only
            // the refused objects lose their changes; the other edits are saved.
            if (!context->discardChangesFailingValidation() || !context->save())
                context->rollback();
            tellStore(StoreEvent::SaveRolledBack, error.description());
        }
        // Any other failure (a busy store) keeps the changes for the next save.
    });
}

// Deletes each entry whose name begins with the store's file name, so companions such as
// "Model.sqlite-wal" go along with "Model.sqlite". It must run before the store is opened; the
// setup calls it ahead of addStore.
void TNRAppDelegate::removeSqliteFiles() {
    const std::string dir = applicationDocumentsDirectory();
    std::error_code ec;
    // With the error code overload, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(CatalogueModel::kStoreFileName, 0) != 0) continue;
        generalLog().debug("Removing " + name);
        // A separate error code for each removal lets the loop go on when one entry cannot be
        // deleted.
        std::error_code rm;
        fs::remove_all(entry.path(), rm);
    }
}

}  // namespace tunora
