#pragma once
// The last word before the process dies: a handler that runs on an uncaught C++ exception
// (std::terminate) and on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), with
// the reason and the call stack's symbols; afterwards the process ends as it would have
// (the default action of the signal, or abort). The handler runs in a dying process: it
// should only log.
#include <functional>
#include <string>
#include <vector>

namespace foundation {

class UncaughtExceptionHandler {
public:
    // reason: the exception's what(), or the signal's name ("SIGSEGV").
    using Handler =
        std::function<void(const std::string& reason, const std::vector<std::string>& stack)>;

    // Installs the handler (replacing an earlier one); an empty handler removes it.
    static void set(Handler handler);
    static bool isSet();
};

}  // namespace foundation
