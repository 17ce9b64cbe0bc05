/*
 * Downloads one podcast episode through a background URL session identified by the episode's
 * object-ID string, and mirrors the transfer's state into the stored episode. start() records the
 * URL and file name, makes the session, then adopts a restored task or creates one; the delegate
 * callbacks report progress, hand a finished file to EntityManager or keep resume data after an
 * error. done() is the common end, and ended_ lets its body run only once. mutex_ guards the
 * session, task and timer pointers, which are copied or swapped out before being used. A relaunch
 * goes through resurrectForSessionIdentifier() instead of start().
 */
#include "backend/PodcastDownloadOperation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backend/BackendLog.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPURLResponse.h"
#include "net/URLError.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDownloadTask.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;

// A file that cannot be opened gives empty data, so start() treats missing and empty resume state
// alike and begins a fresh download.
foundation::Data readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return foundation::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a sibling ".tmp" file and renames it over the target, so a failed write leaves the
// earlier contents of the target in place.
bool writeFile(const std::string& path, const foundation::Data& data) {
    const std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream, and so flushes its buffer, before the rename;
        // renaming sooner could expose an incomplete file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

// Writes the download state of the episode and returns once it is saved, so that the
// operation's writes reach the store in the order they were made.
void writeEpisode(const std::string& objectIDString,
                  std::initializer_list<std::pair<const char*, Value>> values) {
    auto& em = EntityManager::sharedInstance();
    auto context = em.createPrivateContext();
    if (!context) return;
    context->performAndWait([&] {
        // The episode is looked up by its ID string inside this context's own block instead of
        // being passed in as an object of another context. An unknown ID writes nothing.
        auto episode = em.episodeForObjectIDString(objectIDString, context);
        if (!episode) return;
        for (const auto& [key, value] : values) episode->setValueForKey(key, value);
        // A failed save is only logged: the transfer goes on even when its state could not be
        // stored.
        if (auto saved = context->save(); !saved.ok())
            generalLog().debug("Saving the download state failed: " + saved.error().description());
    });
}

}  // namespace

// The operation must be owned by a shared_ptr, because start(), startTimer() and the session
// set-up all call shared_from_this().
std::shared_ptr<PodcastDownloadOperation> PodcastDownloadOperation::initWithPodcastURL(
    std::string podcastURLString, std::string fileName, std::string objectIDString,
    CompletionHandler completionHandler) {
    return std::make_shared<PodcastDownloadOperation>(
        std::move(podcastURLString), std::move(fileName), std::move(objectIDString),
        std::move(completionHandler));
}

PodcastDownloadOperation::PodcastDownloadOperation(std::string podcastURLString,
                                                   std::string fileName, std::string objectIDString,
                                                   CompletionHandler completionHandler)
    : podcastURLString_(std::move(podcastURLString)),
      fileName_(std::move(fileName)),
      objectIDString_(std::move(objectIDString)),
      backgroundSessionCompletionHandler_(std::move(completionHandler)) {}

PodcastDownloadOperation::~PodcastDownloadOperation() {
    // done() empties downloadTask_, so a task is still here only when the operation goes away
    // without having ended.
    if (downloadTask_) downloadTask_->cancel();
    if (terminateObserver_ != foundation::NotificationCenter::ObserverToken())
        foundation::NotificationCenter::defaultCenter().removeObserver(terminateObserver_);
}

std::string PodcastDownloadOperation::resumeDataPath(std::string_view objectIDString) {
    // The identifier is a URI: only letters and digits make it into the file name.
    std::string name;
    for (char c : objectIDString)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    const std::string dir = foundation::paths::cachesDirectory() + "/EpisodeDownloads";
    foundation::paths::ensureDirectory(dir);
    return dir + "/" + name + ".resume";
}

// The total from the server wins over the estimate. With 30 bytes written, expected -1 and
// estimate 120 the result is 0.25; with 150 written it would be 1.25 and is clamped to 1.0. A
// negative estimate counts as 0, which gives no fraction.
std::optional<double> PodcastDownloadOperation::fractionFor(std::int64_t written,
                                                            std::int64_t expected,
                                                            long long estimate) {
    const double total = expected > 0 ? static_cast<double>(expected)
                                      : static_cast<double>(std::max<long long>(estimate, 0));
    if (total <= 0 || written < 0) return std::nullopt;
    const double fraction = static_cast<double>(written) / total;
    if (!std::isfinite(fraction)) return std::nullopt;
    return std::clamp(fraction, 0.0, 1.0);
}

