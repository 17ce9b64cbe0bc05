/*
 * Gathers the arguments, the process name and the configured system version when the shared
 * ProcessInfo is first asked for, and keeps them in members; the environment, process id and uname
 * facts are read afresh on each call. The constructor fills the members through resetForTesting,
 * so a reset repeats the same steps. The version used for feature checks is text parsed by
 * OperatingSystemVersion::fromString, not what uname reports.
 */
#include "foundation/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace foundation {

namespace {

// The command line as the kernel keeps it, so the arguments exist before main hands
// them over.
std::vector<std::string> commandLine() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

utsname uname() {
    // Zeroed first, so the fields read as empty strings if the call fails.
    utsname u{};
    ::uname(&u);
    return u;
}

}  // namespace

OperatingSystemVersion OperatingSystemVersion::fromString(std::string_view text) {
    OperatingSystemVersion v;
    int* parts[] = {&v.majorVersion, &v.minorVersion, &v.patchVersion};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    // Each pass reads one number and steps over the dot after it: "16.2" fills 16 and 2 and leaves
    // the patch at 0. A fourth part is not looked at.
    for (int i = 0; i < 3 && p < end; ++i) {
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc() || *parts[i] < 0) return {};
        p = next;
        if (p < end && *p != '.') return {};
        if (p < end) ++p;
    }
    return v;
}

std::string OperatingSystemVersion::string() const {
    std::string s = std::to_string(majorVersion) + "." + std::to_string(minorVersion);
    if (patchVersion) s += "." + std::to_string(patchVersion);
    return s;
}

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo* info = new ProcessInfo();  // read during exit: never destroyed
    return *info;
}

ProcessInfo::ProcessInfo() { resetForTesting(); }

void ProcessInfo::resetForTesting() {
    arguments_ = commandLine();
    processName_ = arguments_.empty() ? std::string() : arguments_.front();
    // Keeps what follows the last slash: "/usr/bin/app" becomes "app".
    if (auto slash = processName_.rfind('/'); slash != std::string::npos) {
        processName_ = processName_.substr(slash + 1);
    }
    // A variable that is set but empty counts as not configured.
    const char* configured = std::getenv("TUNORA_SYSTEM_VERSION");
    systemVersion_ = OperatingSystemVersion::fromString(
        configured && *configured ? configured : DefaultSystemVersion);
}

bool ProcessInfo::hasArgument(std::string_view argument) const {
    return std::find(arguments_.begin(), arguments_.end(), argument) != arguments_.end();
}

std::map<std::string, std::string> ProcessInfo::environment() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first '=', so "A=b=c" gives A the value "b=c". Of repeated names emplace
        // keeps the first.
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

int ProcessInfo::processIdentifier() const { return static_cast<int>(::getpid()); }
std::string ProcessInfo::hostName() const { return uname().nodename; }
std::string ProcessInfo::operatingSystemName() const { return uname().sysname; }
std::string ProcessInfo::operatingSystemVersionString() const { return uname().release; }
std::string ProcessInfo::machine() const { return uname().machine; }

}  // namespace foundation
