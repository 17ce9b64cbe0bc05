#include "services/TrackingManager.h"

#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/TrackingPromptViewController.h"
#include "services/internal/TrackingRecord.h"

namespace services {
namespace {

const foundation::Logger& logger() {
    static const foundation::Logger log("com.tunora.services", "Tracking");
    return log;
}

struct State {
    std::mutex& mutex = internal::trackingRecordMutex();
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

void setStatusLocked(State& s, TrackingAuthorizationStatus status) {
    foundation::Value record = internal::readTrackingRecord();
    record.set("status", static_cast<int>(status));
    internal::writeTrackingRecord(record);
}

}  // namespace

std::string trackingAuthorizationStatusName(TrackingAuthorizationStatus status) {
    switch (status) {
        case TrackingAuthorizationStatus::NotDetermined:
            return "NotDetermined";
        case TrackingAuthorizationStatus::Restricted:
            return "Restricted";
        case TrackingAuthorizationStatus::Denied:
            return "Denied";
        case TrackingAuthorizationStatus::Authorized:
            return "Authorized";
    }
    return "n/a";
}

TrackingAuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    std::lock_guard lock(state().mutex);
    return internal::trackingStatusOf(internal::readTrackingRecord());
}

void TrackingManager::requestTrackingAuthorizationWithCompletionHandler(Completion completion) {
    State& s = state();
    std::shared_ptr<TrackingPromptViewController> prompt;
    Presenter presenter;
    TrackingAuthorizationStatus status;
    {
        std::lock_guard lock(s.mutex);
        status = internal::trackingStatusOf(internal::readTrackingRecord());
        s.log.record(
            "requestTrackingAuthorization",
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
                                      foundation::Value::dictionary(
                                          {{"status", trackingAuthorizationStatusName(answer)}}));
                    }
                    logger().info("Tracking prompt answered: " +
                                  trackingAuthorizationStatusName(answer));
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
    internal::setTrackingRecordPath(std::move(path));
    state().prompting = false;
    state().waiting.clear();
    state().log.clear();
}

void TrackingManager::setStatus(TrackingAuthorizationStatus status) {
    std::lock_guard lock(state().mutex);
    setStatusLocked(state(), status);
    state().log.record("setStatus", foundation::Value::dictionary(
                                        {{"status", trackingAuthorizationStatusName(status)}}));
}

CallLog& TrackingManager::callLog() { return state().log; }

}  // namespace services
