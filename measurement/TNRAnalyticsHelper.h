#pragma once
// The measurement hub. Only the push-provider attribute calls of the catalogue are declared
// so far; they log and do nothing until the measurement subsystem is built.
#include <memory>
#include <string>
#include <string_view>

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
};

}  // namespace tunora
