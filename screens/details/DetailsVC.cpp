/*
 * Runs a scrolling detail page: a stage with a blurred logo on top, then a column of modules (ads,
 * partner button, any embedded lists) placed by hand. viewDidLoad builds the views, viewWillAppear
 * and viewWillDisappear bracket the kept observers and the translucent bar, and scrolling drives
 * the bar's opacity and the stage's stretch. Changes to a banner or the partner button end in a
 * layout request, which layoutContent turns into frames from modules() and heightOfModule. The
 * flag stickyHidden_ links the partner click, the appearance callbacks and the destructor, so that
 * a mini player hidden for the partner page comes back.
 */
#include "screens/details/DetailsVC.h"

#include <algorithm>
#include <cmath>

#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/NativeCustomTemplateAd.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRBannerSlot.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/PartnerVC.h"
#include "services/AdManagerBannerView.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/GestureRecognizer.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/RefreshControl.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"
#include "ui/Touch.h"
#include "ui/TransitionCoordinator.h"
#include "ui/VisualEffectView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

// Serves the log line in loadBanner alone; it has no say in which ad unit is loaded.
constexpr double kLeaderboardWidth = 728;
constexpr double kPartnerRevealDuration = 0.3;

// The stage's diagnostic long press takes no touch that began on a control: a button held a
// little long (or a busy moment between its press and release) is still the button's.
class StagePressFilter : public ui::GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&,
                                             const ui::Touch& touch) override {
        // The walk starts at the touched view itself and climbs to the root, so a touch on a label
        // or image inside a button is refused too. A touch without a view skips the loop and is
        // accepted.
        for (const ui::View* v = touch.view; v; v = v->superview())
            if (dynamic_cast<const ui::Control*>(v)) return false;
        return true;
    }
};

}  // namespace

DetailsVC::DetailsVC() = default;

// The notification center holds the observers until their tokens are handed back. A page destroyed
// while its partner page still hides the mini player shows it again here, without animation, since
// viewDidAppear will not run for it any more.
DetailsVC::~DetailsVC() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& token : vcObserver_) center.removeObserver(token);
    if (activeObserver_) center.removeObserver(*activeObserver_);
    if (stickyHidden_)
        if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
            tabs->showStickyPlayerAnimated(false);
}

// Opacity grows linearly until the stage has scrolled up to the bar: with a stage of 300 and a bar
// of 88, an offset of 106 gives 106 / 212 = 0.5, and from 212 on it stays 1. Pulling down gives a
// negative value, clamped to 0.
double DetailsVC::navigationBackgroundAlpha(double offsetY, double stageHeight, double barHeight) {
    const double alpha = offsetY / (stageHeight - barHeight);
    // Equal stage and bar heights at offset 0 divide 0 by 0. std::clamp would pass the NaN on to
    // the view's alpha, so it is caught first.
    if (std::isnan(alpha)) return 0;
    return std::clamp(alpha, 0.0, 1.0);
}

// The comparison is strict: on a phone a top inset of 44 or less gives 88, and 47 gives 98. Other
// devices get 74 whatever their inset.
double DetailsVC::navigationBackgroundHeight(double topInset, bool phone) {
    if (!phone) return 74;
    return topInset > 44 ? 98 : 88;
}

// Returns the points by which the stage background grows, twice the pull, because the growth is
// split between opposite edges: an offset of -30 gives 60, so the top edge moves up by 30 and
// fills the gap. The 1 returned at rest means no growth; callers treat values up to 1 as 0.
double DetailsVC::stageStretch(double offsetY) { return offsetY < 0 ? 2 * std::fabs(offsetY) : 1; }

// Scales the height to the full view width and adds one point: an image of 750 by 150 in a view
// 375 wide gives 150 * 0.5 + 1 = 76. An image without a size gives 0, which hides the button and
// also avoids a division by zero.
double DetailsVC::partnerButtonHeight(double imageWidth, double imageHeight, double viewWidth) {
    if (imageWidth <= 0 || imageHeight <= 0) return 0;
    return imageHeight * (viewWidth / imageWidth) + 1;
}

void DetailsVC::setAccessibilitySelected(ui::View& view, bool selected) {
    // Only the selected bit is cleared and set again, so the view's other traits survive. The
    // constant is widened before it is inverted; a narrower mask would clear the upper bits as
    // well.
    auto traits = view.accessibilityTraits() & ~(unsigned long long)ui::AccessibilityTraitSelected;
    if (selected) traits |= ui::AccessibilityTraitSelected;
    view.setAccessibilityTraits(traits);
}

