/*
 * Builds a block of chips from parallel lists and turns taps into searches, stored filters or
 * delegate calls. The item index joins the texts, ids, rows and selected paths, so the lists must
 * agree in order. A host sets the kind first, as list order, sizes and tap handling depend on it.
 * On appearing, a stored selection is restored before the cells that read it are built. Reloading
 * raises generation_, which tells updateContainerHeight to measure again; the layout pass sets the
 * container's height first and the collection view's frame afterwards.
 */
#include "screens/browse/SearchSuggestionVC.h"

#include <algorithm>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/NotificationQueue.h"
#include "foundation/OperationQueue.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/browse/BrowseLog.h"
#include "screens/browse/InterestSelectionDelegate.h"
#include "screens/browse/SearchFilterSelection.h"
#include "screens/browse/SearchSuggestionButton.h"
#include "screens/browse/SearchSuggestionsFlowLayout.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/ResizingCollectionView.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UILabelRadio.h"
#include "ui/Button.h"
#include "ui/CollectionViewCell.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/LayoutGuide.h"
#include "ui/Screen.h"
#include "ui/TransitionCoordinator.h"
#include "ui/View.h"

namespace tunora {
namespace {

constexpr double kInterestsChipHeight = 30, kSearchSuggestionVCChipHeight = 24;
// Equals two lines of interest chips with their spacing: 30 + 10 + 30 = 70.
constexpr double kInterestsContainerHeight = 70;
constexpr double kTitleToChips = 8;
constexpr double kInterestsInset = 16;

void activate(const std::vector<std::shared_ptr<ui::LayoutConstraint>>& c) {
    ui::LayoutConstraint::activateConstraints(c);
}

}  // namespace

SearchSuggestionVC::SearchSuggestionVC() = default;
SearchSuggestionVC::~SearchSuggestionVC() = default;

void SearchSuggestionVC::setSuggestionType(unsigned long kind) {
    suggestionType_ = kind;
    // Only the interests host sets the kind before the view loads; the collection view
    // clips for it alone.
    if (collectionView_ && !isViewLoaded()) collectionView_->setClipsToBounds(isInterests());
}

// Null when no delegate was set or it is gone. The temporary strong reference ends with this call,
// so fetch the pointer for each use and do not keep it.
InterestSelectionDelegate* SearchSuggestionVC::interestSelectionDelegate() const {
    return delegate_.lock().get();
}

void SearchSuggestionVC::setInterestSelectionDelegate(
    std::weak_ptr<InterestSelectionDelegate> delegate) {
    delegate_ = std::move(delegate);
}

// This and the next three outlets load the view on demand, so a host can set the title or button
// before the view is shown. Set the kind before calling them, because loadView reads it.
const std::shared_ptr<DynamicTypeLabel>& SearchSuggestionVC::titleLabel() {
    loadViewIfNeeded();
    return titleLabel_;
}
const std::shared_ptr<ui::Button>& SearchSuggestionVC::xButton() {
    loadViewIfNeeded();
    return xButton_;
}
const std::shared_ptr<ui::View>& SearchSuggestionVC::suggestionContainer() {
    loadViewIfNeeded();
    return container_;
}
const std::shared_ptr<ResizingCollectionView>& SearchSuggestionVC::collectionView() {
    loadViewIfNeeded();
    return collectionView_;
}

void SearchSuggestionVC::loadView() {
    auto root = ui::View::create({0, 0, ui::Screen::mainScreen().bounds().width(), 100});
    root->setBackgroundColor(ui::Color::clear());

    titleLabel_ = std::make_shared<DynamicTypeLabel>();
    titleLabel_->setUnscaledFont(UIFontRadio::tnr_bodyTextFontBold());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(titleLabel_);

    xButton_ = ui::Button::create(ui::ButtonType::Custom);
    // The template mode makes the icon take the tint colour set below. If no image is found, the
    // button stays without one but keeps its size and accessibility label.
    if (auto icon = ui::Image::systemImageNamed("eraser", 18))
        xButton_->setImage(icon->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    xButton_->setTintColor(UIColorRadio::grey50Color());
    xButton_->setAccessibilityLabel(foundation::LocalizedString("tnr_btn_clear_recent_searches"));
    xButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(xButton_);

    container_ = ui::View::create();
    container_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(container_);

    // Fills its container by frame (set after each layout pass): the container's height constraint
    // sizes it, and the layout engine never asks it for its content height in the middle of a pass.
    collectionView_ = std::make_shared<ResizingCollectionView>(
        ui::Rect{0, 0, root->bounds().width(), 0}, std::make_shared<SearchSuggestionsFlowLayout>());
    collectionView_->setClipsToBounds(isInterests());
    container_->addSubview(collectionView_);

    titleLeading_ = titleLabel_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor());
    titleHeight_ = titleLabel_->heightAnchor().constraintEqualToConstant(20);
    // Just below required, so this height gives way instead of conflicting when the root is given
    // a fixed height. The bottom constraint below has the same priority for the same reason.
    titleHeight_->setPriority(999);
    // Stays at zero until updateContainerHeight sets the real height.
    containerHeight_ = container_->heightAnchor().constraintEqualToConstant(0);
    containerWidth_ = container_->widthAnchor().constraintEqualToAnchor(root->widthAnchor());
    // Created but left out of the activated list; viewWillAppear switches it on for interests, in
    // place of the width constraint.
    collectionTrailing_ =
        container_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor());
    auto bottom = container_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor());
    bottom->setPriority(999);
    activate({titleLabel_->topAnchor().constraintEqualToAnchor(root->topAnchor()), titleLeading_,
              titleLabel_->trailingAnchor().constraintEqualToAnchor(xButton_->leadingAnchor(), -8),
              titleHeight_,
              xButton_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
              xButton_->centerYAnchor().constraintEqualToAnchor(titleLabel_->centerYAnchor()),
              xButton_->widthAnchor().constraintEqualToConstant(30),
              xButton_->heightAnchor().constraintEqualToConstant(30),
              container_->topAnchor().constraintEqualToAnchor(titleLabel_->bottomAnchor(),
                                                              kTitleToChips),
              container_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
              containerWidth_, containerHeight_, bottom});
    setView(root);
}

