/*
 * Builds a scrolling column of podcast carousels from the dictionary in categoryDict_, one for the
 * category itself and one for each usable sub-category. loadView makes an empty stack with an
 * explicit height, and updateDynamicGroup fills it before the page appears and again when a
 * "SearchSaved" notification arrives. A rebuild shows what the store holds at that moment and also
 * starts the backend searches for the carousels it keeps. shown_ tells a rebuild whether the new
 * carousels go live at once or wait for viewDidAppear to activate them.
 */
#include "screens/browse/PodcastCategoryVC.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/DiscoverModuleStack.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using foundation::Value;

constexpr double kPhoneModuleHeight = 201;
constexpr double kPadModuleHeight = 256;
constexpr double kModuleSpacing = 6;

// A field that is missing or of another type reads as an empty string, so the callers can pass
// dictionary fields on without testing them first.
std::string podcastCategoryVCText(const Value& v) {
    return v.isString() ? std::string(v.string()) : std::string();
}

}  // namespace

PodcastCategoryVC::PodcastCategoryVC() = default;

// alive_ goes first, so that a notification block that still runs finds its weak pointer expired
// and does not touch the page.
PodcastCategoryVC::~PodcastCategoryVC() {
    alive_.reset();
    for (const auto& t : vcObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
}

void PodcastCategoryVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    scroll_ = std::make_shared<ui::ScrollView>(root->bounds());
    scroll_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                 ui::ViewAutoresizingFlexibleHeight);
    scroll_->setAlwaysBounceVertical(true);
    root->addSubview(scroll_);
    stack_ = std::make_shared<ui::StackView>();
    stack_->setAxis(ui::StackViewAxis::Vertical);
    stack_->setSpacing(kModuleSpacing);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll_->addSubview(stack_);
    // The stack takes its height from this constraint and not from its content; updateDynamicGroup
    // adds to the constant for each module it accepts.
    stackHeight_ = stack_->heightAnchor().constraintEqualToConstant(0);
    // The sides are tied to root and not to the scroll view, so the column is as wide as the page.
    // No bottom edge is tied, because stackHeight_ settles it.
    ui::LayoutConstraint::activateConstraints(
        {stack_->topAnchor().constraintEqualToAnchor(scroll_->topAnchor(), 8),
         stack_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
         stack_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()), stackHeight_});
    setView(root);
}

// Fits the scroll view between the safe-area insets and derives the content height from the stack.
// With insets of 50 and 30, a page 800 high gives a scroll view 720 high at y 50. A stack 621 high
// that starts at 8 ends at 629, which makes the content 645 high.
void PodcastCategoryVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const auto insets = view()->safeAreaInsets();
    ui::Rect frame = view()->bounds();
    frame.origin.y += insets.top;
    frame.size.height = std::max(0.0, frame.size.height - insets.top - insets.bottom);
    // Frame and content size are written only when they differ, so a layout pass that changes
    // nothing sets nothing.
    if (scroll_->frame() != frame) scroll_->setFrame(frame);
    const ui::Size size{frame.width(), stack_->frame().maxY() + 16};
    if (scroll_->contentSize() != size) scroll_->setContentSize(size);
}

