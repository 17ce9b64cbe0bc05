/*
 * Decodes the remote onboarding value strictly into a record, then copies that record into public
 * properties and user defaults. A small reader goes through each JSON object and gathers type
 * errors in one flag, so a decoder can read its fields in a row and check the flag at the end. The
 * record is decoded once per object and falls back to a disabled one when the value is unusable.
 * The lookups by screen name bypass the record and read the current remote value on each call, so
 * they can differ from it after a remote update.
 */
#include "onboarding/OnboardingConfig.h"

#include <array>
#include <utility>

#include "backend/RemoteConfigIngest.h"
#include "foundation/JSON.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "onboarding/OnboardingLog.h"
#include "services/RemoteConfig.h"
#include "services/RemoteConfigValue.h"
#include "toolkit/AppFeedback.h"
#include "ui/AlertController.h"

namespace tunora {

using foundation::Value;
using onboarding_log::defaults;
using onboarding_log::log;

namespace {

// Both tables are searched in both directions, and the texts must match exactly. A screen type
// without a row here would be refused by decodeScreen, and with it the whole value.
constexpr std::array<std::pair<OnboardingScreenType, std::string_view>, 4> kScreenTypes{{
    {OnboardingScreenType::values, "values"},
    {OnboardingScreenType::interests, "interests"},
    {OnboardingScreenType::location, "location"},
    {OnboardingScreenType::notifications, "notifications"},
}};
constexpr std::array<std::pair<OnboardingValuesSlideType, std::string_view>, 4> kSlideTypes{{
    {OnboardingValuesSlideType::home, "home"},
    {OnboardingValuesSlideType::bus, "bus"},
    {OnboardingValuesSlideType::car, "car"},
    {OnboardingValuesSlideType::couch, "couch"},
}};

// One field of a JSON object by the rules of the format: absent (missing or null), present
// with the right type, or wrong (the whole value is then invalid).
struct Reader {
    // Held by reference: the JSON object must outlive the reader.
    const Value& object;
    // Goes from true to false and never back, so it has to be tested after the last field has been
    // read.
    bool ok = true;

