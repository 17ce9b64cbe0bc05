#include "CastReceiver.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "foundation/JSON.h"
#include "foundation/Value.h"

namespace devbackend {

using foundation::Value;

namespace {

using Clock = std::chrono::steady_clock;

void sendValue(httplib::Response& res, int status, const Value& v) {
    res.status = status;
    res.set_content(foundation::json::write(v), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendValue(res, status, Value::dictionary({{"error", Value(message)}}));
}

// One receiver and the session it runs.
struct Device {
    std::string id, name;
    std::string sessionId;  // empty: none
    std::string applicationId;
    Value media;  // the loaded media information
    long long mediaSessionId = 0;
    std::string playerState = "IDLE";
    double position = 0;  // at `since`
    Clock::time_point since = Clock::now();

    double currentTime() const {
        if (playerState != "PLAYING") return position;
        return position + std::chrono::duration<double>(Clock::now() - since).count();
    }

    Value description() const {
        return Value::dictionary({{"deviceId", Value(id)},
                                  {"friendlyName", Value(name)},
                                  {"modelName", Value("Development receiver")}});
    }

    Value status() const {
        Value v = Value::dictionary({{"sessionId", Value(sessionId)},
                                     {"deviceId", Value(id)},
                                     {"applicationId", Value(applicationId)},
                                     {"playerState", Value(playerState)},
                                     {"currentTime", Value(currentTime())},
                                     {"mediaSessionId", Value(mediaSessionId)}});
        if (!media.isNil()) v.set("media", media);
        return v;
    }

    void setState(const std::string& state) {
        position = currentTime();
        since = Clock::now();
        playerState = state;
    }
};

}  // namespace

struct CastReceiver::Impl {
    std::mutex mutex;
    long long nextSession = 0;
    long long nextMedia = 0;
    std::vector<Device> devices;

    Device* withSession(const std::string& sessionId) {
        for (auto& d : devices)
            if (!d.sessionId.empty() && d.sessionId == sessionId) return &d;
        return nullptr;
    }
};

CastReceiver::CastReceiver(std::vector<std::string> names) : impl_(std::make_unique<Impl>()) {
    if (names.empty()) names.push_back("Tunora development receiver");
    for (std::size_t i = 0; i < names.size(); ++i) {
        Device d;
        d.id = i == 0 ? "tunora-dev-receiver" : "tunora-dev-receiver-" + std::to_string(i + 1);
        d.name = names[i];
        impl_->devices.push_back(std::move(d));
    }
}

CastReceiver::~CastReceiver() = default;

void CastReceiver::installRoutes(httplib::Server& s) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    Impl& d = *impl_;

    s.Get("/cast/receivers", [&d](const Req&, Res& res) {
        std::lock_guard lock(d.mutex);
        Value list = Value::array({});
        for (const auto& device : d.devices) list.append(device.description());
        sendValue(res, 200, Value::dictionary({{"receivers", list}}));
    });
    s.Post("/cast/sessions", [&d](const Req& req, Res& res) {
        auto body = foundation::json::parse(req.body.empty() ? "{}" : req.body);
        if (!body || !body->isDictionary()) return sendError(res, 400, "Malformed JSON");
        std::lock_guard lock(d.mutex);
        // Without a device: the first (a sender that knows only one).
        const std::string wanted = (*body)["deviceId"].stringValue();
        auto device = std::find_if(d.devices.begin(), d.devices.end(), [&](const Device& x) {
            return wanted.empty() || x.id == wanted;
        });
        if (device == d.devices.end()) return sendError(res, 404, "No such receiver");
        // A new sender session replaces the one before, as on a real receiver.
        device->sessionId = "session-" + std::to_string(++d.nextSession);
        device->applicationId = (*body)["applicationId"].stringValue();
        device->media = Value();
        device->mediaSessionId = 0;
        device->playerState = "IDLE";
        device->position = 0;
        sendValue(res, 200, device->status());
    });
    auto session = [&d](const Req& req, Res& res) -> Device* {
        Device* device = d.withSession(req.matches[1].str());
        if (!device) sendError(res, 404, "No such session");
        return device;
    };
    s.Get(R"(/cast/sessions/([^/]+))", [&d, session](const Req& req, Res& res) {
        std::lock_guard lock(d.mutex);
        if (Device* device = session(req, res)) sendValue(res, 200, device->status());
    });
    s.Delete(R"(/cast/sessions/([^/]+))", [&d, session](const Req& req, Res& res) {
        std::lock_guard lock(d.mutex);
        Device* device = session(req, res);
        if (!device) return;
        device->sessionId.clear();
        device->media = Value();
        device->playerState = "IDLE";
        res.status = 204;
    });
    s.Post(R"(/cast/sessions/([^/]+)/load)", [&d, session](const Req& req, Res& res) {
        auto body = foundation::json::parse(req.body);
        if (!body || !body->isDictionary() || !(*body)["media"].isDictionary() ||
            !(*body)["media"]["contentId"].isString()) {
            return sendError(res, 400, "A load needs media with a contentId");
        }
        std::lock_guard lock(d.mutex);
        Device* device = session(req, res);
        if (!device) return;
        const Value& options = (*body)["options"];
        device->media = (*body)["media"];
        device->mediaSessionId = ++d.nextMedia;
        device->position = std::max(0.0, options["playPosition"].doubleValue());
        device->since = Clock::now();
        device->playerState =
            !options.contains("autoplay") || options["autoplay"].boolValue() ? "PLAYING" : "PAUSED";
        sendValue(res, 200, device->status());
    });
    for (const char* command : {"play", "pause"}) {
        const std::string state = std::string(command) == "play" ? "PLAYING" : "PAUSED";
        s.Post(std::string(R"(/cast/sessions/([^/]+)/)") + command,
               [&d, session, state](const Req& req, Res& res) {
                   std::lock_guard lock(d.mutex);
                   Device* device = session(req, res);
                   if (!device) return;
                   if (device->media.isNil()) return sendError(res, 409, "No media loaded");
                   device->setState(state);
                   sendValue(res, 200, device->status());
               });
    }
}

}  // namespace devbackend
