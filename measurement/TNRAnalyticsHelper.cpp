#include "measurement/TNRAnalyticsHelper.h"

#include <mutex>

#include "foundation/Log.h"

namespace tunora {
namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

std::mutex gMutex;
std::shared_ptr<TNRAnalyticsHelper> gInstance;

}  // namespace

TNRAnalyticsHelper& TNRAnalyticsHelper::sharedInstance() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) gInstance = std::make_shared<TNRAnalyticsHelper>();
    return *gInstance;
}

void TNRAnalyticsHelper::setSharedInstanceForTesting(std::shared_ptr<TNRAnalyticsHelper> instance) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = std::move(instance);
}

void TNRAnalyticsHelper::trackAirshipNumber(long long number, std::string_view attribute) {
    generalLog().debug("PushProvider: " + std::string(attribute) + " = " + std::to_string(number) +
                       " not sent (no push provider yet)");
}

void TNRAnalyticsHelper::trackAirshipString(std::string_view value, std::string_view attribute) {
    generalLog().debug("PushProvider: " + std::string(attribute) + " = " + std::string(value) +
                       " not sent (no push provider yet)");
}

}  // namespace tunora
