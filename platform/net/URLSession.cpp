#include "net/URLSession.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/Shutdown.h"
#include "net/HTTPURLResponse.h"
#include "net/URLError.h"
#include "net/URLSessionDataDelegate.h"
#include "net/URLSessionDataTask.h"
#include "net/URLSessionDownloadDelegate.h"
#include "net/URLSessionDownloadTask.h"
#include "net/internal/NetworkEngine.h"
#include "net/internal/SessionImpl.h"
#include "net/internal/TaskCore.h"

namespace net {

using internal::TaskCore;
using internal::TaskKind;

namespace {

const foundation::Logger& urlSessionLog() {
    static const foundation::Logger log("net", "URLSession");
    return log;
}

// The session whose events this thread is running.
thread_local const URLSession::Impl* drainingImpl = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
namespace {

// The sessions' delegate queues alive in the process. The network thread posts their events
// (a task cancelled or ended) up to its stop; at the end of the process, once it has stopped,
// each queue finishes those events and its workers are joined, so that no delegate runs while
// exit handlers destroy statics.
struct DelegateQueues {
    std::mutex mutex;
    std::vector<std::weak_ptr<foundation::OperationQueue>> live;
};
DelegateQueues& delegateQueues() {
    static auto* queues = new DelegateQueues;  // used by the shutdown step after main
    return *queues;
}

void endDelegateQueues() {
    std::vector<std::shared_ptr<foundation::OperationQueue>> alive;
    {
        auto& all = delegateQueues();
        std::lock_guard lock(all.mutex);
        for (auto& w : all.live)
            if (auto q = w.lock()) alive.push_back(std::move(q));
    }
    for (auto& q : alive) {
        q->waitUntilAllOperationsAreFinished();
        q->shutDown();
    }
}

void registerDelegateQueue(const std::shared_ptr<foundation::OperationQueue>& queue) {
    // The main queue is the main loop's: it ends with it.
    if (!queue || queue.get() == &foundation::OperationQueue::main()) return;
    static std::once_flag registered;
    std::call_once(registered, [] {
        foundation::Shutdown::addStep(foundation::Shutdown::Sessions, "session delegate queues",
                                      endDelegateQueues);
    });
    auto& all = delegateQueues();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.live, [](const auto& w) { return w.expired(); });
    const bool known = std::any_of(all.live.begin(), all.live.end(), [&](const auto& w) {
        return !w.owner_before(queue) && !queue.owner_before(w);
    });
    if (!known) all.live.push_back(queue);
}

}  // namespace

// Impl: the ordered event queue and the delivery of each event to the delegate.

std::shared_ptr<URLSessionDelegate> URLSession::Impl::currentDelegate() const {
    std::lock_guard lock(mutex);
    return delegate;
}

void URLSession::Impl::post(std::function<void()> event) {
    bool schedule = false;
    {
        std::lock_guard lock(eventMutex);
        events.push_back(std::move(event));
        if (!draining) draining = schedule = true;
    }
    if (!schedule) return;
    auto session = self.lock();
    if (!session) {
        std::lock_guard lock(eventMutex);
        draining = false;
        return;
    }
    queue->addOperation([session] { session->impl().drain(); });
}

void URLSession::Impl::drain() {
    const Impl* outer = drainingImpl;
    drainingImpl = this;
    for (;;) {
        std::function<void()> event;
        {
            std::lock_guard lock(eventMutex);
            if (events.empty()) {
                draining = false;
                drainingImpl = outer;
                return;
            }
            event = std::move(events.front());
            events.pop_front();
        }
        event();
    }
}

bool URLSession::Impl::isDraining() const { return drainingImpl == this; }

std::optional<std::string> URLSession::Impl::pinFor(const std::string& hostPort) const {
    std::lock_guard lock(mutex);
    auto it = pinnedKeys.find(hostPort);
    if (it == pinnedKeys.end()) return std::nullopt;
    return it->second;
}

void URLSession::Impl::setPin(const std::string& hostPort, std::string pin) {
    std::lock_guard lock(mutex);
    pinnedKeys[hostPort] = std::move(pin);
}

namespace {

void flushHeldData(URLSession& s, URLSessionDataDelegate* d, URLSessionDataTask& task,
                   TaskCore& core) {
    auto held = std::move(core.heldData);
    core.heldData.clear();
    if (!d) return;
    for (auto& chunk : held) d->URLSession(s, task, chunk);
}

}  // namespace

void URLSession::Impl::deliverResponse(const std::shared_ptr<URLSessionTask>& task,
                                       std::shared_ptr<URLResponse> response) {
    auto session = self.lock();
    if (!session) return;
    post([this, session, task, response] {
        auto* core = task->core().get();
        auto delegate = currentDelegate();
        auto* d = dynamic_cast<URLSessionDataDelegate*>(delegate.get());
        auto* dataTask = static_cast<URLSessionDataTask*>(task.get());
        if (!d) {
            core->responseDisposition = 1;
            return;
        }
        core->awaitingDisposition = true;
        d->URLSession(*session, *dataTask, *response,
                      [this, session, task](URLSessionResponseDisposition disposition) {
                          auto apply = [this, session, task, disposition] {
                              auto* core = task->core().get();
                              if (core->responseDisposition != -1) return;
                              core->awaitingDisposition = false;
                              core->responseDisposition =
                                  disposition == URLSessionResponseDisposition::Allow ? 1 : 0;
                              auto delegate = currentDelegate();
                              if (core->responseDisposition == 1) {
                                  flushHeldData(
                                      *session,
                                      dynamic_cast<URLSessionDataDelegate*>(delegate.get()),
                                      static_cast<URLSessionDataTask&>(*task), *core);
                              } else {
                                  core->heldData.clear();
                                  task->cancel();
                              }
                              if (auto completion = std::move(core->completionAfterDisposition)) {
                                  core->completionAfterDisposition = nullptr;
                                  completion();
                              }
                          };
                          // An answer given inside the response event applies at once: data and the
                          // completion may already be queued behind it, and must see the answer.
                          if (isDraining()) {
                              apply();
                          } else {
                              post(std::move(apply));
                          }
                      });
    });
}

void URLSession::Impl::deliverData(const std::shared_ptr<URLSessionTask>& task,
                                   foundation::Data data) {
    auto session = self.lock();
    if (!session) return;
    post([this, session, task, data = std::move(data)]() mutable {
        auto* core = task->core().get();
        if (core->responseDisposition == 0) return;
        if (core->responseDisposition == -1) {
            core->heldData.push_back(std::move(data));
            return;
        }
        auto delegate = currentDelegate();
        auto* d = dynamic_cast<URLSessionDataDelegate*>(delegate.get());
        auto& dataTask = static_cast<URLSessionDataTask&>(*task);
        if (!core->heldData.empty()) flushHeldData(*session, d, dataTask, *core);
        if (d) d->URLSession(*session, dataTask, data);
    });
}

void URLSession::Impl::deliverProgress(const std::shared_ptr<URLSessionTask>& task) {
    auto session = self.lock();
    if (!session) return;
    post([this, session, task] {
        auto* core = task->core().get();
        core->progressPending = false;
        std::int64_t total = 0;
        std::int64_t expected = -1;
        bool completionForm = false;
        {
            std::lock_guard lock(core->mutex);
            total = core->received;
            expected = core->expectedToReceive;
            completionForm = static_cast<bool>(core->downloadCompletion);
        }
        std::int64_t written = total - core->reportedBytes;
        core->reportedBytes = total;
        if (completionForm || written <= 0) return;
        auto delegate = currentDelegate();
        if (auto* d = dynamic_cast<URLSessionDownloadDelegate*>(delegate.get()))
            d->URLSession(*session, static_cast<URLSessionDownloadTask&>(*task), written, total,
                          expected);
    });
}

void URLSession::Impl::deliverResume(const std::shared_ptr<URLSessionTask>& task,
                                     std::int64_t offset, std::int64_t expectedTotal) {
    auto session = self.lock();
    if (!session) return;
    post([this, session, task, offset, expectedTotal] {
        auto* core = task->core().get();
        core->reportedBytes = offset;
        if (core->downloadCompletion) return;
        auto delegate = currentDelegate();
        if (auto* d = dynamic_cast<URLSessionDownloadDelegate*>(delegate.get()))
            d->URLSession(*session, static_cast<URLSessionDownloadTask&>(*task), offset,
                          expectedTotal);
    });
}

void URLSession::Impl::deliverWaiting(const std::shared_ptr<URLSessionTask>& task) {
    auto session = self.lock();
    if (!session) return;
    post([this, session, task] {
        auto* core = task->core().get();
        if (core->waitingReported) return;
        core->waitingReported = true;
        auto delegate = currentDelegate();
        if (auto* d = dynamic_cast<URLSessionTaskDelegate*>(delegate.get()))
            d->URLSession(*session, *task);
    });
}

void URLSession::Impl::askRedirect(const std::shared_ptr<URLSessionTask>& task,
                                   std::shared_ptr<HTTPURLResponse> response, URLRequest newRequest,
                                   std::function<void(std::optional<URLRequest>)> answer) {
    auto session = self.lock();
    auto delegate = currentDelegate();
    if (!session || !dynamic_cast<URLSessionTaskDelegate*>(delegate.get())) {
        answer(std::move(newRequest));
        return;
    }
    post([this, session, task, response, newRequest = std::move(newRequest),
          answer = std::move(answer)] {
        auto delegate = currentDelegate();
        auto* d = dynamic_cast<URLSessionTaskDelegate*>(delegate.get());
        if (!d) {
            answer(newRequest);
            return;
        }
        d->URLSession(*session, *task, *response, newRequest, answer);
    });
}

void URLSession::Impl::askChallenge(
    const std::shared_ptr<URLSessionTask>& task, URLAuthenticationChallenge challenge,
    std::function<void(URLSessionAuthChallengeDisposition)> answer) {
    auto session = self.lock();
    if (!session) {
        answer(URLSessionAuthChallengeDisposition::PerformDefaultHandling);
        return;
    }
    post([this, session, task, challenge, answer = std::move(answer)] {
        auto delegate = currentDelegate();
        if (!delegate) {
            answer(URLSessionAuthChallengeDisposition::PerformDefaultHandling);
            return;
        }
        delegate->URLSession(
            *session, challenge,
            [this, session, task, challenge, answer](URLSessionAuthChallengeDisposition disposition,
                                                     std::optional<URLCredential>) {
                auto delegate = currentDelegate();
                auto* td = dynamic_cast<URLSessionTaskDelegate*>(delegate.get());
                if (disposition != URLSessionAuthChallengeDisposition::PerformDefaultHandling ||
                    !td) {
                    answer(disposition);
                    return;
                }
                td->URLSession(*session, *task, challenge,
                               [answer](URLSessionAuthChallengeDisposition d,
                                        std::optional<URLCredential>) { answer(d); });
            });
    });
}

void URLSession::Impl::complete(const std::shared_ptr<URLSessionTask>& task, foundation::Data body,
                                std::string location, std::optional<foundation::Error> error) {
    auto core = task->core();
    std::shared_ptr<URLSession> session;
    {
        std::lock_guard lock(core->mutex);
        if (core->state == URLSessionTask::State::Completed) return;
        core->state = URLSessionTask::State::Completed;
        core->error = error;
        session = core->session;
    }
    if (!session) return;
    post([this, session, task, body = std::move(body), location = std::move(location),
          error = std::move(error)]() mutable {
        auto core = task->core();
        if (core->awaitingDisposition) {
            // The delegate answers the response later: complete after its held data.
            core->completionAfterDisposition = [this, session, task, body = std::move(body),
                                                location = std::move(location),
                                                error = std::move(error)] {
                finishCompletion(session, task, body, location, error);
            };
            return;
        }
        finishCompletion(session, task, body, location, error);
    });
}

void URLSession::Impl::finishCompletion(const std::shared_ptr<URLSession>& session,
                                        const std::shared_ptr<URLSessionTask>& task,
                                        const foundation::Data& body, const std::string& location,
                                        const std::optional<foundation::Error>& error) {
    auto core = task->core();
    auto delegate = currentDelegate();
    std::shared_ptr<URLResponse> response;
    URLSession::DataCompletionHandler dataCompletion;
    URLSession::DownloadCompletionHandler downloadCompletion;
    {
        std::lock_guard lock(core->mutex);
        response = core->response;
        dataCompletion = std::move(core->dataCompletion);
        downloadCompletion = std::move(core->downloadCompletion);
        core->dataCompletion = nullptr;
        core->downloadCompletion = nullptr;
    }
    bool completionForm = dataCompletion || downloadCompletion;
    if (core->kind == TaskKind::Download) {
        auto& dt = static_cast<URLSessionDownloadTask&>(*task);
        if (downloadCompletion) {
            downloadCompletion(error ? std::string() : location, response, error);
        } else if (auto* d = dynamic_cast<URLSessionDownloadDelegate*>(delegate.get());
                   d && !error) {
            d->URLSession(*session, dt, location);
        }
        if (!location.empty()) {
            std::error_code ec;
            std::filesystem::remove(location, ec);
        }
        if (core->persistent) {
            std::lock_guard lock(mutex);
            if (store) store->remove(core->identifier);
        }
    } else if (dataCompletion) {
        dataCompletion(body, response, error);
    } else if (core->responseDisposition == 1 && !core->heldData.empty()) {
        flushHeldData(*session, dynamic_cast<URLSessionDataDelegate*>(delegate.get()),
                      static_cast<URLSessionDataTask&>(*task), *core);
    }
    if (!completionForm) {
        if (auto* d = dynamic_cast<URLSessionTaskDelegate*>(delegate.get()))
            d->URLSession(*session, *task, error);
    }
    {
        std::lock_guard lock(core->mutex);
        core->session.reset();
    }
    taskFinished(core->identifier);
}

void URLSession::Impl::taskFinished(std::uint64_t id) {
    bool allRestoredDone = false;
    {
        std::lock_guard lock(mutex);
        tasks.erase(id);
        if (restoredOutstanding > 0 && restoredIds.erase(id) && --restoredOutstanding == 0)
            allRestoredDone = true;
    }
    if (allRestoredDone) {
        auto session = self.lock();
        auto delegate = currentDelegate();
        if (session && delegate)
            delegate->URLSessionDidFinishEventsForBackgroundURLSession(*session);
    }
    maybeFinishInvalidation();
}

void URLSession::Impl::maybeFinishInvalidation() {
    {
        std::lock_guard lock(mutex);
        if (!invalidating || invalidated) return;
        for (auto it = tasks.begin(); it != tasks.end();) {
            it = it->second.expired() ? tasks.erase(it) : std::next(it);
        }
        if (!tasks.empty()) return;
        invalidated = true;
    }
    auto session = self.lock();
    if (!session) return;
    post([this, session] {
        std::shared_ptr<URLSessionDelegate> d;
        {
            std::lock_guard lock(mutex);
            d = std::move(delegate);
            delegate.reset();
            store.reset();
        }
        if (d) d->URLSession(*session, std::optional<foundation::Error>());
    });
}

// ---------------------------------------------------------------------------------------------

URLSession::URLSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

URLSession::~URLSession() {
    // The last reference may go inside one of this session's own operations; a queue cannot
    // be destroyed from its own worker, so another thread lets go of it.
    auto& q = impl_->queue;
    if (q && foundation::OperationQueue::current() == q.get() && q.use_count() == 1) {
        std::thread([q = std::move(q)]() mutable { q.reset(); }).detach();
    }
}

std::shared_ptr<URLSession> URLSession::sharedSession() {
    static std::shared_ptr<URLSession> shared =
        sessionWithConfiguration(URLSessionConfiguration::defaultSessionConfiguration());
    return shared;
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(
    const URLSessionConfiguration& configuration) {
    return sessionWithConfiguration(configuration, nullptr, nullptr);
}

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(
    const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
    std::shared_ptr<foundation::OperationQueue> delegateQueue) {
    auto impl = std::make_unique<Impl>(configuration);
    impl->delegate = std::move(delegate);
    impl->queue = delegateQueue
                      ? std::move(delegateQueue)
                      : std::make_shared<foundation::OperationQueue>("net.session.delegate", 1);
    registerDelegateQueue(impl->queue);
    auto session = std::make_shared<URLSession>(std::move(impl));
    session->impl_->self = session;
    if (const auto& id = configuration.identifier()) {
        session->impl_->store = internal::BackgroundStore::open(*id);
        if (!session->impl_->store) {
            urlSessionLog().error("background session identifier is in use: " + *id);
        } else {
            session->restoreBackgroundTasks();
        }
    }
    return session;
}

void URLSession::restoreBackgroundTasks() {
    auto records = impl_->store->load();
    if (records.empty()) return;
    std::vector<std::pair<std::shared_ptr<URLSessionDownloadTask>, internal::TaskRecord>> restored;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& rec : records)
            impl_->nextTaskId = std::max(impl_->nextTaskId, rec.identifier + 1);
        for (auto& rec : records) {
            auto core = std::make_shared<TaskCore>(rec.identifier, TaskKind::Download,
                                                   shared_from_this(), rec.transfer.request);
            core->persistent = true;
            core->description = rec.description;
            auto task = std::make_shared<URLSessionDownloadTask>(core);
            core->self = task;
            impl_->tasks[rec.identifier] = task;
            impl_->restoredIds.insert(rec.identifier);
            restored.emplace_back(task, std::move(rec));
        }
        impl_->restoredOutstanding = static_cast<int>(restored.size());
    }
    urlSessionLog().info("restoring " + std::to_string(restored.size()) +
                         " background download(s)");
    for (auto& [task, rec] : restored) {
        auto core = task->core();
        if (rec.finished) {
            HTTPHeaderFields fields;
            if (!rec.mimeType.empty()) fields["Content-Type"] = rec.mimeType;
            {
                std::lock_guard lock(core->mutex);
                core->response = std::make_shared<HTTPURLResponse>(rec.transfer.request.URL(),
                                                                   rec.statusCode, fields);
                core->state = URLSessionTask::State::Running;
                core->started = true;
            }
            impl_->complete(task, {}, rec.transfer.tempPath, std::nullopt);
        } else {
            core->resumeFrom = rec.transfer;
            task->resume();
        }
    }
}

