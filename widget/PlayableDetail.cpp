/*
 * Turns what the application stored in the app group into the record the home widget shows.
 * loadCurrent synchronizes the suite, asks which widgets are placed, then joins storedMetadata and
 * storedLogo through fromMetadata, which checks the types. An item that cannot be read falls back
 * to the placeholder, and a logo to the default one. The placeholder, the snapshot and the default
 * logo are made on first use and kept for the life of the process.
 */
#include "widget/PlayableDetail.h"

#include <functional>

#include "extension/WidgetCenter.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "widget/WidgetResources.h"

namespace tunora::widget {

using foundation::Value;

namespace {

bool isText(const Value& v) { return v.isString(); }

ui::Image::Ptr defaultLogo() {
    static const ui::Image::Ptr logo = assetImage(kDefaultLogoAsset);
    return logo;
}

}  // namespace

const foundation::Logger& widgetLogger() {
    static const foundation::Logger log("de.tunora.tunora.TunoraVantraWidgetExtension", "General");
    return log;
}

bool PlayableDetail::operator==(const PlayableDetail& o) const {
    return isRadio == o.isRadio && baseWebURL == o.baseWebURL && playableId == o.playableId &&
           parentId == o.parentId && title == o.title && name == o.name && logo == o.logo &&
           lastPlayedPosition == o.lastPlayedPosition && duration == o.duration &&
           lastPlayed.timeIntervalSince1970() == o.lastPlayed.timeIntervalSince1970() &&
           contentDescription == o.contentDescription;
}

// Equal records have equal titles and so equal hashes, as hashed containers need; different
// episodes with one title merely collide.
std::size_t PlayableDetail::hash() const { return std::hash<std::string>{}(title); }

const PlayableDetail& PlayableDetail::placeholder() {
    // Allocated and never freed, so the reference stays good even while other statics are
    // destroyed at exit. lastPlayed keeps the time of the first call.
    static const PlayableDetail* p = [] {
        auto* d = new PlayableDetail();
        d->title = std::string(38, '-');
        d->name = std::string(38, '-');
        d->logo = defaultLogo();
        d->duration = 100.0;
        d->lastPlayed = foundation::Date::now();
        return d;
    }();
    return *p;
}

const PlayableDetail& PlayableDetail::snapshotDetail() {
    static const PlayableDetail* s = new PlayableDetail(loadCurrent());
    return *s;
}

// A stored dictionary is returned unchecked; fromMetadata judges its types. The substitute has to
// carry "duration", because the placeholder is not a station and fromMetadata then requires it.
Value PlayableDetail::storedMetadata(foundation::UserDefaults& suite) {
    Value stored = suite.dictionaryForKey(kPlayableMetaDataKey);
    if (stored.isDictionary()) return stored;
    const auto& p = placeholder();
    // The placeholder's dictionary has no "name": an empty suite shows an empty name.
    Value out = Value::dictionary({{"isRadio", Value(p.isRadio)},
                                   {"baseWebURL", Value(p.baseWebURL)},
                                   {"id", Value(p.playableId)},
                                   {"parentId", Value(p.parentId)},
                                   {"title", Value(p.title)},
                                   {"lastPlayedPosition", Value(p.lastPlayedPosition)},
                                   {"duration", Value(p.duration)},
                                   {"lastPlayed", Value(p.lastPlayed)},
                                   {"contentDescription", Value(p.contentDescription)}});
    // The logo stands for the placeholder's image; records are built with storedLogo.
    out.mutableDictionary().insert_or_assign("logo", Value(kDefaultLogoAsset));
    return out;
}

// The stored item's isRadio picks the logo key. With no item stored, the substitute's false picks
// the podcast key.
ui::Image::Ptr PlayableDetail::storedLogo(foundation::UserDefaults& suite) {
    const bool radio = storedMetadata(suite)["isRadio"].boolValue();
    if (auto data = suite.dataForKey(radio ? kRecentRadioLogoKey : kRecentPodcastLogoKey);
        data && !data->empty()) {
        if (auto image = ui::Image::decode(*data)) return image.value();
        widgetLogger().info("The stored logo is no image; the default logo is shown");
    }
    return defaultLogo();
}

std::optional<PlayableDetail> PlayableDetail::fromMetadata(const Value& item, ui::Image::Ptr logo) {
    const Value& isRadio = item["isRadio"];
    const Value& position = item["lastPlayedPosition"];
    const Value& lastPlayed = item["lastPlayed"];
    if (!isRadio.isNumber() || !isText(item["baseWebURL"]) || !isText(item["id"]) ||
        !isText(item["parentId"]) || !position.isNumber() || !lastPlayed.isDate() ||
        !isText(item["contentDescription"]))
        return std::nullopt;
    // These two may be missing, but a number or other type in them still refuses the whole record.
    for (const char* key : {"title", "name"})
        if (!item[key].isNull() && !isText(item[key])) return std::nullopt;
    PlayableDetail d;
    d.isRadio = isRadio.boolValue();
    d.baseWebURL = item["baseWebURL"].stringValue();
    d.playableId = item["id"].stringValue();
    d.parentId = item["parentId"].stringValue();
    d.title = item["title"].stringValue();
    d.name = item["name"].stringValue();
    d.logo = std::move(logo);
    d.lastPlayedPosition = position.doubleValue();
    // Only an episode needs a duration; a station keeps 0 even when the dictionary holds one.
    if (!d.isRadio) {
        const Value& duration = item["duration"];
        if (!duration.isNumber()) return std::nullopt;
        d.duration = duration.doubleValue();
    }
    d.lastPlayed = lastPlayed.date();
    d.contentDescription = item["contentDescription"].stringValue();
    return d;
}

PlayableDetail PlayableDetail::loadCurrent() {
    auto suite = foundation::UserDefaults::suite(kAppGroupSuite);
    if (!suite) return placeholder();
    suite->synchronize();
    // The answer serves only the usage record and does not affect the item returned. The callback
    // holds suite by value, so that it is still there if the answer comes late.
    extension::WidgetCenter::shared().getCurrentConfigurations(
        [suite](foundation::Result<std::vector<extension::WidgetInfo>> answer) {
            recordWidgetUsage(answer, *suite);
        });
    Value item = storedMetadata(*suite);
    if (auto d = fromMetadata(item, storedLogo(*suite))) return *d;
    widgetLogger().error(
        "The stored item misses a key or holds a wrong type; the placeholder is shown");
    return placeholder();
}

// With base "B/", parent 7 and id 9, a station gives "B/s/7?autoplay=true" and an episode
// "B/p/7/9?autoplay=true". The parts are joined as they are, so baseWebURL has to end in "/".
std::string widgetLink(const PlayableDetail& d) {
    if (d.isRadio) return d.baseWebURL + "s/" + d.parentId + "?autoplay=true";
    return d.baseWebURL + "p/" + d.parentId + "/" + d.playableId + "?autoplay=true";
}

void recordWidgetUsage(const foundation::Result<std::vector<extension::WidgetInfo>>& answer,
                       foundation::UserDefaults& suite) {
    if (!answer) {
        widgetLogger().debug(answer.error().message);
        return;
    }
    widgetLogger().debug("myWidgetCount " + std::to_string(answer->size()));
    // An error or an empty list leaves an earlier date in place, so the key tells when a widget
    // was last seen, not that one is placed now.
    if (!answer->empty()) suite.setObject(Value(foundation::Date::now()), kHomeWidgetUsedKey);
}

}  // namespace tunora::widget
