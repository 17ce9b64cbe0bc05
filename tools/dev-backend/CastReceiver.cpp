#include "CastReceiver.h"

#include <httplib.h>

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

}  // namespace

struct CastReceiver::Impl {
    std::mutex mutex;
    long long nextSession = 0;
    long long nextMedia = 0;
    std::string sessionId;  // empty: none
    std::string applicationId;
    Value media;            // the loaded media information
    long long mediaSessionId = 0;
    std::string playerState = "IDLE";
    double position = 0;  // at `since`
    Clock::time_point since = Clock::now();

    double currentTime() const {
        if (playerState != "PLAYING") return position;
        return position + std::chrono::duration<double>(Clock::now() - since).count();
    }

    Value status() const {
        Value v = Value::dictionary({{"sessionId", Value(sessionId)},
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

CastReceiver::CastReceiver() : impl_(std::make_unique<Impl>()) {}
CastReceiver::~CastReceiver() = default;

void CastReceiver::installRoutes(httplib::Server& s) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    Impl& d = *impl_;

    s.Get("/cast/receiver", [](const Req&, Res& res) {
        sendValue(res, 200,
                  Value::dictionary({{"deviceId", Value("tunora-dev-receiver")},
                                     {"friendlyName", Value("Tunora development receiver")},
                                     {"modelName", Value("Development receiver")}}));
    });
    s.Post("/cast/sessions", [&d](const Req& req, Res& res) {
        auto body = foundation::json::parse(req.body.empty() ? "{}" : req.body);
        if (!body || !body->isDictionary()) return sendError(res, 400, "Malformed JSON");
        std::lock_guard lock(d.mutex);
        // A new sender session replaces the one before, as on a real receiver.
        d.sessionId = "session-" + std::to_string(++d.nextSession);
        d.applicationId = (*body)["applicationId"].stringValue();
        d.media = Value();
        d.mediaSessionId = 0;
        d.playerState = "IDLE";
        d.position = 0;
        sendValue(res, 200, d.status());
    });
    auto withSession = [&d](const Req& req, Res& res) -> bool {
        if (d.sessionId.empty() || req.matches[1].str() != d.sessionId) {
            sendError(res, 404, "No such session");
            return false;
        }
        return true;
    };
    s.Get(R"(/cast/sessions/([^/]+))", [&d, withSession](const Req& req, Res& res) {
        std::lock_guard lock(d.mutex);
        if (withSession(req, res)) sendValue(res, 200, d.status());
    });
    s.Delete(R"(/cast/sessions/([^/]+))", [&d, withSession](const Req& req, Res& res) {
        std::lock_guard lock(d.mutex);
        if (!withSession(req, res)) return;
        d.sessionId.clear();
        d.media = Value();
        d.playerState = "IDLE";
        res.status = 204;
    });
    s.Post(R"(/cast/sessions/([^/]+)/load)", [&d, withSession](const Req& req, Res& res) {
        auto body = foundation::json::parse(req.body);
        if (!body || !body->isDictionary() || !(*body)["media"].isDictionary() ||
            !(*body)["media"]["contentId"].isString()) {
            return sendError(res, 400, "A load needs media with a contentId");
        }
        std::lock_guard lock(d.mutex);
        if (!withSession(req, res)) return;
        const Value& options = (*body)["options"];
        d.media = (*body)["media"];
        d.mediaSessionId = ++d.nextMedia;
        d.position = std::max(0.0, options["playPosition"].doubleValue());
        d.since = Clock::now();
        d.playerState =
            !options.contains("autoplay") || options["autoplay"].boolValue() ? "PLAYING" : "PAUSED";
        sendValue(res, 200, d.status());
    });
    for (const char* command : {"play", "pause"}) {
        const std::string state = std::string(command) == "play" ? "PLAYING" : "PAUSED";
        s.Post(std::string(R"(/cast/sessions/([^/]+)/)") + command,
               [&d, withSession, state](const Req& req, Res& res) {
                   std::lock_guard lock(d.mutex);
                   if (!withSession(req, res)) return;
                   if (d.media.isNil()) return sendError(res, 409, "No media loaded");
                   d.setState(state);
                   sendValue(res, 200, d.status());
               });
    }
}

}  // namespace devbackend