// Gives 70 on a pad and 88 elsewhere, less 20 when the window has no bottom safe area, so 50 or
// 68. A view not yet in a window gets the smaller value too, so a result taken before then may
// differ from a later one.
double DetailsVC::stageTopInset() {
    double value = traitCollection().userInterfaceIdiom == ui::UserInterfaceIdiom::Pad ? 70 : 88;
    const auto* window = view()->window();
    if (!window || window->safeAreaInsets().bottom <= 0) value -= 20;
    return value;
}

void DetailsVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& root = *view();
    root.setBackgroundColor(UIColorRadio::grey0Color());
    scrollView_ = ui::ScrollView::create();
    scrollView_->setAccessibilityIdentifier("DetailsVC.scrollView");
    // Without automatic insets the page rests at offset 0. The bar opacity and the stretch both
    // rely on that: a resting offset below 0 would count as a pull.
    scrollView_->setContentInsetAdjustmentBehavior(
        ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    scrollView_->setDelegate(this);
    // A short page still pulls down: the stretch and the refresh do not wait for content
    // taller than the window.
    scrollView_->setAlwaysBounceVertical(true);
    root.addSubview(scrollView_);
    contentView_ = std::make_shared<ui::View>();
    scrollView_->addSubview(contentView_);

    stageContainer_ = std::make_shared<ui::View>();
    stageContainer_->setAccessibilityIdentifier("DetailsVC.stage");
    stageBg_ = std::make_shared<ui::View>();
    stageBg_->setClipsToBounds(true);
    // The blurred logo is drawn once per logo and size and kept: scrolling only moves it.
    stageBg_->layer()->setShouldRasterize(true);
    bgLogoIV_ = std::make_shared<ui::ImageView>();
    bgLogoIV_->setContentMode(ui::ContentMode::ScaleAspectFill);
    bgLogoBlurContainer_ = std::make_shared<ui::View>();
    // The logo and its blur grow with the background when the page is pulled down.
    for (const auto& layer :
         {std::static_pointer_cast<ui::View>(bgLogoIV_), bgLogoBlurContainer_}) {
        // scrollViewDidScroll sets only the frame of stageBg_; these masks carry the logo and its
        // cover along without a full layout pass.
        layer->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                   ui::ViewAutoresizingFlexibleHeight);
        stageBg_->addSubview(layer);
    }
    stageContainer_->addSubview(stageBg_);
    stageInfoLabel_ = std::make_shared<ui::Label>();
    stageInfoLabel_->setAccessibilityIdentifier("DetailsVC.stageInfoLabel");
    stageInfoLabel_->setFont(UIFontRadio::tnr_articleTextFont());
    stageInfoLabel_->setTextColor(ui::Color::white());
    stageInfoLabel_->setTextAlignment(ui::TextAlignment::Center);
    stageInfoLabel_->setNumberOfLines(2);
    stageContainer_->addSubview(stageInfoLabel_);
    contentView_->addSubview(stageContainer_);
    auto longPress = ui::LongPressGestureRecognizer::create(
        [this](ui::GestureRecognizer& gesture) { handleLongPress(gesture); });
    // Stateless, so shared by every page (it outlives any recognizer that names it).
    static StagePressFilter filter;
    longPress->setDelegate(&filter);
    stageContainer_->addGestureRecognizer(longPress);

    partnerButton_ = std::make_shared<ui::Button>();
    partnerButton_->setAccessibilityIdentifier("DetailsVC.partnerButton");
    partnerButton_->setHidden(true);
    partnerButton_->addTarget(this, ui::ControlEventTouchUpInside,
                              [this](ui::Control&, unsigned) { partnerButtonAction(); });
    contentView_->addSubview(partnerButton_);
    rectAdContainerBelowStage_ = std::make_shared<ui::View>();
    rectAdContainerBelowStage_->setAccessibilityIdentifier("DetailsVC.rectAdContainerBelowStage");
    rectAdContainerBelowStage_->setHidden(true);
    contentView_->addSubview(rectAdContainerBelowStage_);
    leaderBoardContainerBTF_ = std::make_shared<ui::View>();
    leaderBoardContainerBTF_->setAccessibilityIdentifier("DetailsVC.leaderBoardContainerBTF");
    leaderBoardContainerBTF_->setHidden(true);
    contentView_->addSubview(leaderBoardContainerBTF_);

    navigationBgView_ = std::make_shared<ui::View>();
    navigationBgView_->setBackgroundColor(UIColorRadio::grey100FixColor());
    navigationBgView_->setAlpha(0);
    // The bar background is added to the root after the scroll view and so lies over the page.
    // Without this it would swallow touches meant for the content beneath it, even while partly
    // transparent.
    navigationBgView_->setUserInteractionEnabled(false);
    root.addSubview(navigationBgView_);

    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    // The setup calls come last because they use views made above: setupStage fills the blur
    // container and masks the stage, and configureRefreshControl attaches to the scroll view.
    setupStage();
    updatePartnerButton();
    vcObserver_.clear();
    configureRefreshControl();
    std::weak_ptr<DetailsVC> weak = std::static_pointer_cast<DetailsVC>(shared_from_this());
    // This observer stays from loading until destruction, unlike those kept by viewWillAppear, so
    // the handler must ask for itself whether the page is visible and not covered by the
    // full-screen player. The weak pointer keeps the registration from holding the page alive.
    activeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::Application::DidBecomeActiveNotification, nullptr,
        foundation::NotificationCenter::Delivery::MainQueue,
        [weak](const foundation::Notification&) {
            auto self = weak.lock();
            if (self && !TNRAppDelegate::sharedInstance().fullscreenPlayerVisible() &&
                UIViewControllerRadio::isVisible(*self))
                self->reloadBannersOnBecomingActive();
        });
}

