/*
 * Keeps one process-wide attribution state and posts JSON packages to the service, noting calls
 * and their outcomes in a call log. The start stores the configuration, fixes the service address
 * and posts a session; the answer brings the device identifier, which later packages then carry.
 * Calls made before the start are logged with a reason and dropped, not queued for later. Answers
 * come back through callbacks that look the state up again and tell the delegate, if it still
 * exists. No lock guards the state, so calls and answers have to share one thread.
 */
#include "services/Adjust.h"

#include <cstdio>
#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "services/TrackingManager.h"
#include "services/internal/ServiceHTTP.h"

namespace services {
namespace {

const foundation::Logger& adjustLog() {
    static const foundation::Logger log("com.tunora.services", "Attribution");
    return log;
}

struct AdjustState {
    bool started = false;
    AdjustConfig config;
    std::string url;
    std::string adid;
    // Stays -1 until the start has read the tracking status.
    int lastAttStatus = -1;
    CallLog log;
};

// Allocated once and never freed, so a late callback still finds it while the process is ending.
AdjustState& adjustState() {
    static AdjustState* s = new AdjustState;
    return *s;
}

// Returns null once the application has released its delegate, so callers test the result. Holding
// the returned pointer keeps the delegate alive during the callback.
std::shared_ptr<AdjustDelegate> delegate() { return adjustState().config.delegate.lock(); }

// The service's own text wins over the given message, and a missing "adid" falls back to the one
// kept from the session. With an empty body and the message "timeout", the result has the message
// "timeout", the kept adid and no event token.
AdjustResponseData responseData(const foundation::Value& body, std::string message) {
    AdjustResponseData data;
    data.message = body["message"].isString() ? body["message"].string() : std::move(message);
    data.adid = body["adid"].isString() ? body["adid"].string() : adjustState().adid;
    data.eventToken = body["event_token"].isString() ? body["event_token"].string().str() : "";
    data.jsonResponse = body;
    return data;
}

// Lower levels are more talkative: Verbose (1) and Debug (2) pass, the default Info (3) does not.
bool verbose() { return adjustState().config.logLevel <= AdjustLogLevel::Debug; }

// Every package carries the app token, the environment and the device identifier known so far.
void post(std::string_view path, foundation::Value body,
          std::function<void(foundation::Result<internal::ServiceAnswer>)> done) {
    AdjustState& s = adjustState();
    // The body came in by value, so these additions never reach the caller's copy.
    body.set("app_token", s.config.appToken);
    body.set("environment", s.config.environment);
    // Before the first answered session there is no identifier, and the key is left out instead of
    // being sent empty.
    if (!s.adid.empty()) body.set("adid", s.adid);
    internal::sendJSON("POST", s.url + std::string(path), body, s.config.requestTimeout,
                       std::move(done));
}

// Only an answer with a non-empty "adid" counts as a tracked session. The delegate hears of the
// session first, then of the attribution, then of a deferred link.
void handleSession(foundation::Result<internal::ServiceAnswer> answer) {
    AdjustState& s = adjustState();
    auto d = delegate();
    if (!answer) {
        s.log.record("sessionFailed",
                     foundation::Value::dictionary({{"error", answer.error().description()}}));
        adjustLog().info("Session not tracked: " + answer.error().description());
        if (d) d->adjustSessionTrackingFailed(responseData({}, answer.error().description()));
        return;
    }
    const foundation::Value& body = answer->body;
    // The request itself went through here, so the delegate gets the raw answer along with the
    // failure.
    if (!body["adid"].isString() || body["adid"].string().empty()) {
        s.log.record("sessionFailed",
                     foundation::Value::dictionary({{"error", "answer without adid"}}));
        if (d) d->adjustSessionTrackingFailed(responseData(body, "Answer without adid"));
        return;
    }
    // Stored before any callback runs, so a delegate that asks for the identifier or tracks an
    // event already has it.
    s.adid = body["adid"].string();
    s.log.record("sessionSucceeded",
                 foundation::Value::dictionary({{"adid", redactedIdentifier(s.adid)}}));
    if (verbose()) adjustLog().info("Session tracked, adid " + redactedIdentifier(s.adid));
    if (d) d->adjustSessionTrackingSucceeded(responseData(body, "Session tracked"));
    if (body["attribution"].isDictionary()) {
        s.log.record("attributionChanged");
        if (d) d->adjustAttributionChanged(body["attribution"]);
    }
    if (body["deeplink"].isString() && !body["deeplink"].string().empty()) {
        const std::string link = body["deeplink"].string();
        // Without a delegate nobody can refuse the link, so it counts as allowed. The log entry
        // holds that decision; opening also needs the application's openDeeplink function.
        const bool open = d ? d->adjustDeeplinkResponse(link) : true;
        s.log.record("deferredDeeplink",
                     foundation::Value::dictionary({{"url", link}, {"open", open}}));
        if (open && s.config.openDeeplink) s.config.openDeeplink(link);
    }
}

}  // namespace

// The identifier appears only in redacted form, which makes the text fit for logs. The event part
// is left out for sessions, whose token is empty.
std::string AdjustResponseData::description() const {
    return "message: " + message + ", adid: " + redactedIdentifier(adid) +
           (eventToken.empty() ? "" : ", event: " + eventToken);
}

// The environment has to match one of the two constants exactly: "production" passes, "Production"
// does not.
bool AdjustConfig::isValid() const {
    return !appToken.empty() &&
           (environment == AdjustEnvironmentSandbox || environment == AdjustEnvironmentProduction);
}

void Adjust::appDidLaunch(const AdjustConfig& config) {
    AdjustState& s = adjustState();
    if (s.started) {
        adjustLog().error("Attribution client started twice; ignoring the second start");
        return;
    }
    // A refused configuration leaves the client unstarted, so a later call with a valid one still
    // works.
    if (!config.isValid()) {
        adjustLog().error(
            "Attribution configuration without app token or with an unknown environment");
        s.log.record("appDidLaunch", foundation::Value::dictionary({{"rejected", true}}));
        return;
    }
    s.started = true;
    s.config = config;
    const std::string base = internal::backendBaseURL();
    // A configured address wins over the backend setting. Paths such as "/session" are appended
    // directly, so the address should not end in a slash.
    s.url = !config.serviceURL.empty() ? config.serviceURL
            : base.empty()             ? std::string()
                                       : base + "/attribution";
    s.log.record("appDidLaunch",
                 foundation::Value::dictionary({{"environment", config.environment},
                                                {"logLevel", static_cast<int>(config.logLevel)}}));
    // This reading is the baseline that checkForNewAttStatus() compares with later.
    s.lastAttStatus = static_cast<int>(TrackingManager::trackingAuthorizationStatus());
    // Comes last because post() reads the address and the configuration set above.
    post("/session", foundation::Value::dictionary({{"att_status", s.lastAttStatus}}),
         handleSession);
}

bool Adjust::isStarted() { return adjustState().started; }

void Adjust::trackEvent(const AdjustEvent& event) {
    AdjustState& s = adjustState();
    // "not started" takes precedence in the log when the token is empty as well.
    if (!s.started || event.eventToken.empty()) {
        s.log.record("trackEvent", foundation::Value::dictionary(
                                       {{"token", event.eventToken},
                                        {"dropped", s.started ? "no token" : "not started"}}));
        return;
    }
    s.log.record("trackEvent", foundation::Value::dictionary({{"token", event.eventToken}}));
    // The token is captured by value, since the caller's event may be gone when the answer
    // arrives.
    post("/event", foundation::Value::dictionary({{"event_token", event.eventToken}}),
         [token = event.eventToken](foundation::Result<internal::ServiceAnswer> answer) {
             AdjustState& st = adjustState();
             auto d = delegate();
             // A delivered answer counts as success only if it has a text "message"; otherwise the
             // event is reported as failed.
             if (answer && answer->body["message"].isString()) {
                 st.log.record("eventSucceeded", foundation::Value::dictionary({{"token", token}}));
                 if (d)
                     d->adjustEventTrackingSucceeded(responseData(answer->body, "Event tracked"));
             } else {
                 const std::string why =
                     answer ? "answer without message" : answer.error().description();
                 st.log.record("eventFailed",
                               foundation::Value::dictionary({{"token", token}, {"error", why}}));
                 // Built from an empty body, so the event token has to be filled in from the
                 // capture.
                 auto data = responseData({}, why);
                 data.eventToken = token;
                 if (d) d->adjustEventTrackingFailed(data);
             }
         });
}

void Adjust::trackThirdPartySharing(const AdjustThirdPartySharing& sharing) {
    AdjustState& s = adjustState();
    // An unset choice is written as an explicit null, which keeps it distinct from false in both
    // the log and the package.
    foundation::Value args = foundation::Value::dictionary(
        {{"enabled", sharing.isEnabled ? foundation::Value(*sharing.isEnabled)
                                       : foundation::Value::jsonNull()}});
    if (!s.started) {
        args.set("dropped", "not started");
        s.log.record("trackThirdPartySharing", args);
        return;
    }
    s.log.record("trackThirdPartySharing", args);
    post("/third_party_sharing", args, [](foundation::Result<internal::ServiceAnswer> answer) {
        if (!answer)
            adjustLog().info("Partner sharing not delivered: " + answer.error().description());
    });
}

// Writes each byte as two lowercase hex digits, so the bytes 10 and 255 become "0aff". The buffer
// holds the two digits and the terminating zero. The log gets a redacted token, the package the
// full one.
void Adjust::setDeviceToken(const foundation::Data& token) {
    AdjustState& s = adjustState();
    std::string hex;
    for (auto b : token) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    foundation::Value args = foundation::Value::dictionary({{"token", redactedIdentifier(hex)}});
    if (!s.started || hex.empty()) {
        args.set("dropped", s.started ? "empty token" : "not started");
        s.log.record("setDeviceToken", args);
        return;
    }
    s.log.record("setDeviceToken", args);
    post("/push_token", foundation::Value::dictionary({{"push_token", hex}}),
         [](foundation::Result<internal::ServiceAnswer> answer) {
             if (!answer)
                 adjustLog().info("Push token not delivered: " + answer.error().description());
         });
}

// Each call logs the status it read, but only a started client with a changed status posts it.
void Adjust::checkForNewAttStatus() {
    AdjustState& s = adjustState();
    const int status = static_cast<int>(TrackingManager::trackingAuthorizationStatus());
    s.log.record("checkForNewAttStatus", foundation::Value::dictionary({{"status", status}}));
    if (!s.started || status == s.lastAttStatus) return;
    // Updated before posting, so another call with the same status does not send it twice while
    // the request is running.
    s.lastAttStatus = status;
    post("/att_status", foundation::Value::dictionary({{"att_status", status}}),
         [](foundation::Result<internal::ServiceAnswer> answer) {
             if (!answer)
                 adjustLog().info("Tracking status not delivered: " + answer.error().description());
         });
}

std::string Adjust::adid() { return adjustState().adid; }
// Empty before the start, although a default configuration already names production.
std::string Adjust::environment() {
    return adjustState().started ? adjustState().config.environment : std::string();
}
CallLog& Adjust::callLog() { return adjustState().log; }

// Brings back the values from before the start, so appDidLaunch() accepts a configuration again.
void Adjust::resetForTesting() {
    AdjustState& s = adjustState();
    s.started = false;
    s.config = {};
    s.url.clear();
    s.adid.clear();
    s.lastAttStatus = -1;
    s.log.clear();
}

}  // namespace services
