#pragma once
// One audience-measurement event: a view ("appeared") or audio ("play") event with the
// category code of the service's scheme.
#include <optional>
#include <string>

namespace services {

struct AudienceEvent {
    enum class Kind { View, Audio };
    Kind kind = Kind::View;
    std::string type;      // "appeared" for views, "play" for audio
    std::string category;  // may be empty
    std::optional<std::string> comment;
    int value = 0;

    static AudienceEvent viewAppeared(std::string category) {
        return {Kind::View, "appeared", std::move(category), std::nullopt, 0};
    }
    static AudienceEvent audioPlay(std::string category) {
        return {Kind::Audio, "play", std::move(category), std::nullopt, 0};
    }
};

}  // namespace services
