// Attribution and the push provider's channel: the attribution client is started once per
// process, its partner sharing follows consent; its events are not gated.
#include <cctype>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsHelperState.h"
#include "services/Adjust.h"
#include "services/Airship.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {
namespace {

using foundation::Value;

foundation::UserDefaults& tnrAnalyticsHelperAttributionDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

}  // namespace

// An options dictionary, when set, replaces the bundle's "Adjust" entry completely; the two are
// never merged. Only text values survive the copy, so {"AdjustAppToken": "abc", "x": 5} yields
// just the token. A missing or non-dictionary source gives an empty dictionary, so callers can
// index the result without checking. Nothing is cached: each call reads the source again.
Value TNRAnalyticsHelper::adjustAppDict() {
    const Value dict = options_.adjustAppDict
                           ? *options_.adjustAppDict
                           : foundation::Bundle::mainBundle().objectForInfoDictionaryKey("Adjust");
    Value result = Value::dictionary();
    if (const auto* d = dict.ifDictionary())
        for (const auto& [key, value] : *d)
            if (value.isString()) result.set(key, value);
    return result;
}

// Created on first use under the state mutex, so concurrent first callers share one delegate. The
// mutex is not recursive: don't call this while holding it.
std::shared_ptr<TNRAdjustDelegate> TNRAnalyticsHelper::adjustDelegate() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->adjustDelegate) state_->adjustDelegate = std::make_shared<TNRAdjustDelegate>();
    return state_->adjustDelegate;
}

// Can be called again after each consent change. The refusal path returns before call_once, so the
// flag stays unused and a later allowed call can still start the client. Once the configuration
// has run, even if it stopped early for want of a token, later calls do nothing.
void TNRAnalyticsHelper::startAdjustOnce() {
    // A listener who refused the attribution vendor gives it nothing: the client stays
    // unstarted until an answer allows it.
    if (cmpActive() &&
        !tnrAnalyticsHelperAttributionDefaults().boolForKey("CmpAllowsAdjustSharing")) {
        adjustLog().debug("Adjust not started: consent for attribution missing");
        return;
    }
    std::call_once(state_->adjustOnce,
                   [this] { configureAdjustWithAdjustDelegate(adjustDelegate()); });
}

void TNRAnalyticsHelper::configureAdjustWithAdjustDelegate(
    std::shared_ptr<TNRAdjustDelegate> delegate) {
    const Value dict = adjustAppDict();
    if (dict.empty()) return;
    const Value token = dict["AdjustAppToken"];
    // adjustAppDict() has already dropped non-text values, so this catches a dictionary without
    // the key; the empty token below is handled separately so that it gets logged.
    if (!token.isString()) return;
    if (token.string().empty()) {
        adjustLog().debug("No app token for Adjust, skipping Adjust configuration.");
        return;
    }
    services::AdjustConfig config;
    config.appToken = token.string();
    // A debug run is enough for the sandbox, whereas the verbose log level further down needs an
    // actual test device.
    config.environment = isDebugRunOrTestDevice() ? services::AdjustEnvironmentSandbox
                                                  : services::AdjustEnvironmentProduction;
    tnrAnalyticsHelperAttributionDefaults().setObject(Value(config.environment),
                                                      "TNRAdjustEnvironment");
    if (isTestDevice()) config.logLevel = services::AdjustLogLevel::Verbose;
    config.delegate = delegate;
    services::Adjust::appDidLaunch(config);
    // Both after the start: the client drops what it is given before.
    configureAdjustThirdPartySharing();
    sendStoredPushTokenToAdjust();
    adjustLog().debug("Adjust configured");
}

// A token that arrived before the start would otherwise never reach attribution.
void TNRAnalyticsHelper::sendStoredPushTokenToAdjust() {
    // The stored token is hex text, two digits per byte: "0aff" becomes the bytes 10 and 255.
    // Missing, empty or odd-length text sends nothing.
    const auto hex = tnrAnalyticsHelperAttributionDefaults().stringForKey("pushTokenString");
    if (!hex || hex->empty() || hex->size() % 2) return;
    foundation::Data token;
    for (std::size_t i = 0; i < hex->size(); i += 2) {
        // The cast matters because std::isxdigit is undefined for negative char values.
        const int hi = std::isxdigit(static_cast<unsigned char>((*hex)[i])) ? 1 : 0;
        const int lo = std::isxdigit(static_cast<unsigned char>((*hex)[i + 1])) ? 1 : 0;
        // Both digits are checked before std::stoi, which would throw on "zz" and quietly read
        // "5g" as 5. One bad pair abandons the whole token, so a truncated one is never sent.
        if (!hi || !lo) return;
        token.push_back(static_cast<std::uint8_t>(std::stoi(hex->substr(i, 2), nullptr, 16)));
    }
    services::Adjust::setDeviceToken(token);
}

