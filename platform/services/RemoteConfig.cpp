/*
 * Keeps three sets of key and text pairs (defaults, fetched, active) and moves server values
 * through them. A fetch decodes its answer off the main thread and stores it as fetched on the
 * main thread; activation copies that set over the active one, which lookups consult before the
 * defaults. An announced update forces a fetch and reports the keys that differ from the active
 * set, without activating them. All of this works on one state object owned by the client; pending
 * work and listener registrations hold it weakly, so they do nothing once the client is gone.
 */
#include "services/RemoteConfig.h"

#include <map>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionDataTask.h"

namespace services {

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

const foundation::Logger& remoteConfigLog() {
    static const foundation::Logger log("services", "RemoteConfig");
    return log;
}

foundation::Error fetchError(long long code, std::string message) {
    return foundation::Error{kRemoteConfigErrorDomain, code, std::move(message)};
}

// Nil entries are left out rather than stored as empty text, so looking up such a key falls
// through to the default or static value.
Values valuesOf(const foundation::Dictionary& dictionary) {
    Values values;
    for (const auto& [key, value] : dictionary) {
        if (value.isNil()) continue;
        values[key] = RemoteConfigValue::textForValue(value);
    }
    return values;
}

}  // namespace

// Touched only on the main thread; network answers hop there before they land.
struct RemoteConfigListenerRegistration::State {
    RemoteConfigSettings settings;
    Values defaults;
    Values active;
    Values fetched;
    // Set by a successful fetch and cleared by activation, so activating twice in a row reports a
    // change at most once.
    bool fetchedSinceActivation = false;
    RemoteConfigFetchStatus lastFetchStatus = RemoteConfigFetchStatus::NoFetchYet;
    foundation::Date lastFetchTime = foundation::Date::distantPast();
    // Monotonic time, so that changing the wall clock neither prolongs nor cuts short the
    // expiration. Empty until the first success, which makes earlier fetches go past the freshness
    // check.
    std::optional<double> lastSuccessMonotonic;
    std::map<std::uint64_t, RemoteConfig::UpdateListener> listeners;
    // Ids only count up and are not reused, so an old registration cannot erase a newer listener.
    // A default-constructed registration carries 0, which is not handed out.
    std::uint64_t nextListenerId = 1;
};

// Harmless after the client is gone, and a second call does nothing because the owner has been
// reset.
void RemoteConfigListenerRegistration::remove() {
    if (auto state = owner_.lock()) state->listeners.erase(id_);
    owner_.reset();
}

RemoteConfig& RemoteConfig::remoteConfig() {
    static RemoteConfig instance;
    return instance;
}

RemoteConfig::RemoteConfig(RemoteConfigSettings settings)
    : state_(std::make_shared<RemoteConfigListenerRegistration::State>()) {
    state_->settings = std::move(settings);
}

RemoteConfig::~RemoteConfig() = default;

const RemoteConfigSettings& RemoteConfig::configSettings() const { return state_->settings; }

void RemoteConfig::setConfigSettings(RemoteConfigSettings settings) {
    state_->settings = std::move(settings);
}

void RemoteConfig::setDefaults(const foundation::Value& dictionary) {
    state_->defaults = valuesOf(dictionary.dictionaryValue());
}

bool RemoteConfig::setDefaultsFromPlistFile(const std::string& path) {
    auto document = foundation::plist::readFile(path);
    if (!document || !document->value.isDictionary()) {
        remoteConfigLog().error("No defaults dictionary in " + path);
        return false;
    }
    setDefaults(document->value);
    return true;
}

// The map's transparent comparator lets the string view be searched for directly, without building
// a string.
RemoteConfigValue RemoteConfig::defaultValueForKey(std::string_view key) const {
    auto it = state_->defaults.find(key);
    if (it == state_->defaults.end()) return {};
    return RemoteConfigValue(it->second, RemoteConfigSource::Default);
}

