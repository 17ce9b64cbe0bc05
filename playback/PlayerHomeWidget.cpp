// The home widget's feed: what the player has loaded, written to the app group.
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "playback/Player.h"
#include "playback/WidgetContentLoader.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRLinkRules.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"

namespace tunora {
namespace {
using foundation::Value;

// Builds one dictionary describing the loaded episode or station and stores it, with a logo where
// there is one, in defaults shared with the home widget, then asks the widget to reload. Values
// are read from the managed objects on the main context and given fallbacks, so text fields hold
// strings and date fields hold dates even when the store has none. An item without an id leaves
// the previous entry in place.
Value playerHomeWidgetText(const Value& v) { return v.isString() ? v : Value(std::string()); }
Value dateOrNow(const Value& v, foundation::Date now) { return v.isDate() ? v : Value(now); }
}  // namespace

void Player::updateHomeWidget() {
    auto& app = TNRAppDelegate::sharedInstance();
    auto suite = app.sharedDefaults();
    // Without the shared defaults there is nowhere to write, so the widget is not reloaded either.
    if (!suite) return;
    suite->setBool(true, AppProvidedTitleKey);
    const bool podcast = isPlayingPodcast();
    // The widget's tap opens this base as a link: only the brand's web addresses are taken
    // as links, so a backend elsewhere (the development backend) gives the brand's base.
    std::string baseWebURL = app.baseWebURL();
    // An address that does not parse or has no host is replaced as well, not just one on a foreign
    // host.
    const auto base = foundation::URL::fromString(baseWebURL);
    if (!base || !base->host() || !TNRLinkRules::isBrandHost(*base->host()))
        baseWebURL = TNRLinkRules::brandWebBase();
    const foundation::Date now = foundation::Clock::current().now();
    // Stays nil unless a block below fills it; the check after both branches relies on that.
    Value item;
    // Runs the block to its end before returning, which lets the blocks write to item and logo by
    // reference.
    auto read = [&](const std::function<void()>& block) {
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->performAndWait(block);
        else
            block();
    };
    if (podcast) {
        if (!episodeMO_) return;
        read([&] {
            const auto& e = *episodeMO_;
            const Value id = e.valueForKey("id");
            // Leaves only the block, not the function; item is still nil afterwards.
            if (!id.isString() || id.string().empty()) return;
            // Durations are stored as text ("3723" or "01:02:03").
            const double duration = static_cast<double>(
                Formatter::totalSecondsForDurationString(e.valueForKey("duration").stringValue())
                    .value_or(0));
            // A position that is not a number becomes 0. The duration above is in seconds, so
            // "01:02:03" gives 3600 + 120 + 3 = 3723.
            const Value position = e.valueForKey("lastPlayedPosition");
            item = Value::dictionary({
                {"id", id},
                {"isRadio", false},
                {"baseWebURL", baseWebURL},
                {"parentId", playerHomeWidgetText(e.valueForKey("parentId"))},
                {"contentDescription", playerHomeWidgetText(e.valueForKey("contentDescription"))},
                {"duration", duration},
                {"streamURL", playerHomeWidgetText(e.valueForKey("streamURL"))},
                {"title", playerHomeWidgetText(e.valueForKey("title"))},
                {"name", playerHomeWidgetText(e.valueForKey("title"))},
                {"published", dateOrNow(e.valueForKey("published"), now)},
                {"lastPlayed", dateOrNow(e.valueForKey("lastPlayed"), now)},
                {"lastPlayedPosition", position.isNumber() ? position : Value(0LL)},
                {"hiddenInRecent", e.valueForKey("hiddenInRecent").boolValue()},
            });
        });
    } else {
        if (!stationMO_) return;
        read([&] {
            const auto& s = *stationMO_;
            const Value subdomain = s.valueForKey("subdomain");
            if (!subdomain.isString() || subdomain.string().empty()) return;
            // A station uses its subdomain as both id and parentId, and the title is the current
            // song while name is the station. Duration and published have no meaning for a live
            // stream and are stored as empty strings, so a reader must not expect a number or date
            // there.
            item = Value::dictionary({
                {"id", subdomain},
                {"isRadio", true},
                {"baseWebURL", baseWebURL},
                {"parentId", subdomain},
                {"contentDescription", playerHomeWidgetText(s.valueForKey("descriptionText"))},
                {"duration", std::string()},
                {"streamURL", currentStreamURL_.value_or("")},
                {"title", currentSongTitle_},
                {"name", playerHomeWidgetText(s.valueForKey("name"))},
                {"published", std::string()},
                {"lastPlayed", dateOrNow(s.valueForKey("lastPlayed"), now)},
                {"lastPlayedPosition", 0LL},
            });
        });
    }
    if (item.isNil()) return;  // nothing identifies the item: the widget keeps the last one
    // The item's logo goes with it: the widget would otherwise show the previous item's logo
    // beside the new title until the store's next export.
    std::optional<foundation::Data> logo;
    // The logo comes from the station object for podcasts too; only the key it is stored under
    // differs.
    if (stationMO_)
        read([&] {
            // The larger logo is preferred; the smaller one is used when the larger is missing or
            // empty.
            for (const char* key : {"logo175x175Data", "logo100x100Data"}) {
                const Value v = stationMO_->valueForKey(key);
                if (v.isData() && !v.data().empty()) {
                    logo = v.data();
                    return;
                }
            }
        });
    // With no logo found, the one stored earlier under this key stays.
    if (logo)
        suite->setObject(Value(std::move(*logo)),
                         podcast ? "recentPodcastLogo" : "recentRadioLogo");
    // Written after the logo and before the reload, so the widget is asked to refresh only once
    // both are in place.
    suite->setObject(item, HomeWidgetItemKey);
    WidgetContentLoader::sharedInstance().reloadWidgetContent();
}

}  // namespace tunora
