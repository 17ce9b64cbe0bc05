/*
 * Keeps one process-wide map from service to radio technology, filled from the environment on
 * first use and replaceable afterwards. Readers get a copy made under the mutex, so a later change
 * does not touch it. A replacement that differs is announced by notification; the initial fill is
 * not.
 */
#include "net/TelephonyNetworkInfo.h"

#include <cstdlib>
#include <mutex>

#include "foundation/NotificationCenter.h"

namespace net {

namespace {

constexpr const char* kDefaultService = "0000000100000001";

struct State {
    std::mutex mutex;
    std::map<std::string, std::string> technologies;
    State() {
        if (const char* env = std::getenv("TUNORA_RADIO_ACCESS_TECHNOLOGY"))
            technologies = TelephonyNetworkInfo::parse(env);
    }
    static State& shared() {
        static State state;
        return state;
    }
};

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::map<std::string, std::string> TelephonyNetworkInfo::serviceCurrentRadioAccessTechnology()
    const {
    auto& state = State::shared();
    std::lock_guard lock(state.mutex);
    return state.technologies;
}

void TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnology(
    std::map<std::string, std::string> value) {
    auto& state = State::shared();
    {
        std::lock_guard lock(state.mutex);
        // Setting an equal map ends here, so observers hear only of real changes.
        if (state.technologies == value) return;
        state.technologies = std::move(value);
    }
    // Posted after the lock is released: an observer that reads the map on this thread would
    // otherwise lock the same non-recursive mutex again.
    foundation::NotificationCenter::defaultCenter().post(
        kServiceRadioAccessTechnologyDidChangeNotification);
}

std::map<std::string, std::string> TelephonyNetworkInfo::parse(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // The last entry sets start to size + 1, which ends the loop; an empty text makes one pass and
    // adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string entry = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (entry.empty()) continue;
        std::size_t eq = entry.find('=');
        std::string service =
            eq == std::string::npos ? kDefaultService : trimmed(entry.substr(0, eq));
        std::string technology = eq == std::string::npos ? entry : trimmed(entry.substr(eq + 1));
        if (service.empty() || technology.empty()) continue;
        // Short names get the prefix, so "LTE" and "CTRadioAccessTechnologyLTE" give the same
        // entry.
        if (technology.rfind("CTRadioAccessTechnology", 0) != 0)
            technology = "CTRadioAccessTechnology" + technology;
        // A service named twice keeps its last technology.
        out[service] = technology;
    }
    return out;
}

}  // namespace net
