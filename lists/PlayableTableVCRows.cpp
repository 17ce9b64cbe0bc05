// How the module fills its rows: station, podcast, episode and football rows, the play
// state of their buttons, the episodes' day and time line and its live update while an
// episode plays.
#include <algorithm>
#include <map>

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "football/ImageLoader.h"
#include "football/Match.h"
#include "football/MatchTiming.h"
#include "football/Strapi.h"
#include "football/Team.h"
#include "foundation/Bundle.h"
#include "foundation/ByteCountFormatter.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StringFormat.h"
#include "foundation/StringUtils.h"
#include "foundation/UserDefaults.h"
#include "lists/BundesligaListCell.h"
#include "lists/EpisodeListCell.h"
#include "lists/ListsLog.h"
#include "lists/PlayableTableVC.h"
#include "lists/PlayableTableVCShared.h"
#include "lists/PodcastListCell.h"
#include "lists/ProgressCircleView.h"
#include "lists/StationListCell.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/AlarmManager.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "store/EntityDescription.h"
#include "store/FetchedResultsController.h"
#include "store/ManagedObject.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/Formatter.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIImageRadio.h"
#include "toolkit/UIImageViewRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/AnimationView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ProgressView.h"
#include "ui/Screen.h"
#include "ui/StackView.h"
#include "ui/Switch.h"
#include "ui/TableView.h"