// A missing item, an empty website or text that does not parse as a URL ends the call quietly,
// with nothing opened.
void DetailsVC::openWebsiteOf(const std::shared_ptr<store::ManagedObject>& item) {
    if (!item) return;
    const auto website = item->valueForKey("website").stringValue();
    if (website.empty()) return;
    details_log::general().debug("Zur Sender Webseite : " + website);
    if (auto url = foundation::URL::fromString(website))
        ui::Application::shared().openOnDesktop(*url);
}

void DetailsVC::addShareAction(ui::AlertController& sheet, const std::string& titleKey,
                               const std::shared_ptr<store::ManagedObject>& item, unsigned kind,
                               const std::shared_ptr<ui::View>& anchor) {
    // The action holds the item strongly, so it can still be shared when the sheet is used later,
    // but the anchor only weakly. If the anchor view is gone by then, sharePlayable receives null
    // in its place.
    std::weak_ptr<ui::View> weakAnchor = anchor;
    sheet.addAction(ui::AlertAction::create(
        foundation::LocalizedString(titleKey), ui::AlertActionStyle::Default,
        [item, kind, weakAnchor](ui::AlertAction&) {
            TNRAppDelegate::sharedInstance().sharePlayable(item, kind, weakAnchor.lock());
        }));
}

void DetailsVC::setupStage() {
    // Works on a copy of the subview list, since removeFromSuperview changes the list being
    // walked. Emptying the container first lets setupStage run again without stacking a second
    // cover on the first.
    for (const auto& sub : std::vector(bgLogoBlurContainer_->subviews()))
        sub->removeFromSuperview();
    std::shared_ptr<ui::View> cover;
    // With transparency reduced, a plain black layer at 80 percent replaces the blur, so the text
    // on the stage keeps a dark ground.
    if (ui::VisualEffectView::isReduceTransparencyEnabled()) {
        cover = std::make_shared<ui::View>();
        cover->setAccessibilityIdentifier("darkenView");
        cover->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    } else {
        cover = ui::VisualEffectView::create(ui::BlurEffect(ui::BlurEffectStyle::Dark));
        cover->setAccessibilityIdentifier("blurEffectView");
    }
    cover->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                               ui::ViewAutoresizingFlexibleHeight);
    cover->setFrame(bgLogoBlurContainer_->bounds());
    bgLogoBlurContainer_->addSubview(cover);
    // The size is a placeholder; updateStageMask sets the real frame once the stage has one.
    stageBgMask_ = std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10});
    stageBgMask_->setBackgroundColor(ui::Color::black());
    stageContainer_->setMaskView(stageBgMask_);
}

