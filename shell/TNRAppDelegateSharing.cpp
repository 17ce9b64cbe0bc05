// Sharing a station, podcast or episode: text, link and logo in the share sheet, reported to
// the measurement hub.
#include "backend/TNRAPI.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/RemoteConfig.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TNRSharing.h"
#include "shell/TNRSharingActivityProvider.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "ui/ActivityViewController.h"
#include "ui/Image.h"
#include "ui/PopoverPresentationController.h"
#include "ui/Window.h"

namespace tunora {
using shell_log::generalLog;

std::string TNRAppDelegate::baseWebURL() {
    auto languages = foundation::Bundle::mainBundle().preferredLocalizations();
    std::string language = languages.empty() ? "en" : languages.front();
    // When the separator is absent, find returns npos and substr keeps the whole string. So
    // "de_AT" and "de-AT" both become "de", and "de" stays as it is.
    language = language.substr(0, language.find('_'));
    language = language.substr(0, language.find('-'));
    std::string base = TNRAPI::apiUrlForKey(language).value_or("");
    if (auto at = base.find("api."); at != std::string::npos) base.replace(at, 4, "www.");
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

void TNRAppDelegate::sharePlayable(const std::shared_ptr<store::ManagedObject>& playable,
                                   unsigned kind, const std::shared_ptr<ui::View>& sourceView) {
    // Everything below dereferences the playable, so a null one ends the call before anything is
    // logged or shown.
    if (!playable) return;
    std::vector<TNRSharingActivityProvider> items;
    std::string name;
    // A playable without a name gives no text item. The name then stays empty, but the link and
    // logo are still offered.
    if (auto text = TNRSharing::shareText(*playable, kind)) {
        name = text->name;
        auto provider = TNRSharingActivityProvider::initWithString(text->text);
        provider.setPlayableName(name);
        items.push_back(std::move(provider));
    }
    const bool episode = kind == TNRSharing::kEpisode;
    // Episodes are reported by their own id, stations and podcasts by subdomain. A value that is
    // not a string is reported as no id.
    const auto streamId = playable->valueForKey(episode ? "id" : "subdomain");
    // Logged before the sheet appears, so this counts requests to share, not completed shares.
    TNRAnalyticsHelper::sharedInstance().logShareForStreamId(
        streamId.isString() ? std::optional<std::string>(streamId.string()) : std::nullopt, kind);

    const bool seo =
        services::RemoteConfig::remoteConfig().configValueForKey(TNRSharing::kSeoFlag).boolValue();
    auto link = TNRSharingActivityProvider::initWithURL(
        TNRSharing::shareLink(*playable, kind, baseWebURL(), seo));
    link.setPlayableName(name);
    items.push_back(std::move(link));

    // An episode's logo comes from its parent, reached through the "station" relationship.
    auto station = episode ? playable->objectValueForKey("station") : playable;
    if (station) {
        // Ordered from the largest logo down; the first key that holds data ends the search.
        for (const char* key : {"logo300x300Data", "logo175x175Data", "logo100x100Data"}) {
            const auto data = station->valueForKey(key);
            if (!data.isData() || data.data().empty()) continue;
            if (auto image = ui::Image::decode(data.data())) {
                auto provider = TNRSharingActivityProvider::initWithImage(image.value());
                provider.setPlayableName(name);
                items.push_back(std::move(provider));
            }
            break;
        }
    }
    showSharingActivityWithItems(items, sourceView);
}

void TNRAppDelegate::showSharingActivityWithItems(
    const std::vector<TNRSharingActivityProvider>& items,
    const std::shared_ptr<ui::View>& sourceView) {
    std::vector<ui::ActivityItem> resolved;
    // Items are resolved once, before the sheet exists. itemForActivityType ignores the activity
    // type, so the one passed here does not affect the result. Providers that yield nothing, such
    // as one without a URL, are left out.
    for (const auto& provider : items)
        if (auto item = provider.itemForActivityType(ui::ActivityType::CopyToPasteboard))
            resolved.push_back(std::move(*item));
    auto sheet = ui::ActivityViewController::create(std::move(resolved));
    // Anchored where the sheet is a popover (wide screens); a phone-sized sheet has none.
    if (auto* popover = sourceView ? sheet->popoverPresentationController() : nullptr) {
        popover->setSourceView(sourceView);
        const auto b = sourceView->bounds();
        // A zero-sized rectangle at the view's centre makes the popover point there: bounds of 100
        // by 40 from the origin give the point (50, 20).
        popover->setSourceRect(ui::Rect(b.midX(), b.midY(), 0, 0));
    }
    sheet->setCompletionWithItemsHandler([](std::optional<ui::ActivityType>, bool completed) {
        if (completed) generalLog().debug("sharing via native/system dialog completed!");
    });
    // The queued block holds the delegate weakly, so it does not prolong its life, but holds the
    // sheet strongly, since nothing else here keeps it until it is presented.
    std::weak_ptr<TNRAppDelegate> weak = weak_from_this();
    foundation::dispatch::mainAsync([weak, sheet] {
        auto self = weak.lock();
        if (!self) return;
        // A controller the tabs already present goes first, then the selected tab, and the
        // window's root only when there is no tab controller. If none is found, no sheet is shown.
        ui::ViewController* from = nullptr;
        if (auto tabs = self->tabBarController())
            from = tabs->presentedViewController() ? tabs->presentedViewController()
                                                   : tabs->selectedTabContainer();
        else if (self->window())
            from = self->window()->rootViewController().get();
        if (from) from->presentViewController(sheet, true);
    });
}

}  // namespace tunora