const URLSessionConfiguration& URLSession::configuration() const { return impl_->configuration; }
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    return impl_->currentDelegate();
}
foundation::OperationQueue& URLSession::delegateQueue() const { return *impl_->queue; }

std::string URLSession::sessionDescription() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->description;
}

void URLSession::setSessionDescription(std::string description) {
    std::lock_guard lock(impl_->mutex);
    impl_->description = std::move(description);
}

template <class TaskType>
std::shared_ptr<TaskType> URLSession::makeTask(int kind, const URLRequest& request,
                                               DataCompletionHandler dataCompletion,
                                               DownloadCompletionHandler downloadCompletion) {
    std::lock_guard lock(impl_->mutex);
    std::uint64_t id = impl_->nextTaskId++;
    auto core =
        std::make_shared<TaskCore>(id, static_cast<TaskKind>(kind), shared_from_this(), request);
    core->dataCompletion = std::move(dataCompletion);
    core->downloadCompletion = std::move(downloadCompletion);
    core->persistent = core->kind == TaskKind::Download && impl_->store != nullptr;
    auto task = std::make_shared<TaskType>(core);
    core->self = task;
    impl_->tasks[id] = task;
    return task;
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
    return makeTask<URLSessionDataTask>(static_cast<int>(TaskKind::Data), request, nullptr,
                                        nullptr);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(
    const URLRequest& request, DataCompletionHandler completionHandler) {
    if (!completionHandler) return dataTaskWithRequest(request);
    return makeTask<URLSessionDataTask>(static_cast<int>(TaskKind::Data), request,
                                        std::move(completionHandler), nullptr);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(std::string_view url) {
    return dataTaskWithRequest(URLRequest(std::string(url)));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithURL(
    std::string_view url, DataCompletionHandler completionHandler) {
    return dataTaskWithRequest(URLRequest(std::string(url)), std::move(completionHandler));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(
    const URLRequest& request) {
    return makeTask<URLSessionDownloadTask>(static_cast<int>(TaskKind::Download), request, nullptr,
                                            nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithRequest(
    const URLRequest& request, DownloadCompletionHandler completionHandler) {
    return makeTask<URLSessionDownloadTask>(static_cast<int>(TaskKind::Download), request, nullptr,
                                            std::move(completionHandler));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithURL(std::string_view url) {
    return downloadTaskWithRequest(URLRequest(std::string(url)));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithURL(
    std::string_view url, DownloadCompletionHandler completionHandler) {
    return downloadTaskWithRequest(URLRequest(std::string(url)), std::move(completionHandler));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(
    const foundation::Data& resumeData) {
    return downloadTaskWithResumeData(resumeData, nullptr);
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTaskWithResumeData(
    const foundation::Data& resumeData, DownloadCompletionHandler completionHandler) {
    auto decoded = internal::ResumeData::decode(resumeData);
    // Undecodable resume data gives a task without URL, which ends with badURL when resumed.
    auto task = makeTask<URLSessionDownloadTask>(static_cast<int>(TaskKind::Download),
                                                 decoded ? decoded->request : URLRequest(), nullptr,
                                                 std::move(completionHandler));
    if (decoded) task->core()->resumeFrom = std::move(decoded);
    return task;
}

void URLSession::getAllTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<URLSessionTask>>)> completionHandler) {
    std::vector<std::shared_ptr<URLSessionTask>> list;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, weak] : impl_->tasks)
            if (auto t = weak.lock()) list.push_back(std::move(t));
    }
    impl_->post([h = std::move(completionHandler), list = std::move(list)] { h(list); });
}

void URLSession::finishTasksAndInvalidate() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->invalidating = true;
    }
    impl_->maybeFinishInvalidation();
}

void URLSession::invalidateAndCancel() {
    std::vector<std::shared_ptr<URLSessionTask>> live;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->invalidating = true;
        for (auto& [id, weak] : impl_->tasks)
            if (auto t = weak.lock()) live.push_back(std::move(t));
    }
    for (auto& t : live) t->cancel();
    impl_->maybeFinishInvalidation();
}

}  // namespace net
