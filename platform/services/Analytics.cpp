/*
 * Records analytics events in a local file and sends them to a collector in batches, as far as
 * consent allows. An incoming event is dropped with a reason, held until consent is known, or
 * accepted, which means stamped, written to the file and queued. Batches leave the queue when it
 * is full enough, when a timer fires or on request, and a failed batch returns to it. A consent
 * answer releases the held events or discards them. One mutex guards the state: helpers ending in
 * "Locked" expect it held, while send() takes it itself and must be called without it.
 */
#include "services/Analytics.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "services/internal/ServiceHTTP.h"

namespace services {
namespace {

const foundation::Logger& analyticsLog() {
    static const foundation::Logger log("com.tunora.services", "Analytics");
    return log;
}

struct AnalyticsState {
    std::mutex mutex;
    bool configured = false;
    bool debug = false;
    bool collectionEnabled = true;
    AnalyticsSettings settings;
    std::map<std::string, std::string> consent;
    foundation::Value userProperties = foundation::Value::dictionary();
    // Accepted events, oldest first. Each insertion is followed by a trim to maxPending that
    // discards from the front.
    std::deque<foundation::Value> pending;
    // Events recorded while consent is not known: name and parameters, not yet stamped.
    struct Held {
        std::string name;
        foundation::Value parameters;
        // Seconds since 1970 at the time of logging, so an event released later keeps its real
        // time.
        double timestamp;
    };
    std::deque<Held> held;
    // Goes false only when configure() is told to wait for consent and finds no stored answer.
    bool consentKnown = true;
    // True from the moment a batch leaves the queue until its answer has arrived.
    bool sending = false;
    bool flushScheduled = false;
    std::string instanceId;
    CallLog log;
};

// Never freed, so timers and answers that come in while the process ends still find the mutex and
// the queues.
AnalyticsState& analyticsState() {
    static AnalyticsState* s = new AnalyticsState;
    return *s;
}

// A type with no entry counts as not granted.
bool granted(const AnalyticsState& s, const char* type) {
    auto it = s.consent.find(type);
    return it != s.consent.end() && it->second == Analytics::ConsentStatusGranted;
}

std::string folderOf(const AnalyticsSettings& settings) {
    return settings.dataFolder.empty() ? foundation::paths::dataHome() + "/analytics"
                                       : settings.dataFolder;
}

// An empty result means there is no collector; send() then leaves the queue as it is.
std::string collectorOf(const AnalyticsSettings& settings) {
    if (!settings.collectorURL.empty()) return settings.collectorURL;
    const std::string base = internal::backendBaseURL();
    return base.empty() ? std::string() : base + "/collect/analytics";
}

// The installation's id, kept beside the event file so it survives restarts.
std::string loadInstanceId(const std::string& folder) {
    const std::string path = folder + "/instance-id";
    std::ifstream in(path);
    std::string id;
    // The first line must parse as a UUID. A missing, empty or damaged file leads to a new id,
    // which overwrites the old content.
    if (in && std::getline(in, id) && foundation::UUID::fromString(id)) return id;
    id = foundation::UUID().UUIDString();
    foundation::paths::ensureDirectory(folder);
    std::ofstream(path) << id << "\n";
    return id;
}

std::string consentPath(const AnalyticsSettings& settings) {
    return folderOf(settings) + "/consent.json";
}

// Gives nothing for a file that is missing, unreadable as JSON or not a dictionary, which
// configure() treats as no answer yet. Entries whose status is not text are skipped.
std::optional<std::map<std::string, std::string>> loadConsent(const AnalyticsSettings& settings) {
    std::ifstream in(consentPath(settings));
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = foundation::json::parse(text);
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    std::map<std::string, std::string> statuses;
    for (const auto& [type, status] : parsed->dictionaryValue())
        if (status.isString()) statuses[std::string(type)] = status.string();
    return statuses;
}

// Written beside the event file and renamed into place, so a crash leaves the old answer.
void storeConsentLocked(const AnalyticsState& s) {
    const std::string folder = folderOf(s.settings);
    foundation::paths::ensureDirectory(folder);
    foundation::Value value = foundation::Value::dictionary();
    for (const auto& [k, v] : s.consent) value.set(k, v);
    const std::string path = consentPath(s.settings);
    {
        // The enclosing block closes the stream, and so flushes it, before the rename below;
        // otherwise an incomplete file could replace the old one.
        std::ofstream out(path + ".tmp", std::ios::trunc);
        out << foundation::json::write(value) << "\n";
        if (!out) {
            analyticsLog().error("Consent statuses could not be kept");
            return;
        }
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

void send();

void scheduleFlushLocked(AnalyticsState& s) {
    // One timer is enough for all waiting events. While a batch is under way none is started,
    // because the answer handler schedules the next flush itself.
    if (s.flushScheduled || s.sending) return;
    s.flushScheduled = true;
    // The interval is copied here, under the caller's lock, so the delayed code need not read the
    // settings.
    foundation::dispatch::mainAsync([interval = s.settings.flushInterval] {
        foundation::dispatch::mainAfter(interval, [] {
            {
                // The lock ends with this block because send() locks the same mutex, which is not
                // recursive.
                std::lock_guard lock(analyticsState().mutex);
                analyticsState().flushScheduled = false;
            }
            send();
        });
    });
}

// One batch at a time; a failed batch goes back to the front of the queue.
void send() {
    AnalyticsState& s = analyticsState();
    std::vector<foundation::Value> batch;
    foundation::Value body;
    std::string url;
    double timeout = 30;
    {
        std::lock_guard lock(s.mutex);
        url = collectorOf(s.settings);
        // With a batch already under way this call does nothing; the handler of that batch takes
        // care of what is left.
        if (s.sending || s.pending.empty() || url.empty()) return;
        // A batch size of 0 is treated as 1, so a batch is never empty. With a batch size of 20, 7
        // waiting events give a batch of 7 and 50 give one of 20.
        const std::size_t n =
            std::min(s.pending.size(), std::max<std::size_t>(1, s.settings.batchSize));
        batch.assign(s.pending.begin(), s.pending.begin() + static_cast<long>(n));
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(n));
        s.sending = true;
        timeout = s.settings.requestTimeout;
        foundation::Value consent = foundation::Value::dictionary();
        for (const auto& [k, v] : s.consent) consent.set(k, v);
        foundation::Value events = foundation::Value::array();
        for (const auto& e : batch) events.append(e);
        // Built under the lock, so events, consent and properties come from the same moment.
        body = foundation::Value::dictionary({{"app_instance_id", s.instanceId},
                                              {"debug", s.debug},
                                              {"consent", consent},
                                              {"events", events}});
        // User properties are user data: only with that consent.
        if (granted(s, Analytics::ConsentTypeAdUserData))
            body.set("user_properties", s.userProperties);
        s.log.record("sendBatch", foundation::Value::dictionary(
                                      {{"events", static_cast<long long>(batch.size())}}));
    }
    // Runs after the lock is released, because the handler takes it again. The handler keeps its
    // own copy of the batch, which is no longer in the queue.
    internal::sendJSON(
        "POST", url, body, timeout, [batch](foundation::Result<internal::ServiceAnswer> answer) {
            AnalyticsState& s = analyticsState();
            bool more = false;
            {
                std::lock_guard lock(s.mutex);
                // Must be cleared before scheduleFlushLocked(), which returns at once while it is
                // set.
                s.sending = false;
                if (!answer) {
                    analyticsLog().info("Batch not delivered: " + answer.error().description());
                    s.log.record("batchFailed");
                    // Going backwards keeps the order: batch 1, 2, 3 put before a waiting 4 gives
                    // 1, 2, 3, 4. If maxPending is 3, the trim then drops 1, the oldest.
                    for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                        s.pending.push_front(*it);
                    while (s.pending.size() > s.settings.maxPending) s.pending.pop_front();
                    scheduleFlushLocked(s);
                } else {
                    s.log.record("batchDelivered");
                    // A full batch goes out straight away, a smaller rest waits for the timer.
                    // With a batch size of 20, 25 waiting events are sent on at once and 5 are
                    // not.
                    more = s.pending.size() >= s.settings.batchSize;
                    if (!more && !s.pending.empty()) scheduleFlushLocked(s);
                }
            }
            // Called after the inner block has released the lock, since send() takes it.
            if (more) send();
        });
}

// Stamps, writes and queues an event under the consent of now; whether to send at once.
bool acceptLocked(AnalyticsState& s, std::string_view name, const foundation::Value& parameters,
                  std::optional<double> timestamp = std::nullopt) {
    // Released events bring their own timestamp, others get the current time. "npa" is true unless
    // ad personalisation is granted now, and a later change of consent does not alter it.
    foundation::Value event = foundation::Value::dictionary(
        {{"name", name},
         {"params", parameters.isDictionary() ? parameters : foundation::Value::dictionary()},
         {"timestamp",
          timestamp.value_or(foundation::Clock::current().now().timeIntervalSince1970())},
         {"npa", !granted(s, Analytics::ConsentTypeAdPersonalization)}});
    const std::string folder = folderOf(s.settings);
    foundation::paths::ensureDirectory(folder);
    // Appended to the file before queuing; sending works from the queue in memory alone.
    std::ofstream(folder + "/events.jsonl", std::ios::app)
        << foundation::json::write(event) << "\n";
    if (s.debug)
        analyticsLog().info("Event " + std::string(name) + " " +
                            foundation::json::write(event["params"]));
    // The event is moved away here, so the write and the debug line above have to come first.
    s.pending.push_back(std::move(event));
    while (s.pending.size() > s.settings.maxPending) s.pending.pop_front();
    // Debug mode sends at once, as the real client does for its debug view.
    const bool sendNow = s.debug || s.pending.size() >= s.settings.batchSize;
    // The result tells the caller to send, since this function runs under the lock that send()
    // needs.
    if (!sendNow) scheduleFlushLocked(s);
    return sendNow;
}

}  // namespace

void Analytics::configure(AnalyticsSettings settings, const std::vector<std::string>& arguments) {
    AnalyticsState& s = analyticsState();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured) {
            analyticsLog().error("Analytics configured twice; keeping the first configuration");
            return;
        }
        s.configured = true;
        s.settings = std::move(settings);
        // The defaults come first, so that a stored answer can replace them below.
        s.consent = s.settings.defaultConsent;
        // Reads the arguments as a name followed by its value, and only the value "1" counts. The
        // bound skips a last argument that has no value. If both switches are given, the later one
        // wins.
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i + 1] != "1") continue;
            if (arguments[i] == "-FIRDebugEnabled") s.debug = true;
            if (arguments[i] == "-FIRDebugDisabled") s.debug = false;
        }
        // Needs the settings stored above, which decide the folder.
        s.instanceId = loadInstanceId(folderOf(s.settings));
        // A kept answer applies before the first event; without one, a consent platform in
        // use means waiting for it.
        s.consentKnown = !s.settings.waitForConsent;
        if (s.settings.waitForConsent) {
            if (auto stored = loadConsent(s.settings)) {
                // Takes over only types that the default consent lists; other stored types are
                // ignored.
                for (const auto& [type, status] : *stored)
                    if (s.consent.count(type)) s.consent[type] = status;
                s.consentKnown = true;
            }
        }
        s.log.record("configure", foundation::Value::dictionary(
                                      {{"debug", s.debug}, {"consentKnown", s.consentKnown}}));
    }
}

