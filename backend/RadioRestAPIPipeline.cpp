// The request pipeline: the registry of running operations, the shared session's delegate
// steps, and the hand-off of decoded answers to the save step.
#include <algorithm>

#include "backend/BackendLog.h"
#include "backend/DownloadOperation.h"
#include "backend/JSONSaveOperation.h"
#include "backend/RadioRestAPI.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "net/HTTPURLResponse.h"
#include "net/SecretMasking.h"
#include "net/URLError.h"
#include "net/URLSessionDataTask.h"
#include "net/URLSessionTask.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;

// An absent date prints as "(null)", so a log line keeps its shape when an operation has no start
// or end date.
std::string timestamp(const std::optional<foundation::Date>& date) {
    if (!date) return "(null)";
    return foundation::DateFormatter::ISO8601String(*date);
}

}  // namespace

// Turns a request into an operation and queues it. Without a request it falls back to an empty
// URLRequest, so the caller still gets an operation to hold.
std::shared_ptr<DownloadOperation> RadioRestAPI::enqueueRequest(
    const std::optional<net::URLRequest>& request, TNRDownloadType downloadType,
    const foundation::Value& additionalData, foundation::OperationQueue& queue) {
    auto op =
        DownloadOperation::initWithUrlRequest(request.value_or(net::URLRequest()), downloadType);
    // Attached before the operation joins the queue, because the queue may start it as soon as it
    // is added.
    if (!additionalData.isNull()) op->setAdditionalData(additionalData);
    queue.addOperation(op);
    return op;
}

// --- registry ---

void RadioRestAPI::registerOperation(std::uint64_t taskIdentifier,
                                     std::shared_ptr<DownloadOperation> op) {
    // Copy on write: the working map changes only inside this queue, and a full constant copy is
    // then published. Readers load that copy without entering the queue, so a change to the
    // working map that is not followed by a store stays invisible to them.
    mutableDownloadsDictWriteQueue_->sync([&] {
        // Registering an identifier again replaces the operation held under it.
        downloadOperationsMutableDict_[taskIdentifier] = std::move(op);
        downloadOperationsDict_.store(
            std::make_shared<const Registry>(downloadOperationsMutableDict_));
    });
}

void RadioRestAPI::unregisterOperation(std::uint64_t taskIdentifier) {
    mutableDownloadsDictWriteQueue_->sync([&] {
        // An unknown identifier erases nothing. A reader that loaded the earlier copy still holds
        // the operation through its shared pointer.
        downloadOperationsMutableDict_.erase(taskIdentifier);
        downloadOperationsDict_.store(
            std::make_shared<const Registry>(downloadOperationsMutableDict_));
    });
}

std::shared_ptr<DownloadOperation> RadioRestAPI::downloadOperationForTask(
    const net::URLSessionTask& task) {
    // The local snapshot keeps the map alive while the iterator points into it, even if another
    // thread publishes a new one meanwhile. A task that is not registered yields nullptr, which
    // the delegate steps below check for.
    const auto snapshot = downloadOperationsDict_.load();
    auto it = snapshot->find(task.taskIdentifier());
    return it == snapshot->end() ? nullptr : it->second;
}

std::size_t RadioRestAPI::runningDownloadCount() const {
    return downloadOperationsDict_.load()->size();
}

// --- delegate steps ---

void RadioRestAPI::URLSession(net::URLSession&, net::URLSessionDataTask& task,
                              const foundation::Data& data) {
    // Chunks arrive one by one and are collected in the operation. A chunk whose task has no
    // registered operation is dropped.
    auto op = downloadOperationForTask(task);
    if (!op) return;
    // A cancelled operation takes no more data: it is told through cancelled() and the chunk is
    // left out.
    if (op->isCancelled()) {
        op->cancelled();
        return;
    }
    op->appendData(data);
}

void RadioRestAPI::URLSession(net::URLSession& session, net::URLSessionTask& task,
                              const std::optional<foundation::Error>& error) {
    // The end of a task, with or without an error. This step sets the end date and writes the log,
    // then hands over to the failure step or the completion step, which end the operation.
    const std::string url = maskedURL(task.originalRequest().URL());
    auto op = downloadOperationForTask(task);
    if (!op) {
        downloadLog().debug("No download operation for " + url);
        return;
    }
    // Set before the branches below, so that both the failure log and the success log can give an
    // end date and a duration.
    op->setEndDate(foundation::Date::now());
    const auto start = op->startDate();
    const auto end = op->endDate();
    // The duration needs both dates; if either is absent it is logged as "(null)".
    const std::string duration =
        start && end ? std::to_string(end->timeIntervalSinceDate(*start)) : std::string("(null)");
    if (error) {
        downloadLog().debug("Completed request for URL " + url + " with error code " +
                            std::to_string(error->code));
        // A cancellation is only logged more briefly. It still goes on to the failure step, since
        // the operation has to be ended there as well.
        if (net::URLError::isCancellation(*error)) {
            downloadLog().debug("Not reporting cancelled download");
        } else {
            downloadLog().debug("Completed request for URL " + url + " with error.code " +
                                std::to_string(error->code) + ", startDate " + timestamp(start) +
                                ", endDate " + timestamp(end) + ", duration " + duration +
                                ", error description: " + error->message);
        }
        URLSessionDidFailWithError(session, task, *error);
        return;
    }
    downloadLog().debug("Completed request for URL " + url + " with startDate " + timestamp(start) +
                        ", endDate " + timestamp(end) + ", duration " + duration);
    URLSessionCompletedTask(session, task);
}

