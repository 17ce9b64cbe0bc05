/*
 * Finds, creates, changes, counts and deletes the catalogue's stored objects through one shared
 * manager, and writes play status and listening history back to them. Methods work on a context
 * the caller passes, on the main context, or on a private context made for the job, and run their
 * fetches and changes in blocks on that context. A save of such a private context is caught as a
 * did-save notification and merged into the main context. Player notifications enter through the
 * observers, become status changes and saves, and leave again as coalesced notifications on the
 * main thread. The coordinator must be set before private contexts can be made, and the main
 * context before queries on it find anything.
 */
#include "catalogue/EntityManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ContextChanges.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"
#include "toolkit/Formatter.h"

namespace tunora {

using foundation::Value;
using store::FetchRequest;
using store::Predicate;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

constexpr const char* kSubsystem = "de.tunora.tunora";
// Serves as the subdomain under which bundesligaConferenceMO finds its station and as the matchId
// that numberOfActiveBundesligaMatches leaves out of its count, so a change here affects both.
constexpr const char* kBundesligaConference = "sportschau-1-bundesliga-konferenz";
// In seconds: 90 * 86400 = 7776000. listLatestEpisodesCount adds it with a minus sign to the
// current time to get the oldest publish date it accepts.
constexpr double kLatestEpisodesWindow = 7776000.0;  // 90 days

// The logger is a function static, so it is built at the first call and not during static
// initialisation, where the order between source files is undefined. C++ runs the initialisation
// once even when two threads arrive together.
const foundation::Logger& generalLog() {
    static const foundation::Logger log(kSubsystem, "General");
    return log;
}
const foundation::Logger& bundesligaLog() {
    static const foundation::Logger log(kSubsystem, "Bundesliga");
    return log;
}

// Turns an empty string into a nil Value. songWithArtist uses it both for the search and for the
// new row, so the key it stores is the same key the next search looks for.
Value nilOr(std::string_view s) { return s.empty() ? Value() : Value(s); }

// A null context counts as one without a coordinator, so methods can test mainContext_ with this
// before it has been set.
bool hasCoordinator(const ContextPtr& context) {
    return context && context->persistentStoreCoordinator() != nullptr;
}

// The private context whose ingest batches its saves on this thread, if any. Per thread,
// because a private context's blocks run on the thread that performs them and the look-ups
// of an ingest run inside its blocks.
thread_local const store::ManagedObjectContext* tDeferredSaveContext = nullptr;

// Guards gInstance, gCreating and gCreator. It is not held while an instance is being set up,
// because the set-up can lead back into sharedInstance().
std::mutex gInstanceMutex;
// Notified when an instance has been put into gInstance, by the set-up or by
// setSharedInstanceForTesting.
std::condition_variable gInstanceReady;
// Handed out only once set up; the one being set up is known to its creating thread only.
std::shared_ptr<EntityManager> gInstance;
// Set from the start of a set-up until its result is published. Together with gCreator it tells a
// nested call of the creating thread, which must not wait for itself, from a call of another
// thread, which must wait.
std::shared_ptr<EntityManager> gCreating;
std::thread::id gCreator;

// The catalogue's end: the last step that ends a thread of ours that calls into it (the
// worker pool, the network thread and the sessions' queues end before). Callers of
// sharedInstance() hold a plain reference and may take shared_from_this() from it, and some
// threads are never joined (those of the media framework and the bus libraries, a context's
// worker restarted by work the pool handed over late, the main loop's later blocks): the
// manager is kept from here to the process's end by an owner that no exit handler destroys,
// so none of them can find it without an owner, and no later caller builds a second one.
void endCatalogue() {
    // The static is only a pointer to a heap object that is not deleted. A pointer has no
    // destructor, so the exit handlers leave the shared_ptr behind it, and with it the manager's
    // reference count, alone.
    static auto* kept = new std::shared_ptr<EntityManager>;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (gInstance) *kept = gInstance;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Singleton and contexts

EntityManager& EntityManager::sharedInstance() {
    // Under the lock a call ends in one of four ways: it returns the published instance, it gets
    // the unfinished one because it comes from the set-up itself, it waits for another thread's
    // set-up, or it finds neither instance nor creator and becomes the creator.
    std::unique_lock<std::mutex> lock(gInstanceMutex);
    if (gInstance) return *gInstance;
    if (gCreating) {
        // A call from the set-up itself gets the instance being set up.
        if (gCreator == std::this_thread::get_id()) return *gCreating;
        if (foundation::RunLoop::isMainThread()) {
            // The creator waits for the main thread to take the main context: keep the main
            // loop running until it is done.
            lock.unlock();
            // This loop is left only by returning. The wait further down needs the lock that was
            // released here, and is reached only by threads other than the main one.
            for (;;) {
                {
                    // The lock ends with this inner scope, before the run loop turns. A block run
                    // by the loop may call sharedInstance() itself and would otherwise block on a
                    // mutex its own thread holds.
                    std::lock_guard<std::mutex> check(gInstanceMutex);
                    if (gInstance) return *gInstance;
                }
                foundation::RunLoop::main().runOnce(0.005);
            }
        }
        // The condition is tested again after each wake-up, since a condition variable may wake
        // without a notification.
        gInstanceReady.wait(lock, [] { return gInstance != nullptr; });
        return *gInstance;
    }
    // Instance and creator are recorded while the lock is still held, so a caller arriving after
    // the unlock finds gCreating and waits instead of starting a second set-up.
    auto instance = std::make_shared<EntityManager>();
    gCreating = instance;
    gCreator = std::this_thread::get_id();
    lock.unlock();
    // The player observers are added here and not in the constructor, so an instance handed in
    // through setSharedInstanceForTesting reacts to player notifications only if its owner calls
    // this too.
    instance->registerNotifications();
    if (!foundation::RunLoop::isMainThread())
        modelLog().debug(
            "EntityManager: first use off the main thread, waiting for the main thread");
    // Blocks until the main thread has run the assignment. That works because the lock is
    // released: a main thread that is itself asking for the instance stays in the run loop above
    // and can take this block.
    foundation::dispatch::mainSync(
        [&] { instance->setMainContext(TNRAppDelegate::sharedInstance().managedObjectContext()); });
    lock.lock();
    // The creator marks are cleared and the instance is published within one locked section, so a
    // waiting thread cannot see the gap between the two and start a set-up of its own.
    gCreating.reset();
    gCreator = {};
    // If setSharedInstanceForTesting has put an instance in place during the set-up, that one
    // stays and is returned. The instance built here is then not published and no shutdown step is
    // added for it.
    if (!gInstance) {
        gInstance = instance;
        foundation::Shutdown::addStep(foundation::Shutdown::Shared, "catalogue", endCatalogue);
    }
    gInstanceReady.notify_all();
    return *gInstance;
}

// Moves ownership to the caller and leaves gInstance empty, so the next sharedInstance() sets up a
// new manager. References handed out before own nothing and are valid only as long as somebody
// keeps the returned pointer.
std::shared_ptr<EntityManager> EntityManager::releaseSharedInstance() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return std::move(gInstance);
}

// Null is allowed and clears the instance, after which the next sharedInstance() builds one.
// Waiters are woken only for a real instance, because their condition would send them back to
// sleep otherwise.
void EntityManager::setSharedInstanceForTesting(std::shared_ptr<EntityManager> instance) {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gInstance = std::move(instance);
    if (gInstance) gInstanceReady.notify_all();
}

// The did-save observer is delivered on the posting thread, which means inside the save.
// mergeBackgroundChanges depends on that, because it reads the saving context through the
// notification's bare sender pointer.
EntityManager::EntityManager() {
    // One observer for all contexts; the merge itself picks the private contexts by name.
    didSaveObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        store::ContextDidSaveNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this](const foundation::Notification& n) { mergeBackgroundChanges(n); });
    observeMirroredKeys();
    observeStoredTitles();
}

// The did-save callback and most player callbacks capture a bare this. Their tokens have to be
// removed before the members go, or a later notification would call into a destroyed manager.
EntityManager::~EntityManager() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(didSaveObserver_);
    center.removeObserver(mirrorObserver_);
    center.removeObserver(storedTitlesObserver_);
    for (const auto& token : playerObservers_) center.removeObserver(token);
}

ContextPtr EntityManager::mainContext() const { return mainContext_; }
void EntityManager::setMainContext(ContextPtr context) {
    mainContext_ = std::move(context);
    // The cached user is an object of the previous main context. Dropping it makes userWithID
    // fetch the user from the new one.
    userMO_.reset();
}
std::shared_ptr<store::Store> EntityManager::persistentStoreCoordinator() const {
    return coordinator_;
}
// Private contexts take the coordinator when they are created and keep it. After a change, saves
// of older private contexts no longer pass the comparison in mergeBackgroundChanges and are not
// merged into the main context.
void EntityManager::setPersistentStoreCoordinator(std::shared_ptr<store::Store> coordinator) {
    coordinator_ = std::move(coordinator);
}

ContextPtr EntityManager::createPrivateContext() {
    return createPrivateContextWithMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
}

// Returns null when no coordinator has been set. Callers therefore test the returned context
// itself and need no separate coordinator check before they use it.
ContextPtr EntityManager::createPrivateContextWithMergePolicy(store::MergePolicy policy) {
    auto context = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    // The name is a switch and not just a label: mergeBackgroundChanges accepts saves only from
    // contexts that carry it. Without it the data would reach the store, but the main context
    // would not be told through this path.
    context->setName(kPrivateContextName);
    context->setMergePolicy(policy);
    if (!coordinator_) {
        modelLog().debug("Failed to get a NSPersistentStoreCoordinator");
        return nullptr;
    }
    context->setPersistentStoreCoordinator(coordinator_);
    return context;
}

// Runs on the saving thread and filters twice, by context name and by coordinator. The merge
// itself is handed to the main context with perform instead of performAndWait, so the saving
// thread does not wait for the main one.
void EntityManager::mergeBackgroundChanges(const foundation::Notification& notification) {
    // The did-save notification is posted synchronously by the saving context, so the
    // sender is alive while we look at it.
    const auto* saver = static_cast<const store::ManagedObjectContext*>(notification.sender);
    if (!saver || saver->name() != kPrivateContextName) return;
    if (saver->persistentStoreCoordinator() != coordinator_) return;
    // The queued block holds the main context weakly, so a merge still waiting does not keep a
    // replaced context alive. If the context is gone by then, the merge is skipped.
    std::weak_ptr<store::ManagedObjectContext> weakMain = mainContext_;
    if (!mainContext_) return;
    foundation::Notification copy = notification;
    // The copy is used after the save has returned, when the saving context may no longer exist.
    // Clearing the sender keeps a dangling pointer out of the queued block.
    copy.sender = nullptr;
    mainContext_->perform([weakMain, copy] {
        if (auto main = weakMain.lock()) main->mergeChangesFromContextDidSaveNotification(copy);
    });
}

