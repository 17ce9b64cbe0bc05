#pragma once
// What the pre-roll ad player reports to the pre-roll gate (main run loop).
namespace services {

// The status codes of the pre-roll ad player.
enum AdStatus : unsigned {
    AdStatusNoAd = 0,
    AdStatusError = 1,
    AdStatusReceived = 2,
    AdStatusLoading = 3,
    AdStatusPlaying = 4,
    AdStatusTapped = 5,
    AdStatusAudioStopped = 6,
    AdStatusFinished = 7,
};

class PrerollStatusDelegate {
public:
    virtual ~PrerollStatusDelegate() = default;
    virtual void handleAdStatus(unsigned status) = 0;
    virtual void playAfterPreroll() = 0;
};

}  // namespace services
