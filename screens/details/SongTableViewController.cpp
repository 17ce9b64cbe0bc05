/*
 * Lists the songs in a station object's "playlist" in two forms: a short one that does not scroll
 * and resizes the container it is embedded in, and a long scrolling one pushed by showAllElements.
 * Row counts, cells and search terms read the station object afresh, so a saved playlist for the
 * same subdomain needs just a table reload. That notification is observed from viewWillAppear to
 * viewWillDisappear. viewDidLoad copies the list name and the long flag into the view, so both
 * must be set before the view loads. For iTunes, the sender's row becomes a search term, and a
 * failed lookup ends in a toast.
 */
#include "screens/details/SongTableViewController.h"

#include <algorithm>

#include "catalogue/TNRSongInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "lists/ModuleHeaderView.h"
#include "lists/StationListHeaderCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/TNRITunesLink.h"
#include "store/ManagedObject.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/ToastCenter.h"
#include "ui/Window.h"

namespace tunora {

namespace {

// Shared by heightForRowAtIndexPath and containerHeight, which must agree or the container would
// not fit its rows. The cell's fixed frames also fill it: 8 + 20 + 20 + 8 for two labels, 6 + 44 +
// 6 for the button.
constexpr double kRowHeight = 56;

// When the named font is not available, the fallback is used at the same size.
ui::Font font(const char* name, double size, ui::Font fallback) {
    return ui::Font::fontWithName(name, size).value_or(fallback.fontWithSize(size));
}

// A null song and a value that is not a string both give an empty string, which callers treat as
// "no such text".
std::string text(const std::shared_ptr<store::ManagedObject>& song, const char* key) {
    if (!song) return {};
    const auto v = song->valueForKey(key);
    return v.isString() ? v.stringValue() : std::string();
}

}  // namespace

SongTableViewCell::SongTableViewCell(const std::string& identifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, identifier) {
    titleLabel_ = std::make_shared<DynamicTypeLabel>();
    artistLabel_ = std::make_shared<DynamicTypeLabel>();
    iTunesSongButton_ = std::make_shared<ui::Button>();
    iTunesSongButton_->setHidden(true);
    // The element type is spelled out because the three pointers have different types and could
    // not be deduced as one list.
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, artistLabel_,
                                                                   iTunesSongButton_})
        contentView()->addSubview(v);
}

void SongTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double w = b.size.width - 32;
    // The hidden flags set in cellForRowAtIndexPath choose the layout. A lone label gets the
    // height less 12, so 44 in a 56-high row, which leaves room for its two lines; two labels get
    // 20 each.
    if (artistLabel_->isHidden()) {
        titleLabel_->setFrame({16, 6, w, b.size.height - 12});
    } else if (titleLabel_->isHidden()) {
        artistLabel_->setFrame({16, 6, w, b.size.height - 12});
    } else {
        titleLabel_->setFrame({16, 8, w, 20});
        artistLabel_->setFrame({16, 28, w, 20});
    }
    iTunesSongButton_->setFrame({b.size.width - 44, 6, 44, 44});
}

SongTableViewController::SongTableViewController() = default;

// Covers a controller destroyed while still registered, without a viewWillDisappear to drop the
// token.
SongTableViewController::~SongTableViewController() {
    if (playlistObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(*playlistObserver_);
}

void SongTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto& table = tableView();
    table.registerCell(SongTableViewCell::kIdentifier, [](const std::string& id) {
        return std::make_shared<SongTableViewCell>(id);
    });
    table.registerCell("StationListHeader", [](const std::string& id) {
        return std::make_shared<StationListHeaderCell>(ui::TableViewCellStyle::Default, id);
    });
    // This one-point line also counts towards containerHeight, through its frame.
    auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, table.bounds().size.width, 1});
    footer->setBackgroundColor(UIColorRadio::grey10Color());
    table.setTableFooterView(footer);
    table.setScrollEnabled(isLongVersion_);
    setTitle(listName_.value_or(""));
    view()->setAccessibilityIdentifier("SongTableViewController");
}

void SongTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // A second appearance without a disappearance in between must not register again: the new
    // token would overwrite the old one, which could then no longer be removed.
    if (playlistObserver_) return;
    std::weak_ptr<SongTableViewController> weak =
        std::static_pointer_cast<SongTableViewController>(shared_from_this());
    playlistObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        "TNRPlaylistSavedNotification", nullptr,
        foundation::NotificationCenter::Delivery::MainQueue,
        [weak](const foundation::Notification& n) {
            // The weak pointer keeps the registration from holding the controller alive, so it may
            // be gone by the time a notification arrives. Playlists saved for other stations are
            // ignored.
            auto self = weak.lock();
            if (self && self->stationMO_ &&
                n.userInfo["subdomain"].stringValue() ==
                    self->stationMO_->valueForKey("subdomain").stringValue())
                self->tableView().reloadData();
        });
}

void SongTableViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (playlistObserver_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(*playlistObserver_);
        // Clearing the token lets the next viewWillAppear register again.
        playlistObserver_.reset();
    }
}

// Adds up the same header height and row count the table is given. With a list name, five songs
// and a limit of at least five, the short form needs kHeaderHeight + 5 * 56 + 1, that is
// kHeaderHeight + 281.
double SongTableViewController::containerHeight() {
    auto& table = tableView();
    double height = heightForHeaderInSection(table, 0);
    height += double(numberOfRowsInSection(table, 0)) * kRowHeight;
    if (auto footer = table.tableFooterView()) height += footer->frame().size.height;
    return height;
}

void SongTableViewController::viewWillLayoutSubviews() {
    ui::TableViewController::viewWillLayoutSubviews();
    // The embedding container takes the table's height.
    auto* container = view()->superview();
    // The long list scrolls and needs no fitting, and a window must not be shrunk to the height of
    // a list.
    if (container && !isLongVersion_ && !dynamic_cast<ui::Window*>(container)) {
        auto f = container->frame();
        const double height = containerHeight();
        // The frame is written just when the height differs, since changing a superview during
        // layout can cause another layout pass and repeat without end.
        if (f.size.height != height)
            container->setFrame({f.origin.x, f.origin.y, f.size.width, height});
    }
}

// Gives null without a station, for a negative row and for a row past the end, so a playlist that
// shrank after the rows were counted yields an empty row rather than a bad access. The negative
// check must precede the cast to an unsigned type. fetchLimit_ is not applied here.
std::shared_ptr<store::ManagedObject> SongTableViewController::songAt(long row) const {
    if (!stationMO_ || row < 0) return nullptr;
    const auto songs = stationMO_->objectsValueForKey("playlist");
    return std::size_t(row) < songs.size() ? songs[std::size_t(row)] : nullptr;
}

long SongTableViewController::numberOfRowsInSection(ui::TableView&, long) {
    if (!stationMO_) return 0;
    // With 30 songs and a limit of 10 this gives 10 rows; with 4 songs it gives 4.
    return long(
        std::min<std::size_t>(stationMO_->objectsValueForKey("playlist").size(), fetchLimit_));
}

ui::TableViewCell::Ptr SongTableViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<SongTableViewCell>(
        table.dequeueReusableCell(SongTableViewCell::kIdentifier, ip));
    if (!cell) cell = std::make_shared<SongTableViewCell>(SongTableViewCell::kIdentifier);
    auto song = songAt(ip.row);
    const auto title = text(song, "title"), artist = text(song, "artist");
    auto& t = cell->titleLabel();
    auto& a = cell->artistLabel();
    // Cells are reused, so both labels are shown again before a case below hides one; otherwise a
    // row could inherit a hidden label from an earlier song.
    t.setHidden(false);
    a.setHidden(false);
    if (!title.empty() && !artist.empty()) {
        t.setText(title);
        a.setText(artist);
        t.setNumberOfLines(1);
        a.setNumberOfLines(1);
    } else if (!title.empty()) {
        t.setText(title);
        t.setNumberOfLines(2);
        a.setHidden(true);
    } else {
        // Reached whenever the title is empty, even if an artist is set: the artist label then
        // carries the "source" text on up to two lines. searchTermForRow chooses its text by the
        // same cases.
        t.setHidden(true);
        a.setText(text(song, "source"));
        a.setNumberOfLines(2);
    }
    t.setUnscaledFont(font("DINOffcPro-Bold", 13, UIFontRadio::tnr_offcBoldFont()));
    a.setUnscaledFont(font("DINOffcPro", 13, UIFontRadio::tnr_offcFont()));
    t.setTextColor(UIColorRadio::grey100Color());
    a.setTextColor(UIColorRadio::grey80Color());
    auto selected = std::make_shared<ui::View>();
    selected->setBackgroundColor(UIColorRadio::grey5Color());
    cell->setSelectedBackgroundView(selected);
    cell->iTunesSongButton().setHidden(true);
    return cell;
}

double SongTableViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

