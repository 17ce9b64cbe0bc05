#pragma once
// The base of the station, podcast and episode pages: a scrolling page topped by the stage
// (the item's logo blurred behind its own logo, title line and buttons), a navigation-bar
// background that fades in as the page scrolls up, a stretch of the stage background when
// the page is pulled down, pull-to-refresh, the partner button and two banner slots. The
// subclasses fill the stage, decide its height and list the modules below it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "measurement/ModuleTracker.h"
#include "measurement/TNRAdUnits.h"
#include "services/BannerViewDelegate.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace store {
class ManagedObject;
}
namespace ui {
class AlertController;
class Button;
class GestureRecognizer;
class ImageView;
class Label;
class RefreshControl;
class TableViewController;
}  // namespace ui

namespace tunora {

class NativeCustomTemplateAd;
class TNRBannerSlot;

class DetailsVC : public ui::ViewController,
                  public ui::ScrollViewDelegate,
                  public ModuleTracker,
                  public services::BannerViewDelegate {
public:
    using Ptr = std::shared_ptr<DetailsVC>;
    DetailsVC();
    ~DetailsVC() override;
    const char* className() const override { return "DetailsVC"; }

    // --- the rules, free of any view ---
    // The bar background's alpha at a vertical offset: 0 at the top, 1 once the page scrolled
    // by the stage height less the bar height; 0 when that cannot be computed.
    static double navigationBackgroundAlpha(double offsetY, double stageHeight, double barHeight);
    // The bar background's height for a top safe-area inset; 74 off the phone.
    static double navigationBackgroundHeight(double topInset, bool phone);
    // The stage background's growth at a vertical offset: twice the pull, else 1.
    static double stageStretch(double offsetY);
    // The partner button's height for an image on a view of `viewWidth`; 0 without image.
    static double partnerButtonHeight(double imageWidth, double imageHeight, double viewWidth);

    // Tells assistive technology (and the program's inspection) whether a toggle is on.
    static void setAccessibilitySelected(ui::View& view, bool selected);

    virtual std::string analyticsScreenName() const { return "overwrite_in_subclass"; }
    virtual std::string partnerImageNotificationName() const { return "overwrite_in_subclass"; }
    virtual std::string partnerImageKey() const { return "overwrite_in_subclass"; }
    virtual std::shared_ptr<NativeCustomTemplateAd> nativeCustomTemplateAd() const {
        return nullptr;
    }

    void updatePartnerButton() { updatePartnerButtonAnimated(false); }
    void updatePartnerButtonAnimated(bool animated);
    void partnerButtonAction();
    void updateNavBgToScrollPosition();
    void setupNavBackground();
    void updateStageMask();

    ui::ScrollView& scrollView() const { return *scrollView_; }
    ui::RefreshControl* refreshControl() const { return refreshControl_.get(); }
    ui::View& navigationBgView() const { return *navigationBgView_; }
    ui::View& stageContainer() const { return *stageContainer_; }
    ui::View& bgLogoBlurContainer() const { return *bgLogoBlurContainer_; }
    ui::ImageView& bgLogoIV() const { return *bgLogoIV_; }
    ui::Label& stageInfoLabel() const { return *stageInfoLabel_; }
    ui::Button& partnerButton() const { return *partnerButton_; }
    ui::View* stageBgMask() const { return stageBgMask_.get(); }
    double stageHeightConstraint() const { return stageHeight_; }
    double stageBgHeightConstraint() const { return stageBgHeight_; }
    double stageBgWidthConstraint() const { return stageBgWidth_; }
    double navigationBgHeightConstraint() const { return navigationBgHeight_; }
    double partnerButtonHeightConstraint() const { return partnerButtonHeight_; }
    std::size_t observerCount() const { return vcObserver_.size(); }
    // The banner slot below the stage and the one below the fold.
    ui::View& rectAdContainerBelowStage() const { return *rectAdContainerBelowStage_; }
    ui::View& leaderBoardContainerBTF() const { return *leaderBoardContainerBTF_; }
    const std::string& adTagRectAdBannerBelowStage() const { return adTagBelowStage_; }
    const std::string& adTagLeaderBoardBTF() const { return adTagBTF_; }
    const std::shared_ptr<TNRBannerSlot>& bannerBelowStage() const { return bannerBelowStage_; }

    void scrollViewDidScroll(ui::ScrollView& scroll) override;

    // The banners' answers: a log line; a failure also toasts on test devices with the
    // prebid debug switch (the slot itself records it for analytics).
    void bannerViewDidReceiveAd(services::AdManagerBannerView& view) override;
    void bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView& view,
                                               const foundation::Error& error) override;

    // The stage's diagnostic long press; the pages copy their item's id (debug runs and test
    // devices only).
    virtual void handleLongPress(ui::GestureRecognizer& /*gesture*/) {}