void TNRAnalyticsHelper::configureAdjustThirdPartySharing() {
    // Without an active consent platform sharing is on; with one, a stored number other than 0
    // turns it on. The log line tells the cases apart: "true" means no platform, "1" or "0" is the
    // stored answer.
    const bool enabled =
        cmpActive()
            ? tnrAnalyticsHelperAttributionDefaults().integerForKey("CmpAllowsAdjustSharing") != 0
            : true;
    adjustLog().debug(std::string("Configuring Adjust with 3rd Party Sharing value ") +
                      (cmpActive() ? (enabled ? "1" : "0") : "true"));
    services::Adjust::trackThirdPartySharing(services::AdjustThirdPartySharing{enabled});
}

void TNRAnalyticsHelper::trackAdjustEventAudioStart() {
    const Value token = adjustAppDict()["audiostart"];
    // A build whose dictionary has no token for this event sends nothing and logs nothing; the
    // station and podcast variants behave the same way.
    if (token.isString()) trackAdjustEventWithToken(token.string());
}
void TNRAnalyticsHelper::trackAdjustEventAudioStartStation() {
    const Value token = adjustAppDict()["audiostart_station"];
    if (token.isString()) trackAdjustEventWithToken(token.string());
}
void TNRAnalyticsHelper::trackAdjustEventAudioStartPodcast() {
    const Value token = adjustAppDict()["audiostart_podcast"];
    if (token.isString()) trackAdjustEventWithToken(token.string());
}

void TNRAnalyticsHelper::trackAdjustEventWithToken(std::string_view token) {
    services::Adjust::trackEvent(services::AdjustEvent(std::string(token)));
    adjustLog().debug("Tracked event token " + std::string(token));
}

// --- push provider ---

void TNRAnalyticsHelper::trackAirshipString(std::string_view value, std::string_view attribute) {
    if (!services::Airship::isFlying()) {
        statsLog().debug("PushProvider: " + std::string(attribute) + " not sent (no take-off)");
        return;
    }
    // The lambda holds value and attribute by reference, so it relies on editAttributes running it
    // before this call returns.
    services::Airship::shared().channel().editAttributes(
        [&](services::AttributesEditor& editor) { editor.setString(value, attribute); });
}

void TNRAnalyticsHelper::trackAirshipNumber(long long number, std::string_view attribute) {
    if (!services::Airship::isFlying()) {
        statsLog().debug("PushProvider: " + std::string(attribute) + " not sent (no take-off)");
        return;
    }
    services::Airship::shared().channel().editAttributes([&](services::AttributesEditor& editor) {
        // A double holds whole numbers exactly only up to 2^53; larger ones may be rounded.
        editor.setNumber(static_cast<double>(number), attribute);
    });
}

std::vector<std::string> TNRAnalyticsHelper::selectedInterestsArray() {
    std::vector<std::string> ids;
    const Value stored =
        tnrAnalyticsHelperAttributionDefaults().arrayForKey("TNRSelectedInterestsIds");
    for (const auto& v : stored.arrayValue()) {
        // The ids collected so far are dropped too, so callers see either the complete selection
        // or an empty one.
        if (!v.isString()) return {};  // anything but an array of texts counts as none
        ids.push_back(v.string());
    }
    return ids;
}

Value TNRAnalyticsHelper::selectedInterestsDict() {
    const auto ids = selectedInterestsArray();
    if (ids.empty()) return Value::dictionary();
    std::string joined;
    // The comma goes in front of every id once there is text: "12" and "7" give "12,7", with no
    // trailing separator.
    for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
    return Value::dictionary({{"interest", Value(joined)}});
}

void TNRAnalyticsHelper::trackAirshipUserInterests() {
    if (!TNRAppDelegate::sharedInstance().cmpAllowsPushProvider()) return;
    if (!services::Airship::isFlying()) return;
    // An empty selection is still passed on as an empty tag list, not skipped, unlike in
    // selectedInterestsDict().
    const auto ids = selectedInterestsArray();
    services::Airship::shared().channel().editTagGroups(
        [&](services::TagGroupsEditor& editor) { editor.setTags(ids, "user_interests"); });
}

}  // namespace tunora