std::shared_ptr<net::URLSession> PodcastDownloadOperation::backgroundSessionForIdentifier(
    const std::optional<std::string>& identifier) {
    if (!identifier || identifier->empty()) {
        generalLog().debug("no background session for empty identifier");
        return nullptr;
    }
    auto config =
        net::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(*identifier);
    // The setting is read anew for each session. The result is kept because downloadTimeout()
    // picks its message by it.
    cellularAccessAllowed_ = !foundation::UserDefaults::standardUserDefaults().boolForKey(
        "TNRDownloadViaWiFiOnlySwitch");
    config.setAllowsCellularAccess(cellularAccessAllowed_);
    config.setDiscretionary(discretionary_);
    config.setSessionSendsLaunchEvents(true);
    config.setMultipathServiceType(net::URLSessionMultipathServiceType::Handover);
    auto self = std::dynamic_pointer_cast<PodcastDownloadOperation>(shared_from_this());
    return net::URLSession::sessionWithConfiguration(config, self, nullptr);
}

void PodcastDownloadOperation::start() {
    previousProgress_ = 0;
    // An operation cancelled before its start still passes through done(), so that the stored flag
    // is cleared and finish() is called.
    if (isFinished() || isCancelled()) {
        if (isCancelled()) generalLog().debug("cancelled " + podcastURLString_);
        done();
        return;
    }
    setExecuting();
    auto& em = EntityManager::sharedInstance();
    // Stored before the session exists, because resurrectForSessionIdentifier() reads both fields
    // back to rebuild the operation after a relaunch.
    writeEpisode(objectIDString_,
                 {{"podcastURLString", Value(podcastURLString_)},
                  {"fileName", Value(EntityManager::safeEpisodeFileName(fileName_, ""))}});
    // Serves twice: as the size hint given to a new task, and as the total for progress when the
    // server names none.
    estimate_ = em.estimatedBytesForEpisode(objectIDString_, em.mainContext());

    auto session = backgroundSessionForIdentifier(objectIDString_);
    if (!session) {
        done();
        return;
    }
    {
        // Kept before the task list is requested, so that a done() arriving in the meantime finds
        // the session and can invalidate it.
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
    }
    // A transfer of an earlier process that the session restored goes on by itself; only
    // without one is a task made, from kept resume state when there is some.
    std::weak_ptr<PodcastDownloadOperation> weak =
        std::dynamic_pointer_cast<PodcastDownloadOperation>(shared_from_this());
    session->getAllTasksWithCompletionHandler(
        [weak, session](std::vector<std::shared_ptr<net::URLSessionTask>> tasks) {
            auto self = weak.lock();
            // The list arrives asynchronously; an operation that ended while waiting must not
            // start a transfer.
            if (!self || self->ended_) return;
            std::shared_ptr<net::URLSessionDownloadTask> task;
            for (const auto& t : tasks)
                if (auto d = std::dynamic_pointer_cast<net::URLSessionDownloadTask>(t)) task = d;
            if (!task) {
                const std::string resumePath = resumeDataPath(self->objectIDString_);
                const foundation::Data resume = readFile(resumePath);
                if (!resume.empty()) {
                    task = session->downloadTaskWithResumeData(resume);
                    std::error_code ec;
                    // The state is used up once a task is made from it; another interruption
                    // writes a new file.
                    std::filesystem::remove(resumePath, ec);
                } else {
                    task = session->downloadTaskWithURL(self->podcastURLString_);
                }
                task->setCountOfBytesClientExpectsToReceive(self->estimate_);
                task->setCountOfBytesClientExpectsToSend(250);
            }
            {
                // The lock covers just the assignment; resume() runs outside it, since delegate
                // callbacks may need the same mutex.
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->downloadTask_ = task;
            }
            self->downloadStartedWorking_ = false;
            task->resume();
            self->startTimer();
        });

    // The block holds a weak pointer, so the registration does not keep the operation alive; the
    // destructor removes it.
    terminateObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        "UIApplicationWillTerminateNotification", nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [weak](const foundation::Notification&) {
            if (auto self = weak.lock()) self->cancelAndSaveDownload();
        });
}

// --- start timer ---

void PodcastDownloadOperation::startTimer() {
    std::weak_ptr<PodcastDownloadOperation> weak =
        std::dynamic_pointer_cast<PodcastDownloadOperation>(shared_from_this());
    foundation::dispatch::mainAsync([weak] {
        auto self = weak.lock();
        // Checked here, on the main loop, because the operation may have ended or made progress
        // since startTimer() queued this block.
        if (!self || self->ended_ || self->downloadStartedWorking_) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        // stopTimer() leaves progressTimer_ set, so an operation gets at most one timer.
        if (self->progressTimer_) return;
        self->progressTimer_ =
            foundation::Timer::scheduledTimer(kStartTimeout, false, [weak](foundation::Timer&) {
                if (auto op = weak.lock()) op->downloadTimeout();
            });
    });
}

