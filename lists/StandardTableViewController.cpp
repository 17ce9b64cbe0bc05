/*
 * Turns the tag list stored in the user defaults under tagCategory_ into table sections, or shows
 * a fixed three-row menu when moduleContentType_ is 1. setupForTagList rebuilds the sections from
 * the stored list; it runs on load and activation if a list is there, and again when a
 * notification reports a change. Configuration has to come before the view loads, since
 * viewDidLoad applies several settings once. Taps lead to the station list of a tag, to a menu
 * scene or, from the teaser header, to a second instance that shows the full list.
 */
#include "lists/StandardTableViewController.h"
#include "lists/ContainerHeight.h"
#include "lists/TagCategory.h"
#include "shell/LibraryListInput.h"

#include <algorithm>
#include <limits>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/StringUtils.h"
#include "foundation/UserDefaults.h"
#include "lists/ListsLog.h"
#include "lists/ModuleHeaderView.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewCell.h"
#include "lists/StationListHeaderCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "toolkit/Sorting.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"

namespace tunora {

namespace {

using foundation::Value;

// The smallest positive normal double, about 2.2e-308: a height that is not zero yet takes no
// visible room.
constexpr double kStandardTableViewControllerSmallestHeight = std::numeric_limits<double>::min();
constexpr double kTeaserHeaderMinimum = 80;
constexpr const char* kStandardTableViewControllerRadioStoryboard = "Radio";

std::string standardLocalized(std::string_view key) { return foundation::LocalizedString(key); }
// Anything but a string counts as empty text, so a tag whose name is a number is left out of the
// grouped list, and one whose systemName is no string is not opened.
std::string standardTableViewControllerText(const Value& v) {
    return v.isString() ? v.string() : std::string();
}

// The index letter of a name: A-Z and the umlauts Ä, Ö, Ü; "#" for anything else.
std::string indexLetter(const std::string& name) {
    // The cast is needed because a byte of a UTF-8 sequence can be negative as a plain char, which
    // isalpha must not be given. The test for c < 0x80 keeps such bytes out even where the locale
    // counts them as letters.
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c) && c < 0x80) return std::string(1, static_cast<char>(std::toupper(c)));
    static const std::pair<const char*, const char*> kUmlauts[] = {
        {"\xC3\xA4", "\xC3\x84"}, {"\xC3\xB6", "\xC3\x96"}, {"\xC3\xBC", "\xC3\x9C"},
        {"\xC3\x84", "\xC3\x84"}, {"\xC3\x96", "\xC3\x96"}, {"\xC3\x9C", "\xC3\x9C"}};
    // An umlaut takes two bytes in UTF-8, so the whole prefix is compared: "älter" gives "Ä",
    // while "80er" and "Éire" fall through to "#".
    for (const auto& [lower, upper] : kUmlauts)
        if (name.rfind(lower, 0) == 0) return upper;
    return "#";
}

struct MenuRow {
    const char* icon;
    const char* title;
    const char* scene;
    // The favourites screen shows the listener's episode playlist.
    bool userPlaylist;
};
// Other methods rely on these positions: numberOfRowsInSection returns 3, the bounds checks stop
// at row 2, heightForRowAtIndexPath collapses row 0 and the "new" badge belongs to row 2. Adding
// or moving an entry means changing them too.
constexpr MenuRow kMenu[] = {
    {"my_podcast_fav_icon", "tnr_label_my_favorites_table_entry", "MyFavoritePodcastsVC", false},
    {"list_episode_download_start", "tnr_label_my_downloads", "MyDownloadedEpisodesVC", false},
    {"playlist-menu", "Your Podcast Playlist", "MyFavoritePodcastsVC", true},
};

}  // namespace

StandardTableViewController::StandardTableViewController() = default;

