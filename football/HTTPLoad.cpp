/*
 * Turns the session's asynchronous data task into a blocking call. The completion handler fills a
 * shared state under its mutex and signals, while the caller waits on the condition variable and
 * then returns the answer or the error.
 */
#include "football/HTTPLoad.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "net/HTTPURLResponse.h"
#include "net/URLError.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionDataTask.h"

namespace tunora::football_http {

namespace {

const foundation::Logger& httpLoadLog() {
    static const foundation::Logger logger("de.tunora.tunora", "Bundesliga");
    return logger;
}

}  // namespace

foundation::Result<Answer> load(const net::URLRequest& original, std::int64_t maxBytes) {
    // The size limit is set on a copy, leaving the caller's request untouched.
    net::URLRequest request = original;
    request.setMaximumResponseLength(maxBytes);
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<foundation::Error> error;
        Answer answer;
    };
    // Shared with the handler because it may still run after a timed-out load has returned; a
    // local state would be gone by then.
    auto state = std::make_shared<State>();
    auto task = net::URLSession::sharedSession()->dataTaskWithRequest(
        request, [state](const foundation::Data& data, std::shared_ptr<net::URLResponse> response,
                         std::optional<foundation::Error> error) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->error = std::move(error);
            if (auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response))
                state->answer.status = http->statusCode();
            state->answer.body.assign(data.begin(), data.end());
            // The waiting side tests this flag, so a completion that arrives before the wait
            // begins is not missed.
            state->done = true;
            state->cv.notify_all();
        });
    task->resume();
    // With a request time-out of 60 seconds the wait gives up after 90.
    std::unique_lock<std::mutex> lock(state->mutex);
    // The request's own time-out ends the task; this wait only bounds a lost completion.
    if (!state->cv.wait_for(lock, std::chrono::duration<double>(request.timeoutInterval() + 30),
                            [&] { return state->done; })) {
        task->cancel();
        return foundation::Error{"NSURLErrorDomain", -1001, "The request timed out."};
    }
    // Checked before the answer, so a body that came with an error is never returned.
    if (state->error) {
        if (state->error->domain == net::URLErrorDomain &&
            state->error->code == net::URLError::dataLengthExceedsMaximum)
            httpLoadLog().error("Refused the answer of " + request.URL() + ": larger than " +
                                std::to_string(maxBytes) + " bytes");
        return *state->error;
    }
    return state->answer;
}

}  // namespace tunora::football_http