void RadioRestAPI::URLSessionDidFailWithError(net::URLSession&, net::URLSessionTask& task,
                                              const foundation::Error& error) {
    auto op = downloadOperationForTask(task);
    // Logged before the check for an operation, so the error shows up even when the task has none
    // registered.
    downloadLog().debug("HTTP error " + std::to_string(error.code) + " for URL " +
                        maskedURL(task.originalRequest().URL()));
    if (!op) return;
    // A cancelled operation ends through cancelled() alone; clearTransfer() and done() are for the
    // failures that were not asked for.
    if (op->isCancelled()) {
        op->cancelled();
        return;
    }
    op->clearTransfer();
    op->done();
}

void RadioRestAPI::URLSessionCompletedTask(net::URLSession&, net::URLSessionTask& task) {
    auto op = downloadOperationForTask(task);
    if (!op) return;
    const std::string url = op->urlRequest().URL();
    const auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(task.response());
    // A response that is not HTTP, or none at all, counts as status 0 and so takes the failure
    // path below.
    const int status = http ? http->statusCode() : 0;
    downloadLog().debug("Completed task for " + maskedURL(url) + " with status code " +
                        std::to_string(status) + ": " +
                        net::HTTPURLResponse::localizedStringForStatusCode(status));
    // 200 to 299 count as success: 204 passes and then stops at the empty body, while 304 is
    // treated as a failure.
    const bool success = status >= 200 && status < 300;
    // The subscription upload is done only when the backend accepted it.
    if (op->downloadType() == DownloadType::SendPodcastSubscriptions && success)
        foundation::UserDefaults::standardUserDefaults().setBool(
            false, "TNRNeedToSendPodcastNewEpisodeSubscriptions");

    if (!success) {
        // Only 2xx answers are saved: a failure says nothing about the stored data (a tag
        // search that failed must not empty its discover group).
        downloadLog().debug("Download problem: HTTP statusCode " + std::to_string(status));
        op->clearTransfer();
        op->done();
        return;
    }

    // Taken before clearTransfer() below, because the parser reads straight from these bytes
    // through a string_view and they must outlive the parse.
    const foundation::Data bytes = op->downloadedData();
    if (bytes.empty()) {
        // An empty body says nothing either, so nothing is stored and nothing throttled.
        downloadLog().debug("No download received?");
    } else {
        foundation::json::ParseError parseError;
        auto parsed = foundation::json::parse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            &parseError);
        // Text that does not parse is neither saved nor given a request date, so the same request
        // may be made again. The operation still ends normally at the bottom.
        if (!parsed.ok()) {
            downloadLog().debug("jsonParsingError " + parseError.toError().description() +
                                " for URL " + maskedURL(url));
            downloadLog().debug("JSON parsing error for: " + maskedURL(url));
            showAlertForJSONError(parseError.toError(), task);
        } else {
            // Only an answer with records that is handed on counts for the throttle: an empty
            // one (nothing stored) or one handed on already must not keep the same request
            // from being made again.
            const auto& json = parsed.value();
            // Both [] and {} count as empty. Such an answer is still claimed and handed to the
            // save step; only its request date is left unset.
            const bool empty = (json.isArray() || json.isDictionary()) && json.count() == 0;
            if (op->claimAnswer()) {
                saveJsonObject(json, *op);
                // The now-playing poll is never throttled: its date would only change the
                // settings on every poll.
                if (!empty && op->downloadType() != DownloadType::NowPlaying)
                    setLastSuccessfulRequestDateForURL(url);
            }
        }
    }
    if (op->downloadType() == DownloadType::LocalStationsPodcasts)
        downloadLog().debug("Download LocalPodcasts finished with " + std::to_string(status) +
                            " for " + maskedURL(url));
    // Comes last: showAlertForJSONError() above looks the operation up again and reads its data,
    // and the save operation is already queued by the time done() is called.
    op->clearTransfer();
    op->done();
}

// Passes the parsed answer on with the download type, additional data and URL of its request. The
// writing happens on the save queue, so this returns without waiting for it.
void RadioRestAPI::saveJsonObject(const foundation::Value& json, DownloadOperation& operation) {
    auto save = JSONSaveOperation::initWithJSON(json, operation.downloadType());
    if (!operation.additionalData().isNull()) save->setAdditionalData(operation.additionalData());
    // The writers log this URL and the list code keeps it in settings: never with its key.
    save->setUrlString(net::urlWithoutSecrets(operation.urlRequest().URL()));
    jsonSaveOperationQueue().addOperation(save);
}

void RadioRestAPI::showAlertForJSONError(const foundation::Error& error,
                                         net::URLSessionTask& task) {
    // Testers only: on other devices a parsing error leaves just the debug lines written by the
    // caller.
    if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
    auto op = downloadOperationForTask(task);
    if (!op || op->downloadedData().empty()) return;
    // No alert service exists yet on this side; testers find the message in the log.
    downloadLog().error("JSON parsing error for " + maskedURL(task.originalRequest().URL()) + ": " +
                        error.message);
}

}  // namespace tunora