// lifetime_ goes first, so a callback that still arrives while the observers are being removed
// finds its weak pointer expired and leaves this object alone.
StandardTableViewController::~StandardTableViewController() {
    lifetime_.reset();
    for (const auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

void StandardTableViewController::registerScenes() {
    if (ui::Storyboard::hasScene(kStoryboard, kScene)) return;
    ui::Storyboard::registerScene(kStoryboard, kScene,
                                  [] { return std::make_shared<StandardTableViewController>(); });
}

StandardTableViewController::Ptr StandardTableViewController::instantiate() {
    auto board = ui::Storyboard::storyboardWithName(kStoryboard);
    return board ? std::dynamic_pointer_cast<StandardTableViewController>(
                       board->instantiateViewControllerWithIdentifier(kScene))
                 : nullptr;
}

void StandardTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    auto& table = tableView();
    // Both identifiers map to the same class; the cell's constructor shows the icon only for
    // kIconIdentifier.
    table.registerCellClass<StandardTableViewCell>(StandardTableViewCell::kIdentifier);
    table.registerCellClass<StandardTableViewCell>(StandardTableViewCell::kIconIdentifier);
    table.registerCellClass<StationListHeaderCell>(StationListHeaderCell::kIdentifier);
    table.setSectionHeaderTopPadding(0);
    table.setRowHeight(ui::TableViewAutomaticDimension);
    auto footer = ui::View::create({0, 0, table.bounds().width(), 1});
    footer->setBackgroundColor(UIColorRadio::grey10Color());
    table.setTableFooterView(footer);
    // A full list scrolls by itself. A teaser does not scroll but grows with its content, and
    // viewWillLayoutSubviews passes that height on to its container.
    table.setScrollEnabled(isLongVersion_);
    table.setHeightFollowsContent(!isLongVersion_);
    setTitle(listName_.value_or(""));
    table.setSeparatorInset({0, group_ ? 15.0 : 0.0, 0, 0});
    table.setSectionIndexColor(UIColorRadio::radioGreenColor());
    if (moduleContentType_ != 0) return;
    // A stored list is shown at once. Without one the spinner runs until setupForTagList stops it,
    // which happens when the TagListSaved observer hears of this category.
    if (foundation::UserDefaults::standardUserDefaults().objectForKey(tagCategory_).isArray()) {
        setupForTagList();
    } else if (!spinner_) {
        spinner_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Medium);
        spinner_->setColor(UIColorRadio::grey50Color());
        const auto b = view()->bounds();
        // Half of the 20 points is taken off to centre it: a view 320 wide gives x = 150.
        spinner_->setFrame({b.width() / 2 - 10, b.height() / 2 + 10, 20, 20});
        view()->addSubview(spinner_);
        spinner_->startAnimating();
    }
}

void StandardTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (!partOfSegmented_) activateController();
}

void StandardTableViewController::viewDidDisappear(bool animated) {
    ui::TableViewController::viewDidDisappear(animated);
    if (!partOfSegmented_) deactivateController();
}

void StandardTableViewController::activateController() {
    // Starts from no observers, so two calls in a row do not register the callbacks twice.
    deactivateController();
    // A list stored before this module was configured (an unchanged list after a restart is
    // not announced again) is read now.
    if (moduleContentType_ == 0 && !tagCategory_.empty() &&
        foundation::UserDefaults::standardUserDefaults().objectForKey(tagCategory_).isArray())
        setupForTagList();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The callbacks hold this as a raw pointer, and the weak copy of lifetime_ tells them whether
    // the controller still exists. A strong copy would keep the token from ever expiring and
    // defeat the check.
    std::weak_ptr<const char> alive = lifetime_;
    const auto delivery = foundation::NotificationCenter::Delivery::MainQueue;
    observers_.push_back(center.addObserver(
        "TagListSaved", nullptr, delivery, [this, alive](const foundation::Notification& n) {
            if (alive.expired()) return;
            // Saved lists of other categories are ignored, whereas ShortListsUpdated rebuilds
            // without looking at a category.
            if (n.userInfo["tagCategory"] == Value(tagCategory_)) setupForTagList();
        }));
    observers_.push_back(center.addObserver("ShortListsUpdated", nullptr, delivery,
                                            [this, alive](const foundation::Notification&) {
                                                if (!alive.expired()) setupForTagList();
                                            }));
    if (moduleContentType_ == 1) {
        // The badge of the playlist row depends on the playlist count, which may have changed
        // while the controller was inactive; the observer below covers changes from here on.
        tableView().reloadData();
        observers_.push_back(center.addObserver("TNRUserPlaylistUpdatedNotification", nullptr,
                                                delivery,
                                                [this, alive](const foundation::Notification&) {
                                                    if (!alive.expired()) tableView().reloadData();
                                                }));
    }
}

