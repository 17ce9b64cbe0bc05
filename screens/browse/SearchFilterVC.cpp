/*
 * Shows the filter sheet: a headline above two embedded chip lists, one for languages and one for
 * publish dates. The constructor registers the two embed segues, loadView creates their
 * containers, and prepareForSegue configures and fills the chip list that arrives. Language chips
 * are matched from two lists in the user defaults and rebuilt when a notification says that one of
 * them may have changed. Each rebuild first brings the stored language selection into line with
 * the chips on offer. Layout then pushes the content to the bottom of the sheet, and a tap outside
 * that content dismisses it.
 */
#include "screens/browse/SearchFilterVC.h"

#include <algorithm>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/SearchFilterSelection.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "store/Predicate.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"
#include "ui/StoryboardSegue.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace tunora {
namespace {

foundation::UserDefaults& searchFilterVCDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

constexpr double kBottomMargin = 24;

void searchFilterVCPin(const std::shared_ptr<ui::View>& child,
                       const std::shared_ptr<ui::View>& container) {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activateConstraints(
        {child->topAnchor().constraintEqualToAnchor(container->topAnchor()),
         child->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
         child->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
         child->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor())});
}

}  // namespace

SearchFilterVC::SearchFilterVC() {
    // Over the lower half of the screen, whoever presents it with the custom style.
    setPresentationControllerFactory(HalfwaysPresentationController::factory());
    for (const char* id : {"language-filter", "date-filter"}) {
        ui::SegueTemplate embed;
        embed.identifier = id;
        embed.kind = ui::SegueKind::Embed;
        embed.makeDestination = [] { return std::make_shared<SearchSuggestionVC>(); };
        const std::string which = id;
        // The container is looked up when the segue asks for it, not now: languages_ and dates_
        // are still null until loadView has run. The identifier is captured by value, so the
        // callback does not depend on the loop variable.
        embed.container = [which](ui::ViewController& source) {
            auto& self = static_cast<SearchFilterVC&>(source);
            return which == "language-filter" ? self.languages_ : self.dates_;
        };
        addSegue(embed);
    }
}

SearchFilterVC::~SearchFilterVC() {
    // Expires the weak pointers held by the observer callbacks before the observers are removed,
    // so a delivery that still runs afterwards finds the mark gone and does not touch this object.
    lifetime_.reset();
    for (const auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

void SearchFilterVC::reloadLanguageChips() {
    if (!languagesVC_) return;
    const auto languages = languageChips();
    // Comes before the chips are filled, so the selection they restore has already lost the
    // languages without a chip.
    dropLanguagesWithoutChip(languages);
    std::vector<std::string> names;
    std::vector<foundation::Value> ids;
    // Both vectors are filled in one pass, so index i means the same chip in names and ids, and in
    // the rows stored for the selection.
    for (const auto& l : languages) {
        names.push_back(l.name);
        ids.push_back(foundation::Value(l.systemName));
    }
    // The ids carry each chip's own language; the selection is restored by them.
    languagesVC_->setupWithSuggestionIds(std::move(ids));
    languagesVC_->setupWithSuggestions(std::move(names));
}

// Entries "de" and "xx" with a single tag named "Deutsch", system name "de", give one chip:
// "Deutsch" with "de". An entry without a matching tag gives no chip. The chip's system name is
// the configured entry itself, not the tag's text, which matters where the two differ in case or
// accents or the entry holds a wildcard.
std::vector<SearchFilterVC::LanguageChip> SearchFilterVC::languageChips() {
    std::vector<LanguageChip> chips;
    const auto configured = searchFilterVCDefaults().objectForKey("SearchFilterLanguages");
    const auto tags = searchFilterVCDefaults().objectForKey("podcastLanguages");
    // A list that is absent is a normal state and gives no chips without a log line; a value of
    // another type is logged.
    if (!configured.isNil() && !configured.isArray())
        browse_log::search().error("SearchFilterLanguages is not a list: no language chips");
    if (!tags.isNil() && !tags.isArray())
        browse_log::search().error("podcastLanguages is not a list: no language chips");
    const auto* entries = configured.ifArray();
    const auto* tagList = tags.ifArray();
    if (!entries || !tagList) return chips;
    for (const auto& entry : *entries) {
        if (!entry.isString()) continue;
        const auto predicate = store::Predicate::predicateWithFormat(
            "%K like[cd] %@", {std::string("systemName"), entry.stringValue()});
        for (const auto& tag : *tagList) {
            // A tag without a text name is passed over before matching, so a later tag with the
            // same system name can still supply the chip.
            if (!tag.isDictionary() || !tag["name"].isString()) continue;
            if (!predicate.evaluateWithObject(tag)) continue;
            chips.push_back({tag["name"].stringValue(), entry.stringValue()});
            // The first match wins; without this, one entry could produce several chips and shift
            // the rows of those after it.
            break;
        }
    }
    return chips;
}

void SearchFilterVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    // The root stays clear so that what lies behind the sheet shows at the scroll view's rounded
    // corners.
    root->setBackgroundColor(ui::Color::clear());
    scroll_ = std::make_shared<ui::ScrollView>(root->bounds());
    scroll_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                 ui::ViewAutoresizingFlexibleHeight);
    scroll_->setBackgroundColor(UIColorRadio::grey0Color());
    root->addSubview(scroll_);

    stack_ = std::make_shared<ui::StackView>();
    stack_->setAxis(ui::StackViewAxis::Vertical);
    stack_->setSpacing(20);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    scroll_->addSubview(stack_);

    header_ = ui::View::create();
    headline_ = ui::Button::create(ui::ButtonType::Custom);
    headline_->titleLabel()->setFont(UIFontRadio::tnr_headerTextFont());
    headline_->setTitleColor(UIColorRadio::grey100Color());
    headline_->setTranslatesAutoresizingMaskIntoConstraints(false);
    header_->addSubview(headline_);
    stack_->addArrangedSubview(header_);
    languages_ = ui::View::create();
    dates_ = ui::View::create();
    stack_->addArrangedSubview(languages_);
    stack_->addArrangedSubview(dates_);

    // 24 is just a starting value. The constraint is kept in top_ because viewWillLayoutSubviews
    // moves the content by changing its constant.
    top_ = stack_->topAnchor().constraintEqualToAnchor(scroll_->topAnchor(), 24);
    ui::LayoutConstraint::activateConstraints(
        {top_, stack_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 16),
         stack_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -16),
         headline_->topAnchor().constraintEqualToAnchor(header_->topAnchor()),
         headline_->bottomAnchor().constraintEqualToAnchor(header_->bottomAnchor()),
         headline_->leadingAnchor().constraintEqualToAnchor(header_->leadingAnchor())});
    setView(root);
}