void SearchSuggestionVC::viewDidLoad() {
    collectionView_->setDataSource(this);
    collectionView_->setCollectionDelegate(this);
    collectionView_->setBackgroundColor(ui::Color::clear());
    collectionView_->registerCell(kCellIdentifier, [](const std::string&) {
        return std::make_shared<ui::CollectionViewCell>();
    });
    // Starts from an empty selection; stored filters are added in viewWillAppear and the rest
    // comes from taps.
    selected_.clear();
}

void SearchSuggestionVC::viewWillAppear(bool) {
    viewAppeared_ = true;
    // Must come before the reload, since filter cells look up selected_ when they are built.
    restoreSelectionFromStoredFilter();
    if (!isInterests()) reloadChips();
    // Computed at each appearance from the label's current text, so the host should have set the
    // title by now.
    titleHeight_->setConstant(UILabelRadio::optimalHeight(*titleLabel_));
    if (isInterests()) {
        // The chips run from edge to edge, inset by the collection view's content.
        containerWidth_->setActive(false);
        collectionTrailing_->setActive(true);
        titleLeading_->setConstant(kInterestsInset);
        auto inset = collectionView_->contentInset();
        inset.left = inset.right = kInterestsInset;
        collectionView_->setContentInset(inset);
    }
}

void SearchSuggestionVC::viewDidAppear(bool) {
    if (!interestSelectionDelegate()) return;
    // The block runs two seconds later, when the controller may be gone. It holds only a weak
    // reference to alive_, which expires with the controller, and checks it before touching any
    // member.
    std::weak_ptr<const char> alive = alive_;
    foundation::dispatch::mainAfter(2, [this, alive] {
        if (alive.expired() || !collectionView_) return;
        collectionView_->flashScrollIndicators();
    });
}

