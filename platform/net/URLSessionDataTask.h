#pragma once
// A task that delivers the body in memory.
#include "net/URLSessionTask.h"

namespace net {

class URLSessionDataTask : public URLSessionTask {
public:
    explicit URLSessionDataTask(std::shared_ptr<internal::TaskCore> core);
};

}  // namespace net