// Does nothing for a null context or one with neither changes nor an open write transaction. A
// failed save is logged and not reported to the caller. Methods here call it from inside a block
// of the same context, so it relies on performAndWait being allowed to nest.
void EntityManager::saveLocalContext(const ContextPtr& context) {
    if (!context) return;
    context->performAndWait([&] {
        // Look-ups of this block may have saved as steps of it, not yet committed: the save
        // commits them too, so that what the caller announces next is on disk.
        if (!context->hasChanges() && !context->holdsWriteTransaction()) return;
        if (!context->persistentStoreCoordinator()) {
            modelLog().debug("No persistentStores");
            return;
        }
        auto saved = context->save();
        if (!saved)
            modelLog().debug(fmt("Error saving context: %@", {saved.error().description()}));
    });
}

// The main context's counterpart of saveLocalContext. It tests for a coordinator before it looks
// for changes, so a missing store is logged even when there is nothing to save. Errors are only
// logged here as well.
void EntityManager::saveContext() {
    if (!mainContext_) return;
    mainContext_->performAndWait([&] {
        if (!mainContext_->persistentStoreCoordinator()) {
            generalLog().debug("No persistent store available, cannot save context");
            return;
        }
        if (!mainContext_->hasChanges() && !mainContext_->holdsWriteTransaction()) return;
        auto saved = mainContext_->save();
        if (!saved)
            generalLog().debug(fmt("Unresolved error %@, %@",
                                   {saved.error().description(), saved.error().domain}));
    });
}

// ---------------------------------------------------------------------------------------
// Generic fetch, count, aggregate, change and delete

std::optional<ObjectList> EntityManager::fetchEntitiesForName(std::string_view entityName,
                                                              const Predicate& predicate,
                                                              const ContextPtr& context) {
    // The optional separates failure from absence: nullopt stands for a missing coordinator or a
    // failed fetch, an empty list for a fetch that matched nothing.
    if (!hasCoordinator(context)) return std::nullopt;
    std::optional<ObjectList> result;
    context->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching entity went wrong %@", {fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
    });
    return result;
}

// For callers that only go through the rows: a missing coordinator, a failed fetch and no match
// all give an empty list, and the first two are told apart only in the log. Use
// fetchEntitiesForName where the difference matters.
ObjectList EntityManager::itemsForEntity(std::string_view entityName, const Predicate& predicate,
                                         const ContextPtr& context) {
    if (!hasCoordinator(context)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@ entity = %@",
                             {"itemsForEntity:withPredicate:inManagedObjectContext:", entityName}));
        return {};
    }
    ObjectList result;
    context->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching entity %@ for %@ went wrong %@",
                    {entityName, predicate.predicateFormat(), fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
    });
    return result;
}

ManagedObjectPtr EntityManager::entity(std::string_view entityName, const Predicate& predicate,
                                       const ContextPtr& context) {
    return entity(entityName, predicate, context, false);
}

// Finds one object or, on request, inserts one. Among several matches the last is returned, and as
// the request sets no sort order, which row that is depends on the store. A new object is blank:
// the values in the predicate are not copied into it, and nothing is saved, so the caller has to
// set the key fields and save.
ManagedObjectPtr EntityManager::entity(std::string_view entityName, const Predicate& predicate,
                                       const ContextPtr& context, bool createIfNotExists) {
    if (!hasCoordinator(context)) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@ entity = %@",
                {"entity:withPredicate:inManagedObjectContext:createIfNotExists:", entityName}));
        return nullptr;
    }
    ManagedObjectPtr result;
    context->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        // A failed fetch leaves before the insert, so an error is not taken for a missing row and
        // does not add a duplicate.
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching entity %@ for %@ went wrong %@",
                    {entityName, predicate.predicateFormat(), fetched.error().description()}));
            return;
        }
        if (!fetched->objects.empty())
            result = fetched->objects.back();
        else if (createIfNotExists)
            result = context->insertNewObjectForEntityForName(entityName);
    });
    return result;
}

ManagedObjectPtr EntityManager::stationWithPredicate(const Predicate& predicate,
                                                     const ContextPtr& context) {
    return entity("Station", predicate, context);
}

// Counts in a new private context, which reads from the store, so changes the main context has not
// saved yet are not included. Without a coordinator or after a failed fetch the result is 0, the
// same as for no match.
std::size_t EntityManager::countInPrivateContext(std::string_view entityName,
                                                 const Predicate& predicate) {
    auto context = createPrivateContext();
    if (!context) return 0;
    std::size_t count = 0;
    context->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(predicate);
        // Counts rows of the named entity itself and leaves out those of entities derived from it.
        request.setIncludesSubentities(false);
        request.setResultType(FetchRequest::ResultType::Count);
        foundation::Error error;
        count = context->countForFetchRequest(request, &error);
        // The count reports failure through the marker value store::NotFound. It is turned into 0
        // so that callers cannot take the marker for a number of rows.
        if (count == store::NotFound) {
            modelLog().debug(fmt("Fetch error: %@", {error.description()}));
            count = 0;
        }
    });
    return count;
}

std::size_t EntityManager::fetchElementCountForEntity(std::string_view entityName,
                                                      const Predicate& predicate) {
    return countInPrivateContext(entityName, predicate);
}

// This method and minValueForAttribute fix the result type to Date, so they suit date attributes.
// For other types call valueForKeyPath with the matching type.
Value EntityManager::maxValueForAttribute(std::string_view attribute, std::string_view entityName) {
    return valueForKeyPath(attribute, entityName, store::ExpressionResultType::Date, "max:");
}

Value EntityManager::minValueForAttribute(std::string_view attribute, std::string_view entityName) {
    return valueForKeyPath(attribute, entityName, store::ExpressionResultType::Date, "min:");
}

// Lets the store compute an aggregate instead of loading objects: one expression column called
// returnKey is fetched as a dictionary. For example, maxValueForAttribute("published",
// "PodcastEpisode") arrives here with "max:" and returns the latest publish date. The result is
// nil without a coordinator, after an error, or when there are no values.
Value EntityManager::valueForKeyPath(std::string_view keyPath, std::string_view entityName,
                                     store::ExpressionResultType resultType,
                                     std::string_view predefinedFunction) {
    if (!hasCoordinator(mainContext_)) return {};
    Value result;
    mainContext_->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setResultType(FetchRequest::ResultType::Dictionary);
        request.setExpressionsToFetch(
            {{"returnKey", std::string(predefinedFunction), std::string(keyPath), resultType}});
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Unresolved error %@, %@",
                                 {fetched.error().description(), fetched.error().domain}));
            return;
        }
        // An aggregate over nothing can show up as no row or as a row with a nil value. Both are
        // treated as no result; testing for the empty list first also keeps front() from being
        // called on it.
        if (fetched->dictionaries.empty() || fetched->dictionaries.front()["returnKey"].isNil()) {
            modelLog().debug("No objects found to invoke function on.");
            return;
        }
        result = fetched->dictionaries.front()["returnKey"];
    });
    return result;
}

// Fetches the matching objects in one block and sets the attribute on each in a second. The
// changes stay pending in the context: nothing is saved here, so the caller has to save them. A
// failed fetch and an empty match both end without a change.
void EntityManager::changeEntity(std::string_view entityName, std::string_view attribute,
                                 const Value& toValue, const Predicate& matchingPredicate,
                                 const ContextPtr& context) {
    auto objects = fetchEntitiesForName(entityName, matchingPredicate, context);
    if (!objects || objects->empty()) return;
    context->performAndWait([&] {
        for (const auto& object : *objects) object->setValueForKey(attribute, toValue);
    });
}

// Builds the predicate from a comparison with the attribute itself, with %K taking the attribute's
// name and %@ the value. With useEqual true, withValue 2 and toValue 0, rows that hold 2 are set
// to 0; with useEqual false, rows that hold something other than 2 are.
void EntityManager::changeEntity(std::string_view entityName, std::string_view attribute,
                                 bool useEqual, const Value& withValue, const Value& toValue,
                                 const ContextPtr& context) {
    auto predicate = Predicate::predicateWithFormat(useEqual ? "%K = %@" : "%K != %@",
                                                    {Value(attribute), withValue});
    changeEntity(entityName, attribute, toValue, predicate, context);
}

// Takes two Values and no bool, and matches rows that are not equal to the first one. setEntity
// relies on this overload being chosen.
void EntityManager::changeEntity(std::string_view entityName, std::string_view attribute,
                                 const Value& withValueUnequalTo, const Value& toValue,
                                 const ContextPtr& context) {
    changeEntity(entityName, attribute, false, withValueUnequalTo, toValue, context);
}

void EntityManager::changeStationAttribute(std::string_view attribute, const Value& withValue,
                                           const Value& toValue, const ContextPtr& context) {
    changeEntity("Station", attribute, true, withValue, toValue, context);
}

void EntityManager::changeStationAttributeWithValueUnequalTo(std::string_view attribute,
                                                             const Value& withValueUnequalTo,
                                                             const Value& toValue,
                                                             const ContextPtr& context) {
    changeEntity("Station", attribute, false, withValueUnequalTo, toValue, context);
}

// Mind the argument order: here the first Value is the new one and the predicate selects the rows,
// while in the overload with two Values the first is the old value and the second the new one.
void EntityManager::changeStationAttribute(std::string_view attribute, const Value& toValue,
                                           const Predicate& matchingPredicate,
                                           const ContextPtr& context) {
    changeEntity("Station", attribute, toValue, matchingPredicate, context);
}

void EntityManager::deleteItemsForEntity(std::string_view entityName, const Predicate& predicate,
                                         const ContextPtr& context) {
    if (!context) {
        modelLog().debug(
            fmt("Fetching entityName %@ for predicate %@ tried to do this with a nil context",
                {entityName, predicate.predicateFormat()}));
        return;
    }
    auto objects = fetchEntitiesForName(entityName, predicate, context);
    if (objects && !objects->empty())
        context->performAndWait([&] {
            for (const auto& object : *objects) context->deleteObject(object);
        });
    // Saves even when nothing matched or the fetch failed, so other changes pending in this
    // context are written to the store as well.
    saveLocalContext(context);
}

// ---------------------------------------------------------------------------------------
// Notifications

void EntityManager::enqueueNotificationCoalescedOnName(std::string_view name) {
    enqueueNotificationCoalescedOnName(name, Value());
}

// With coalescing on the name, queued notifications of the same name count as duplicates even if
// their userInfo differs. Listeners should treat one as a sign that something changed and read the
// current state, not expect one delivery per call.
void EntityManager::enqueueNotificationCoalescedOnName(std::string_view name,
                                                       const Value& userInfo) {
    enqueueNotification(name, foundation::NotificationCoalescingOnName, userInfo);
}