// Reports the interests chosen when the screen is left, one event per selected chip, rather than
// at each tap. A chip is reported by its id, or by its text when the id is missing or null.
void SearchSuggestionVC::viewWillDisappear(bool) {
    if (!isInterests()) return;
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    for (const auto& ip : selected_) {
        const auto item = static_cast<std::size_t>(ip.item());
        const foundation::Value id =
            item < ids_.size() ? ids_[item] : foundation::Value::jsonNull();
        if (!id.isNil())
            hub.logEventWithName("select_interest",
                                 foundation::Value::dictionary({{std::string("interest_id"), id}}));
        else if (item < suggestions_.size())
            hub.logEventWithName("select_interest",
                                 foundation::Value::dictionary(
                                     {{"interest_name", foundation::Value(suggestions_[item])}}));
    }
}

void SearchSuggestionVC::viewWillLayoutSubviews() { updateContainerHeight(); }

void SearchSuggestionVC::viewDidLayoutSubviews() {
    const auto bounds = container_->bounds();
    // Writes the frame only when it differs, so a pass that changes nothing does not set off
    // another.
    if (collectionView_->frame() != bounds) collectionView_->setFrame(bounds);
}

// Runs in every layout pass, so it measures only when the width or generation_ has changed since
// the last measurement. The starting values, -1 and the largest unsigned long, match neither, so
// the first pass with a positive width always measures.
void SearchSuggestionVC::updateContainerHeight() {
    if (!containerHeight_) return;
    if (isInterests()) {
        containerWidth_->setActive(false);
        containerHeight_->setConstant(kInterestsContainerHeight);
        return;
    }
    // The chips' height at the width the collection view will have: the view's own.
    const double width = view()->bounds().width();
    auto frame = collectionView_->frame();
    // The width has to be in place before the layout is prepared, as it decides how many chips fit
    // on a line.
    if (frame.width() != width) {
        frame.size.width = width;
        collectionView_->setFrame(frame);
    }
    if (width <= 0) return;
    if (measuredWidth_ == width && measuredGeneration_ == generation_) return;
    // Recorded before measuring, so a nested call with the same width and generation already
    // returns at the check above.
    measuredWidth_ = width;
    measuredGeneration_ = generation_;
    // The layout measures the chips itself; laying out the collection view here would lay
    // out this view again from inside its own pass.
    if (measuring_) return;
    measuring_ = true;
    collectionView_->collectionViewLayout()->invalidateLayout();
    collectionView_->collectionViewLayout()->prepareLayout();
    measuring_ = false;
    const double height =
        collectionView_->collectionViewLayout()->collectionViewContentSize().height;
    // Setting the constant only on a real change lets the layout settle instead of asking for
    // another pass each time.
    if (containerHeight_->constant() != height) containerHeight_->setConstant(height);
}

// No list and an empty list both give zero chips. Recent searches are reversed, so {"a", "b", "c"}
// shows c first; the kind must therefore be set before the texts. Before the view is loaded the
// texts are only stored, and the first appearance and layout pass pick them up.
void SearchSuggestionVC::setupWithSuggestions(std::optional<std::vector<std::string>> suggestions) {
    suggestions_ = suggestions.value_or(std::vector<std::string>{});
    if (suggestionType_ == RecentSearches) std::reverse(suggestions_.begin(), suggestions_.end());
    if (isViewLoaded()) {
        reloadChips();
        updateContainerHeight();
    }
}

// Accepts loosely typed data: a nil value quietly means no chips, another value that is not a list
// is logged and treated the same way, and list entries that are not text are logged and dropped.
void SearchSuggestionVC::setupWithSuggestions(const foundation::Value& suggestions) {
    const auto* array = suggestions.ifArray();
    if (!array) {
        if (!suggestions.isNil())
            browse_log::general().error("chip texts are not a list: no chips");
        setupWithSuggestions(std::nullopt);
        return;
    }
    std::vector<std::string> texts;
    for (const auto& v : *array) {
        if (v.isString())
            texts.push_back(v.stringValue());
        else
            browse_log::general().error("chip text that is not text left out");
    }
    setupWithSuggestions(std::move(texts));
}

// Reversed under the same condition as the texts, so ids_[i] still belongs to suggestions_[i]. For
// language chips the ids must be present before the view appears, because the stored selection is
// matched against them.
void SearchSuggestionVC::setupWithSuggestionIds(std::vector<foundation::Value> ids) {
    ids_ = std::move(ids);
    if (suggestionType_ == RecentSearches) std::reverse(ids_.begin(), ids_.end());
}

