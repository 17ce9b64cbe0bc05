#pragma once
// The my-stuff tab's podcast page: the episode to continue, a menu into favourites,
// downloads and playlist, the favourite podcasts (or, while there are none, a call to
// discover or search podcasts in their place), new episodes of the favourites and the
// recently heard episodes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/PageEmbeds.h"
#include "store/Predicate.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class StackView;
class View;
}  // namespace ui

namespace tunora {

class ActionModuleViewController;
class LibraryPageLayout;
class PlayableTableVC;
class StandardTableViewController;

class MyPodcastVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    static constexpr const char* kScene = "MyPodcastVC";
    static constexpr const char* kScreenName = "podcast_my";
    static constexpr const char* kInitialSegmentKey = "PodcastInitialSegmentIndex";
    MyPodcastVC();
    ~MyPodcastVC() override;
    const char* className() const override { return "MyPodcastVC"; }
    std::string analyticsScreenName() const override { return kScreenName; }

    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    static store::Predicate continueListeningRecentEpisodePredicate();
    // Played episodes not hidden from the recent lists, without `excludedId` (the episode
    // continue listening shows) when there is one.
    static store::Predicate recentlyHeardPredicate(const std::optional<std::string>& excludedId);
    // The id of the episode continue listening shows (none when it shows nothing).
    static std::optional<std::string> continueListeningEpisodeId();

    void updateModuleVisibiltyAnimated(bool animated);
    void updateModuleVisibilityWithModuleContainer(const std::shared_ptr<ui::View>& container,
                                                   bool show, bool animated);
    void configureDiscoverActionModule();
    void handleDiscoverPodcasts();
    void handleSearchPodcasts();

    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::View>& continueListeningContainer() const { return continue_; }
    const std::shared_ptr<ui::View>& menuContainer() const { return menu_; }
    const std::shared_ptr<ui::View>& favoritePodcastsContainer() const { return favorites_; }
    const std::shared_ptr<ui::View>& lastPlayedContainer() const { return lastPlayed_; }
    const std::shared_ptr<ui::View>& latestEpisodesContainer() const { return latest_; }
    const std::shared_ptr<ui::View>& discoverActionModuleContainer() const { return discover_; }
    const std::shared_ptr<PlayableTableVC>& continueListening() const { return continueVC_; }
    const std::shared_ptr<PlayableTableVC>& favoritePodcasts() const { return favoritesVC_; }
    const std::shared_ptr<PlayableTableVC>& latestEpisodes() const { return latestVC_; }
    const std::shared_ptr<PlayableTableVC>& lastPlayedEpisodes() const { return lastPlayedVC_; }
    const std::shared_ptr<ActionModuleViewController>& discoverActionModule() const {
        return discoverVC_;
    }
    const std::shared_ptr<StandardTableViewController>& menu() const { return menuVC_; }

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void updateRecentlyHeardExclusion();

    std::shared_ptr<LibraryPageLayout> layout_;
    std::shared_ptr<ui::StackView> stack_;
    PageEmbeds embeds_;
    std::shared_ptr<ui::View> continue_, menu_, favorites_, latest_, lastPlayed_, discover_;
    std::shared_ptr<PlayableTableVC> continueVC_, favoritesVC_, latestVC_, lastPlayedVC_;
    std::shared_ptr<ActionModuleViewController> discoverVC_;
    std::shared_ptr<StandardTableViewController> menuVC_;
    // The episode recently heard leaves out (the one continue listening shows).
    std::optional<std::string> excludedId_;
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
