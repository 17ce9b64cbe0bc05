// The test-device logs and the debug badge. Each log is updated under the defaults' own
// lock (read, change and write as one step), so records written at once from several
// threads never overwrite each other.
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsHelperState.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {

using foundation::Value;

// The logs come in two shapes. Firebase events, failed display ads and failed prerolls are flat
// lists; audience events, ad tags and server problems are dictionaries of lists, grouped by
// "ivwSystem", "adType" and "problemType". A reader has to expect the shape that the
// appendRecord() call for that key produces.
constexpr const char* kFirebaseEvents = "TNRTestDeviceTrackedFirebaseEvents";
constexpr const char* kIvwEvents = "TNRTestDeviceTrackedIvwEvents";
constexpr const char* kAdTags = "TNRTestDeviceTrackedRequestedAdTags";
constexpr const char* kServerProblems = "TNRTestDeviceTrackedServerProblems";
constexpr const char* kFailedDisplayAds = "TNRTestDeviceTrackedFailedDisplayAds";
constexpr const char* kFailedPrerollAds = "TNRTestDeviceTrackedFailedPrerollAds";
// Written when the logs are reset and not among the keys removed there, so it marks the beginning
// of the current logs.
constexpr const char* kLoggingStartDate = "TNRTestDeviceLoggingStartDate";

foundation::UserDefaults& tnrAnalyticsHelperDiagnosticsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

Value utcNow() {
    return Value(Formatter::timezoneUTCinISO8601format(foundation::Clock::current().now()));
}

// The key followed by "?" for a missing value.
Value orPlaceholder(const std::optional<std::string>& value, const char* key) {
    // Only a missing value is replaced; empty text is kept as it is. The result is text either
    // way, which the type checks in the detail methods depend on.
    return Value(value ? *value : std::string(key) + "?");
}

Value orNotAvailable(const std::optional<std::string>& value) {
    // Unlike orPlaceholder(), this treats empty text as missing as well.
    return Value(value && !value->empty() ? *value : std::string("n/a"));
}

// For console lines only; the stored records use the placeholders above instead.
std::string show(const std::optional<std::string>& value) { return value.value_or("(null)"); }

}  // namespace

// Adds one record to the log under key. With an empty groupKey the log is a flat list. Otherwise
// the record's own value for groupKey picks the list: a "banner" record and then a "promo" record
// give {"banner": [first], "promo": [second]}. A stored value of the wrong type is replaced by a
// fresh container rather than causing a failure.
void TNRAnalyticsHelper::appendRecord(std::string_view key, std::string_view groupKey,
                                      Value record) {
    // Stamped before the update takes the defaults' lock, so with several threads the list order
    // can differ slightly from the order of the times. A "UTC_time" already in the record is
    // overwritten.
    record.set("UTC_time", utcNow());
    tnrAnalyticsHelperDiagnosticsDefaults().updateValueForKey(key, [&](const Value& old) {
        if (groupKey.empty()) {
            Value list = old.isArray() ? old : Value::array();
            list.append(record);
            return list;
        }
        Value groups = old.isDictionary() ? old : Value::dictionary();
        const std::string group = record[groupKey].stringValue();
        // A group seen for the first time, or one that holds something other than a list, starts
        // as an empty list.
        Value list = groups[group].isArray() ? groups[group] : Value::array();
        list.append(record);
        groups.set(group, list);
        return groups;
    });
}

void TNRAnalyticsHelper::logTrackedFirebaseEventName(std::string_view name,
                                                     const Value& parameters) {
    if (!isDebugRunOrTestDevice()) return;
    Value record = parameters.isDictionary() ? parameters : Value::dictionary();
    // Set after the parameters are copied, so a parameter that is itself called "event_name" gives
    // way to the real name. Parameters that are not a dictionary are dropped and the name is
    // recorded alone.
    record.set("event_name", Value(name));
    appendRecord(kFirebaseEvents, {}, std::move(record));
}

// The debug line is written on every device; the test-device check comes later, in
// logRequestedIVWDetails(). A missing system becomes the text "ivwSystem?", passes the type check
// there and ends up in a group of that name instead of being lost.
void TNRAnalyticsHelper::logTrackedIVW(std::optional<std::string> ivwSystem,
                                       std::optional<std::string> ivwCode,
                                       std::optional<std::string> eventType) {
    statsLog().debug("IVW-Stats: Tracking " + show(ivwSystem) + " " + show(ivwCode) + " " +
                     show(eventType));
    logRequestedIVWDetails(Value::dictionary({{"ivwSystem", orPlaceholder(ivwSystem, "ivwSystem")},
                                              {"eventType", orPlaceholder(eventType, "eventType")},
                                              {"ivwCode", orPlaceholder(ivwCode, "ivwCode")}}));
}

void TNRAnalyticsHelper::logRequestedIVWDetails(const Value& details) {
    // The system names the group, so details without it as text have no place in the log and are
    // dropped.
    if (!isDebugRunOrTestDevice() || !details["ivwSystem"].isString()) return;
    appendRecord(kIvwEvents, "ivwSystem", details);
}

