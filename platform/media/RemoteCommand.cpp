/*
 * Holds a command's enabled flag and targets, and runs the targets when the command is performed.
 * Changes to either post CommandsDidChangeNotification with this command as sender, after the
 * change is stored; calls that change nothing post nothing.
 */
#include "media/RemoteCommand.h"

#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "media/RemoteCommandCenter.h"

namespace media {

void RemoteCommand::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    foundation::NotificationCenter::defaultCenter().post(
        RemoteCommandCenter::CommandsDidChangeNotification, this);
}

RemoteCommand::TargetToken RemoteCommand::addTarget(Handler handler) {
    // Tokens count up from 1 and are not reused, so the map's key order is the order of adding.
    const TargetToken token = nextToken_++;
    targets_[token] = std::move(handler);
    foundation::NotificationCenter::defaultCenter().post(
        RemoteCommandCenter::CommandsDidChangeNotification, this);
    return token;
}

void RemoteCommand::removeTarget(TargetToken token) {
    if (targets_.erase(token)) {
        foundation::NotificationCenter::defaultCenter().post(
            RemoteCommandCenter::CommandsDidChangeNotification, this);
    }
}

void RemoteCommand::removeAllTargets() {
    if (targets_.empty()) return;
    targets_.clear();
    foundation::NotificationCenter::defaultCenter().post(
        RemoteCommandCenter::CommandsDidChangeNotification, this);
}

RemoteCommandHandlerStatus RemoteCommand::perform(RemoteCommandEvent event) const {
    if (!enabled_ || targets_.empty()) return RemoteCommandHandlerStatus::CommandFailed;
    event.command = this;
    if (event.timestamp == 0) event.timestamp = foundation::Clock::current().monotonic();
    // A handler may remove targets: run over a copy.
    std::vector<Handler> handlers;
    // A target removed by an earlier handler still runs in this pass, and one added waits for the
    // next perform.
    for (const auto& [token, h] : targets_) handlers.push_back(h);
    auto result = RemoteCommandHandlerStatus::Success;
    for (const auto& h : handlers) {
        const auto status = h(event);
        // Every handler runs even after a failure; Success, CommandFailed, Success gives
        // CommandFailed.
        if (result == RemoteCommandHandlerStatus::Success) result = status;
    }
    return result;
}

}  // namespace media
