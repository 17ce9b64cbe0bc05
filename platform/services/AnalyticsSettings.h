#pragma once
// Where the analytics client writes and sends its events.
#include <map>
#include <string>

namespace services {

struct AnalyticsSettings {
    // Folder of the JSON-lines event file; empty means <data home>/analytics.
    std::string dataFolder;
    // The collector the batches go to; empty means $TUNORA_BACKEND_URL + "/collect/analytics",
    // and nothing is sent when neither is set (events are still written to the file).
    std::string collectorURL;
    std::size_t batchSize = 20;
    double flushInterval = 30;  // seconds between timed sends of a partial batch
    double requestTimeout = 30;
    // Events held while the collector cannot be reached; the oldest go first beyond this.
    std::size_t maxPending = 500;
    // With a consent platform in use: until the installation's first setConsent, events wait
    // in memory (at most maxPending) and leave with that answer applied, or are dropped when
    // it denies analytics storage. The last statuses set are kept in the data folder and
    // apply from configure on in later runs.
    bool waitForConsent = false;
    // Consent-mode statuses until setConsent: the real client treats every type as granted
    // unless the application declares other defaults.
    std::map<std::string, std::string> defaultConsent{{"analytics_storage", "granted"},
                                                      {"ad_storage", "granted"},
                                                      {"ad_user_data", "granted"},
                                                      {"ad_personalization", "granted"}};
};

}  // namespace services
