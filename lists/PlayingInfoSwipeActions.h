#pragma once
// The swipe actions a row's catalogue object offers (remove from recent, playlist toggle,
// favourite, delete downloads, hide). Each handler does its object's part, then hands over
// to the block, whose owner updates its rows, and only then reports to the table, so that a
// destructive action's row is already gone from the data when the table removes it.
#include <functional>
#include <memory>

#include "ui/ContextualAction.h"

namespace store {
class ManagedObject;
}

namespace tunora::PlayingInfo {

using SwipeBlock = std::function<void()>;
using Object = std::shared_ptr<store::ManagedObject>;

ui::ContextualAction::Ptr swipeRemoveRecentStationActionWithCompletionBlock(const Object& station,
                                                                            SwipeBlock block);
ui::ContextualAction::Ptr swipeToggleUserPlaylistActionWithCompletionBlock(const Object& episode,
                                                                           SwipeBlock block);
ui::ContextualAction::Ptr swipeFavoriteActionWithAnimatedRowDeletion(const Object& station,
                                                                     bool animatedRowDeletion,
                                                                     SwipeBlock block);
ui::ContextualAction::Ptr swipeDeletePodcastActionShouldAnimate(const Object& podcast, bool animate,
                                                                SwipeBlock block);
ui::ContextualAction::Ptr swipeHideEpisodeActionShouldAnimate(const Object& episode, bool animate,
                                                              SwipeBlock block);
ui::ContextualAction::Ptr swipeDeleteEpisodeActionShouldAnimate(const Object& episode, bool animate,
                                                                SwipeBlock block);

}  // namespace tunora::PlayingInfo
