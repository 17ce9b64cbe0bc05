/*
 * Shows a header with headline, page dots and an optional "show all" label above an embedded
 * carousel. Two flags choose between the football, ad-free and podcast variants; they must be set
 * before the view loads, because the embed segue copies them and viewDidLoad picks its observers
 * by them. The carousel's position notifications move the dots and restart their filling, while
 * data notifications refresh texts and page count. Constraints place the header and the carousel,
 * but the header's contents get their frames by hand in viewDidLayoutSubviews. Callbacks capture
 * `this` with a weak token and do nothing once the token is gone.
 */
#include "screens/browse/PodcastTeaserVC.h"

#include <algorithm>

#include "catalogue/EntityManager.h"
#include "football/Strapi.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/PodcastTeaserCVC.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationController.h"
#include "ui/OnScreen.h"
#include "ui/PageControl.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/StoryboardSegue.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TransitionCoordinator.h"

namespace tunora {
namespace {

using foundation::Value;

// Height in points that loadView gives the carousel; viewDidLoad raises it for the ad-free
// variant. The parent's height follows from whichever value the constraint holds.
constexpr double kCarouselHeight = 180;
constexpr double kAdfreeCarouselHeight = 200;
constexpr const char* kBundesligaHeadline = "1. Bundesliga";
// Indexed by the debug control's segment, so the order must match the titles "Real", "Before",
// "Live" and "Finished" given in loadView.
constexpr const char* kTimeModes[] = {"BundesligaTimeModusRealtime", "BundesligaTimeModusBefore",
                                      "BundesligaTimeModusLive", "BundesligaTimeModusFinished"};

// A headline that is absent or of another type becomes an empty text, so the label is simply
// blank.
std::string podcastTeaserVCText(const Value& v) {
    return v.isString() ? std::string(v.string()) : std::string();
}

}  // namespace

// Registers the carousel's embed segue in code. The container is given as a function because
// container_ receives its view later, in loadView. The cast relies on the segue being performed
// from a PodcastTeaserVC.
PodcastTeaserVC::PodcastTeaserVC() {
    ui::SegueTemplate embed;
    embed.identifier = kEmbedSegue;
    embed.kind = ui::SegueKind::Embed;
    embed.storyboard = PodcastTeaserCVC::kStoryboard;
    embed.destination = PodcastTeaserCVC::kScene;
    embed.container = [](ui::ViewController& source) {
        return static_cast<PodcastTeaserVC&>(source).container_;
    };
    addSegue(embed);
}

// The token goes first, so a callback that still arrives during teardown finds it expired and
// leaves the object alone. The timer and the observers are then removed explicitly, as they are
// registered outside this object.
PodcastTeaserVC::~PodcastTeaserVC() {
    alive_.reset();
    if (progressTimer_) progressTimer_->invalidate();
    for (const auto& t : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
}

// The pointer owns nothing, since the temporary shared_ptr ends with the call. Use it at once and
// do not store it. It is null before the embed and after the carousel is gone.
PodcastTeaserCVC* PodcastTeaserVC::teaserCVC() const { return teaserCVC_.lock().get(); }

// Builds the view tree without variant texts, which viewDidLoad fills in. The header's subviews
// have no constraints activated here, so a view added to the header also needs a frame in
// viewDidLayoutSubviews.
void PodcastTeaserVC::loadView() {
    auto root = ui::View::create({0, 0, 375, kHeaderHeight + kCarouselHeight});
    root->setBackgroundColor(UIColorRadio::grey0Color());
    header_ = ui::View::create();
    header_->setTranslatesAutoresizingMaskIntoConstraints(false);
    container_ = ui::View::create();
    container_->setTranslatesAutoresizingMaskIntoConstraints(false);
    container_->setClipsToBounds(true);
    leadingSpacer_ = ui::View::create();
    trailingSpacer_ = ui::View::create();
    icon_ = std::make_shared<ui::ImageView>();
    icon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    headline_ = std::make_shared<ui::Label>();
    headline_->setFont(
        ui::Font::fontWithName("DINOffcPro-Bold", 20).value_or(ui::Font::systemFontOfSize(20)));
    headline_->setTextColor(UIColorRadio::grey100Color());
    pageControl_ = std::make_shared<ui::PageControl>();
    pageControl_->setUserInteractionEnabled(false);
    pageControl_->setCurrentPageIndicatorTintColor(UIColorRadio::radioGreenColor());
    pageControl_->setPageIndicatorTintColor(UIColorRadio::grey50Color());
    showAll_ = std::make_shared<ui::Label>();
    showAll_->setFont(
        ui::Font::fontWithName("DINOffcPro", 14).value_or(ui::Font::systemFontOfSize(14)));
    showAll_->setTextColor(UIColorRadio::grey70Color());
    showAll_->setHidden(true);
    more_ = std::make_shared<ui::Button>();
    debugControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{"Real", "Before", "Live", "Finished"});
    debugControl_->setHidden(true);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{
             leadingSpacer_, icon_, headline_, pageControl_, showAll_, more_, trailingSpacer_})
        header_->addSubview(v);
    root->addSubview(header_);
    root->addSubview(container_);
    root->addSubview(debugControl_);
    // Equal to the root's width for now; configureSpacer changes the constant to draw the header
    // in when several cards are visible.
    widthConstraint_ = header_->widthAnchor().constraintEqualToAnchor(root->widthAnchor(), 0);
    heightConstraint_ = container_->heightAnchor().constraintEqualToConstant(kCarouselHeight);
    // Left out of the activated constraints below: its constant serves as the icon's side length,
    // which the manual layout reads.
    imageSize_ = icon_->widthAnchor().constraintEqualToConstant(20);
    auto bottom = container_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor());
    // One below required. When the parent imposes another height, such as zero while hidden, this
    // link gives way instead of clashing with the required heights of header and carousel.
    bottom->setPriority(999);
    ui::LayoutConstraint::activateConstraints(
        {header_->topAnchor().constraintEqualToAnchor(root->topAnchor()),
         header_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()), widthConstraint_,
         header_->heightAnchor().constraintEqualToConstant(kHeaderHeight),
         container_->topAnchor().constraintEqualToAnchor(header_->bottomAnchor()),
         container_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         container_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
         heightConstraint_, bottom});
    // The closures capture a raw `this`, and the weak token tells them whether it still exists.
    // Capturing a shared token would keep it from expiring and defeat the check.
    std::weak_ptr<const char> alive = alive_;
    headerTap_ = ui::TapGestureRecognizer::create([this, alive](ui::GestureRecognizer&) {
        if (!alive.expired()) headerTapAction();
    });
    // Stays off until configureTextLabels finds a variant that has a full list to open.
    headerTap_->setEnabled(false);
    header_->addGestureRecognizer(headerTap_);
    debugControl_->addTarget(
        this, ui::ControlEventValueChanged, [this, alive](ui::Control&, unsigned) {
            if (!alive.expired())
                bundesligaDebugControlChanged(debugControl_->selectedSegmentIndex());
        });
    setView(root);
}