// Ends in one of three ways: a recent success is reused, a missing address fails, or a request
// goes out. Each result is posted to the main thread instead of being delivered inside this call.
// Settings are read here, so changing them later affects only later fetches.
void RemoteConfig::fetchWithExpirationDuration(double expirationSeconds,
                                               FetchCompletion completion) {
    std::weak_ptr<RemoteConfigListenerRegistration::State> weak = state_;
    // Shared landing step for real attempts, run on the main thread. A failure passes null values,
    // which leaves the previously fetched set and its success time untouched. The new values are
    // stored before the completion runs, and configUpdateAnnounced depends on that order.
    auto finish = [weak, completion](RemoteConfigFetchStatus status,
                                     std::optional<foundation::Error> error, const Values* values) {
        auto state = weak.lock();
        if (!state) return;
        state->lastFetchStatus = status;
        state->lastFetchTime = foundation::Clock::current().now();
        if (values) {
            state->fetched = *values;
            state->fetchedSinceActivation = true;
            state->lastSuccessMonotonic = foundation::Clock::current().monotonic();
        }
        // Logging has to come first, because the completion call moves the error away.
        if (error) remoteConfigLog().info("Fetch failed: " + error->description());
        if (completion) completion(status, std::move(error));
    };

    const auto& state = *state_;
    // With an expiration of 3600 and a success at monotonic 1000, a call at 4599 is answered
    // without a request and one at 4600 fetches. The comparison is strict so that an expiration of
    // 0 always fetches.
    if (state.lastSuccessMonotonic &&
        foundation::Clock::current().monotonic() - *state.lastSuccessMonotonic <
            expirationSeconds) {
        // Bypasses finish on purpose: no attempt was made, so the last fetch status and time stay
        // as they were.
        foundation::dispatch::mainAsync([weak, completion] {
            if (weak.lock() && completion) completion(RemoteConfigFetchStatus::Success, {});
        });
        return;
    }
    const std::string url = state.settings.resolvedFetchURL();
    if (url.empty()) {
        foundation::dispatch::mainAsync([finish] {
            finish(RemoteConfigFetchStatus::Failure,
                   fetchError(kRemoteConfigErrorInternalError, "No configuration address set"),
                   nullptr);
        });
        return;
    }

    // Skipping the local cache leaves the expiration check above as the one place here that
    // decides whether older values will do.
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            state.settings.fetchTimeout);
    // The configuration is a few hundred kilobytes at most; a larger answer is a failure.
    request.setMaximumResponseLength(2 * 1024 * 1024);
    auto task = net::URLSession::sharedSession()->dataTaskWithRequest(
        request, [finish](const foundation::Data& body, std::shared_ptr<net::URLResponse> response,
                          std::optional<foundation::Error> error) {
            // Decode here, off the main thread; land the result on the main thread.
            RemoteConfigFetchStatus status = RemoteConfigFetchStatus::Failure;
            std::optional<Values> values;
            if (!error) {
                // A missing or non-HTTP response gives code 0 and so ends in the status error
                // below instead of being parsed.
                auto* http = dynamic_cast<net::HTTPURLResponse*>(response.get());
                const int code = http ? http->statusCode() : 0;
                if (code == 429) {
                    status = RemoteConfigFetchStatus::Throttled;
                    error =
                        fetchError(kRemoteConfigErrorThrottled, "Fetch throttled by the server");
                } else if (code != 200) {
                    error = fetchError(kRemoteConfigErrorInternalError,
                                       "Configuration answer with status " + std::to_string(code));
                } else {
                    auto parsed = foundation::json::parse(
                        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
                    if (parsed && parsed->isDictionary()) {
                        status = RemoteConfigFetchStatus::Success;
                        values = valuesOf(parsed->dictionaryValue());
                    } else {
                        error = fetchError(kRemoteConfigErrorInternalError,
                                           "Configuration answer is not a JSON object");
                    }
                }
            } else {
                // Transport errors are rewrapped so that completions see a single error domain;
                // the original survives only as message text.
                error = fetchError(kRemoteConfigErrorInternalError, error->description());
            }
            foundation::dispatch::mainAsync([finish, status, error, values] {
                // The pointer refers to the copy held by this closure, which outlives the call;
                // finish copies the values out of it.
                finish(status, error, values ? &*values : nullptr);
            });
        });
    task->resume();
}

