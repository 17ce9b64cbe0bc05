/*
 * Drives one cast session at a time through requests on the attached channel: a POST starts it, a
 * GET checks a stored one and a DELETE ends it on the receiver. attach has to come first, because
 * starting and resuming give up without a channel. Answers arrive later and are checked against
 * session_, so an answer that no longer fits the current session is dropped. When session_
 * changes, stateChanged_ runs first and the listeners hear of it after that. A connected session
 * ends through finish, whether the app ended it or the receiver was lost.
 */
#include "services/SessionManager.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "services/internal/CastChannel.h"

namespace services {

using foundation::Value;

namespace {

// Written when a session starts and removed by finish or by a failed resume, so a stored id stands
// for a session that was not ended here.
constexpr const char* kStoredSessionKey = "CastLastSessionID";

const foundation::Logger& sessionManagerLog() {
    static const foundation::Logger log("tunora.services", "Cast");
    return log;
}

}  // namespace

// Listeners are held weakly, so each is locked for the length of its call and one that has died is
// skipped.
template <class F>
void SessionManager::tell(F f) {
    // Iterates over a copy because a callback may add or remove listeners, which would invalidate
    // iterators into listeners_. One added during a round hears only later events.
    auto listeners = listeners_;
    for (const auto& l : listeners) {
        if (auto listener = l.lock()) f(*listener);
    }
}

// There is no check for duplicates: a listener added twice is told twice, and one removeListener
// call drops both entries.
void SessionManager::addListener(std::weak_ptr<SessionManagerListener> listener) {
    listeners_.push_back(std::move(listener));
}

// Also sweeps out entries whose listener has died; a null argument does only that sweep.
void SessionManager::removeListener(const std::shared_ptr<SessionManagerListener>& listener) {
    std::erase_if(listeners_, [&](const auto& l) { return l.lock() == listener || l.expired(); });
}

void SessionManager::attach(std::shared_ptr<internal::CastChannel> channel, std::string applicationID,
                            std::function<void()> stateChanged) {
    channel_ = std::move(channel);
    applicationID_ = std::move(applicationID);
    stateChanged_ = std::move(stateChanged);
}

bool SessionManager::hasConnectedSession() const {
    return session_ && session_->connectionState() == ConnectionState::Connected;
}

// A start still waiting for its answer reports Connecting, the initial state of a Session.
ConnectionState SessionManager::connectionState() const {
    return session_ ? session_->connectionState() : ConnectionState::Disconnected;
}

// The client reports a lost receiver through receiverLost. It can outlive this manager, so the
// callback first tests alive_, which expires with the manager, before it touches this. The new
// session is still Connecting; callers set it to Connected.
std::shared_ptr<CastSession> SessionManager::makeSession(const std::string& id, const Device& device) {
    std::weak_ptr<bool> alive = alive_;
    auto client = std::make_shared<RemoteMediaClient>(channel_, id, [this, alive](const foundation::Error& e) {
        if (alive.lock()) receiverLost(e);
    });
    return std::make_shared<CastSession>(id, device, client);
}

// Refuses while any session exists, even one that is connecting or disconnecting. True means only
// that the request was sent.
bool SessionManager::startSessionWithDevice(const Device& device) {
    if (!channel_ || session_) return false;
    // A placeholder with no id and no client. It occupies session_ so that a second start is
    // refused, and its address identifies the start that the answer belongs to.
    auto pending = std::make_shared<CastSession>("", device, nullptr);
    session_ = pending;
    if (stateChanged_) stateChanged_();
    tell([&](SessionManagerListener& l) { l.willStartSession(*this, *pending); });
    std::weak_ptr<bool> alive = alive_;
    channel_->send("POST", "/cast/sessions",
                   Value::dictionary({{"applicationId", Value(applicationID_)}, {"deviceId", Value(device.deviceID)}}),
                   [this, alive, device, pending](foundation::Result<Value> answer) {
                       if (!alive.lock() || session_ != pending) return;
                       // An answer without a string sessionId counts as a failure too. The order
                       // matters: value() is read only once the result is known to hold one.
                       if (!answer || !answer.value()["sessionId"].isString()) {
                           // Cleared before anyone is told, so a listener that hears of the
                           // failure can start another session at once.
                           session_.reset();
                           if (stateChanged_) stateChanged_();
                           const foundation::Error error =
                               answer ? foundation::Error{internal::kCastErrorDomain, internal::kCastErrorGarbage,
                                                          "The receiver answered garbage"}
                                      : answer.error();
                           sessionManagerLog().error("Cast session not started: " + error.message);
                           tell([&](SessionManagerListener& l) { l.didFailToStartSession(*this, error); });
                           return;
                       }
                       session_ = makeSession(answer.value()["sessionId"].string(), device);
                       session_->setConnectionState(ConnectionState::Connected);
                       foundation::UserDefaults::standardUserDefaults().setObject(Value(session_->sessionID()),
                                                                                 kStoredSessionKey);
                       if (stateChanged_) stateChanged_();
                       // The local pointer keeps the session alive through both rounds. If a
                       // listener ends it in didStartSession, session_ is reset but *s stays valid
                       // for didStartCastSession.
                       auto s = session_;
                       tell([&](SessionManagerListener& l) { l.didStartSession(*this, *s); });
                       tell([&](SessionManagerListener& l) { l.didStartCastSession(*this, *s); });
                   });
    return true;
}

void SessionManager::resumeStoredSession(const std::vector<Device>& devices) {
    auto stored = foundation::UserDefaults::standardUserDefaults().stringForKey(kStoredSessionKey);
    // The check for empty devices is what makes devices.front() valid in the answer below.
    if (!stored || stored->empty() || session_ || !channel_ || devices.empty()) return;
    std::weak_ptr<bool> alive = alive_;
    const std::string id = *stored;
    channel_->send("GET", "/cast/sessions/" + id, Value(),
                   [this, alive, id, devices](foundation::Result<Value> answer) {
                       // A session started while this request was under way wins, and the stored
                       // one is not resumed over it.
                       if (!alive.lock() || session_) return;
                       if (!answer) {
                           // The receiver forgot it (or is gone): nothing to resume.
                           foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kStoredSessionKey);
                           return;
                       }
                       // The receiver that runs it; a receiver that does not say is the first.
                       Device device = devices.front();
                       // With devices "a" and "b" and the answer "b", the loop replaces the first
                       // device with "b"; an id that matches none leaves "a".
                       for (const auto& d : devices)
                           if (d.deviceID == answer.value()["deviceId"].stringValue()) device = d;
                       session_ = makeSession(id, device);
                       session_->setConnectionState(ConnectionState::Connected);
                       if (stateChanged_) stateChanged_();
                       auto s = session_;
                       tell([&](SessionManagerListener& l) { l.didResumeCastSession(*this, *s); });
                       // Goes through s because a listener may have ended the session just now,
                       // leaving session_ empty.
                       s->remoteMediaClient()->requestStatus();
                   });
}