void StandardTableViewController::deactivateController() {
    for (const auto& token : observers_)
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

// Starts from nothing on each call, so it can be repeated at will. Both vectors are cleared
// together, and when grouping they stay parallel: the title at position i names the section at
// position i. If no list is stored, the grouped table ends up empty.
void StandardTableViewController::setupForTagList() {
    if (spinner_) spinner_->stopAnimating();
    sections_.clear();
    indexTitles_.clear();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    tagList_ = defaults.objectForKey(tagCategory_);
    std::vector<Value> tags;
    if (tagList_.isArray()) {
        for (const auto& t : tagList_.arrayValue()) {
            if (t.isDictionary())
                tags.push_back(t);
            else
                lists_log::general().error("Skipping a tag of " + tagCategory_ +
                                           " that is no dictionary");
        }
    } else if (!tagList_.isNil()) {
        lists_log::general().error("The tags of " + tagCategory_ + " are no array");
    }
    std::size_t n = tags.size();
    // 0 means no limit. The count is fixed here but applied after sorting, so a limit of 3 keeps
    // the first three tags in name order, not in stored order.
    if (fetchLimit_ > 0 && fetchLimit_ < n) n = fetchLimit_;
    if (!group_) {
        // Sorting gets the defaults and the category, not the vector filled above. The ranked tags
        // form a single section without an index title, and the fetch limit is left to
        // numberOfRowsInSection.
        const Value ranked = Sorting::tagsRankedForCategory(defaults, tagCategory_);
        if (ranked.isArray()) {
            std::vector<Value> section;
            for (const auto& t : ranked.arrayValue())
                if (t.isDictionary()) section.push_back(t);
            sections_.push_back(std::move(section));
        }
    } else {
        // Sorting brings equal initials together, which the loop below relies on because it
        // compares a letter only with the previous one. Being stable, it keeps the stored order of
        // names that compare as equal.
        std::stable_sort(tags.begin(), tags.end(), [](const Value& a, const Value& b) {
            return foundation::StringUtils::caseInsensitiveCompare(
                       standardTableViewControllerText(a["name"]),
                       standardTableViewControllerText(b["name"])) < 0;
        });
        // Names sorted as "80er", "Alpen", "antik", "Blues" give the index titles "#", "A", "B"
        // with one, two and one tags.
        std::string previous;
        bool hasOther = false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string name = standardTableViewControllerText(tags[i]["name"]);
            if (name.empty()) continue;
            const std::string letter = indexLetter(name);
            if (letter == "#") {
                if (!hasOther) {
                    // The "#" section goes to the front even if its first name turns up after some
                    // letters. The insertion shifts both vectors alike and leaves the latest
                    // letter section at the back, where the loop goes on adding.
                    sections_.insert(sections_.begin(), std::vector<Value>{tags[i]});
                    indexTitles_.insert(indexTitles_.begin(), "#");
                    hasOther = true;
                } else {
                    sections_.front().push_back(tags[i]);
                }
                // previous is left as it was, so a letter section continues after a "#" name: A,
                // #, A still gives one "A" section.
                continue;
            }
            if (letter == previous && !sections_.empty()) {
                sections_.back().push_back(tags[i]);
            } else {
                sections_.push_back({tags[i]});
                indexTitles_.push_back(letter);
            }
            previous = letter;
        }
    }
    if (isViewLoaded()) tableView().reloadData();
}

// Decides on the badge and starts its time window as a side effect: the first call with an empty
// playlist stores the current date, and the badge can then show for 14 days. A playlist with
// episodes hides it and leaves the date alone.
bool StandardTableViewController::shouldShowNewLabelForUserPlaylist() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const Value date = defaults.objectForKey(kNewFlagDateKey);
    const auto now = foundation::Clock::current().now();
    // A date 15 days old differs by 1296000 seconds, more than 1209600, and ends the window. The
    // absolute value does the same for a stored date that far in the future, as after the clock
    // was set back.
    if (date.isDate() && std::abs(now.timeIntervalSinceDate(date.date())) > kNewFlagSeconds) {
        lists_log::general().debug("NewFlag: Time to show is over");
        return false;
    }
    lists_log::general().debug("NewFlag: Time to show is not over");
    if (EntityManager::sharedInstance().episodePlaylistCount() > 0) {
        lists_log::general().debug("NewFlag: Playlist contains items");
        return false;
    }
    lists_log::general().debug("NewFlag: Playlist is empty");
    if (!date.isDate()) defaults.setObject(Value(now), kNewFlagDateKey);
    return true;
}

