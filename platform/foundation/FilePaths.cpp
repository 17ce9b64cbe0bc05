/*
 * Works out the folders the program keeps its data in and answers a few file system questions. A
 * base folder comes from the root override if there is one, else from its XDG variable, else from
 * a folder below the home directory. Paths are built anew on each call, and only ensureDirectory
 * creates anything.
 */
#include "foundation/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace foundation::paths {

namespace {

std::mutex gMutex;
std::string gTestRoot;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string root() {
    std::lock_guard lock(gMutex);
    if (!gTestRoot.empty()) return gTestRoot;
    return env("TUNORA_HOME");
}

std::string home() {
    std::string h = env("HOME");
    return h.empty() ? std::string("/tmp") : h;
}

// An XDG base folder with "tunora" appended.
std::string xdg(const char* variable, const char* fallbackBelowHome, const char* belowRoot) {
    // With root "/x" the data folder is "/x/data", without a "tunora" part; with no root,
    // XDG_DATA_HOME=/d gives "/d/tunora".
    std::string r = root();
    if (!r.empty()) return r + "/" + belowRoot;
    std::string base = env(variable);
    // A relative value counts as unset, since it would resolve against the working directory.
    if (base.empty() || base[0] != '/') base = home() + "/" + fallbackBelowHome;
    return base + "/tunora";
}

}  // namespace

std::string dataHome() { return xdg("XDG_DATA_HOME", ".local/share", "data"); }
std::string cachesDirectory() { return xdg("XDG_CACHE_HOME", ".cache", "cache"); }
std::string configDirectory() { return xdg("XDG_CONFIG_HOME", ".config", "config"); }
std::string documentsDirectory() { return dataHome() + "/Documents"; }

std::string temporaryDirectory() {
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would end the path early once it is passed on as a C string.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string containerForApplicationGroup(std::string_view groupIdentifier) {
    if (!isPlainFileName(groupIdentifier)) return {};
    return dataHome() + "/" + std::string(groupIdentifier);
}

bool ensureDirectory(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // This check decides, not the error above: an existing folder gives true, a regular file at
    // the path false.
    return std::filesystem::is_directory(path, ec);
}

void setRootForTesting(std::string r) {
    std::lock_guard lock(gMutex);
    gTestRoot = std::move(r);
}

std::optional<Date> creationDate(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &st) != 0) {
        return std::nullopt;
    }
    // The kernel sets the mask bit only when it filled in the birth time.
    const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    return Date::fromTimeIntervalSince1970(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

}  // namespace foundation::paths
