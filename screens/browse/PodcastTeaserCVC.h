#pragma once
// The carousel of a teaser module: large cards that advance by themselves and wrap around
// endlessly. The items are framed by copies of the last items in front and of the first
// items behind, so that a scroll past either end shows a copy and then jumps, unseen, to
// the original. Three variants: podcast teaser, ad-free radios and football.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "measurement/ModuleTracker.h"
#include "ui/CollectionViewController.h"
#include "ui/CollectionViewFlowLayout.h"

namespace foundation {
class Timer;
}
namespace ui {
class OnScreenWatch;
}

namespace tunora {

class Match;

class PodcastTeaserCVC : public ui::CollectionViewController,
                         public ui::CollectionViewDelegateFlowLayout,
                         public ModuleTracker {
public:
    using Ptr = std::shared_ptr<PodcastTeaserCVC>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "PodcastTeaserCVC";
    static constexpr const char* kTeaserPosition = "TeaserPosition";
    static constexpr const char* kBundesligaTeaserPosition = "BundesligaTeaserPosition";
    static constexpr double kCardWidth = 360;
    static constexpr double kDraggingInterval = 0.1;
    static constexpr double kDebounceDelay = 1.0;

    // One item as read: a teaser dictionary, or a match of the football variant.
    struct TeaserItem {
        foundation::Value value;
        std::shared_ptr<const Match> match;
    };

    PodcastTeaserCVC();
    ~PodcastTeaserCVC() override;
    const char* className() const override { return "PodcastTeaserCVC"; }

    bool isAdfreeRadios() const { return isAdfreeRadios_; }
    void setIsAdfreeRadios(bool v) { isAdfreeRadios_ = v; }
    bool isBundesliga() const { return isBundesliga_; }
    void setIsBundesliga(bool v) { isBundesliga_ = v; }

    // ModuleTracker, set by the header's segue.
    long long moduleListType() const override { return moduleListType_; }
    void setModuleListType(long long v) { moduleListType_ = v; }
    long long moduleContentType() const override { return moduleContentType_; }
    void setModuleContentType(long long v) { moduleContentType_ = v; }
    bool isLongVersion() const override { return isLongVersion_; }
    void setIsLongVersion(bool v) { isLongVersion_ = v; }
    std::optional<std::string> systemName() const override { return systemName_; }
    void setSystemName(std::optional<std::string> v) { systemName_ = std::move(v); }
    std::optional<std::string> analyticsModule() const override { return systemName_; }
    ui::ViewController* moduleViewController() const override {
        return const_cast<PodcastTeaserCVC*>(this);
    }
    const std::optional<std::string>& listName() const { return listName_; }
    void setListName(std::optional<std::string> v) { listName_ = std::move(v); }

    const std::vector<TeaserItem>& originalTeaserItems() const { return originalTeaserItems_; }
    const std::vector<TeaserItem>& teaserItems() const { return teaserItems_; }
    const std::string& teaserPositionNotificationName() const { return positionName_; }
    ui::Size transistionedSize() const { return transistionedSize_; }
    foundation::Timer* teaserTimer() const { return teaserTimer_.get(); }
    foundation::Timer* draggingTimer() const { return draggingTimer_.get(); }

    // The user default the variant reads ("PodcastTeaser" or "AdfreeRadios"); empty for
    // football.
    std::string teaserDefaultsKey() const;
    // The key of the item array and of an item's identity in the variant's dictionary.
    std::string itemsKey() const;
    std::string identityKey() const;
    // The identity of an item; nullopt when the item has none that is a string.
    std::optional<std::string> identityOf(const TeaserItem& item) const;
    // The index among the unpadded items of the item with that identity.
    std::optional<long> indexOfIdentity(const std::optional<std::string>& identity) const;
    // The seconds between two automatic steps.
    double pagingInterval() const;

    long visibleItemCount();
    double itemWidth();
    double itemHeight() const { return isAdfreeRadios_ ? 210 : 164; }

    void updateTeaserData();
    void debouncedUpdateTeaserData();
    void scrollToFirstPosition();
    void restartTeaserTimer();
    void teaserTimerAction();
    void pauseSteps();
    void resumeSteps();
    void draggingTimerAction();
    void enteringForeground();
    void controllerDidEnterBackground();
    void registerNotifications();

    // Card filling and taps of the football variant.
    ui::CollectionViewCell::Ptr bundesligaMatchCellForItemAtIndexPath(ui::CollectionView&,
                                                                      const ui::IndexPath&);
    void bundesligaDidSelectItemAtIndexPath(const ui::IndexPath&);

    long numberOfItemsInSection(ui::CollectionView&, long section) override;
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView&,
                                                       const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    ui::Size sizeForItemAtIndexPath(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                    const ui::IndexPath&) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    foundation::Value variantDictionary() const;
    // The identity of the card in a row of the padded list.
    std::optional<std::string> identityAtRow(long row) const;
    // The item under the centre of the visible area, as an index among the unpadded items.
    std::optional<long> positionUnderCentre();
    // Announces a position to this carousel's header, queued and coalesced per carousel or
    // at once.
    void announcePosition(long position, bool now);
    void stopDraggingTimer();
    void removeObservers();

    bool isAdfreeRadios_ = false, isBundesliga_ = false, isLongVersion_ = false;
    long long moduleListType_ = 0, moduleContentType_ = 0;
    std::optional<std::string> systemName_, listName_;
    std::vector<TeaserItem> originalTeaserItems_, teaserItems_;
    std::string positionName_;
    ui::Size transistionedSize_{};
    // The width the rows were padded and sized for.
    double laidOutWidth_ = -1;
    long paddedFor_ = 0;
    std::shared_ptr<foundation::Timer> teaserTimer_, draggingTimer_, debounceTimer_;
    // Seconds to the next automatic step while the carousel is out of sight.
    std::optional<double> pausedStepIn_;
    std::unique_ptr<ui::OnScreenWatch> stepWatch_;
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    foundation::NotificationCenter::ObserverToken appDidBecomeActiveObserver_{},
        appDidEnterBackgroundObserver_{};
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
