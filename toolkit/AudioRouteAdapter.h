#pragma once
// The audio layer's output chooser as the view layer's route source, so the drawn
// output button and volume view can list and switch outputs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/AudioRouteSource.h"

namespace av {
class RoutePickerView;
}

namespace tunora {

class AudioRouteAdapter : public ui::AudioRouteSource {
public:
    // The chooser outlives the adapter.
    explicit AudioRouteAdapter(av::RoutePickerView& picker);
    ~AudioRouteAdapter() override;
    AudioRouteAdapter(const AudioRouteAdapter&) = delete;
    AudioRouteAdapter& operator=(const AudioRouteAdapter&) = delete;

    std::vector<Route> routes() const override;
    std::string currentRouteUID() const override;
    bool selectRoute(const std::string& UID) override;
    void setRoutesChangedHandler(std::function<void()> handler) override;

private:
    av::RoutePickerView& picker_;
    std::shared_ptr<std::function<void()>> handler_;
    foundation::NotificationCenter::ObserverToken token_;
};

}  // namespace tunora
