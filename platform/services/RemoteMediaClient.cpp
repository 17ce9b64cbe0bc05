/*
 * Sends media commands for one cast session over a shared channel and keeps the last status the
 * receiver reported. Commands go through send, which returns a pending request at once and settles
 * it when the answer arrives. A successful answer is read as a status report by apply, which
 * stores it, notes the time and tells the listeners. The position estimate is worked out from that
 * stored status and time.
 */
#include "services/RemoteMediaClient.h"

#include "foundation/Clock.h"
#include "services/internal/CastChannel.h"

namespace services {

using foundation::Value;

namespace {

// Matching is exact and case-sensitive; a state outside this list, or an empty one, becomes
// Unknown.
MediaPlayerState playerState(const std::string& s) {
    if (s == "IDLE") return MediaPlayerState::Idle;
    if (s == "PLAYING") return MediaPlayerState::Playing;
    if (s == "PAUSED") return MediaPlayerState::Paused;
    if (s == "BUFFERING") return MediaPlayerState::Buffering;
    if (s == "LOADING") return MediaPlayerState::Loading;
    return MediaPlayerState::Unknown;
}

}  // namespace

RemoteMediaClient::RemoteMediaClient(std::shared_ptr<internal::CastChannel> channel,
                                     std::string sessionID,
                                     std::function<void(const foundation::Error&)> lost)
    : channel_(std::move(channel)), sessionID_(std::move(sessionID)), lost_(std::move(lost)) {}

std::shared_ptr<Request> RemoteMediaClient::send(const std::string& method, const std::string& path,
                                                 const Value& body) {
    auto request = std::make_shared<Request>();
    // Held weakly so an unanswered command does not keep the client alive. The client must be
    // owned by a shared_ptr: otherwise this pointer is empty, and answers would neither update the
    // status nor report a lost session.
    std::weak_ptr<RemoteMediaClient> weak = weak_from_this();
    channel_->send(method, "/cast/sessions/" + sessionID_ + path, body,
                   [weak, request](foundation::Result<Value> answer) {
                       auto self = weak.lock();
                       if (!answer) {
                           // The request is settled even if the client is gone, since the closure
                           // owns the request itself.
                           request->fail(answer.error());
                           const auto code = answer.error().code;
                           // Only these two codes mean the session is lost. Other errors fail this
                           // one request and leave the session alone.
                           if (self && self->lost_ &&
                               (code == internal::kCastErrorNetwork || code == internal::kCastErrorNoSession))
                               self->lost_(answer.error());
                           return;
                       }
                       // Applied before completing, so a delegate told of completion already finds
                       // the new status on the client.
                       if (self) self->apply(answer.value());
                       request->complete();
                   });
    return request;
}

std::shared_ptr<Request> RemoteMediaClient::loadMedia(const MediaInformation& info,
                                                      const MediaLoadOptions& options) {
    Value media = Value::dictionary({{"contentId", Value(info.contentURL)},
                                     {"contentType", Value(info.contentType)},
                                     {"streamType", Value(static_cast<int>(info.streamType))},
                                     {"metadata", info.metadata.toValue()}});
    Value opts = Value::dictionary({{"playPosition", Value(options.playPosition)},
                                    {"autoplay", Value(options.autoplay)}});
    return send("POST", "/load", Value::dictionary({{"media", media}, {"options", opts}}));
}

std::shared_ptr<Request> RemoteMediaClient::play() { return send("POST", "/play", Value()); }
std::shared_ptr<Request> RemoteMediaClient::pause() { return send("POST", "/pause", Value()); }
// The empty path addresses the session itself.
std::shared_ptr<Request> RemoteMediaClient::requestStatus() { return send("GET", "", Value()); }

// Builds a fresh status instead of patching the old one, so an answer without a media dictionary
// clears the earlier media information.
void RemoteMediaClient::apply(const Value& v) {
    MediaStatus s;
    s.playerState = playerState(v["playerState"].stringValue());
    s.streamPosition = v["currentTime"].doubleValue();
    s.mediaSessionID = v["mediaSessionId"].integerValue();
    if (v["media"].isDictionary()) {
        MediaInformation info;
        info.contentURL = v["media"]["contentId"].stringValue();
        info.contentType = v["media"]["contentType"].stringValue();
        info.streamType = static_cast<MediaStreamType>(v["media"]["streamType"].integerValue());
        info.metadata = MediaMetadata::fromValue(v["media"]["metadata"]);
        s.mediaInformation = info;
    }
    status_ = s;
    // Stamped when the answer is applied; approximateStreamPosition counts on from here. Both are
    // set before listeners run, so they can ask for the position.
    statusAt_ = foundation::Clock::current().monotonic();
    for (const auto& l : listeners_) {
        if (auto listener = l.lock()) listener->didUpdateMediaStatus(*this, s);
    }
}

// A status of 30 s applied at monotonic 100 reads as 34.5 at 104.5 while playing, but stays 30
// when paused or buffering. Before the first status it is 0.
double RemoteMediaClient::approximateStreamPosition() const {
    if (!status_) return 0;
    if (status_->playerState != MediaPlayerState::Playing) return status_->streamPosition;
    return status_->streamPosition + (foundation::Clock::current().monotonic() - statusAt_);
}

// The client does not keep listeners alive; one that has expired is skipped when a status is
// announced.
void RemoteMediaClient::addListener(std::weak_ptr<RemoteMediaClientListener> listener) {
    listeners_.push_back(std::move(listener));
}

}  // namespace services