    const Value* field(std::string_view key) const {
        const Value& v = object[key];
        return v.isNil() ? nullptr : &v;
    }
    // An empty result has two meanings, told apart only by `ok`. With "skip": null the result is
    // empty and `ok` stays true; with "skip": 5 the result is empty too, but `ok` becomes false
    // and the caller must drop the object.
    template <typename T, typename F>
    std::optional<T> optional(std::string_view key, F&& convert) {
        const Value* v = field(key);
        if (!v) return std::nullopt;
        std::optional<T> out = convert(*v);
        if (!out) ok = false;
        return out;
    }
    std::optional<std::string> text(std::string_view key) {
        return optional<std::string>(key, asText);
    }
    std::optional<long long> integer(std::string_view key) {
        return optional<long long>(key, [](const Value& v) -> std::optional<long long> {
            if (!v.isInteger()) return std::nullopt;
            return v.integerValue();
        });
    }
    std::optional<bool> boolean(std::string_view key) {
        return optional<bool>(key, [](const Value& v) -> std::optional<bool> {
            if (!v.isBool()) return std::nullopt;
            return v.boolValue();
        });
    }
    // One item that is not a string spoils the whole list. An empty array gives an empty vector,
    // which is not the same as a missing key.
    std::optional<std::vector<std::string>> texts(std::string_view key) {
        return optional<std::vector<std::string>>(
            key, [](const Value& v) -> std::optional<std::vector<std::string>> {
                if (!v.isArray()) return std::nullopt;
                std::vector<std::string> out;
                out.reserve(v.count());
                for (const auto& item : v.arrayValue()) {
                    if (!item.isString()) return std::nullopt;
                    out.push_back(item.stringValue());
                }
                return out;
            });
    }
    // A failing element fails the list, and the failure climbs from there. A tag with cluster 3
    // makes decodeTag return none, which marks "tags" as wrong, so decodeScreen returns none,
    // "screens" is wrong in turn and decode() gives no record at all.
    template <typename T, typename F>
    std::optional<std::vector<T>> objects(std::string_view key, F&& decodeOne) {
        return optional<std::vector<T>>(key, [&](const Value& v) -> std::optional<std::vector<T>> {
            if (!v.isArray()) return std::nullopt;
            std::vector<T> out;
            out.reserve(v.count());
            for (const auto& item : v.arrayValue()) {
                auto one = decodeOne(item);
                if (!one) return std::nullopt;
                out.push_back(std::move(*one));
            }
            return out;
        });
    }
    static std::optional<std::string> asText(const Value& v) {
        if (!v.isString()) return std::nullopt;
        return v.stringValue();
    }
};

std::optional<OnboardingConfig::ValueSlide> decodeSlide(const Value& json) {
    if (!json.isDictionary()) return std::nullopt;
    Reader r{json};
    OnboardingConfig::ValueSlide slide;
    // The id may be absent, but an unknown one rejects the slide. An id of the wrong type skips
    // this block and is caught by the `ok` test below.
    if (auto id = r.text("id")) {
        slide.id = slideTypeFromRaw(*id);
        if (!slide.id) return std::nullopt;
    }
    slide.description = r.text("description");
    if (!r.ok) return std::nullopt;
    return slide;
}

std::optional<OnboardingConfig::ScreenStruct> decodeScreen(const Value& json) {
    if (!json.isDictionary()) return std::nullopt;
    Reader r{json};
    OnboardingConfig::ScreenStruct s;
    const auto id = r.text("id");
    // The id is the one required key of a screen; missing, null and wrongly typed ids all end
    // here.
    if (!id) return std::nullopt;
    const auto type = screenTypeFromRaw(*id);
    if (!type) return std::nullopt;
    s.id = *type;
    s.minSelectCount = r.integer("minSelectCount");
    s.maxSelectCount = r.integer("maxSelectCount");
    s.minStationDiscoverLists = r.integer("minStationDiscoverLists");
    s.minPodcastDiscoverLists = r.integer("minPodcastDiscoverLists");
    s.headline = r.text("headline");
    s.description = r.text("description");
    s.cta = r.text("cta");
    s.skip = r.text("skip");
    s.enabled = r.boolean("enabled");
    s.tags = r.objects<OnboardingConfig::Tag>("tags", OnboardingConfig::decodeTag);
    s.tagClusterNames = r.texts("tagClusterNames");
    s.pagingIntervalSeconds = r.integer("pagingIntervalSeconds");
    s.slides = r.objects<OnboardingConfig::ValueSlide>("slides", decodeSlide);
    if (!r.ok) return std::nullopt;
    return s;
}

Value textsValue(const std::vector<std::string>& texts) {
    Value out = Value::array();
    for (const auto& t : texts) out.append(Value(t));
    return out;
}

// Guards the pointer only, not the object behind it. References handed out by shared() outlive the
// lock, so after setSharedForTesting() an earlier one is valid only while something else still
// owns the old instance.
std::mutex gSharedMutex;
std::shared_ptr<OnboardingConfig> gShared;

}  // namespace

std::string_view rawValue(OnboardingScreenType type) {
    for (const auto& [t, raw] : kScreenTypes)
        if (t == type) return raw;
    return {};
}

std::optional<OnboardingScreenType> screenTypeFromRaw(std::string_view raw) {
    for (const auto& [t, r] : kScreenTypes)
        if (r == raw) return t;
    return std::nullopt;
}

std::string_view rawValue(OnboardingValuesSlideType type) {
    for (const auto& [t, raw] : kSlideTypes)
        if (t == type) return raw;
    return {};
}

std::optional<OnboardingValuesSlideType> slideTypeFromRaw(std::string_view raw) {
    for (const auto& [t, r] : kSlideTypes)
        if (r == raw) return t;
    return std::nullopt;
}

// --- the records ---

std::optional<OnboardingConfig::Tag> OnboardingConfig::decodeTag(const Value& json) {
    if (!json.isDictionary()) return std::nullopt;
    Reader r{json};
    Tag tag;
    const auto name = r.text("name");
    if (!name) return std::nullopt;
    tag.name = *name;
    tag.id = r.text("id");
    tag.categories = r.texts("categories");
    tag.cities = r.texts("cities");
    tag.countries = r.texts("countries");
    tag.genres = r.texts("genres");
    tag.languages = r.texts("languages");
    tag.topics = r.texts("topics");
    if (auto cluster = r.integer("cluster")) {
        // The range is tested before the cast because only 0, 1 and 2 are enumerators; -1 or 3
        // rejects the tag.
        if (*cluster < 0 || *cluster > 2) return std::nullopt;
        tag.cluster = static_cast<OnboardingInterestsCluster>(*cluster);
    }
    if (!r.ok) return std::nullopt;
    return tag;
}

// Writes the same keys that decodeTag reads and leaves out absent fields, so a tag survives the
// trip through user defaults unchanged. A key renamed on one side must be renamed on the other.
Value OnboardingConfig::Tag::encoded() const {
    Value out = Value::dictionary();
    out.set("name", Value(name));
    if (id) out.set("id", Value(*id));
    const std::pair<const char*, const std::optional<std::vector<std::string>>*> lists[] = {
        {"categories", &categories}, {"cities", &cities},       {"countries", &countries},
        {"genres", &genres},         {"languages", &languages}, {"topics", &topics},
    };
    for (const auto& [key, list] : lists)
        if (*list) out.set(key, textsValue(**list));
    if (cluster) out.set("cluster", Value(static_cast<long long>(*cluster)));
    return out;
}

std::optional<OnboardingConfig::OnboardingStruct> OnboardingConfig::decode(const Value& json) {
    if (!json.isDictionary()) return std::nullopt;
    Reader r{json};
    OnboardingStruct record;
    // The switch is required, while "screens" may be missing; the record then has no screen
    // entries and saveOnboardingConfig() uses its defaults.
    const auto enabled = r.boolean("enabled");
    if (!enabled) return std::nullopt;
    record.enabled = *enabled;
    record.screens = r.objects<ScreenStruct>("screens", decodeScreen);
    if (!r.ok) return std::nullopt;
    return record;
}

// The pointer leads into this record's own vector, so it is valid only as long as the record lives
// and its screens are not changed.
const OnboardingConfig::ScreenStruct* OnboardingConfig::OnboardingStruct::screen(
    OnboardingScreenType type) const {
    if (!screens) return nullptr;
    for (const auto& s : *screens)
        if (s.id == type) return &s;
    return nullptr;
}

// --- the object ---

OnboardingConfig& OnboardingConfig::shared() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    if (!gShared) gShared = std::make_shared<OnboardingConfig>();
    return *gShared;
}

