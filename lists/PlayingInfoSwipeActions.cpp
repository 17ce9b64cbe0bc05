/*
 * Builds the swipe actions for a row's station, episode or podcast. Each factory chooses style,
 * image and colour and passes a body with the catalogue change to one shared builder, which wraps
 * body and caller's block in the handler. The playlist and favourite factories read the object's
 * state when the action is built, whereas the change itself happens when the handler runs. An
 * action therefore shows the state at build time and has to be built anew after a toggle.
 */
#include "lists/PlayingInfoSwipeActions.h"

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Image.h"

namespace tunora::PlayingInfo {

namespace {

using Style = ui::ContextualActionStyle;

// The platform's red of destructive actions.
constexpr ui::Color kSystemRed =
    ui::Color::withDark(ui::Color::rgb255(255, 59, 48), ui::Color::rgb255(255, 69, 58));

// An action with the named image in its own colours (not tinted) on the background.
ui::ContextualAction::Ptr action(Style style, const char* image, ui::Color background,
                                 std::function<void()> body, SwipeBlock block) {
    // The title is empty, so the image and the background colour carry the meaning.
    auto a = ui::ContextualAction::create(
        style, "",
        [body = std::move(body), block = std::move(block)](ui::ContextualAction&, ui::View&,
                                                           ui::ContextualAction::Completion done) {
            body();
            // The block is optional; an empty one is skipped and completion is still reported.
            if (block) block();
            done(true);
        });
    // If no image has that name, the action is left with its background colour alone.
    if (auto img = ui::Image::named(image))
        a->setImage(img->withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal));
    a->setBackgroundColor(background);
    return a;
}

}  // namespace

ui::ContextualAction::Ptr swipeRemoveRecentStationActionWithCompletionBlock(const Object& station,
                                                                            SwipeBlock block) {
    // The handler runs later than this call, so it captures the shared pointer by value and keeps
    // the station alive until then.
    return action(
        Style::Destructive, "swipe_action_delete", kSystemRed,
        [station] { removeFromRecentStations(station); }, std::move(block));
}

ui::ContextualAction::Ptr swipeToggleUserPlaylistActionWithCompletionBlock(const Object& episode,
                                                                           SwipeBlock block) {
    // Read once, so that style, image and colour agree with each other.
    const bool inPlaylist = isEpisodeInUserPlaylist(episode);
    return action(
        inPlaylist ? Style::Destructive : Style::Normal,
        inPlaylist ? "playlist-delete-swipe" : "playlist-add-swipe",
        inPlaylist ? kSystemRed : UIColorRadio::radioGreenColor(),
        [episode] { toggleEpisodeUserPlaylist(episode); }, std::move(block));
}

ui::ContextualAction::Ptr swipeFavoriteActionWithAnimatedRowDeletion(const Object& station,
                                                                     bool animatedRowDeletion,
                                                                     SwipeBlock block) {
    const bool favourite = isStationBookmark(station);
    // Destructive needs both conditions: the station is a favourite and the list drops its row on
    // removal. A favourite with animatedRowDeletion false still gets the red background, but the
    // Normal style, because its row stays.
    return action(
        animatedRowDeletion && favourite ? Style::Destructive : Style::Normal,
        favourite ? "swipe_action_liked" : "swipe_action_like",
        favourite ? kSystemRed : UIColorRadio::radioGreenColor(),
        [station] { toggleBookmark(station); }, std::move(block));
}

ui::ContextualAction::Ptr swipeDeletePodcastActionShouldAnimate(const Object& podcast, bool animate,
                                                                SwipeBlock block) {
    // The look is the same either way; animate decides just whether the table is told to remove
    // the row.
    return action(
        animate ? Style::Destructive : Style::Normal, "swipe_action_delete", kSystemRed,
        [podcast] { deletePodcastDownloads(podcast); }, std::move(block));
}

ui::ContextualAction::Ptr swipeHideEpisodeActionShouldAnimate(const Object& episode, bool animate,
                                                              SwipeBlock block) {
    // Saving is chained behind the caller's block, so the full order is hide, block, save, then
    // completion. The wrapper itself is never empty, hence the separate test of the block inside
    // it.
    auto after = [block = std::move(block)] {
        if (block) block();
        EntityManager::sharedInstance().saveRecentEpisodesToUserDefaultsAndCloud();
    };
    return action(
        animate ? Style::Destructive : Style::Normal, "swipe_action_delete", kSystemRed,
        [episode] { hideEpisodeInRecent(episode); }, std::move(after));
}

ui::ContextualAction::Ptr swipeDeleteEpisodeActionShouldAnimate(const Object& episode, bool animate,
                                                                SwipeBlock block) {
    // Nothing is saved from here, unlike in the hide action, so the caller's block goes through
    // unchanged.
    return action(
        animate ? Style::Destructive : Style::Normal, "swipe_action_delete", kSystemRed,
        [episode] { deleteEpisodeDownload(episode); }, std::move(block));
}

}  // namespace tunora::PlayingInfo