void SearchSuggestionVC::setupWithOriginalRows(std::vector<long> rows) { rows_ = std::move(rows); }

// Maps a chip to the delegate's row, or returns the item itself where no row was given. With rows
// {4, 7}, item 1 gives 7 and item 2 gives 2.
long SearchSuggestionVC::rowForItem(long item) const {
    if (item >= 0 && static_cast<std::size_t>(item) < rows_.size()) return rows_[item];
    return item;
}

void SearchSuggestionVC::reloadChips() {
    // Marks the measured height as outdated even if the width stays the same, since other texts
    // can wrap into a different number of lines.
    ++generation_;
    if (collectionView_) collectionView_->reloadData();
}

void SearchSuggestionVC::restoreSelectionFromStoredFilter() {
    if (suggestionType_ == LanguageFilter) {
        // By system name (the chip's id), so chips of changed configured languages never
        // stand for another language than the one stored.
        const auto stored = SearchFilterSelection::storedLanguages();
        // Stops at the shorter list, so a missing id or text cannot lead to a read past the end.
        for (std::size_t i = 0; i < ids_.size() && i < suggestions_.size(); ++i)
            if (ids_[i].isString() &&
                std::find(stored.begin(), stored.end(), ids_[i].stringValue()) != stored.end())
                selected_.insert({0, static_cast<long>(i)});
    } else if (suggestionType_ == DateFilter) {
        // The stored row is used as the item index. A row below zero or not below kDateRowCount
        // selects nothing.
        if (auto row = SearchFilterSelection::storedDateRow();
            row && *row >= 0 && *row < SearchFilterSelection::kDateRowCount)
            selected_.insert({0, *row});
    }
}

std::shared_ptr<SearchSuggestionButton> SearchSuggestionVC::chipAtIndex(long item) const {
    if (!collectionView_) return nullptr;
    auto cell = collectionView_->cellForItemAtIndexPath({0, item});
    if (!cell) return nullptr;
    return std::dynamic_pointer_cast<SearchSuggestionButton>(
        cell->contentView()->viewWithTag(kChipTag)
            ? cell->contentView()->viewWithTag(kChipTag)->shared_from_this()
            : nullptr);
}

// The cell's size: the fitted width plus 20, so a title that fits in 54 gets a cell 74 wide, and a
// height that depends on the kind alone.
ui::Size SearchSuggestionVC::chipSizeForTitle(const std::string& title) const {
    return {fittedChipWidth(title) + 20,
            isInterests() ? kInterestsChipHeight : kSearchSuggestionVCChipHeight};
}

double SearchSuggestionVC::fittedChipWidth(const std::string& title) const {
    // Measured once per title: the layout, the cells and the height all ask.
    auto it = fittedWidths_.find(title);
    if (it != fittedWidths_.end()) return it->second;
    // One chip is shared by all controllers for measuring and is never shown. Its font size is
    // fixed, so the title alone is enough as the cache key.
    static std::shared_ptr<SearchSuggestionButton> measure = SearchSuggestionButton::create();
    measure->setTitle(title, ui::ControlStateNormal);
    const double width = measure->sizeThatFits({0, 0}).width;
    fittedWidths_.emplace(title, width);
    return width;
}

long SearchSuggestionVC::numberOfItemsInSection(ui::CollectionView&, long) {
    return static_cast<long>(suggestions_.size());
}