void SearchFilterVC::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto chips = std::dynamic_pointer_cast<SearchSuggestionVC>(segue.destinationViewController());
    if (!chips) return;
    // The chip list's view is loaded before its button and title label are used. The filter flag
    // and type are likewise set before chips are handed over.
    chips->loadViewIfNeeded();
    chips->xButton()->setHidden(true);
    chips->setIsSearchFilter(true);
    if (segue.identifier() == "language-filter") {
        languagesVC_ = chips;
        chips->setSuggestionType(SearchSuggestionVC::LanguageFilter);
        chips->titleLabel()->setText(foundation::LocalizedString("language filters"));
        reloadLanguageChips();
        // Registers the observers once, even if the segue is prepared again; a second set would
        // rebuild the chips twice for each notification.
        if (observers_.empty()) {
            auto& center = foundation::NotificationCenter::defaultCenter();
            // The callbacks hold a weak mark beside the plain this pointer, so they neither keep
            // the sheet alive nor use it after its destructor has begun.
            std::weak_ptr<const char> alive = lifetime_;
            const auto delivery = foundation::NotificationCenter::Delivery::MainQueue;
            observers_.push_back(center.addObserver(
                "TagListSaved", nullptr, delivery, [this, alive](const foundation::Notification& n) {
                    if (!alive.expired() &&
                        n.userInfo["tagCategory"] == foundation::Value("podcastLanguages"))
                        reloadLanguageChips();
                }));
            observers_.push_back(center.addObserver(
                "TNRRemoteConfigChangedNotification", nullptr, delivery,
                [this, alive](const foundation::Notification&) {
                    if (!alive.expired()) reloadLanguageChips();
                }));
        }
    } else if (segue.identifier() == "date-filter") {
        datesVC_ = chips;
        chips->setSuggestionType(SearchSuggestionVC::DateFilter);
        chips->titleLabel()->setText(foundation::LocalizedString("publish date filters"));
        std::vector<std::string> texts;
        // The texts keep the order of dateChipKeys, so a chip's index is also its date row.
        for (const auto& key : SearchFilterSelection::dateChipKeys())
            texts.push_back(foundation::LocalizedString(key));
        chips->setupWithSuggestions(std::move(texts));
    }
}

