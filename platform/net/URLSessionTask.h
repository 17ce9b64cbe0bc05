#pragma once
// A transfer of a session. Tasks start suspended; resume() starts them. Thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "net/URLRequest.h"

namespace net {

class URLResponse;
namespace internal {
struct TaskCore;
}

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    std::uint64_t taskIdentifier() const;
    URLRequest originalRequest() const;
    // The request after redirects.
    URLRequest currentRequest() const;
    std::shared_ptr<URLResponse> response() const;
    // Set once the task completed with a transport error (never for an HTTP status).
    std::optional<foundation::Error> error() const;
    State state() const;

    std::int64_t countOfBytesReceived() const;
    std::int64_t countOfBytesExpectedToReceive() const;
    std::int64_t countOfBytesSent() const;
    std::int64_t countOfBytesClientExpectsToReceive() const;
    void setCountOfBytesClientExpectsToReceive(std::int64_t bytes);
    std::int64_t countOfBytesClientExpectsToSend() const;
    void setCountOfBytesClientExpectsToSend(std::int64_t bytes);
    std::string taskDescription() const;
    void setTaskDescription(std::string description);

    void resume();
    // Ends the task with the cancellation error (-999); nothing happens once it completed.
    void cancel();

    // Internal: the state shared with the network thread.
    const std::shared_ptr<internal::TaskCore>& core() const { return core_; }

protected:
    explicit URLSessionTask(std::shared_ptr<internal::TaskCore> core);

private:
    std::shared_ptr<internal::TaskCore> core_;
};

}  // namespace net
