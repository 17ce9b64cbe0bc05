#pragma once
// A command that lock screens, media keys and desktop shells can send: enabled or not,
// with the handlers (targets) the application added. Targets run on the main run loop.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/RemoteCommandEvent.h"

namespace media {

class RemoteCommand {
public:
    using Handler = std::function<RemoteCommandHandlerStatus(const RemoteCommandEvent&)>;
    using TargetToken = std::uint64_t;

    explicit RemoteCommand(std::string name, bool enabled = true)
        : name_(std::move(name)), enabled_(enabled) {}
    RemoteCommand(const RemoteCommand&) = delete;
    RemoteCommand& operator=(const RemoteCommand&) = delete;

    const std::string& name() const { return name_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TargetToken addTarget(Handler handler);
    void removeTarget(TargetToken token);
    void removeAllTargets();
    bool hasTargets() const { return !targets_.empty(); }

    // Skip commands: the intervals offered, seconds.
    const std::vector<double>& preferredIntervals() const { return preferredIntervals_; }
    void setPreferredIntervals(std::vector<double> intervals) {
        preferredIntervals_ = std::move(intervals);
    }
    // Change-rate command: the rates offered.
    const std::vector<float>& supportedPlaybackRates() const { return supportedRates_; }
    void setSupportedPlaybackRates(std::vector<float> rates) { supportedRates_ = std::move(rates); }

    // Runs the targets in the order they were added (main thread). A disabled command or
    // one without targets answers CommandFailed; otherwise the first answer other than
    // Success, else Success.
    RemoteCommandHandlerStatus perform(RemoteCommandEvent event) const;

private:
    std::string name_;
    bool enabled_;
    std::map<TargetToken, Handler> targets_;
    TargetToken nextToken_ = 1;
    std::vector<double> preferredIntervals_;
    std::vector<float> supportedRates_;
};

}  // namespace media
