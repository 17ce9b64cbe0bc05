/*
 * Works out which backend address and credentials to use, looking them up again on each call so
 * that a changed setting takes effect without a restart. Addresses and credentials come from the
 * first non-empty source in a fixed order, ending in a built-in value. The mode is the exception:
 * it is kept in atomics that the methods share. APIMode refreshes it from the user defaults,
 * setAPIMode writes both places, and apiUrlForKey loads it once and then relies on the cached
 * number.
 */
#include "backend/TNRAPI.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "backend/BackendLog.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"

namespace tunora {
namespace {

using namespace backend_log;

// Development values: used only when neither the environment nor the user defaults name
// a backend. The per-country hosts start with "api." (the web address is derived from it).
struct CountryBases {
    const char* key;
    const char* production;
    const char* beta;
};
// Entries must end in "/", because apiUrlForKey returns them unchanged.
constexpr CountryBases kCountryBases[] = {
    {"de", "https://api.tunora.de/", "https://api.beta.tunora.de/"},
    {"da", "https://api.tunora.dk/", "https://api.beta.tunora.dk/"},
    {"es", "https://api.tunora.es/", "https://api.beta.tunora.es/"},
    {"fr", "https://api.tunora.fr/", "https://api.beta.tunora.fr/"},
    {"it", "https://api.tunora.it/", "https://api.beta.tunora.it/"},
    {"pl", "https://api.tunora.pl/", "https://api.beta.tunora.pl/"},
    {"pt", "https://api.tunora.pt/", "https://api.beta.tunora.pt/"},
    {"sv", "https://api.tunora.se/", "https://api.beta.tunora.se/"},
    {"at", "https://api.tunora.at/", "https://api.beta.tunora.at/"},
};
constexpr CountryBases kInternationalBase = {"", "https://api.tunora.net/",
                                             "https://api.beta.tunora.net/"};
constexpr const char* kDefaultProductionBase = "https://prod.radio-api.tunora.net/";
constexpr const char* kDefaultBetaBase = "https://beta.radio-api.tunora.net/";
constexpr const char* kDefaultMockBase = "http://127.0.0.1:8080/";
constexpr const char* kDefaultCatalogueApiKey = "0000000000000000000000000000000000000000";
constexpr const char* kDefaultMockToken = "tnrDevMockToken1";

std::atomic<long long> gCachedMode{0};
std::atomic<bool> gLoaded{false};
std::mutex gLoadMutex;

// A variable that is set but empty counts as unset, so the lookup moves on to the next source.
std::optional<std::string> nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
    return std::nullopt;
}

std::optional<std::string> nonEmptyDefault(const char* key) {
    auto v = foundation::UserDefaults::standardUserDefaults().stringForKey(key);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

std::string withSlash(std::string base) {
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

// The environment's backend, else the user default, else the built-in value.
std::string setting(const char* defaultsKey, const char* builtIn) {
    // One variable overrides all the bases read here, so while it is set the production, beta and
    // mock bases are equal, and so are the two hosts.
    if (auto env = nonEmptyEnv(TNRAPI::kBackendURLEnv)) return withSlash(*env);
    if (auto v = nonEmptyDefault(defaultsKey)) return withSlash(*v);
    return builtIn;
}

std::string hostOf(const std::string& base) {
    auto url = foundation::URL::fromString(base);
    return url ? url->host().value_or("") : std::string();
}

}  // namespace

long long TNRAPI::APIMode() {
    auto stored = foundation::UserDefaults::standardUserDefaults().objectForKey(kAPIModeKey);
    // With nothing stored, the cached mode stays as it was: 0 at start, or the last one set.
    if (!stored.isNull()) gCachedMode = stored.integerValue();
    return gCachedMode;
}

void TNRAPI::setAPIMode(long long mode) {
    gLoaded = true;
    gCachedMode = mode;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(mode, kAPIModeKey);
    defaults.synchronize();
}

// Reads the cache without loading it, so a stored mode shows up here only after APIMode or
// apiUrlForKey has read it.
std::string TNRAPI::currentAPIMode() { return gCachedMode == 1 ? "Radio Beta" : "Production"; }

std::optional<std::string> TNRAPI::apiUrlForKey(std::optional<std::string_view> key) {
    if (!gLoaded) {
        std::lock_guard<std::mutex> lock(gLoadMutex);
        // Checked again under the lock, so threads that waited here don't load a second time. The
        // flag is raised after APIMode has filled the cache; raised earlier, another thread could
        // go on with mode 0.
        if (!gLoaded) {
            const long long mode = APIMode();
            gLoaded = true;
            generalLog().debug("Use API : " + std::to_string(mode));
        }
    }
    const long long mode = gCachedMode;
    // Tested before the overrides, so mode 2 gives nothing even when the environment names a
    // backend.
    if (mode != 0 && mode != 1) return std::nullopt;
    if (auto env = nonEmptyEnv(kBackendURLEnv)) return withSlash(*env);
    if (auto v = nonEmptyDefault(kCatalogueBaseKey)) return withSlash(*v);
    // A missing or unknown key keeps this row. The match is exact: in mode 1 "de" gives the German
    // beta base, while "DE" gives the international one.
    const CountryBases* row = &kInternationalBase;
    if (key) {
        for (const auto& r : kCountryBases)
            if (*key == r.key) row = &r;
    }
    return std::string(mode == 0 ? row->production : row->beta);
}

std::string TNRAPI::productionBaseURL() {
    return setting(kProductionBaseKey, kDefaultProductionBase);
}

std::string TNRAPI::betaBaseURL() { return setting(kBetaBaseKey, kDefaultBetaBase); }

std::string TNRAPI::mockBaseURL() { return setting(kMockBaseKey, kDefaultMockBase); }

std::string TNRAPI::productionHost() { return hostOf(productionBaseURL()); }

std::string TNRAPI::betaHost() { return hostOf(betaBaseURL()); }

std::string TNRAPI::catalogueApiKey() {
    if (auto env = nonEmptyEnv(kCatalogueApiKeyEnv)) return *env;
    return nonEmptyDefault(kCatalogueApiKeyKey).value_or(kDefaultCatalogueApiKey);
}

std::string TNRAPI::mockServerToken() {
    if (auto env = nonEmptyEnv(kMockTokenEnv)) return *env;
    return nonEmptyDefault(kMockTokenKey).value_or(kDefaultMockToken);
}

// The stored mode is left alone, so the next apiUrlForKey reads it again.
void TNRAPI::resetForTesting() {
    gLoaded = false;
    gCachedMode = 0;
}

}  // namespace tunora
