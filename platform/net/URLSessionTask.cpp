/*
 * Gives callers a handle on a transfer whose state lives in a TaskCore shared with the network
 * thread. The macro-made getters and the setters copy one field under the core's mutex, so two
 * getters in a row may show different moments. resume() and the cancel methods change the state
 * under that lock, release it, and then queue work on the network engine. They pass
 * shared_from_this(), so a task must already be owned by a shared_ptr when they are called.
 */
#include "net/URLSessionTask.h"

#include "net/URLSessionDataTask.h"
#include "net/URLSessionDownloadTask.h"
#include "net/internal/NetworkEngine.h"
#include "net/internal/TaskCore.h"

namespace net {

URLSessionTask::URLSessionTask(std::shared_ptr<internal::TaskCore> core) : core_(std::move(core)) {}
URLSessionTask::~URLSessionTask() = default;

std::uint64_t URLSessionTask::taskIdentifier() const { return core_->identifier; }

#define NET_TASK_GETTER(type, name, field)  \
    type URLSessionTask::name() const {     \
        std::lock_guard lock(core_->mutex); \
        return core_->field;                \
    }
NET_TASK_GETTER(URLRequest, originalRequest, originalRequest)
NET_TASK_GETTER(URLRequest, currentRequest, currentRequest)
NET_TASK_GETTER(std::shared_ptr<URLResponse>, response, response)
NET_TASK_GETTER(std::optional<foundation::Error>, error, error)
NET_TASK_GETTER(URLSessionTask::State, state, state)
NET_TASK_GETTER(std::int64_t, countOfBytesReceived, received)
NET_TASK_GETTER(std::int64_t, countOfBytesExpectedToReceive, expectedToReceive)
NET_TASK_GETTER(std::int64_t, countOfBytesSent, sent)
NET_TASK_GETTER(std::int64_t, countOfBytesClientExpectsToReceive, clientExpectsToReceive)
NET_TASK_GETTER(std::int64_t, countOfBytesClientExpectsToSend, clientExpectsToSend)
NET_TASK_GETTER(std::string, taskDescription, description)
#undef NET_TASK_GETTER

void URLSessionTask::setCountOfBytesClientExpectsToReceive(std::int64_t bytes) {
    std::lock_guard lock(core_->mutex);
    core_->clientExpectsToReceive = bytes;
}

void URLSessionTask::setCountOfBytesClientExpectsToSend(std::int64_t bytes) {
    std::lock_guard lock(core_->mutex);
    core_->clientExpectsToSend = bytes;
}

void URLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard lock(core_->mutex);
    core_->description = std::move(description);
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(core_->mutex);
        // Makes resume() work once: a second call, or one after cancel(), returns here, and of two
        // concurrent callers just one queues the start.
        if (core_->state != State::Suspended || core_->started) return;
        core_->started = true;
        core_->state = State::Running;
    }
    internal::NetworkEngine::shared().start(shared_from_this());
}

void URLSessionTask::cancel() {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->state == State::Completed || core_->state == State::Canceling) return;
        core_->state = State::Canceling;
    }
    internal::NetworkEngine::shared().cancel(shared_from_this());
}

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<internal::TaskCore> core)
    : URLSessionTask(std::move(core)) {}

URLSessionDownloadTask::URLSessionDownloadTask(std::shared_ptr<internal::TaskCore> core)
    : URLSessionTask(std::move(core)) {}

void URLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(const foundation::Data&)> handler) {
    {
        std::lock_guard lock(core()->mutex);
        // Unlike cancel(), a completed task does not return early: the engine is still asked, so
        // the handler gets its answer, with empty data if no transfer is left.
        if (core()->state != State::Completed) core()->state = State::Canceling;
    }
    // An empty handler becomes one that does nothing, because the engine takes a null handler for
    // a plain cancel, which deletes the partial file.
    internal::NetworkEngine::shared().cancel(
        shared_from_this(), handler ? std::move(handler) : [](const foundation::Data&) {});
}

foundation::Data URLSessionDownloadTask::resumeDataFromError() const {
    std::lock_guard lock(core()->mutex);
    return core()->resumeDataFromError;
}

}  // namespace net