// May be called repeatedly and without a timer. The block owns a reference to the timer, so
// invalidating it on the main loop works even if the operation is gone by then.
void PodcastDownloadOperation::stopTimer() {
    std::shared_ptr<foundation::Timer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timer = progressTimer_;
    }
    if (!timer) return;
    foundation::dispatch::mainAsync([timer] { timer->invalidate(); });
}

// Only informs the user; the transfer itself is left waiting and can still begin later.
void PodcastDownloadOperation::downloadTimeout() {
    generalLog().debug("Download starting timed out.");
    stopTimer();
    // The timer can fire while its invalidation is still queued on the main loop, so progress is
    // checked once more.
    if (downloadStartedWorking_) {
        generalLog().debug("Ignoring timeout because we made progress");
        return;
    }
    showToast(
        "waiting title download",
        cellularAccessAllowed_ ? "waiting for download connection" : "download waiting for wifi",
        10);
}

void PodcastDownloadOperation::showToast(const std::string& titleKey, const std::string& messageKey,
                                         double seconds) {
    auto& bundle = foundation::Bundle::mainBundle();
    const std::string title = bundle.localizedStringForKey(titleKey);
    const std::string message = bundle.localizedStringForKey(messageKey);
    foundation::dispatch::mainAsync([title, message, seconds] {
        TNRAppDelegate::sharedInstance().showToast(message, seconds, title, false, 0);
    });
}

// --- session events ---

void PodcastDownloadOperation::URLSession(net::URLSession&, net::URLSessionDownloadTask&,
                                          std::int64_t, std::int64_t totalBytesWritten,
                                          std::int64_t totalBytesExpectedToWrite) {
    // Arriving bytes prove that the transfer has begun, even when no fraction can be worked out.
    stopTimer();
    const auto fraction = fractionFor(totalBytesWritten, totalBytesExpectedToWrite, estimate_);
    if (!fraction) return;
    progress_ = *fraction;
    // Progress that falls back, say from 0.60 to 0.10 after a restart, resets the baseline;
    // otherwise nothing would be reported until 0.65 was passed.
    if (previousProgress_ > progress_) previousProgress_ = 0;
    // Limits store writes and notifications: after a report at 0.10, 0.13 is skipped and 0.16 is
    // reported.
    if (progress_ - previousProgress_ > kReportStep) {
        EntityManager::sharedInstance().notifyAboutProgress(progress_, objectIDString_);
        persistProgress();
        previousProgress_ = progress_.load();
        downloadStartedWorking_ = true;
    }
}

void PodcastDownloadOperation::URLSession(net::URLSession&, net::URLSessionDownloadTask&,
                                          std::int64_t fileOffset, std::int64_t) {
    generalLog().debug("Resumed download for " + fileName_ + " at " + std::to_string(fileOffset));
}

void PodcastDownloadOperation::URLSession(net::URLSession& session,
                                          net::URLSessionDownloadTask& task,
                                          const std::string& location) {
    stopTimer();
    auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(task.response());
    // A response that is not HTTP counts as status 0 and ends in the last branch.
    const int status = http ? http->statusCode() : 0;
    // Set whatever the status, so that done() does not cancel a completed task and the completion
    // callback skips its error handling.
    finishedToFile_ = true;
    // 206 is the answer to a resumed transfer, which asks for the remaining range only.
    if (status == 200 || status == 206) {
        // Read within the callback, because the session's temporary file is not kept after it
        // returns.
        const foundation::Data bytes = readFile(location);
        generalLog().debug("Finished download for " + fileName_ + " sesson " +
                           session.configuration().identifier().value_or(""));
        EntityManager::sharedInstance().savePodcastData(bytes, fileName_, objectIDString_);
        audioSaved_ = true;
        std::error_code ec;
        std::filesystem::remove(resumeDataPath(objectIDString_), ec);
    } else if (status == 404) {
        showToast("title_podcast_download_not_found", "message_podcast_download_not_found", 3);
    } else {
        // An error page is never kept as audio.
        generalLog().debug("Download of " + fileName_ + " failed with status " +
                           std::to_string(status));
    }
}

