#pragma once
// How a load starts: at a position (seconds), playing or paused.
namespace services {

struct MediaLoadOptions {
    double playPosition = 0;
    bool autoplay = true;
};

}  // namespace services
