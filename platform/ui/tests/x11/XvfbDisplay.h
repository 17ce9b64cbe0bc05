#pragma once
// A private X display for this folder's tests (Xvfb with -displayfd), pointed at by DISPLAY
// and SDL's x11 driver while it runs. Kept small so that the shared test helper can replace
// it: `if (auto why = display.start(); !why.empty()) GTEST_SKIP() << why;`
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ui::tests {

class XvfbDisplay {
public:
    ~XvfbDisplay() { stop(); }

    // Empty when the display runs; otherwise why it does not.
    std::string start(int width = 1366, int height = 768) {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe for Xvfb";
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with the test, even when the test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return "could not start Xvfb";
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        // The display number, then a newline; nothing (end of file) when Xvfb is missing.
        while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            stop();
            return "Xvfb is not installed or did not start (scripts/setup.sh installs it); "
                   "skipping the X11 test";
        }
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return {};
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace ui::tests
