/*
 * Sends one JSON request to the receiver and boils whatever comes back down to a single result.
 * The answer is judged in the session's callback, first the transport, then the status, then the
 * content, and the finished result crosses to the main loop together with the completion. The
 * channels share one session with short time-outs, so a silent receiver is noticed soon.
 */
#include "services/internal/CastChannel.h"

#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataTask.h"

namespace services::internal {

using foundation::Error;
using foundation::Value;

namespace {

// A receiver that went away must show at once, not after waiting for it to come back.
std::shared_ptr<net::URLSession> controlSession() {
    // Made on first use and shared by all channels from then on.
    static const auto session = [] {
        auto c = net::URLSessionConfiguration::defaultSessionConfiguration();
        c.setWaitsForConnectivity(false);
        c.setTimeoutIntervalForRequest(10);
        c.setTimeoutIntervalForResource(15);
        return net::URLSession::sessionWithConfiguration(c);
    }();
    return session;
}

}  // namespace

// The callback does not capture the channel, so the channel may be destroyed while its request is
// still under way.
void CastChannel::send(const std::string& method, const std::string& path, const Value& body,
                       Completion completion) const {
    auto request = net::URLRequest::requestWithURL(base_ + path);
    request.setHTTPMethod(method);
    request.setValue(std::string("application/json"), "Accept");
    request.setTimeoutInterval(10);
    if (!body.isNil()) {
        const std::string text = foundation::json::write(body);
        request.setHTTPBody(foundation::Data(text.begin(), text.end()));
        request.setValue(std::string("application/json"), "Content-Type");
    }
    auto task = controlSession()->dataTaskWithRequest(
        // The completion (and what it holds: sessions, requests) moves to the main loop whole,
        // so that nothing of it is released on the session's thread.
        request, [completion = std::move(completion)](const foundation::Data& data,
                                                      std::shared_ptr<net::URLResponse> response,
                                                      std::optional<Error> error) mutable {
            // With nobody to tell, the answer is not even parsed.
            if (!completion) return;
            // This starting value is the answer for an empty 204, which passes by all the branches
            // below.
            foundation::Result<Value> result = Value::dictionary();
            auto* http = dynamic_cast<net::HTTPURLResponse*>(response.get());
            if (error) {
                result = Error{kCastErrorDomain, kCastErrorNetwork, "The receiver is unreachable: " + error->message};
            } else if (!http) {
                // An empty 200 does enter here and ends as garbage, because empty text is not
                // JSON.
                result = Error{kCastErrorDomain, kCastErrorNetwork, "The receiver did not answer over HTTP"};
            } else if (!data.empty() || http->statusCode() != 204) {
                // Parsed before the status is examined, since a refusal may carry its reason under
                // "error". A failed parse only matters further down.
                auto parsed = foundation::json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
                // Must precede the general test for 400 and above, or callers could not tell a
                // lost session from another refusal.
                if (http->statusCode() == 404) {
                    result = Error{kCastErrorDomain, kCastErrorNoSession, "The receiver has no such session"};
                } else if (http->statusCode() >= 400) {
                    result = Error{kCastErrorDomain, kCastErrorReceiver,
                                   "The receiver refused the request (" + std::to_string(http->statusCode()) + "): " +
                                       (parsed ? (*parsed)["error"].stringValue() : std::string())};
                } else if (!parsed || !parsed->isDictionary()) {
                    result = Error{kCastErrorDomain, kCastErrorGarbage, "The receiver answered garbage"};
                } else {
                    result = parsed.value();
                }
            }
            foundation::dispatch::mainAsync(
                [completion = std::move(completion), result] { completion(result); });
        });
    task->resume();
}

}  // namespace services::internal