namespace tunora {

namespace {

// A row filled again with the tint it has keeps its drawn content: setting a tint notifies the
// whole row below it.
void setTint(ui::View& view, const ui::Color& color) {
    if (view.ownTintColor() != color) view.setTintColor(color);
}

using foundation::Value;

// Side length used for both width and height of the favourite animation, so the icon stays square;
// the download animation is sized the same way from the constant below.
constexpr double kFavSize = 36;
constexpr double kDownloadSize = 18;
// In seconds. An episode this close to its end already reads as completed, so a position that
// stops just short of the end does not leave a few seconds remaining on the row.
constexpr long long kCompletedMargin = 5;
// On a pad this size wins over the sponsored one, because station and podcast rows test for the
// pad last: a sponsored logo is 100 there on a phone and 90 on a pad.
constexpr double kPadLogo = 90;
constexpr double kSponsoredLogo = 100;
// The platform's green of a chosen row's check mark.
constexpr ui::Color kSystemGreen =
    ui::Color::withDark(ui::Color::rgb255(52, 199, 89), ui::Color::rgb255(48, 209, 88));
// The id that marks an entry among the matches as the conference. It switches a football row to
// its conference look and keeps that entry out when the logos of the day's teams are collected.
constexpr const char* kConferenceId = "sportschau-1-bundesliga-konferenz";

// Joins the names of the related objects into one line. A null item, or an entity that does not
// have the relationship, gives an empty string without the key being read, and related objects
// whose name is not a string are left out.
std::string sortedNames(const PlayableTableVC::ObjectPtr& item, const char* relationship) {
    std::vector<std::string> names;
    if (item && item->entity().relationshipNamed(relationship))
        for (const auto& o : item->objectsValueForKey(relationship))
            if (auto n = o->valueForKey("name"); n.isString()) names.push_back(n.string());
    // Sorted here so that the line does not depend on the order in which the relationship hands
    // out its objects. Case is ignored: "rock" and "Jazz" become "Jazz, rock".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return foundation::StringUtils::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string byteCount(std::int64_t bytes) {
    return foundation::ByteCountFormatter().stringFromByteCount(bytes);
}

// A refilled row recolours the background views it has: new ones would have the whole row
// drawn again.
void setSelectedBackground(ui::TableViewCell& cell, ui::Color color) {
    if (auto selected = cell.selectedBackgroundView()) {
        selected->setBackgroundColor(color);
        return;
    }
    auto selected = ui::View::create();
    selected->setBackgroundColor(color);
    cell.setSelectedBackgroundView(selected);
}

void setRowBackground(ui::TableViewCell& cell, ui::Color color) {
    if (auto background = cell.backgroundView()) {
        background->setBackgroundColor(color);
    } else {
        background = ui::View::create();
        background->setBackgroundColor(color);
        cell.setBackgroundView(background);
    }
    // The background view and the content view must get the same colour, or a reused row would
    // keep the colour of its previous content in one of the two.
    cell.contentView()->setBackgroundColor(color);
}

// The template copy of a named icon, made once per image: a row filled again gets the image
// it shows and draws nothing again.
ui::Image::Ptr templateIcon(const std::string& name) {
    static std::map<std::string, std::pair<ui::Image::Ptr, ui::Image::Ptr>> made;
    auto icon = ui::Image::named(name);
    if (!icon) return nullptr;
    // These are references into the map, so the assignments below update the stored pair. A name
    // asked for the first time gets a pair of null images, which differs from the icon found and
    // therefore leads to the copy being made.
    auto& [from, copy] = made[name];
    // The source image is compared by identity: when the name later yields another image object,
    // the template copy is made again from that one instead of returning the old copy.
    if (from != icon) {
        from = icon;
        copy = icon->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
    }
    return copy;
}

// Shows the state as a still frame: the favourite frame divided by the total number of frames, or
// 0 for a row that is no favourite. An animation that reports no frames also ends at 0, which
// avoids dividing by zero.
void setupFavButton(AnimatedButton& button, bool dark, bool favourite) {
    button.setupWithAnimation(dark ? "favorite_white" : "favorite_dark", kFavSize, kFavSize);
    const double total = button.totalFrames();
    if (button.animation())
        button.animation()->setCurrentProgress(
            favourite && total > 0 ? playable_table::kFavoriteFrame / total : 0);
    button.setAccessibilityLabel(playable_table::localized("tnr_accessibilty_label_btn_favorite"));
}

// Sponsor-coloured equalizer frames: each chart image as a mask filled with the colour.
std::vector<ui::Image::Ptr> sponsorFrames(ui::Color color) {
    std::vector<ui::Image::Ptr> frames;
    // The images are numbered from 1 to 8 and their order is the order of the animation. A number
    // without an image is skipped, so the result can be shorter than eight or even empty.
    for (int i = 1; i <= 8; ++i)
        if (auto image = ui::Image::named("audio_charts_" + std::to_string(i)))
            frames.push_back(UIImageRadio::imageWithColor(*image, color));
    return frames;
}

}  // namespace

// Turns a stored text into a colour, or returns nothing so that the caller falls back to the
// standard look. Both "#FF8800" and "0xFF8800" come down to "FF8800" and are accepted; "#FFF" has
// only three digits left and is refused. The key serves the log message only.
std::optional<ui::Color> PlayableTableVC::sponsoredColor(const Value& value, std::string_view key) {
    std::string hex =
        foundation::StringUtils::trimmingWhitespaceAndNewlines(playable_table::text(value));
    // A missing colour is an ordinary case and returns without a log entry; only text that is
    // present but malformed is reported below.
    if (hex.empty()) return std::nullopt;
    std::string digits = hex;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
    // The character is taken as unsigned because isxdigit is undefined for negative values, which
    // a plain char can have for bytes outside ASCII.
    const bool valid =
        digits.size() == 6 && std::all_of(digits.begin(), digits.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!valid) {
        lists_log::general().error("Ignoring the sponsored colour '" + hex + "' of " +
                                   std::string(key) + ": not a hex colour");
        return std::nullopt;
    }
    return UIColorRadio::colorFromHexString(digits);
}

// Remembers an episode whose download this list has shown. Each id is kept once, since
// fillDownloadState erases a single entry when the download has finished; a second entry would
// play the finish animation again on the next fill.
void PlayableTableVC::addDownloadingEpisode(const std::string& id) {
    if (std::find(downloadingEpisodes_.begin(), downloadingEpisodes_.end(), id) ==
        downloadingEpisodes_.end())
        downloadingEpisodes_.push_back(id);
}

// The row types share no access to the play button here, so the type is tried one after the other.
// A station row hands out a pointer that can be null, the others a reference; a cell of another
// type or without a button is left as it is.
void PlayableTableVC::configureCellForStreamStatus(ui::TableViewCell& cell, unsigned long status) {
    PlayPauseButton* button = nullptr;
    if (auto* s = dynamic_cast<StationListCell*>(&cell))
        button = s->playButton();
    else if (auto* p = dynamic_cast<PodcastListCell*>(&cell))
        button = &p->playButton();
    else if (auto* e = dynamic_cast<EpisodeListCell*>(&cell))
        button = &e->playButton();
    else if (auto* f = dynamic_cast<BundesligaListCell*>(&cell))
        button = &f->playButton();
    if (button) button->configureForStreamStatus(status);
}

// --- station rows ---

void PlayableTableVC::fillStationCell(StationListCell& cell, const ObjectPtr& u,
                                      const ui::IndexPath& ip) {
    const bool sponsored = playable_table::isSponsoredList(moduleListType_);
    const bool dark = traitCollection().userInterfaceStyle == ui::UserInterfaceStyle::Dark;
    cell.titleLabel().setText(u ? playable_table::text(u->valueForKey("name")) : "");
    cell.songLabel().setText(u ? playable_table::text(u->valueForKey("nowPlaying")) : "");
    cell.removePlayButton();
    // In lists of type 23 a row marks the alarm's station: it has no favourite button, and further
    // down it gets a check mark and hides its play button.
    if (moduleListType_ == 23) {
        cell.removeFavButton();
    } else if (auto* fav = cell.favButton()) {
        setupFavButton(*fav, dark, PlayingInfo::isStationBookmark(u));
    }
    if (sponsored) {
        // The number of lines is set in both branches because a reused cell keeps the value of the
        // row it showed before.
        cell.detailsLabel().setNumberOfLines(3);
        cell.detailsLabel().setText(
            u ? playable_table::text(u->valueForKey("sponsoredDescriptionText")) : "");
    } else {
        cell.detailsLabel().setNumberOfLines(1);
        const std::string country = u ? playable_table::text(u->valueForKey("country")) : "";
        cell.detailsLabel().setText(country + (country.empty() ? "" : ", ") +
                                    sortedNames(u, "genres"));
    }
    cell.logo().setImage(cachedImageForStation(u));
    cell.logo().setBackgroundColor(tableView().backgroundColor());
    cell.logo().setOpaque(true);
    double logo = PlayableTableCell::kLogoSide;
    if (sponsored) logo = kSponsoredLogo;
    if (playable_table::isPad()) logo = kPadLogo;
    cell.setLogoHeightConstraint(logo);

    std::optional<ui::Color> sponsorText;
    // Decides the whole look of the row. A list that is not sponsored, a null item and a colour
    // that cannot be read all lead to the standard branch.
    const auto background =
        sponsored && u ? sponsoredColor(u->valueForKey("sponsoredBackgroundColor"), "background")
                       : std::nullopt;
    if (background) {
        setRowBackground(cell, *background);
        setSelectedBackground(cell, UIColorRadio::darkerColor(*background));
        UIViewRadio::addShadowSubviewWithColor(cell.logo(), ui::Color::black(), 6, {0, 0}, 0.7);
        // The text colour is read only once a background is known. Without one, sponsorText stays
        // empty and the volume icon below takes its standard grey, so a sponsor's text colour does
        // not end up on the standard background.
        sponsorText = sponsoredColor(u->valueForKey("sponsoredTextColor"), "text");
        if (sponsorText)
            for (ui::Label* l : {&cell.titleLabel(), &cell.detailsLabel(), &cell.songLabel()})
                l->setTextColor(*sponsorText);
    } else {
        // Every colour is set again here, as the reused cell may still carry those of a sponsor.
        setRowBackground(cell, UIColorRadio::grey0Color());
        setSelectedBackground(cell, UIColorRadio::grey5Color());
        UIViewRadio::addStationShadow(cell.logo());
        cell.titleLabel().setTextColor(UIColorRadio::grey100Color());
        cell.detailsLabel().setTextColor(UIColorRadio::grey80Color());
        cell.songLabel().setTextColor(UIColorRadio::grey50Color());
    }
    // Rows count from 0 while the index shown to the user starts at 1.
    if (showIndices_) cell.updateIndexLabel(ip.row + 1);
    // Both tests are needed: a sponsored list can hold items that are not sponsored themselves,
    // and those must hide a flag left over from the cell's earlier use.
    if (sponsored && PlayingInfo::isSponsored(u)) {
        cell.updateFlag(playable_table::text(u->valueForKey("sponsoredText")),
                        UIColorRadio::grey80FixColor());
        cell.flagContainer().setHidden(false);
    } else {
        cell.flagContainer().setHidden(true);
    }
    cell.nowPlayingContainer().setHidden(!needsNowPlaying_);

    auto& volume = cell.volumeImage();
    if (auto icon = templateIcon("list_station")) volume.setImage(icon);
    // A reused cell may still be running the equalizer of the station it showed before. It is
    // stopped and loses its frames here, and only a station with status 2 starts it again below.
    volume.stopAnimating();
    volume.setAnimationImages({});
    setTint(volume, sponsored && sponsorText ? *sponsorText : UIColorRadio::grey50Color());
    std::vector<ui::Image::Ptr> frames;
    if (u && PlayingInfo::isSponsored(u) && sponsorText) frames = sponsorFrames(*sponsorText);
    const auto status = u ? u->valueForKey("streamPlayingStatus").integerValue() : 0;
    configureCellForStreamStatus(cell, static_cast<unsigned long>(status));
    // Status 2 is the playing state, the same value for which currentTimeForEpisode trusts the
    // player's clock. The frames have to be in place before the animation starts.
    if (status == 2) {
        volume.setAnimationDuration(1.0);
        volume.setAnimationImages(sponsored ? frames : UIImageViewRadio::equalizerImages());
        if (sponsorText) setTint(volume, *sponsorText);
        volume.startAnimating();
    }
    setTint(cell, UIColorRadio::swipeRedColor());
    if (moduleListType_ == 23) {
        cell.setShouldHidePlayButton(true);
        // Without a chosen alarm no row is marked. Otherwise the station is recognised by its
        // subdomain, and the None case takes the check mark off a cell that was reused from the
        // chosen row.
        const auto& alarm = AlarmManager::sharedInstance().currentAlarmSubdomain();
        const bool chosen =
            u && alarm && *alarm == playable_table::text(u->valueForKey("subdomain"));
        cell.setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark
                                     : ui::TableViewCellAccessoryType::None);
        // Must come after the red tint set above, because the check mark is drawn in the tint of
        // the cell.
        setTint(cell, kSystemGreen);
    } else {
        // Undoes what a fill for a type 23 list does to the play button and the accessory, so the
        // two branches have to stay in step.
        cell.setShouldHidePlayButton(false);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
    }
    cell.setEditing(cell.isEditing());
    wireRowControls(cell);
}

