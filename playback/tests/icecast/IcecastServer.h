#pragma once
// A real Icecast server for the tests (Debian's icecast2), on a free loopback port with its
// configuration, logs and pid file in a temporary folder, and a source client of our own
// that feeds one mount with MP3 at real time and can fall silent, hang up and come back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/FreePort.h"

namespace tunora::testing {

class IcecastServer {
public:
    static constexpr const char* kBinary = "/usr/bin/icecast2";
    static constexpr const char* kSourcePassword = "source-test";
    static constexpr const char* kAdminUser = "admin";
    static constexpr const char* kAdminPassword = "admin-test";

    explicit IcecastServer(int sourceTimeoutSeconds = 10) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/tunora-icecast-XXXXXX";
        if (!::mkdtemp(pattern)) {
            error_ = "no temporary folder";
            return;
        }
        dir_ = pattern;
        // Icecast drops root for "nobody": its folders must be writable by anyone.
        fs::create_directories(dir_ / "log");
        ::chmod(dir_.c_str(), 0777);
        ::chmod((dir_ / "log").c_str(), 0777);
        if (::access(kBinary, X_OK) != 0) {
            error_ = std::string(kBinary) + " is not installed (scripts/setup.sh installs it)";
            return;
        }
        // A port found free may be taken by another test before the server binds it: a
        // server that exits at once is started again on another port.
        for (int attempt = 0; attempt < 4 && !ready_ && pid_ < 0; ++attempt)
            start(sourceTimeoutSeconds);
    }

private:
    void start(int sourceTimeoutSeconds) {
        namespace fs = std::filesystem;
        error_.clear();
        port_ = testsupport::freeLoopbackPort();
        // The server's own mark on its status page: a port found free may be bound by
        // another test's server first, whose status page would answer as well.
        const std::string mark = "test-" + dir_.filename().string() + "-" + std::to_string(port_);
        std::ofstream config(dir_ / "icecast.xml");
        config << "<icecast>\n<limits><clients>50</clients><sources>4</sources>"
               << "<source-timeout>" << sourceTimeoutSeconds
               << "</source-timeout>"
               // Three seconds of burst at 64 kbit/s: a listener runs dry about as soon after
               // the source stops as with the usual 64 KB at 128 kbit/s.
               << "<burst-on-connect>1</burst-on-connect><burst-size>24000</burst-size></limits>\n"
               << "<authentication><source-password>" << kSourcePassword
               << "</source-password><admin-user>" << kAdminUser << "</admin-user><admin-password>"
               << kAdminPassword << "</admin-password></authentication>\n"
               << "<location>" << mark << "</location><admin>test@localhost</admin>"
               << "<hostname>127.0.0.1</hostname>\n"
               << "<listen-socket><port>" << port_
               << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
               << "<fileserve>1</fileserve>\n<paths><basedir>/usr/share/icecast2</basedir><logdir>"
               << (dir_ / "log").string() << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
               << "<adminroot>/usr/share/icecast2/admin</adminroot><pidfile>"
               << (dir_ / "icecast.pid").string() << "</pidfile></paths>\n"
               << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
               << "<loglevel>3</loglevel></logging>\n<security><chroot>0</chroot>"
               << (::geteuid() == 0
                       ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                       : "")
               << "</security>\n</icecast>\n";
        config.close();
        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls are allowed in a process with threads.
        const std::string path = (dir_ / "icecast.xml").string();
        const int out =
            ::open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(kBinary, kBinary, "-c", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (out >= 0) ::close(out);
        if (pid_ < 0) {
            error_ = "fork failed";
            return;
        }
        // Up once its status page answers (bounded).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string page = get("/status-json.xsl");
            if ((page.rfind("HTTP/1.0 200", 0) == 0 || page.rfind("HTTP/1.1 200", 0) == 0) &&
                page.find(mark) != std::string::npos) {
                ready_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "icecast2 exited: " + readFile(dir_ / "stdout.txt") +
                         readFile(dir_ / "log" / "error.log");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "icecast2 did not answer within 15 s";
    }

public:
    ~IcecastServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string url(const std::string& mount) const {
        return "http://127.0.0.1:" + std::to_string(port_) + mount;
    }

    // The listener connections made so far (the server's own count).
    long long listenerConnections() const {
        return statNumber(adminGet("/admin/stats"), "listener_connections");
    }
    // Lines of the access log (a line is written when a listener's connection ends).
    std::vector<std::string> accessLog() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(dir_ / "log" / "access.log"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    // The server's own error log and output, for a failure's message.
    std::string errorLog() const {
        return readFile(dir_ / "log" / "error.log") + readFile(dir_ / "stdout.txt");
    }
    // Sets the mount's stream title through the admin interface.
    bool setTitle(const std::string& mount, const std::string& title) const {
        return adminGet("/admin/metadata?mount=" + mount + "&mode=updinfo&song=" + encode(title))
                   .find("200") != std::string::npos;
    }

    // Raw answer (status line, headers, body) to a GET; empty when nobody answers.
    std::string get(const std::string& target, const std::string& extraHeaders = {}) const {
        const int fd = connectTo(port_);
        if (fd < 0) return {};
        const std::string request =
            "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[4096];
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
        ::close(fd);
        return answer;
    }

    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static std::string base64(const std::string& in) {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        int val = 0, bits = -6;
        for (unsigned char c : in) {
            val = (val << 8) + c;
            bits += 8;
            while (bits >= 0) {
                out.push_back(t[(val >> bits) & 0x3F]);
                bits -= 6;
            }
        }
        if (bits > -6) out.push_back(t[((val << 8) >> (bits + 8)) & 0x3F]);
        while (out.size() % 4) out.push_back('=');
        return out;
    }

private:
    std::string adminGet(const std::string& target) const {
        return get(target, "Authorization: Basic " +
                               base64(std::string(kAdminUser) + ":" + kAdminPassword) + "\r\n");
    }
    static long long statNumber(const std::string& xml, const std::string& tag) {
        const auto at = xml.find("<" + tag + ">");
        if (at == std::string::npos) return -1;
        return std::atoll(xml.c_str() + at + tag.size() + 2);
    }
    static std::string encode(const std::string& text) {
        std::string out;
        char hex[4];
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                out += static_cast<char>(c);
            } else {
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string error_;
};

// Feeds a mount with a looped MP3 (64 kbit/s) at real time over Icecast's PUT source
// protocol, from a thread of its own. It can fall silent (connection kept), hang up and
// connect again.
class IcecastSource {
public:
    static constexpr std::size_t kBytesPerSecond = 8000;

    IcecastSource(int port, std::string mount, std::string audio)
        : port_(port), mount_(std::move(mount)), audio_(std::move(audio)) {}
    ~IcecastSource() { disconnect(); }

    // Connects and starts sending (a second at once, then real time).
    bool connect() {
        disconnect();
        fd_ = IcecastServer::connectTo(port_);
        if (fd_ < 0) return false;
        const std::string request =
            "PUT " + mount_ + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
            "\r\nAuthorization: Basic " +
            IcecastServer::base64(std::string("source:") + IcecastServer::kSourcePassword) +
            "\r\nContent-Type: audio/mpeg\r\nIce-Public: 0\r\nIce-Name: Test Radio\r\n"
            "Expect: 100-continue\r\n\r\n";
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char c;
        timeval tv{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        while (answer.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1)
            answer += c;
        if (answer.find(" 100 ") == std::string::npos &&
            answer.find(" 200 ") == std::string::npos) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        stop_ = false;
        silent_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    // Stops sending; the connection stays open (the server times the source out).
    void fallSilent() {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }
    // Sends again, at real time from now.
    void resume() {
        std::lock_guard lock(mutex_);
        silent_ = false;
        restart_ = true;
        cv_.notify_all();
    }
    void disconnect() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        long long sent = 0;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (silent_) {
                cv_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            if (restart_) {
                restart_ = false;
                start = Clock::now();
                sent = 0;
            }
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const long long allowed = static_cast<long long>((elapsed + 1.0) * kBytesPerSecond);
            if (sent >= allowed) {
                cv_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(allowed - sent),
                                                        audio_.size() - pos_);
            lock.unlock();
            const ssize_t w = ::send(fd_, audio_.data() + pos_, n, MSG_NOSIGNAL);
            lock.lock();
            if (w <= 0) return;  // the server hung up
            pos_ = (pos_ + static_cast<std::size_t>(w)) % audio_.size();
            sent += w;
        }
    }

    int port_;
    std::string mount_;
    std::string audio_;
    int fd_ = -1;
    std::size_t pos_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool silent_ = false;
    bool restart_ = false;
};

}  // namespace tunora::testing