// Hands the variant to the carousel before it is used. The podcast variant passes on the two false
// flags and otherwise leaves the carousel's own settings. The list types 30 and 31 are the ones
// headerTapAction gives to the full list, so keep the two places in step.
void PodcastTeaserVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kEmbedSegue) return;
    auto cvc = std::dynamic_pointer_cast<PodcastTeaserCVC>(segue.destinationViewController());
    if (!cvc) return;
    teaserCVC_ = cvc;
    cvc->setIsAdfreeRadios(isAdfreeRadios_);
    cvc->setIsBundesliga(isBundesliga_);
    if (isAdfreeRadios_) {
        cvc->setModuleContentType(1);
        cvc->setModuleListType(30);
        cvc->setIsLongVersion(false);
        cvc->setSystemName(std::string("teaser_carousel_vantra"));
        cvc->setListName(
            podcastTeaserVCText(foundation::UserDefaults::standardUserDefaults().objectForKey(
                "AdfreeRadios")["headline"]));
    } else if (isBundesliga_) {
        cvc->setModuleContentType(1);
        cvc->setModuleListType(31);
        cvc->setIsLongVersion(false);
        cvc->setSystemName(std::string("bundesliga"));
        cvc->setListName(std::string(kBundesligaHeadline));
    }
}

void PodcastTeaserVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Needs both the football variant and a debug run or test device, because the control changes
    // the stored time mode for the match states.
    debugControl_->setHidden(
        !(isBundesliga_ && TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()));
    configurePeekBubble();
    removeMoreButton();
    configureTextLabels();
    if (isAdfreeRadios_) heightConstraint_->setConstant(kAdfreeCarouselHeight);
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<const char> alive = alive_;
    const auto main = foundation::NotificationCenter::Delivery::MainQueue;
    // Only this module's carousel moves this header.
    const std::string position = isBundesliga_ ? PodcastTeaserCVC::kBundesligaTeaserPosition
                                               : PodcastTeaserCVC::kTeaserPosition;
    // The carousel must be embedded by now: it is the sender filtered on, and without it no
    // position observer is added and the dots would not follow the cards.
    if (auto* cvc = teaserCVC())
        observers_.push_back(center.addObserver(position, cvc, main,
                                                [this, alive](const foundation::Notification& n) {
                                                    if (!alive.expired())
                                                        actionForTeaserPosition(n);
                                                }));
    // Each variant listens to its own data notification, so new podcasts do not cause the football
    // header to be rebuilt.
    const char* dataName = isBundesliga_     ? "BundesligaTeaserUpdated"
                           : isAdfreeRadios_ ? "AddfreeRadiosUpdated"
                                             : "PodcastTeaserUpdated";
    observers_.push_back(
        center.addObserver(dataName, nullptr, main, [this, alive](const foundation::Notification&) {
            if (!alive.expired()) updateTeaserData();
        }));
    observers_.push_back(center.addObserver("BundesligaTeaserTimerReset", nullptr, main,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired()) restartProgressTimer();
                                            }));
    // Out of sight the timer is dropped but elapsed_ is kept, so the filling goes on from the same
    // point. The check for an existing timer keeps a repeated "shown" report from starting the
    // ticks anew.
    progressWatch_ = std::make_unique<ui::OnScreenWatch>(*pageControl_, [this, alive](bool shown) {
        if (alive.expired()) return;
        if (!shown) {
            if (progressTimer_) progressTimer_->invalidate();
            progressTimer_.reset();
        } else if (!progressTimer_) {
            startProgressTicks();
        }
    });
}

void PodcastTeaserVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    configureSpacer();
}

// Waits for the end of the transition, so that the number of visible cards is asked for once the
// carousel has its new size.
void PodcastTeaserVC::viewWillTransitionToSize(ui::Size size,
                                               ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<const char> alive = alive_;
    coordinator.animateAlongsideTransition(nullptr, [this, alive] {
        if (!alive.expired()) configureSpacer();
    });
}

void PodcastTeaserVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    removeMoreButton();
}

// May run repeatedly, as the member keeps the button alive after it leaves the header. The check
// covers a trait change that comes before loadView has created it.
void PodcastTeaserVC::removeMoreButton() {
    if (more_) more_->removeFromSuperview();
}

void PodcastTeaserVC::updateTeaserData() {
    removeMoreButton();
    configureTextLabels();
    configureSpacer();
}

// The football headline is fixed, whereas the other two come from the dictionaries in the user
// defaults and can change with a data notification.
std::string PodcastTeaserVC::headlineText() const {
    if (isBundesliga_) return kBundesligaHeadline;
    const Value dict = foundation::UserDefaults::standardUserDefaults().objectForKey(
        isAdfreeRadios_ ? "AdfreeRadios" : "PodcastTeaser");
    return podcastTeaserVCText(dict["headline"]);
}

