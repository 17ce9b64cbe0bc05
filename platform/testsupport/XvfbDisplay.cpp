#include "testsupport/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(':', start);
        if (end == std::string::npos) end = rest.size();
        std::string candidate = rest.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

void put16(std::string& out, std::size_t n) {
    out.push_back(char((n >> 8) & 0xff));
    out.push_back(char(n & 0xff));
}

void putCounted(std::string& out, const std::string& s) {
    put16(out, s.size());
    out += s;
}

// One MIT-MAGIC-COOKIE-1 entry for any address and display number (FamilyWild with an empty
// number): the server loads every entry of its -auth file, and Xlib's lookup takes the
// wildcard for whichever number Xvfb picked.
bool writeAuthority(const std::string& file) {
    std::string cookie(16, '\0');
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(cookie.data(), std::streamsize(cookie.size()))) return false;
    std::string entry;
    put16(entry, 0xffff);
    putCounted(entry, "");
    putCounted(entry, "");
    putCounted(entry, "MIT-MAGIC-COOKIE-1");
    putCounted(entry, cookie);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, entry.data(), entry.size()) == ssize_t(entry.size());
    ::close(fd);
    return ok;
}

}  // namespace

bool XvfbDisplay::isAvailable() { return !findOnPath("Xvfb").empty(); }

XvfbDisplay::~XvfbDisplay() { stop(); }

std::string XvfbDisplay::start(const Options& options) {
    if (pid_ > 0) return {};
    const std::string program = findOnPath("Xvfb");
    if (program.empty())
        return "Xvfb is not installed (package xvfb, see scripts/setup.sh): test skipped";

    std::string pattern = (std::filesystem::temp_directory_path() / "tunora-xvfb-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return "no temporary folder for the display";
    dir_ = pattern;
    authFile_ = dir_ + "/Xauthority";
    if (!writeAuthority(authFile_)) return "the display's authority file could not be written";

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe for Xvfb's display number";
    const std::string log = dir_ + "/Xvfb.log";
    const std::string screen = std::to_string(options.width) + "x" +
                               std::to_string(options.height) + "x" + std::to_string(options.depth);
    const std::string fdText = std::to_string(fds[1]);
    std::vector<std::string> args = {program,     "-displayfd", fdText,    "-auth",
                                     authFile_,   "-screen",    "0",       screen,
                                     "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec. The display ends with the test
        // program, also one that died without its destructors.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::fcntl(fds[1], F_SETFD, 0);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (logFd >= 0) ::close(logFd);
    if (pid_ < 0) {
        ::close(fds[0]);
        return "Xvfb could not be started";
    }

    // Xvfb writes its display number once it accepts clients.
    std::string number;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.startTimeout);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // Xvfb ended without a display
        number.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        stop();
        return "Xvfb did not announce a display: " + text;
    }
    name_ = ":" + number.substr(0, number.find('\n'));

    if (options.pointThisProcess) {
        for (const auto& entry : environment()) {
            const std::string key = entry.substr(0, entry.find('='));
            const char* old = std::getenv(key.c_str());
            savedEnv_.emplace_back(key, old ? std::string(old) : std::string("\x01"));
            ::setenv(key.c_str(), entry.substr(key.size() + 1).c_str(), 1);
        }
        // Without a session bus the window library's input-method and screen-saver helpers
        // would have one launched through the display, and that launch can block the window's
        // opening for good on a busy machine. A test that wants a bus starts its own.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            savedEnv_.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::string("\x01"));
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
        }
        pointed_ = true;
    }
    return {};
}

std::vector<std::string> XvfbDisplay::environment() const {
    return {"DISPLAY=" + name_, "XAUTHORITY=" + authFile_, "SDL_VIDEODRIVER=x11",
            // SDL draws through X itself: with a GL framebuffer it would remake the window
            // once its first frame is drawn, and input sent in between would be lost.
            "SDL_FRAMEBUFFER_ACCELERATION=0",
            // A click right after the window gained focus counts, as the test means it (SDL
            // drops it by default, which a person clicking into a window never notices).
            "SDL_MOUSE_FOCUS_CLICKTHROUGH=1"};
}

void XvfbDisplay::stop() {
    if (pointed_) {
        for (const auto& [key, value] : savedEnv_) {
            if (value == "\x01")
                ::unsetenv(key.c_str());
            else
                ::setenv(key.c_str(), value.c_str(), 1);
        }
        savedEnv_.clear();
        pointed_ = false;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Bounded: a server that does not end on TERM is killed.
        bool ended = false;
        for (int i = 0; i < 250 && !ended; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
    name_.clear();
}

}  // namespace testsupport
