#pragma once
// The outside services as the development backend plays them: push and in-app message
// delivery (long-poll), the measurement collectors, attribution, the ad server (native,
// banner and pre-roll ads with their impression and click pings), the consent message and
// the ad server's data deletion, the music store's search. Tests enqueue pushes, messages and ads
// here, or through the /_control/ endpoints listed in the README.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace devbackend {

class ServiceEndpoints {
public:
    // Sends a complete answer through the server's fault and logging machinery.
    using Sender = std::function<void(httplib::Response&, int status, const std::string& type,
                                      std::string body, bool isJson)>;

    // Reads fixtures/ads, fixtures/consent, fixtures/musicstore and the audio loop; false
    // with `error` set.
    bool load(const std::string& fixtureRoot, const std::string& baseUrl, std::string* error);
    void install(httplib::Server& server, Sender send);
    // Wakes every waiting long-poll (the server is stopping).
    void stop();

    // A push (the JSON payload: "aps" and the custom keys) for one channel, or for every
    // channel registered so far when `channel` is empty (held for the first one to register
    // when none has). False when the payload is not a JSON object.
    bool enqueuePush(const std::string& payloadJson, const std::string& channel = {});
    // An in-app message: {"id", "name", "title", "body", "buttons": [{"id", "label",
    // "actions": {...}}], "extras": {...}}.
    bool enqueueInAppMessage(const std::string& messageJson, const std::string& channel = {});
    // The next ad for units whose path contains `unitPart` (native, banner or pre-roll
    // form). `{"noFill": true}` answers that request without an ad.
    bool enqueueAd(const std::string& unitPart, const std::string& adJson);
    // The same with an ad fixture of fixtures/ads by name ("sponsored-episode"); false for
    // an unknown name.
    bool enqueueAdFixture(const std::string& unitPart, const std::string& fixture);
    // The deferred deep link the next attribution session answers with.
    void setDeferredDeepLink(const std::string& url);

    std::vector<std::string> channels() const;
    // Ids of ads whose impression / click was pinged, in order.
    std::vector<std::string> impressions() const;
    std::vector<std::string> clicks() const;

private:
    struct Channel {
        std::deque<std::string> pending;  // encoded delivery entries
    };
    std::string nextAdJson(const std::string& unitPath, const std::string& kind);
    std::string takePending(const std::string& channel);
    void deliver(const std::string& entry, const std::string& channel);

    std::string base_;
    std::string sponsoredAd_, partnerAd_, bannerAd_, prerollAd_, consentMessage_;
    // Every JSON ad fixture by name (file name without ".json").
    std::map<std::string, std::string> adFixtures_;
    // The music store's answers by file name, and the terms that do not get the hit.
    std::map<std::string, std::string> musicStore_;
    std::map<std::string, std::string> musicStoreTerms_;  // lower-case term -> file name
    std::string prerollClip_;
    std::map<std::string, std::string> creatives_;  // file name -> PNG bytes

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Channel> channels_;
    std::deque<std::string> backlog_;  // for the first channel to register
    std::vector<std::pair<std::string, std::string>> queuedAds_;
    std::string deferredDeepLink_;
    std::vector<std::string> impressions_, clicks_;
    std::uint64_t nextId_ = 1;
};

}  // namespace devbackend
