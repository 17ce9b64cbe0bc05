#pragma once
// The my-stuff tab's radio page: recently played stations, the favourite stations (or, while
// there are none, a call to discover or search stations), up to three carousels with the
// podcasts of favourite stations and one display ad, which stands at the third visible place.
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/DiscoverModuleStack.h"
#include "screens/browse/PageEmbeds.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class ScrollView;
class StackView;
class View;
}  // namespace ui

namespace tunora {

class ActionModuleViewController;
class LibraryPageLayout;
class PageBannerSlot;
class PlayableTableVC;

class MyRadioVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    static constexpr const char* kScene = "MyRadioVC";
    static constexpr const char* kScreenName = "radio_my";
    // The group's rebuild waits this long once it has been shown, so that a burst of
    // favourites, family-podcast and appearance events rebuilds it once.
    static constexpr double kGroupDebounceSeconds = 5.0;
    static constexpr std::size_t kMaxGroupModules = 3;
    MyRadioVC();
    ~MyRadioVC() override;
    const char* className() const override { return "MyRadioVC"; }
    std::string analyticsScreenName() const override { return kScreenName; }

    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    void updateModuleVisibiltyAnimated(bool animated);
    void updateModuleVisibilityWithModuleContainer(const std::shared_ptr<ui::View>& container,
                                                   bool show, bool animated);
    void moveMedRectToThirdPosition();
    void updateDynamicPodcastsGroup();
    void debouncedUpdateDynamicPodcastsGroup();
    void loadRectAd();
    void handleDiscoverRadio();
    void handleSearchStations();

    // Whether the page is the visible one: group modules built then are activated at once.
    bool isShown() const { return shown_; }
    bool podcastsOfFavoritesVisible() const { return podcastsOfFavoritesVisible_; }

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::StackView>& podcastsStackView() const { return podcastsStack_; }
    const std::shared_ptr<ui::View>& lastPlayedStationsContainer() const { return lastPlayed_; }
    const std::shared_ptr<ui::View>& favoriteStationsContainer() const { return favorites_; }
    const std::shared_ptr<ui::View>& discoverRadioContainer() const { return discover_; }
    const std::shared_ptr<ui::View>& podcastsContainer() const { return podcastsSlot_; }
    const std::shared_ptr<ui::View>& rectAdContainer() const { return rectAd_; }
    const std::shared_ptr<PlayableTableVC>& lastPlayedStations() const { return lastPlayedVC_; }
    const std::shared_ptr<PlayableTableVC>& favoriteStations() const { return favoritesVC_; }
    const std::shared_ptr<ActionModuleViewController>& discoverRadioActionModule() const {
        return discoverVC_;
    }
    const std::vector<std::shared_ptr<PlayableTableVC>>& podcastOfRadiosModules() const {
        return podcastOfRadios_.modules();
    }
    const std::shared_ptr<PageBannerSlot>& banner() const { return banner_; }

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    void reloadAdIfCurrent();

    std::shared_ptr<LibraryPageLayout> layout_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::StackView> stack_, podcastsStack_;
    PageEmbeds embeds_;
    std::shared_ptr<ui::View> lastPlayed_, favorites_, discover_, podcastsSlot_, rectAd_,
        rectAdBanner_;
    std::shared_ptr<PlayableTableVC> lastPlayedVC_, favoritesVC_;
    std::shared_ptr<ActionModuleViewController> discoverVC_;
    DiscoverModuleStack podcastOfRadios_;
    std::shared_ptr<PageBannerSlot> banner_;
    foundation::NotificationCenter::ObserverToken becameActive_{};
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    bool podcastsOfFavoritesVisible_ = false;
    bool shown_ = false;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
