/*
 * Fatal signals and std::terminate both lead to report(), which passes a reason and the stack's
 * symbols to the one stored handler. set() stores that handler before it installs the hooks, so a
 * hook never runs ahead of it. After reporting, each route lets the process die.
 */
#include "foundation/UncaughtExceptionHandler.h"

#include <execinfo.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace foundation {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Allocated once and never destroyed, so a crash during static destruction still finds it.
UncaughtExceptionHandler::Handler& handlerStorage() {
    static auto* handler = new UncaughtExceptionHandler::Handler();
    return *handler;
}

std::atomic<bool> gRunning{false};
std::terminate_handler gPreviousTerminate = nullptr;

std::vector<std::string> stackSymbols() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::vector<std::string> out;
    if (char** symbols = ::backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) out.emplace_back(symbols[i]);
        // The strings live in the same block as the array, so this one free releases them all.
        std::free(symbols);
    }
    return out;
}

// Runs the handler once, however the process is going down.
void report(const std::string& reason) {
    // The abort() that ends onTerminate raises SIGABRT and comes back through onFatalSignal; the
    // flag keeps that second pass from reporting again.
    if (gRunning.exchange(true)) return;
    auto& h = handlerStorage();
    if (h) h(reason, stackSymbols());
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// The signal stays blocked while this runs, so the one raised at the end is delivered on return,
// when the default action is already in place.
void onFatalSignal(int sig) {
    report(signalName(sig));
    // Die of the same signal with its default action.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onTerminate() {
    std::string reason = "uncaught exception";
    // Rethrowing is the way to reach what(); with no current exception, or one not derived from
    // std::exception, the general reason stays.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reason = ex.what();
        } catch (...) {
        }
    }
    report(reason);
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

}  // namespace

void UncaughtExceptionHandler::set(Handler handler) {
    const bool install = static_cast<bool>(handler);
    handlerStorage() = std::move(handler);
    gRunning = false;
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_handler = install ? onFatalSignal : SIG_DFL;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
    if (install) {
        std::terminate_handler previous = std::set_terminate(onTerminate);
        // On a second set() the previous handler is onTerminate itself; saving it would make
        // onTerminate call itself without end.
        if (previous != onTerminate) gPreviousTerminate = previous;
    } else if (gPreviousTerminate) {
        std::set_terminate(gPreviousTerminate);
    }
}

bool UncaughtExceptionHandler::isSet() { return static_cast<bool>(handlerStorage()); }

}  // namespace foundation