ui::CollectionViewCell::Ptr SearchSuggestionVC::cellForItemAtIndexPath(ui::CollectionView& cv,
                                                                       const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(kCellIdentifier, ip);
    // A reused cell still holds the chip of its earlier item; without this the chips would pile
    // up. Making a new chip each time also keeps old colours and targets from carrying over.
    if (auto* old = cell->contentView()->viewWithTag(kChipTag)) old->removeFromSuperview();
    if (ip.item() < 0 || static_cast<std::size_t>(ip.item()) >= suggestions_.size()) return cell;
    const auto& title = suggestions_[ip.item()];

    auto chip = SearchSuggestionButton::create();
    if (isInterests()) {
        chip->setForcedBackgroundColor(UIColorRadio::grey80FixColor());
        chip->layer()->setCornerRadius(15);
    }
    // Needed for the forced interest colour too, as deselectItem applies it only when this flag is
    // set. Both must be set before the chip is painted below.
    chip->setUnselectedHasBorder(true);
    chip->setTitle(title, ui::ControlStateNormal);
    chip->setTag(kChipTag);
    const double fitted = fittedChipWidth(title);
    cell->contentView()->addSubview(chip);
    if (isSearchFilter_) {
        // Lets the touch pass through to the collection view, so didSelectItemAtIndexPath does the
        // toggling. Chips that start a search keep their touches and use their own target instead.
        chip->setUserInteractionEnabled(false);
        if (isItemSelectedAtIndexPath(ip))
            chip->selectItem();
        else
            chip->deselectItem();
    } else {
        chip->deselectItem();
        chip->addTarget(this, ui::ControlEventTouchUpInside, [this](ui::Control& sender, unsigned) {
            if (auto* b = dynamic_cast<SearchSuggestionButton*>(&sender)) handleSuggestion(*b);
        });
    }
    // Centred in the cell at its own size; placed by frame, as constraints per chip would
    // make every chip a term of the window's layout.
    const double extra = isInterests() ? 26 : 20;
    const ui::Size size{fitted + extra,
                        isInterests() ? kInterestsChipHeight : kSearchSuggestionVCChipHeight};
    const auto bounds = cell->contentView()->bounds();
    chip->setFrame(
        {bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height});
    chip->setAutoresizingMask(
        ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
        ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    cell->contentView()->layer()->setBorderWidth(0);
    return cell;
}

ui::Size SearchSuggestionVC::sizeForItemAtIndexPath(ui::CollectionView&,
                                                    ui::CollectionViewFlowLayout&,
                                                    const ui::IndexPath& ip) {
    // An index past the current texts gets no size, matching the cell method, which returns such a
    // cell without a chip.
    if (ip.item() < 0 || static_cast<std::size_t>(ip.item()) >= suggestions_.size()) return {0, 0};
    return chipSizeForTitle(suggestions_[ip.item()]);
}

ui::EdgeInsets SearchSuggestionVC::insetForSectionAtIndex(ui::CollectionView&,
                                                          ui::CollectionViewFlowLayout&, long) {
    return {};
}

double SearchSuggestionVC::minimumLineSpacingForSectionAtIndex(ui::CollectionView&,
                                                               ui::CollectionViewFlowLayout&,
                                                               long) {
    return isInterests() ? 10 : 8;
}

double SearchSuggestionVC::minimumInteritemSpacingForSectionAtIndex(ui::CollectionView&,
                                                                    ui::CollectionViewFlowLayout&,
                                                                    long) {
    return isInterests() ? 10 : 8;
}

void SearchSuggestionVC::handleSuggestion(SearchSuggestionButton& chip) {
    const std::string title = chip.currentTitle().value_or("");
    browse_log::general().debug("handleSuggestion: " + title);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // Only the two search kinds log an action; for any other kind the notification is still
    // posted.
    if (suggestionType_ == RecentSearches)
        hub.logActionForModuleSystemName("last_search");
    else if (suggestionType_ == FrequentSearches)
        hub.logActionForModuleSystemName("popular_search");
    const void* sender = this;
    // Posting waits for the main queue and then for idle time, so the tap is handled first. The
    // block captures copies of the title and the address; it uses the address only to identify the
    // sender and never follows it. Without coalescing, every tap posts its own notification.
    foundation::OperationQueue::main().addOperation([title, sender] {
        foundation::NotificationQueue::defaultQueue().enqueueNotification(
            foundation::Notification(
                kAutomaticSearchNotification, sender,
                foundation::Value::dictionary({{std::string("term"), foundation::Value(title)}})),
            foundation::PostingStyle::WhenIdle, foundation::NotificationNoCoalescing);
    });
}

// Only a new selection can be refused, by the delegate under its own row number; without a
// delegate every chip may be selected.
bool SearchSuggestionVC::shouldSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) {
    if (isItemSelectedAtIndexPath(ip)) return true;  // deselection is always allowed
    if (auto* d = interestSelectionDelegate())
        return d->shouldSelectItemAtRow(rowForItem(ip.item()));
    return true;
}

