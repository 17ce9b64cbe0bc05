#pragma once
// The remote-configuration client: defaults, fetch from the configuration address with an
// expiration, activation, typed values and real-time update listeners. Use it from the main
// thread; every completion and listener runs on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Result.h"
#include "foundation/Value.h"
#include "services/RemoteConfigSettings.h"
#include "services/RemoteConfigUpdate.h"
#include "services/RemoteConfigValue.h"

namespace services {

enum class RemoteConfigFetchStatus { NoFetchYet = 0, Success = 1, Failure = 2, Throttled = 3 };

inline constexpr const char* kRemoteConfigErrorDomain = "com.tunora.RemoteConfig";
enum RemoteConfigErrorCode : long long {
    kRemoteConfigErrorInternalError = 8001,
    kRemoteConfigErrorThrottled = 8002,
};
inline constexpr const char* kRemoteConfigUpdateErrorDomain = "com.tunora.RemoteConfigUpdate";
inline constexpr long long kRemoteConfigUpdateErrorNotFetched = 8004;

class RemoteConfig;

// Keeps a real-time listener registered until remove() (or until the client goes away).
class RemoteConfigListenerRegistration {
public:
    RemoteConfigListenerRegistration() = default;
    void remove();

private:
    friend class RemoteConfig;
    struct State;
    RemoteConfigListenerRegistration(std::weak_ptr<State> owner, std::uint64_t id)
        : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<State> owner_;
    std::uint64_t id_ = 0;
};

class RemoteConfig {
public:
    using FetchCompletion =
        std::function<void(RemoteConfigFetchStatus, std::optional<foundation::Error>)>;
    using ActivateCompletion = std::function<void(bool changed, std::optional<foundation::Error>)>;
    // Exactly one of the two is set.
    using UpdateListener =
        std::function<void(const RemoteConfigUpdate*, std::optional<foundation::Error>)>;

    // The process's client.
    static RemoteConfig& remoteConfig();

    explicit RemoteConfig(RemoteConfigSettings settings = {});
    ~RemoteConfig();
    RemoteConfig(const RemoteConfig&) = delete;
    RemoteConfig& operator=(const RemoteConfig&) = delete;

    const RemoteConfigSettings& configSettings() const;
    void setConfigSettings(RemoteConfigSettings settings);

    // Replaces the in-app defaults with the dictionary's entries.
    void setDefaults(const foundation::Value& dictionary);
    // Reads the defaults from a property-list dictionary; false (defaults unchanged) when
    // the file does not hold one.
    bool setDefaultsFromPlistFile(const std::string& path);
    RemoteConfigValue defaultValueForKey(std::string_view key) const;

    // Fetches unless the last successful fetch is younger than `expirationSeconds`, in which
    // case it succeeds with what was fetched then. A transport error, an answer other than
    // 200 or a body that is not a JSON object fails; an answer 429 is throttled. The fetched
    // values take effect only on activation.
    void fetchWithExpirationDuration(double expirationSeconds, FetchCompletion completion);
    // Makes the last fetched values the active ones; `changed` when they differ from the
    // values active before. Without a new fetch since the last activation nothing changes.
    void activateWithCompletion(ActivateCompletion completion);

    // The active remote value, else the default, else a static (empty) value.
    RemoteConfigValue configValueForKey(std::string_view key) const;
    std::vector<std::string> allKeysFromSource(RemoteConfigSource source) const;

    RemoteConfigFetchStatus lastFetchStatus() const;
    // When the last fetch completed (successful or not); the distant past before any.
    foundation::Date lastFetchTime() const;

    // Listeners hear of new server values that differ from the active ones; they are not
    // activated for them.
    RemoteConfigListenerRegistration addOnConfigUpdateListener(UpdateListener listener);
    // The server announced a new configuration: fetch it now and tell the listeners which
    // keys changed (nothing when none did), or the error when the fetch failed.
    void configUpdateAnnounced();

private:
    std::shared_ptr<RemoteConfigListenerRegistration::State> state_;
};

}  // namespace services