// WhenIdle holds the notification back until the run loop has nothing else to do, which gives a
// burst of calls time to collapse into one.
void EntityManager::enqueueNotification(std::string_view name, unsigned coalesceMask,
                                        const Value& userInfo) {
    enqueueNotification(name, foundation::PostingStyle::WhenIdle, coalesceMask, userInfo);
}

void EntityManager::enqueueNotification(std::string_view name,
                                        foundation::PostingStyle postingStyle,
                                        unsigned coalesceMask, const Value& userInfo) {
    // Built here, enqueued on the main thread: coalescing only works within one queue.
    foundation::Notification notification{std::string(name), this, userInfo};
    // The block captures the finished notification by value. The name has been copied into a
    // std::string by then, as the string_view may not outlive this call.
    foundation::dispatch::mainAsync([notification, postingStyle, coalesceMask] {
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            notification, postingStyle, coalesceMask);
    });
}

// ---------------------------------------------------------------------------------------
// Stations

ManagedObjectPtr EntityManager::stationWithSubdomain(std::string_view subdomain,
                                                     const ContextPtr& context,
                                                     bool createIfNotExists,
                                                     bool requestIfNotExists,
                                                     std::optional<foundation::Date> lastModified,
                                                     bool autoplayAfterDownload, unsigned type) {
    // The shorter overloads fill in defaults and end here. The result is null without a
    // coordinator or subdomain, otherwise the stored row or, if creation is allowed, a new one
    // that holds just subdomain, autoplay and isPodcastStation. requestIfNotExists has an effect
    // only together with createIfNotExists, since the request is part of the insert branch.
    if (!hasCoordinator(context)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"stationWithSubdomain:inManagedObjectContext:createIfNotExists:"
                              "requestIfNotExists:lastModified:autoplayAfterDownload:type:"}));
        return nullptr;
    }
    // Without a subdomain no row can be identified, so none is created either.
    if (subdomain.empty()) {
        modelLog().debug("Need subdomain.");
        return nullptr;
    }
    // A type other than kTypePodcast is handled as a radio.
    const bool podcast = type == kTypePodcast;
    // A radio and a podcast may share a subdomain: matching across kinds would hand out the
    // wrong row and let the duplicate rule delete a row of the other kind.
    Predicate predicate =
        podcast ? Predicate::predicateWithFormat("isPodcastStation = %@ && subdomain = %@",
                                                 {true, Value(subdomain)})
                : Predicate::predicateWithFormat("isPodcastStation != %@ && subdomain = %@",
                                                 {true, Value(subdomain)});
    ManagedObjectPtr result;
    // Used for the first search and for the one repeated inside the write transaction, so both
    // apply the same predicate.
    auto fetchMatches = [&] {
        FetchRequest request("Station");
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        if (fetched) return std::move(fetched->objects);
        modelLog().debug(fmt("Fetching Station for %@ went wrong %@",
                             {subdomain, fetched.error().description()}));
        return ObjectList();
    };
    // Settles the result from the rows found: it trims a duplicate, starts a refetch for an
    // outdated row or inserts a new one, and then saves what changed. It has to run inside a block
    // of the context.
    auto takeOrCreate = [&](ObjectList matches) {
        // The first row is kept and returned, the last one deleted; with at least two rows they
        // cannot be the same. For rows A, B and C this look-up deletes C and returns A, and the
        // next one deletes B.
        if (matches.size() >= 2) {
            // One duplicate per lookup; later lookups remove the rest.
            modelLog().debug(fmt("Deleting duplicate for %@", {subdomain}));
            context->deleteObject(matches.back());
        }
        if (!matches.empty()) {
            result = matches.front();
            if (lastModified) {
                Value stored = result->valueForKey("lastModified");
                // Only a stored date older than the given one starts a refetch; a row without a
                // date, or with the same or a newer one, is left alone. The new date is written
                // before the request goes out, so a further look-up with the same date does not
                // ask again.
                if (stored.isDate() && stored.date() < *lastModified) {
                    modelLog().debug(fmt("Fetching update for outdated station %@", {subdomain}));
                    result->setValueForKey("lastModified", Value(*lastModified));
                    RadioRestAPI::sharedInstance().fetchStationForSubdomain(subdomain, type);
                }
            }
        } else if (createIfNotExists) {
            result = context->insertNewObjectForEntityForName("Station");
            if (result) {
                result->setValueForKey("subdomain", Value(subdomain));
                // The wish to play is kept on the row because the station's data is fetched
                // separately. takeAutoplay reads and clears it later.
                result->setValueForKey("autoplay", Value(autoplayAfterDownload));
                result->setValueForKey("isPodcastStation", Value(podcast));
                if (requestIfNotExists)
                    RadioRestAPI::sharedInstance().fetchStationForSubdomain(subdomain, type);
            }
        }
        // Inside a batched ingest the ingest saves for the whole batch; a save per look-up
        // would commit once per record. Look-ups called in a loop inside a caller's block
        // share a commit.
        if (context->hasChanges() && !lookupSavesDeferred(context))
            (void)context->saveInCallerBatch();
    };
    // A look-up that creates what it misses looks inside the write transaction that keeps
    // the new row until it commits: a look-up of the same key on another thread waits for
    // that commit and finds the row instead of creating a second one.
    auto inWriteTransaction = [&] {
        context->performAndWaitInOneTransaction([&] { takeOrCreate(fetchMatches()); });
    };
    context->performAndWait([&] {
        // If this block already holds the write transaction, there is no lock left to avoid, so
        // the search goes straight inside and is done once instead of twice.
        if (createIfNotExists && context->holdsWriteTransaction()) {
            inWriteTransaction();
            return;
        }
        // Most look-ups find their row: only a miss takes the write lock and looks again.
        ObjectList matches = fetchMatches();
        if (matches.empty() && createIfNotExists)
            inWriteTransaction();
        else
            takeOrCreate(std::move(matches));
    });
    return result;
}

// Applies to the calling thread and to one context. An ingest sets its context before its look-ups
// and has to pass nullptr afterwards; until then stationWithSubdomain leaves rows it creates in
// that context unsaved. Look-ups on other contexts or threads still save.
void EntityManager::deferLookupSaves(const store::ManagedObjectContext* context) {
    tDeferredSaveContext = context;
}

const store::ManagedObjectContext* EntityManager::lookupSavesDeferredContext() {
    return tDeferredSaveContext;
}

// The null test is needed because the thread's entry is null while no ingest is running, and a
// null context would then compare equal to it.
bool EntityManager::lookupSavesDeferred(const ContextPtr& context) {
    return context && tDeferredSaveContext == context.get();
}

// Without a lastModified date an existing row is not checked for being outdated, so a request can
// only follow from creating one.
ManagedObjectPtr EntityManager::stationWithSubdomain(std::string_view subdomain,
                                                     const ContextPtr& context,
                                                     bool createIfNotExists,
                                                     bool requestIfNotExists,
                                                     bool autoplayAfterDownload, unsigned type) {
    return stationWithSubdomain(subdomain, context, createIfNotExists, requestIfNotExists,
                                std::nullopt, autoplayAfterDownload, type);
}

ManagedObjectPtr EntityManager::stationWithSubdomain(std::string_view subdomain,
                                                     const ContextPtr& context,
                                                     bool createIfNotExists,
                                                     bool requestIfNotExists, unsigned type) {
    return stationWithSubdomain(subdomain, context, createIfNotExists, requestIfNotExists,
                                std::nullopt, false, type);
}

ManagedObjectPtr EntityManager::stationWithSubdomain(std::string_view subdomain,
                                                     const ContextPtr& context,
                                                     bool createIfNotExists, unsigned type) {
    // The one flag is passed twice: a station this overload creates is also requested from the
    // server.
    return stationWithSubdomain(subdomain, context, createIfNotExists, createIfNotExists,
                                std::nullopt, false, type);
}

ManagedObjectPtr EntityManager::stationWithSubdomain(std::string_view subdomain,
                                                     const ContextPtr& context, unsigned type) {
    // With both flags false this neither inserts a row nor starts a request, and a missing station
    // gives null. It is still not purely reading: if the station is stored twice, one duplicate is
    // deleted and the context saved.
    return stationWithSubdomain(subdomain, context, false, false, std::nullopt, false, type);
}

// Creates and requests the station when it is not stored yet. The returned object can therefore be
// a bare row without a name, so callers have to cope with unset attributes.
ManagedObjectPtr EntityManager::radioForSubdomain(std::string_view subdomain,
                                                  const ContextPtr& context) {
    return stationWithSubdomain(subdomain, context, true, true, kTypeRadio);
}

ManagedObjectPtr EntityManager::radioForSubdomain(std::string_view subdomain) {
    return radioForSubdomain(subdomain, mainContext_);
}

ManagedObjectPtr EntityManager::podcastStationForSubdomain(std::string_view subdomain,
                                                           const ContextPtr& context) {
    return stationWithSubdomain(subdomain, context, true, true, kTypePodcast);
}

ManagedObjectPtr EntityManager::podcastStationForSubdomain(std::string_view subdomain) {
    return podcastStationForSubdomain(subdomain, mainContext_);
}

// Always works on the main context and, like radioForSubdomain, creates and requests a missing
// station; the type decides between radio and podcast.
ManagedObjectPtr EntityManager::stationForSubdomain(std::string_view subdomain, unsigned type) {
    return stationWithSubdomain(subdomain, mainContext_, true, true, type);
}

ManagedObjectPtr EntityManager::bundesligaConferenceMO() {
    return radioForSubdomain(kBundesligaConference, mainContext_);
}

// Reads and clears the flag in one call, so one wish to play is answered with true once. The
// record is used without performAndWait, so the caller must already be in its context's block, and
// the cleared flag is not saved here. A null record gives false.
bool EntityManager::takeAutoplay(const ManagedObjectPtr& record) {
    if (!record || !record->valueForKey("autoplay").boolValue()) return false;
    record->setValueForKey("autoplay", Value(false));
    return true;
}

// Goes through the look-up that does not create, so the question itself adds no station and sends
// no request. The object is compared with null inside the block and only the bool leaves it.
bool EntityManager::stationExistsWithSubdomain(std::string_view subdomain, unsigned type,
                                               const ContextPtr& context) {
    if (!hasCoordinator(context)) return false;
    bool found = false;
    context->performAndWait(
        [&] { found = stationWithSubdomain(subdomain, context, type) != nullptr; });
    return found;
}

// ---------------------------------------------------------------------------------------
// Episodes

ManagedObjectPtr EntityManager::episodeForId(std::string_view episodeId) {
    return episodeForId(episodeId, mainContext_);
}