void OnboardingConfig::setSharedForTesting(std::shared_ptr<OnboardingConfig> instance) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    gShared = std::move(instance);
}

OnboardingConfig::OnboardingConfig() = default;

// Save callbacks still under way test this flag on the main thread before they touch the object.
OnboardingConfig::~OnboardingConfig() { *alive_ = false; }

// After the first call the record is not assigned again, so the returned reference holds for the
// life of the object. Nothing inside the lambda may call this method on the same object, because
// std::call_once would then wait for itself.
const OnboardingConfig::OnboardingStruct& OnboardingConfig::onboardingStruct() {
    // Screens read on main while the first apply may come from the service's queue: one
    // decode, and every reader waits for it.
    std::call_once(decoded_, [this] {
        ++decodeCount_;
        // Kept in a named local so that `text`, which may refer into it, stays valid through the
        // parsing.
        const auto value =
            RemoteConfigIngest::sharedInstance().remoteConfig().configValueForKey(kRemoteKey);
        const std::string& text = value.stringValue();
        log().debug("onboarding string: " + text);
        std::optional<OnboardingStruct> record;
        // Text that does not parse and JSON that breaks a rule of the format both leave `record`
        // empty. The message below therefore also appears for well-formed JSON, for example one
        // with an unknown screen id.
        if (auto parsed = foundation::json::parse(std::string_view(text))) record = decode(*parsed);
        if (record) {
            record_ = std::move(*record);
            return;
        }
        log().error("Remote Config Onboarding is not valid JSON");
        if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) {
            auto alert = ui::AlertController::create(
                std::string("No Onboarding available"),
                std::string("Remote Config Onboarding is not valid JSON"),
                ui::AlertControllerStyle::Alert);
            alert->addAction(ui::AlertAction::create("Yes, i will fix remote config",
                                                     ui::AlertActionStyle::Default));
            AppFeedback::sharedInstance().presentAlertController(alert);
        }
        // The fallback is switched off and has no screens, so saveOnboardingConfig() stores only
        // the main switch for it.
        record_ = OnboardingStruct{false, std::vector<ScreenStruct>{}};
    });
    return record_;
}

