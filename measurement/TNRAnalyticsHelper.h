#pragma once
// The measurement hub. Only the push-provider attribute calls of the catalogue are declared
// so far; they log and do nothing until the measurement subsystem is built.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace tunora {

class TNRAnalyticsHelper {
public:
    static TNRAnalyticsHelper& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<TNRAnalyticsHelper> instance);

    TNRAnalyticsHelper() = default;
    virtual ~TNRAnalyticsHelper() = default;

    // Number and string attributes of the push provider's channel.
    virtual void trackAirshipNumber(long long number, std::string_view attribute);
    virtual void trackAirshipString(std::string_view value, std::string_view attribute);
    // An episode download added or removed, by the listener (manual) or automatically.
    virtual void logDownloadForEpisodeId(std::string_view episodeId, bool isAdded, bool isManual);

    // The calling-all-stations test mode; off until test modes exist.
    virtual bool isCallingAllStations();
    // Only debug builds answer YES.
    virtual bool isDebugRun();
    virtual bool isDebugRunOrTestDevice();
    // The listener's chosen interests as ad-targeting entries.
    virtual foundation::Value selectedInterestsDict();
    virtual void logServerAttributeMissingDescription(std::string_view description,
                                                      std::string_view url);
    virtual void logServerCountProblemDescription(std::string_view description,
                                                  std::string_view url);
    virtual void logServerDuplicatesInSearchPagingDescription(std::string_view description,
                                                              std::string_view url);
    // Spoken feedback on test devices.
    virtual void speak(std::string_view text, bool forceEnglish, bool regardPreference);
    virtual void logServerImageOver100KBDescription(std::string_view description,
                                                    std::string_view url);
    virtual void logServerImageOver1MBDescription(std::string_view description,
                                                  std::string_view url);
};

}  // namespace tunora
