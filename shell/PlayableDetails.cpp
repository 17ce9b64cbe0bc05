#include "shell/PlayableDetails.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Value.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"

namespace tunora {

bool PlayableDetails::hasDetails(const std::shared_ptr<store::ManagedObject>& playable) {
    if (!playable) return false;
    if (playable->entityName() == "PodcastEpisode")
        return !playable->valueForKey("streamURL").stringValue().empty() ||
               playable->valueForKey("downloaded").boolValue();
    if (playable->valueForKey("isPodcastStation").boolValue())
        return !playable->objectsValueForKey("podcastEpisodes").empty();
    // A radio plays from its streams; one known only from a list has none yet.
    return !playable->objectsValueForKey("streamURLs").empty();
}

bool PlayableDetails::hasCurrentDetails(
    const std::shared_ptr<store::ManagedObject>& playable,
    const std::shared_ptr<store::ManagedObjectContext>& context) {
    if (hasDetails(playable)) return true;
    if (!playable || !context) return false;
    context->performAndWait([&] { context->refreshObject(playable, true); });
    return hasDetails(playable);
}

void PlayableDetails::requestWithAutoplay(std::string_view id, unsigned kind) {
    auto& entities = EntityManager::sharedInstance();
    auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
    if (!context) return;
    auto existing = kind == kEpisode ? entities.episodeForId(id, context)
                                     : entities.stationWithSubdomain(id, context, kind);
    if (!existing) {
        if (kind == kEpisode)
            entities.episodeForId(id, true, true, true, context);
        else
            entities.stationWithSubdomain(id, context, true, true,
                                          std::optional<foundation::Date>(), true, kind);
        return;
    }
    context->performAndWait([&] {
        existing->setValueForKey("autoplay", foundation::Value(true));
        if (context->hasChanges()) (void)context->save();
    });
    // The request is made even when the same details were just asked for (the detail screen
    // of the same link asks first): that answer may have been stored before the mark was
    // set, and only this answer plays.
    auto& api = RadioRestAPI::sharedInstance();
    if (kind == kEpisode) {
        api.fetchEpisodeForId(id);
    } else {
        api.resetThrottlingForURLsContaining(
            std::string(kind == 1 ? "podcasts" : "stations") + "/details?" +
            (kind == 1 ? "podcastIds=" : "stationIds=") + std::string(id));
        api.fetchStationForSubdomain(id, kind);
    }
}

}  // namespace tunora
