/*
 * Turns notification requests and categories into property-list dictionaries and rebuilds them
 * from such values. Each encoder and its decoder share the key strings, so a key changed on one
 * side must change on the other, and entries already stored under the old key no longer read back.
 * Optional fields are left out when unset, and the decoders take a missing key as unset. A
 * request's trigger goes through its own pair of helpers, which tell the trigger classes apart by
 * a "kind" string; a trigger that cannot be read makes the whole request unreadable.
 */
#include "notify/internal/NotificationCoding.h"

#include "notify/CalendarNotificationTrigger.h"
#include "notify/TimeIntervalNotificationTrigger.h"

namespace notify::internal {

using foundation::Value;

namespace {

// An unset component writes no key, which keeps it distinct from zero: hour 0 is stored as 0 and
// means midnight, while no hour leaves the hour open.
void putField(Value& v, const char* key, const std::optional<long>& field) {
    if (field) v.set(key, Value(*field));
}

// A value of another type counts as unset, so a damaged component does not reject the trigger.
std::optional<long> getField(const Value& v, const char* key) {
    if (!v[key].isNumber()) return std::nullopt;
    return static_cast<long>(v[key].integerValue());
}

// The concrete class decides "kind" and the fields beside it. A trigger of neither class gets
// "repeats" alone, and decodeTrigger refuses a dictionary without a known kind.
Value encodeTrigger(const NotificationTrigger& t) {
    Value v = Value::dictionary();
    v.set("repeats", Value(t.repeats()));
    if (auto* c = dynamic_cast<const CalendarNotificationTrigger*>(&t)) {
        v.set("kind", Value("calendar"));
        const auto& d = c->dateComponents();
        Value comps = Value::dictionary();
        putField(comps, "year", d.year);
        putField(comps, "month", d.month);
        putField(comps, "day", d.day);
        putField(comps, "hour", d.hour);
        putField(comps, "minute", d.minute);
        putField(comps, "second", d.second);
        putField(comps, "weekday", d.weekday);
        v.set("components", comps);
    } else if (auto* i = dynamic_cast<const TimeIntervalNotificationTrigger*>(&t)) {
        v.set("kind", Value("interval"));
        v.set("interval", Value(i->timeInterval()));
    }
    return v;
}

// Two levels of absence: an empty optional means the trigger is unreadable, while an optional
// holding a null pointer means the request has none. decodeRequest refuses the entry only in the
// first case.
std::optional<NotificationTriggerPtr> decodeTrigger(const Value& v) {
    if (v.isNil()) return NotificationTriggerPtr{};
    const bool repeats = v["repeats"].boolValue();
    if (v["kind"].stringValue() == "calendar") {
        const Value& c = v["components"];
        foundation::DateComponents d;
        d.year = getField(c, "year");
        d.month = getField(c, "month");
        d.day = getField(c, "day");
        d.hour = getField(c, "hour");
        d.minute = getField(c, "minute");
        d.second = getField(c, "second");
        d.weekday = getField(c, "weekday");
        return CalendarNotificationTrigger::triggerWithDateMatchingComponents(d, repeats);
    }
    if (v["kind"].stringValue() == "interval") {
        return TimeIntervalNotificationTrigger::triggerWithTimeInterval(v["interval"].doubleValue(),
                                                                        repeats);
    }
    return std::nullopt;
}

}  // namespace

// A null trigger writes no "trigger" key, which decodeTrigger reads as a request without one.
Value encodeRequest(const NotificationRequest& r) {
    const auto& c = r.content;
    Value content = Value::dictionary();
    content.set("title", Value(c.title));
    content.set("subtitle", Value(c.subtitle));
    content.set("body", Value(c.body));
    if (c.sound) content.set("sound", Value(c.sound->name));
    if (!c.userInfo.isNil()) content.set("userInfo", c.userInfo);
    content.set("threadIdentifier", Value(c.threadIdentifier));
    content.set("categoryIdentifier", Value(c.categoryIdentifier));
    Value attachments = Value::array();
    for (const auto& a : c.attachments) {
        attachments.append(
            Value::dictionary({{"identifier", Value(a.identifier)}, {"path", Value(a.filePath)}}));
    }
    content.set("attachments", attachments);
    if (c.badge) content.set("badge", Value(*c.badge));
    // Only the critical level is written; without the key, decodeRequest leaves the level that a
    // new NotificationContent starts with.
    if (c.interruptionLevel == NotificationInterruptionLevel::Critical)
        content.set("interruptionLevel", Value("critical"));

    Value v = Value::dictionary();
    v.set("identifier", Value(r.identifier));
    v.set("content", content);
    if (r.trigger) v.set("trigger", encodeTrigger(*r.trigger));
    return v;
}

// Only the identifier and the trigger can reject an entry. The content fields are read leniently,
// so a missing title or body is no reason to drop the request.
std::optional<NotificationRequest> decodeRequest(const Value& v) {
    if (!v.isDictionary() || !v["identifier"].isString() || v["identifier"].string().empty())
        return std::nullopt;
    auto trigger = decodeTrigger(v["trigger"]);
    if (!trigger) return std::nullopt;
    NotificationRequest r;
    r.identifier = v["identifier"].string();
    r.trigger = *trigger;
    const Value& c = v["content"];
    r.content.title = c["title"].stringValue();
    r.content.subtitle = c["subtitle"].stringValue();
    r.content.body = c["body"].stringValue();
    if (c["sound"].isString()) r.content.sound = NotificationSound::soundNamed(c["sound"].string());
    r.content.userInfo = c["userInfo"];
    r.content.threadIdentifier = c["threadIdentifier"].stringValue();
    r.content.categoryIdentifier = c["categoryIdentifier"].stringValue();
    for (const auto& a : c["attachments"].arrayValue()) {
        // The braces fill the attachment by position: identifier first, then file path.
        r.content.attachments.push_back({a["identifier"].stringValue(), a["path"].stringValue()});
    }
    // Tested for a number first, so that a missing badge stays unset instead of becoming a badge
    // of 0.
    if (c["badge"].isNumber()) r.content.badge = static_cast<long>(c["badge"].integerValue());
    if (c["interruptionLevel"].stringValue() == "critical")
        r.content.interruptionLevel = NotificationInterruptionLevel::Critical;
    return r;
}

// Option sets are stored as plain numbers, so the bit values of the option constants are part of
// the stored format.
Value encodeCategory(const NotificationCategory& category) {
    Value actions = Value::array();
    for (const auto& a : category.actions) {
        actions.append(Value::dictionary({{"identifier", Value(a.identifier)},
                                          {"title", Value(a.title)},
                                          {"options", Value(a.options)}}));
    }
    Value intents = Value::array();
    for (const auto& i : category.intentIdentifiers) intents.append(Value(i));
    return Value::dictionary({{"identifier", Value(category.identifier)},
                              {"actions", actions},
                              {"intentIdentifiers", intents},
                              {"options", Value(category.options)}});
}

// A category needs only a string identifier; its actions and intents may be missing.
std::optional<NotificationCategory> decodeCategory(const Value& v) {
    if (!v["identifier"].isString()) return std::nullopt;
    NotificationCategory c;
    c.identifier = v["identifier"].string();
    for (const auto& a : v["actions"].arrayValue()) {
        // Filled by position as well: identifier, title, options.
        c.actions.push_back({a["identifier"].stringValue(), a["title"].stringValue(),
                             static_cast<unsigned>(a["options"].integerValue())});
    }
    for (const auto& i : v["intentIdentifiers"].arrayValue())
        c.intentIdentifiers.push_back(i.stringValue());
    c.options = static_cast<unsigned>(v["options"].integerValue());
    return c;
}

}  // namespace notify::internal
