/*
 * Fills the storyboard registry with factories for the player and detail screens, so that a screen
 * can later be made from its storyboard and scene names alone, as the partner button of a detail
 * page does with PartnerVC.
 */
#include "screens/details/DetailScenes.h"

#include "screens/details/AlternativeStationsVC.h"
#include "screens/details/EpisodeDetailsVC.h"
#include "screens/details/FullscreenPlayerVC.h"
#include "screens/details/PartnerVC.h"
#include "screens/details/PodcastDetailsVC.h"
#include "screens/details/SongTableViewController.h"
#include "screens/details/StationDetailsVC.h"
#include "screens/details/StickyPlayerVC.h"
#include "ui/Storyboard.h"

namespace tunora {

namespace {

template <class T>
void registerScene(const char* storyboard, const char* scene) {
    // The check comes first so that a second call, or a scene already registered under the same
    // two names, leaves the existing factory in place. The factory makes a new T whenever it runs,
    // so two requests do not share a controller.
    if (!ui::Storyboard::hasScene(storyboard, scene))
        ui::Storyboard::registerScene(storyboard, scene, [] { return std::make_shared<T>(); });
}

}  // namespace

void DetailScenes::registerScenes() {
    registerScene<FullscreenPlayerVC>(FullscreenPlayerVC::kStoryboard, FullscreenPlayerVC::kScene);
    registerScene<StickyPlayerVC>(StickyPlayerVC::kStoryboard, StickyPlayerVC::kScene);
    registerScene<PartnerVC>(PartnerVC::kStoryboard, PartnerVC::kScene);
    registerScene<SongTableViewController>(SongTableViewController::kStoryboard,
                                           SongTableViewController::kScene);
    registerScene<AlternativeStationsVC>(AlternativeStationsVC::kStoryboard,
                                         AlternativeStationsVC::kScene);
    registerScene<StationDetailsVC>(StationDetailsVC::kStoryboard, StationDetailsVC::kScene);
    registerScene<PodcastDetailsVC>(PodcastDetailsVC::kStoryboard, PodcastDetailsVC::kScene);
    registerScene<EpisodeDetailsVC>(EpisodeDetailsVC::kStoryboard, EpisodeDetailsVC::kScene);
}

}  // namespace tunora
