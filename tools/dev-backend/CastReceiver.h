#pragma once
// Cast receiver stand-ins: a small HTTP + JSON control endpoint under /cast/ for one or more
// receivers, each of which keeps its own session and media state and plays nothing. The
// sender discovers them by the backend's address, starts a session on the one the listener
// chose, ends it, loads media at a start position, plays and pauses, and reads the
// position, which runs on in real time while playing.
//
//   GET    /cast/receivers                 {"receivers": [{deviceId, friendlyName, modelName}]}
//   POST   /cast/sessions                  {"applicationId", "deviceId"} -> {"sessionId", ...}
//   GET    /cast/sessions/<id>             the session's status (404 once it has ended)
//   DELETE /cast/sessions/<id>             ends it
//   POST   /cast/sessions/<id>/load        {"media": {...},
//                                           "options": {"playPosition", "autoplay"}}
//   POST   /cast/sessions/<id>/play|pause  -> the media status
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace devbackend {

class CastReceiver {
public:
    // The receivers' names as the sender lists them; none: the one development receiver.
    explicit CastReceiver(std::vector<std::string> names = {});
    ~CastReceiver();
    CastReceiver(const CastReceiver&) = delete;
    CastReceiver& operator=(const CastReceiver&) = delete;

    void installRoutes(httplib::Server& server);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devbackend
