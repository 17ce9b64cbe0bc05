/*
 * Pairs a button with the handler that a press runs. The rate button differs only in its class
 * name; what happens to the rate is up to the handler it is given.
 */
#pragma once
// Buttons of the now-playing template; the playback-rate button steps the player's rate.
#include <functional>
#include <memory>

namespace car {

class NowPlayingButton : public std::enable_shared_from_this<NowPlayingButton> {
public:
    using Ptr = std::shared_ptr<NowPlayingButton>;
    using Handler = std::function<void(NowPlayingButton&)>;
    explicit NowPlayingButton(Handler handler) : handler_(std::move(handler)) {}
    virtual ~NowPlayingButton() = default;
    virtual const char* className() const { return "NowPlayingButton"; }
    void press() {
        // A button without a handler ignores the press.
        if (handler_) handler_(*this);
    }

private:
    Handler handler_;
};

class NowPlayingPlaybackRateButton : public NowPlayingButton {
public:
    // Returns the base pointer type, ready for the template's button list.
    static Ptr create(Handler handler) {
        return std::make_shared<NowPlayingPlaybackRateButton>(std::move(handler));
    }
    using NowPlayingButton::NowPlayingButton;
    const char* className() const override { return "NowPlayingPlaybackRateButton"; }
};

}  // namespace car
