/*
 * Runs the registered closing steps on a helper thread while the calling thread keeps its loop
 * turning, so a step can post work to that loop and wait for it. The steps sit in one process-wide
 * registry, and the helper takes them out one at a time, lowest order first, until none are left.
 * If they outlast the time-out the process exits with status 1; otherwise run() joins the helper
 * and returns.
 */
#include "foundation/Shutdown.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"

namespace foundation {

namespace {

struct Step {
    int order;
    std::string name;
    std::function<void()> run;
};

// Never destroyed: steps may be added from workers up to the very end.
struct Registry {
    std::mutex mutex;
    std::vector<Step> steps;
    // Set by run() and not cleared when it returns.
    std::atomic<bool> running{false};
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

const Logger& shutdownLog() {
    static const Logger* l = new Logger("foundation", "Shutdown");
    return *l;
}

}  // namespace

void Shutdown::addStep(int order, std::string name, std::function<void()> step) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.steps.push_back({order, std::move(name), std::move(step)});
}

bool Shutdown::isRunning() { return registry().running.load(); }

void Shutdown::run(RunLoop& loop, double timeoutSeconds) {
    auto& r = registry();
    r.running = true;
    struct Progress {
        std::mutex mutex;
        std::string current;
        bool done = false;
    };
    auto progress = std::make_shared<Progress>();
    std::thread helper([progress] {
        auto& r = registry();
        for (;;) {
            // Steps added by an earlier step (a subsystem first used while ending) run too.
            Step step;
            {
                std::lock_guard lock(r.mutex);
                if (r.steps.empty()) break;
                auto first = std::min_element(
                    r.steps.begin(), r.steps.end(),
                    [](const Step& a, const Step& b) { return a.order < b.order; });
                // min_element returns the first of equals, so orders 20, 10, 10 run as the first
                // 10, the second 10, then 20. Taking the step out and unlocking before it runs
                // lets it call addStep().
                step = std::move(*first);
                r.steps.erase(first);
            }
            {
                std::lock_guard lock(progress->mutex);
                progress->current = step.name;
            }
            shutdownLog().debug("Shutdown: " + step.name);
            step.run();
        }
        std::lock_guard lock(progress->mutex);
        progress->done = true;
    });
    // The helper does not wake the loop when it ends; runUntil() notices by polling this.
    auto finished = [&] {
        std::lock_guard lock(progress->mutex);
        return progress->done;
    };
    if (!loop.runUntil(finished, timeoutSeconds)) {
        std::string current;
        {
            std::lock_guard lock(progress->mutex);
            current = progress->current;
        }
        if (current.empty()) {  // the helper had not begun: name what waits
            std::lock_guard lock(r.mutex);
            for (const auto& s : r.steps) current += (current.empty() ? "" : ", ") + s.name;
        }
        shutdownLog().error("Shutdown: '" + current + "' did not end within " +
                            std::to_string(static_cast<int>(timeoutSeconds)) +
                            " s; leaving without exit handlers");
        // _Exit() skips exit handlers and static destructors, which could clash with the helper
        // still running, so stdio is flushed by hand.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    helper.join();
}

}  // namespace foundation
