#pragma once
// The network thread: one curl multi handle carrying every transfer of every session.
#include <functional>
#include <memory>

#include "foundation/Value.h"

namespace net {
class URLSessionTask;
}

namespace net::internal {

class NetworkEngine {
public:
    static NetworkEngine& shared();
    ~NetworkEngine();

    void start(std::shared_ptr<URLSessionTask> task);
    // Ends the task with -999. With a resume handler (downloads), keeps the partial file
    // and hands the resume data (empty when not resumable) to the session's queue.
    void cancel(std::shared_ptr<URLSessionTask> task,
                std::function<void(const foundation::Data&)> resumeHandler = {});

    struct Impl;

private:
    NetworkEngine();
    std::unique_ptr<Impl> impl_;
};

}  // namespace net::internal
