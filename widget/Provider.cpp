/*
 * Supplies the home widget with timelines of a single entry dated now. The placeholder and
 * snapshot calls wrap details that PlayableDetail provides for them, while the timeline call loads
 * the current item and may ask the network for a station's title before completing. A flag in the
 * shared defaults suite decides whether that request is skipped.
 */
#include "widget/Provider.h"

#include "foundation/UserDefaults.h"
#include "widget/PlayableDetail.h"

namespace tunora::widget {

namespace {

extension::TimelineEntryPtr entryFor(const PlayableDetail& detail) {
    auto entry = std::make_shared<SimpleEntry>();
    entry->date = foundation::Date::now();
    entry->episode = detail;
    return entry;
}

extension::Timeline oneEntry(const PlayableDetail& detail) {
    return {{entryFor(detail)}, extension::TimelineReloadPolicy::atEnd()};
}

}  // namespace

extension::TimelineEntryPtr Provider::placeholder(const extension::TimelineProviderContext&) {
    return entryFor(PlayableDetail::placeholder());
}

void Provider::getSnapshot(const extension::TimelineProviderContext&,
                           std::function<void(extension::TimelineEntryPtr)> completion) {
    completion(entryFor(PlayableDetail::snapshotDetail()));
}

void Provider::getTimeline(const extension::TimelineProviderContext&,
                           std::function<void(extension::Timeline)> completion) {
    auto suite = foundation::UserDefaults::suite(kAppGroupSuite);
    if (suite) suite->synchronize();
    const bool appProvidedTitle = suite && suite->boolForKey(kAppProvidedTitleKey);
    PlayableDetail detail = PlayableDetail::loadCurrent();
    // Without a suite the flag counts as false, so a radio item is then fetched.
    if (!detail.isRadio || appProvidedTitle) {
        completion(oneEntry(detail));
    } else {
        // A failed request still completes the timeline, with the stored item.
        networkManager_->fetchNowPlayingTitle(
            detail.playableId, [detail, completion](std::optional<std::string> title) mutable {
                if (title) detail.title = *title;
                completion(oneEntry(detail));
            });
    }
    // The flag covers one timeline: it was read above and is cleared here, possibly before the
    // request answers.
    if (suite) suite->setBool(false, kAppProvidedTitleKey);
}

}  // namespace tunora::widget
