#pragma once
// One request through the shared URL session, waited for on the calling worker thread.
// Internal to football/.
#include <cstdint>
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

// The transport error unchanged on failure. An answer longer than `maxBytes` ends the
// transfer as a failure (logged) and nothing of it is kept, however long the service would
// go on sending. Never call it on the main thread.
foundation::Result<Answer> load(const net::URLRequest& request, std::int64_t maxBytes);

}  // namespace tunora::football_http