// --- table ---

long StandardTableViewController::numberOfSectionsInTableView(ui::TableView&) {
    // Without grouping there is one section even before a list exists; numberOfRowsInSection then
    // returns 0 for it.
    if (moduleContentType_ == 1 || !group_) return 1;
    return static_cast<long>(indexTitles_.size());
}

long StandardTableViewController::numberOfRowsInSection(ui::TableView&, long section) {
    if (moduleContentType_ == 1) return 3;
    if (section < 0 || section >= static_cast<long>(sections_.size())) return 0;
    long rows = static_cast<long>(sections_[section].size());
    // For the ungrouped list the limit takes effect here: 40 ranked tags with a limit of 5 give 5
    // rows.
    if (fetchLimit_ > 0) rows = std::min(rows, static_cast<long>(fetchLimit_));
    return rows;
}

ui::TableViewCell::Ptr StandardTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                          const ui::IndexPath& ip) {
    if (moduleContentType_ == 1) {
        auto cell = table.dequeueReusableCell(StandardTableViewCell::kIconIdentifier, ip);
        auto* row = dynamic_cast<StandardTableViewCell*>(cell.get());
        if (!row || ip.row < 0 || ip.row > 2) return cell;
        const auto& menu = kMenu[ip.row];
        row->titleLabel().setText(standardLocalized(menu.title));
        // As a template the image is drawn in the tint colour, which is set to the title's colour
        // below.
        if (auto icon = ui::Image::named(menu.icon))
            row->iconImageView().setImage(
                icon->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        row->iconImageView().setTintColor(row->titleLabel().textColor());
        row->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        const bool isNew = ip.row == 2 && shouldShowNewLabelForUserPlaylist();
        // Set for each menu row, shown or not, because a reused cell may still carry the badge of
        // another row.
        row->isNewLabel().setHidden(!isNew);
        if (isNew) {
            auto& badge = row->isNewLabel();
            badge.setText(standardLocalized("this is new"));
            badge.sizeToFit();
            auto f = badge.frame();
            // Makes room for a pill: the width grows by 10, 5 on each side of the centred text,
            // and the height is twice the corner radius. A text 30 wide ends as 40 by 18, a size
            // the cell's layoutSubviews keeps.
            badge.setFrame({f.minX(), f.minY(), f.width() + 10, 18});
            badge.setBackgroundColor(ui::Color::clear());
            badge.layer()->setBackgroundColor(UIColorRadio::radioGreenColor());
            badge.layer()->setCornerRadius(9);
            badge.setClipsToBounds(true);
        }
        auto selected = ui::View::create();
        selected->setBackgroundColor(UIColorRadio::grey5Color());
        row->setSelectedBackgroundView(selected);
        return cell;
    }
    auto cell = table.dequeueReusableCell(StandardTableViewCell::kIdentifier, ip);
    if (auto* row = dynamic_cast<StandardTableViewCell*>(cell.get())) {
        const bool inRange = ip.section < static_cast<long>(sections_.size()) &&
                             ip.row < static_cast<long>(sections_[ip.section].size());
        row->titleLabel().setText(
            inRange ? standardTableViewControllerText(sections_[ip.section][ip.row]["name"]) : "");
        auto selected = ui::View::create();
        selected->setBackgroundColor(UIColorRadio::grey5Color());
        row->setSelectedBackgroundView(selected);
    }
    return cell;
}

std::optional<std::string> StandardTableViewController::titleForHeaderInSection(ui::TableView&,
                                                                                long section) {
    if (!group_) return listName_;
    if (section >= 0 && section < static_cast<long>(indexTitles_.size()))
        return indexTitles_[section];
    return std::nullopt;
}

std::vector<std::string> StandardTableViewController::sectionIndexTitlesForTableView(
    ui::TableView&) {
    return group_ ? indexTitles_ : std::vector<std::string>{};
}

long StandardTableViewController::sectionForSectionIndexTitle(ui::TableView&, const std::string&,
                                                              long index) {
    // Titles and sections are parallel, so the position of a title is also its section.
    return index;
}

double StandardTableViewController::heightForRowAtIndexPath(ui::TableView&,
                                                            const ui::IndexPath& ip) {
    // The favourites row is collapsed but still counted, so table rows and kMenu positions keep
    // matching.
    if (moduleContentType_ == 1 && ip.row == 0) return kStandardTableViewControllerSmallestHeight;
    return ui::TableViewAutomaticDimension;
}

double StandardTableViewController::heightForHeaderInSection(ui::TableView&, long) {
    // The module's header cell at its own height: taken as a titled header at the plain title
    // height, the first row covered the bottom of the name ("Languages" lost its descenders).
    if (!isLongVersion_ && listName_) return StationListHeaderCell::kHeight;
    // An ungrouped list that gets here has practically no header height, even though
    // viewForHeaderInSection can still build a view from its name.
    return group_ ? ui::TableViewAutomaticDimension : kStandardTableViewControllerSmallestHeight;
}

ui::View::Ptr StandardTableViewController::viewForHeaderInSection(ui::TableView& table,
                                                                  long section) {
    if (isLongVersion_ || !listName_) {
        // The standard title header, in the list's own font.
        auto title = titleForHeaderInSection(table, section);
        if (!title) return nullptr;
        auto header = ui::View::create({0, 0, table.bounds().width(), 45});
        header->setBackgroundColor(UIColorRadio::grey0Color());
        auto label = std::make_shared<ui::Label>();
        label->setText(*title);
        label->setFont(ui::Font::fontWithName("DINOffcPro-Bold", 17)
                           .value_or(UIFontRadio::tnr_offcBoldFont()));
        label->setTextColor(UIColorRadio::grey80Color());
        label->setFrame({15, 0, table.bounds().width() - 30, 45});
        header->addSubview(label);
        return header;
    }
    // The header cell is fetched once and kept, so the tap handler is installed a single time
    // while the texts below are refreshed on each call.
    if (!headerCell_) {
        headerCell_ = std::dynamic_pointer_cast<StationListHeaderCell>(
            table.dequeueReusableCell(StationListHeaderCell::kIdentifier));
        if (!headerCell_) return nullptr;
        std::weak_ptr<const char> alive = lifetime_;
        headerCell_->setTapHandler([this, alive] {
            if (!alive.expired()) handleHeaderTap();
        });
    }
    if (auto* header = headerCell_->headerView()) {
        if (auto* name = header->nameLabel()) name->setText(*listName_);
        if (auto* all = header->showAllLabel())
            all->setText(standardLocalized("tnr_label_showAll"));
        header->setBottomInsetConstraint(10);
    }
    headerCell_->layoutIfNeeded();
    return headerCell_;
}

// Opens the station list of a tag in two steps: stations already in the store are handed over
// first, then the backend is asked for more. A missing name gives an empty title.
void StandardTableViewController::openTag(const Value& tag, std::optional<std::string> name,
                                          std::string systemName) {
    auto list = PlayableTableVC::instantiate();
    if (!list) return;
    list->setTagIsPodcast(tagIsPodcast_);
    list->setTagType(tagType_);
    list->setListName(name.value_or(""));
    list->setSystemName(systemName);
    list->setIsLongVersion(true);
    list->setNeedsNowPlaying(!tagIsPodcast_);
    list->setModuleContentType(tagIsPodcast_ ? 2 : 1);
    list->setModuleListType(22);
    auto& em = EntityManager::sharedInstance();
    std::vector<std::shared_ptr<store::ManagedObject>> stations;
    // The block fills a local vector by reference, which works because performAndWait returns only
    // after the block has run. Without a context or a stored result the vector stays empty and the
    // list opens without stations.
    if (auto context = em.mainContext())
        context->performAndWait([&] {
            if (auto result =
                    em.searchResultForTagType(tagType_, systemName, tagIsPodcast_ ? 1 : 0, context))
                stations = result->objectsValueForKey("stations");
        });
    list->setPlayableElements(PlayableElements(std::move(stations)));
    list->setFetchLimit(100000);
    list->setShowLoadingStateIfNeeded(true);
    RadioRestAPI::sharedInstance().searchStationsForSystemTag(systemName, tagType_,
                                                              tagIsPodcast_ ? 1 : 0, 20, 0);
    (void)tag;
    if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void StandardTableViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                          const ui::IndexPath& ip) {
    lists_log::general().debug("didSelectRowAtIndexPath:" + std::to_string(ip.section) + "-" +
                               std::to_string(ip.row));
    // Logging and deselecting come before the checks, so they also happen for a row that opens
    // nothing.
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(systemName_);
    table.deselectRowAtIndexPath(ip, true);
    if (moduleContentType_ == 1) {
        if (ip.row < 0 || ip.row > 2) return;
        auto board =
            ui::Storyboard::storyboardWithName(kStandardTableViewControllerRadioStoryboard);
        auto screen =
            board ? board->instantiateViewControllerWithIdentifier(kMenu[ip.row].scene) : nullptr;
        if (!screen) return;
        // Two menu rows open the same scene, MyFavoritePodcastsVC, and this flag is what tells
        // them apart, so it is set before the push. A screen that is no LibraryListInput is pushed
        // as it is.
        if (auto* input = dynamic_cast<LibraryListInput*>(screen.get()))
            input->setIsUserPlaylist(kMenu[ip.row].userPlaylist);
        if (auto* nav = navigationController()) nav->pushViewController(screen, true);
        return;
    }
    if (moduleContentType_ != 0) return;
    if (ip.section >= static_cast<long>(sections_.size()) ||
        ip.row >= static_cast<long>(sections_[ip.section].size()))
        return;
    const Value& tag = sections_[ip.section][ip.row];
    const std::string systemName = standardTableViewControllerText(tag["systemName"]);
    // openTag uses the system name as the key for both the store lookup and the backend search.
    if (systemName.empty()) {
        lists_log::general().error("A tag without systemName cannot be opened");
        return;
    }
    openTag(tag, standardTableViewControllerText(tag["name"]), systemName);
}

void StandardTableViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    if (isLongVersion_) {
        auto& analytics = TNRAnalyticsHelper::sharedInstance();
        analytics.setUsedAnalyticsScreen("full_list");
        analytics.logIVWForScreen(std::string("full_list"));
        analytics.logScreenViewForScreen(std::string("full_list"));
    }
    if (moduleContentType_ != 0 || !autoShow_) return;
    const std::string wanted = *autoShow_;
    // Cleared before the push, so coming back to this screen does not open the tag a second time.
    autoShow_.reset();
    std::optional<std::string> name;
    Value match;
    // The comparison ignores case and diacritics, so "jazz" finds a tag with the systemName
    // "Jazz". The match supplies just the display name: the station list is opened with the wanted
    // text itself, even when no tag matches or no list is stored.
    const auto like = store::Predicate::predicateWithFormat("%K like[cd] %@",
                                                            {Value("systemName"), Value(wanted)});
    if (tagList_.isArray())
        for (const auto& t : tagList_.arrayValue())
            if (t.isDictionary() && like.evaluateWithObject(t)) {
                match = t;
                name = standardTableViewControllerText(t["name"]);
                break;
            }
    openTag(match, name, wanted);
}

