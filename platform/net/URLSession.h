#pragma once
// Sessions: tasks share the configuration, the cookie storage and the connections. One
// network thread carries every transfer; events reach the delegate on the delegate queue,
// one at a time, or the task's completion handler on that queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "net/URLRequest.h"
#include "net/URLSessionConfiguration.h"

namespace foundation {
class OperationQueue;
}

namespace net {

class URLResponse;
class URLSessionDelegate;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionDownloadTask;

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    using DataCompletionHandler = std::function<void(
        const foundation::Data&, std::shared_ptr<URLResponse>, std::optional<foundation::Error>)>;
    // `location` is a file removed when the handler returns (empty on error).
    using DownloadCompletionHandler =
        std::function<void(const std::string& location, std::shared_ptr<URLResponse>,
                           std::optional<foundation::Error>)>;

    static std::shared_ptr<URLSession> sharedSession();
    static std::shared_ptr<URLSession> sessionWithConfiguration(
        const URLSessionConfiguration& configuration);
    // The session keeps the delegate until it is invalidated. A null queue gives the session
    // a serial queue of its own. A background configuration whose identifier another live
    // session (or process) holds gets a session that persists nothing.
    static std::shared_ptr<URLSession> sessionWithConfiguration(
        const URLSessionConfiguration& configuration, std::shared_ptr<URLSessionDelegate> delegate,
        std::shared_ptr<foundation::OperationQueue> delegateQueue);

    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const;
    std::shared_ptr<URLSessionDelegate> delegate() const;
    foundation::OperationQueue& delegateQueue() const;
    std::string sessionDescription() const;
    void setSessionDescription(std::string description);

    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request);
    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(
        const URLRequest& request, DataCompletionHandler completionHandler);
    std::shared_ptr<URLSessionDataTask> dataTaskWithURL(std::string_view url);
    std::shared_ptr<URLSessionDataTask> dataTaskWithURL(std::string_view url,
                                                        DataCompletionHandler completionHandler);

    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithRequest(const URLRequest& request);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithRequest(
        const URLRequest& request, DownloadCompletionHandler completionHandler);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithURL(std::string_view url);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithURL(
        std::string_view url, DownloadCompletionHandler completionHandler);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithResumeData(
        const foundation::Data& resumeData);
    std::shared_ptr<URLSessionDownloadTask> downloadTaskWithResumeData(
        const foundation::Data& resumeData, DownloadCompletionHandler completionHandler);

    // The tasks that have not completed yet (also the ones restored at start).
    void getAllTasksWithCompletionHandler(
        std::function<void(std::vector<std::shared_ptr<URLSessionTask>>)> completionHandler);

    // No new tasks; running ones finish, then the delegate hears didBecomeInvalidWithError.
    void finishTasksAndInvalidate();
    // Same, cancelling the running tasks.
    void invalidateAndCancel();

    // Internal.
    struct Impl;
    Impl& impl() const { return *impl_; }
    explicit URLSession(std::unique_ptr<Impl> impl);

private:
    template <class TaskType>
    std::shared_ptr<TaskType> makeTask(int kind, const URLRequest& request,
                                       DataCompletionHandler dataCompletion,
                                       DownloadCompletionHandler downloadCompletion);
    void restoreBackgroundTasks();
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
