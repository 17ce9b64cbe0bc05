#pragma once
// One backend request as an asynchronous operation: started by its queue, it sends the
// request on the shared API session and ends exactly once, when the client's delegate has
// handled the answer, on a transport error, or when it is cancelled.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/TNRDownloadType.h"
#include "foundation/Date.h"
#include "foundation/OperationQueue.h"
#include "foundation/Value.h"
#include "net/URLRequest.h"

namespace net {
class URLSession;
class URLSessionConfiguration;
class URLSessionDataTask;
}  // namespace net

namespace tunora {

class RadioRestAPI;

class DownloadOperation : public foundation::Operation {
public:
    static std::shared_ptr<DownloadOperation> initWithUrlRequest(const net::URLRequest& request,
                                                                 TNRDownloadType downloadType);
    DownloadOperation(const net::URLRequest& request, TNRDownloadType downloadType);

    void start() override;
    void cancel() override;
    bool isAsynchronous() const override { return true; }

    // Ends the operation: cancels a running task and leaves the registry. Later calls only log.
    void done();
    // Ends an operation that was found cancelled.
    void cancelled();
    // Cancels the transfer and drops its bytes without ending the operation.
    void cancelDownload();

    bool isApiCall() const { return isApiCall_; }
    const net::URLRequest& urlRequest() const { return urlRequest_; }
    TNRDownloadType downloadType() const { return downloadType_; }
    const foundation::Value& additionalData() const { return additionalData_; }
    void setAdditionalData(foundation::Value data) { additionalData_ = std::move(data); }
    // The request URL's absolute string once started.
    std::string taskId() const;
    std::shared_ptr<net::URLSessionDataTask> sessionTask() const;
    std::optional<foundation::Date> startDate() const;
    std::optional<foundation::Date> endDate() const;
    void setEndDate(foundation::Date date);

    void appendData(const foundation::Data& bytes);
    foundation::Data downloadedData() const;
    // Drops the buffer and the task (after the answer was taken).
    void clearTransfer();
    // True for the first caller only: an answer is handed on at most once.
    bool claimAnswer() { return !answerClaimed_.exchange(true); }

    // The configuration and the session every backend request runs on.
    static const net::URLSessionConfiguration& sharedApiSessionConfig();
    static std::shared_ptr<net::URLSession> sharedApiSession();

private:
    net::URLRequest urlRequest_;
    TNRDownloadType downloadType_;
    foundation::Value additionalData_;
    bool isApiCall_ = false;
    mutable std::mutex mutex_;
    std::shared_ptr<net::URLSessionDataTask> sessionTask_;
    std::uint64_t registeredTask_ = 0;
    bool registered_ = false;
    foundation::Data downloadedData_;
    std::string taskId_;
    std::optional<foundation::Date> startDate_;
    std::optional<foundation::Date> endDate_;
    std::weak_ptr<RadioRestAPI> owner_;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> answerClaimed_{false};
};

}  // namespace tunora
