/*
 * Answers tracking requests from a stored record and shows a prompt when that record holds no
 * decision yet. One process-wide state, guarded by one mutex, holds the presenter, the prompt
 * texts and the completions that wait for an answer. A request either queues behind the prompt or
 * completes with the recorded status. The prompt's answer is written to the record first and then
 * passed to the queue. Presenter and completions are posted to the main loop outside the lock,
 * because they may call back into the manager.
 */
#include "services/TrackingManager.h"

#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/TrackingPromptViewController.h"
#include "services/internal/TrackingRecord.h"

namespace services {
namespace {

const foundation::Logger& trackingManagerLog() {
    static const foundation::Logger log("com.tunora.services", "Tracking");
    return log;
}

// The mutex is a reference to the one that guards the record, so a single lock covers both these
// fields and the stored status.
struct TrackingManagerState {
    std::mutex& mutex = internal::trackingRecordMutex();
    TrackingManager::Presenter presenter;
    std::string usage = "Your data will be used to show you more relevant advertising.";
    std::string appName = "Tunora";
    // True from the creation of a prompt until its answer; meanwhile new requests only join
    // waiting.
    bool prompting = false;
    std::vector<TrackingManager::Completion> waiting;
    CallLog log;
};

// Allocated once and never deleted, so callbacks that run during process exit still find it.
TrackingManagerState& trackingManagerState() {
    static TrackingManagerState* s = new TrackingManagerState;
    return *s;
}

// The caller must hold the mutex, which is not recursive. Reading the record before setting the
// status keeps its other entries.
void setStatusLocked(TrackingManagerState& s, TrackingAuthorizationStatus status) {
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
    // Reached only by a number cast to the enum that matches none of the four values.
    return "n/a";
}

TrackingAuthorizationStatus TrackingManager::trackingAuthorizationStatus() {
    std::lock_guard lock(trackingManagerState().mutex);
    return internal::trackingStatusOf(internal::readTrackingRecord());
}

void TrackingManager::requestTrackingAuthorizationWithCompletionHandler(Completion completion) {
    TrackingManagerState& s = trackingManagerState();
    std::shared_ptr<TrackingPromptViewController> prompt;
    Presenter presenter;
    TrackingAuthorizationStatus status;
    {
        // Reading the status and setting prompting happen under one lock, so two threads asking at
        // once cannot both create a prompt.
        std::lock_guard lock(s.mutex);
        status = internal::trackingStatusOf(internal::readTrackingRecord());
        s.log.record(
            "requestTrackingAuthorization",
            foundation::Value::dictionary({{"status", trackingAuthorizationStatusName(status)}}));
        if (status == TrackingAuthorizationStatus::NotDetermined && s.presenter) {
            // The completion is moved away here, and this branch always returns before the last
            // line of the method, which would otherwise use it. Three requests made before the
            // answer give one prompt and three calls with the same status.
            s.waiting.push_back(std::move(completion));
            if (s.prompting) return;  // one prompt answers every request made meanwhile
            s.prompting = true;
            // Copied so that it can be called after the lock is released, even if setPresenter
            // replaces it meanwhile.
            presenter = s.presenter;
            prompt = std::make_shared<TrackingPromptViewController>(
                s.appName, s.usage, [](bool allowed) {
                    TrackingManagerState& st = trackingManagerState();
                    std::vector<Completion> waiting;
                    const auto answer = allowed ? TrackingAuthorizationStatus::Authorized
                                                : TrackingAuthorizationStatus::Denied;
                    {
                        // Status and prompting change together, so another request sees either a
                        // prompt still open or the recorded answer, never a gap in which it would
                        // prompt again.
                        std::lock_guard lock(st.mutex);
                        setStatusLocked(st, answer);
                        st.prompting = false;
                        // Takes the whole queue out under the lock and leaves it empty for later
                        // prompts.
                        waiting.swap(st.waiting);
                        st.log.record("promptAnswered",
                                      foundation::Value::dictionary(
                                          {{"status", trackingAuthorizationStatusName(answer)}}));
                    }
                    trackingManagerLog().info("Tracking prompt answered: " +
                                              trackingAuthorizationStatusName(answer));
                    // Runs after the lock is released. Empty completions were queued as well and
                    // are skipped here.
                    for (auto& c : waiting)
                        if (c) foundation::dispatch::mainAsync([c, answer] { c(answer); });
                });
            s.log.record("showPrompt");
        } else if (status == TrackingAuthorizationStatus::NotDetermined) {
            // The request is not kept for a later presenter: it falls through and completes with
            // NotDetermined.
            trackingManagerLog().error(
                "No presenter for the tracking prompt; the status stays not determined");
        }
    }
    if (prompt) {
        foundation::dispatch::mainAsync([presenter, prompt] { presenter(prompt); });
        return;
    }
    // Posted even though the status is already known, so callers get their answer the same way in
    // both cases.
    if (completion) foundation::dispatch::mainAsync([completion, status] { completion(status); });
}

// Takes effect with the next request that creates a prompt.
void TrackingManager::setPresenter(Presenter presenter) {
    std::lock_guard lock(trackingManagerState().mutex);
    trackingManagerState().presenter = std::move(presenter);
}

// A prompt copies this text when it is created, so one already on screen keeps the old wording.
void TrackingManager::setUsageDescription(std::string text) {
    std::lock_guard lock(trackingManagerState().mutex);
    trackingManagerState().usage = std::move(text);
}

std::string TrackingManager::usageDescription() {
    std::lock_guard lock(trackingManagerState().mutex);
    return trackingManagerState().usage;
}

std::string TrackingManager::applicationName() {
    std::lock_guard lock(trackingManagerState().mutex);
    return trackingManagerState().appName;
}

void TrackingManager::setApplicationName(std::string name) {
    std::lock_guard lock(trackingManagerState().mutex);
    trackingManagerState().appName = std::move(name);
}

// Waiting completions are dropped without being called. The presenter, usage text and application
// name stay as they were.
void TrackingManager::setRecordPathForTesting(std::string path) {
    std::lock_guard lock(trackingManagerState().mutex);
    internal::setTrackingRecordPath(std::move(path));
    trackingManagerState().prompting = false;
    trackingManagerState().waiting.clear();
    trackingManagerState().log.clear();
}

// Leaves prompting and waiting alone, so requests already queued still wait for the prompt's
// answer.
void TrackingManager::setStatus(TrackingAuthorizationStatus status) {
    std::lock_guard lock(trackingManagerState().mutex);
    setStatusLocked(trackingManagerState(), status);
    trackingManagerState().log.record(
        "setStatus",
        foundation::Value::dictionary({{"status", trackingAuthorizationStatusName(status)}}));
}

CallLog& TrackingManager::callLog() { return trackingManagerState().log; }

}  // namespace services
