/*
 * Forwards route queries and selection to the audio layer's chooser, and turns its change
 * notification into a call of one replaceable handler. The observer is added once in the
 * constructor and removed in the destructor.
 */
#include "toolkit/AudioRouteAdapter.h"

#include "av/RoutePickerView.h"

namespace tunora {

AudioRouteAdapter::AudioRouteAdapter(av::RoutePickerView& picker)
    : picker_(picker), handler_(std::make_shared<std::function<void()>>()) {
    // The observer holds the handler weakly, so a notification that arrives after the adapter is
    // gone does nothing.
    std::weak_ptr<std::function<void()>> handler = handler_;
    token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        av::RoutePickerView::RoutesDidChangeNotification, &picker_,
        foundation::NotificationCenter::Delivery::MainQueue, [handler](const auto&) {
            if (auto h = handler.lock(); h && *h) (*h)();
        });
}

AudioRouteAdapter::~AudioRouteAdapter() {
    foundation::NotificationCenter::defaultCenter().removeObserver(token_);
}

std::vector<ui::AudioRouteSource::Route> AudioRouteAdapter::routes() const {
    std::vector<Route> out;
    for (const auto& r : picker_.availableRoutes()) out.push_back({r.UID, r.name, r.isDefault});
    return out;
}

// Empty when the chooser has no current route.
std::string AudioRouteAdapter::currentRouteUID() const {
    auto current = picker_.currentRoute();
    return current ? current->UID : std::string();
}

bool AudioRouteAdapter::selectRoute(const std::string& UID) { return picker_.selectRoute(UID); }

// Replaces the function inside the shared holder, so the observer already registered calls the new
// one.
void AudioRouteAdapter::setRoutesChangedHandler(std::function<void()> handler) {
    *handler_ = std::move(handler);
}

}  // namespace tunora
