#pragma once
// A dbus-daemon of its own on a socket in a temporary folder, so D-Bus tests never touch
// the session or system bus.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace testsupport {

class PrivateBus {
public:
    PrivateBus() {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("tunora-dbus-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(dir_);
        address_ = "unix:path=" + (dir_ / "bus").string();
        const std::string cmd = "dbus-daemon --session --fork --print-pid --address=" + address_;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (p && std::fscanf(p, "%d", &pid_) != 1) pid_ = 0;
        if (p) ::pclose(p);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::string address_;
    int pid_ = 0;
};

}  // namespace testsupport