// Needs the stack and its height constraint, which loadView creates, hence the early return. The
// old modules are cleared first; the new ones are collected in a local list and handed over
// together at the end.
void PodcastCategoryVC::updateDynamicGroup() {
    if (!isViewLoaded()) return;
    modules_.clear(*stack_);
    setTitle(podcastCategoryVCText(categoryDict_["name"]));
    std::vector<Value> entries;
    // The category becomes the first entry, without its list of sub-categories. The loop below
    // reads that list from categoryDict_, which keeps it.
    Value self = categoryDict_;
    if (self.isDictionary()) self.remove("subSystemNames");
    entries.push_back(self);
    const Value& subs = categoryDict_["subSystemNames"];
    if (const auto* array = subs.ifArray()) {
        for (const auto& sub : *array) {
            if (sub.isDictionary() && sub["systemName"].isString())
                entries.push_back(sub);
            else
                browse_log::general().error("Category \"" +
                                            podcastCategoryVCText(categoryDict_["systemName"]) +
                                            "\": a sub-category without a system name");
        }
    } else if (!subs.isNil()) {
        browse_log::general().error("Category \"" +
                                    podcastCategoryVCText(categoryDict_["systemName"]) +
                                    "\": \"subSystemNames\" is not an array");
    }
    // The sum starts again from zero; otherwise a rebuild would add its modules to the height of
    // the previous ones.
    stackHeight_->setConstant(0);
    const bool pad = ui::Screen::mainScreen().idiom() == ui::UserInterfaceIdiom::Pad;
    auto& em = EntityManager::sharedInstance();
    std::vector<DiscoverModuleStack::Module> modules;
    for (const auto& entry : entries) {
        const std::string slug =
            Formatter::systemNameToSlug(podcastCategoryVCText(entry["systemName"]));
        if (slug.empty()) continue;
        std::vector<store::ManagedObjectPtr> podcasts;
        bool knownEmpty = false;
        // performAndWait returns after the block has run, so the block can fill podcasts and
        // knownEmpty by reference and both are ready below.
        if (auto context = em.mainContext())
            context->performAndWait([&] {
                auto result = em.searchResultForTagType("categories", slug, 1, context);
                if (!result) return;
                // A count of zero counts as empty only once results are available. A search
                // without an answer yet keeps its carousel, which can then show its loading state.
                knownEmpty = result->valueForKey("resultsAvailable").boolValue() &&
                             result->valueForKey("matchCount").integerValue() == 0;
                podcasts = result->objectsValueForKey("stations");
            });
        if (knownEmpty) {
            browse_log::general().info("No showing empty module " + slug);
            if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
                TNRAppDelegate::sharedInstance().showToast(slug, 3, "Not showing empty module",
                                                           false, 0);
            continue;
        }
        auto module = PlayableTableVC::instantiate();
        if (!module) continue;
        module->setListName(podcastCategoryVCText(entry["name"]));
        module->setIsLongVersion(false);
        module->setIsCarousel(true);
        module->setFetchLimit(8);
        module->setNeedsNowPlaying(false);
        module->setModuleContentType(2);
        module->setModuleListType(22);
        module->setShowLoadingStateIfNeeded(true);
        module->setIsPartOfSegmentedController(false);
        module->setSystemName(slug);
        module->setTagIsPodcast(true);
        module->setTagType(std::string("categories"));
        module->setPlayableElements(PlayableElements(std::move(podcasts)));
        // Requested even when the store already had podcasts for this slug, so the carousel can
        // start with stored content.
        RadioRestAPI::sharedInstance().searchStationsForSystemTag(slug, "categories", 1, 20, 0);
        modules.push_back(std::move(module));
        // Three modules on a phone give 3 * (201 + 6) = 621, on a pad 3 * (256 + 6) = 786. The
        // spacing after the last module is part of the sum.
        stackHeight_->setConstant(stackHeight_->constant() +
                                  (pad ? kPadModuleHeight : kPhoneModuleHeight) + kModuleSpacing);
    }
    // Built while the page is shown (a "SearchSaved" rebuild): live at once.
    modules_.rebuild(*this, *stack_, std::move(modules), shown_);
    stack_->setNeedsLayout();
    stack_->layoutIfNeeded();
}

void PodcastCategoryVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    updateDynamicGroup();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Tokens left from an earlier appearance are removed before the new one is added, so one post
    // does not rebuild the page twice.
    for (const auto& t : vcObserver_) center.removeObserver(t);
    vcObserver_.clear();
    std::weak_ptr<const char> alive = alive_;
    vcObserver_.push_back(center.addObserver("SearchSaved", nullptr,
                                             foundation::NotificationCenter::Delivery::MainQueue,
                                             [this, alive](const foundation::Notification&) {
                                                 if (!alive.expired()) updateDynamicGroup();
                                             }));
    if (auto* nav = navigationController()) {
        auto appearance = nav->navigationBar().standardAppearance();
        appearance.backgroundColor = UIColorRadio::grey100FixColor();
        nav->navigationBar().setStandardAppearance(appearance);
    }
}

void PodcastCategoryVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Set before the modules are activated, so a rebuild from here on is handed true and brings
    // its modules up live.
    shown_ = true;
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.setUsedAnalyticsScreen(kScreenName);
    analytics.logIVWForScreen(analyticsScreenName());
    analytics.logScreenViewForScreen(analyticsScreenName());
    modules_.activateAll();
}

// The observer goes before the page has left, so a search saved while the page is off screen does
// not rebuild it; the next viewWillAppear does that.
void PodcastCategoryVC::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    for (const auto& t : vcObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
    vcObserver_.clear();
}

void PodcastCategoryVC::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    shown_ = false;
    modules_.deactivateAll();
}

void PodcastCategoryVC::didReceiveMemoryWarning() {
    ui::ViewController::didReceiveMemoryWarning();
    browse_log::general().debug("MemoryWarning for PodcastCategoryVC");
}

}  // namespace tunora
