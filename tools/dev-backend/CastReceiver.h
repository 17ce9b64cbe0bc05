#pragma once
// A cast receiver stand-in: a small HTTP + JSON control endpoint under /cast/ that keeps a
// session and its media state and plays nothing. The sender discovers it by its address,
// starts and ends sessions, loads media at a start position, plays and pauses, and reads
// the position, which runs on in real time while playing.
//
//   GET    /cast/receiver                  the device: id, friendlyName, modelName
//   POST   /cast/sessions                  {"applicationId"} -> {"sessionId", ...}
//   GET    /cast/sessions/<id>             the session's status (404 once it has ended)
//   DELETE /cast/sessions/<id>             ends it
//   POST   /cast/sessions/<id>/load        {"media": {...}, "options": {"playPosition", "autoplay"}}
//   POST   /cast/sessions/<id>/play|pause  -> the media status
#include <memory>

namespace httplib {
class Server;
}

namespace devbackend {

class CastReceiver {
public:
    CastReceiver();
    ~CastReceiver();
    CastReceiver(const CastReceiver&) = delete;
    CastReceiver& operator=(const CastReceiver&) = delete;

    void installRoutes(httplib::Server& server);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devbackend
