#pragma once
// State of one task, shared by the public task object, the network thread and the
// delegate queue. Fields under `mutex` are read from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/URLSession.h"
#include "net/URLSessionTask.h"
#include "net/internal/ResumeData.h"

namespace net::internal {

enum class TaskKind { Data, Download };

struct TaskCore {
    TaskCore(std::uint64_t id, TaskKind k, std::shared_ptr<URLSession> s, URLRequest request)
        : identifier(id),
          kind(k),
          session(std::move(s)),
          originalRequest(request),
          currentRequest(std::move(request)) {}

    const std::uint64_t identifier;
    const TaskKind kind;
    std::weak_ptr<URLSessionTask> self;

    mutable std::mutex mutex;
    std::shared_ptr<URLSession> session;  // held until the task completed
    URLRequest originalRequest;
    URLRequest currentRequest;
    std::shared_ptr<URLResponse> response;
    std::optional<foundation::Error> error;
    URLSessionTask::State state = URLSessionTask::State::Suspended;
    std::int64_t received = 0;
    std::int64_t expectedToReceive = -1;
    std::int64_t sent = 0;
    std::int64_t expectedToSend = 0;
    std::int64_t clientExpectsToReceive = -1;
    std::int64_t clientExpectsToSend = -1;
    std::string description;
    bool started = false;  // handed to the network thread
    foundation::Data resumeDataFromError;

    // Completion-handler forms (then the delegate hears no data/response/completion).
    URLSession::DataCompletionHandler dataCompletion;
    URLSession::DownloadCompletionHandler downloadCompletion;

    // Downloads: where to continue from, and whether the task persists (background).
    std::optional<ResumeData> resumeFrom;
    bool persistent = false;

    // Delegate-queue side: the answer to didReceiveResponse and data held until then.
    int responseDisposition = -1;  // -1 undecided, 0 cancel, 1 allow
    std::vector<foundation::Data> heldData;
    // The delegate was asked about the response and has not answered; the completion event
    // waits here so that no held data is lost.
    bool awaitingDisposition = false;
    std::function<void()> completionAfterDisposition;
    std::atomic<bool> progressPending{false};
    std::int64_t reportedBytes = 0;
    bool waitingReported = false;
};

}  // namespace net::internal
