#pragma once
// Points the standard user defaults of the test process at a folder of its own, before
// anything reads them, so parallel test processes never share a defaults file.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tunora::testing {

inline const std::string& isolatedConfigHome() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tunora-toolkit-XXXXXX").string();
        const std::string path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        return path;
    }();
    return dir;
}

}  // namespace tunora::testing