// --- podcast rows ---

ui::TableViewCell::Ptr PlayableTableVC::podcastCellForIndexPath(const ui::IndexPath& ip) {
    auto cell = tableView().dequeueReusableCell(
        moduleListType_ == 5 ? PodcastListCell::kDownloadIdentifier : PodcastListCell::kIdentifier,
        ip);
    auto* row = dynamic_cast<PodcastListCell*>(cell.get());
    // A list whose elements are known to be none returns the cell unfilled, before an item is
    // asked for. A null playableElements_ is no empty list: its rows come from elsewhere and are
    // filled normally.
    if (!row || (playableElements_ && playableElements_->empty())) return cell;
    const auto a = itemAtIndexPath(ip);
    const bool sponsored = playable_table::isSponsoredList(moduleListType_);
    const bool dark = traitCollection().userInterfaceStyle == ui::UserInterfaceStyle::Dark;
    row->logo().setImage(cachedImageForStation(a));
    double logo = PlayableTableCell::kLogoSide;
    if (sponsored) logo = kSponsoredLogo;
    if (playable_table::isPad()) logo = kPadLogo;
    row->setLogoHeightConstraint(logo);

    // A sponsor's background is limited to types 8 and 10, while the logo size, the description
    // and the flag follow isSponsoredList.
    const auto background =
        a && (moduleListType_ == 8 || moduleListType_ == 10)
            ? sponsoredColor(a->valueForKey("sponsoredBackgroundColor"), "background")
            : std::nullopt;
    ui::Color rowColor = UIColorRadio::grey0Color();
    if (background) {
        rowColor = *background;
        setRowBackground(*row, rowColor);
        setSelectedBackground(*row, UIColorRadio::darkerColor(rowColor));
        UIViewRadio::addShadowSubviewWithColor(row->logo(), ui::Color::black(), 6, {0, 0}, 0.7);
        if (auto t = sponsoredColor(a->valueForKey("sponsoredTextColor"), "text")) {
            row->titleLabel().setTextColor(*t);
            row->detailsLabel().setTextColor(*t);
        }
    } else {
        setRowBackground(*row, rowColor);
        setSelectedBackground(*row, UIColorRadio::grey5Color());
        UIViewRadio::addStationShadow(row->logo());
        row->titleLabel().setTextColor(UIColorRadio::grey100Color());
        row->detailsLabel().setTextColor(UIColorRadio::grey80Color());
    }
    // The logo gets the row's own colour, sponsored or not, because it is drawn opaque:
    // transparent parts of the picture would otherwise show as a patch of another colour.
    row->logo().setBackgroundColor(rowColor);
    row->logo().setOpaque(true);
    if (showIndices_) row->updateIndexLabel(ip.row + 1);
    row->titleLabel().setText(a ? playable_table::text(a->valueForKey("name")) : "");

    auto& details = row->detailsLabel();
    details.setNumberOfLines(2);
    // The order of the cases matters: a type 5 list shows the download totals even for a playlist,
    // and a playlist shows its own description even in a sponsored list. What remains shows its
    // topics.
    if (moduleListType_ == 5 && a) {
        // Stored audio is measured by its files' sizes; none of it is read here.
        long long count = 0;
        std::int64_t size = 0;
        for (const auto& e : a->objectsValueForKey("podcastEpisodes")) {
            if (e->valueForKey("downloaded").boolValue() ||
                e->valueForKey("downloading").boolValue())
                ++count;
            // The size is summed over all episodes, whereas the count takes only those downloaded
            // or being downloaded. An episode that has just begun can thus be counted while it
            // adds no bytes yet.
            size += e->byteLengthForKey("data");
        }
        // A sum of 0 means that nothing has been stored so far, and the text says that the
        // download is running. With stored episodes of 30 and 20 MB the count is 2, the size is
        // their sum of 50 MB and the plural text is used.
        const std::string sizeText =
            size < 1 ? playable_table::localized("tnr_label_episode_download_running")
                     : byteCount(size);
        details.setText(playable_table::localizedFormat(
            count == 1 ? "tnr_episode_total_with_size" : "tnr_episodes_total_with_size",
            {count, sizeText}));
        row->downloadSwitch().setOn(a->valueForKey("autoDownload").boolValue());
    } else if (a && (moduleListType_ == 18 || PlayingInfo::isPodcastPlaylist(a))) {
        details.setNumberOfLines(3);
        details.setText(playable_table::text(a->valueForKey("descriptionText")));
    } else if (a && sponsored) {
        details.setNumberOfLines(3);
        details.setText(playable_table::text(a->valueForKey("sponsoredDescriptionText")));
    } else {
        details.setText(sortedNames(a, "topics"));
    }
    setupFavButton(row->favButton(), dark, PlayingInfo::isStationBookmark(a));

    row->flagContainer().setHidden(true);
    // New episodes and the sponsor's text share one flag. The sponsor is handled second and so
    // replaces the number of new episodes when both apply; the container is shown only if one of
    // them has set its text.
    bool flag = false;
    if (a && moduleListType_ != 5 && PlayingInfo::isStationBookmark(a))
        if (const auto n = PlayingInfo::numberOfNewEpisodes(a); n > 0) {
            row->updateFlag(
                playable_table::localizedFormat("tnr_episodes_new", {static_cast<long long>(n)}),
                UIColorRadio::radioGreenColor());
            flag = true;
        }
    if (a && sponsored && PlayingInfo::isSponsored(a)) {
        row->updateFlag(playable_table::text(a->valueForKey("sponsoredText")),
                        UIColorRadio::grey80FixColor());
        flag = true;
    }
    row->flagContainer().setHidden(!flag);

    if (sponsored && a) {
        // A sponsored row offers one of two buttons: with an episode id it plays that episode,
        // without one it can be marked as a favourite. The button's state comes from the episode,
        // not from the podcast, and is 0 if no episode is found for the id.
        const std::string episodeId = playable_table::text(a->valueForKey("sponsoredEpisodeId"));
        row->favButton().setHidden(!episodeId.empty());
        row->playButton().setHidden(episodeId.empty());
        if (!episodeId.empty()) {
            auto episode = EntityManager::sharedInstance().episodeForId(episodeId);
            configureCellForStreamStatus(
                *row, episode ? static_cast<unsigned long>(
                                    episode->valueForKey("streamPlayingStatus").integerValue())
                              : 0);
        }
    }
    setTint(*row, UIColorRadio::swipeRedColor());
    row->setNeedsLayout();
    wireRowControls(*row);
    return cell;
}

