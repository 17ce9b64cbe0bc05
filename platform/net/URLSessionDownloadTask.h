#pragma once
// A task that writes the body to a file, with progress and resume data.
#include <functional>

#include "foundation/Value.h"
#include "net/URLSessionTask.h"

namespace net {

class URLSessionDownloadTask : public URLSessionTask {
public:
    explicit URLSessionDownloadTask(std::shared_ptr<internal::TaskCore> core);

    // Cancels the transfer and hands over the data to continue it later with
    // downloadTaskWithResumeData (empty when the server gave no validator or nothing arrived
    // yet). The handler runs on the delegate queue.
    void cancelByProducingResumeData(
        std::function<void(const foundation::Data& resumeData)> handler);

    // After a transfer that broke off (connection lost, time-out): the data to continue it,
    // as the platform hands it in the error's user info. Empty when it cannot be resumed.
    foundation::Data resumeDataFromError() const;
};

}  // namespace net
