#pragma once
// The hub's inner state, shared by its source files (not a public header).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "av/SpeechSynthesizer.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/Value.h"
#include "measurement/TNRAdjustDelegate.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRDebugBadgeTarget.h"

namespace tunora {

struct TNRAnalyticsHelper::State {
    State();

    mutable std::mutex mutex;  // guards the plain members below
    std::string usedModule;
    std::string usedScreen;
    std::optional<std::string> lastScreenName, lastItemId, lastContentType;
    // Held onboarding events; nothing once flushed.
    std::optional<foundation::Value> delayedOnboardingEvents = foundation::Value::array();
    // Events reported before the listener's first answer: name and parameters, in order.
    std::deque<std::pair<std::string, foundation::Value>> eventsAwaitingConsent;
    std::vector<std::weak_ptr<TNRDebugBadgeTarget>> debugBarButtons;
    std::optional<foundation::Value> ivwMappings;
    std::optional<std::string> ppid;
    std::shared_ptr<TNRAdjustDelegate> adjustDelegate;

    std::atomic<double> screenDelay{2.0};
    bool firstScreenReported = false;          // main thread
    std::optional<std::string> pendingScreen;  // main thread: the debounced screen view's name

    foundation::OperationQueue firebaseQueue;
    foundation::OperationQueue ivwQueue;

    std::once_flag testDeviceOnce;
    bool testDevice = false;
    std::once_flag audioCodeOnce;
    std::string audioCode;
    std::once_flag adjustOnce;
    std::once_flag speechOnce;
    std::unique_ptr<av::SpeechSynthesizer> synthesizer;
    // Blocks queued on the main run loop check it: the hub may be gone when they run (tests).
    std::shared_ptr<int> life = std::make_shared<int>(0);
};

// The hub's logs: reports of screens, modules, events and measurement on "Stats",
// identifiers and diagnostic records on "General".
const foundation::Logger& statsLog();
const foundation::Logger& generalLog();
const foundation::Logger& adjustLog();

// "?" for a missing value.
foundation::Value orQuestionMark(const std::optional<std::string>& value);

}  // namespace tunora
