/*
 * Shows the ranked tags of one category as a grid that either fills three rows or stays empty.
 * Activation reads the tags from the user defaults, or shows a spinner until a notification says
 * they were saved. Both routes end in setupForTagList, which fills tagList_, the source for the
 * collection view callbacks. Taps on a tile or the header configure a list screen and hand it to
 * push. The layout's content height is passed on to the surrounding container, because the grid
 * itself does not scroll.
 */
#include "lists/TileModuleViewController.h"
#include "lists/TagCategory.h"

#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "lists/ContainerHeight.h"
#include "lists/ListsLog.h"
#include "lists/ModuleHeaderView.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "lists/TileHeaderCell.h"
#include "lists/TileViewCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "toolkit/Sorting.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewLayoutAttributes.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/TransitionCoordinator.h"

namespace tunora {

namespace {

using foundation::Value;

constexpr double kRows = 3;
// Lower bound for the container's height, for when the layout reports less.
constexpr double kMinimumHeight = 88;

// Values that are not strings become empty text, so incomplete tag entries still give a usable
// label.
std::string tileModuleViewControllerText(const Value& v) {
    return v.isString() ? v.string() : std::string();
}

}  // namespace

TileModuleViewController::TileModuleViewController()
    : ui::CollectionViewController(std::make_shared<ui::CollectionViewFlowLayout>()) {}

TileModuleViewController::~TileModuleViewController() {
    // Expiring the token first makes any callback that still runs return before it touches this
    // object. Removing the observers then stops further deliveries.
    lifetime_.reset();
    for (const auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

void TileModuleViewController::registerScenes() {
    // Repeated calls leave the first registration in place.
    if (ui::Storyboard::hasScene(kStoryboard, kScene)) return;
    ui::Storyboard::registerScene(kStoryboard, kScene,
                                  [] { return std::make_shared<TileModuleViewController>(); });
}

// Returns null when the storyboard is not found or the scene yields another type.
TileModuleViewController::Ptr TileModuleViewController::instantiate() {
    auto board = ui::Storyboard::storyboardWithName(kStoryboard);
    return board ? std::dynamic_pointer_cast<TileModuleViewController>(
                       board->instantiateViewControllerWithIdentifier(kScene))
                 : nullptr;
}

std::string TileModuleViewController::categoryTitle() const {
    return TagCategory::localizedTitle(tagCategory_);
}

void TileModuleViewController::viewDidLoad() {
    ui::CollectionViewController::viewDidLoad();
    auto& cv = collectionView();
    cv.setBackgroundColor(UIColorRadio::grey0Color());
    // Scrolling is off because viewWillLayoutSubviews makes the container as tall as the content.
    cv.setScrollEnabled(false);
    cv.setCollectionDelegate(this);
    cv.registerCell(TileViewCell::kIdentifier,
                    [](const std::string& id) { return std::make_shared<TileViewCell>(id); });
    cv.registerSupplementaryView(
        ui::CollectionElementKindSectionHeader, TileHeaderCell::kIdentifier,
        [](const std::string& id) { return std::make_shared<TileHeaderCell>(id); });
    if (auto flow =
            std::dynamic_pointer_cast<ui::CollectionViewFlowLayout>(collectionViewLayout())) {
        flow->setMinimumInteritemSpacing(kSpacing);
        flow->setMinimumLineSpacing(kSpacing);
        // No top inset, as the header sits directly above the first row.
        flow->setSectionInset({0, kSpacing, kSpacing, kSpacing});
    }
}

void TileModuleViewController::viewWillAppear(bool animated) {
    ui::CollectionViewController::viewWillAppear(animated);
    // Inside a segmented controller, appearing does not activate the grid; activateController has
    // to be called from outside.
    if (!partOfSegmented_) activateController();
}

void TileModuleViewController::viewDidAppear(bool animated) {
    ui::CollectionViewController::viewDidAppear(animated);
    // Item count and tile size depend on the view's width, so they are asked for again once the
    // view is on screen.
    collectionView().reloadData();
}

void TileModuleViewController::viewDidDisappear(bool animated) {
    ui::CollectionViewController::viewDidDisappear(animated);
    if (!partOfSegmented_) deactivateController();
}

void TileModuleViewController::activateController() {
    // Dropping earlier observers first keeps a repeated activation from registering them twice,
    // which would run every callback twice.
    deactivateController();
    if (foundation::UserDefaults::standardUserDefaults().objectForKey(tagCategory_).isArray()) {
        // A stored array can be shown at once. Otherwise the spinner is made a single time and
        // centred, at x 185 in a 390-wide view.
        setupForTagList();
    } else if (!spinner_) {
        spinner_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Medium);
        spinner_->setColor(UIColorRadio::grey50Color());
        const auto b = view()->bounds();
        spinner_->setFrame({b.width() / 2 - 10, b.height() / 2 - 10, 20, 20});
        view()->addSubview(spinner_);
        spinner_->startAnimating();
    }
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The callbacks capture a raw this, so they carry a weak token and check it before using any
    // member.
    std::weak_ptr<const char> alive = lifetime_;
    const auto delivery = foundation::NotificationCenter::Delivery::MainQueue;
    observers_.push_back(center.addObserver(
        "TagListSaved", nullptr, delivery, [this, alive](const foundation::Notification& n) {
            // The notification is shared by all categories, so others are ignored. A list that is
            // already loaded stays, because setupForTagList returns early for it.
            if (!alive.expired() && n.userInfo["tagCategory"] == Value(tagCategory_))
                setupForTagList();
        }));
    if (!reloadsOnShortListsUpdate()) return;
    observers_.push_back(center.addObserver("ShortListsUpdated", nullptr, delivery,
                                            [this, alive](const foundation::Notification&) {
                                                if (alive.expired()) return;
                                                // The old list must be cleared first, or
                                                // setupForTagList would take it as already loaded
                                                // and never read the new ranking.
                                                tagList_ = Value();
                                                setupForTagList();
                                            }));
}

void TileModuleViewController::deactivateController() {
    for (const auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    // Clearing the tokens makes a second call a no-op, which activateController relies on.
    observers_.clear();
}

void TileModuleViewController::setupForTagList() {
    if (spinner_) spinner_->stopAnimating();
    // The first list read is kept until something resets tagList_, so repeated notifications don't
    // reorder tiles under the user.
    if (!tagList_.isNil()) {
        lists_log::general().debug("TagList slready created: " + tagCategory_);
        return;
    }
    // Nothing stored for the category yet (the short lists can come first): no grid is
    // made, so the list's own arrival makes it.
    if (!foundation::UserDefaults::standardUserDefaults().objectForKey(tagCategory_).isArray())
        return;
    tagList_ = Sorting::tagsRankedForCategory(foundation::UserDefaults::standardUserDefaults(),
                                              tagCategory_);
    // If the view isn't loaded yet, the list is just stored and the data source methods pick it up
    // later.
    if (isViewLoaded()) collectionView().reloadData();
}

long TileModuleViewController::itemCountPerRowForCurrentViewSize() {
    // Asked while the view is being made too: no width yet.
    const double width = isViewLoaded() ? view()->bounds().width() : 0;
    // Both limits are exclusive: 400 gives 3 columns, 401 to 768 give 4, and anything wider gives
    // 5.
    if (width > 768) return 5;
    if (width > 400) return 4;
    return 3;
}

long TileModuleViewController::numberOfItemsInSection(ui::CollectionView&, long) {
    // At 390 points 3 columns want 9 tags: 12 available show 9, but 8 show none.
    const long wanted = static_cast<long>(kRows) * itemCountPerRowForCurrentViewSize();
    const long available = tagList_.isArray() ? static_cast<long>(tagList_.arrayValue().size()) : 0;
    // A grid with holes looks broken: fewer tags than a full grid show none.
    return available < wanted ? 0 : wanted;
}

ui::CollectionViewCell::Ptr TileModuleViewController::cellForItemAtIndexPath(
    ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(TileViewCell::kIdentifier, ip);
    if (auto* tile = dynamic_cast<TileViewCell*>(cell.get())) {
        // An index past the list's end sets empty text, so a reused tile does not keep its
        // previous name.
        const bool inRange =
            tagList_.isArray() && ip.row < static_cast<long>(tagList_.arrayValue().size());
        tile->tileLabel().setText(
            inRange ? tileModuleViewControllerText(tagList_.arrayValue()[ip.row]["name"]) : "");
    }
    return cell;
}

ui::CollectionReusableView::Ptr TileModuleViewController::viewForSupplementaryElementOfKind(
    ui::CollectionView& cv, const std::string& kind, const ui::IndexPath& ip) {
    auto view = cv.dequeueReusableSupplementaryView(kind, TileHeaderCell::kIdentifier, ip);
    if (auto* header = dynamic_cast<TileHeaderCell*>(view.get())) {
        // Headers are reused, so the title and the handler are set again on each request.
        if (auto* name = header->headerView().nameLabel()) name->setText(categoryTitle());
        header->headerView().setBottomInsetConstraint(10);
        std::weak_ptr<const char> alive = lifetime_;
        header->setTapHandler([this, alive] {
            if (!alive.expired()) handleHeaderTap();
        });
        header->layoutIfNeeded();
    }
    return view;
}

ui::Size TileModuleViewController::sizeForItemAtIndexPath(ui::CollectionView&,
                                                          ui::CollectionViewFlowLayout&,
                                                          const ui::IndexPath&) {
    const double n = static_cast<double>(itemCountPerRowForCurrentViewSize());
    const double width = isViewLoaded() ? view()->bounds().width() : 0;
    // There are n + 1 gaps: the two side insets and those between tiles. At 390 points with 3
    // columns, (390 - 48) / 3 = 114. Before the view loads the width is 0, and the clamp prevents
    // a negative size.
    return {std::max(0.0, (width - kSpacing * (n + 1)) / n), kTileHeight};
}

ui::Size TileModuleViewController::referenceSizeForHeaderInSection(ui::CollectionView& cv,
                                                                   ui::CollectionViewFlowLayout&,
                                                                   long) {
    return {cv.bounds().width(), TileHeaderCell::kHeight};
}

// Does nothing without a navigation controller or a screen. With adjustNavBar_ set, the bar is
// hidden before the push and shown again straight after, both without animation; leaving out the
// second call would keep it hidden.
void TileModuleViewController::push(const ui::ViewController::Ptr& screen) {
    auto* nav = navigationController();
    if (!nav || !screen) return;
    if (adjustNavBar_) nav->setNavigationBarHidden(true, false);
    nav->pushViewController(screen, true);
    if (adjustNavBar_) nav->setNavigationBarHidden(false, false);
}

void TileModuleViewController::didSelectItemAtIndexPath(ui::CollectionView&,
                                                        const ui::IndexPath& ip) {
    // Logged before the range check, so a tap counts even if no list opens.
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(systemName_);
    if (!tagList_.isArray() || ip.row >= static_cast<long>(tagList_.arrayValue().size())) return;
    const Value& tag = tagList_.arrayValue()[ip.row];
    const std::string systemName = tileModuleViewControllerText(tag["systemName"]);
    // Content type 2 means podcasts; every other value is treated as radio here.
    const bool podcast = moduleContentType_ == 2;
    auto list = PlayableTableVC::instantiate();
    if (!list) return;
    list->setTagIsPodcast(podcast);
    list->setTagType(tagType_);
    list->setListName(tileModuleViewControllerText(tag["name"]));
    list->setSystemName(systemName);
    list->setIsLongVersion(true);
    list->setNeedsNowPlaying(!podcast);
    // The list polls now playing for radio tags only when it knows it lists radio.
    list->setModuleContentType(podcast ? 2 : 1);
    list->setModuleListType(22);
    list->setShowLoadingStateIfNeeded(true);
    auto& em = EntityManager::sharedInstance();
    std::vector<std::shared_ptr<store::ManagedObject>> stations;
    if (auto context = em.mainContext())
        context->performAndWait([&] {
            if (auto result =
                    em.searchResultForTagType(tagType_, systemName, podcast ? 1 : 0, context))
                stations = result->objectsValueForKey("stations");
        });
    list->setPlayableElements(PlayableElements(std::move(stations)));
    list->setFetchLimit(100000);
    // The list opens with the locally stored stations, while this asks the backend for the same
    // tag.
    RadioRestAPI::sharedInstance().searchStationsForSystemTag(systemName, tagType_, podcast ? 1 : 0,
                                                              20, 0);
    push(list);
}

void TileModuleViewController::handleHeaderTap() {
    lists_log::general().debug("header tap");
    auto full = StandardTableViewController::instantiate();
    // If the screen can't be made, nothing is pushed, but the tap is still logged below.
    if (full) {
        full->setModuleContentType(0);
        full->setListName(categoryTitle());
        full->setTagCategory(tagCategory_);
        full->setTagType(tagType_);
        // The content type is passed as 0 above, so this flag is what tells the full list that its
        // tags are podcasts.
        full->setTagIsPodcast(moduleContentType_ == 2);
        full->setShouldGroupAlphabetically(true);
        full->setIsLongVersion(true);
        push(full);
    }
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(systemName_);
}

void TileModuleViewController::viewWillLayoutSubviews() {
    ui::CollectionViewController::viewWillLayoutSubviews();
    auto* super = view()->superview();
    if (!super) return;
    // A full grid is 48 for the header, 3 x 84 for tiles, 2 x 12 between rows and 12 below, 336 in
    // all.
    const double height = std::max(
        collectionViewLayout() ? collectionViewLayout()->collectionViewContentSize().height : 0,
        kMinimumHeight);
    // The constraint and the superview it belongs to are members, so the same pair is passed in on
    // each layout pass.
    holdContainerHeight(super, height, containerViewHeightConstraint_, constrainedSuperview_);
}

void TileModuleViewController::viewWillTransitionToSize(ui::Size size,
                                                        ui::TransitionCoordinator& coordinator) {
    ui::CollectionViewController::viewWillTransitionToSize(size, coordinator);
    std::weak_ptr<const char> alive = lifetime_;
    coordinator.animateAlongsideTransition([this, alive] {
        // The new width can change the column count. Going from 390 to 844 points raises the
        // wanted tags from 9 to 15, so a list of 12 that filled the grid before now shows none.
        if (!alive.expired()) collectionView().reloadData();
    });
}

}  // namespace tunora