// --- episode rows ---

long long PlayableTableVC::currentTimeForEpisode(const ObjectPtr& episode) {
    // Gives the position in seconds. The player's clock counts only while it is playing this very
    // episode; in other cases the stored position is used. The same episode may be present as two
    // objects, so equal ids match as well, but empty ids do not, or two episodes without an id
    // would pass for the same one.
    if (!episode) return 0;
    if (playerStreamStatus() == 2)
        if (auto current = Player::sharedInstance().episodeMO()) {
            const std::string id = playable_table::text(episode->valueForKey("id"));
            if (current == episode ||
                (!id.empty() && playable_table::text(current->valueForKey("id")) == id))
                return Player::currentTime();
        }
    return episode->valueForKey("lastPlayedPosition").integerValue();
}

// Builds the line from the day name, the length or remaining time and, in lists of type 6, the
// stored size. A full fill and playPositionDidUpdate both use it, which keeps the line in the same
// form while the episode plays.
std::string PlayableTableVC::publishedDateAndDurationStringForEpisode(const ObjectPtr& b) {
    if (!b) return {};
    const std::string id = playable_table::text(b->valueForKey("id"));
    if (!cachedRelativeDates_)
        cachedRelativeDates_ = std::make_shared<std::map<std::string, std::string>>();
    std::string day;
    // The line is rebuilt on each position update, so the day name is formatted once per id and
    // then reused without a look at the date. An episode without a publishing date is not stored
    // and is looked up again the next time.
    if (auto hit = cachedRelativeDates_->find(id); hit != cachedRelativeDates_->end()) {
        day = hit->second;
    } else {
        lists_log::general().debug(
            foundation::stringWithFormat("Cache miss for relativeDate for episodeId %@", {id}));
        if (const Value published = b->valueForKey("published"); published.isDate()) {
            day = Formatter::dayNameRelative(published.date());
            (*cachedRelativeDates_)[id] = day;
        }
    }
    std::string result = day;
    const std::string duration = playable_table::text(b->valueForKey("duration"));
    if (!duration.empty()) {
        // A duration that cannot be read counts as 0 and leaves the time part empty, which avoids
        // comparing the position with an unknown length.
        const long long total = Formatter::totalSecondsForDurationString(duration).value_or(0);
        std::string time;
        if (total > 0) {
            const long long t = currentTimeForEpisode(b);
            using Style = foundation::DateComponentsFormatter::UnitsStyle;
            // The completed mark comes first, so a finished episode stays completed even when it
            // is back at position 0. For a length of 1800 seconds, position 0 shows the full
            // length, 600 shows 1200 remaining and 1795 or more shows completed.
            if (b->valueForKey("completed").boolValue() || t >= total - kCompletedMargin)
                time = playable_table::localized("tnr_episode_playing_completed");
            else if (t <= 0)
                time = Formatter::formattedTimeStringFromSeconds(total, Style::Short);
            else
                time = playable_table::localizedFormat(
                    "tnr_episode_remaing_time",
                    {Formatter::formattedTimeStringFromSeconds(total - t, Style::Short)});
        }
        result = foundation::stringWithFormat("%@   %@", {day, time});
    }
    // This part is appended to the finished line, so it also appears for an episode without a
    // duration. No stored bytes are shown as a running download.
    if (moduleListType_ == 6) {
        const std::int64_t size = b->byteLengthForKey("data");
        result = foundation::stringWithFormat(
            "%@   %@",
            {result, size > 0 ? byteCount(size)
                              : playable_table::localized("tnr_label_episode_download_running")});
    }
    return result;
}