bool Analytics::isConfigured() {
    std::lock_guard lock(analyticsState().mutex);
    return analyticsState().configured;
}

bool Analytics::isDebugEnabled() {
    std::lock_guard lock(analyticsState().mutex);
    return analyticsState().debug;
}

void Analytics::logEvent(std::string_view name, const foundation::Value& parameters) {
    AnalyticsState& s = analyticsState();
    bool sendNow = false;
    {
        std::lock_guard lock(s.mutex);
        foundation::Value args = foundation::Value::dictionary(
            {{"name", name},
             {"parameters", parameters.isNil() ? foundation::Value::dictionary() : parameters}});
        // The first reason that applies is the one logged, in the order shown, except that an
        // empty name replaces it.
        const char* dropReason = !s.configured          ? "not configured"
                                 : !s.collectionEnabled ? "collection disabled"
                                 : !granted(s, ConsentTypeAnalyticsStorage)
                                     ? "analytics storage denied"
                                     : nullptr;
        if (name.empty()) dropReason = "no name";
        if (!dropReason && s.configured && s.collectionEnabled && !s.consentKnown) {
            // Nothing is written or sent before the listener answered.
            args.set("held", "consent unknown");
            s.log.record("logEvent", args);
            // The name is copied because the view may point into memory the caller frees. The held
            // queue has the same limit as the pending one and also loses its oldest events first.
            s.held.push_back(
                {std::string(name),
                 parameters.isDictionary() ? parameters : foundation::Value::dictionary(),
                 foundation::Clock::current().now().timeIntervalSince1970()});
            while (s.held.size() > s.settings.maxPending) s.held.pop_front();
            return;
        }
        if (dropReason) {
            args.set("dropped", dropReason);
            s.log.record("logEvent", args);
            return;
        }
        s.log.record("logEvent", args);
        sendNow = acceptLocked(s, name, parameters);
    }
    // Sending is left to the main queue, where send() runs without the lock held here.
    if (sendNow) foundation::dispatch::mainAsync([] { send(); });
}