// Runs at load and again for each data notification, so it sets both outcomes of what depends on
// the variant. The page count comes from the cached matches or the stored item array; if there is
// no array it stays 0.
void PodcastTeaserVC::configureTextLabels() {
    long pages = 0;
    if (isBundesliga_) {
        pages = static_cast<long>(Strapi::shared().cachedBundesligaMatches().size());
    } else {
        const Value dict = foundation::UserDefaults::standardUserDefaults().objectForKey(
            isAdfreeRadios_ ? "AdfreeRadios" : "PodcastTeaser");
        if (const auto* items = dict[isAdfreeRadios_ ? "playables" : "items"].ifArray())
            pages = static_cast<long>(items->size());
    }
    headline_->setText(headlineText());
    headline_->setBackgroundColor(view()->backgroundColor());
    pageControl_->setNumberOfPages(pages);
    if (isAdfreeRadios_ || isBundesliga_) {
        headline_->setFont(headline_->font().fontWithSize(18));
        showAll_->setText(foundation::LocalizedString("tnr_label_showAll"));
        showAll_->sizeToFit();
        showAll_->setHidden(false);
        if (isBundesliga_) showAll_->setTextColor(UIColorRadio::radioGreenColor());
        // The tap and the "show all" label go together: both are on for the variants that
        // headerTapAction can open and off for podcasts.
        headerTap_->setEnabled(true);
    } else {
        showAll_->setHidden(true);
        headerTap_->setEnabled(false);
    }
    view()->setNeedsLayout();
}

void PodcastTeaserVC::configurePeekBubble() {
    if (isAdfreeRadios_ || isBundesliga_) {
        icon_->setImage(ui::Image::named(isAdfreeRadios_ ? "radio-active" : "radio-icon-green"));
        imageSize_->setConstant(20);
    } else if (auto bubble = ui::Image::named("cv_tab_bubble")) {
        // Template rendering lets the tint colour the bubble. The other variants use images that
        // are shown as they are.
        icon_->setImage(bubble->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        icon_->setTintColor(UIColorRadio::radioGreenColor());
    }
}

// Keeps the icon at the same distance from the screen edge in both cases. With one card the header
// has full width and an inner margin of 16. With several it is 24 narrower and centred, so 12 on
// each side plus a margin of 4 again makes 16. Without a carousel it counts as one card.
void PodcastTeaserVC::configureSpacer() {
    auto* cvc = teaserCVC();
    const bool one = !cvc || cvc->visibleItemCount() == 1;
    leadingSpacer_->setHidden(one);
    trailingSpacer_->setHidden(one);
    widthConstraint_->setConstant(one ? 0 : -24);
    view()->setNeedsLayout();
}

// Makes the parent container as high as header and carousel together, for example kHeaderHeight +
// 200 for ad-free radios. Without a superview there is nothing to size yet, and a later layout
// pass does it.
void PodcastTeaserVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    auto* super = view()->superview();
    if (!super) return;
    const double height = kHeaderHeight + heightConstraint_->constant();
    // A move to another superview needs a new constraint, and the old one is switched off first so
    // that the former parent is no longer held at this height.
    if (!containerViewHeightConstraint_ || constrainedSuperview_ != super) {
        if (containerViewHeightConstraint_) containerViewHeightConstraint_->setActive(false);
        containerViewHeightConstraint_ = ui::LayoutConstraint::constraintWithItem(
            super, ui::LayoutAttribute::Height, ui::LayoutRelation::Equal, nullptr,
            ui::LayoutAttribute::NotAnAttribute, 1, height);
        // Below a height the page gives the container itself (the radio page's 300 points)
        // and below a hidden container's zero.
        containerViewHeightConstraint_->setPriority(998);
        containerViewHeightConstraint_->setActive(true);
        constrainedSuperview_ = super;
    } else if (containerViewHeightConstraint_->constant() != height) {
        // Reached only when the height really differs, so an ordinary layout pass does not trigger
        // further layout by writing the same value.
        containerViewHeightConstraint_->setConstant(height);
    }
}