void PlayableTableVC::fillDownloadState(EpisodeListCell& row, const ObjectPtr& b, bool dark) {
    auto& button = row.downloadButton();
    button.setupWithAnimation(dark ? "listDownloadDarkMode" : "listDownload", kDownloadSize,
                              kDownloadSize);
    button.setAccessibilityLabel(playable_table::localized("tnr_accessibilty_label_btn_download"));
    auto animation = button.animation();
    const double total = button.totalFrames();
    // The animation takes its position as a fraction, so the frame number is divided by the total;
    // an animation without frames gives 0.
    const double running = total > 0 ? playable_table::kDownloadRunningFrame / total : 0;
    // Each case below sets the frame: a stop only ends a running play (a row refilled at the
    // frame it shows draws nothing again).
    if (animation && animation->isAnimationPlaying()) animation->stop();
    const bool downloaded = b && b->valueForKey("downloaded").boolValue();
    const bool downloading = b && b->valueForKey("downloading").boolValue();
    const std::string id = b ? playable_table::text(b->valueForKey("id")) : "";
    // Finds out whether addDownloadingEpisode noted this episode. Such an entry is what tells a
    // download that has just finished from one that was complete before the list appeared.
    auto pending = std::find(downloadingEpisodes_.begin(), downloadingEpisodes_.end(), id);
    if (downloaded && !id.empty() && pending != downloadingEpisodes_.end()) {
        // Finished while this list showed it: the finish animation runs once.
        downloadingEpisodes_.erase(pending);
        if (animation) {
            animation->setCurrentProgress(running);
            // The callback holds the animation weakly, so it does not keep the view of a discarded
            // row alive and does nothing once that view is gone.
            std::weak_ptr<ui::AnimationView> weak = animation;
            animation->playToProgress(1.0, [weak](bool) {
                if (auto a = weak.lock()) a->setCurrentProgress(1.0);
            });
        }
    } else if (downloaded) {
        if (animation) animation->setCurrentProgress(1.0);
    } else if (downloading) {
        if (animation) animation->setCurrentProgress(running);
        row.downloadProgressView().setProgress(b->valueForKey("downloadProgress").doubleValue());
    } else if (animation) {
        animation->setCurrentProgress(0);
    }
    // If both marks are set, downloaded wins, in line with the order of the cases above, and the
    // progress bar disappears.
    row.downloadProgressView().setHidden(!(downloading && !downloaded));
}

