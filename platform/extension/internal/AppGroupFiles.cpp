/*
 * Builds the folder paths below the app-group container and reads and writes whole files there. A
 * write creates the parent folder, fills a temporary file and renames it over the target.
 */
#include "extension/internal/AppGroupFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/FilePaths.h"

namespace extension::internal {

std::string groupContainer() {
    return foundation::paths::containerForApplicationGroup(kApplicationGroup);
}

std::string widgetsDirectory() { return groupContainer() + "/Widgets"; }

std::string activitiesDirectory() { return groupContainer() + "/Activities"; }

foundation::Status writeFileAtomically(const std::string& path, std::string_view bytes) {
    const auto dir = std::filesystem::path(path).parent_path().string();
    if (!foundation::paths::ensureDirectory(dir)) {
        return foundation::Error{"NSCocoaErrorDomain", 513, "Cannot create " + dir};
    }
    // Being in the target's folder keeps the rename within one file system; the process id keeps
    // two processes from filling the same temporary file.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return foundation::Error{"NSCocoaErrorDomain", 513, "Cannot write " + path};
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) return foundation::Error{"NSCocoaErrorDomain", 513, "Cannot write " + path};
    return foundation::okStatus();
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace extension::internal
