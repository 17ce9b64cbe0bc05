/*
 * Turns a path chosen on the head unit into a play or pause notification. The data source resolves
 * the path to a menu id and a content item, and these lead to a stored object, for episodes
 * together with the list around it. Object and list travel in the notification's info, so the
 * receiver needs no access to the menu tree. The completion is called on both ways out, with no
 * error.
 */
#include "carplay/CarPlayContentDelegate.h"

#include "carplay/CarPlayDataSource.h"
#include "carplay/CarPlayLog.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "playback/PlayerNotifications.h"
#include "store/ManagedObject.h"

namespace tunora {

using foundation::Value;

void CarPlayContentDelegate::playableContentManagerInitiatePlaybackOfContentItemAtIndexPath(
    car::PlayableContentManager& manager, const car::ContentIndexPath& path,
    car::ContentCompletion completion) {
    auto& em = EntityManager::sharedInstance();
    const int id = dataSource_->menuItemIdForIndexPath(path);
    // Building the item has side effects for children of a list: the data source remembers the
    // parent list and may register the item for later updates.
    auto item = dataSource_->contentItemAtIndexPath(path);
    const std::string identifier = item && item->identifier() ? *item->identifier() : std::string();
    CarPlayDataSource::ObjectPtr object;
    CarPlayDataSource::PathList list;
    if (id == CarPlayDataSource::HomeContinueEpisode) {
        object = em.episodeForId(identifier, false, false, false, em.mainContext());
        list.name = foundation::LocalizedString("tnr_continue_listening");
        // The list consists of this one episode, so its predicate matches the id alone.
        list.predicate = PlayingInfo::listPredicate("id = %@", Value::array({identifier}));
        list.sortDescriptors = Value::array({PlayingInfo::sortDescriptor("lastPlayed", false)});
        if (object) list.elements = {object};
    } else if (id == CarPlayDataSource::EpisodeItem) {
        // The episode and the list it was chosen from, both from this path.
        list = dataSource_->listAtIndexPath({path.begin(), path.end() - 1});
        // The list is rebuilt at this moment and may be shorter than the one displayed. For path
        // {0,2,3} element 3 of the downloads is taken; with only three downloads left, the object
        // stays null and nothing is posted.
        if (path.back() < list.elements.size()) object = list.elements[path.back()];
    } else if (!identifier.empty() && identifier != "error") {
        // A radio wins over a podcast with the same subdomain.
        object = em.radioForSubdomain(identifier);
        if (!object) object = em.podcastStationForSubdomain(identifier);
    }
    if (!object) {
        CarPlayLog::log().debug("Nothing to play at the chosen item");
        if (completion) completion(std::nullopt);
        return;
    }
    // Choosing an item that is loading or playing pauses it; in any other state it is played.
    const auto status = object->valueForKey("streamPlayingStatus").integerValue();
    const char* request = status == StreamIsLoading || status == StreamIsPlaying
                              ? PlayRequest::PauseNotification
                              : PlayRequest::PlayNotification;
    Value info;
    if (PlayingInfo::isEpisode(object))
        info = PlayingInfo::playInfoForEpisodeListName(object, list.name, list.predicate,
                                                       list.sortDescriptors, &list.elements, true);
    else
        info = PlayingInfo::playInfoWithStationListName(object, std::nullopt, Value(), Value(),
                                                        nullptr, true);
    foundation::NotificationCenter::defaultCenter().post(request, this, std::move(info));
    manager.setNowPlayingIdentifiers({identifier});
    if (completion) completion(std::nullopt);
}

}  // namespace tunora