ui::TableViewCell::Ptr PlayableTableVC::episodeCellForIndexPath(const ui::IndexPath& ip) {
    auto cell = tableView().dequeueReusableCell(
        moduleListType_ == 2 ? EpisodeListCell::kContinueIdentifier : EpisodeListCell::kIdentifier,
        ip);
    auto* row = dynamic_cast<EpisodeListCell*>(cell.get());
    if (!row) return cell;
    // An empty list can still be asked for a row, which then says that there is no episode. This
    // has to happen before an item is looked up.
    if (playableElements_ && playableElements_->empty()) {
        row->showNoEpisode();
        return cell;
    }
    const auto b = itemAtIndexPath(ip);
    const bool dark = traitCollection().userInterfaceStyle == ui::UserInterfaceStyle::Dark;
    if (playable_table::isPad()) row->setLogoHeightConstraint(kPadLogo);
    row->logo().setImage(b ? cachedImageForEpisode(b) : defaultLogo());
    UIViewRadio::addStationShadow(row->logo());
    if (showIndices_) row->updateIndexLabel(ip.row + 1);
    std::string title = b ? playable_table::text(b->valueForKey("title")) : "";
    // An untitled episode borrows the name of its podcast, which is reached through the
    // relationship called "station".
    if (title.empty() && b)
        if (auto podcast = b->objectValueForKey("station"))
            title = playable_table::text(podcast->valueForKey("name"));
    row->updateTitle(title, b && PlayingInfo::isNewEpisode(b));
    row->detailsLabel().setText(publishedDateAndDurationStringForEpisode(b));

    // Stays 0 for a missing episode or an unreadable duration; the progress below is then 0
    // instead of a division by zero. Position 600 of 1800 gives about 0.33.
    const long long total = b ? Formatter::totalSecondsForDurationString(
                                    playable_table::text(b->valueForKey("duration")))
                                    .value_or(0)
                              : 0;
    const long long t = currentTimeForEpisode(b);
    row->playProgressView().setProgress(
        total > 0 ? static_cast<float>(static_cast<double>(t) / static_cast<double>(total)) : 0);
    // Lists of type 2 keep the bar even for an episode at position 0; other lists show it only
    // once something has been played. playPositionDidUpdate follows the same rule, so change both
    // together.
    row->playProgressView().setHidden(t <= 0 && moduleListType_ != 2);

    fillDownloadState(*row, b, dark);
    const bool inPlaylist = b && PlayingInfo::isEpisodeInUserPlaylist(b);
    if (auto image = templateIcon(inPlaylist ? "playlist-delete" : "playlist-add"))
        row->playlistToggleButton().setImage(image);
    setTint(row->playlistToggleButton(),
            inPlaylist ? UIColorRadio::radioGreenColor() : UIColorRadio::grey80Color());
    configureCellForStreamStatus(
        *row,
        b ? static_cast<unsigned long>(b->valueForKey("streamPlayingStatus").integerValue()) : 0);
    setRowBackground(*row, UIColorRadio::grey0Color());
    setSelectedBackground(*row, UIColorRadio::grey5Color());
    setTint(*row, UIColorRadio::swipeRedColor());
    row->logo().setBackgroundColor(UIColorRadio::grey0Color());
    row->logo().setOpaque(true);
    row->setEditing(row->isEditing());
    wireRowControls(*row);
    return cell;
}