void DetailsVC::updateStageMask() {
    if (!stageBgMask_) return;
    const auto f = stageContainer_->frame();
    // The mask begins two stage heights above the stage and ends at its bottom edge: for a height
    // of 300 it runs from -600 to 300. The background may therefore grow upward during a pull,
    // while its growth at the sides and the bottom is cut off.
    stageBgMask_->setFrame({0, -2 * f.size.height, f.size.width, 3 * f.size.height});
}

void DetailsVC::configureRefreshControl() {
    refreshControl_ = ui::RefreshControl::create();
    scrollView_->setRefreshControl(refreshControl_);
    refreshControl_->addTarget(this, ui::ControlEventValueChanged,
                               [this](ui::Control&, unsigned) { handleRefreshControl(); });
}

// Ends the refresh at once, so the spinner does not keep running; nothing is loaded here.
void DetailsVC::handleRefreshControl() { refreshControl_->endRefreshing(); }

void DetailsVC::setupNavBackground() {
    const auto* window = view()->window();
    const double top = window ? window->safeAreaInsets().top : 0;
    const auto idiom = traitCollection().userInterfaceIdiom;
    // An unspecified idiom counts as a phone, so a page whose traits are not settled yet gets the
    // phone heights.
    const bool phone =
        idiom == ui::UserInterfaceIdiom::Phone || idiom == ui::UserInterfaceIdiom::Unspecified;
    // The height has to be stored before the opacity is updated, because the opacity is computed
    // from it. The scroll indicator then starts below the bar, and the layout request gives the
    // bar view its new height.
    navigationBgHeight_ = navigationBackgroundHeight(top, phone);
    updateNavBgToScrollPosition();
    scrollView_->setScrollIndicatorInsets({navigationBgHeight_, 0, 0, 0});
    view()->setNeedsLayout();
}

void DetailsVC::updateNavBgToScrollPosition() {
    navigationBgView_->setAlpha(navigationBackgroundAlpha(scrollView_->contentOffset().y,
                                                          stageHeight_, navigationBgHeight_));
}

void DetailsVC::scrollViewDidScroll(ui::ScrollView& scroll) {
    updateNavBgToScrollPosition();
    stageBgHeight_ = stageStretch(scroll.contentOffset().y);
    stageBgWidth_ = stageBgHeight_;
    const auto s = stageContainer_->bounds().size;
    // The same growth rule stands in layoutContent. The two must agree, or a layout pass in the
    // middle of a pull would make the background jump.
    const double grow = stageBgHeight_ > 1 ? stageBgHeight_ : 0;
    stageBg_->setFrame({-grow / 2, -grow / 2, s.width + grow, s.height + grow});
}

void DetailsVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->navigationBar().setTranslucent(true);
    UIViewControllerRadio::setupNavBarStyle(*this);
    UIViewControllerRadio::makeNavBarTranslucent(*this, true);
    setupNavBackground();
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<DetailsVC> weak = std::static_pointer_cast<DetailsVC>(shared_from_this());
    // The kept observers live only while the page is on screen: viewWillDisappear removes them and
    // the next appearance adds them anew. The image notification reveals the partner button with
    // animation when its picture arrives while the page is showing.
    keepObserver(center.addObserver(partnerImageNotificationName(), nullptr,
                                    foundation::NotificationCenter::Delivery::MainQueue,
                                    [weak](const foundation::Notification&) {
                                        if (auto self = weak.lock())
                                            self->updatePartnerButtonAnimated(true);
                                    }));
    keepObserver(center.addObserver(ui::Application::DidBecomeActiveNotification, nullptr,
                                    foundation::NotificationCenter::Delivery::MainQueue,
                                    [weak](const foundation::Notification&) {
                                        if (auto self = weak.lock()) self->enteringForeground();
                                    }));
}

void DetailsVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
        tabs->showStickyPlayerAnimated(true);
    // The mini player was just shown again, so the flag is cleared; otherwise the destructor would
    // show it once more. The ad impression is recorded at each appearance, including the return
    // from a pushed page.
    stickyHidden_ = false;
    if (auto ad = nativeCustomTemplateAd()) ad->recordImpression();
}

void DetailsVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    for (const auto& token : vcObserver_) center.removeObserver(token);
    // The list is emptied after the removal, so that neither the destructor nor the next
    // disappearance hands in old tokens again.
    vcObserver_.clear();
    // The navigation bar belongs to the controller that pages share, so its translucency is undone
    // before another page uses it.
    if (auto* nav = navigationController()) nav->navigationBar().setTranslucent(false);
    UIViewControllerRadio::makeNavBarTranslucent(*this, false);
}

