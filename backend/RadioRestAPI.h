#pragma once
// The directory backend's client. Only the requests the catalogue issues are declared so
// far; each logs and does nothing until the backend client is built.
#include <memory>
#include <string>
#include <string_view>

namespace tunora {

class RadioRestAPI {
public:
    static RadioRestAPI& sharedInstance();
    // Replaces the singleton (tests); nullptr restores the default instance.
    static void setSharedInstanceForTesting(std::shared_ptr<RadioRestAPI> instance);

    RadioRestAPI() = default;
    virtual ~RadioRestAPI() = default;

    // Station or podcast details (type 0 radio, 1 podcast).
    virtual void fetchStationForSubdomain(std::string_view subdomain, unsigned type);
    // One episode by id.
    virtual void fetchEpisodeForId(std::string_view episodeId);
};

}  // namespace tunora