// Runs after the constraints have sized the header, whose width the frames depend on. The icon is
// set from the left, then label and dots from the right, and the headline takes what remains. With
// a width of 375, a margin of 16, an icon of 20, no label and dots 60 wide, x is 44, the dots
// start at 299 and the headline is 247 wide.
void PodcastTeaserVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const auto b = header_->bounds();
    const double side = leadingSpacer_->isHidden() ? 16 : 4;
    double x = side;
    const double icon = imageSize_->constant();
    icon_->setFrame({x, (b.height() - icon) / 2, icon, icon});
    x += icon + 8;
    double right = b.width() - side;
    if (!showAll_->isHidden()) {
        const auto fit = showAll_->sizeThatFits({b.width() / 3, b.height()});
        showAll_->setFrame({right - fit.width, 0, fit.width, b.height()});
        right -= fit.width + 8;
    }
    const auto dots = pageControl_->sizeForNumberOfPages(pageControl_->numberOfPages());
    // The dots get at most half of the space still free, which leaves room for the headline even
    // with many pages. The lower bound of 0 prevents a negative width in a very narrow header.
    const double dotsWidth = std::min(dots.width, std::max(0.0, (right - x) / 2));
    pageControl_->setFrame({right - dotsWidth, 0, dotsWidth, b.height()});
    right -= dotsWidth + 8;
    headline_->setFrame({x, 0, std::max(0.0, right - x), b.height()});
    // Lies over the lower edge of the carousel: it starts 36 points above the bottom and is 28
    // high, which leaves 8 below it.
    if (!debugControl_->isHidden())
        debugControl_->setFrame(
            {16, view()->bounds().height() - 36, view()->bounds().width() - 32, 28});
}

// A notification without a numeric position keeps the current page but still restarts the filling,
// since the carousel's step begins anew.
void PodcastTeaserVC::actionForTeaserPosition(const foundation::Notification& notification) {
    const Value& position = notification.userInfo["position"];
    if (position.isNumber()) pageControl_->setCurrentPage(position.integerValue());
    restartProgressTimer();
}

// Starts the current dot from empty. Setting progressStarted_ is what allows ticks from here on,
// even if the dots are out of sight now and the watch starts the timer later.
void PodcastTeaserVC::restartProgressTimer() {
    elapsed_ = 0;
    progressStarted_ = true;
    pageControl_->setCurrentPageProgress(0.0);
    startProgressTicks();
}

// The filling ticks only while the indicator can be seen: out of sight it holds where it
// is (as the carousel holds its next step) and wakes nothing; back in sight it goes on.
void PodcastTeaserVC::startProgressTicks() {
    // The old timer goes before the checks, so there are never two running, and a return below
    // leaves progressTimer_ empty, which the watch needs in order to start it again.
    if (progressTimer_) progressTimer_->invalidate();
    progressTimer_.reset();
    // The dots can come into sight before the first restart; until then there is no step whose
    // progress could be shown.
    if (!progressStarted_) return;
    // The watch is still null while it is being constructed in viewDidLoad, hence the direct check
    // as a substitute.
    if (progressWatch_ ? !progressWatch_->lookNow() : !ui::isOnScreen(*pageControl_)) return;
    auto* cvc = teaserCVC();
    // Read once for this timer; a changed paging interval takes effect when the ticks are next
    // started. Without a carousel 3 seconds are assumed.
    const double interval = cvc ? cvc->pagingInterval() : 3.0;
    std::weak_ptr<const char> alive = alive_;
    progressTimer_ = foundation::Timer::scheduledTimer(
        kProgressTick, true, [this, alive, interval](foundation::Timer&) {
            if (alive.expired()) return;
            // Progress is counted in ticks, not read from a clock: with an interval of 3 seconds,
            // 1.5 seconds' worth of ticks fill half the dot. The cap holds it full if the
            // carousel's next step comes late.
            pageControl_->setCurrentPageProgress(std::min(1.0, elapsed_ / interval));
            elapsed_ += kProgressTick;
        });
}