// Rebuilds the selection from the chips and stores it if it differs. With chips de, en, fr and
// stored fr, it, de, the kept names are de, fr and the rows 0, 2. The result follows chip order,
// so a selection stored in another order is rewritten too. Names are compared exactly, unlike the
// looser matching in languageChips.
void SearchFilterVC::dropLanguagesWithoutChip(const std::vector<LanguageChip>& chips) {
    // Only when both lists are there to say which languages are offered.
    if (!searchFilterVCDefaults().objectForKey("SearchFilterLanguages").isArray() ||
        !searchFilterVCDefaults().objectForKey("podcastLanguages").isArray())
        return;
    const auto stored = SearchFilterSelection::storedLanguages();
    std::vector<std::string> kept;
    std::vector<long> rows;
    for (std::size_t i = 0; i < chips.size(); ++i)
        if (std::find(stored.begin(), stored.end(), chips[i].systemName) != stored.end()) {
            kept.push_back(chips[i].systemName);
            rows.push_back(static_cast<long>(i));
        }
    // The rows are compared as well as the names, because a chip can move while its language
    // stays: if another language is now offered ahead of "de", its stored row 0 has to become 1.
    std::vector<long> storedRows;
    if (const auto* r =
            searchFilterVCDefaults().objectForKey(SearchFilterSelection::kDateRows).ifArray())
        for (const auto& v : *r) storedRows.push_back(static_cast<long>(v.integerValue()));
    const bool stringAgrees = searchFilterVCDefaults()
                                  .stringForKey(SearchFilterSelection::kLanguagesString)
                                  .value_or("") == [&] {
        std::string j;
        for (const auto& k : kept) j += (j.empty() ? "" : ",") + k;
        return j;
    }();
    // Leaving here when names, rows and joined text all agree keeps an ordinary reload from
    // writing the defaults and triggering new searches.
    if (kept == stored && rows == storedRows && stringAgrees) return;
    browse_log::search().error("stored filter languages rewritten to the offered ones");
    SearchFilterSelection::storeLanguages(kept, rows);
    auto& em = EntityManager::sharedInstance();
    em.enqueueNotificationCoalescedOnName("SearchFilterChanged");
    em.enqueueNotificationCoalescedOnName("SearchRefresh");
}

void SearchFilterVC::viewDidLoad() {
    setTitle(foundation::LocalizedString("filter search by"));
    headline_->setTitle(title(), ui::ControlStateNormal);
    scroll_->layer()->setCornerRadius(24);
    scroll_->setClipsToBounds(true);
    // Each chip list is pinned to its container's edges, and only if its segue has already
    // delivered it.
    if (languagesVC_) searchFilterVCPin(languagesVC_->view(), languages_);
    if (datesVC_) searchFilterVCPin(datesVC_->view(), dates_);
    auto tap = ui::TapGestureRecognizer::create(
        [this](ui::GestureRecognizer&) { closeSearchFilterVC({}); });
    // As delegate, this object can turn down touches on the content, see
    // gestureRecognizerShouldReceiveTouch; otherwise a tap on a chip would also count as a tap to
    // close.
    tap->setDelegate(this);
    view()->addGestureRecognizer(tap);
    tap_ = tap;
}

// Repeats the calculation after layout, when bounds and insets may differ from those seen before
// it.
void SearchFilterVC::viewDidLayoutSubviews() { viewWillLayoutSubviews(); }

void SearchFilterVC::viewWillLayoutSubviews() {
    // The content sits at the bottom of the sheet.
    const double width = std::max(0.0, view()->bounds().width() - 32);
    // Measures the stack at the fixed width: the width is required, while the height of 0 is a
    // weak wish that yields to the content.
    const double stack = stack_
                             ->systemLayoutSizeFittingSize({width, 0}, ui::LayoutPriorityRequired,
                                                           ui::LayoutPriorityFittingSizeLevel)
                             .height;
    // The sheet reaches the screen's bottom edge: keep clear of the home indicator there.
    double bottom = view()->safeAreaInsets().bottom;
    if (auto* w = view()->window()) bottom = std::max(bottom, w->safeAreaInsets().bottom);
    // With a view height of 500, a stack of 300 and a bottom inset of 34, the top is 500 - 300 -
    // 34 - 24 = 142. Content too tall for the sheet would give a negative value, so it starts at 0
    // instead.
    const double top = std::max(0.0, view()->bounds().height() - stack - bottom - kBottomMargin);
    // Changing the constant asks for another layout, which leads back here. The half point
    // tolerance lets that settle instead of repeating over rounding differences.
    if (top_ && std::abs(top_->constant() - top) > 0.5) top_->setConstant(top);
}

bool SearchFilterVC::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&,
                                                         const ui::Touch& touch) {
    // Climbs from the touched view to the root. Meeting the stack on the way means the touch is on
    // the content, including anything nested in it, and the closing tap must not get it.
    for (auto* v = touch.view; v; v = v->superview())
        if (v == stack_.get()) return false;
    return true;
}

void SearchFilterVC::closeSearchFilterVC(const std::any&) { dismissViewControllerAnimated(true); }

}  // namespace tunora
