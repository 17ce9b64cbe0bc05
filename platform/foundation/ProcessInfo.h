#pragma once
// Facts about this process and the system it runs on: arguments (writable, for the debug
// flags that tests and tools set), environment, the machine's name and the system's name
// and version from uname, and the capability profile: the version of the phone system the
// application's feature gates ask about ("is this 16.2 or later?"). That version comes from
// configuration (TUNORA_SYSTEM_VERSION, or set by a test), since the desktop's own version
// says nothing about which of those features exist here.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    // "16.2" or "16.2.1"; missing parts are 0, anything unreadable gives 0.0.0.
    static OperatingSystemVersion fromString(std::string_view text);
    std::string string() const;
    auto operator<=>(const OperatingSystemVersion&) const = default;
};

class ProcessInfo {
public:
    // The profile's system version when nothing is configured.
    static constexpr const char* DefaultSystemVersion = "17.5";

    static ProcessInfo& processInfo();

    // The program's arguments (the first is the program); set by main, changeable later.
    const std::vector<std::string>& arguments() const { return arguments_; }
    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    bool hasArgument(std::string_view argument) const;
    std::map<std::string, std::string> environment() const;
    int processIdentifier() const;
    const std::string& processName() const { return processName_; }

    // uname: the machine's network name, the kernel's name and release, the hardware.
    std::string hostName() const;
    std::string operatingSystemName() const;
    std::string operatingSystemVersionString() const;
    std::string machine() const;

    // --- capability profile ---
    OperatingSystemVersion operatingSystemVersion() const { return systemVersion_; }
    void setOperatingSystemVersion(OperatingSystemVersion version) { systemVersion_ = version; }
    bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) const {
        return systemVersion_ >= version;
    }
    // A phone application on a desktop computer: never here.
    bool isiOSAppOnMac() const { return false; }
    bool isMacCatalystApp() const { return false; }

    // Arguments, version and profile back to the program's start (tests).
    void resetForTesting();

private:
    ProcessInfo();
    std::vector<std::string> arguments_;
    std::string processName_;
    OperatingSystemVersion systemVersion_;
};

}  // namespace foundation