// Handles both directions of the toggle. It updates selected_ first, then tells the delegate,
// repaints, stores the filter and last announces the change, so listeners find the new filter
// already stored.
void SearchSuggestionVC::didSelectItemAtIndexPath(ui::CollectionView& cv, const ui::IndexPath& ip) {
    // The collection view's own selection is not used: the chips toggle.
    cv.deselectItemAtIndexPath(ip, false);
    if (!isSearchFilter_) return;
    auto* delegate = interestSelectionDelegate();
    const long row = rowForItem(ip.item());
    const bool nowSelected = !isItemSelectedAtIndexPath(ip);
    if (!nowSelected) {
        selected_.erase(ip);
        if (delegate) delegate->unselectedInterestAtRow(row);
    } else {
        // Publish dates allow one choice, so the earlier one is dropped before the new one is
        // added.
        if (suggestionType_ == DateFilter) selected_.clear();
        selected_.insert(ip);
        if (delegate) delegate->selectedInterestAtRow(row);
    }
    if (delegate) {
        // With a delegate only the tapped chip is repainted, and only if it is on screen; a chip
        // built later takes its look from selected_. Without one all chips are reloaded, which
        // also repaints a date chip that has just lost its selection.
        if (auto chip = chipAtIndex(ip.item())) {
            if (nowSelected)
                chip->selectItem();
            else
                chip->deselectItem();
        }
    } else {
        reloadChips();
    }

    if (suggestionType_ == DateFilter) {
        if (nowSelected) {
            // One reading of the clock serves both the stored filter and the logged period start,
            // so the two cannot differ. If storing fails, the method ends without announcing a
            // change.
            const auto now = foundation::Clock::current().now();
            if (!SearchFilterSelection::storeDateRow(ip.item(), now)) return;
            browse_log::search().debug(
                "SelectedSearchFilterTimeStamp: " +
                foundation::Value(*SearchFilterSelection::periodStartForRow(ip.item(), now))
                    .description());
        } else {
            browse_log::search().debug("Removed SelectedSearchFilterTimeStamp");
            SearchFilterSelection::removeDateFilter();
        }
    } else if (suggestionType_ == LanguageFilter) {
        storeLanguageSelection();
    }
    // Interests are not part of the search filter, so they must not trigger a new search.
    if (isInterests()) return;
    auto& em = EntityManager::sharedInstance();
    em.enqueueNotificationCoalescedOnName("SearchFilterChanged");
    em.enqueueNotificationCoalescedOnName("SearchRefresh");
}

// Names and rows are filled together and stay parallel. A selected chip without a text id is left
// out of both: ids {"de", null, "fr"} with all three selected store the names de and fr with rows
// 0 and 2.
void SearchSuggestionVC::storeLanguageSelection() {
    std::vector<std::string> names;
    std::vector<long> rows;
    for (const auto& ip : selected_) {
        const auto item = static_cast<std::size_t>(ip.item());
        if (item >= ids_.size() || !ids_[item].isString()) continue;
        names.push_back(ids_[item].stringValue());
        rows.push_back(ip.item());
    }
    SearchFilterSelection::storeLanguages(names, rows);
}

void SearchSuggestionVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    // Chips take their colours when they are built, so a switch between light and dark needs new
    // ones; other trait changes do not.
    if (previous.userInterfaceStyle != traitCollection().userInterfaceStyle) reloadChips();
}

void SearchSuggestionVC::viewWillTransitionToSize(ui::Size,
                                                  ui::TransitionCoordinator& coordinator) {
    // Raises the generation as well, so the call during the transition measures the height again
    // for the new width.
    reloadChips();
    std::weak_ptr<const char> alive = alive_;
    coordinator.animateAlongsideTransition(
        [this, alive] {
            if (!alive.expired()) updateContainerHeight();
        },
        {});
}

}  // namespace tunora
