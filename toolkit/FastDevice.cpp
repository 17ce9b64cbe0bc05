/*
 * Sorts the device into fast or slow from its model identifier and remembers the answer for the
 * rest of the run.
 */
#include "toolkit/FastDevice.h"

#include <sys/utsname.h>

#include <atomic>
#include <cctype>

#include "foundation/UserDefaults.h"

namespace tunora::FastDevice {
namespace {

// 0 not decided, 1 slow, 2 fast.
std::atomic<int> gDecided{0};

}  // namespace

// A stored, non-empty model name wins over the system's. If uname fails the result is empty, which
// isFast counts as slow.
std::string deviceName() {
    auto stored = foundation::UserDefaults::standardUserDefaults().stringForKey("TNRDeviceModel");
    if (stored && !stored->empty()) return *stored;
    struct utsname u {};
    if (uname(&u) != 0) return {};
    return u.machine;
}

bool isFast(std::string_view identifier) {
    if (identifier == "x86_64") return true;
    constexpr std::string_view kTablet = "iPad";
    if (identifier.substr(0, kTablet.size()) == kTablet) {
        std::string_view rest = identifier.substr(kTablet.size());
        // Only the number before the comma counts: "iPad7,5" gives 7 and is fast, "iPad6,11" gives
        // 6 and is slow.
        rest = rest.substr(0, rest.find(','));
        int major = 0;
        for (char c : rest) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            major = major * 10 + (c - '0');
            // Stops before a long row of digits can overflow the int; the answer is already
            // settled.
            if (major > 1000) break;
        }
        return !rest.empty() && major > 6;
    }
    // Other identifiers go by length: "iPhone9,3" has 9 characters and is slow, "iPhone10,1" has
    // 10 and is fast.
    return identifier.size() > 9;
}

bool isFastDevice() {
    int decided = gDecided.load();
    // Threads that arrive together may each work out the answer and store it; later calls only
    // read it.
    if (decided == 0) {
        decided = isFast(deviceName()) ? 2 : 1;
        gDecided.store(decided);
    }
    return decided == 2;
}

void resetForTesting() { gDecided.store(0); }

}  // namespace tunora::FastDevice
