#include "notify/DesktopNotificationPresenter.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "av/AudioPlayer.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "notify/NotificationResponse.h"

namespace notify {

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
// NotificationClosed reasons: 2 means the user dismissed it.
constexpr std::uint32_t kClosedByUser = 2;
// The urgency hint's critical level: the server keeps such a notification until answered.
constexpr std::uint8_t kUrgencyCritical = 2;
// How long a critical notification's sound rings at most when nobody answers (whole runs).
constexpr double kCriticalRingSeconds = 300;

const foundation::Logger& desktopNotificationPresenterLog() {
    static const foundation::Logger log("tunora.notify", "Desktop");
    return log;
}

// Servers with "body-markup" read the body as a small HTML subset; outside text must not
// become markup there.
std::string escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

struct DesktopNotificationPresenter::Impl
    : std::enable_shared_from_this<DesktopNotificationPresenter::Impl> {
    Options options;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
    std::unique_ptr<sdbus::IProxy> busProxy;
    // The server as last seen on the bus; its capabilities are asked again after it changed.
    bool serverOwned = false;
    bool activatable = false;
    bool capabilitiesKnown = false;
    bool bodyMarkup = false;
    bool actions = false;

    std::mutex mutex;

    // A server appeared, went or was replaced: the old one's notification ids mean nothing
    // to the new one.
    void serverChanged(bool owned) {
        std::lock_guard lock(mutex);
        serverOwned = owned;
        capabilitiesKnown = false;
        requestByServerId.clear();
        serverIdByRequest.clear();
        desktopNotificationPresenterLog().info(owned ? "Desktop notification server appeared"
                                                     : "Desktop notification server went away");
    }
    // Whether a server can take a notification now (asking its capabilities when new).
    bool ready() {
        {
            std::lock_guard lock(mutex);
            if (!serverOwned && !activatable) return false;
            if (capabilitiesKnown) return true;
        }
        std::vector<std::string> caps;
        try {
            proxy->callMethod("GetCapabilities").onInterface(kServerInterface).storeResultsTo(caps);
        } catch (const sdbus::Error& e) {
            desktopNotificationPresenterLog().debug("GetCapabilities failed: " + e.getMessage());
            return false;
        }
        std::lock_guard lock(mutex);
        bodyMarkup = std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
        actions = std::find(caps.begin(), caps.end(), "actions") != caps.end();
        capabilitiesKnown = true;
        return true;
    }
    std::map<std::uint32_t, std::string> requestByServerId;
    std::map<std::string, std::uint32_t> serverIdByRequest;
    ResponseHandler handler;
    // A server's signal can overtake its reply to Notify (the reply is read on the calling
    // thread, signals on the bus thread): while a Notify is out, unknown ids are kept until
    // its id is known.
    struct Early {
        std::uint32_t serverId;
        std::string action;
        bool forget;
    };
    int notifiesInFlight = 0;
    std::vector<Early> early;

    // The sounds rung by the program itself, by request (main thread only): servers play few
    // sound formats, many none at all, so a named sound would mostly go unheard.
    std::map<std::string, std::shared_ptr<av::AudioPlayer>> sounds;

    // Plays the sound file for the request: once, or until answered for a critical one.
    // False when the file is not a sound we can play.
    bool ring(const std::string& request, const std::string& path, bool critical) {
        silence(request);
        auto player = av::AudioPlayer::initWithContentsOfFile(path);
        if (!player) {
            desktopNotificationPresenterLog().error("Notification sound unusable: " +
                                                    player.error().message);
            return false;
        }
        auto sound = player.value();
        const double run = sound->duration();
        if (critical && run > 0)
            sound->setNumberOfLoops(static_cast<int>(std::ceil(kCriticalRingSeconds / run)) - 1);
        std::weak_ptr<Impl> weak = weak_from_this();
        std::weak_ptr<av::AudioPlayer> weakSound = sound;
        sound->setFinishedHandler([weak, weakSound, request](bool) {
            auto s = weak.lock();
            if (!s) return;
            auto it = s->sounds.find(request);
            if (it != s->sounds.end() && it->second == weakSound.lock()) s->sounds.erase(it);
        });
        if (!sound->play()) return false;
        sounds[request] = std::move(sound);
        return true;
    }
    void silence(const std::string& request) {
        auto it = sounds.find(request);
        if (it == sounds.end()) return;
        auto sound = std::move(it->second);
        sounds.erase(it);
        sound->stop();
    }
    // An answer or a withdrawal ends the ringing; asked from any thread.
    void silenceLater(const std::string& request) {
        std::weak_ptr<Impl> weak = weak_from_this();
        foundation::dispatch::mainAsync([weak, request] {
            if (auto s = weak.lock()) s->silence(request);
        });
    }

    void answer(std::uint32_t serverId, const std::string& action, bool forget) {
        std::string request;
        ResponseHandler h;
        {
            std::lock_guard lock(mutex);
            auto it = requestByServerId.find(serverId);
            if (it == requestByServerId.end()) {  // not one of ours, or not known yet
                if (notifiesInFlight > 0) early.push_back({serverId, action, forget});
                return;
            }
            request = it->second;
            silenceLater(request);
            if (forget) {
                serverIdByRequest.erase(request);
                requestByServerId.erase(it);
            }
            h = handler;
        }
        if (h && !action.empty()) h(request, action);
    }

    ~Impl() {
        if (connection) {
            try {
                connection->leaveEventLoop();
            } catch (const sdbus::Error&) {
            }
        }
        proxy.reset();
        busProxy.reset();
        connection.reset();
    }
};

DesktopNotificationPresenter::DesktopNotificationPresenter(std::shared_ptr<Impl> impl)
    : impl_(std::move(impl)) {}

DesktopNotificationPresenter::~DesktopNotificationPresenter() {
    // The bus thread's signal handlers hold the state while they run: stop and join it here,
    // so the last reference is never dropped on that thread (which cannot join itself).
    if (impl_ && impl_->connection) {
        try {
            impl_->connection->leaveEventLoop();
        } catch (const sdbus::Error&) {
        }
    }
}

foundation::Result<std::shared_ptr<DesktopNotificationPresenter>>
DesktopNotificationPresenter::connect(Options options) {
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    try {
        impl->connection =
            impl->options.busAddress.empty()
                ? sdbus::createSessionBusConnection()
                : sdbus::createSessionBusConnectionWithAddress(impl->options.busAddress);
        impl->busProxy =
            sdbus::createProxy(*impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        auto& bus = *impl->busProxy;
        bool owned = false;
        bus.callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kServerName))
            .storeResultsTo(owned);
        std::vector<std::string> activatable;
        bus.callMethod("ListActivatableNames")
            .onInterface("org.freedesktop.DBus")
            .storeResultsTo(activatable);
        impl->serverOwned = owned;
        impl->activatable =
            std::find(activatable.begin(), activatable.end(), kServerName) != activatable.end();
        if (!owned && !impl->activatable)
            desktopNotificationPresenterLog().info("No desktop notification server on the bus yet");
        impl->proxy = sdbus::createProxy(*impl->connection, kServerName, kServerPath);
        std::weak_ptr<Impl> weak = impl;
        impl->proxy->uponSignal("ActionInvoked")
            .onInterface(kServerInterface)
            .call([weak](std::uint32_t id, const std::string& key) {
                if (auto s = weak.lock()) s->answer(id, key, false);
            });
        impl->proxy->uponSignal("NotificationClosed")
            .onInterface(kServerInterface)
            .call([weak](std::uint32_t id, std::uint32_t reason) {
                if (auto s = weak.lock())
                    s->answer(id, reason == kClosedByUser ? "dismiss" : "", true);
            });
        impl->proxy->finishRegistration();
        // The server may start later, or restart: its name on the bus tells.
        impl->busProxy->uponSignal("NameOwnerChanged")
            .onInterface("org.freedesktop.DBus")
            .call([weak](const std::string& name, const std::string&, const std::string& owner) {
                if (name != kServerName) return;
                if (auto s = weak.lock()) s->serverChanged(!owner.empty());
            });
        impl->busProxy->finishRegistration();
        impl->connection->enterEventLoopAsync();
    } catch (const sdbus::Error& e) {
        return foundation::Error{"DBus", -1, e.getMessage()};
    }
    return std::make_shared<DesktopNotificationPresenter>(impl);
}

