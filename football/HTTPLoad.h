#pragma once
// One request through the shared URL session, waited for on the calling worker thread.
// Internal to football/.
#include <string>

#include "foundation/Result.h"

namespace net {
class URLRequest;
}

namespace tunora::football_http {

struct Answer {
    int status = 0;  // 0 for a non-HTTP answer
    std::string body;
};

// The transport error unchanged on failure; never call it on the main thread.
foundation::Result<Answer> load(const net::URLRequest& request);

}  // namespace tunora::football_http
