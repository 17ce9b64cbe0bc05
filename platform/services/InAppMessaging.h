#pragma once
// In-app messages: delivered messages wait in order and are shown one at a time unless
// display is paused; the delegate hears before and after each, with the resolution. A
// custom display adapter, when a factory is set, replaces the default screen.
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "services/CustomDisplayAdapter.h"
#include "services/InAppMessage.h"
#include "services/InAppMessagingDelegate.h"

namespace ui {
class ViewController;
}

namespace services {

namespace internal {
class AirshipCore;
}

class InAppMessaging {
public:
    using Presenter = std::function<void(std::shared_ptr<ui::ViewController>)>;

    explicit InAppMessaging(internal::AirshipCore& core) : core_(core) {}

    bool isPaused() const { return paused_; }
    // Pausing holds new messages (a message on screen stays); resuming shows what waits.
    void setPaused(bool paused);
    void setDelegate(std::weak_ptr<InAppMessagingDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    void setDisplayAdapterFactory(CustomDisplayAdapter::Factory factory) {
        factory_ = std::move(factory);
    }
    // Where the default screen is presented (the window's front controller).
    void setPresenter(Presenter presenter) { presenter_ = std::move(presenter); }

    // A delivered message (needs the in-app automation feature; dropped otherwise).
    void enqueue(InAppMessage message);
    std::size_t pendingCount() const { return queue_.size(); }
    // The message on screen, if any.
    std::optional<InAppMessage> displayedMessage() const { return current_; }

private:
    void displayNext();
    void finished(const InAppMessage& message, const InAppMessageResolution& resolution);

    internal::AirshipCore& core_;
    bool paused_ = false;
    std::deque<InAppMessage> queue_;
    std::optional<InAppMessage> current_;
    std::shared_ptr<CustomDisplayAdapter> adapter_;
    std::weak_ptr<InAppMessagingDelegate> delegate_;
    CustomDisplayAdapter::Factory factory_;
    Presenter presenter_;
};

}  // namespace services
