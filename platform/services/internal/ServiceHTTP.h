#pragma once
// The one way the service clients talk to their backends: a JSON request with a time-out,
// whose answer is parsed defensively and handed over on the main run loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace services::internal {

inline constexpr const char* kServiceErrorDomain = "com.tunora.services";
enum ServiceErrorCode : long long {
    kServiceErrorTransport = 1,  // no answer (time-out, refused, cancelled)
    kServiceErrorStatus = 2,     // an answer other than 2xx
    kServiceErrorMalformed = 3,  // not JSON, not an object, or a field of the wrong type
    kServiceErrorNoFill = 4,     // 204: nothing to serve
    kServiceErrorNotConfigured = 5,
};

// Largest answers taken from a service: JSON answers, and raw data (creatives).
inline constexpr std::int64_t kMaxServiceAnswerBytes = 2 * 1024 * 1024;
inline constexpr std::int64_t kMaxServiceDataBytes = 8 * 1024 * 1024;

foundation::Error serviceError(long long code, std::string message);
// The service answered 404: the resource (a channel, a session) is not known to it.
bool isNotFound(const foundation::Error& error);

struct ServiceAnswer {
    int status = 0;
    foundation::Value body;  // a dictionary; null for an empty 204 answer
};
using AnswerHandler = std::function<void(foundation::Result<ServiceAnswer>)>;

// GET (no body) or POST (a JSON body). A 204 answer is a success with a null body; any
// other 2xx must carry a JSON object. Runs the handler on the main run loop.
void sendJSON(std::string_view method, const std::string& url,
              const std::optional<foundation::Value>& body, double timeoutSeconds,
              AnswerHandler handler);
// A GET of raw bytes (creatives, images): a 2xx answer's body, else an error.
void fetchData(const std::string& url, double timeoutSeconds,
               std::function<void(foundation::Result<foundation::Data>)> handler);
// A ping (impression, click): only whether a 2xx answer came back.
void ping(const std::string& url, double timeoutSeconds, std::function<void(bool)> done);

// $TUNORA_BACKEND_URL without a trailing slash, or empty.
std::string backendBaseURL();
// `base` + `path` + the query pairs, percent-encoded.
std::string makeURL(const std::string& base, std::string_view path,
                    const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace services::internal