void Analytics::setUserProperty(std::optional<std::string> value, std::string_view name) {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    // Properties are kept whatever the consent is; send() adds them to a batch only when ad user
    // data is granted.
    s.userProperties.set(name, value ? foundation::Value(*value) : foundation::Value());
    s.log.record("setUserProperty",
                 foundation::Value::dictionary({{"name", name},
                                                {"value", value ? foundation::Value(*value)
                                                                : foundation::Value::jsonNull()}}));
}

// Merges the answer into the known statuses: types missing from it keep their value, unknown types
// are skipped. Any status other than granted is stored as denied.
void Analytics::setConsent(const std::map<std::string, std::string>& statuses) {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    foundation::Value args = foundation::Value::dictionary();
    for (const auto& [type, status] : statuses) {
        if (type != ConsentTypeAnalyticsStorage && type != ConsentTypeAdStorage &&
            type != ConsentTypeAdUserData && type != ConsentTypeAdPersonalization) {
            continue;
        }
        const std::string value =
            status == ConsentStatusGranted ? ConsentStatusGranted : ConsentStatusDenied;
        s.consent[type] = value;
        args.set(type, value);
    }
    // Withdrawn analytics storage: what was not sent yet is not sent any more.
    if (!granted(s, ConsentTypeAnalyticsStorage)) s.pending.clear();
    s.log.record("setConsent", args);
    // Before configuration there are no settings to name the folder, so the answer stays in memory
    // only.
    if (s.configured) storeConsentLocked(s);
    s.consentKnown = true;
    // What waited for the answer leaves with it, or not at all.
    auto held = std::move(s.held);
    // A moved-from container has no guaranteed content, so it is emptied explicitly.
    s.held.clear();
    bool sendNow = false;
    // acceptLocked() must stand to the left of the "or": the other way round, the first true
    // result would end the evaluation and the remaining held events would not be accepted.
    if (granted(s, ConsentTypeAnalyticsStorage) && s.collectionEnabled)
        for (const auto& h : held)
            sendNow = acceptLocked(s, h.name, h.parameters, h.timestamp) || sendNow;
    else if (!held.empty())
        s.log.record("heldDropped", foundation::Value::dictionary(
                                        {{"events", static_cast<long long>(held.size())}}));
    if (sendNow) foundation::dispatch::mainAsync([] { send(); });
}