// Takes effect on a later main-loop turn, so lookups made right after this call still see the old
// values; wait for the completion. It is called even when there was nothing to activate, with
// changed false.
void RemoteConfig::activateWithCompletion(ActivateCompletion completion) {
    std::weak_ptr<RemoteConfigListenerRegistration::State> weak = state_;
    foundation::dispatch::mainAsync([weak, completion] {
        auto state = weak.lock();
        if (!state) return;
        bool changed = false;
        if (state->fetchedSinceActivation) {
            // Must be compared before the assignment. Active {a: 1} against fetched {a: 1, b: 2}
            // gives true; fetching identical values gives false.
            changed = state->fetched != state->active;
            // Replaces the whole set instead of merging, so a key the server has dropped falls
            // back to its default.
            state->active = state->fetched;
            state->fetchedSinceActivation = false;
        }
        if (completion) completion(changed, std::nullopt);
    });
}

// Presence decides, not content: an active value with empty text still hides the default.
RemoteConfigValue RemoteConfig::configValueForKey(std::string_view key) const {
    if (auto it = state_->active.find(key); it != state_->active.end())
        return RemoteConfigValue(it->second, RemoteConfigSource::Remote);
    return defaultValueForKey(key);
}

// Remote means the active set, so keys fetched but not yet activated are not listed. Static has no
// set behind it and yields an empty list. Keys come out in sorted order.
std::vector<std::string> RemoteConfig::allKeysFromSource(RemoteConfigSource source) const {
    std::vector<std::string> keys;
    const Values* values = source == RemoteConfigSource::Remote    ? &state_->active
                           : source == RemoteConfigSource::Default ? &state_->defaults
                                                                   : nullptr;
    if (values)
        for (const auto& entry : *values) keys.push_back(entry.first);
    return keys;
}

RemoteConfigFetchStatus RemoteConfig::lastFetchStatus() const { return state_->lastFetchStatus; }

foundation::Date RemoteConfig::lastFetchTime() const { return state_->lastFetchTime; }

// Discarding the returned registration does not unregister the listener; only remove() does.
RemoteConfigListenerRegistration RemoteConfig::addOnConfigUpdateListener(UpdateListener listener) {
    const auto id = state_->nextListenerId++;
    state_->listeners[id] = std::move(listener);
    return RemoteConfigListenerRegistration(state_, id);
}

void RemoteConfig::configUpdateAnnounced() {
    std::weak_ptr<RemoteConfigListenerRegistration::State> weak = state_;
    fetchWithExpirationDuration(
        0, [weak](RemoteConfigFetchStatus status, std::optional<foundation::Error> error) {
            auto state = weak.lock();
            if (!state) return;
            // Copies: a listener may remove itself or others while being told.
            auto listeners = state->listeners;
            // A throttled answer counts as a failure here too, and listeners then get a null
            // update with the error.
            if (status != RemoteConfigFetchStatus::Success) {
                foundation::Error updateError{kRemoteConfigUpdateErrorDomain,
                                              kRemoteConfigUpdateErrorNotFetched,
                                              "Unable to fetch the latest configuration" +
                                                  (error ? ": " + error->message : std::string())};
                for (auto& [id, listener] : listeners) listener(nullptr, updateError);
                return;
            }
            RemoteConfigUpdate update;
            // Finds new and altered keys; the loop after it finds the removed ones. With active
            // {a: 1, b: 2} and fetched {a: 1, c: 3}, this loop adds c and the next adds b.
            for (const auto& [key, text] : state->fetched) {
                auto it = state->active.find(key);
                if (it == state->active.end() || it->second != text) update.updatedKeys.insert(key);
            }
            for (const auto& entry : state->active)
                if (!state->fetched.count(entry.first)) update.updatedKeys.insert(entry.first);
            // The comparison is with the active set, not the previous fetch, so a change that has
            // not been activated is reported again at the next announcement.
            if (update.updatedKeys.empty()) return;
            // The update lives on this stack frame, so a listener must copy what it wants to keep.
            // One removed by an earlier listener in this loop is still called this time.
            for (auto& [id, listener] : listeners) listener(&update, std::nullopt);
        });
}

}  // namespace services
