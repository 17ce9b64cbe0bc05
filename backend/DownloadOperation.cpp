/*
 * Runs one backend request as a queue operation on a session that all such requests share. start()
 * creates the data task, records which client started it, registers with that client and then
 * resumes the task. The session's delegate looks that client up for each event and forwards data
 * and completion to it. An operation ends through done(), which cancels the task, undoes the
 * registrations it finds recorded and calls finish(). The transfer fields are guarded by mutex_,
 * the map from task to client by a mutex of its own.
 */
#include "backend/DownloadOperation.h"

#include <unordered_map>

#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/Dispatch.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "net/HTTPURLResponse.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataDelegate.h"
#include "net/URLSessionDataTask.h"

namespace tunora {
namespace {

const foundation::Logger& downloadOperationLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

const foundation::Logger& performanceLog() {
    static const foundation::Logger log("de.tunora.tunora", "API Performance");
    return log;
}

// The client that started each running task: its events go back to that client even when
// another one has become the shared client meanwhile.
// Never destroyed: the network thread may still ask while the process exits.
struct TaskOwners {
    std::mutex mutex;
    // Keyed by task identifier; the keys come only from tasks of the shared API session. The
    // pointers are weak, so an entry does not keep its client alive.
    std::unordered_map<std::uint64_t, std::weak_ptr<RadioRestAPI>> owners;
};
TaskOwners& taskOwners() {
    static auto* registry = new TaskOwners;
    return *registry;
}

// Falls back to the current shared client when the task has no entry, for instance after done()
// erased it, or when the client that started it is gone.
std::shared_ptr<RadioRestAPI> ownerOfTask(const net::URLSessionTask& task) {
    {
        // The inner block releases the registry's mutex before the fallback calls into the client
        // class.
        auto& registry = taskOwners();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.owners.find(task.taskIdentifier());
        if (it != registry.owners.end()) {
            if (auto owner = it->second.lock()) return owner;
        }
    }
    return RadioRestAPI::sharedPointer();
}

// A null owner erases the entry, any other owner inserts or replaces it.
void setTaskOwner(std::uint64_t task, const std::shared_ptr<RadioRestAPI>& owner) {
    auto& registry = taskOwners();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (owner)
        registry.owners[task] = owner;
    else
        registry.owners.erase(task);
}

// The shared API session's delegate: hands every event to the client's steps.
class ApiSessionDelegate final : public net::URLSessionDataDelegate {
public:
    using net::URLSessionDataDelegate::URLSession;

    void URLSession(net::URLSession& session, net::URLSessionDataTask& task,
                    const foundation::Data& data) override {
        // The returned shared pointer lives until the end of this statement, so the client cannot
        // be destroyed while it handles the event.
        ownerOfTask(task)->URLSession(session, task, data);
    }
    void URLSession(net::URLSession& session, net::URLSessionTask& task,
                    const std::optional<foundation::Error>& error) override {
        ownerOfTask(task)->URLSession(session, task, error);
    }
    void URLSession(
        net::URLSession&, net::URLSessionTask& task, const net::HTTPURLResponse&,
        const net::URLRequest& newRequest,
        std::function<void(std::optional<net::URLRequest>)> completionHandler) override {
        downloadOperationLog().debug("redirect for URL " +
                                     RadioRestAPI::maskedURL(task.originalRequest().URL()));
        // Passing the new request on unchanged follows the redirect; without a call to the handler
        // the task would keep waiting.
        completionHandler(newRequest);
    }
};

}  // namespace

// The operation has to be owned by a shared_ptr, because start() registers it through
// shared_from_this().
std::shared_ptr<DownloadOperation> DownloadOperation::initWithUrlRequest(
    const net::URLRequest& request, TNRDownloadType downloadType) {
    return std::make_shared<DownloadOperation>(request, downloadType);
}

DownloadOperation::DownloadOperation(const net::URLRequest& request, TNRDownloadType downloadType)
    : urlRequest_(request), downloadType_(downloadType) {
    // No cookie is sent or stored for backend requests.
    urlRequest_.setHTTPShouldHandleCookies(false);
    // A URL that does not parse, or has no host, leaves the host empty and isApiCall_ false. The
    // comparison is for equality, so a subdomain of either host does not count, and the empty
    // check keeps two empty hosts from matching.
    auto url = foundation::URL::fromString(urlRequest_.URL());
    const std::string host = url ? url->host().value_or("") : std::string();
    isApiCall_ = !host.empty() && (host == TNRAPI::productionHost() || host == TNRAPI::betaHost());
    downloadOperationLog().debug("Request " + RadioRestAPI::maskedURL(urlRequest_.URL()) +
                                 " inited for type " + std::to_string(downloadType_));
}

std::string DownloadOperation::taskId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taskId_;
}

