#pragma once
// The process's orderly end. Subsystems register the steps that end their work when they
// start it; run() performs them before main returns (after SIGTERM too), so that no worker
// thread is left running while exit handlers destroy statics.
#include <functional>
#include <string>

namespace foundation {

class RunLoop;

class Shutdown {
public:
    // Steps run in ascending order (equal orders in the order they were added): whoever
    // feeds work to others stops first, the shared pools and the network thread last.
    enum Order : int {
        Clients = 100,   // request pipelines: stop accepting, cancel, join their queues
        Stores = 200,    // store contexts: finish what is queued, join their workers
        Workers = 800,   // the shared worker pool: drain, refuse, join
        Network = 900,   // the network thread
        Sessions = 910,  // the sessions' delegate queues: the events the network thread posted
        Shared = 920,    // shared objects other threads reach by reference: once those are joined
        Settings = 950,  // settings not yet written: after everything that may change them
    };

    static void addStep(int order, std::string name, std::function<void()> step);
    // Whether run() has begun (work offered from then on may be refused).
    static bool isRunning();
    // Performs every registered step once on a helper thread while `loop` keeps turning
    // (queued work may need the main thread). Steps still unfinished after `timeoutSeconds`
    // leave a worker running: the process then ends at once with status 1, without exit
    // handlers (logged), instead of destroying statics under it.
    static void run(RunLoop& loop, double timeoutSeconds = 30);
};

}  // namespace foundation