ManagedObjectPtr EntityManager::episodeForId(std::string_view episodeId,
                                             const ContextPtr& context) {
    if (!hasCoordinator(context)) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"episodeForId:withContext:"}));
        return nullptr;
    }
    if (episodeId.empty()) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        FetchRequest request("PodcastEpisode");
        request.setPredicate(Predicate::predicateWithFormat("id = %@", {Value(episodeId)}));
        // One row is enough, since an id names a single episode and the methods that create one by
        // id search for it first.
        request.setFetchLimit(1);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching episode %@ went wrong %@",
                                 {episodeId, fetched.error().description()}));
            return;
        }
        if (!fetched->objects.empty()) result = fetched->objects.front();
    });
    return result;
}

ManagedObjectPtr EntityManager::episodeForId(std::string_view episodeId, bool createIfNotExists,
                                             bool requestIfNotExists, bool autoplayAfterDownload,
                                             const ContextPtr& context) {
    // Without a coordinator or an id there is nothing to create. The plain look-up handles both
    // cases: it logs the missing coordinator and returns null.
    if (!hasCoordinator(context) || episodeId.empty()) return episodeForId(episodeId, context);
    ManagedObjectPtr result;
    bool created = false;
    context->performAndWait([&] {
        // First search without the write transaction, so an episode that is already stored costs
        // no lock. Without createIfNotExists this is also the last step.
        result = episodeForId(episodeId, context);
        if (result || !createIfNotExists) return;
        // Looked up again inside the write transaction that keeps the new row until it
        // commits, so that a look-up of the same id on another thread finds it.
        context->performAndWaitInOneTransaction([&] {
            result = episodeForId(episodeId, context);
            if (result) return;
            result = context->insertNewObjectForEntityForName("PodcastEpisode");
            if (!result) return;
            result->setValueForKey("id", Value(episodeId));
            if (autoplayAfterDownload) result->setValueForKey("autoplay", Value(true));
            saveLocalContext(context);
            created = true;
        });
    });
    // Sent after the transaction has ended, and only by the call that inserted the row. A second
    // call for the same id finds the episode, leaves created false and does not ask the server
    // again.
    if (created && requestIfNotExists) RadioRestAPI::sharedInstance().fetchEpisodeForId(episodeId);
    return result;
}

ManagedObjectPtr EntityManager::episodeForId(std::string_view episodeId, bool createIfNotExists,
                                             bool autoplayAfterDownload,
                                             const ContextPtr& context) {
    return episodeForId(episodeId, createIfNotExists, true, autoplayAfterDownload, context);
}

// Finds or inserts, but unlike the creating overload it neither saves nor requests the episode. It
// suits callers that fill in the new row themselves and save the context afterwards.
ManagedObjectPtr EntityManager::episodeForIdInManagedObjectContext(std::string_view episodeId,
                                                                   const ContextPtr& context) {
    if (!hasCoordinator(context) || episodeId.empty()) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        result = episodeForId(episodeId, context);
        if (result) return;
        modelLog().debug(fmt("Creating new episode for id %@ ", {episodeId}));
        result = context->insertNewObjectForEntityForName("PodcastEpisode");
        if (result) result->setValueForKey("id", Value(episodeId));
    });
    return result;
}

// A given id decides alone: if it is unknown the result is null, without falling back to the
// podcast's latest episode. Only a missing or empty id leads to the subdomain.
ManagedObjectPtr EntityManager::episodeForSubdomain(std::string_view subdomain,
                                                    std::optional<std::string> episodeId) {
    if (episodeId && !episodeId->empty()) return episodeForId(*episodeId);
    if (!subdomain.empty()) return latestEpisodeForPodcastSubdomain(subdomain);
    return nullptr;
}

// With a title, searches for it within the podcast. Without one, takes the episode the player is
// on, but only if it belongs to this podcast: for an episode of another one the condition on
// station.subdomain fails and the result is null.
ManagedObjectPtr EntityManager::episodeForSubdomainEpisodeTitle(
    std::string_view subdomain, std::optional<std::string> episodeTitle) {
    if (episodeTitle && !episodeTitle->empty())
        return entity("PodcastEpisode",
                      Predicate::predicateWithFormat("title = %@ AND station.subdomain = %@",
                                                     {Value(*episodeTitle), Value(subdomain)}),
                      mainContext_);
    auto current = Player::sharedInstance().currentEpisodeId();
    if (!current) return nullptr;
    return entity("PodcastEpisode",
                  Predicate::predicateWithFormat("id = %@ AND station.subdomain = %@",
                                                 {Value(*current), Value(subdomain)}),
                  mainContext_);
}

ManagedObjectPtr EntityManager::latestEpisodeForPodcastSubdomain(std::string_view subdomain) {
    if (!hasCoordinator(mainContext_) || subdomain.empty()) return nullptr;
    ManagedObjectPtr result;
    mainContext_->performAndWait([&] {
        auto podcast = stationWithSubdomain(subdomain, mainContext_, kTypePodcast);
        // A playlist has an order of its own, so its first entry counts as the latest, whatever
        // the publish dates say. An empty playlist gives null and does not go on to the query by
        // date.
        if (podcast && podcast->valueForKey("isPlaylist").boolValue()) {
            auto episodes = podcast->objectsValueForKey("playlistEpisodes");
            if (!episodes.empty()) result = episodes.front();
            return;
        }
        FetchRequest request("PodcastEpisode");
        request.setPredicate(
            Predicate::predicateWithFormat("station.subdomain = %@", {Value(subdomain)}));
        request.setSortDescriptors({store::SortDescriptor("published", false)});
        request.setFetchLimit(1);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching latest Podcast %@ episode went wrong %@",
                                 {subdomain, fetched.error().description()}));
            return;
        }
        if (!fetched->objects.empty()) result = fetched->objects.front();
    });
    return result;
}

// First finds the episode with the most recent lastPlayed, then checks whether enough of it is
// left to resume. If nothing was played, the fetch failed or the episode is finished, the
// podcast's latest episode is returned, which may be the same one again if the finished episode is
// also the newest.
ManagedObjectPtr EntityManager::lastPlayedOrNewestEpisodeForPodcastSubdomain(
    std::string_view subdomain) {
    if (!hasCoordinator(mainContext_) || subdomain.empty()) return nullptr;
    ManagedObjectPtr lastPlayed;
    mainContext_->performAndWait([&] {
        FetchRequest request("PodcastEpisode");
        request.setPredicate(Predicate::predicateWithFormat(
            "station.subdomain = %@ AND lastPlayed != %@", {Value(subdomain), Value()}));
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        request.setFetchLimit(1);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (fetched && !fetched->objects.empty()) lastPlayed = fetched->objects.front();
    });
    if (!lastPlayed) {
        modelLog().debug(fmt("Fetching lastPlayed episode for podcast %@ went wrong", {subdomain}));
        return latestEpisodeForPodcastSubdomain(subdomain);
    }
    // Position and length are compared in whole seconds, with the fraction of the position cut
    // off. For a length of 1800 the limit is 1795: a position of 1794.9 becomes 1794 and is
    // resumed, 1795 counts as finished.
    long long position = 0;
    std::optional<long long> length;
    bool completed = false;
    mainContext_->performAndWait([&] {
        position =
            static_cast<long long>(lastPlayed->valueForKey("lastPlayedPosition").doubleValue());
        length = Formatter::totalSecondsForDurationString(
            lastPlayed->valueForKey("duration").stringValue());
        completed = lastPlayed->valueForKey("completed").boolValue();
    });
    // Within the last five seconds counts as played to the end; an unreadable length says
    // nothing about how much is left, so the episode is resumed.
    if (completed || (length && position >= *length - 5))
        return latestEpisodeForPodcastSubdomain(subdomain);
    return lastPlayed;
}

// Identifies an episode by podcast, title and publish date, for callers that have no id. All three
// must match exactly. A new row gets the title and date but no id, and is left unsaved for the
// caller.
ManagedObjectPtr EntityManager::podcastEpisodeWithTitle(std::string_view title,
                                                        foundation::Date publishDate,
                                                        std::string_view stationSubdomain,
                                                        const ContextPtr& context,
                                                        bool createIfNotExists) {
    if (!hasCoordinator(context)) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        result = entity("PodcastEpisode",
                        Predicate::predicateWithFormat(
                            "station.subdomain = %@ && title = %@ && published = %@",
                            {Value(stationSubdomain), Value(title), Value(publishDate)}),
                        context);
        if (result || !createIfNotExists) return;
        result = context->insertNewObjectForEntityForName("PodcastEpisode");
        if (!result) return;
        // This look-up does not create the podcast, so the episode is linked to a station only if
        // the podcast is already stored.
        if (auto podcast = stationWithSubdomain(stationSubdomain, context, kTypePodcast))
            result->setValueForKey("station", podcast);
        result->setValueForKey("published", Value(publishDate));
        result->setValueForKey("title", Value(title));
    });
    return result;
}

// ---------------------------------------------------------------------------------------
// Streams, songs, named entities, the user

ManagedObjectPtr EntityManager::streamMOWithStreamURL(std::string_view streamURL,
                                                      std::string_view stationSubdomain,
                                                      const ContextPtr& context,
                                                      bool createIfNotExists) {
    // The station is created if it is missing but not requested from the server (true, then
    // false), and it is looked up as a radio. The stream is then handled by the overload below in
    // the station's own context.
    auto station = stationWithSubdomain(stationSubdomain, context, true, false, kTypeRadio);
    if (!station || !station->managedObjectContext()) {
        modelLog().debug(
            fmt("Tried fetching Stream for streamURL %@ and subdomain %@ with a nil context",
                {streamURL, stationSubdomain}));
        return nullptr;
    }
    return streamMOWithStreamURL(streamURL, station, createIfNotExists);
}

ManagedObjectPtr EntityManager::streamMOWithStreamURL(std::string_view streamURL,
                                                      const ManagedObjectPtr& station,
                                                      bool createIfNotExists) {
    // All work is done in the context the station belongs to, because a relation may only join
    // objects of the same context. The shared_ptr taken from the bare pointer keeps that context
    // alive for the length of the block.
    ContextPtr stationContext = station && station->managedObjectContext()
                                    ? station->managedObjectContext()->shared_from_this()
                                    : nullptr;
    if (!stationContext) return nullptr;
    ManagedObjectPtr result;
    stationContext->performAndWait([&] {
        const Value stationSubdomain = station->valueForKey("subdomain");
        FetchRequest request("Stream");
        request.setPredicate(Predicate::predicateWithFormat("streamURL = %@", {Value(streamURL)}));
        auto fetched = stationContext->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching Stream for %@ %@ went wrong %@",
                                 {streamURL, stationSubdomain, fetched.error().description()}));
            return;
        }
        const auto& rows = fetched->objects;
        // Several stations can use the same stream URL. The first row is the fallback, and a row
        // that already belongs to this station replaces it. The loop stops early only if the first
        // row fits; otherwise it goes to the end and the last fitting row wins. With rows of
        // stations b, a, a and a search for a, the third is taken.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == 0) result = rows[0];
            if (rows[i]->valueForKeyPath("station.subdomain") == stationSubdomain) {
                result = rows[i];
                if (i == 0) break;
            }
        }
        if (!result && createIfNotExists) {
            result = stationContext->insertNewObjectForEntityForName("Stream");
            if (result) result->setValueForKey("streamURL", Value(streamURL));
        }
        // Applies to found rows too: if only another station's row had this URL, that row is moved
        // to the given station instead of a second one being created. Nothing is saved here.
        if (result) result->setValueForKey("station", station);
    });
    return result;
}