bool Analytics::isConsentKnown() {
    std::lock_guard lock(analyticsState().mutex);
    return analyticsState().consentKnown;
}

// Deletes the file only; the statuses in memory stay in force.
void Analytics::forgetStoredConsent() {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    std::remove(consentPath(s.settings).c_str());
    s.log.record("forgetStoredConsent");
}

std::map<std::string, std::string> Analytics::consent() {
    std::lock_guard lock(analyticsState().mutex);
    return analyticsState().consent;
}

// Decides whether logEvent() takes new events and whether setConsent() releases held ones.
void Analytics::setAnalyticsCollectionEnabled(bool enabled) {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    s.collectionEnabled = enabled;
    s.log.record("setAnalyticsCollectionEnabled",
                 foundation::Value::dictionary({{"enabled", enabled}}));
}

// Gives an empty string until consent is known and analytics storage is granted, although the id
// is loaded at configuration.
std::string Analytics::appInstanceID() {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    return s.consentKnown && granted(s, ConsentTypeAnalyticsStorage) ? s.instanceId : std::string();
}

// Starts at most one batch, and none while another is under way.
void Analytics::flush() { send(); }

std::string Analytics::eventFilePath() {
    std::lock_guard lock(analyticsState().mutex);
    return folderOf(analyticsState().settings) + "/events.jsonl";
}

CallLog& Analytics::callLog() { return analyticsState().log; }

// Resets memory and leaves the files alone, so configuring again with the same folder finds the
// same installation id and any stored consent.
void Analytics::resetForTesting() {
    AnalyticsState& s = analyticsState();
    std::lock_guard lock(s.mutex);
    s.configured = false;
    s.debug = false;
    s.collectionEnabled = true;
    s.settings = {};
    s.consent.clear();
    s.userProperties = foundation::Value::dictionary();
    s.pending.clear();
    s.held.clear();
    s.consentKnown = true;
    s.flushScheduled = false;
    s.instanceId.clear();
    s.log.clear();
}

}  // namespace services
