#pragma once
// The radio tab's page under the search bar: a vertical stack of list modules in a scroll
// view (sponsored station, recommendations and highlights groups, recent and local
// carousels, the top 100, tiles of topics, genres and cities, tables of countries and
// languages, the calling-all-stations test carousel). It decides which modules are shown,
// keeps their data fresh and activates them while it is the visible page.
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/DiscoverModuleStack.h"
#include "screens/browse/PageEmbeds.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class LayoutConstraint;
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
class TileModuleViewController;

class RadioDiscoverVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    static constexpr const char* kScene = "RadioDiscoverVC";
    static constexpr const char* kScreenName = "radio_discover";
    RadioDiscoverVC();
    ~RadioDiscoverVC() override;
    const char* className() const override { return "RadioDiscoverVC"; }
    std::string analyticsScreenName() const override { return kScreenName; }

    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    void updateModuleVisibiltyAnimated(bool animated);
    void updateModuleVisibilityWithModuleContainer(const std::shared_ptr<ui::View>& container,
                                                   bool show, bool animated);
    bool shouldShowHighlightSponsor();
    bool shouldShowLastPlayedStationsModule();
    bool shouldShowCallingAllStationsModule();
    bool shouldShowAdFreeRadiosContainer();
    bool shouldShowDynamicGroup(const std::string& group);
    void updateDynamicGroup(const std::string& group);
    void handleRefreshControl();
    void startLocationUpdates();
    void stopLocationUpdates();
    // The two banners (upper and below the fold) and the upper one's place in the stack.
    void loadRectAd();
    void loadBelowTheFoldRectAd();
    void moveMedRectBelowFirstRadioList();

    // Whether the page is the visible one (between segmentDidAppear and its end): modules
    // built then are activated at once.
    bool isShown() const { return shown_; }

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::StackView>& recommendationsStackView() const { return recoStack_; }
    const std::shared_ptr<ui::StackView>& highlightsStackView() const { return highStack_; }
    const std::shared_ptr<ui::View>& sponsoredPlayableContainer() const { return sponsored_; }
    const std::shared_ptr<ui::View>& lastPlayedStationsContainer() const { return lastPlayed_; }
    const std::shared_ptr<ui::View>& callingAllStationsStackView() const { return calling_; }
    const std::shared_ptr<ui::View>& adFreeRadiosContainer() const { return adFreeRadios_; }
    const std::shared_ptr<ui::View>& rectAdContainer() const { return rectAd_; }
    const std::shared_ptr<ui::View>& rectAdContainerBTF() const { return rectAdBTF_; }
    const std::shared_ptr<PageBannerSlot>& banner() const { return banner_; }
    const std::shared_ptr<PageBannerSlot>& bannerBTF() const { return bannerBTF_; }
    const std::vector<std::shared_ptr<PlayableTableVC>>& recommendationsListModules() const {
        return recommendations_.modules();
    }
    const std::vector<std::shared_ptr<PlayableTableVC>>& highlightsListModules() const {
        return highlights_.modules();
    }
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
    friend struct RadioDiscoverEmbeds;
    void configureRefreshControl();
    void activation(bool on);
    static bool recommendationsAreSearchResults();

    std::shared_ptr<LibraryPageLayout> layout_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::StackView> stack_, recoStack_, highStack_;
    // The stack's arranged views for the groups; hosts of the embedded modules' views.
    std::shared_ptr<ui::View> recoSlot_, highSlot_;
    PageEmbeds embeds_;
    std::shared_ptr<ui::View> sponsored_, lastPlayed_, local_, calling_, top100_, themes_, genres_,
        cities_, countries_, languages_, bundesliga_, adFreeRadios_;
    // The banner rows and, centred in each, the view that holds the banner at its size.
    std::shared_ptr<ui::View> rectAd_, rectAdBanner_, rectAdBTF_, rectAdBannerBTF_;
    std::shared_ptr<PageBannerSlot> banner_, bannerBTF_;
    std::shared_ptr<ui::LayoutConstraint> adFreeRadiosHeightConstraint_;
    std::shared_ptr<PlayableTableVC> sponsoredPlayable_, top100Stations_;
    std::shared_ptr<TileModuleViewController> themesTileVC_, genresTileVC_, citiesTileVC_;
    std::shared_ptr<StandardTableViewController> countriesTableVC_, languagesTableVC_;
    DiscoverModuleStack recommendations_, highlights_;
    std::shared_ptr<ui::RefreshControl> refresh_;
    foundation::NotificationCenter::ObserverToken becameActive_{}, enteredBackground_{},
        dynamicGroupUpdate_{}, sponsorUpdate_{}, consentUpdate_{};
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::uint64_t callingAllStationsOption_ = 0;
    bool shown_ = false;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
