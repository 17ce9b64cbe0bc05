/*
 * Builds the landing page in stages and keeps it current while it is on screen. The constructor
 * describes two embed segues, loadView makes the containers and the banner slot, and
 * prepareForSegue stores and configures the chip controllers, which viewDidLoad then pins into
 * their containers. Between viewWillAppear and viewWillDisappear three notification observers
 * refresh the chips or the banner. Callbacks that hold a bare pointer to the page check a liveness
 * token before they use it.
 */
#include "screens/browse/BeforeSearchVC.h"

#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/PageBannerSlot.h"
#include "screens/browse/RecentSearchTerms.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "shell/TNRAppDelegate.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/Screen.h"
#include "ui/StackView.h"
#include "ui/StoryboardSegue.h"

namespace tunora {
namespace {

constexpr double kBeforeSearchVCMargin = 16;

// Both views must already share an ancestor when this runs, or the constraints cannot be
// activated. With all four edges tied, the child's own content height becomes the container's
// height.
void beforeSearchVCPin(const std::shared_ptr<ui::View>& child,
                       const std::shared_ptr<ui::View>& container) {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activateConstraints(
        {child->topAnchor().constraintEqualToAnchor(container->topAnchor()),
         child->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
         child->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
         child->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor())});
}

}  // namespace

BeforeSearchVC::BeforeSearchVC() {
    // The two embeds differ in identifier and container alone; both make a chip controller of the
    // same class, and prepareForSegue tells them apart by the identifier.
    for (const char* id : {"recentSearches", "frequentSearches"}) {
        ui::SegueTemplate embed;
        embed.identifier = id;
        embed.kind = ui::SegueKind::Embed;
        embed.destination = SearchSuggestionVC::kScene;
        embed.makeDestination = [] { return std::make_shared<SearchSuggestionVC>(); };
        // A std::string, so that the comparison in the block compares text and not pointers.
        const std::string which = id;
        // The container is looked up when the segue runs, because loadView has not yet made it at
        // construction. The cast relies on the source being this page, which is where the segue is
        // added.
        embed.container = [which](ui::ViewController& source) {
            auto& self = static_cast<BeforeSearchVC&>(source);
            return which == "recentSearches" ? self.recentContainer_ : self.frequentContainer_;
        };
        addSegue(embed);
    }
}

// Covers a page that is destroyed without a viewWillDisappear; after a normal disappearance the
// list is already empty.
BeforeSearchVC::~BeforeSearchVC() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& t : vcObserver_) center.removeObserver(t);
}

void BeforeSearchVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    stack_ = std::make_shared<ui::StackView>();
    stack_->setAxis(ui::StackViewAxis::Vertical);
    stack_->setSpacing(24);
    stack_->setAlignment(ui::StackViewAlignment::Fill);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stack_);
    recentContainer_ = ui::View::create();
    frequentContainer_ = ui::View::create();
    stack_->addArrangedSubview(recentContainer_);
    stack_->addArrangedSubview(frequentContainer_);
    // The banner is centred under the chips at its own size.
    auto bannerRow = ui::View::create();
    bannerContainer_ = ui::View::create();
    bannerContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bannerRow->addSubview(bannerContainer_);
    stack_->addArrangedSubview(bannerRow);
    // The stack has no bottom constraint, so its height follows its content. The trailing constant
    // is negative to move the edge inwards: a root 390 points wide gives a stack of 390 - 16 - 16
    // = 358. The banner container is tied to its row at the top, bottom and centre but not at the
    // sides, so the row takes the banner's height while the banner keeps its own width.
    ui::LayoutConstraint::activateConstraints(
        {stack_->topAnchor().constraintEqualToAnchor(root->safeAreaLayoutGuide()->topAnchor(),
                                                     kBeforeSearchVCMargin),
         stack_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(),
                                                         kBeforeSearchVCMargin),
         stack_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(),
                                                          -kBeforeSearchVCMargin),
         bannerContainer_->topAnchor().constraintEqualToAnchor(bannerRow->topAnchor()),
         bannerContainer_->bottomAnchor().constraintEqualToAnchor(bannerRow->bottomAnchor()),
         bannerContainer_->centerXAnchor().constraintEqualToAnchor(bannerRow->centerXAnchor())});
    setView(root);

    PageBannerSlot::Config config;
    config.placement = TNRBannerPlacement::Search;
    config.screenName = kScreenName;
    config.toastAtBottom = true;
    config.logLines = [](bool leaderboard, const std::string& unit) {
        return std::vector<std::string>{std::string("GAD: Requesting ad for ") +
                                        (leaderboard ? "Leader Board" : "MREC") +
                                        " on Search (non native GADBannerView) " + unit};
    };
    // Made after the container exists, since the slot receives that pointer here and loadRectAd
    // uses the slot without a null check.
    banner_ = std::make_shared<PageBannerSlot>(std::move(config), bannerContainer_);
}

