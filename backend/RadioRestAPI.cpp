#include "backend/RadioRestAPI.h"

#include <mutex>

#include "foundation/Log.h"

namespace tunora {
namespace {

const foundation::Logger& apiLog() {
    static const foundation::Logger log("de.tunora.tunora", "API");
    return log;
}

std::mutex gMutex;
std::shared_ptr<RadioRestAPI> gInstance;

}  // namespace

RadioRestAPI& RadioRestAPI::sharedInstance() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) gInstance = std::make_shared<RadioRestAPI>();
    return *gInstance;
}

void RadioRestAPI::setSharedInstanceForTesting(std::shared_ptr<RadioRestAPI> instance) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = std::move(instance);
}

void RadioRestAPI::fetchStationForSubdomain(std::string_view subdomain, unsigned type) {
    apiLog().debug("API: fetchStationForSubdomain " + std::string(subdomain) + " type " +
                   std::to_string(type) + " not sent (no backend client yet)");
}

void RadioRestAPI::fetchEpisodeForId(std::string_view episodeId) {
    apiLog().debug("API: fetchEpisodeForId " + std::string(episodeId) +
                   " not sent (no backend client yet)");
}

}  // namespace tunora