void OnboardingConfig::saveOnboardingConfig() {
    const OnboardingStruct& record = onboardingStruct();
    auto& d = defaults();
    onboardingEnabled = record.enabled;
    d.setBool(record.enabled, kEnabledKey);
    // Only the main switch has been written by now. The other properties and keys keep what they
    // held, so stored counts and screen switches mean something only while kEnabledKey is true.
    if (!record.enabled) return;

    // Values: only an entry changes the values properties.
    bool valuesEnabled = false;
    if (const ScreenStruct* values = record.screen(OnboardingScreenType::values)) {
        valuesScreenHeadline = values->headline.value_or("");
        valuesScreenDescription = values->description.value_or("");
        valuesScreenCta = values->cta.value_or("");
        // Once there is a values entry the property is engaged, with an empty vector when the
        // entry has no slides.
        valuesSlides = values->slides.value_or(std::vector<ValueSlide>{});
        valuesPagingIntervalSeconds = values->pagingIntervalSeconds;
        valuesEnabled = values->enabled.value_or(false);
    }
    // The other three: a missing entry gives empty texts, no switch and the default counts.
    const ScreenStruct none{};
    const ScreenStruct* interests = record.screen(OnboardingScreenType::interests);
    const ScreenStruct* notifications = record.screen(OnboardingScreenType::notifications);
    const ScreenStruct* location = record.screen(OnboardingScreenType::location);
    const ScreenStruct& i = interests ? *interests : none;
    const ScreenStruct& n = notifications ? *notifications : none;
    const ScreenStruct& l = location ? *location : none;
    interestScreenHeadline = i.headline.value_or("");
    interestScreenDescription = i.description.value_or("");
    interestScreenCta = i.cta.value_or("");
    interestScreenSkip = i.skip.value_or("");
    notificationsScreenHeadline = n.headline.value_or("");
    notificationsScreenDescription = n.description.value_or("");
    notificationsScreenCta = n.cta.value_or("");
    notificationsScreenSkip = n.skip.value_or("");
    locationScreenHeadline = l.headline.value_or("");
    locationScreenDescription = l.description.value_or("");
    locationScreenCta = l.cta.value_or("");
    locationScreenSkip = l.skip.value_or("");
    // Each count falls back on its own: an entry with only "minSelectCount": 3 gives a minimum of
    // 3 and a maximum of 5.
    minSelectCount = i.minSelectCount.value_or(5);
    maxSelectCount = i.maxSelectCount.value_or(5);
    minRadioDiscoverLists = i.minStationDiscoverLists.value_or(3);
    minPodcastDiscoverLists = i.minPodcastDiscoverLists.value_or(3);

    // Keeps three states apart: on, off and not stated. Removing the key for the last one also
    // stops a switch stored by an earlier run from living on.
    const auto flag = [&d](const std::optional<bool>& value, const char* key) {
        if (value)
            d.setBool(*value, key);
        else
            d.removeObjectForKey(key);
    };
    // Unlike the three optional switches, this one is written every time, as false when the entry
    // or its switch is missing.
    d.setBool(valuesEnabled, kValuesEnabledKey);
    flag(interests ? i.enabled : std::nullopt, kInterestsEnabledKey);
    d.setInteger(minSelectCount, kMinSelectCountKey);
    d.setInteger(maxSelectCount, kMaxSelectCountKey);
    d.setInteger(minRadioDiscoverLists, kMinRadioListsKey);
    d.setInteger(minPodcastDiscoverLists, kMinPodcastListsKey);
    flag(location ? l.enabled : std::nullopt, kLocationEnabledKey);
    flag(notifications ? n.enabled : std::nullopt, kNotificationsEnabledKey);

    // The order of the tags matters: updateDiscoverListsWithSelectedTagRows() takes the chosen
    // rows as indexes into this vector, and the stored copy keeps the same order.
    interestTags = i.tags.value_or(std::vector<Tag>{});
    Value encoded = Value::array();
    std::string names;
    for (const auto& tag : interestTags) {
        encoded.append(tag.encoded());
        names += (names.empty() ? "" : ", ") + tag.name;
    }
    const std::string json = foundation::json::write(encoded);
    // Stored as the bytes of the JSON text, which updateDiscoverListsWithSelectedTagRows() parses
    // again when it finds no tags in memory. Without tags an empty array replaces the older copy.
    d.setObject(Value(foundation::Data(json.begin(), json.end())), kInterestTagsDataKey);
    log().debug("interestNames: [" + names + "]");
}

// Works on the raw JSON without the strict decoding, so an entry can be found here even when
// another part of the value made decode() reject it all. The entry is returned by value because
// `json` ends with the call.
Value OnboardingConfig::screenConfigForScreenName(std::string_view name) const {
    const Value json = RemoteConfigIngest::sharedInstance()
                           .remoteConfig()
                           .configValueForKey(kRemoteKey)
                           .JSONValue();
    if (!json.isDictionary()) return Value();
    const Value& screens = json["screens"];
    if (!screens.isArray()) return Value();
    // The type tests come first in the condition, so entries that are not objects or have no text
    // id are passed over.
    for (const auto& entry : screens.arrayValue())
        if (entry.isDictionary() && entry["id"].isString() && entry["id"].string() == name)
            return entry;
    return Value();
}

bool OnboardingConfig::screenEnabledForScreenName(std::string_view name) const {
    const Value entry = screenConfigForScreenName(name);
    const Value& enabled = entry["enabled"];
    // A missing switch, or one that is not a boolean, counts as off.
    return enabled.isBool() && enabled.boolValue();
}

}  // namespace tunora