// Common path of the ad-tag methods below, which differ only in the type they pass. That type
// becomes the group in the ad log, so changing one of those literals moves its records to a new
// group.
void TNRAnalyticsHelper::logRequestedAdTag(std::optional<std::string> adTag,
                                           std::optional<std::string> adType,
                                           std::optional<std::string> screenName) {
    statsLog().debug("Ad-Stats: Requesting " + show(adTag) + " " + show(adType) + " " +
                     show(screenName));
    logRequestedAdDetails(
        Value::dictionary({{"adTag", orPlaceholder(adTag, "adTag")},
                           {"adType", orPlaceholder(adType, "adType")},
                           {"screenName", orPlaceholder(screenName, "screenName")}}));
}

void TNRAnalyticsHelper::logRequestedAdDetails(const Value& details) {
    // The same rule as for audience events: without a text "adType" there is no group to file the
    // record under.
    if (!isDebugRunOrTestDevice() || !details["adType"].isString()) return;
    appendRecord(kAdTags, "adType", details);
}

void TNRAnalyticsHelper::logRequestedBannerAdTag(std::optional<std::string> adTag,
                                                 std::optional<std::string> screenName) {
    logRequestedAdTag(std::move(adTag), "banner", std::move(screenName));
}
// Partner tags are filed under "promo", not "partner"; look for them there in the log.
void TNRAnalyticsHelper::logRequestedPartnerAdTag(std::optional<std::string> adTag,
                                                  std::optional<std::string> screenName) {
    logRequestedAdTag(std::move(adTag), "promo", std::move(screenName));
}
void TNRAnalyticsHelper::logRequestedSponsoredAdTag(std::optional<std::string> adTag,
                                                    std::optional<std::string> screenName) {
    logRequestedAdTag(std::move(adTag), "sponsored", std::move(screenName));
}
void TNRAnalyticsHelper::logRequestedPrerollAdTag(std::optional<std::string> adTag,
                                                  std::optional<std::string> screenName) {
    logRequestedAdTag(std::move(adTag), "preroll", std::move(screenName));
}
void TNRAnalyticsHelper::logRequestedInterstitialAdTag(std::optional<std::string> adTag,
                                                       std::optional<std::string> screenName) {
    logRequestedAdTag(std::move(adTag), "interstitial", std::move(screenName));
}

void TNRAnalyticsHelper::logRequestedPrebidConfigId(std::optional<std::string> configId,
                                                    std::optional<std::string> adunitId,
                                                    std::optional<std::string> width,
                                                    std::optional<std::string> height,
                                                    std::optional<std::string> screenName,
                                                    std::optional<std::string> result) {
    // Goes straight to the details method because a prebid request has more fields than an ad tag.
    // It shares the ad log under its own group "prebid" but writes no "Ad-Stats" debug line.
    logRequestedAdDetails(Value::dictionary({
        {"adType", Value("prebid")},
        {"configId", orPlaceholder(configId, "configId")},
        {"adunitId", orPlaceholder(adunitId, "adunitId")},
        {"width", orPlaceholder(width, "width")},
        {"height", orPlaceholder(height, "height")},
        {"screenName", orPlaceholder(screenName, "screenName")},
        {"result", orPlaceholder(result, "result")},
    }));
}

void TNRAnalyticsHelper::logFailedBannerAdUnitID(std::optional<std::string> adUnitId,
                                                 std::optional<std::string> screenName) {
    // Checked before anything else, so an ordinary device gets neither the console line nor the
    // record, unlike with ad requests, where the line is always written.
    if (!isDebugRunOrTestDevice()) return;
    generalLog().debug("Failed Banner Ad " + show(adUnitId) + " on " + show(screenName));
    appendRecord(kFailedDisplayAds, {},
                 Value::dictionary({{"bannerAdUnitID", orQuestionMark(adUnitId)},
                                    {"screen", orNotAvailable(screenName)}}));
}

void TNRAnalyticsHelper::logPrerollErrorCode(long long code, long long type,
                                             std::optional<std::string> message,
                                             std::optional<std::string> creativeId,
                                             std::optional<std::string> adId,
                                             std::optional<std::string> traffickingParameters,
                                             std::optional<std::string> adSystem) {
    if (!isDebugRunOrTestDevice()) return;
    generalLog().debug("Preroll error IMAAdError code " + std::to_string(code) +
                       " IMAAdError type " + std::to_string(type) + " IMAAdError message " +
                       show(message) + " creativeId " + show(creativeId) + " adId " + show(adId) +
                       " traffickingParameters " + show(traffickingParameters) + " adSystem " +
                       show(adSystem));
    // Replaces only a missing value, so an id that came as empty text stays visible as empty. The
    // trafficking parameters use orNotAvailable() instead, where empty text also turns into "n/a".
    auto present = [](const std::optional<std::string>& v) {
        return Value(v ? *v : std::string("n/a"));
    };
    appendRecord(kFailedPrerollAds, {},
                 Value::dictionary({
                     {"creativeId", present(creativeId)},
                     {"adId", present(adId)},
                     {"adSystem", present(adSystem)},
                     {"traffickingParameters", orNotAvailable(traffickingParameters)},
                     {"IMAAdError Code", Value(code)},
                     {"IMAAdError Type", Value(type)},
                     {"IMAAdError Message", Value(message.value_or(""))},
                 }));
}