void PodcastDownloadOperation::URLSession(net::URLSession&, net::URLSessionTask& task,
                                          const std::optional<foundation::Error>& error) {
    if (error && !finishedToFile_) {
        // This is the echo of the cancel in done(), which has already settled the stored state. A
        // cancellation before the end carries on below and keeps its resume data.
        if (net::URLError::isCancellation(*error) && ended_) return;
        // A transfer that broke off keeps what it got, and the episode is no longer shown
        // as downloading.
        auto* download = dynamic_cast<net::URLSessionDownloadTask*>(&task);
        const foundation::Data resume =
            download ? download->resumeDataFromError() : foundation::Data();
        if (!resume.empty()) writeFile(resumeDataPath(objectIDString_), resume);
        generalLog().debug("Download of " + fileName_ + " ended with error " +
                           std::to_string(error->code));
        writeEpisode(objectIDString_,
                     {{"downloading", Value(false)}, {"downloadProgress", Value(0.0)}});
        EntityManager::sharedInstance().notifyAboutProgress(0.0, objectIDString_);
    }
    // With a completion handler the operation stays open until the session reports that its
    // background events are delivered.
    if (!backgroundSessionCompletionHandler_) done();
}

void PodcastDownloadOperation::URLSessionDidFinishEventsForBackgroundURLSession(
    net::URLSession& session) {
    stopTimer();
    if (backgroundSessionCompletionHandler_) {
        auto handler = backgroundSessionCompletionHandler_;
        // Waits for the handler to return before the session is invalidated.
        foundation::dispatch::mainSync([&] { handler(); });
        // The resurrected operation has delivered everything: let the session go.
        session.finishTasksAndInvalidate();
    }
}

// --- lifecycle ---

void PodcastDownloadOperation::persistProgress() {
    // A late progress callback would otherwise set "downloading" back to true after done() had
    // cleared it.
    if (ended_ && !finishedToFile_) return;
    writeEpisode(objectIDString_,
                 {{"downloadProgress", Value(progress_.load())}, {"downloading", Value(true)}});
}

void PodcastDownloadOperation::done() {
    // cancel(), the completion callback and a failed start can all lead here; the first caller
    // does the work.
    if (ended_.exchange(true)) return;
    previousProgress_ = 0;
    std::shared_ptr<net::URLSessionDownloadTask> task;
    std::shared_ptr<net::URLSession> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping leaves the members empty for later callers, and the calls on both objects then
        // run without the lock.
        task.swap(downloadTask_);
        session.swap(session_);
    }
    if (task && !finishedToFile_) task->cancel();
    // Stored audio already cleared the flag in the same save; a second writer would race it.
    if (!audioSaved_) writeEpisode(objectIDString_, {{"downloading", Value(false)}});
    stopTimer();
    // The session holds this operation as its delegate until it is invalidated.
    if (session) session->finishTasksAndInvalidate();
    // Comes last, so whoever waits for the operation finds the store written and the session
    // released.
    finish();
}

void PodcastDownloadOperation::cancel() {
    generalLog().debug("cancel download operation for URL " + podcastURLString_);
    EntityManager::sharedInstance().setCancelledForPodcastObjectIDString(objectIDString_, false);
    done();
}

void PodcastDownloadOperation::cancelAndSaveDownload() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task = downloadTask_;
    }
    if (!task) return;
    const std::string path = resumeDataPath(objectIDString_);
    // Captures the path alone, so the data can be written even after the operation is destroyed.
    // Empty data leaves an existing file untouched.
    task->cancelByProducingResumeData([path](const foundation::Data& resume) {
        if (!resume.empty()) writeFile(path, resume);
    });
}

// Stops the transfer without calling done(). As ended_ is still false, the completion callback
// treats the cancellation as an interruption: it keeps resume data and resets the stored progress.
void PodcastDownloadOperation::cancelDownload() {
    std::shared_ptr<net::URLSessionDownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task.swap(downloadTask_);
    }
    if (task) task->cancel();
    stopTimer();
}

std::shared_ptr<PodcastDownloadOperation> PodcastDownloadOperation::resurrectForSessionIdentifier(
    const std::string& identifier, CompletionHandler completionHandler) {
    auto& em = EntityManager::sharedInstance();
    std::string fileName;
    std::string url;
    auto context = em.mainContext();
    // For an unknown episode the URL and name stay empty, yet the operation is made, so that the
    // events have a delegate and the handler can run.
    if (auto episode = em.episodeForObjectIDString(identifier, context)) {
        context->performAndWait([&] {
            fileName = episode->valueForKey("fileName").stringValue();
            url = episode->valueForKey("podcastURLString").stringValue();
        });
    }
    auto op = initWithPodcastURL(url, fileName, identifier, std::move(completionHandler));
    // Registered before the session is made, so the operation has its owner when events begin to
    // arrive.
    RadioRestAPI::sharedInstance().setResurrectedDownloadOP(op);
    auto session = op->backgroundSessionForIdentifier(identifier);
    std::lock_guard<std::mutex> lock(op->mutex_);
    op->session_ = session;
    return op;
}

}  // namespace tunora
