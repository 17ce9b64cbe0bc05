/*
 * Runs the queue of in-app messages, one on screen at a time. enqueue(), resuming and the end of a
 * message all lead to displayNext(), which picks the custom adapter or the default screen and
 * passes it a callback. That callback leads to finished(), which logs and uploads the resolution,
 * tells the delegate and tries the next message. current_ marks the display as taken from the
 * moment a message leaves the queue until finished() clears it.
 */
#include "services/InAppMessaging.h"

#include "foundation/Dispatch.h"
#include "services/InAppMessageViewController.h"
#include "services/internal/AirshipCore.h"

namespace services {

namespace {
const char* resolutionName(InAppMessageResolution::Type type) {
    switch (type) {
        case InAppMessageResolution::Type::ButtonClick:
            return "button_click";
        case InAppMessageResolution::Type::MessageClick:
            return "message_click";
        case InAppMessageResolution::Type::UserDismissed:
            return "user_dismissed";
        case InAppMessageResolution::Type::Timed:
            return "timed";
    }
    return "?";
}
}  // namespace

void InAppMessaging::setPaused(bool paused) {
    // Setting the same value again does nothing, so the log holds only real changes.
    if (paused == paused_) return;
    paused_ = paused;
    core_.log.record(paused ? "inAppPaused" : "inAppResumed");
    if (!paused) displayNext();
}

void InAppMessaging::enqueue(InAppMessage message) {
    foundation::Value args =
        foundation::Value::dictionary({{"id", message.identifier}, {"paused", paused_}});
    // The feature is checked on arrival only; a message already queued is still shown if the
    // feature is turned off later.
    if (!core_.enabled(AirshipFeatureInAppAutomation)) {
        args.set("dropped", "in-app automation disabled");
        core_.log.record("inAppReceived", args);
        return;
    }
    core_.log.record("inAppReceived", args);
    queue_.push_back(std::move(message));
    displayNext();
}

void InAppMessaging::displayNext() {
    if (paused_ || current_ || queue_.empty()) return;
    // The message is copied and stays at the front until there is somewhere to show it. If this
    // attempt ends in waiting, a later enqueue or resume starts again from the unextended
    // original, so the delegate's extendMessage can be called more than once for one message.
    InAppMessage message = queue_.front();
    auto delegate = delegate_.lock();
    if (delegate) message = delegate->extendMessage(message);

    std::shared_ptr<CustomDisplayAdapter> adapter = factory_ ? factory_(message) : nullptr;
    if (!adapter && !presenter_) {
        core_.log.record("inAppWaiting",
                         foundation::Value::dictionary({{"reason", "nowhere to display"}}));
        return;
    }
    if (adapter && !adapter->isReadyToDisplay()) {
        core_.log.record("inAppWaiting",
                         foundation::Value::dictionary({{"reason", "adapter not ready"}}));
        return;
    }
    // From here the message is committed: current_ is set before the delegate or the adapter is
    // called, so a nested call to displayNext() returns at once.
    queue_.pop_front();
    current_ = message;
    adapter_ = adapter;
    core_.log.record("inAppDisplayed",
                     foundation::Value::dictionary({{"id", message.identifier},
                                                    {"adapter", adapter ? "custom" : "default"}}));
    if (delegate) delegate->messageWillBeDisplayed(message, message.identifier);
    // The callback can outlive this object, because an adapter or screen may hold it. It shares
    // the core's alive flag and tests it on the main queue before touching this. Going through
    // mainAsync also means finished() never runs inside the adapter's or the screen's own call.
    auto alive = core_.alive;
    auto done = [this, alive, message](InAppMessageResolution resolution) {
        foundation::dispatch::mainAsync([this, alive, message, resolution] {
            if (*alive) finished(message, resolution);
        });
    };
    // A failed preparation is resolved as a user dismissal, so the queue moves on instead of
    // staying blocked by current_.
    if (adapter) {
        adapter->prepareWithAssets(foundation::Value::dictionary(),
                                   [adapter, done](CustomDisplayAdapterPrepareResult result) {
                                       if (result == CustomDisplayAdapterPrepareResult::Success)
                                           adapter->display(done);
                                       else
                                           done(InAppMessageResolution::userDismissed());
                                   });
    } else {
        presenter_(std::make_shared<InAppMessageViewController>(message, done));
    }
}

void InAppMessaging::finished(const InAppMessage& message,
                              const InAppMessageResolution& resolution) {
    foundation::Value args = foundation::Value::dictionary(
        {{"id", message.identifier}, {"resolution", resolutionName(resolution.type)}});
    if (resolution.buttonInfo) {
        args.set("button", resolution.buttonInfo->identifier);
        args.set("label", resolution.buttonInfo->label);
        args.set("firstAction", resolution.buttonInfo->firstActionName());
    }
    core_.log.record("inAppFinished", args);
    core_.upload("in_app_resolution", args, AirshipFeatureAnalytics);
    // Cleared before the delegate is called, so a message it enqueues from there can be shown
    // straight away; the displayNext() at the end then finds the display taken and returns.
    current_.reset();
    adapter_.reset();
    if (auto delegate = delegate_.lock())
        delegate->messageFinishedDisplaying(message, message.identifier, resolution);
    // A deep-link action on the tapped button.
    if (resolution.buttonInfo) {
        const auto link = resolution.buttonInfo->action("deep_link_action");
        if (link.isString() && !link.string().empty()) core_.openDeepLink(link.string());
    }
    displayNext();
}

}  // namespace services
