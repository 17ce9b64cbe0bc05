/*
 * Derives size and speed classes from the screen bounds and the model identifier. deviceName picks
 * the identifier from the test source, the user default or the machine, in that order; isFast
 * judges it, and isFastDevice keeps the first answer. One mutex guards the test source and the
 * kept answer.
 */
#include "toolkit/TNRDeviceModel.h"

#include <cctype>
#include <mutex>
#include <optional>

#include "foundation/Device.h"
#include "foundation/StringUtils.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"

namespace tunora::TNRDeviceModel {
namespace {

constexpr std::string_view kModelKey = "TNRDeviceModel";

std::mutex gMutex;
std::function<std::string()> gSource;
std::optional<bool> gFast;

// The hardware model identifier of the device ("hw.machine").
std::string machineName() { return foundation::Device::currentDevice().machineIdentifier(); }

}  // namespace

bool isIphone6Plus() { return ui::Screen::mainScreen().bounds().height() > 735; }

// A height of 667 matches only this test and 736 only isIphone6Plus, but a fractional height
// between 735 and 736 matches both.
bool isIphone6() {
    const double height = ui::Screen::mainScreen().bounds().height();
    return height > 666 && height < 736;
}

std::string deviceName() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(gMutex);
        // Copied under the lock and called after its release, so the source may itself use
        // functions here that take the mutex.
        source = gSource;
    }
    if (source) return source();
    // A configured model (a tester posing as a given phone) wins over the machine's name.
    auto configured = foundation::UserDefaults::standardUserDefaults().stringForKey(kModelKey);
    if (configured && !configured->empty()) return *configured;
    return machineName();
}

bool isFast() {
    const std::string name = deviceName();
    const ui::Screen& screen = ui::Screen::mainScreen();
    // Checked before the idiom, so a simulated tablet is judged by its width as well.
    if (name == "x86_64") return screen.bounds().width() > 320;
    if (screen.idiom() != ui::UserInterfaceIdiom::Phone) {
        const std::string model =
            foundation::StringUtils::replacingOccurrences(name, "iPad", "");
        // Takes the number before the comma: "iPad13,4" gives 13 and counts as fast, "iPad6,11"
        // gives 6 and does not. Text without leading digits gives 0.
        const std::string major = model.substr(0, model.find(','));
        long value = 0;
        std::size_t i = 0;
        const bool negative = !major.empty() && major[0] == '-';
        for (i = negative ? 1 : 0; i < major.size() && std::isdigit(static_cast<unsigned char>(major[i])); ++i)
            value = value * 10 + (major[i] - '0');
        return (negative ? -value : value) > 6;
    }
    // Length stands in for the model number: "iPhone9,3" has 9 characters and is not fast,
    // "iPhone10,1" has 10 and is.
    return foundation::StringUtils::utf16Length(name) > 9;
}

bool isFastDevice() {
    {
        std::lock_guard lock(gMutex);
        if (gFast) return *gFast;
    }
    // Runs without the lock because deviceName takes the same non-recursive mutex. Two threads may
    // both get here; the first to store wins, and both return that answer.
    const bool fast = isFast();
    std::lock_guard lock(gMutex);
    if (!gFast) gFast = fast;
    return *gFast;
}

// Does not clear a kept isFastDevice answer; call resetFastDeviceForTesting as well for the new
// model to count there.
void setDeviceNameSourceForTesting(std::function<std::string()> source) {
    std::lock_guard lock(gMutex);
    gSource = std::move(source);
}

void resetFastDeviceForTesting() {
    std::lock_guard lock(gMutex);
    gFast.reset();
}

}  // namespace tunora::TNRDeviceModel