// The local pointer keeps the session alive for didEndSession after session_ is cleared. By the
// time listeners run, the manager has no session and the stored id is gone, so they may start a
// new one from the callback. Without a session it does nothing.
void SessionManager::finish(const std::optional<foundation::Error>& error) {
    auto s = session_;
    if (!s) return;
    s->setConnectionState(ConnectionState::Disconnected);
    session_.reset();
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(kStoredSessionKey);
    if (stateChanged_) stateChanged_();
    tell([&](SessionManagerListener& l) { l.didEndSession(*this, *s, error); });
}

// Only a connected session can be ended. The move to Disconnecting makes a second call return
// false and makes receiverLost ignore failures until the DELETE is answered.
bool SessionManager::endSessionAndStopCasting(bool stopCasting) {
    if (!session_ || session_->connectionState() != ConnectionState::Connected) return false;
    auto s = session_;
    s->setConnectionState(ConnectionState::Disconnecting);
    tell([&](SessionManagerListener& l) { l.willEndSession(*this, *s); });
    // Leaves the session running on the receiver and finishes here before returning. The stored id
    // is removed as well, so a later process will not resume it.
    if (!stopCasting) {
        finish(std::nullopt);
        return true;
    }
    std::weak_ptr<bool> alive = alive_;
    channel_->send("DELETE", "/cast/sessions/" + s->sessionID(), Value(),
                   [this, alive, s](foundation::Result<Value> answer) {
                       if (!alive.lock() || session_ != s) return;
                       // A refused DELETE is only logged. The session ends locally either way, and
                       // listeners get no error.
                       if (!answer)
                           sessionManagerLog().info("Ending the cast session: " +
                                                    answer.error().message);
                       finish(std::nullopt);
                   });
    return true;
}

// Repeated failures of one session are reported once: the first call clears session_, and the next
// finds nothing connected.
void SessionManager::receiverLost(const foundation::Error& error) {
    if (!session_ || session_->connectionState() != ConnectionState::Connected) return;
    sessionManagerLog().error("Cast receiver lost: " + error.message);
    finish(error);
}

}  // namespace services