// Pushes a new instance as the full alphabetical list. The teaser's fetch limit is not passed on,
// so the new list has no cap, and its title comes from the category and not from the teaser's
// name. All settings precede the push because viewDidLoad reads them.
void StandardTableViewController::handleHeaderTap() {
    lists_log::general().debug("header tap");
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(systemName_);
    auto full = instantiate();
    if (!full) return;
    full->setModuleContentType(0);
    full->setListName(TagCategory::localizedTitle(tagCategory_));
    full->setTagIsPodcast(tagIsPodcast_);
    full->setTagType(tagType_);
    full->setTagCategory(tagCategory_);
    full->setShouldGroupAlphabetically(true);
    full->setIsLongVersion(true);
    if (auto* nav = navigationController()) nav->pushViewController(full, true);
}

void StandardTableViewController::viewWillLayoutSubviews() {
    ui::TableViewController::viewWillLayoutSubviews();
    if (isLongVersion_) return;
    auto* super = view()->superview();
    if (!super) return;
    // With a list name the teaser is at least 80 high: content of 30 becomes 80, content of 245
    // stays 245. Without a name the content alone decides.
    const double height =
        std::max(listName_ ? kTeaserHeaderMinimum : 0.0, tableView().intrinsicContentSize().height);
    holdContainerHeight(super, height, containerViewHeightConstraint_, constrainedSuperview_);
}

}  // namespace tunora
