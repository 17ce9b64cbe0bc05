#pragma once
// The inside of a session: delegate, queue, task registry, the ordered event queue towards
// the delegate, trusted certificate pins and the background store.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "net/HTTPURLResponse.h"
#include "net/URLAuthenticationChallenge.h"
#include "net/URLSession.h"
#include "net/internal/BackgroundStore.h"

namespace net {

struct URLSession::Impl {
    URLSessionConfiguration configuration;
    std::shared_ptr<foundation::OperationQueue> queue;
    std::weak_ptr<URLSession> self;

    mutable std::mutex mutex;
    std::shared_ptr<URLSessionDelegate> delegate;
    std::string description;
    std::uint64_t nextTaskId = 1;
    std::map<std::uint64_t, std::weak_ptr<URLSessionTask>> tasks;
    bool invalidating = false;
    bool invalidated = false;
    std::map<std::string, std::string> pinnedKeys;  // "host:port" -> curl pin
    std::unique_ptr<internal::BackgroundStore> store;
    int restoredOutstanding = 0;
    std::set<std::uint64_t> restoredIds;

    std::mutex eventMutex;
    std::deque<std::function<void()>> events;
    bool draining = false;

    explicit Impl(URLSessionConfiguration c) : configuration(std::move(c)) {}

    std::shared_ptr<URLSessionDelegate> currentDelegate() const;
    // Queues an event for the delegate queue; events run one at a time in order.
    void post(std::function<void()> event);
    void drain();
    // True on the thread that is running this session's events.
    bool isDraining() const;

    std::optional<std::string> pinFor(const std::string& hostPort) const;
    void setPin(const std::string& hostPort, std::string pin);

    // --- from the network thread ---
    void deliverResponse(const std::shared_ptr<URLSessionTask>& task,
                         std::shared_ptr<URLResponse> r);
    void deliverData(const std::shared_ptr<URLSessionTask>& task, foundation::Data data);
    void deliverProgress(const std::shared_ptr<URLSessionTask>& task);
    void deliverResume(const std::shared_ptr<URLSessionTask>& task, std::int64_t offset,
                       std::int64_t expectedTotal);
    void deliverWaiting(const std::shared_ptr<URLSessionTask>& task);
    // The answer runs on the delegate queue (or at once without a task delegate).
    void askRedirect(const std::shared_ptr<URLSessionTask>& task,
                     std::shared_ptr<HTTPURLResponse> response, URLRequest newRequest,
                     std::function<void(std::optional<URLRequest>)> answer);
    void askChallenge(const std::shared_ptr<URLSessionTask>& task,
                      URLAuthenticationChallenge challenge,
                      std::function<void(URLSessionAuthChallengeDisposition)> answer);
    // Last event of a task. `location` is the finished file of a download (removed after).
    void complete(const std::shared_ptr<URLSessionTask>& task, foundation::Data body,
                  std::string location, std::optional<foundation::Error> error);
    // The completion event's delivery, once the response disposition is known.
    void finishCompletion(const std::shared_ptr<URLSession>& session,
                          const std::shared_ptr<URLSessionTask>& task, const foundation::Data& body,
                          const std::string& location,
                          const std::optional<foundation::Error>& error);

    void taskFinished(std::uint64_t id);
    void maybeFinishInvalidation();
};

}  // namespace net
