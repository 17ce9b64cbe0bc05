/*
 * Builds one process-wide description of the device from environment variables with fallbacks, and
 * keeps a persistent vendor identifier. The constructor and the test reset share one loading path,
 * which also drops the cached identifier. That identifier is looked up in memory, then in its
 * file, and is made anew last.
 */
#include "foundation/Device.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "foundation/UUID.h"

namespace foundation {

namespace {

// A variable set to an empty text counts as unset and gives the fallback.
std::string setting(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

}  // namespace

Device& Device::currentDevice() {
    static Device* device = new Device();
    return *device;
}

Device::Device() { resetForTesting(); }

void Device::resetForTesting() {
    model_ = setting("TUNORA_DEVICE_MODEL", "iPhone");
    const std::string idiom = setting("TUNORA_DEVICE_IDIOM", "phone");
    // Only the exact text "pad" selects Pad; "Pad" or "tablet" gives Phone.
    idiom_ = idiom == "pad" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
    machine_ = setting("TUNORA_HW_MACHINE", ProcessInfo::processInfo().machine());
    vendorId_.reset();
}

std::string Device::systemVersion() const {
    return ProcessInfo::processInfo().operatingSystemVersion().string();
}

std::optional<std::string> Device::identifierForVendor() {
    if (vendorId_) return vendorId_;
    const std::string folder = paths::dataHome();
    const std::string file = folder + "/identifierForVendor";
    {
        std::ifstream in(file);
        std::string text;
        if (in && std::getline(in, text)) {
            if (auto id = UUID::fromString(text)) {
                vendorId_ = id->UUIDString();
                return vendorId_;
            }
        }
    }
    const std::string id = UUID().UUIDString();
    // Written beside the target and renamed over it, so an interrupted write leaves no
    // half-written identifier under the real name.
    const std::string temp = file + ".tmp";
    if (!paths::ensureDirectory(folder)) return std::nullopt;
    {
        std::ofstream out(temp, std::ios::trunc);
        out << id << "\n";
        if (!out) return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        Logger("de.tunora.tunora", "General").error("Device: cannot store the vendor identifier");
        return std::nullopt;
    }
    // Cached only once stored, so after a failure the next call tries again.
    vendorId_ = id;
    return vendorId_;
}

}  // namespace foundation
