#pragma once
// The backend environment (production or beta) and the addresses and credentials of the
// three faces of the directory backend. Every address and credential is a setting: the
// environment wins, then the standard user defaults, then the built-in development value.
#include <optional>
#include <string>
#include <string_view>

namespace tunora {

class TNRAPI {
public:
    TNRAPI() = delete;

    // User-defaults keys.
    static constexpr const char* kAPIModeKey = "TNRAPIMode";
    static constexpr const char* kProductionBaseKey = "TNRAPIProductionBaseURL";
    static constexpr const char* kBetaBaseKey = "TNRAPIBetaBaseURL";
    static constexpr const char* kMockBaseKey = "TNRAPIMockBaseURL";
    static constexpr const char* kCatalogueBaseKey = "TNRAPICatalogueBaseURL";
    static constexpr const char* kCatalogueApiKeyKey = "TNRAPICatalogueApiKey";
    static constexpr const char* kMockTokenKey = "TNRAPIMockToken";
    // Environment: the development backend's base, used for the current API, the mock
    // server and the catalogue API alike.
    static constexpr const char* kBackendURLEnv = "TUNORA_BACKEND_URL";
    static constexpr const char* kCatalogueApiKeyEnv = "TUNORA_CATALOGUE_API_KEY";
    static constexpr const char* kMockTokenEnv = "TUNORA_MOCK_TOKEN";

    // 0 production, 1 beta.
    static long long APIMode();
    static void setAPIMode(long long mode);
    // "Radio Beta" for 1, "Production" otherwise.
    static std::string currentAPIMode();
    // The per-country catalogue base ("https://api.<host>/") of the cached mode; nothing
    // when the mode is neither 0 nor 1.
    static std::optional<std::string> apiUrlForKey(std::optional<std::string_view> key);

    // Bases of the current REST API and of the mock server, each ending in "/".
    static std::string productionBaseURL();
    static std::string betaBaseURL();
    static std::string mockBaseURL();
    // Host names of the two current-API bases (what marks a request as an API call).
    static std::string productionHost();
    static std::string betaHost();

    static std::string catalogueApiKey();
    static std::string mockServerToken();

    // Forgets the cached mode and its loaded flag (tests).
    static void resetForTesting();
};

}  // namespace tunora
