#pragma once
// The attribution client's start configuration.
#include <functional>
#include <memory>
#include <string>

namespace services {

class AdjustDelegate;

enum class AdjustLogLevel {
    Verbose = 1,
    Debug = 2,
    Info = 3,
    Warn = 4,
    Error = 5,
    Assert = 6,
    Suppress = 7
};

inline constexpr const char* AdjustEnvironmentSandbox = "sandbox";
inline constexpr const char* AdjustEnvironmentProduction = "production";

struct AdjustConfig {
    std::string appToken;
    std::string environment = AdjustEnvironmentProduction;
    AdjustLogLevel logLevel = AdjustLogLevel::Info;
    // Held weakly: the application delegate owns itself.
    std::weak_ptr<AdjustDelegate> delegate;
    // The attribution service; empty means $TUNORA_BACKEND_URL + "/attribution".
    std::string serviceURL;
    double requestTimeout = 30;
    // Opens a deferred deep link the delegate allowed (the application's URL handling).
    std::function<void(const std::string& url)> openDeeplink;

    bool isValid() const;
};

}  // namespace services