void DetailsVC::removeKeptObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& token : vcObserver_) center.removeObserver(token);
    vcObserver_.clear();
}

void DetailsVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // The in-app partner page hid the mini player; it is shown again once that page went
    // (this page reappearing shows it as well).
    if (stickyHidden_ && !isMovingFromParentViewController()) return;
    if (stickyHidden_)
        if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
            tabs->showStickyPlayerAnimated(true);
    stickyHidden_ = false;
}

void DetailsVC::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    std::weak_ptr<DetailsVC> weak = std::static_pointer_cast<DetailsVC>(shared_from_this());
    // The mask has to follow the stage during the rotation too, or the resized stage would be cut
    // at its old width until the next layout.
    coordinator.animateAlongsideTransition([weak] {
        if (auto self = weak.lock()) self->updateStageMask();
    });
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
}

void DetailsVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    updateStageMask();
}

void DetailsVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The first pass gives the modules their width, which the lists need before they can tell
    // their height.
    layoutContent();
    // The embedded lists size themselves in their own layout pass; place the column again
    // with their new heights.
    for (const auto& module : modules())
        if (module && !module->isHidden()) module->layoutIfNeeded();
    layoutContent();
    updateStageMask();
}

// The order here is the order on the page from top to bottom. layoutContent places nothing that is
// not in this list, so a container from makeModuleContainer must be part of it to get a frame.
std::vector<std::shared_ptr<ui::View>> DetailsVC::modules() const {
    return {rectAdContainerBelowStage_, partnerButton_, leaderBoardContainerBTF_};
}

// The partner button takes the height worked out from its image. Other modules keep the height of
// their current frame, which for the ad containers is the one loadBanner set.
double DetailsVC::heightOfModule(const ui::View& module, double) const {
    if (&module == partnerButton_.get()) return partnerButtonHeight_;
    return module.frame().size.height;
}

void DetailsVC::layoutContent() {
    const auto b = view()->bounds();
    const double W = b.size.width;
    scrollView_->setFrame(b);
    navigationBgView_->setFrame({0, 0, W, navigationBgHeight_});
    stageContainer_->setFrame({0, 0, W, stageHeight_});
    const double grow = stageBgHeight_ > 1 ? stageBgHeight_ : 0;
    stageBg_->setFrame({-grow / 2, -grow / 2, W + grow, stageHeight_ + grow});
    bgLogoIV_->setFrame(stageBg_->bounds());
    bgLogoBlurContainer_->setFrame(stageBg_->bounds());
    layoutStage(W, stageHeight_);
    double y = stageHeight_;
    for (const auto& module : modules()) {
        // A hidden module takes no space, and those after it move up.
        if (!module || module->isHidden()) continue;
        const double h = heightOfModule(*module, W);
        double x = 0, w = W;
        if (module == rectAdContainerBelowStage_ || module == leaderBoardContainerBTF_) {
            // Ad containers keep their own width and are centred: a banner 300 wide on a page 390
            // wide gets x = 45. One wider than the page is narrowed to it and starts at 0.
            w = std::min(W, module->frame().size.width);
            x = (W - w) / 2;
        }
        module->setFrame({x, y, w, h});
        y += h;
    }
    contentView_->setFrame({0, 0, W, y});
    // The content ends where the last visible module ends, so a module whose height is not counted
    // in y could not be scrolled to.
    scrollView_->setContentSize({W, y});
}

double DetailsVC::fitModule(const std::shared_ptr<ui::ViewController>& child, double width,
                            double height) {
    // Asking an unloaded child for its view would load it, so such a child is left alone. The
    // height is passed back unchanged, which lets a caller size the child and report the module's
    // height in one step.
    if (child && child->isViewLoaded()) child->view()->setFrame({0, 0, width, height});
    return height;
}

std::optional<double> DetailsVC::listModuleHeight(
    const ui::View& module, double width,
    std::initializer_list<std::shared_ptr<ui::TableViewController>> lists) {
    for (const auto& list : lists)
        if (list && list->isViewLoaded() && list->view()->superview() == &module)
            return fitModule(list, width, list->tableView().intrinsicContentSize().height);
    return std::nullopt;
}