// Two songs are the same only if artist, title and source all match, with an empty one searched
// for as nil. A new song is inserted with the same three values and left for the caller to save.
ManagedObjectPtr EntityManager::songWithArtist(std::string_view artist, std::string_view title,
                                               std::string_view source, const ContextPtr& context,
                                               bool createIfNotExists) {
    if (!hasCoordinator(context)) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        result =
            entity("Song",
                   Predicate::predicateWithFormat("artist = %@ && title = %@ && source = %@",
                                                  {nilOr(artist), nilOr(title), nilOr(source)}),
                   context);
        if (result || !createIfNotExists) return;
        result = context->insertNewObjectForEntityForName("Song");
        if (!result) return;
        result->setValueForKey("artist", nilOr(artist));
        result->setValueForKey("title", nilOr(title));
        result->setValueForKey("source", nilOr(source));
    });
    return result;
}

// Finds or creates a row by a single key field, whose name goes in through %K and whose value
// through %@. Of several matches the last is returned. A failed fetch returns before the insert,
// so an error does not add a row. A new row holds only its key and is not saved.
ManagedObjectPtr EntityManager::entityNamed(std::string_view entityName,
                                            const Value& entityKeyFieldValue,
                                            std::string_view entityKeyFieldName,
                                            const ContextPtr& context) {
    if (!hasCoordinator(context)) return nullptr;
    ManagedObjectPtr result;
    context->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(Predicate::predicateWithFormat(
            "%K = %@", {Value(entityKeyFieldName), entityKeyFieldValue}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching %@ by %@ went wrong %@",
                                 {entityName, entityKeyFieldName, fetched.error().description()}));
            return;
        }
        if (!fetched->objects.empty()) {
            result = fetched->objects.back();
            return;
        }
        result = context->insertNewObjectForEntityForName(entityName);
        if (result) result->setValueForKey(entityKeyFieldName, entityKeyFieldValue);
    });
    return result;
}

ManagedObjectPtr EntityManager::entityNamed(std::string_view entityName, std::string_view entityId,
                                            const ContextPtr& context) {
    // A genre or topic without a name would collect every unnamed row; create none.
    if (entityId.empty()) return nullptr;
    return entityNamed(entityName, Value(entityId), "name", context);
}

// Finds or creates the user with this id and saves at once. nullopt asks for the row whose id is
// nil, which is the one the favourites, playlist and recent stations here hang on.
ManagedObjectPtr EntityManager::userWithID(std::optional<long long> userId,
                                           const ContextPtr& context) {
    if (!hasCoordinator(context)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"userWithID:inManagedObjectContext:"}));
        return nullptr;
    }
    const Value idValue = userId ? Value(*userId) : Value();
    const bool isMain = context == mainContext_;
    // The cache serves the main context only, as objects must not be used across contexts. It is
    // also passed over if the object comes from another context than the current one or has been
    // deleted.
    if (isMain && userMO_ && userMO_->managedObjectContext() == context.get() &&
        !userMO_->isDeleted()) {
        // The id is read from the object each time and not remembered beside it, because it can
        // change there: mergeAllUsers sets the surviving user's id to nil.
        Value cached;
        context->performAndWait([&] { cached = userMO_->valueForKey("id"); });
        if (cached == idValue) return userMO_;
    }
    ManagedObjectPtr user;
    context->performAndWait([&] {
        user = entityNamed("User", idValue, "id", context);
        if (!user) return;
        user->setValueForKey("id", idValue);
        // Looks at the whole context, so other changes pending in it are saved together with a
        // newly created user. The result of the save is ignored.
        if (context->hasChanges()) (void)context->save();
    });
    if (isMain) userMO_ = user;
    return user;
}

// Folds the stored users into the first one: its id is cleared so that userWithID(nullopt) finds
// it, the collections of the others are added to its own, and the others are deleted. With no user
// or only one, nothing is touched. The merge is left unsaved.
void EntityManager::mergeAllUsers() {
    if (!hasCoordinator(mainContext_)) return;
    mainContext_->performAndWait([&] {
        // The two halves of the condition together match users with and without an id.
        auto users = itemsForEntity(
            "User", Predicate::predicateWithFormat("id != nil || id == nil"), mainContext_);
        if (users.size() <= 1) {
            modelLog().debug("No merge needed for users");
            return;
        }
        modelLog().debug(fmt("Merge needed for %@ users", {users.size()}));
        auto first = users.front();
        first->setValueForKey("id", nullptr);
        static const char* kCollections[] = {"episodePlaylist", "favoritePodcasts",
                                             "favoriteStations", "recentStations"};
        for (std::size_t i = 1; i < users.size(); ++i) {
            for (const char* key : kCollections) {
                // The set writes through to the first user. As an ordered set it holds a member
                // once, so the count can grow by less than was added: A, B merged with B, C gives
                // A, B, C, which makes 3 and not 4. The first user's order stays in front.
                auto target = first->mutableOrderedSetValueForKey(key);
                const std::size_t before = target.count();
                auto members = users[i]->objectsValueForKey(key);
                for (const auto& member : members) target.addObject(member);
                modelLog().debug(fmt("Merged %@ other %@, count before %@ after %@",
                                     {members.size(), key, before, target.count()}));
            }
            mainContext_->deleteObject(users[i]);
        }
        // The cached user may be one of those just deleted, so the cache is pointed at the
        // survivor.
        userMO_ = first;
    });
}

namespace {

// Returns the wanted keys that no fetched row carries, in the order they were given; a key wanted
// twice is also returned twice. With a, b, c wanted and b found, the result is a, c. An empty
// result, which is also what a failed fetch leaves, reports all keys as missing.
std::optional<std::vector<std::string>> missingKeys(const std::vector<std::string>& wanted,
                                                    const foundation::Array& found, const char* key,
                                                    const char* allMissingMessage) {
    if (found.empty()) {
        modelLog().debug(allMissingMessage);
        return wanted;
    }
    std::unordered_set<std::string> present;
    for (const auto& row : found) present.insert(row[key].stringValue());
    std::vector<std::string> missing;
    for (const auto& k : wanted)
        if (!present.count(k)) missing.push_back(k);
    return missing;
}

// The "in" operator of the predicate takes a single Value holding an array, so the strings are
// wrapped one by one.
foundation::Array toArray(const std::vector<std::string>& strings) {
    foundation::Array array;
    array.reserve(strings.size());
    for (const auto& s : strings) array.emplace_back(s);
    return array;
}

}  // namespace

// A list of nullopt is passed back as nullopt. Without a coordinator nothing can be checked and
// the whole list comes back as missing. Only two properties are fetched, as dictionaries, so no
// station objects are made for the comparison. The kind is part of the condition, so a podcast
// does not count as the radio of the same subdomain.
std::optional<std::vector<std::string>> EntityManager::filterForNotExistingStations(
    const std::optional<std::vector<std::string>>& subdomains, const ContextPtr& context,
    unsigned type) {
    if (!subdomains) return std::nullopt;
    if (!hasCoordinator(context)) return subdomains;
    foundation::Array found;
    context->performAndWait([&] {
        FetchRequest request("Station");
        request.setResultType(FetchRequest::ResultType::Dictionary);
        request.setPropertiesToFetch({"subdomain", "isPodcastStation"});
        request.setPredicate(Predicate::predicateWithFormat(
            "%K in %@ && isPodcastStation = %@",
            {Value("subdomain"), Value(toArray(*subdomains)), Value(type == kTypePodcast)}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched)
            modelLog().debug(fmt("Unresolved error %@, %@",
                                 {fetched.error().description(), fetched.error().domain}));
        else
            found = std::move(fetched->dictionaries);
    });
    return missingKeys(*subdomains, found, "subdomain", "All given stations are missing.");
}

// Works like filterForNotExistingStations, but an id alone identifies an episode, so no kind is
// needed.
std::optional<std::vector<std::string>> EntityManager::filterForNotExistingEpisodes(
    const std::optional<std::vector<std::string>>& episodeIds, const ContextPtr& context) {
    if (!episodeIds) return std::nullopt;
    if (!hasCoordinator(context)) return episodeIds;
    foundation::Array found;
    context->performAndWait([&] {
        FetchRequest request("PodcastEpisode");
        request.setResultType(FetchRequest::ResultType::Dictionary);
        request.setPropertiesToFetch({"id"});
        request.setPredicate(
            Predicate::predicateWithFormat("%K in %@", {Value("id"), Value(toArray(*episodeIds))}));
        auto fetched = context->executeFetchRequest(request);
        if (!fetched)
            modelLog().debug(fmt("Unresolved error %@, %@",
                                 {fetched.error().description(), fetched.error().domain}));
        else
            found = std::move(fetched->dictionaries);
    });
    return missingKeys(*episodeIds, found, "id", "All given episodes are missing.");
}

// Returns the search results that belong to some dynamic group, split by tagIsPodcast. A type
// other than podcast asks for the false ones. nullopt means that the query could not be run, an
// empty list that there are none.
std::optional<ObjectList> EntityManager::dynamicListResultMOsForStationType(unsigned type) {
    if (!hasCoordinator(mainContext_)) return std::nullopt;
    std::optional<ObjectList> result;
    mainContext_->performAndWait([&] {
        FetchRequest request("SearchResult");
        request.setPredicate(Predicate::predicateWithFormat(
            "dynamicGroup != nil  && tagIsPodcast = %@", {Value(type == kTypePodcast)}));
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("dynamicListResultMOsForStationType went wrong %@",
                                 {fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
    });
    return result;
}

// ---------------------------------------------------------------------------------------
// Queries

std::optional<store::MutableOrderedSet> EntityManager::stationSetForSystemName(
    std::string_view systemName) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"stationSetForSystemName:"}));
        return std::nullopt;
    }
    // Looks up without creating, so an unknown list gives nullopt while a stored list without
    // stations gives an empty set.
    auto list = entity("StationList",
                       Predicate::predicateWithFormat("systemName == %@", {Value(systemName)}),
                       mainContext_, false);
    if (!list) return std::nullopt;
    // The returned set stands for the list's own relation and is not a detached copy. Adding or
    // removing through it changes the list, so it has to be used on the main context.
    return list->mutableOrderedSetValueForKey("stations");
}

