/*
 * Queues audience events per session and posts them as JSON batches. logEvent adds to the queue; a
 * full batch is sent through the main loop, a smaller one waits for a timer, and both end in send.
 * The answer to a request decides what follows: another batch at once, a new timer, or nothing
 * when the queue is empty. Nothing leaves before start, which fixes the offer, address and session
 * id that go with the batches.
 */
#include "services/AudienceSession.h"

#include <deque>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "services/internal/ServiceHTTP.h"

namespace services {

namespace {
const foundation::Logger& audienceSessionLog() {
    static const foundation::Logger log("com.tunora.services", "AudienceMeasurement");
    return log;
}
// Bounds the queue while events cannot leave: before start, without a collector address, or while
// requests fail. The oldest go first, so event 201 pushes out event 1.
constexpr std::size_t kMaxHeld = 200;
}  // namespace

// Shared by the public methods, the timer and the request completion, which run at different times
// and so take the mutex. Callbacks hold a plain pointer to it, so it must outlive them.
struct AudienceSession::State {
    AudienceGeneration generation;
    std::mutex mutex;
    bool started = false;
    std::string offer;
    int privacyType = 0;
    std::string url;
    std::string sessionId;
    std::deque<foundation::Value> events;
    std::size_t batchSize = 10;
    double interval = 15;
    double timeout = 30;
    // True from building a batch until its answer arrives, so that the same events are not sent by
    // two requests at once.
    bool sending = false;
    // True while a timer is pending; further events then share that timer.
    bool scheduled = false;
    CallLog log;