// Null before start() and again after clearTransfer(), cancelDownload() or done().
std::shared_ptr<net::URLSessionDataTask> DownloadOperation::sessionTask() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionTask_;
}

std::optional<foundation::Date> DownloadOperation::startDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return startDate_;
}

std::optional<foundation::Date> DownloadOperation::endDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return endDate_;
}

void DownloadOperation::setEndDate(foundation::Date date) {
    std::lock_guard<std::mutex> lock(mutex_);
    endDate_ = date;
}

void DownloadOperation::appendData(const foundation::Data& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    downloadedData_.insert(downloadedData_.end(), bytes.begin(), bytes.end());
}

// Copies the whole buffer under the lock, so the caller has a snapshot that a later appendData()
// does not change.
foundation::Data DownloadOperation::downloadedData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadedData_;
}

// Lets go of the task without cancelling it. A later done() then has no task to cancel but still
// deregisters, since it uses the identifier saved in registeredTask_.
void DownloadOperation::clearTransfer() {
    std::lock_guard<std::mutex> lock(mutex_);
    downloadedData_.clear();
    sessionTask_.reset();
}

void DownloadOperation::start() {
    const std::string url = urlRequest_.URL();
    // These cases create no task, yet they still go through done() so that the operation is
    // reported as finished.
    if (isFinished() || isCancelled() || url.empty()) {
        if (isCancelled())
            downloadOperationLog().debug("cancelled " + RadioRestAPI::maskedURL(url));
        if (url.empty()) downloadOperationLog().debug("ignoring download start for empty URL");
        done();
        return;
    }
    auto owner = RadioRestAPI::sharedPointer();
    setExecuting();
    // A cancel() that comes before this line only marks the operation and leaves its ending to the
    // isCancelled() check below. After it, cancel() calls done() itself.
    started_ = true;
    // Every kind of request runs on the shared API session, so that each answer reaches the
    // client's answer step and the operation ends.
    // Answers are bounded by kind: a detail record is small, a list larger; past the cap
    // the transfer ends as a failure of this request and nothing is saved.
    const bool detail = downloadType_ == DownloadType::StationDetails ||
                        downloadType_ == DownloadType::NowPlaying ||
                        downloadType_ == DownloadType::Songs;
    // The limit has to be on the request before the task is made from it. A NowPlaying request
    // gets the detail cap, a type outside the three above the list cap.
    urlRequest_.setMaximumResponseLength(detail ? RadioRestAPI::kMaxDetailAnswerBytes
                                                : RadioRestAPI::kMaxListAnswerBytes);
    auto task = sharedApiSession()->dataTaskWithRequest(urlRequest_);
    {
        // Set in one locked block, so that done() on another thread finds either none of these
        // fields or all of them.
        std::lock_guard<std::mutex> lock(mutex_);
        downloadedData_.clear();
        sessionTask_ = task;
        taskId_ = url;
        owner_ = owner;
        registeredTask_ = task->taskIdentifier();
        registered_ = true;
        startDate_ = foundation::Date::now();
    }
    // Both registrations come before resume(). The task is created suspended, so no event can
    // arrive earlier; one without an entry would go to whichever client is the shared one at that
    // moment.
    setTaskOwner(task->taskIdentifier(), owner);
    owner->registerOperation(task->taskIdentifier(),
                             std::static_pointer_cast<DownloadOperation>(shared_from_this()));
    // A cancel that raced with the start above ends the operation here.
    if (isCancelled()) {
        cancelled();
        return;
    }
    downloadOperationLog().debug("Starting request " + RadioRestAPI::maskedURL(url));
    performanceLog().debug("Starting request for URL " + RadioRestAPI::maskedURL(url) + " ");
    task->resume();
}