// The names passed by this method and the four below are keys in the store. If one is changed here
// alone, the list is no longer found and the method returns nullopt.
std::optional<store::MutableOrderedSet> EntityManager::listStationTop100() {
    return stationSetForSystemName("STATIONS_TOP");
}
std::optional<store::MutableOrderedSet> EntityManager::listPodcastTop100() {
    return stationSetForSystemName("PODCASTS_TOP");
}
std::optional<store::MutableOrderedSet> EntityManager::listLocalPodcasts() {
    return stationSetForSystemName("PODCASTS_OF_LOCAL_STATIONS");
}
std::optional<store::MutableOrderedSet> EntityManager::listTrendingPodcasts() {
    return stationSetForSystemName("TRENDING_PODCASTS");
}
std::optional<store::MutableOrderedSet> EntityManager::listMyStationsPodcasts() {
    return stationSetForSystemName("PODCASTS_MY_STATIONS");
}

std::optional<store::MutableOrderedSet> EntityManager::favoriteStations() {
    return favoritesForStationType(kTypeRadio);
}
std::optional<store::MutableOrderedSet> EntityManager::favoritePodcasts() {
    return favoritesForStationType(kTypePodcast);
}

// userWithID creates the user if there is none, so on first use the result is an empty set.
// nullopt is left for the case that no user can be had, for instance without a coordinator. A type
// other than podcast gives the stations.
std::optional<store::MutableOrderedSet> EntityManager::favoritesForStationType(unsigned type) {
    auto user = userWithID(std::nullopt, mainContext_);
    if (!user) return std::nullopt;
    return user->mutableOrderedSetValueForKey(type == kTypePodcast ? "favoritePodcasts"
                                                                   : "favoriteStations");
}

std::optional<store::MutableOrderedSet> EntityManager::episodesInUserPlaylist() {
    auto user = userWithID(std::nullopt, mainContext_);
    if (!user) return std::nullopt;
    return user->mutableOrderedSetValueForKey("episodePlaylist");
}

// The common body of the list methods on the main context. A null sortKey leaves the order to the
// store, callers pass a limit of 0 when they want no limit, and selector is only text for the log.
// Failures give an empty list.
ObjectList EntityManager::fetchMain(std::string_view entityName, const Predicate& predicate,
                                    const char* sortKey, bool ascending, std::size_t limit,
                                    const char* selector) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@", {selector}));
        return {};
    }
    ObjectList result;
    mainContext_->performAndWait([&] {
        FetchRequest request{std::string(entityName)};
        request.setPredicate(predicate);
        if (sortKey) request.setSortDescriptors({store::SortDescriptor(sortKey, ascending)});
        request.setFetchLimit(limit);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching entity %@ for %@ went wrong %@",
                    {entityName, predicate.predicateFormat(), fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
    });
    return result;
}

namespace {
// Accepts stations whose local value is set and greater than 0. localRadios and
// familiesOfLocalRadios share it, so the list and its families follow the same rule.
Predicate localPredicate() {
    return Predicate::predicateWithFormat("local != %@ AND local > %@", {Value(), 0});
}
}  // namespace

ObjectList EntityManager::localRadios() {
    return fetchMain("Station", localPredicate(), "local", true, 0, "localRadios");
}

ObjectList EntityManager::listLocalRadios() { return localRadios(); }

// Defines what counts as a recently played radio: it was played, has a name, and is neither a
// podcast nor a Bundesliga or match entry. The name condition matters because stationWithSubdomain
// creates rows that have none at first. The list, the count and the families use this predicate
// and so agree with each other.
Predicate EntityManager::recentRadiosPredicate() const {
    return Predicate::predicateWithFormat(
        "lastPlayed != %@ AND isPodcastStation = %@ AND isBundesliga = %@ AND name.length > 0 AND "
        "matchStartDate == %@",
        {Value(), false, false, Value()});
}

// An unset limit becomes 0, which fetchMain passes on as no limit. The latest played station comes
// first.
ObjectList EntityManager::listRecentlyPlayedRadiosWithLimit(std::optional<std::size_t> limit) {
    return fetchMain("Station", recentRadiosPredicate(), "lastPlayed", false, limit.value_or(0),
                     "listRecentlyPlayedRadiosWithLimit:");
}

ObjectList EntityManager::listRecentlyPlayedRadios() {
    return listRecentlyPlayedRadiosWithLimit(std::nullopt);
}

ObjectList EntityManager::listRecentlyPlayedEpisodesWithLimit(std::optional<std::size_t> limit) {
    return fetchMain("PodcastEpisode",
                     Predicate::predicateWithFormat("lastPlayed != %@", {Value()}), "lastPlayed",
                     false, limit.value_or(0), "listRecentlyPlayedEpisodesWithLimit:");
}

ObjectList EntityManager::listRecentlyPlayedEpisodes() {
    return listRecentlyPlayedEpisodesWithLimit(20);
}

// Also lists episodes whose download is still running. The latest downloadedDate comes first and
// the list ends at 50.
ObjectList EntityManager::listDownloadedEpisodes() {
    return fetchMain(
        "PodcastEpisode",
        Predicate::predicateWithFormat("downloaded = %@ OR downloading = %@", {true, true}),
        "downloadedDate", false, 50, "listDownloadedEpisodes");
}

namespace {
// The format must contain three %@ for date, title and description, in this order. Missing values
// are replaced by a text so that the log line stays readable.
void logEpisodes(const ObjectList& episodes, const char* format) {
    for (const auto& e : episodes) {
        Value published = e->valueForKey("published");
        Value title = e->valueForKey("title");
        Value description = e->valueForKey("contentDescription");
        modelLog().debug(fmt(
            format, {published.isNil() ? Value("no date") : published,
                     title.stringValue().empty() ? Value("no title") : title,
                     description.stringValue().empty() ? Value("no description") : description}));
    }
}
}  // namespace

// Newest episodes of the favourite podcasts, limited to the time window set at the top. It needs
// the user, since the favourites are read from there, and userWithID may create and save that user
// on the way.
ObjectList EntityManager::listLatestEpisodesCount(std::size_t count) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(
            fmt("PersistentStoreCoordinator not available in %@", {"listLatestEpisodesCount:"}));
        return {};
    }
    auto user = userWithID(std::nullopt, mainContext_);
    if (!user) return {};
    ObjectList result;
    mainContext_->performAndWait([&] {
        FetchRequest request("PodcastEpisode");
        const auto since = foundation::Date::now().dateByAddingTimeInterval(-kLatestEpisodesWindow);
        // The favourites as a set: matched by their keys, none of thousands made.
        request.setPredicate(Predicate::predicateWithFormat(
            "station in %@ AND published > %@",
            {user->mutableOrderedSetValueForKey("favoritePodcasts"), Value(since)}));
        request.setSortDescriptors({store::SortDescriptor("published", false)});
        request.setFetchLimit(count);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Cannot fetch latest episodes: %@", {fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
        logEpisodes(result, "Latest episode date %@: title/content: %@ %@");
    });
    return result;
}

ObjectList EntityManager::listLatestEpisodes() { return listLatestEpisodesCount(3); }

// Uses the same condition and order as listRecentlyPlayedEpisodesWithLimit and adds a log line for
// each episode found.
ObjectList EntityManager::listLastPlayedEpisodesCount(std::size_t count) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"listLastPlayedEpisodesCount:"}));
        return {};
    }
    ObjectList result;
    mainContext_->performAndWait([&] {
        FetchRequest request("PodcastEpisode");
        request.setPredicate(Predicate::predicateWithFormat("lastPlayed != %@", {Value()}));
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        request.setFetchLimit(count);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Cannot fetch latest episodes: %@", {fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
        logEpisodes(result, "LastPlayed episode date %@: title/content: %@ %@");
    });
    return result;
}

ObjectList EntityManager::podcastsWithPushSubscription() {
    return itemsForEntity("Station", Predicate::predicateWithFormat("pushNewEpisodes = YES"),
                          mainContext_);
}

// The same flag as podcastsWithPushSubscription, but without playlists.
ObjectList EntityManager::podcastsWithNewEpisodesPushSubscription() {
    return itemsForEntity(
        "Station", Predicate::predicateWithFormat("pushNewEpisodes == YES && isPlaylist != YES"),
        mainContext_);
}

ObjectList EntityManager::podcastsWithAutodownload() {
    return itemsForEntity("Station", Predicate::predicateWithFormat("autoDownload = YES"),
                          mainContext_);
}

// Term and segment together are the key of a cached search. nullopt means this search is not
// cached, an empty set that it is cached without hits. Only the segment "episode" reads the
// episodes; the others read the stations.
std::optional<store::MutableOrderedSet> EntityManager::searchResultsForTerm(
    std::string_view term, std::string_view withSearchSegment) {
    auto result = entity("SearchResult",
                         Predicate::predicateWithFormat("%@ = term && %@ = segment",
                                                        {Value(term), Value(withSearchSegment)}),
                         mainContext_, false);
    if (!result) return std::nullopt;
    return result->mutableOrderedSetValueForKey(withSearchSegment == "episode" ? "episodes"
                                                                               : "stations");
}

// The rows come back by ascending dynamicGroupPosition, and
// listDynamicGroupRecommendationsForGroupName builds on that order. nullopt stands for failure, an
// empty list for a group without results.
std::optional<ObjectList> EntityManager::searchResultsWithDynamicGroupName(std::string_view group) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@ dynamicGroupName = %@",
                             {"searchResultsWithDynamicGroupName:", group}));
        return std::nullopt;
    }
    std::optional<ObjectList> result;
    mainContext_->performAndWait([&] {
        FetchRequest request("SearchResult");
        request.setPredicate(Predicate::predicateWithFormat("dynamicGroup == %@", {Value(group)}));
        request.setSortDescriptors({store::SortDescriptor("dynamicGroupPosition", true)});
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Cannot fetch tagged search result with DynamicGroupName: %@ error:%@",
                    {group, fetched.error().description()}));
            return;
        }
        result = std::move(fetched->objects);
    });
    return result;
}