    const char* name() const {
        return generation == AudienceGeneration::Legacy ? "legacy" : "nextgen";
    }
};

AudienceSession::AudienceSession(AudienceGeneration generation) : state_(new State) {
    state_->generation = generation;
}

AudienceSession& AudienceSession::defaultSession(AudienceGeneration generation) {
    // Created on first use and never deleted, which keeps the state pointers captured by timers
    // and requests valid.
    static AudienceSession* legacy = new AudienceSession(AudienceGeneration::Legacy);
    static AudienceSession* nextGen = new AudienceSession(AudienceGeneration::NextGen);
    return generation == AudienceGeneration::Legacy ? *legacy : *nextGen;
}

namespace {

void send(AudienceSession::State* s);

// The caller must hold the mutex. Does nothing before start, so events logged earlier get their
// timer from start itself.
void scheduleLocked(AudienceSession::State* s) {
    if (s->scheduled || !s->started) return;
    s->scheduled = true;
    foundation::dispatch::mainAsync([s] {
        foundation::dispatch::mainAfter(s->interval, [s] {
            {
                std::lock_guard lock(s->mutex);
                // Cleared before sending, so that a new timer can be set from here on. The lock
                // ends first because send takes the same mutex, which is not recursive.
                s->scheduled = false;
            }
            send(s);
        });
    });
}

// Copies up to one batch under the lock and posts it after releasing it. Returns quietly when not
// started, already sending, empty or without an address; the events then stay queued.
void send(AudienceSession::State* s) {
    foundation::Value body;
    std::size_t n = 0;
    std::string url;
    double timeout = 30;
    {
        std::lock_guard lock(s->mutex);
        if (!s->started || s->sending || s->events.empty() || s->url.empty()) return;
        n = std::min(s->events.size(), std::max<std::size_t>(1, s->batchSize));
        foundation::Value events = foundation::Value::array();
        // Events are copied, not removed: they leave the queue only once delivery succeeds, so a
        // failed batch is still there for the next try.
        for (std::size_t i = 0; i < n; ++i) events.append(s->events[i]);
        body = foundation::Value::dictionary({{"generation", s->name()},
                                              {"offer", s->offer},
                                              {"privacyType", s->privacyType},
                                              {"session", s->sessionId},
                                              {"events", events}});
        s->sending = true;
        url = s->url;
        timeout = s->timeout;
        s->log.record("sendEvents",
                      foundation::Value::dictionary({{"events", static_cast<long long>(n)}}));
    }
    internal::sendJSON(
        "POST", url, body, timeout, [s, n](foundation::Result<internal::ServiceAnswer> answer) {
            bool more = false;
            {
                std::lock_guard lock(s->mutex);
                s->sending = false;
                if (answer) {
                    for (std::size_t i = 0; i < n && !s->events.empty(); ++i) s->events.pop_front();
                    s->log.record("eventsDelivered");
                    // With a batch size of 10 and 25 queued events, the first delivery leaves 15,
                    // so the next batch goes at once; that leaves 5, which wait for the timer.
                    // After a failure this stays false, so the retry waits for the interval
                    // instead of looping.
                    more = s->events.size() >= s->batchSize;
                } else {
                    audienceSessionLog().info(std::string(s->name()) + " events not delivered: " +
                                              answer.error().description());
                    s->log.record("eventsFailed");
                }
                if (!more && !s->events.empty()) scheduleLocked(s);
            }
            if (more) send(s);
        });
}

}  // namespace

// The configuration has no privacy type, so it is stored first for the other overload to log and
// for send to put in each batch. The lock is released in between because that overload takes it
// again.
void AudienceSession::start(std::string_view offerIdentifier, int privacyType) {
    AudienceSessionConfiguration config;
    config.offerIdentifier = std::string(offerIdentifier);
    {
        std::lock_guard lock(state_->mutex);
        state_->privacyType = privacyType;
    }
    start(config);
}

void AudienceSession::start(const AudienceSessionConfiguration& configuration) {
    bool sendNow = false;
    {
        std::lock_guard lock(state_->mutex);
        // Later calls change nothing here: the first offer, address and session id stay in force.
        if (state_->started) return;
        state_->started = true;
        state_->offer = configuration.offerIdentifier;
        const std::string base = internal::backendBaseURL();
        // An explicit address wins, then the backend's; with neither the address stays empty and
        // send returns early.
        state_->url = !configuration.baseURL.empty() ? configuration.baseURL
                      : base.empty()                 ? std::string()
                                                     : base + "/collect/audience";
        state_->sessionId = foundation::UUID().UUIDString();
        state_->log.record("start",
                           foundation::Value::dictionary({{"offer", configuration.offerIdentifier},
                                                          {"privacyType", state_->privacyType}}));
        // Events logged before the start get no timer of their own, so they are sent or scheduled
        // here.
        sendNow = state_->events.size() >= state_->batchSize;
        if (!sendNow && !state_->events.empty()) scheduleLocked(state_);
    }
    if (sendNow) foundation::dispatch::mainAsync([s = state_] { send(s); });
}

bool AudienceSession::isStarted() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

// The timestamp is taken now, not at sending, so events that wait keep the time they happened. The
// request is posted to the main loop, never made on the caller's stack.
void AudienceSession::logEvent(const AudienceEvent& event) {
    bool sendNow = false;
    {
        std::lock_guard lock(state_->mutex);
        foundation::Value record = foundation::Value::dictionary(
            {{"kind", event.kind == AudienceEvent::Kind::View ? "view" : "audio"},
             {"type", event.type},
             {"category", event.category},
             {"value", event.value},
             {"timestamp", foundation::Clock::current().now().timeIntervalSince1970()}});
        if (event.comment) record.set("comment", *event.comment);
        state_->log.record("logEvent", record);
        state_->events.push_back(std::move(record));
        while (state_->events.size() > kMaxHeld) state_->events.pop_front();
        sendNow = state_->started && state_->events.size() >= state_->batchSize;
        if (!sendNow) scheduleLocked(state_);
    }
    if (sendNow) foundation::dispatch::mainAsync([s = state_] { send(s); });
}

void AudienceSession::sendLoggedEvents() { send(state_); }

void AudienceSession::discardLoggedEvents() {
    std::lock_guard lock(state_->mutex);
    state_->log.record(
        "discardLoggedEvents",
        foundation::Value::dictionary({{"events", static_cast<long long>(state_->events.size())}}));
    state_->events.clear();
}

void AudienceSession::setBatchSize(std::size_t size) {
    std::lock_guard lock(state_->mutex);
    // Zero becomes 1, since with zero even an empty queue would count as a full batch.
    state_->batchSize = std::max<std::size_t>(1, size);
}

void AudienceSession::setSendInterval(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->interval = seconds;
}

void AudienceSession::setRequestTimeout(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->timeout = seconds;
}

CallLog& AudienceSession::callLog() { return state_->log; }

void AudienceSession::resetForTesting() {
    std::lock_guard lock(state_->mutex);
    state_->started = false;
    state_->offer.clear();
    state_->privacyType = 0;
    state_->url.clear();
    state_->events.clear();
    state_->batchSize = 10;
    state_->interval = 15;
    state_->timeout = 30;
    state_->scheduled = false;
    state_->log.clear();
}

}  // namespace services
