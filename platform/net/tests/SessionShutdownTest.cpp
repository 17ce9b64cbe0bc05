// The end of the process and the sessions' delegate queues.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "NetTestSupport.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"

namespace {

using nettest::LoopbackServer;

// Ends the process while a completion handler is running on its session's delegate queue and
// still needs the main thread after the network thread has stopped. Exits with 0 when the
// handler had ended before the end returned (with exit handlers left to run).
[[noreturn]] void endWhileACompletionRuns() {
    LoopbackServer<> srv;
    srv.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    srv.start();
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool running = false;
        bool networkStopped = false;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    foundation::Shutdown::addStep(foundation::Shutdown::Network + 5, "probe", [state] {
        std::lock_guard lock(state->mutex);
        state->networkStopped = true;
        state->cv.notify_all();
    });
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    session
        ->dataTaskWithURL(srv.url("/ok"),
                          [state](const foundation::Data&, std::shared_ptr<net::URLResponse>,
                                  const std::optional<foundation::Error>&) {
                              {
                                  std::unique_lock lock(state->mutex);
                                  state->running = true;
                                  state->cv.notify_all();
                                  state->cv.wait_for(lock, std::chrono::seconds(10),
                                                     [&] { return state->networkStopped; });
                              }
                              foundation::dispatch::mainSync([] {});
                              std::lock_guard lock(state->mutex);
                              state->finished = true;
                          })
        ->resume();
    foundation::RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(state->mutex);
            return state->running;
        },
        10);
    foundation::Shutdown::run(foundation::RunLoop::main());
    bool finished = false;
    {
        std::lock_guard lock(state->mutex);
        finished = state->finished;
    }
    std::_Exit(finished ? 0 : 2);
}

TEST(SessionShutdownDeathTest, AnEventPostedBeforeTheNetworkStoppedEndsBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endWhileACompletionRuns(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