std::optional<ObjectList> EntityManager::stationListsWithDynamicGroupName(std::string_view group) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@ dynamicGroupName = %@",
                             {"stationListsWithDynamicGroupName:", group}));
        return std::nullopt;
    }
    std::optional<ObjectList> result;
    mainContext_->performAndWait([&] {
        FetchRequest request("StationList");
        request.setPredicate(Predicate::predicateWithFormat("dynamicGroup == %@", {Value(group)}));
        request.setSortDescriptors({store::SortDescriptor("dynamicGroupPosition", true)});
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Cannot fetch stationListsWithDynamicGroupName: %@ error:%@",
                                 {group, fetched.error().description()}));
            return;
        }
        // Taken once before the loop, so that all lists are judged at the same moment.
        const auto now = foundation::Date::now();
        ObjectList valid;
        for (const auto& list : fetched->objects) {
            Value name = list->valueForKey("name");
            Value start = list->valueForKey("startDate");
            Value expiration = list->valueForKey("expirationDate");
            generalLog().debug(fmt("List: name: '%@' startDate '%@' expirationDate '%@'",
                                   {name, start.isNil() ? Value("n/a") : start,
                                    expiration.isNil() ? Value("n/a") : expiration}));
            // A list is valid strictly between its two dates, and a date that is missing leaves
            // that side open. With a start at 10:00 and an expiration at 12:00 it is returned at
            // 11:00, but neither at exactly 10:00 nor at exactly 12:00.
            if (expiration.isDate() && !(expiration.date() > now)) {
                generalLog().debug(
                    fmt("List expired: name: '%@' expirationDate '%@'", {name, expiration}));
                continue;
            }
            if (start.isDate() && !(start.date() < now)) {
                generalLog().debug(
                    fmt("List not started: name: '%@' startDate '%@'", {name, start}));
                continue;
            }
            valid.push_back(list);
        }
        result = std::move(valid);
    });
    return result;
}

// Joins the stations of the group's results in the order of the results and keeps the first
// occurrence of each: A, B followed by B, C gives A, B, C. Stations are compared by object
// address, which relies on the main context handing out one object per row. A failed query gives
// an empty list.
ObjectList EntityManager::listDynamicGroupRecommendationsForGroupName(std::string_view group) {
    auto results = searchResultsWithDynamicGroupName(group);
    ObjectList stations;
    if (!results) return stations;
    mainContext_->performAndWait([&] {
        std::unordered_set<const store::ManagedObject*> seen;
        for (const auto& result : *results)
            for (const auto& station : result->objectsValueForKey("stations"))
                if (seen.insert(station.get()).second) stations.push_back(station);
    });
    return stations;
}

ObjectList EntityManager::listDynamicGroupRadioRecommendations() {
    return listDynamicGroupRecommendationsForGroupName("StationRecommendations");
}

ObjectList EntityManager::listDynamicGroupPodcastRecommendations() {
    return listDynamicGroupRecommendationsForGroupName("PodcastRecommendations");
}

// Collects the different non-nil values of one attribute, reading dictionaries in a private
// context, so unsaved changes of the main context do not show up. nullopt means there was no
// coordinator; a failed fetch is logged and gives an empty array.
std::optional<foundation::Array> EntityManager::stationValuesForAttribute(
    std::string_view attribute, const Predicate& predicate) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"stationValuesForAttribute:predicate:"}));
        return std::nullopt;
    }
    foundation::Array values;
    context->performAndWait([&] {
        FetchRequest request("Station");
        request.setResultType(FetchRequest::ResultType::Dictionary);
        request.setPropertiesToFetch({std::string(attribute)});
        request.setReturnsDistinctResults(true);
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching stations ids went wrong %@", {fetched.error().description()}));
            return;
        }
        // Repeats are also removed here by comparing Values, beyond the distinct setting of the
        // request. Each value is checked against those already taken, so the effort grows with the
        // square of their number, which suits attributes with few different values better than
        // large ones.
        std::vector<Value> seen;
        for (const auto& row : fetched->dictionaries) {
            const Value& v = row[attribute];
            if (v.isNil()) continue;
            bool repeated = false;
            for (const auto& s : seen)
                if (s == v) {
                    repeated = true;
                    break;
                }
            if (repeated) continue;
            seen.push_back(v);
            values.push_back(v);
        }
    });
    return values;
}

std::optional<foundation::Array> EntityManager::stationSubdomainsForPredicate(
    const Predicate& predicate) {
    return stationValuesForAttribute("subdomain", predicate);
}

// Built on the same predicate as the recent list, so it names the families of just those radios,
// each once.
std::optional<foundation::Array> EntityManager::familiesOfRecentRadios() {
    return stationValuesForAttribute("family", recentRadiosPredicate());
}

std::optional<foundation::Array> EntityManager::familiesOfLocalRadios() {
    return stationValuesForAttribute("family", localPredicate());
}

std::size_t EntityManager::lastPlayedCount() {
    return countInPrivateContext("Station", recentRadiosPredicate());
}

// A match counts as live once matchStartDate has passed and for as long as matchIsFinished is
// false; elapsed time alone does not end it. The conference station is left out by its matchId,
// since it is not counted as a match.
std::size_t EntityManager::numberOfActiveBundesligaMatches() {
    auto predicate = Predicate::predicateWithFormat(
        "isBundesliga = %@ && matchStartDate != %@ && matchStartDate < %@ && matchIsFinished = %@ "
        "&& matchId != %@",
        {true, Value(), Value(foundation::Date::now()), false, Value(kBundesligaConference)});
    bundesligaLog().debug(
        fmt("Counting live Bundesliga matches using %@", {predicate.predicateFormat()}));
    const std::size_t count = countInPrivateContext("Station", predicate);
    bundesligaLog().debug(fmt("%@ Bundesliga matches are live right now", {count}));
    return count;
}

// Lets the key path operator @count do the counting on the user's collection. The private context
// bypasses the cached user and sees the saved state only. If there is no user yet, userWithID
// creates and saves one, so even this query can write.
std::size_t EntityManager::favoritesCountWithKeyPath(std::string_view keyPath) {
    auto context = createPrivateContext();
    if (!context) return 0;
    std::size_t count = 0;
    context->performAndWait([&] {
        auto user = userWithID(std::nullopt, context);
        if (user) count = static_cast<std::size_t>(user->valueForKeyPath(keyPath).integerValue());
    });
    modelLog().debug(fmt("Favorite count for %@: %@", {keyPath, count}));
    return count;
}

std::size_t EntityManager::radioFavoritesCount() {
    return favoritesCountWithKeyPath("favoriteStations.@count");
}
std::size_t EntityManager::podcastFavoritesCount() {
    return favoritesCountWithKeyPath("favoritePodcasts.@count");
}
std::size_t EntityManager::episodePlaylistCount() {
    return favoritesCountWithKeyPath("episodePlaylist.@count");
}

void EntityManager::setEntity(std::string_view entityName,
                              const ObjectList& positionsWithOrderedSet) {
    if (!hasCoordinator(mainContext_)) return;
    mainContext_->performAndWait([&] {
        // Chooses the overload that matches rows unequal to the first Value, so the two zeros
        // mean: set positions that are not 0 back to 0. This has to come before the numbering, or
        // it would wipe the new positions.
        changeEntity(entityName, "orderedSetPosition", Value(0), Value(0), mainContext_);
        // Counting starts at 1 because 0 marks an object outside the list. For the list B, A this
        // gives B the position 1 and A the position 2. The objects must belong to the main
        // context, and the caller has to save.
        long long position = 1;
        for (const auto& object : positionsWithOrderedSet)
            object->setValueForKey("orderedSetPosition", Value(position++));
    });
}

// Nothing is counted or sent unless cmpAllowsPushProvider agrees. The count comes from the saved
// state, so a changed favourite has to be saved before this is called.
void EntityManager::reportRadioFavoritesCount() {
    if (!TNRAppDelegate::sharedInstance().cmpAllowsPushProvider()) return;
    const auto count = radioFavoritesCount();
    modelLog().debug(fmt("PushProvider: updateDeviceInfo number_of_favorites: %@", {count}));
    TNRAnalyticsHelper::sharedInstance().trackAirshipNumber(static_cast<long long>(count),
                                                            "number_of_favorite_stations");
}

void EntityManager::reportPodcastFavoritesCount() {
    if (!TNRAppDelegate::sharedInstance().cmpAllowsPushProvider()) return;
    const auto count = podcastFavoritesCount();
    modelLog().debug(
        fmt("PushProvider: updateDeviceInfo number_of_favorite_podcasts: %@", {count}));
    TNRAnalyticsHelper::sharedInstance().trackAirshipNumber(static_cast<long long>(count),
                                                            "number_of_favorite_podcasts");
}

// Sends only whether the playlist holds something, as the text YES or NO, and not how many
// episodes it has.
void EntityManager::reportPlaylistStatus() {
    if (!TNRAppDelegate::sharedInstance().cmpAllowsPushProvider()) return;
    const std::string value = episodePlaylistCount() > 0 ? "YES" : "NO";
    modelLog().debug(fmt("PushProvider: updateDeviceInfo added_episode_to_playlist: %@", {value}));
    TNRAnalyticsHelper::sharedInstance().trackAirshipString(value, "added_episode_to_playlist");
}

// Takes the first member of each collection for the one added last, which holds only as long as
// new favourites are put in front. An empty collection sends nothing, so a value sent earlier is
// not cleared.
void EntityManager::reportRecentFavoriteNames() {
    auto user = userWithID(std::nullopt, mainContext_);
    if (!user) return;
    // Names are gathered inside the block and sent after it, so the push provider is not called
    // while the main context is occupied.
    std::vector<std::pair<std::string, std::string>> names;
    mainContext_->performAndWait([&] {
        for (auto [key, attribute] :
             {std::pair{"favoriteStations", "name_of_last_added_favorite_station"},
              std::pair{"favoritePodcasts", "name_of_last_added_favorite_podcast"}}) {
            auto members = user->objectsValueForKey(key);
            if (!members.empty())
                names.emplace_back(members.front()->valueForKey("name").stringValue(), attribute);
        }
    });
    for (const auto& [name, attribute] : names)
        TNRAppDelegate::sharedInstance().trackPushProviderCustomField(name, attribute);
}

// ---------------------------------------------------------------------------------------
// Play status

void EntityManager::registerNotifications() {
    // Meant to be called once per instance, since a second call would add a second set of
    // observers and handle each notification twice. Delivery is on the main queue because the
    // handlers use the main context and the user interface.
    auto& center = foundation::NotificationCenter::defaultCenter();
    using Delivery = foundation::NotificationCenter::Delivery;
    playerObservers_.push_back(
        center.addObserver("StreamStatusChanged", nullptr, Delivery::MainQueue,
                           [this](const auto& n) { onStreamStatusChanged(n); }));
    playerObservers_.push_back(center.addObserver(
        "TNRPlayNotification", nullptr, Delivery::MainQueue, [this](const auto& n) { onPlay(n); }));
    playerObservers_.push_back(
        center.addObserver("TNRPauseNotification", nullptr, Delivery::MainQueue,
                           [](const auto&) { TNRAppDelegate::sharedInstance().hapticSuccess(); }));
    playerObservers_.push_back(
        center.addObserver("StreamNowPlayingChanged", nullptr, Delivery::MainQueue,
                           [this](const auto& n) { onStreamNowPlayingChanged(n); }));
}

