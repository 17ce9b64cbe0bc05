/*
 * Creates the shared manager on first use and lets tests clear what it holds.
 */
#include "car/PlayableContentManager.h"

namespace car {

PlayableContentManager& PlayableContentManager::sharedManager() {
    static PlayableContentManager manager;
    return manager;
}

void PlayableContentManager::resetForTesting() {
    dataSource_.reset();
    delegate_.reset();
    nowPlaying_.clear();
}

}  // namespace car
