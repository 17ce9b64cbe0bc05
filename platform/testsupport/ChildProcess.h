#pragma once
// A program a test starts as a child, its output (standard output and error) in a file:
// the environment is this process's with `env` (KEY=VALUE, later entries winning) in place
// of the same keys. Killed, if still running, when the object goes or the test program ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 std::string outputFile)
        : output_(std::move(outputFile)) {
        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls are allowed in a process with threads.
        std::vector<std::string> environment;
        auto keyOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& o : env)
                if (keyOf(o) == keyOf(entry)) replaced = true;
            if (!replaced) environment.push_back(entry);
        }
        for (std::size_t i = 0; i < env.size(); ++i) {
            bool later = false;
            for (std::size_t j = i + 1; j < env.size(); ++j)
                if (keyOf(env[j]) == keyOf(env[i])) later = true;
            if (!later) environment.push_back(env[i]);
        }
        std::vector<char*> envp, argv;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        for (auto& a : argCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // It ends with the test program, also one that died without its destructors (a
            // crash, a sanitizer's abort): left running, it loads every later run.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fd);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Whether `text` appeared in the output within `seconds` (false at once once it ended
    // without it).
    bool waitForOutput(const std::string& text, double seconds = 90) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            if (hasExited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return output().find(text) != std::string::npos;
    }
    bool hasExited() {
        if (exited_ || pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exited_;
    }
    // The exit code (128 + the signal for a killed one); -1 while it runs.
    int code() const { return code_; }
    // The exit code, or -1 when it did not end within `seconds`.
    int wait(double seconds = 60) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (hasExited()) return code_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void signal(int sig) {
        if (!hasExited()) ::kill(pid_, sig);
    }
    void terminate() { signal(SIGTERM); }
    // Asks it to end (SIGTERM, its orderly path) and waits: the exit code, or -1.
    int stop(double seconds = 150) {
        terminate();
        return wait(seconds);
    }

private:
    using Clock = std::chrono::steady_clock;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string output_;
};

}  // namespace testsupport
