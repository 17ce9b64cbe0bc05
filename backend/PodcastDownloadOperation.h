#pragma once
// One episode download on a background session of its own, named by the episode's
// object-ID URI string, so that a transfer survives the end of the process and is picked up
// by the session made again with that identifier. Finished audio goes to the store; the
// state to resume an interrupted transfer stays here, in a file of the download layer.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/Value.h"
#include "net/URLSessionDownloadDelegate.h"

namespace foundation {
class Timer;
}
namespace net {
class URLSession;
class URLSessionDownloadTask;
}  // namespace net

namespace tunora {

class PodcastDownloadOperation : public foundation::Operation,
                                 public net::URLSessionDownloadDelegate {
public:
    using CompletionHandler = std::function<void()>;
    static constexpr double kStartTimeout = 5.0;
    static constexpr double kReportStep = 0.05;

    static std::shared_ptr<PodcastDownloadOperation> initWithPodcastURL(
        std::string podcastURLString, std::string fileName, std::string objectIDString,
        CompletionHandler completionHandler = nullptr);
    PodcastDownloadOperation(std::string podcastURLString, std::string fileName,
                             std::string objectIDString, CompletionHandler completionHandler);
    ~PodcastDownloadOperation() override;

    // Relaunch path: an operation for the session's pending events (never queued), kept as
    // the client's resurrected operation; the system's handler runs once all are delivered.
    static std::shared_ptr<PodcastDownloadOperation> resurrectForSessionIdentifier(
        const std::string& identifier, CompletionHandler completionHandler);

    void start() override;
    bool isAsynchronous() const override { return true; }
    // Clears the download in the store (keeping finished audio) and ends the operation.
    void cancel() override;
    void done();
    void cancelled() { done(); }
    // On termination: keeps what is needed to resume, without ending the operation.
    void cancelAndSaveDownload();
    void cancelDownload();

    std::shared_ptr<net::URLSession> backgroundSessionForIdentifier(
        const std::optional<std::string>& identifier);

    const std::string& podcastURLString() const { return podcastURLString_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& objectIDString() const { return objectIDString_; }
    bool cellularAccessAllowed() const { return cellularAccessAllowed_; }
    bool downloadStartedWorking() const { return downloadStartedWorking_; }
    double progress() const { return progress_; }
    void setStationImage(foundation::Data image) { stationImage_ = std::move(image); }

    // Where the resume state of an episode's interrupted transfer is kept.
    static std::string resumeDataPath(std::string_view objectIDString);

    // --- session delegate ---
    using net::URLSessionDownloadDelegate::URLSession;
    void URLSession(net::URLSession& session, net::URLSessionDownloadTask& task,
                    const std::string& location) override;
    void URLSession(net::URLSession& session, net::URLSessionDownloadTask& task,
                    std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                    std::int64_t totalBytesExpectedToWrite) override;
    void URLSession(net::URLSession& session, net::URLSessionDownloadTask& task,
                    std::int64_t fileOffset, std::int64_t expectedTotalBytes) override;
    void URLSession(net::URLSession& session, net::URLSessionTask& task,
                    const std::optional<foundation::Error>& error) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(net::URLSession& session) override;

    // The fraction to report for W of T bytes (T unknown or 0: the estimate), within 0..1;
    // nothing when neither total is known.
    static std::optional<double> fractionFor(std::int64_t written, std::int64_t expected,
                                             long long estimate);

private:
    void startTimer();
    void stopTimer();
    void downloadTimeout();
    void persistProgress();
    void showToast(const std::string& titleKey, const std::string& messageKey, double seconds);

    std::string podcastURLString_;
    std::string fileName_;
    std::string objectIDString_;
    CompletionHandler backgroundSessionCompletionHandler_;
    foundation::Data stationImage_;
    std::mutex mutex_;
    std::shared_ptr<net::URLSession> session_;
    std::shared_ptr<net::URLSessionDownloadTask> downloadTask_;
    std::shared_ptr<foundation::Timer> progressTimer_;
    std::atomic<double> progress_{0};
    std::atomic<double> previousProgress_{0};
    std::atomic<bool> downloadStartedWorking_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> finishedToFile_{false};
    std::atomic<bool> audioSaved_{false};
    bool cellularAccessAllowed_ = true;
    bool discretionary_ = false;
    long long estimate_ = 0;
    foundation::NotificationCenter::ObserverToken terminateObserver_{};
};

}  // namespace tunora