// The status of a podcast is kept on the episode, that of a radio on the station. If a podcast
// notification has no episodeId, nullopt is passed on and episodeForSubdomain picks the podcast's
// latest episode.
void EntityManager::onStreamStatusChanged(const foundation::Notification& n) {
    const auto subdomain = n.userInfo["subdomain"].stringValue();
    const auto status = static_cast<unsigned>(n.userInfo["streamStatus"].integerValue());
    const auto type = n.userInfo.valueForKeyPath("playInfo.type").integerValue();
    if (type == kTypePodcast) {
        const Value& episode = n.userInfo["episodeId"];
        setStreamPlayingStatus(
            status, subdomain,
            episode.isNil() ? std::nullopt : std::optional<std::string>(episode.stringValue()));
    } else {
        setStreamPlayingStatus(status, subdomain);
    }
}

void EntityManager::onPlay(const foundation::Notification& n) {
    auto& delegate = TNRAppDelegate::sharedInstance();
    delegate.hapticSuccess();
    // The mini player reads what this stores, so it must come first.
    saveLastStationFromNotification(n);
    if (auto tabBar = delegate.tabBarController()) tabBar->showStickyPlayerAnimated(true);
}

// An empty text is ignored, so the last known title stays. The station is looked up without being
// created, and the change is left pending in the main context until some later save.
void EntityManager::onStreamNowPlayingChanged(const foundation::Notification& n) {
    const auto subdomain = n.userInfo["subdomain"].stringValue();
    const auto text = n.userInfo["nowPlaying"].stringValue();
    if (text.empty()) return;
    if (auto station = stationWithSubdomain(subdomain, mainContext_, kTypeRadio))
        mainContext_->performAndWait([&] { station->setValueForKey("nowPlaying", Value(text)); });
}

// If the station is not stored, no status is set, but the save and the notification still take
// place.
void EntityManager::setStreamPlayingStatus(unsigned status, std::string_view forRadioSubdomain) {
    if (mainContext_)
        mainContext_->performAndWait([&] {
            if (auto station = stationWithSubdomain(forRadioSubdomain, mainContext_, kTypeRadio)) {
                modelLog().debug(
                    fmt("Setting streamPlayingStatus for %@ to %@", {forRadioSubdomain, status}));
                station->setValueForKey("streamPlayingStatus", Value(status));
            }
        });
    // Saving comes before the announcement, so that a listener reading through another context
    // finds the new status in the store.
    saveContext();
    enqueueNotificationCoalescedOnName("PlayStatusChanged");
}

// The third argument selects this overload, even when it is nullopt. The status then goes to the
// episode with that id or, without one, to the latest episode of the podcast.
void EntityManager::setStreamPlayingStatus(unsigned status, std::string_view forPodcastSubdomain,
                                           std::optional<std::string> episodeId) {
    if (mainContext_)
        mainContext_->performAndWait([&] {
            if (auto episode = episodeForSubdomain(forPodcastSubdomain, episodeId)) {
                modelLog().debug(fmt("Setting streamPlayingStatus for %@ to %@",
                                     {episode->valueForKey("id"), status}));
                episode->setValueForKey("streamPlayingStatus", Value(status));
            }
        });
    saveContext();
    enqueueNotificationCoalescedOnName("PlayStatusChanged");
}

void EntityManager::setAllStationsToNotPlaying() {
    setAllStationsToNotPlayingExceptForSubdomain(std::nullopt);
}

// Only rows whose status is not 0 are fetched, so stations already at rest are not marked as
// changed. Without a subdomain all others are reset as well. The result is saved, but no
// PlayStatusChanged is sent from here.
void EntityManager::setAllStationsToNotPlayingExceptForSubdomain(
    std::optional<std::string> subdomain) {
    if (!hasCoordinator(mainContext_)) return;
    mainContext_->performAndWait([&] {
        auto predicate =
            subdomain ? Predicate::predicateWithFormat(
                            "streamPlayingStatus != %@ AND subdomain != %@", {0, Value(*subdomain)})
                      : Predicate::predicateWithFormat("streamPlayingStatus != %@", {0});
        FetchRequest request("Station");
        request.setPredicate(predicate);
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(
                fmt("Fetching Station went wrong %@", {fetched.error().description()}));
            return;
        }
        for (const auto& station : fetched->objects)
            station->setValueForKey("streamPlayingStatus", Value(0));
    });
    saveContext();
}

void EntityManager::setAllEpisodesToNotPlaying() {
    setAllEpisodesToNotPlayingExceptForEpisode(std::nullopt);
}

void EntityManager::setAllEpisodesToNotPlayingExceptForEpisode(
    std::optional<std::string> episodeId) {
    setAllEpisodesToNotPlaying(std::move(episodeId), "Fetching Episode went wrong %@");
}

void EntityManager::setAllPodcastEpisodesToNotPlaying() {
    setAllEpisodesToNotPlaying(std::nullopt, "Fetching PodcastEpisodes went wrong %@");
}

// Works in a private context, unlike the reset of the stations, which uses the main one. The
// public variants differ only in the episode they spare and in the text logged when the fetch
// fails.
void EntityManager::setAllEpisodesToNotPlaying(std::optional<std::string> exceptEpisode,
                                               const char* errorMessage) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"setAllEpisodesToNotPlayingExceptForEpisode:"}));
        return;
    }
    context->performAndWait([&] {
        auto predicate =
            exceptEpisode ? Predicate::predicateWithFormat("streamPlayingStatus != %@ AND id != %@",
                                                           {0, Value(*exceptEpisode)})
                          : Predicate::predicateWithFormat("streamPlayingStatus != %@", {0});
        FetchRequest request("PodcastEpisode");
        request.setPredicate(predicate);
        auto fetched = context->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt(errorMessage, {fetched.error().description()}));
            return;
        }
        for (const auto& episode : fetched->objects)
            episode->setValueForKey("streamPlayingStatus", Value(0));
        // This save triggers mergeBackgroundChanges, which brings the reset status into the main
        // context.
        saveLocalContext(context);
    });
    // Saves the main context's own pending changes; the reset above has already been saved by its
    // private context.
    saveContext();
}

void EntityManager::setStreamIsPlayingWithNotification(
    const foundation::Notification& notification) {
    if (!hasCoordinator(mainContext_)) {
        modelLog().debug(fmt("PersistentStoreCoordinator not available in %@",
                             {"setStreamIsPlayingWithNotification:"}));
        return;
    }
    const Value subdomain = notification.userInfo.valueForKeyPath("station.subdomain");
    const Value name = notification.userInfo.valueForKeyPath("station.name");
    modelLog().debug(fmt("setting %@ %@ to playing", {name, subdomain}));
    mainContext_->performAndWait([&] {
        // Name or subdomain is enough for a match, so several stations can come back, and only the
        // last of them gets the status. Unlike setStreamPlayingStatus, this method enqueues no
        // PlayStatusChanged.
        FetchRequest request("Station");
        request.setPredicate(
            Predicate::predicateWithFormat("name = %@ or subdomain = %@", {name, subdomain}));
        auto fetched = mainContext_->executeFetchRequest(request);
        if (!fetched) {
            modelLog().debug(fmt("Fetching Station for %@, %@ went wrong %@",
                                 {name, subdomain, fetched.error().description()}));
            return;
        }
        if (fetched->objects.empty()) return;
        fetched->objects.back()->setValueForKey("streamPlayingStatus", Value(2));
        modelLog().debug(fmt("Setting streamPlayingStatus for %@ to %@", {subdomain, 2}));
    });
    saveContext();
}

// Returns before the work is done: the block is handed to a private context with perform. It holds
// the manager and the context by shared_ptr so that both outlast it, which requires the manager
// itself to be owned by a shared_ptr. The subdomain is copied, as the caller's string may be gone
// by the time the block runs.
void EntityManager::userStoppedStation(std::string_view subdomain, unsigned type) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug("missing context");
        return;
    }
    context->perform(
        [this, self = shared_from_this(), context, subdomain = std::string(subdomain), type] {
            // Creates and requests the station if it is not stored, so a stopped station can be
            // entered in the history in any case.
            auto item = stationWithSubdomain(subdomain, context, true, true, type);
            if (!item) return;
            item->setValueForKey("lastPlayed", Value(foundation::Date::now()));
            // The user is fetched in the same private context as the station, because the relation
            // between them may not cross contexts.
            auto user = userWithID(std::nullopt, context);
            if (!user) return;
            // Removing before adding moves the station to the end, since an ordered set leaves a
            // member it already holds where it is. From A, B, C, stopping A gives B, C, A, so the
            // most recent station is the last one.
            auto recents = user->mutableOrderedSetValueForKey("recentStations");
            recents.removeObject(item);
            recents.addObject(item);
            // The save has to come before the notification: it stores the new history and hands
            // the merge to the main context before LastPlayedUpdate is queued.
            saveLocalContext(context);
            enqueueNotificationCoalescedOnName("LastPlayedUpdate");
        });
}

// ---------------------------------------------------------------------------------------
// Last played item

void EntityManager::saveLastStationFromNotification(const foundation::Notification& notification) {
    // Reads station and episode out of the notification's userInfo. A nil episodeId becomes
    // nullopt, which for a podcast clears the stored episode further down.
    const Value& station = notification.userInfo["station"];
    const Value& episode = notification.userInfo["episodeId"];
    saveLastStationSubDomain(
        station["subdomain"].stringValue(), station["uid"],
        episode.isNil() ? std::nullopt : std::optional<std::string>(episode.stringValue()),
        static_cast<unsigned>(station["type"].integerValue()));
}

// Radio and podcast have separate keys for the subdomain, so playing one leaves the last item of
// the other in place. recentStationTypeWasPodcast then tells which of the two was played last.
void EntityManager::saveLastStationSubDomain(std::string_view subdomain, const Value& /*stationID*/,
                                             std::optional<std::string> episodeID,
                                             unsigned stationType) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const bool podcast = stationType == kTypePodcast;
    if (podcast) {
        // Without an id the old entry must go, or an episode of an earlier podcast would stand
        // beside the new podcast's subdomain. A radio leaves the entry untouched, as it still
        // belongs to the last podcast.
        if (episodeID)
            defaults.setObject(Value(*episodeID), "recentPodcastEpisode");
        else
            defaults.removeObjectForKey("recentPodcastEpisode");
    }
    defaults.setBool(podcast, "recentStationTypeWasPodcast");
    defaults.setObject(Value(subdomain),
                       podcast ? "recentPodcastSubdomain" : "recentStationSubdomain");
}

}  // namespace tunora