foundation::Status DesktopNotificationPresenter::present(
    const Notification& notification, const std::vector<NotificationAction>& actions) {
    if (!impl_->ready())
        return foundation::Error{"DBus", -1, "No desktop notification server on the bus"};
    const auto& request = notification.request;
    const auto& content = request.content;
    bool bodyMarkup = false, withActions = false;
    {
        std::lock_guard lock(impl_->mutex);
        bodyMarkup = impl_->bodyMarkup;
        withActions = impl_->actions;
    }
    std::vector<std::string> keys;
    if (withActions) {
        keys = {NotificationResponse::DefaultActionIdentifier, ""};
        for (const auto& a : actions) {
            keys.push_back(a.identifier);
            keys.push_back(a.title);
        }
    }
    const bool critical = content.interruptionLevel == NotificationInterruptionLevel::Critical;
    std::map<std::string, sdbus::Variant> hints;
    hints["desktop-entry"] = sdbus::Variant(impl_->options.desktopEntry);
    if (critical) hints["urgency"] = sdbus::Variant(kUrgencyCritical);
    if (!content.sound) {
        hints["suppress-sound"] = sdbus::Variant(true);
    } else if (!content.sound->isDefault()) {
        const std::string& name = content.sound->name;
        const auto dot = name.rfind('.');
        auto path = foundation::Bundle::mainBundle().pathForResource(
            name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1));
        // Rung here, the server stays quiet: one sound, heard whatever the server plays.
        if (path && impl_->ring(request.identifier, *path, critical))
            hints["suppress-sound"] = sdbus::Variant(true);
        else if (path)
            hints["sound-file"] = sdbus::Variant(*path);
        else
            hints["sound-name"] = sdbus::Variant(std::string("message-new-instant"));
    } else {
        hints["sound-name"] = sdbus::Variant(std::string("message-new-instant"));
    }
    if (!content.attachments.empty()) {
        hints["image-path"] = sdbus::Variant(content.attachments.front().filePath);
    }
    std::string summary = content.title.empty() ? impl_->options.applicationName : content.title;
    std::string body = content.subtitle.empty() ? content.body
                       : content.body.empty()   ? content.subtitle
                                                : content.subtitle + "\n" + content.body;
    if (bodyMarkup) body = escapeMarkup(body);

    std::uint32_t replaces = 0;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->serverIdByRequest.find(request.identifier);
        if (it != impl_->serverIdByRequest.end()) replaces = it->second;
    }
    std::uint32_t id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->notifiesInFlight;
    }
    // Answers that came for this notification before its id did, taken out under the lock.
    auto takeEarly = [this](std::uint32_t shownId) {
        std::vector<Impl::Early> mine;
        --impl_->notifiesInFlight;
        for (auto it = impl_->early.begin(); it != impl_->early.end();) {
            if (shownId && it->serverId == shownId) {
                mine.push_back(std::move(*it));
                it = impl_->early.erase(it);
            } else {
                ++it;
            }
        }
        if (impl_->notifiesInFlight == 0) impl_->early.clear();
        return mine;
    };
    try {
        impl_->proxy->callMethod("Notify")
            .onInterface(kServerInterface)
            .withArguments(impl_->options.applicationName, replaces, std::string("tunora-vantra"),
                           summary, body, keys, hints, std::int32_t(critical ? 0 : -1))
            .storeResultsTo(id);
    } catch (const sdbus::Error& e) {
        {
            std::lock_guard lock(impl_->mutex);
            takeEarly(0);
        }
        impl_->silence(request.identifier);
        desktopNotificationPresenterLog().error("Notify failed: " + e.getMessage());
        return foundation::Error{"DBus", -1, e.getMessage()};
    }
    std::vector<Impl::Early> early;
    {
        std::lock_guard lock(impl_->mutex);
        if (replaces && replaces != id) impl_->requestByServerId.erase(replaces);
        if (!impl_->capabilitiesKnown) {  // the server changed meanwhile
            takeEarly(0);
            return foundation::okStatus();
        }
        impl_->serverIdByRequest[request.identifier] = id;
        impl_->requestByServerId[id] = request.identifier;
        early = takeEarly(id);
    }
    for (const auto& e : early) impl_->answer(e.serverId, e.action, e.forget);
    return foundation::okStatus();
}

void DesktopNotificationPresenter::withdraw(const std::string& requestIdentifier) {
    impl_->silenceLater(requestIdentifier);
    std::uint32_t id = 0;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->serverIdByRequest.find(requestIdentifier);
        if (it == impl_->serverIdByRequest.end()) return;
        id = it->second;
        impl_->serverIdByRequest.erase(it);
        impl_->requestByServerId.erase(id);
    }
    try {
        impl_->proxy->callMethod("CloseNotification")
            .onInterface(kServerInterface)
            .withArguments(id);
    } catch (const sdbus::Error& e) {
        desktopNotificationPresenterLog().debug("CloseNotification failed: " + e.getMessage());
    }
}

bool DesktopNotificationPresenter::isServerAvailable() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->serverOwned || impl_->activatable;
}

void DesktopNotificationPresenter::setResponseHandler(ResponseHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

}  // namespace notify