std::shared_ptr<ui::ImageView> DetailsVC::makeStageLogo(const char* identifier) {
    auto logo = std::make_shared<ui::ImageView>();
    logo->setAccessibilityIdentifier(identifier);
    logo->setContentMode(ui::ContentMode::ScaleAspectFit);
    logo->layer()->setCornerRadius(4);
    // The rounded corners cut the picture only when the view clips to its bounds.
    logo->setClipsToBounds(true);
    return logo;
}

std::shared_ptr<ui::View> DetailsVC::makeModuleContainer(const char* identifier) {
    auto container = std::make_shared<ui::View>();
    container->setAccessibilityIdentifier(identifier);
    container->setClipsToBounds(true);
    // The container goes into contentView_, so this may be called only after viewDidLoad has made
    // that view.
    contentView_->addSubview(container);
    return container;
}

void DetailsVC::embedModule(const std::shared_ptr<ui::ViewController>& child,
                            const std::shared_ptr<ui::View>& container) {
    // The order is that of view controller containment: parent link first, then the view, then the
    // notice that the move is done. A child whose root is itself a scroll view gets no automatic
    // insets, which would add a gap inside its module.
    addChildViewController(child);
    auto& root = *child->view();
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(&root))
        scroll->setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    container->addSubview(child->view());
    child->didMoveToParentViewController(this);
}

// Reads the stored image and sets the button's height from it. Missing data or data that cannot be
// decoded leaves the height at 0 and hides the button.
void DetailsVC::updatePartnerButtonAnimated(bool animated) {
    std::shared_ptr<ui::Image> image;
    if (auto data = foundation::UserDefaults::standardUserDefaults().dataForKey(partnerImageKey()))
        if (auto decoded = ui::Image::decode(*data); decoded.ok()) image = decoded.value();
    double height = 0;
    if (image) {
        partnerButton_->setImage(image);
        height = partnerButtonHeight(image->size().width, image->size().height,
                                     view()->frame().size.width);
    }
    partnerButtonHeight_ = height;
    // Only a hidden button is revealed. One already showing just gets its new image and height,
    // which the layout request at the end applies.
    if (height > 0 && partnerButton_->isHidden()) {
        if (animated) {
            ui::View::animate(kPartnerRevealDuration, [this] {
                partnerButton_->setHidden(false);
                // Laying out inside the animation lets the modules below slide down as the button
                // appears. It uses partnerButtonHeight_, which therefore has to be set beforehand.
                layoutContent();
            });
        } else {
            partnerButton_->setHidden(false);
        }
    } else if (height <= 0) {
        partnerButton_->setHidden(true);
    }
    view()->setNeedsLayout();
}

void DetailsVC::partnerButtonAction() {
    auto ad = nativeCustomTemplateAd();
    if (!ad) return;
    // The click is reported to the ad server; the page opens the partner itself.
    ad->setCustomClickHandler([](const std::string&) {
        details_log::general().debug(
            "Native Ads: Record click on asset for partner on station screen");
    });
    ad->performClickOnAssetWithKey("PartnerImage");
    const auto webview = ad->stringForKey("Webview").value_or("");
    const auto title = ad->stringForKey("PartnerText").value_or("");
    const auto openIn = ad->stringForKey("OpenIn").value_or("");
    auto url = foundation::URL::fromString(webview);
    if (!url) {
        details_log::general().debug("Partner ad without a usable address");
        return;
    }
    if (openIn == "InApp") {
        auto board = ui::Storyboard::storyboardWithName(PartnerVC::kStoryboard);
        auto page =
            board ? board->instantiateViewControllerWithIdentifier(PartnerVC::kScene) : nullptr;
        auto partner = std::dynamic_pointer_cast<PartnerVC>(page);
        auto* nav = navigationController();
        // Leaves before the mini player is hidden, since without a page pushed on top nothing
        // would bring it back soon.
        if (!partner || !nav) return;
        // Only the page inside the program covers the mini player; it is shown again when
        // that page goes.
        if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController())
            tabs->hideStickyPlayerAnimated(true);
        stickyHidden_ = true;
        partner->navigationItem().setTitle(title);
        partner->setRequest(*url);
        partner->setUseBackBar(false);
        nav->pushViewController(partner, true);
        return;
    }
    // Outside addresses open on the desktop only (never our own link schemes).
    ui::Application::shared().openOnDesktop(*url);
}

