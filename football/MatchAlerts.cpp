/*
 * Keeps a per-match on/off flag in the user defaults and, separately, one pending notification
 * whose identifier is the match id. Scheduling looks up the stored station, works out the firing
 * time, asks for permission and then adds the request on the main queue; whenever that ends
 * without a pending alert, the flag is switched off. Setting a flag does not schedule anything and
 * cancelling does not clear the flag, so callers must pair the two. After an ingest the pending
 * requests are compared with the stored kick-offs and moved or dropped.
 */
#include "football/MatchAlerts.h"

#include "catalogue/EntityManager.h"
#include "foundation/Calendar.h"
#include "foundation/Dictionary.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/CalendarNotificationTrigger.h"
#include "notify/NotificationOptions.h"
#include "notify/NotificationRequest.h"
#include "notify/UserNotificationCenter.h"
#include "store/ManagedObject.h"
#include "store/Predicate.h"
#include "toolkit/UNNotificationAttachmentRadio.h"
#include "ui/Image.h"

namespace tunora {
namespace {

using foundation::Value;

const foundation::Logger& matchAlertsLog() {
    static const foundation::Logger logger("de.tunora.tunora", "MatchNotifications");
    return logger;
}

foundation::UserDefaults& matchAlertsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// Rewrites the whole dictionary with one entry changed, so the other matches keep their flags. Off
// is stored as false, not removed; a stored value that is no dictionary is replaced by a new one.
void setFlag(std::string_view matchId, bool on) {
    Value flags = matchAlertsDefaults().objectForKey(MatchAlerts::kFlagsKey);
    foundation::Dictionary d =
        flags.isDictionary() ? flags.dictionaryValue() : foundation::Dictionary();
    d.insert_or_assign(matchId, Value(on));
    matchAlertsDefaults().setObject(Value(std::move(d)), MatchAlerts::kFlagsKey);
}

struct StationFacts {
    std::string subdomain, name;
    foundation::Date kickOff;
};

// The match station as it is stored; a station that is not there is not made.
std::optional<StationFacts> stationFacts(std::string_view matchId) {
    auto& em = EntityManager::sharedInstance();
    auto station = em.stationWithPredicate(
        store::Predicate::predicateWithFormat("subdomain == %@", {Value(matchId)}),
        em.mainContext());
    if (!station) return std::nullopt;
    const Value subdomain = station->valueForKey("subdomain");
    const Value name = station->valueForKey("name");
    const Value start = station->valueForKey("matchStartDate");
    // An incomplete station counts as missing. The subdomain must not be empty because it becomes
    // the request's identifier; an empty name is accepted.
    if (!subdomain.isString() || subdomain.stringValue().empty() || !name.isString() ||
        !start.isDate())
        return std::nullopt;
    return StationFacts{subdomain.stringValue(), name.stringValue(), start.date()};
}

// Both conditions are needed: the setting alone changes nothing on an ordinary device.
bool beforeMode() {
    return matchAlertsDefaults().stringForKey(MatchAlerts::kTimeModusKey) ==
               MatchAlerts::kTimeModusBefore &&
           TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

// The identifier is the station's subdomain, which the lookup matched against the match id, so
// later calls can find or remove the request by match id. The cover is optional: without the image
// or the attachment the alert is still built.
notify::NotificationRequest alertRequest(const StationFacts& facts, foundation::Date when) {
    notify::NotificationContent content;
    content.title = MatchAlerts::kTitle;
    content.body = facts.name;
    content.categoryIdentifier = MatchAlerts::kCategory;
    content.userInfo = Value::dictionary(
        {{"stationName", Value(facts.subdomain)},
         {"aps", Value::dictionary({{"category", Value(MatchAlerts::kCategory)}})}});
    if (auto cover = ui::Image::named(MatchAlerts::kCoverImage)) {
        if (auto attachment =
                UNNotificationAttachmentRadio::create(foundation::UUID().UUIDString(), *cover))
            content.attachments.push_back(std::move(*attachment));
    }
    // Only the fields from year to second are copied, so any fraction of a second is dropped and
    // the trigger names one single moment; the false below keeps it from repeating.
    const auto c = foundation::Calendar::current().components(when);
    foundation::DateComponents components;
    components.year = c.year;
    components.month = c.month;
    components.day = c.day;
    components.hour = c.hour;
    components.minute = c.minute;
    components.second = c.second;
    return notify::NotificationRequest::requestWithIdentifier(
        facts.subdomain, std::move(content),
        notify::CalendarNotificationTrigger::triggerWithDateMatchingComponents(components, false));
}

}  // namespace

void MatchAlerts::setSubscriptionOnForMatchId(std::string_view matchId) {
    matchAlertsLog().debug("Setting ON " + std::string(matchId));
    setFlag(matchId, true);
}

void MatchAlerts::setSubscriptionOffForMatchId(std::string_view matchId) {
    matchAlertsLog().debug("Switching OFF " + std::string(matchId));
    setFlag(matchId, false);
}

bool MatchAlerts::subscriptionActiveForMatchId(std::string_view matchId) {
    const Value flags = matchAlertsDefaults().objectForKey(kFlagsKey);
    const bool on = flags.isDictionary() && flags[matchId].boolValue();
    matchAlertsLog().debug((on ? "ON " : "OFF ") + std::string(matchId));
    return on;
}

// With a kick-off at 15:30:00, a call at 15:00:00 gives 15:20:00 and a call at 15:25:00.4 gives
// 15:25:01.4, which the trigger cuts to 15:25:01, still ahead. From 15:30:00 on there is no date.
// In the before mode the kick-off is ignored and the result is always 15 seconds after now.
std::optional<foundation::Date> MatchAlerts::triggerDate(foundation::Date kickOff,
                                                         foundation::Date now, bool before) {
    if (before) return now.dateByAddingTimeInterval(kBeforeModeSeconds);
    if (!(kickOff > now)) return std::nullopt;
    const auto lead = kickOff.dateByAddingTimeInterval(-kLeadSeconds);
    // Whole seconds: the trigger matches calendar fields down to the second.
    return lead > now ? lead : now.dateByAddingTimeInterval(1);
}

void MatchAlerts::scheduleBundesligaNotification(std::string matchId,
                                                 std::function<void(bool)> done) {
    // Every outcome passes through here, so a flag cannot stay on after a failed attempt. Success
    // leaves the flag as it is; turning it on is the caller's part.
    auto finish = [matchId, done](bool pending) {
        if (!pending) setSubscriptionOffForMatchId(matchId);
        if (done) done(pending);
    };
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    // The old request goes first, so a failure further down cannot leave an alert for an outdated
    // kick-off behind.
    center.removePendingNotificationRequestsWithIdentifiers({matchId});
    const auto facts = stationFacts(matchId);
    const auto when =
        facts ? triggerDate(facts->kickOff, foundation::Date::now(), beforeMode()) : std::nullopt;
    // Checked before asking, so nobody is asked for permission for a match that gets no alert. On
    // this path done runs before the function returns.
    if (!facts || !when) return finish(false);
    center.requestAuthorizationWithOptions(
        notify::AuthorizationOptionAlert | notify::AuthorizationOptionSound |
            notify::AuthorizationOptionBadge,
        [facts = *facts, matchId, finish](bool granted, std::optional<foundation::Error> error) {
            // The error only decides whether this line is logged; what happens next depends on
            // granted alone.
            if (!error)
                matchAlertsLog().debug("User permission is granted : " + std::to_string(granted));
            foundation::dispatch::mainAsync([facts, matchId, finish, granted] {
                if (!granted) return finish(false);
                // The date is taken now, not at the tap: a person answering the permission
                // question inside the last ten minutes takes longer than the second that
                // "at once" leaves, and a date gone by is never scheduled.
                const auto when = triggerDate(facts.kickOff, foundation::Date::now(), beforeMode());
                if (!when) return finish(false);
                auto& center = notify::UserNotificationCenter::currentNotificationCenter();
                center.addNotificationRequest(alertRequest(facts, *when));
                // The center is asked for the next firing date instead of assuming that the add
                // worked; a request without one counts as not pending and turns the flag off.
                finish(center.nextTriggerDateForRequest(matchId).has_value());
            });
        });
}

void MatchAlerts::cancelPendingBundesligaNotification(std::string_view matchId) {
    notify::UserNotificationCenter::currentNotificationCenter()
        .removePendingNotificationRequestsWithIdentifiers({std::string(matchId)});
}

void MatchAlerts::rescheduleAfterIngest() {
    // The test mode's alerts fire 15 s after the tap; moving them would push them on.
    if (beforeMode()) return;
    auto& center = notify::UserNotificationCenter::currentNotificationCenter();
    for (const auto& request : center.pendingNotificationRequests()) {
        // The center's list can hold other notifications, so both category and title must match
        // before a request is touched.
        if (request.content.categoryIdentifier != kCategory || request.content.title != kTitle)
            continue;
        const std::string id = request.identifier;
        if (!subscriptionActiveForMatchId(id)) continue;
        const auto facts = stationFacts(id);
        const auto when =
            facts ? triggerDate(facts->kickOff, foundation::Date::now(), false) : std::nullopt;
        // The station is gone or incomplete, or its match has started: request and flag are
        // dropped together.
        if (!when) {
            center.removePendingNotificationRequestsWithIdentifiers({id});
            setSubscriptionOffForMatchId(id);
            continue;
        }
        // An unchanged date is left alone. If a kick-off moves from 15:30 to 18:30, the pending
        // 15:20 differs from the new 18:20, and scheduling again removes the old request before
        // adding the new one.
        if (center.nextTriggerDateForRequest(id) != when) scheduleBundesligaNotification(id);
    }
}

}  // namespace tunora
