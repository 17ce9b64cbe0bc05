#include "services/TrackingManager.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "services/IdentifierManager.h"
#include "services/TrackingPromptViewController.h"

namespace services {
namespace {

const foundation::Logger& logger() {
    static const foundation::Logger log("com.tunora.services", "Tracking");
    return log;
}

struct State {
    std::mutex mutex;
    std::string recordPath;
    TrackingManager::Presenter presenter;
    std::string usage = "Your data will be used to show you more relevant advertising.";
    std::string appName = "Tunora";
    bool prompting = false;
    std::vector<TrackingManager::Completion> waiting;
    CallLog log;
};

State& state() {
    static State* s = new State;
    return *s;
}

std::string recordPathLocked(const State& s) {
    return s.recordPath.empty() ? foundation::paths::configDirectory() + "/system/tracking.json"
                                : s.recordPath;
}

// The record: {"status": 0..3, "advertisingIdentifier": UUID}. Anything unreadable is the
// record of a fresh system.
foundation::Value readRecordLocked(const State& s) {
    auto parsed = foundation::json::parseFile(recordPathLocked(s));
    return parsed && parsed->isDictionary() ? *parsed : foundation::Value::dictionary();
}

void writeRecordLocked(const State& s, const foundation::Value& record) {
    const std::string path = recordPathLocked(s);
    foundation::paths::ensureDirectory(path.substr(0, path.rfind('/')));
    const std::string temp = path + ".tmp";
    std::ofstream(temp, std::ios::trunc) << foundation::json::write(record);
    std::rename(temp.c_str(), path.c_str());
}

TrackingAuthorizationStatus statusOf(const foundation::Value& record) {
    const auto& v = record["status"];
    const long long n = v.isNumber() ? v.integerValue() : 0;
    return n >= 0 && n <= 3 ? static_cast<TrackingAuthorizationStatus>(n)
                            : TrackingAuthorizationStatus::NotDetermined;
}

void setStatusLocked(State& s, TrackingAuthorizationStatus status) {
    foundation::Value record = readRecordLocked(s);
    record.set("status", static_cast<int>(status));
    writeRecordLocked(s, record);
}

}  // namespace

std::string trackingAuthorizationStatusName(TrackingAuthorizationStatus status) {
    switch (status) {
    case TrackingAuthorizationStatus::NotDetermined: return "NotDetermined";
    case TrackingAuthorizationStatus::Restricted: return "Restricted";
    case TrackingAuthorizationStatus::Denied: return "Denied";
    case TrackingAuthorizationStatus::Authorized: return "Authorized";
    }
    return "n/a";
}

TrackingAuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    std::lock_guard lock(state().mutex);
    return statusOf(readRecordLocked(state()));
}

void TrackingManager::requestTrackingAuthorizationWithCompletionHandler(Completion completion) {
    State& s = state();
    std::shared_ptr<TrackingPromptViewController> prompt;
    Presenter presenter;
    TrackingAuthorizationStatus status;
    {
        std::lock_guard lock(s.mutex);
        status = statusOf(readRecordLocked(s));
        s.log.record("requestTrackingAuthorization",
                     foundation::Value::dictionary({{"status", trackingAuthorizationStatusName(status)}}));
        if (status == TrackingAuthorizationStatus::NotDetermined && s.presenter) {
            s.waiting.push_back(std::move(completion));
            if (s.prompting) return;  // one prompt answers every request made meanwhile
            s.prompting = true;
            presenter = s.presenter;
            prompt = std::make_shared<TrackingPromptViewController>(
                s.appName, s.usage, [](bool allowed) {
                    State& st = state();
                    std::vector<Completion> waiting;
                    const auto answer = allowed ? TrackingAuthorizationStatus::Authorized
                                                : TrackingAuthorizationStatus::Denied;
                    {
                        std::lock_guard lock(st.mutex);
                        setStatusLocked(st, answer);
                        st.prompting = false;
                        waiting.swap(st.waiting);
                        st.log.record("promptAnswered",
                                      foundation::Value::dictionary({{"status", trackingAuthorizationStatusName(answer)}}));
                    }
                    logger().info("Tracking prompt answered: " + trackingAuthorizationStatusName(answer));
                    for (auto& c : waiting)
                        if (c) foundation::dispatch::mainAsync([c, answer] { c(answer); });
                });
            s.log.record("showPrompt");
        } else if (status == TrackingAuthorizationStatus::NotDetermined) {
            logger().error("No presenter for the tracking prompt; the status stays not determined");
        }
    }
    if (prompt) {
        foundation::dispatch::mainAsync([presenter, prompt] { presenter(prompt); });
        return;
    }
    if (completion) foundation::dispatch::mainAsync([completion, status] { completion(status); });
}

void TrackingManager::setPresenter(Presenter presenter) {
    std::lock_guard lock(state().mutex);
    state().presenter = std::move(presenter);
}

void TrackingManager::setUsageDescription(std::string text) {
    std::lock_guard lock(state().mutex);
    state().usage = std::move(text);
}

std::string TrackingManager::usageDescription() {
    std::lock_guard lock(state().mutex);
    return state().usage;
}

std::string TrackingManager::applicationName() {
    std::lock_guard lock(state().mutex);
    return state().appName;
}

void TrackingManager::setApplicationName(std::string name) {
    std::lock_guard lock(state().mutex);
    state().appName = std::move(name);
}

void TrackingManager::setRecordPathForTesting(std::string path) {
    std::lock_guard lock(state().mutex);
    state().recordPath = std::move(path);
    state().prompting = false;
    state().waiting.clear();
    state().log.clear();
}

void TrackingManager::setStatus(TrackingAuthorizationStatus status) {
    std::lock_guard lock(state().mutex);
    setStatusLocked(state(), status);
    state().log.record("setStatus", foundation::Value::dictionary({{"status", trackingAuthorizationStatusName(status)}}));
}

CallLog& TrackingManager::callLog() { return state().log; }

// --- advertising identifier ---

IdentifierManager& IdentifierManager::sharedManager() {
    static IdentifierManager* manager = new IdentifierManager;
    return *manager;
}

std::string IdentifierManager::advertisingIdentifier() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    foundation::Value record = readRecordLocked(s);
    if (statusOf(record) != TrackingAuthorizationStatus::Authorized) return ZeroIdentifier;
    const auto& id = record["advertisingIdentifier"];
    if (id.isString() && foundation::UUID::fromString(id.string())) return id.string();
    // First use: the system makes one for this installation.
    const std::string fresh = foundation::UUID().UUIDString();
    record.set("advertisingIdentifier", fresh);
    writeRecordLocked(s, record);
    return fresh;
}

bool IdentifierManager::setAdvertisingIdentifier(const std::string& identifier) {
    auto uuid = foundation::UUID::fromString(identifier);
    if (!uuid) return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    foundation::Value record = readRecordLocked(s);
    record.set("advertisingIdentifier", uuid->UUIDString());
    writeRecordLocked(s, record);
    s.log.record("setAdvertisingIdentifier",
                 foundation::Value::dictionary({{"identifier", redactedIdentifier(identifier)}}));
    return true;
}

}  // namespace services