void DownloadOperation::done() {
    const std::string url = RadioRestAPI::maskedURL(urlRequest_.URL());
    downloadOperationLog().debug("Done with download operation for " + url);
    // The exchange lets one caller through. A cancel() on one thread and the end of the transfer
    // on another can both arrive here, and the steps below must run once.
    if (ended_.exchange(true)) return;
    std::shared_ptr<net::URLSessionDataTask> task;
    std::shared_ptr<RadioRestAPI> owner;
    bool registered = false;
    std::uint64_t taskIdentifier = 0;
    {
        // The state is taken out under the lock and used after its release: cancelling or
        // unregistering may call back into this object, whose accessors lock the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        task = std::move(sessionTask_);
        sessionTask_.reset();
        owner = owner_.lock();
        registered = registered_;
        taskIdentifier = registeredTask_;
    }
    if (task) task->cancel();
    // A finished operation is no longer among the running downloads.
    if (registered) {
        setTaskOwner(taskIdentifier, nullptr);
        downloadOperationLog().debug("Removing download operation for " + url);
        if (owner) owner->unregisterOperation(taskIdentifier);
    } else {
        downloadOperationLog().debug("No operation task id to remove download for " + url);
    }
    // Comes after the deregistration, so an operation reported as finished has already left the
    // client's registry.
    finish();
    // The client's destructor waits for its queues, whose operations still need this (the
    // session's) thread: should this be its last reference, it ends on the main thread.
    if (owner && !foundation::RunLoop::isMainThread())
        foundation::dispatch::mainAsync([owner = std::move(owner)] {});
}

void DownloadOperation::cancelled() {
    downloadOperationLog().debug("cancelled " + RadioRestAPI::maskedURL(urlRequest_.URL()));
    done();
}

void DownloadOperation::cancel() {
    downloadOperationLog().debug("cancel download operation for URL " +
                                 RadioRestAPI::maskedURL(urlRequest_.URL()));
    // The flag is set first. If the operation has not started yet, nothing more happens here:
    // start() will see the flag and call done().
    foundation::Operation::cancel();
    if (started_) done();
}

void DownloadOperation::cancelDownload() {
    downloadOperationLog().debug("Cancel download for " +
                                 RadioRestAPI::maskedURL(urlRequest_.URL()));
    std::shared_ptr<net::URLSessionDataTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The registrations and ended_ stay as they are, so the operation keeps running until
        // done() is called.
        task = std::move(sessionTask_);
        sessionTask_.reset();
        downloadedData_.clear();
    }
    if (task) task->cancel();
}

const net::URLSessionConfiguration& DownloadOperation::sharedApiSessionConfig() {
    // Built once, on first use. User agent and language are read at that moment, so a later change
    // of the locale does not reach the header.
    static const net::URLSessionConfiguration config = [] {
        auto c = net::URLSessionConfiguration::defaultSessionConfiguration();
        c.setHTTPCookieAcceptPolicy(net::HTTPCookieAcceptPolicy::Always);
        c.setRequestCachePolicy(net::URLRequestCachePolicy::UseProtocolCachePolicy);
        net::HTTPHeaderFields headers;
        headers["User-Agent"] = RadioRestAPI::sharedInstance().userAgent();
        headers["accept-language"] = foundation::Locale::current().identifier();
        c.setHTTPAdditionalHeaders(std::move(headers));
        // Without a connection a task waits instead of failing at once; the 60 seconds below bound
        // the whole transfer, that wait included.
        c.setWaitsForConnectivity(true);
        c.setTimeoutIntervalForResource(60);
        c.setMultipathServiceType(net::URLSessionMultipathServiceType::Handover);
        return c;
    }();
    return config;
}

std::shared_ptr<net::URLSession> DownloadOperation::sharedApiSession() {
    // Task identifiers are unique within one session, so a single session for all operations lets
    // the owner map use them as keys.
    static const std::shared_ptr<net::URLSession> session =
        net::URLSession::sessionWithConfiguration(sharedApiSessionConfig(),
                                                  std::make_shared<ApiSessionDelegate>(), nullptr);
    return session;
}

}  // namespace tunora
