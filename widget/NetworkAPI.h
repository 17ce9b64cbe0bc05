#pragma once
// The widget's one request: the current song title of a station, from the backend's
// now-playing resource.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tunora::widget {

class NetworkAPI {
public:
    virtual ~NetworkAPI() = default;
    // The completion runs once, on a worker thread: the title, or nothing when the request
    // failed or the answer holds no usable first title. On success the stored item's
    // "title" is replaced when it still is this station.
    virtual void fetchNowPlayingTitle(std::string_view stationId,
                                      std::function<void(std::optional<std::string>)> completion);
    // The first title of a now-playing answer (a JSON array of objects), if it holds one.
    static std::optional<std::string> nowPlayingTitle(std::string_view answer);
    // The backend's REST base: $TUNORA_BACKEND_URL, else the built-in production base.
    static std::string productionBaseURL();
    // How long the request may take.
    static constexpr double kTimeout = 15;
};

}  // namespace tunora::widget