// Every field is turned into text first, so the record always has a usable "problemType"; a
// missing one is grouped under "problemType?".
void TNRAnalyticsHelper::logServerProblemType(std::optional<std::string> problemType,
                                              std::optional<std::string> description,
                                              std::optional<std::string> url) {
    logServerProblemDetails(
        Value::dictionary({{"problemType", orPlaceholder(problemType, "problemType")},
                           {"description", orPlaceholder(description, "description")},
                           {"url", orPlaceholder(url, "url")}}));
}

void TNRAnalyticsHelper::logServerProblemDetails(const Value& details) {
    if (!isDebugRunOrTestDevice()) return;
    // The append runs on ivwQueue, in line with the audience events, and copies the details
    // because the caller's value may be gone by then. The record's time is therefore that of the
    // append, not of the report.
    ivwQueue().addOperation([this, details] {
        if (details["problemType"].isString())
            appendRecord(kServerProblems, "problemType", details);
    });
    // Raised right away, without waiting for the queued append, and also for details whose
    // "problemType" is not text and which leave no record.
    increaseDebugBadgeCount();
}

void TNRAnalyticsHelper::logServerDuplicatesInSearchPagingDescription(std::string_view description,
                                                                      std::string_view url) {
    // The literal is the group name in the server-problem log, as in the four methods that follow.
    // Rewording it would split old and new records into two groups.
    logServerProblemType("Duplicate results in search paging", std::string(description),
                         std::string(url));
}
void TNRAnalyticsHelper::logServerImageOver1MBDescription(std::string_view description,
                                                          std::string_view url) {
    logServerProblemType("Images > 1 MB", std::string(description), std::string(url));
}
void TNRAnalyticsHelper::logServerImageOver100KBDescription(std::string_view description,
                                                            std::string_view url) {
    logServerProblemType("Images > 100 KB", std::string(description), std::string(url));
}
void TNRAnalyticsHelper::logServerCountProblemDescription(std::string_view description,
                                                          std::string_view url) {
    logServerProblemType("Too few items", std::string(description), std::string(url));
}
void TNRAnalyticsHelper::logServerAttributeMissingDescription(std::string_view description,
                                                              std::string_view url) {
    logServerProblemType("Attribute missing", std::string(description), std::string(url));
}

// Raises the stored count and then shows it on the registered buttons. The update returns the new
// value, which is turned into text at once: a stored 3 becomes 4 and the buttons get "4". The
// count rises even when no button is registered.
void TNRAnalyticsHelper::increaseDebugBadgeCount() {
    // Counted as one step under the defaults' lock: concurrent problems are all counted.
    const Value count = tnrAnalyticsHelperDiagnosticsDefaults().updateValueForKey(
        "TNRDebugBadgeValue", [](const Value& old) { return Value(old.integerValue() + 1); });
    foundation::dispatch::mainAsync([this, life = std::weak_ptr<int>(state_->life),
                                     text = std::to_string(count.integerValue())] {
        // The block can run after the helper's state is gone. The weak life token is tested before
        // the first use of this or state_, so a late block ends here without touching either.
        if (life.expired()) return;
        std::vector<std::shared_ptr<TNRDebugBadgeTarget>> buttons;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Buttons are held weakly, so a closed screen's button simply fails to lock and is
            // skipped. The strong copies keep the others alive until their badge is set.
            for (const auto& b : state_->debugBarButtons)
                if (auto held = b.lock()) buttons.push_back(held);
        }
        // Done after the mutex is released: a button that calls back into a method taking the same
        // mutex, such as adjustDelegate(), would otherwise deadlock.
        for (const auto& button : buttons) button->setBadgeValue(text);
    });
}

// Starts a new logging period on a debug run or test device: the start date is set to now and the
// six logs are removed. appendRecord() creates each log again with its next record, so no empty
// containers are needed.
void TNRAnalyticsHelper::resetTestDeviceTrackingLogs() {
    if (!isDebugRunOrTestDevice()) return;
    tnrAnalyticsHelperDiagnosticsDefaults().setObject(Value(foundation::Clock::current().now()),
                                                      kLoggingStartDate);
    // A new log key has to be added to this list, or its records will survive a reset. The badge
    // count is kept under a separate key and is not changed here.
    for (const char* key : {kFirebaseEvents, kIvwEvents, kAdTags, kServerProblems,
                            kFailedDisplayAds, kFailedPrerollAds})
        tnrAnalyticsHelperDiagnosticsDefaults().removeObjectForKey(key);
}

}  // namespace tunora