    // The page counts as the module of what is started from its stage.
    long long moduleListType() const override { return 0; }
    long long moduleContentType() const override { return 0; }
    bool isLongVersion() const override { return false; }
    std::optional<std::string> systemName() const override { return analyticsScreenName(); }
    std::optional<std::string> analyticsModule() const override { return analyticsScreenName(); }
    ui::ViewController* moduleViewController() const override {
        return const_cast<DetailsVC*>(this);
    }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // The stage's top part: the bar's room (less on a pad), less again without a home
    // indicator; each page adds its own content to it.
    double stageTopInset();
    virtual void setupStage();
    virtual void configureRefreshControl();
    virtual void handleRefreshControl();
    virtual void enteringForeground() {}
    // Loads the page's banners again when the program becomes active while the page is on
    // screen and the full-screen player is not over it; by default none.
    virtual void reloadBannersOnBecomingActive() {}
    // Opens the item's `website` on the desktop: only outside addresses (http, https,
    // mailto), never our own link schemes from an item's data.
    static void openWebsiteOf(const std::shared_ptr<store::ManagedObject>& item);
    // The "more" sheet's share action for the item (`kind` as sharing counts it), anchored
    // at the more button.
    static void addShareAction(ui::AlertController& sheet, const std::string& titleKey,
                               const std::shared_ptr<store::ManagedObject>& item, unsigned kind,
                               const std::shared_ptr<ui::View>& anchor);
    // Lays out the stage's own content in `stageContainer` (width, stage height).
    virtual void layoutStage(double /*width*/, double /*height*/) {}
    // The modules below the stage, in order; hidden ones take no room.
    virtual std::vector<std::shared_ptr<ui::View>> modules() const;
    // A module's height at `width`; by default its current height.
    virtual double heightOfModule(const ui::View& module, double width) const;

    void setStageHeight(double h) { stageHeight_ = h; }
    // Whether a long press asks for the item's diagnostics: it has just begun, on a debug
    // run or test device.
    static bool diagnosticsRequested(const ui::GestureRecognizer& gesture);
    // Copies `text` to the pasteboard, confirms with a haptic (whatever the listener's
    // setting) and shows it in a toast titled by `titleKey` for `seconds`.
    static void showItemDiagnostics(const std::string& text, const std::string& titleKey,
                                    double seconds);
    // Keeps a block observer's token until the page goes off screen.
    void keepObserver(foundation::NotificationCenter::ObserverToken token) {
        vcObserver_.push_back(token);
    }
    // Unregisters every kept observer.
    void removeKeptObservers();
    // Loads the banner of a slot: the wide unit on views wider than 728 points, the
    // narrow one otherwise; `content` is the item's web address.
    void loadBelowStageBanner(TNRBannerPlacement placement, const std::string& content);
    void loadBelowFoldBanner(TNRBannerPlacement placement, const std::string& content);
    void layoutContent();
    // Sizes an embedded child's view to the column's width and `height`; returns the height.
    static double fitModule(const std::shared_ptr<ui::ViewController>& child, double width,
                            double height);
    // The height of the module that holds one of `lists`: its rows' height, the list sized
    // to it; none when no list is in `module`.
    static std::optional<double> listModuleHeight(
        const ui::View& module, double width,
        std::initializer_list<std::shared_ptr<ui::TableViewController>> lists);
    // The stage's logo: aspect-fit with rounded corners.
    static std::shared_ptr<ui::ImageView> makeStageLogo(const char* identifier);
    // A clipping container for one module, added to the column (hidden modules take no room).
    std::shared_ptr<ui::View> makeModuleContainer(const char* identifier);
    // Embeds a child's view in its module container. A scroll view the child brings is not
    // inset by the safe area: its height follows its content, and an inset taken from the
    // part below the bars would make it taller, which makes the inset larger, without end.
    void embedModule(const std::shared_ptr<ui::ViewController>& child,
                     const std::shared_ptr<ui::View>& container);
    // The column under the scroll view that holds the stage and the modules.
    ui::View& contentView() const { return *contentView_; }

    std::shared_ptr<ui::ImageView> bgLogoIV_;
    std::shared_ptr<ui::Label> stageInfoLabel_;
    std::shared_ptr<ui::View> stageContainer_;

private:
    void loadBanner(TNRBannerPlacement placement, const std::string& content, bool belowStage);

    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> contentView_, navigationBgView_, stageBg_, bgLogoBlurContainer_,
        stageBgMask_, rectAdContainerBelowStage_, leaderBoardContainerBTF_;
    std::shared_ptr<ui::Button> partnerButton_;
    std::shared_ptr<ui::RefreshControl> refreshControl_;
    std::shared_ptr<TNRBannerSlot> bannerBelowStage_, bannerBTF_;
    std::string adTagBelowStage_, adTagBTF_;
    double stageHeight_ = 286, stageBgHeight_ = 1, stageBgWidth_ = 1, navigationBgHeight_ = 88,
           partnerButtonHeight_ = 0;
    bool stickyHidden_ = false;
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::optional<foundation::NotificationCenter::ObserverToken> activeObserver_;
};

}  // namespace tunora
