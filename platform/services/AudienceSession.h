#pragma once
// The audience-measurement clients, older and newer generation: a default session per
// generation, started once per launch, that records view and audio events and sends them
// in batches to the measurement collector. Events logged before the start are kept (a
// bounded number) and sent once the session starts.
#include <string>
#include <string_view>

#include "services/AudienceEvent.h"
#include "services/CallLog.h"

namespace services {

enum class AudienceGeneration { Legacy, NextGen };

struct AudienceSessionConfiguration {
    std::string offerIdentifier;
    // The data endpoint; empty means $TUNORA_BACKEND_URL + "/collect/audience".
    std::string baseURL;
    std::string hybridIdentifier;  // unused by this application: empty
    std::string customerData;      // likewise
};

class AudienceSession {
public:
    static AudienceSession& defaultSession(AudienceGeneration generation);

    // The older client: offer id and privacy type (1 is the "lin" type).
    void start(std::string_view offerIdentifier, int privacyType);
    // The newer client.
    void start(const AudienceSessionConfiguration& configuration);
    bool isStarted() const;

    void logEvent(const AudienceEvent& event);
    // Sends the recorded events now (otherwise after `batchSize` events or `sendInterval`).
    void sendLoggedEvents();
    // Forgets the events not sent yet (the listener refused this measurement).
    void discardLoggedEvents();

    void setBatchSize(std::size_t size);
    void setSendInterval(double seconds);
    void setRequestTimeout(double seconds);

    CallLog& callLog();
    void resetForTesting();

    struct State;

private:
    explicit AudienceSession(AudienceGeneration generation);
    State* state_;
};

}  // namespace services
