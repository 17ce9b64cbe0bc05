/*
 * Picks the address to fetch from: the explicit setting, then two environment variables, where one
 * that is set but empty counts as unset.
 */
#include "services/RemoteConfigSettings.h"

#include <cstdlib>

namespace services {

std::string RemoteConfigSettings::resolvedFetchURL() const {
    if (!fetchURL.empty()) return fetchURL;
    if (const char* url = std::getenv("TUNORA_REMOTE_CONFIG_URL"); url && *url) return url;
    if (const char* base = std::getenv("TUNORA_BACKEND_URL"); base && *base) {
        // Trailing slashes are stripped so the joined path has exactly one.
        std::string url = base;
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url + "/remote-config";
    }
    return {};
}

}  // namespace services