// Opens the full list behind the teaser. The football list describes its content by predicate and
// sort order, while the ad-free list is handed its stations directly. The action is logged before
// the list and navigation controller are checked.
void PodcastTeaserVC::headerTapAction() {
    if (!(isAdfreeRadios_ || isBundesliga_)) return;
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(
        std::string(isBundesliga_ ? "teaser_carousel_bundesliga" : "teaser_carousel_vantra"));
    auto list = PlayableTableVC::instantiate();
    auto* nav = navigationController();
    if (!list || !nav) return;
    const std::string name = headline_->text();
    list->setIsLongVersion(true);
    list->setNeedsNowPlaying(false);
    list->setListName(name);
    list->setFetchEntityName(std::string("Station"));
    list->setAnalyticsModule(name);
    list->setModuleContentType(1);
    list->setModuleListType(isBundesliga_ ? 31 : 30);
    list->setSystemName(std::string(isBundesliga_ ? "Bundesliga" : "AdfreeRadios"));
    list->setShowIndices(false);
    list->setShowLoadingStateIfNeeded(false);
    list->setIsPartOfSegmentedController(false);
    list->setIsPlaylist(false);
    list->setHideHeader(false);
    if (isBundesliga_) {
        // Selects the stored football stations and sorts them by kick-off first, with matchId as
        // the last tie-breaker, so matches starting together keep a stable order.
        list->setFetchPredicate(store::Predicate::predicateWithFormat("isBundesliga = %@", {true}));
        list->setSortDescriptors({store::SortDescriptor("matchStartDate.extendedISODate", true),
                                  store::SortDescriptor("matchStartDate", true),
                                  store::SortDescriptor("isFromCMS", true),
                                  store::SortDescriptor("matchId", true)});
        list->setIsBundesliga(true);
        list->setFetchLimit(10000);
        // Asks for fresh matches, but the completion ignores them: the list is not filled from
        // this callback.
        list->setFetchServerDataBlock([] {
            Strapi::shared().fetchBundesligaMatches(
                [](std::optional<std::vector<Match>>, std::optional<foundation::Error>) {});
        });
    } else {
        auto set = EntityManager::sharedInstance().stationSetForSystemName("AdfreeRadios");
        std::vector<store::ManagedObjectPtr> stations = set ? set->array() : decltype(stations){};
        // The size must be read before the stations are moved into PlayableElements below;
        // afterwards the vector no longer reliably holds them.
        list->setFetchLimit(static_cast<long>(stations.size()));
        list->setSortDescriptors({store::SortDescriptor("name", true)});
        list->setPlayableElements(PlayableElements(std::move(stations)));
    }
    nav->pushViewController(list, true);
    // Styles the list only if the push has already loaded its view, because asking for the view
    // would otherwise load it early.
    if (list->isViewLoaded()) {
        list->view()->setBackgroundColor(UIColorRadio::grey10Color());
        list->tableView().setAlwaysBounceVertical(true);
    }
}

// Segment 2, titled "Live", stores "BundesligaTimeModusLive". The range check matches the four
// entries of kTimeModes and also drops a negative index. The value is stored before the
// notification is queued, so a receiver that reads the defaults finds the new mode.
void PodcastTeaserVC::bundesligaDebugControlChanged(long segment) {
    if (segment < 0 || segment > 3) return;
    foundation::UserDefaults::standardUserDefaults().setObject(Value(kTimeModes[segment]),
                                                               "BundesligaTimeModus");
    EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("BundesligaTimeModus");
}

}  // namespace tunora