double SongTableViewController::heightForHeaderInSection(ui::TableView&, long) {
    // The test must match the one in viewForHeaderInSection, or space and header would disagree.
    // An empty but present list name still gets a header. Without one, 0.01 enters containerHeight
    // too: three rows give 0.01 + 168 + 1 = 169.01.
    return !isLongVersion_ && listName_ ? kHeaderHeight : 0.01;
}

ui::View::Ptr SongTableViewController::viewForHeaderInSection(ui::TableView& table, long) {
    if (isLongVersion_ || !listName_) return nullptr;
    auto header = std::dynamic_pointer_cast<StationListHeaderCell>(
        table.dequeueReusableCell("StationListHeader"));
    if (!header) return nullptr;
    if (auto* h = header->headerView())
        if (auto* name = h->nameLabel()) name->setText(*listName_);
    // The header's "show all" opens the long list of the same station.
    std::weak_ptr<SongTableViewController> weak =
        std::static_pointer_cast<SongTableViewController>(shared_from_this());
    // Captured weakly because the table keeps the header and the controller keeps the table; a
    // strong pointer would close a cycle.
    header->setTapHandler([weak] {
        if (auto self = weak.lock()) self->showAllElements();
    });
    header->setUserInteractionEnabled(true);
    return header;
}

void SongTableViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                      const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
}

// The new controller is fully set up before the push, as its viewDidLoad reads the flag and the
// name. Without a navigation controller it is returned but not shown.
std::shared_ptr<SongTableViewController> SongTableViewController::showAllElements() {
    TNRAnalyticsHelper::sharedInstance().logActionForModuleListType(28, 1, std::nullopt);
    auto all = std::make_shared<SongTableViewController>();
    all->setIsLongVersion(true);
    all->setFetchLimit(kLongLimit);
    all->setListName(listName_);
    all->setStationMO(stationMO_);
    if (auto* nav = navigationController()) nav->pushViewController(all, true);
    return all;
}

// The artist comes first: artist "A" and title "B" are joined as "A B" before replaceCharacters. A
// row without a song passes it an empty string.
std::string SongTableViewController::searchTermForRow(long row) const {
    auto song = songAt(row);
    const auto title = text(song, "title"), artist = text(song, "artist");
    if (!title.empty() && !artist.empty())
        return TNRSongInfo::replaceCharacters(artist + " " + title);
    if (!title.empty()) return TNRSongInfo::replaceCharacters(title);
    return TNRSongInfo::replaceCharacters(text(song, "source"));
}

// Tries the logos from the largest down. Missing, empty or undecodable data moves on to the next
// key, and the bundled default logo is the last resort.
std::shared_ptr<ui::Image> SongTableViewController::stationImage() const {
    if (stationMO_)
        for (const char* key : {"logo300x300Data", "logo175x100Data", "logo100x100Data"}) {
            const auto data = stationMO_->valueForKey(key);
            if (data.isData() && !data.data().empty())
                if (auto image = ui::Image::decode(data.data()); image.ok()) return image.value();
        }
    return ui::Image::named("default_station_logo_175");
}

void SongTableViewController::handleItunesLink(const ui::View* sender) {
    const ui::TableViewCell* cell = nullptr;
    // Climbs from the sender to the nearest enclosing table cell; a null sender or one outside a
    // cell leaves it null.
    for (const ui::View* v = sender; v && !cell; v = v->superview())
        cell = dynamic_cast<const ui::TableViewCell*>(v);
    const auto ip = cell ? tableView().indexPathForCell(cell) : std::nullopt;
    // A sender in no row has no song to look up.
    if (!ip) return;
    std::weak_ptr<SongTableViewController> weak =
        std::static_pointer_cast<SongTableViewController>(shared_from_this());
    TNRITunesLink::lookup(searchTermForRow(ip->row), [weak](const TNRITunesLink::Result& result) {
        auto self = weak.lock();
        // A found link is opened even if the controller has gone meanwhile. No link, or a link
        // that fails to open, leads to the toast, which needs the controller for its station
        // image.
        if (result.link && TNRITunesLink::open(*result.link)) return;
        if (self) self->showGenericRetryErrorWithStationImage(self->stationImage());
    });
}

void SongTableViewController::showGenericRetryErrorWithStationImage(
    std::shared_ptr<ui::Image> image) {
    AppFeedback::sharedInstance().showToast(
        foundation::LocalizedString("tnr_msg_error_genericRetry"), 5, std::string("iTunes"),
        std::move(image), true, ui::ToastPlacement::at(ui::ToastPosition::Center));
}

}  // namespace tunora