// Keeps the chip controller that arrives for each identifier and sets its type, title and clear
// button. A destination of another class is ignored.
void BeforeSearchVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto chips = std::dynamic_pointer_cast<SearchSuggestionVC>(segue.destinationViewController());
    if (!chips) return;
    // The label and the button used below belong to the chip controller's view, so that view has
    // to be loaded first.
    chips->loadViewIfNeeded();
    if (segue.identifier() == "recentSearches") {
        recentVC_ = chips;
        chips->setSuggestionType(SearchSuggestionVC::RecentSearches);
        chips->titleLabel()->setText(
            foundation::LocalizedString("tnr_label_search_suggestions_recent_searches"));
        chips->xButton()->setHidden(false);
        // The chip controller is shared and can outlive the page, and its button keeps this block.
        // The weak token lets a late tap end without touching the page.
        std::weak_ptr<const char> alive = alive_;
        chips->xButton()->addTarget(this, ui::ControlEventTouchUpInside,
                                    [this, alive](ui::Control&, unsigned) {
                                        if (!alive.expired()) clearRecentSearches();
                                    });
    } else if (segue.identifier() == "frequentSearches") {
        frequentVC_ = chips;
        chips->setSuggestionType(SearchSuggestionVC::FrequentSearches);
        chips->titleLabel()->setText(
            foundation::LocalizedString("tnr_label_search_suggestions_frequent_searches"));
        chips->xButton()->setHidden(true);
    }
}

void BeforeSearchVC::viewDidLoad() {
    UIViewControllerRadio::setupNavBarStyle(*this);
    setTitle(foundation::LocalizedString("tnr_btn_search"));
    // The chip views size the containers by their own content.
    if (recentVC_) beforeSearchVCPin(recentVC_->view(), recentContainer_);
    // The pointers are null if the matching segue has not run; that container then simply stays
    // without a chip view.
    if (frequentVC_) beforeSearchVCPin(frequentVC_->view(), frequentContainer_);
}

// Reads both term lists afresh and passes them to the chip views. Popular terms that are missing
// are passed on silently as an empty value, while a stored value of another type is also logged.
// It uses recentContainer_ unchecked, so the view must have been loaded before the first call.
void BeforeSearchVC::updateSuggestions() {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    const auto popular = d.objectForKey("TNRPopularSearchTerms");
    if (!popular.isNil() && !popular.isArray())
        browse_log::search().error("popular search terms are not a list: none shown");
    if (frequentVC_)
        frequentVC_->setupWithSuggestions(popular.isArray() ? popular : foundation::Value());
    recent_ = RecentSearchTerms::load();
    // With no recent terms the whole section goes, including its title and clear button, and not
    // just the chips.
    recentContainer_->setHidden(recent_.empty());
    if (recentVC_) recentVC_->setupWithSuggestions(recent_);
}

void BeforeSearchVC::clearRecentSearches() {
    browse_log::general().debug("clearRecentSearches");
    recent_.clear();
    // Stored before the refresh, because updateSuggestions loads recent_ from the store again and
    // would bring the old terms back.
    RecentSearchTerms::store(recent_);
    updateSuggestions();
}

void BeforeSearchVC::loadRectAd() {
    // The slot and the view whose width is read below both come from loadView, so a call from
    // outside must load the view first. Passing the page on through shared_from_this also requires
    // that a shared_ptr owns it.
    loadViewIfNeeded();
    banner_->load(view()->frame().width(),
                  std::static_pointer_cast<ui::ViewController>(shared_from_this()));
}

void BeforeSearchVC::viewWillAppear(bool) {
    loadRectAd();
    updateSuggestions();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto& main = foundation::OperationQueue::main();
    std::weak_ptr<const char> alive = alive_;
    // The tokens collected here are dropped in viewWillDisappear, so each appearance that is
    // paired with a disappearance starts with one set of observers and reacts once to a
    // notification.
    vcObserver_.push_back(center.addObserver(
        ui::Application::DidBecomeActiveNotification, nullptr, main,
        [this, alive](const foundation::Notification&) {
            if (alive.expired()) return;
            // Returning to the app reloads the banner only if the page is what the user sees: no
            // full-screen player over it, the page appeared or appearing, and its own name as the
            // current analytics screen.
            if (TNRAppDelegate::sharedInstance().fullscreenPlayerVisible()) return;
            if (!isAppearedOrAppearing()) return;
            if (TNRAnalyticsHelper::sharedInstance().usedAnalyticsScreen() != kScreenName) return;
            loadRectAd();
        }));
    for (const char* name : {"TNRRemoteConfigChangedNotification", "RecentSearchTermsUpdated"})
        vcObserver_.push_back(
            center.addObserver(name, nullptr, main, [this, alive](const foundation::Notification&) {
                if (!alive.expired()) updateSuggestions();
            }));
}

void BeforeSearchVC::viewWillDisappear(bool) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Removed from the center before the list is cleared, since the tokens are what identifies the
    // observers.
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
}

void BeforeSearchVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    const auto now = traitCollection();
    // Only a change of size class reloads the banner. Going from compact to regular width passes;
    // a switch between light and dark appearance returns here.
    if (previous.horizontalSizeClass == now.horizontalSizeClass &&
        previous.verticalSizeClass == now.verticalSizeClass)
        return;
    // The classes change before the resize reaches the page: the slot reads the page's
    // width once the new size is laid out.
    std::weak_ptr<const char> alive = alive_;
    // Runs later on the main queue, when the page may already be gone, hence the token.
    foundation::OperationQueue::main().addOperation([this, alive] {
        if (!alive.expired()) loadRectAd();
    });
}

}  // namespace tunora