// --- the playing episode's row, while it plays ---

void PlayableTableVC::startListeningToPlayPositionUpdates() {
    // Removing the old observer first means that repeated calls leave just one. It also comes
    // before the content type test, so a list that no longer has type 3 stops listening.
    stopListeningToPlayPositionUpdates();
    if (moduleContentType_ != 3) return;
    // The callback captures a plain pointer to this object. The weak token tells it whether the
    // object still exists, since a notification can already be waiting in the main queue when the
    // observer is removed.
    std::weak_ptr<const char> alive = lifetime_;
    playPositionUpdateObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        PlayerNotification::PlaybackPositionUpdate, nullptr,
        foundation::NotificationCenter::Delivery::MainQueue,
        [this, alive](const foundation::Notification&) {
            if (!alive.expired()) playPositionDidUpdate();
        });
}

void PlayableTableVC::stopListeningToPlayPositionUpdates() {
    // The handle doubles as the sign that an observer is registered; resetting it makes a second
    // call do nothing.
    if (!playPositionUpdateObserver_) return;
    foundation::NotificationCenter::defaultCenter().removeObserver(*playPositionUpdateObserver_);
    playPositionUpdateObserver_.reset();
}

void PlayableTableVC::playPositionDidUpdate() {
    // Nothing is redrawn in the background or while playback is paused; the stored position
    // applies then, through currentTimeForEpisode.
    if (!isForegrounded_ || playerStreamStatus() != 2) return;
    auto& player = Player::sharedInstance();
    auto episode = player.episodeMO();
    if (!episode) return;
    std::optional<ui::IndexPath> ip;
    // A list gets its rows either from the fetched results or from a fixed array. When fetched
    // results exist they alone decide, even if the episode is not among them; the array has a
    // single section, hence section 0 below.
    if (fetchedResultsController_) {
        if (auto found = fetchedResultsController_->indexPathForObject(episode))
            ip = ui::IndexPath{static_cast<long>(found->section), static_cast<long>(found->row)};
    } else if (playableElements_) {
        const auto items = playableElements_->array();
        // The episode is matched by object or by a non-empty id, the same rule as in
        // currentTimeForEpisode. The first match ends the search.
        const std::string id = playable_table::text(episode->valueForKey("id"));
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == episode ||
                (!id.empty() && playable_table::text(items[i]->valueForKey("id")) == id)) {
                ip = ui::IndexPath{0, static_cast<long>(i)};
                break;
            }
    }
    if (!ip) return;
    auto* row = dynamic_cast<EpisodeListCell*>(tableView().cellForRowAtIndexPath(*ip).get());
    if (!row) return;  // not on screen
    // Only the line and the progress bar are rewritten. A full fill on each update would set up
    // the button animations and images again for nothing.
    row->detailsLabel().setText(publishedDateAndDurationStringForEpisode(episode));
    // Here the length comes from the player, whereas a full fill takes it from the episode's
    // duration text. It may still be 0, which the test below covers.
    const long long current = Player::currentTime(), total = Player::totalTime();
    row->playProgressView().setProgress(
        total > 0 ? static_cast<float>(static_cast<double>(current) / static_cast<double>(total))
                  : 0);
    row->playProgressView().setHidden(current <= 0 && moduleListType_ != 2);
}

// --- football rows ---

