/*
 * Sends requests to the services and hands each outcome to the main loop. JSON answers go through
 * decode, which turns them into a ServiceAnswer or a service error, while fetchData and ping judge
 * the answer themselves because they need only bytes or a yes or no. All requests bypass the local
 * cache and limit the size of the answer. The address helpers use an empty string for a backend
 * that is not configured, which sendJSON reports as an error.
 */
#include "services/internal/ServiceHTTP.h"

#include <cstdlib>

#include "foundation/CharacterSet.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/PercentEncoding.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionDataTask.h"

namespace services::internal {

foundation::Error serviceError(long long code, std::string message) {
    return foundation::Error{kServiceErrorDomain, code, std::move(message)};
}

// The error does not keep the status as a number, so it is recognised by the start of the message
// that decode writes. Changing that wording there would break this check, and with it the new
// registration in AirshipCore. Comparing only the start allows for an appended reason, as in
// "Answer with status 404: unknown channel".
bool isNotFound(const foundation::Error& error) {
    return error.domain == kServiceErrorDomain && error.code == kServiceErrorStatus &&
           error.message.rfind("Answer with status 404", 0) == 0;
}

namespace {

// The order matters: a transport error comes first because there may be no response to inspect,
// and the content is required to be JSON only once the status is known to be good.
foundation::Result<ServiceAnswer> decode(const foundation::Data& body,
                                         const std::shared_ptr<net::URLResponse>& response,
                                         const std::optional<foundation::Error>& error) {
    if (error) return serviceError(kServiceErrorTransport, error->description());
    auto* http = dynamic_cast<net::HTTPURLResponse*>(response.get());
    if (!http) return serviceError(kServiceErrorTransport, "No HTTP answer");
    const int status = http->statusCode();
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Must come before parsing, as an empty body would otherwise count as malformed.
    if (status == 204) return ServiceAnswer{status, {}};
    if (status < 200 || status > 299) {
        std::string message = "Answer with status " + std::to_string(status);
        // The service's own reason is added if there is one. A body that is not JSON still gives
        // the plain status message.
        if (auto parsed = foundation::json::parse(text); parsed && (*parsed)["error"].isString())
            message += ": " + (*parsed)["error"].string();
        return serviceError(kServiceErrorStatus, message);
    }
    auto parsed = foundation::json::parse(text);
    if (!parsed) return serviceError(kServiceErrorMalformed, "Answer is not JSON");
    if (!parsed->isDictionary())
        return serviceError(kServiceErrorMalformed, "Answer is not a JSON object");
    return ServiceAnswer{status, std::move(*parsed)};
}

}  // namespace

void sendJSON(std::string_view method, const std::string& url,
              const std::optional<foundation::Value>& body, double timeoutSeconds,
              AnswerHandler handler) {
    // Even this failure is reported through the main loop, so the handler does not run inside the
    // call and the caller can finish its own bookkeeping first.
    if (url.empty()) {
        foundation::dispatch::mainAsync([handler] {
            if (handler) handler(serviceError(kServiceErrorNotConfigured, "No service address"));
        });
        return;
    }
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    request.setHTTPMethod(std::string(method));
    request.setValue("application/json", "Accept");
    request.setMaximumResponseLength(kMaxServiceAnswerBytes);
    if (body) {
        const std::string text = foundation::json::write(*body);
        request.setHTTPBody(foundation::Data(text.begin(), text.end()));
        request.setValue("application/json", "Content-Type");
    }
    auto task = net::URLSession::sharedSession()->dataTaskWithRequest(
        request, [handler](const foundation::Data& data, std::shared_ptr<net::URLResponse> response,
                           std::optional<foundation::Error> error) {
            // Decoding happens in the session's callback, so a large answer is not parsed on the
            // main loop.
            auto result = decode(data, response, error);
            foundation::dispatch::mainAsync([handler, result = std::move(result)]() mutable {
                if (handler) handler(std::move(result));
            });
        });
    task->resume();
}

void fetchData(const std::string& url, double timeoutSeconds,
               std::function<void(foundation::Result<foundation::Data>)> handler) {
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    request.setMaximumResponseLength(kMaxServiceDataBytes);
    auto task = net::URLSession::sharedSession()->dataTaskWithRequest(
        request, [handler](const foundation::Data& data, std::shared_ptr<net::URLResponse> response,
                           std::optional<foundation::Error> error) {
            // Any status from 200 to 299 counts as success, since integer division by 100 gives 2.
            // A response that is not HTTP is reported as status 0.
            auto* http = dynamic_cast<net::HTTPURLResponse*>(response.get());
            foundation::Result<foundation::Data> result =
                error ? foundation::Result<foundation::Data>(
                            serviceError(kServiceErrorTransport, error->description()))
                : !http || http->statusCode() / 100 != 2
                    ? foundation::Result<foundation::Data>(serviceError(
                          kServiceErrorStatus,
                          "Answer with status " + std::to_string(http ? http->statusCode() : 0)))
                    : foundation::Result<foundation::Data>(data);
            foundation::dispatch::mainAsync([handler, result = std::move(result)]() mutable {
                if (handler) handler(std::move(result));
            });
        });
    task->resume();
}

// A transport failure and a bad status both give false, with no way to tell them apart. The body
// is ignored but its size is still limited.
void ping(const std::string& url, double timeoutSeconds, std::function<void(bool)> done) {
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            timeoutSeconds);
    request.setMaximumResponseLength(kMaxServiceAnswerBytes);
    auto task = net::URLSession::sharedSession()->dataTaskWithRequest(
        request, [done](const foundation::Data&, std::shared_ptr<net::URLResponse> response,
                        std::optional<foundation::Error> error) {
            auto* http = dynamic_cast<net::HTTPURLResponse*>(response.get());
            const bool ok = !error && http && http->statusCode() / 100 == 2;
            foundation::dispatch::mainAsync([done, ok] {
                if (done) done(ok);
            });
        });
    task->resume();
}

// The environment is read at each call. All trailing slashes go, so that appending a path such as
// "/messaging" does not double them.
std::string backendBaseURL() {
    const char* base = std::getenv("TUNORA_BACKEND_URL");
    std::string url = base ? base : "";
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string makeURL(const std::string& base, std::string_view path,
                    const std::vector<std::pair<std::string, std::string>>& query) {
    // Without a base the result stays empty instead of becoming a bare path, so sendJSON can
    // recognise it.
    if (base.empty()) return {};
    std::string url = base + std::string(path);
    // Characters outside this set are escaped, among them '&', '=' and '%', so a value cannot
    // break up the query: "a&b" becomes "a%26b".
    static const foundation::CharacterSet allowed =
        foundation::CharacterSet::fromCharactersInString(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/");
    // The base or the path may already carry a query, in which case the pairs continue it with
    // '&'. Otherwise the first pair gets '?' and the later ones '&'.
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        url += separator;
        url += foundation::addingPercentEncoding(key, allowed) + "=" +
               foundation::addingPercentEncoding(value, allowed);
        separator = '&';
    }
    return url;
}

}  // namespace services::internal