bool DetailsVC::diagnosticsRequested(const ui::GestureRecognizer& gesture) {
    // A long press calls its handler again as it changes and ends; only the first state counts, so
    // one press gives one report. Ordinary devices are excluded by the second condition.
    return gesture.state() == ui::GestureRecognizerState::Began &&
           TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

void DetailsVC::showItemDiagnostics(const std::string& text, const std::string& titleKey,
                                    double seconds) {
    // The text replaces whatever the general pasteboard held, so it can be pasted elsewhere after
    // the toast is gone.
    ui::Pasteboard::general().setString(text);
    auto& feedback = AppFeedback::sharedInstance();
    feedback.hapticFeedbackType(0, true);
    feedback.showToast(text, seconds, foundation::LocalizedString(titleKey), nullptr);
}

void DetailsVC::bannerViewDidReceiveAd(services::AdManagerBannerView& view) {
    details_log::general().debug("GAD: Banner received on " + analyticsScreenName() + ": " +
                                 view.adUnitID());
}

void DetailsVC::bannerViewDidFailToReceiveAdWithError(services::AdManagerBannerView& view,
                                                      const foundation::Error& error) {
    details_log::general().debug("GAD: Banner " + view.adUnitID() + " on " + analyticsScreenName() +
                                 " did fail to receive ad with error: " + error.message);
    // The message is built before the dispatch and captured by value, because the banner and error
    // references may no longer be valid when the block runs. The toast needs both the debug
    // setting and a debug run or test device.
    const std::string message = "Prebid did fail to receive ad with error: " + error.message;
    foundation::dispatch::mainAsync([message] {
        if (!foundation::UserDefaults::standardUserDefaults().boolForKey("TNRUsePrebidDebug"))
            return;
        if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
        // Kept beside any toast already shown.
        AppFeedback::sharedInstance().showToast(message, 15, "Failed to receive ad",
                                                ui::Image::named("Prebid"), false);
    });
}

void DetailsVC::loadBelowStageBanner(TNRBannerPlacement placement, const std::string& content) {
    loadBanner(placement, content, true);
}

void DetailsVC::loadBelowFoldBanner(TNRBannerPlacement placement, const std::string& content) {
    loadBanner(placement, content, false);
}

void DetailsVC::loadBanner(TNRBannerPlacement placement, const std::string& content,
                           bool belowStage) {
    auto& container = belowStage ? rectAdContainerBelowStage_ : leaderBoardContainerBTF_;
    auto& slot = belowStage ? bannerBelowStage_ : bannerBTF_;
    // The container below the stage is shown before a unit is known, so it takes part in the
    // layout even if none is found. The visibility of the one below the fold is not changed here.
    if (belowStage) container->setHidden(false);
    const auto unit = TNRAdUnits::bannerUnit(placement, view()->frame().size.width);
    if (!unit) return;
    (belowStage ? adTagBelowStage_ : adTagBTF_) = TNRAdUnits::path(unit->name);
    // The old banner leaves the container before its slot is replaced; otherwise the new banner
    // would lie on top of it.
    if (slot && slot->bannerView()) slot->bannerView()->removeFromSuperview();
    slot = std::make_shared<TNRBannerSlot>(analyticsScreenName());
    // The page is set as delegate before the load, so that an early answer reaches it.
    // shared_from_this requires the page to be owned by a shared_ptr already.
    slot->setPageDelegate(std::static_pointer_cast<DetailsVC>(shared_from_this()));
    const char* size = unit->width >= kLeaderboardWidth ? "Leader Board"
                       : belowStage                     ? "MREC"
                                                        : "Small Leader Board";
    details_log::general().debug(
        std::string("Banner ") + (belowStage ? "below the stage, " : "below the fold, ") + size +
        " on " + analyticsScreenName() + ": " + TNRAdUnits::bannerPath(*unit));
    // The slot reports the request to the test-device record as it sends it.
    slot->load(*unit, content);
    // Only the size matters here: layoutContent reads the width and height back from this frame
    // and then sets the position. The layout request below is what moves the container from the
    // origin into the column.
    container->setFrame({0, 0, unit->width, unit->height});
    if (auto& banner = slot->bannerView()) {
        banner->setFrame({0, 0, unit->width, unit->height});
        container->addSubview(banner);
    }
    view()->setNeedsLayout();
}

}  // namespace tunora