ui::TableViewCell::Ptr PlayableTableVC::bundesligaCellForIndexPath(const ui::IndexPath& ip) {
    auto cell = tableView().dequeueReusableCell(BundesligaListCell::kIdentifier, ip);
    auto* row = dynamic_cast<BundesligaListCell*>(cell.get());
    if (!row) return cell;
    wireRowControls(*row);
    ObjectPtr station;
    // The section and the row are checked against the current results before the object is
    // fetched. A position outside them leaves the station null, and the row is then filled with
    // neither status nor match.
    if (auto* frc = fetchedResultsController())
        if (ip.section < static_cast<long>(frc->sections().size()) &&
            ip.row < static_cast<long>(frc->sections()[ip.section].numberOfObjects()))
            station = frc->objectAtIndexPath(
                {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)});
    configureCellForStreamStatus(
        *row, station ? static_cast<unsigned long>(
                            station->valueForKey("streamPlayingStatus").integerValue())
                      : 0);
    auto& strapi = Strapi::shared();
    const std::string matchId =
        station ? playable_table::text(station->valueForKey("matchId")) : "";
    // An empty id is not looked up. Without a match the row still runs through all the steps
    // below, which clear the names and logos left in a reused cell.
    const auto match = matchId.empty() ? std::nullopt : strapi.bundesligaMatchForId(matchId);
    const bool conference = match && match->apiID() && *match->apiID() == kConferenceId;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const Value conferenceDate = defaults.objectForKey(Strapi::kConferenceDateKey);
    // An unknown kick-off is no kick-off: the match has not started and shows no time. A
    // match the scores report finished (or a postponed or cancelled one) is over however
    // recent its kick-off: no live line and no play button.
    const MatchTiming timing = MatchTiming::forKickOffText(
        match ? MatchTiming::kickOffText(*match) : std::nullopt, matchId,
        station && station->valueForKey("matchIsFinished").boolValue());
    const auto& kickOff = timing.kickOff;
    const bool started = timing.started;
    const bool live = timing.live;
    if (live) {
        row->liveMinute().setText(playable_table::localized("match is live"));
        if (auto dot = ui::Image::named("Live-Dot"))
            row->liveDot().setImage(UIImageRadio::with(*dot, {2, 0, 0, 0}));
    }
    row->playButton().setHidden(!live);
    row->liveStack().setHidden(!live);
    row->LivePlayCTA().setHidden(!live);
    // The score and the kick-off time exclude each other: before the start only the time shows,
    // afterwards only the score. The conference hides its score again further down.
    row->score().setHidden(!started);
    row->matchTime().setHidden(started);
    row->matchTime().setText(kickOff ? Formatter::hourAndMinutesString(*kickOff) : "");

    auto& images = ImageLoader::shared();
    // Fills one side of the match. A missing team clears both the name and the logo, so a reused
    // cell does not show its former team; for the conference both are hidden, as its logos take
    // their place.
    auto team = [&](const std::optional<Team>& t, ui::Label& name, ui::ImageView& logo) {
        name.setText(t ? t->name() : "");
        logo.setImage(t && !t->logoURL().empty() ? images.cachedImageFor(t->logoURL()) : nullptr);
        name.setHidden(conference);
        logo.setHidden(conference);
    };
    team(match ? match->homeTeam() : std::nullopt, row->homeTeam(), row->homeTeamLogo());
    team(match ? match->awayTeam() : std::nullopt, row->awayTeam(), row->awayTeamLogo());
    row->homeTeamLogo().setAlpha(0.1);
    row->awayTeamLogo().setAlpha(0.1);
    row->conferenceLogos().setAlpha(0.1);
    row->conferenceLogos().setHidden(!conference);
    row->conferenceTitle().setHidden(!conference);
    row->setConferenceLogosConstants(conference ? 10 : -1);
    auto& logos = row->conferenceLogos();
    // The loop runs over a copy because removing a view changes the stack's own list. Taking a
    // view out of the arrangement does not take it off the screen, so it is also removed from its
    // superview; the copy keeps it alive until then.
    for (auto v : std::vector<ui::View::Ptr>(logos.arrangedSubviews())) {
        logos.removeArrangedSubview(v.get());
        v->removeFromSuperview();
    }
    if (conference) {
        row->score().setHidden(true);
        const std::string day = playable_table::text(conferenceDate);
        // Collects the matches that start on the stored conference day, leaving out those without
        // a date and the conference entry itself. Five matches on that day give ten logos, home
        // before away in each pair.
        for (const auto& m : strapi.cachedBundesligaMatches()) {
            if (!m.startDate() || *m.startDate() != day ||
                (m.apiID() && *m.apiID() == kConferenceId))
                continue;
            for (const auto& t : {m.homeTeam(), m.awayTeam()}) {
                auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 30, 30});
                view->setContentMode(ui::ContentMode::ScaleAspectFit);
                // A team without a logo address still gets its empty view of 30 by 30, so the
                // others keep their places in the row.
                if (t && !t->logoURL().empty()) view->setImage(images.cachedImageFor(t->logoURL()));
                logos.addArrangedSubview(view);
            }
        }
    } else if (started && station) {
        // Reached only for a single match that has started. The scores are read from the station,
        // not from the match: 2 and 1 become "2 - 1".
        const Value home = station->valueForKey("matchScoreHomeTeam");
        const Value away = station->valueForKey("matchScoreAwayTeam");
        // No score written yet is no score, not a nil-nil.
        row->score().setText(home.isNil() || away.isNil()
                                 ? std::string("–")
                                 : foundation::stringWithFormat(
                                       "%@ - %@", {home.integerValue(), away.integerValue()}));
    }
    return cell;
}

}  // namespace tunora
