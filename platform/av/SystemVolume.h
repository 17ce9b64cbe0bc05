#pragma once
// The device's output volume (0 to 1), the value the system's volume control shows and
// sets. On this desktop build it scales the output of every player of the process; the
// desktop's own master volume is left alone. Main thread.
#include <functional>
#include <memory>

namespace av {

class SystemVolume {
public:
    // Posted on the default centre after the volume changed; no user info.
    static constexpr const char* DidChangeNotification = "AVSystemVolumeDidChangeNotification";

    static SystemVolume& sharedInstance();

    float volume() const;
    // Clamped to 0...1; tells the observers and posts the change when the value moved.
    void setVolume(float volume);

    // Called with each new volume while the returned token lives.
    std::shared_ptr<void> observe(std::function<void(float)> block);

    // Back to full volume with no change posted (tests).
    void resetForTesting();

private:
    SystemVolume() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_ = nullptr;
    Impl& impl();
    const Impl& impl() const;
};

}  // namespace av
