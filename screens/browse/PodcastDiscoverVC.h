#pragma once
// The podcast tab's page under the search bar: a vertical stack of list modules in a scroll
// view (sponsored podcast, the podcast teaser, podcasts of local stations, the
// recommendations group, the top 100, trending podcasts, playlists, the category grid and
// the languages table). It decides which modules are shown, keeps their data fresh,
// activates them while it is the visible page and opens podcast lists named by deep links.
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/DiscoverModuleStack.h"
#include "screens/browse/PageEmbeds.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class RefreshControl;
class ScrollView;
class StackView;
class View;
}  // namespace ui

namespace tunora {

class LibraryPageLayout;
class PageBannerSlot;
class PlayableTableVC;
class StandardTableViewController;

class PodcastDiscoverVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    static constexpr const char* kScene = "PodcastDiscoverVC";
    static constexpr const char* kScreenName = "podcast_discover";
    // A deep-link list waiting for the recommendations group to hold it.
    static constexpr const char* kPendingListKey =
        "systemNameOfDynamicPodcastListToShowWhenAvailable";
    PodcastDiscoverVC();
    ~PodcastDiscoverVC() override;
    const char* className() const override { return "PodcastDiscoverVC"; }
    std::string analyticsScreenName() const override { return kScreenName; }

    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    void updateModuleVisibiltyAnimated(bool animated);
    void updateModuleVisibilityWithModuleContainer(const std::shared_ptr<ui::View>& container,
                                                   bool show, bool animated);
    bool shouldShowHighlightSponsor();
    bool shouldShowLocalPodcast();
    bool shouldShowPodcastTeaserContainer();
    bool shouldShowPodcastPlaylists();
    bool shouldShowDynamicGroup(const std::string& group);
    void updateDynamicGroup(const std::string& group);
    // Opens the named podcast list (top 100, trending, or a list of the recommendations
    // group, now or once the group holds it); anything else opens nothing here.
    void showPodcastListForSystemName(const std::string& systemName);
    static void configureTop100Podcasts(PlayableTableVC& module);
    static void configureTrendingPodcasts(PlayableTableVC& module);
    void handleRefreshControl();
    // The page's banner.
    void loadRectAd();

    // Whether the page is the visible one: modules built then are activated at once.
    bool isShown() const { return shown_; }

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::StackView>& recommendationsStackView() const { return recoStack_; }
    const std::shared_ptr<ui::View>& recommendationsContainer() const { return recoSlot_; }
    const std::shared_ptr<ui::View>& sponsoredPlayableContainer() const { return sponsored_; }
    const std::shared_ptr<ui::View>& podcastTeaserContainer() const { return teaser_; }
    const std::shared_ptr<ui::View>& localPodcastsContainer() const { return local_; }
    const std::shared_ptr<ui::View>& trendingContainer() const { return trending_; }
    const std::shared_ptr<ui::View>& podcastPlaylistsContainer() const { return playlists_; }
    const std::shared_ptr<ui::View>& rectAdContainer() const { return rectAd_; }
    const std::shared_ptr<PageBannerSlot>& banner() const { return banner_; }
    const std::vector<std::shared_ptr<PlayableTableVC>>& recommendationsListModules() const {
        return recommendations_.modules();
    }
    const std::shared_ptr<PlayableTableVC>& top100Podcasts() const { return top100Podcasts_; }
    const std::shared_ptr<ui::RefreshControl>& refreshControl() const { return refresh_; }

    bool shouldPerformSegueWithIdentifier(const std::string& identifier,
                                          const std::any& sender) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    friend struct PodcastDiscoverEmbeds;
    void configureRefreshControl();
    void activation(bool on);
    void placeRecommendations();
    void pushLongVersionOf(PlayableTableVC& module);
    static bool recommendationsAreSearchResults();

    std::shared_ptr<LibraryPageLayout> layout_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::StackView> stack_, recoStack_;
    std::shared_ptr<ui::View> recoSlot_;
    PageEmbeds embeds_;
    std::shared_ptr<ui::View> sponsored_, teaser_, local_, top100_, trending_, playlists_, topics_,
        languages_;
    // The banner row and, centred in it, the view that holds the banner at its size.
    std::shared_ptr<ui::View> rectAd_, rectAdBanner_;
    std::shared_ptr<PageBannerSlot> banner_;
    // Loads the banner when the page is on screen and is the screen in use.
    void loadRectAdIfCurrent(const char* because);
    std::shared_ptr<PlayableTableVC> sponsoredPlayable_, localPodcasts_, top100Podcasts_;
    std::shared_ptr<ui::ViewController> topicsTileVC_;
    std::shared_ptr<StandardTableViewController> languagesTableVC_;
    DiscoverModuleStack recommendations_;
    std::shared_ptr<ui::RefreshControl> refresh_;
    foundation::NotificationCenter::ObserverToken showList_{}, dynamicGroupUpdate_{},
        sponsorUpdate_{}, localPodcastsUpdate_{}, becameActive_{};
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::uint64_t playlistsTitle_ = 0;
    bool shown_ = false;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
