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

void TNRAnalyticsHelper::logDownloadForEpisodeId(std::string_view episodeId, bool isAdded,
                                                 bool isManual) {
    generalLog().debug("Download " + std::string(episodeId) + (isAdded ? " added" : " removed") +
                       (isManual ? " by the listener" : " automatically") +
                       " not reported (no measurement yet)");
}

void TNRAnalyticsHelper::trackAirshipString(std::string_view value, std::string_view attribute) {
    generalLog().debug("PushProvider: " + std::string(attribute) + " = " + std::string(value) +
                       " not sent (no push provider yet)");
}

bool TNRAnalyticsHelper::isCallingAllStations() { return false; }

bool TNRAnalyticsHelper::isDebugRun() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

bool TNRAnalyticsHelper::isDebugRunOrTestDevice() { return isDebugRun(); }
foundation::Value TNRAnalyticsHelper::selectedInterestsDict() { return foundation::Value::dictionary(); }

void TNRAnalyticsHelper::logServerAttributeMissingDescription(std::string_view description,
                                                              std::string_view url) {
    generalLog().debug("Server problem: " + std::string(description) + " " + std::string(url));
}

void TNRAnalyticsHelper::logServerCountProblemDescription(std::string_view description,
                                                          std::string_view url) {
    generalLog().debug("Server count problem: " + std::string(description) + " " +
                       std::string(url));
}

void TNRAnalyticsHelper::logServerImageOver100KBDescription(std::string_view description,
                                                            std::string_view url) {
    generalLog().debug("Server image over 100 KB: " + std::string(description) + " " +
                       std::string(url));
}

void TNRAnalyticsHelper::logServerImageOver1MBDescription(std::string_view description,
                                                          std::string_view url) {
    generalLog().debug("Server image over 1 MB: " + std::string(description) + " " +
                       std::string(url));
}

void TNRAnalyticsHelper::speak(std::string_view text, bool, bool) {
    generalLog().debug("Speak: " + std::string(text) + " (no speech yet)");
}

void TNRAnalyticsHelper::logServerDuplicatesInSearchPagingDescription(std::string_view description,
                                                                      std::string_view url) {
    generalLog().debug("Server duplicates: " + std::string(description) + " " + std::string(url));
}

}  // namespace tunora
