/*
 * Fills the stage and match cards of the teaser carousel and carries out the taps on them. Texts
 * come from the item dictionary or the Match, and the store's station, looked up by the item's id,
 * supplies stored texts and logos, the score and the finished flag. The functions keep no card
 * state between calls. What they share is the image cache in cardImage and the time decision in
 * bundesligaMatchTiming, which rules both how a match card looks and whether its tap plays. Since
 * cells are reused, hidden flags and images are written for both outcomes, so that little of the
 * previous card shows through.
 */
#include "screens/browse/PodcastTeaserCards.h"

#include <map>

#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "football/BundesligaTeaserCell.h"
#include "football/ImageLoader.h"
#include "football/Match.h"
#include "football/MatchAlerts.h"
#include "football/Strapi.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/PlayerNotifications.h"
#include "screens/browse/OnboardingCell.h"
#include "shell/PlayableDetailsInput.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/Formatter.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/AnimationView.h"
#include "ui/AttributedString.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/StackView.h"
#include "ui/Storyboard.h"
#include "ui/TextView.h"

namespace tunora {

namespace {

using foundation::Value;

const foundation::Logger& podcastTeaserCardsLog() {
    static const foundation::Logger logger("de.tunora.tunora", "Teaser");
    return logger;
}

foundation::UserDefaults& podcastTeaserCardsDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// The card's fixed images, read once: decoding the vector files costs more than a card.
std::shared_ptr<ui::Image> cardImage(const std::string& name) {
    // The map has no lock, so calls belong on one thread. A name without an image is not stored
    // and is looked up again at the next call; a found image stays for the life of the process,
    // which suits a small fixed set of names.
    static std::map<std::string, std::shared_ptr<ui::Image>> images;
    if (auto it = images.find(name); it != images.end()) return it->second;
    auto image = ui::Image::named(name);
    if (image) images.emplace(name, image);
    return image;
}

// A value that is not a string becomes an empty text, which the card code treats the same as an
// absent one and answers with its fallbacks.
std::string podcastTeaserCardsText(const Value& v) {
    return v.isString() ? v.stringValue() : std::string();
}

// The item's text under `key`; a value of another type counts as none.
std::string itemText(const Value& item, std::string_view key) {
    return item.isDictionary() ? podcastTeaserCardsText(item[key]) : std::string();
}

// No stored string gives nullopt, and the conference card then gathers no logos. The text is
// compared as it stands with the matches' startDate, so both must be written in the same format.
std::optional<std::string> conferenceDateText() {
    const Value v = podcastTeaserCardsDefaults().objectForKey(Strapi::kConferenceDateKey);
    if (v.isString()) return v.stringValue();
    return std::nullopt;
}

// Returns null for a null object, a value that is not data, empty data and bytes that do not
// decode. Callers can therefore try one key after another without telling these cases apart.
std::shared_ptr<ui::Image> storedLogo(const PodcastTeaserCards::ObjectPtr& object,
                                      const char* key) {
    const Value data = object ? object->valueForKey(key) : Value();
    if (!data.isData() || data.data().empty()) return nullptr;
    auto image = ui::Image::decode(data.data(), 2);
    return image.ok() ? image.value() : nullptr;
}

// The radius is half the chip's height at the time of the call, so a chip 24 points high gets 12
// and round ends. A height that changes later needs another call. Long categories are cut at the
// tail, as the chip holds a single line.
void fillChip(ui::TextView& chip, const std::string& value) {
    chip.setText(value);
    chip.setTextContainerInset({2, 10, 0, 10});
    chip.setClipsToBounds(true);
    chip.layer()->setCornerRadius(chip.bounds().height() / 2);
    ui::TextView::TextContainer container;
    container.maximumNumberOfLines = 1;
    container.lineBreakMode = ui::LineBreakMode::ByTruncatingTail;
    chip.setTextContainer(container);
}

// A side without a team still gets its 30 by 30 view, just without an image, so the caller can add
// the result unchecked and each match keeps two places in the row.
std::shared_ptr<ui::ImageView> logoView(const std::optional<Team>& team) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 30, 30});
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    if (team) view->setImage(ImageLoader::shared().cachedImageFor(team->logoURL()));
    return view;
}

}  // namespace

// The conference is an ordinary list entry marked by a reserved id. An entry without an id is not
// one.
bool PodcastTeaserCards::isConferenceEntry(const Match& match) {
    return match.apiID() && *match.apiID() == Strapi::kConferenceApiID;
}

// Without a station the finished flag is false and the match alone decides. The card and its tap
// both go through here, so a card drawn as live and a tap that plays follow the same rule.
MatchTiming PodcastTeaserCards::bundesligaMatchTiming(const Match& match,
                                                      const ObjectPtr& station) {
    return MatchTiming::forMatch(match,
                                 station && station->valueForKey("matchIsFinished").boolValue());
}

// From row 2 on, nine patterns repeat: row 2 gives (0 % 9) + 1 = 1, row 10 gives 9 and row 11
// starts again at 1. The conference has a fixed pattern whatever its row.
std::string PodcastTeaserCards::matchPatternName(long row, bool conference) {
    if (conference) return "bundesliga-bg-conf";
    // The remainder keeps the sign of row - 2, as the original arithmetic does.
    return "bundesliga-bg-" + std::to_string((row - 2) % 9 + 1);
}

// The `adfree` flag picks which keys are read from the item. Texts are taken from the item first,
// then from the stored object, and the button has a last fallback in the localized title.
void PodcastTeaserCards::configureStageCell(OnboardingCell& cell, const Value& item, bool adfree,
                                            const Value& adfreeRadios, long visibleItemCount) {
    // A wrong item is logged but not refused: itemText then returns empty texts, so the chips hide
    // and the default logo and button title are used, which replaces what a reused cell showed
    // before.
    if (!item.isDictionary()) podcastTeaserCardsLog().error("Teaser: item is no dictionary");
    const std::string first = itemText(item, "category"), second = itemText(item, "category-2");
    cell.categoryContainerView().setHidden(first.empty());
    cell.categoryTextViewTwo().setHidden(second.empty());
    if (!first.empty()) fillChip(cell.categoryTextView(), first);
    if (!second.empty()) fillChip(cell.categoryTextViewTwo(), second);

    const std::string id = itemText(item, adfree ? "id" : "playableId");
    cell.setPodcastId(id);
    auto& em = EntityManager::sharedInstance();
    // Stays null when the item has no id. The code below allows for that by leaving empty texts as
    // they are and taking the default logo.
    ObjectPtr object;
    if (!id.empty())
        object = em.stationWithSubdomain(id, em.mainContext(), true, false, std::nullopt, false,
                                         adfree ? 0u : 1u);
    else
        podcastTeaserCardsLog().error("Teaser: item without an identity");

    // An item without its texts shows what the store knows of its podcast or station, and
    // the button a title of its own: a card without words and a blank button invite no tap.
    auto orStored = [&](std::string text, const char* key) {
        if (text.empty() && object) text = podcastTeaserCardsText(object->valueForKey(key));
        return text;
    };
    // The store is asked only when the item's own text is empty, so an editor's headline wins over
    // the stored name.
    cell.headlineLabel().setText(orStored(itemText(item, adfree ? "name" : "headline"), "name"));
    cell.textLabel().setText(
        orStored(itemText(item, adfree ? "description" : "text"), "descriptionText"));
    cell.textLabel().setFont(ui::Font::fontWithName("DINOffcPro", 13)
                                 .value_or(cell.textLabel().font().fontWithSize(13)));
    std::string title =
        adfree ? itemText(adfreeRadios, "buttonLabel") : itemText(item, "linkLabel");
    if (title.empty()) title = foundation::LocalizedString("tnr_label_teaser_listen");
    ui::TextAttributes attributes;
    attributes.font =
        ui::Font::fontWithName("DINOffcPro-Bold", 14).value_or(ui::Font::boldSystemFontOfSize(14));
    attributes.foregroundColor = ui::Color::white();
    auto& button = cell.actionButton();
    button.setAttributedTitle(ui::AttributedString(title, attributes));
    button.setClipsToBounds(true);
    button.layer()->setCornerRadius(4);
    button.setTintColor(adfree ? UIColorRadio::vantraPinkColor() : UIColorRadio::radioGreenColor());
    button.setBackgroundColor(adfree ? UIColorRadio::vantraPinkColor()
                                     : UIColorRadio::radioGreenColor());

    std::shared_ptr<ui::Image> logo;
    // Tries the smallest logo first and stops at the first one that decodes. If the 100 data is
    // absent and the 175 data is good, the 300 data is not decoded.
    for (const char* key : {"logo100x100Data", "logo175x175Data", "logo300x300Data"})
        if ((logo = storedLogo(object, key))) break;
    if (!logo) {
        logo = ui::Image::named("default_station_logo_100");
        // The carousel reloads once the logos are saved ("InageSaved").
        if (object) em.checkMissingLogosForStation(object);
    }
    cell.podcastImageView().setImage(logo);
    cell.podcastImageView().setClipsToBounds(true);
    cell.podcastImageView().layer()->setCornerRadius(4);
    // A card shown alone gets square corners; with two or more in view they are rounded by 4
    // points. Both values are written because the count can change for a reused cell.
    cell.layer()->setCornerRadius(visibleItemCount > 1 ? 4 : 0);

    if (adfree) {
        // The ad-free card has a background picture of its own, and a null result clears the one
        // left by the previous item. The podcast card uses its logo, or the default logo, as
        // background instead.
        cell.bgLogoIV().setImage(storedLogo(object, "logoBackgroundData"));
        cell.bgLogoIV().setContentMode(ui::ContentMode::ScaleAspectFit);
        cell.bgLogoBlurContainer()->removeFromSuperview();
    } else {
        cell.bgLogoIV().setImage(logo);
        cell.setupStage();
    }
    cell.setNeedsLayout();
}

// The timing decides what is visible. Before kick-off the card shows the date and the bell, during
// the match the score with the live marks and the play button, and afterwards the score alone. The
// conference entry swaps teams and score for a title and a row of logos.
void PodcastTeaserCards::configureMatchCell(BundesligaTeaserCell& cell, const Match& match,
                                            long row, const std::vector<Match>& originalItems) {
    const bool conference = isConferenceEntry(match);
    const std::string apiID = match.apiID().value_or("");
    auto& em = EntityManager::sharedInstance();
    // The football ingest writes the match stations; a card never makes one up.
    const ObjectPtr station = em.stationWithSubdomain(apiID, em.mainContext(), 0);
    const MatchTiming timing = bundesligaMatchTiming(match, station);

    if (timing.live) {
        cell.liveMinute().setText(foundation::LocalizedString("match is live"));
        if (auto dot = cardImage("Live-Dot"))
            cell.liveDot().setImage(UIImageRadio::with(*dot, {2, 0, 0, 0}));
    }
    cell.score().setHidden(!timing.started || conference);
    cell.liveStack().setHidden(!timing.live);
    cell.LivePlayCTA().setHidden(!timing.live);
    cell.notificationButton().setHidden(timing.started);
    cell.dateGroup().setHidden(timing.started);
    cell.conferenceLogos().setHidden(!conference);
    cell.conferenceTitle().setHidden(!conference);
    for (ui::View* v : std::initializer_list<ui::View*>{&cell.homeTeam(), &cell.homeTeamLogo(),
                                                        &cell.awayTeam(), &cell.awayTeamLogo()})
        v->setHidden(conference);
    // The zero matters as much as the offset: a cell that last showed the conference would
    // otherwise keep its date group shifted.
    cell.setDategroupCentered(conference ? -35 : 0);

    auto& logos = cell.conferenceLogos();
    // Walks over a copy, because removing a view changes the list being walked. Both calls are
    // needed: taking a view out of the arrangement alone leaves it a subview, and the logos would
    // pile up with reuse.
    for (auto v : std::vector<ui::View::Ptr>(logos.arrangedSubviews())) {
        logos.removeArrangedSubview(v.get());
        v->removeFromSuperview();
    }
    if (conference) {
        const auto day = conferenceDateText();
        for (const auto& m : originalItems) {
            // Keeps the matches whose kick-off text equals the conference's, leaving out the
            // conference entry itself. Five such matches give ten logos, home before away, in list
            // order.
            if (isConferenceEntry(m) || !day || !m.startDate() || *m.startDate() != *day) continue;
            logos.addArrangedSubview(logoView(m.homeTeam()));
            logos.addArrangedSubview(logoView(m.awayTeam()));
        }
    } else if (timing.started) {
        // Both values must be present for a score: 2 and 1 give "2 - 1", while one null value
        // gives the dash. A null station counts as two null values.
        const Value home = station ? station->valueForKey("matchScoreHomeTeam") : Value();
        const Value away = station ? station->valueForKey("matchScoreAwayTeam") : Value();
        // No score written yet shows a dash, not two empty numbers.
        cell.score().setText(home.isNull() || away.isNull()
                                 ? std::string("–")
                                 : std::to_string(home.integerValue()) + " - " +
                                       std::to_string(away.integerValue()));
    }

    cell.matchDay().setText(timing.kickOff ? Formatter::monthAndDayString(*timing.kickOff) : "");
    cell.matchTime().setText(timing.kickOff ? Formatter::hourAndMinutesString(*timing.kickOff)
                                            : "");
    const auto& home = match.homeTeam();
    const auto& away = match.awayTeam();
    cell.homeTeam().setText(home ? home->name() : "");
    cell.awayTeam().setText(away ? away->name() : "");
    auto& images = ImageLoader::shared();
    // Passing null for an absent team clears the logo that a reused cell still holds.
    cell.homeTeamLogo().setImage(home ? images.cachedImageFor(home->logoURL()) : nullptr);
    cell.awayTeamLogo().setImage(away ? images.cachedImageFor(away->logoURL()) : nullptr);

    auto shine = cardImage("bundesliga-shine");
    // Template rendering makes the image take the tint set below, so one shine picture serves the
    // colours of different teams.
    auto tinted =
        shine ? shine->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate) : nullptr;
    cell.homeShine().setImage(tinted);
    cell.awayShine().setImage(tinted);
    cell.homeShine().setTintColor(
        conference || !home ? ui::Color::white() : UIColorRadio::colorForTeamName(home->name()));
    cell.awayShine().setTintColor(
        conference || !away ? ui::Color::white() : UIColorRadio::colorForTeamName(away->name()));

    cell.setPodcastId(apiID);
    cell.matchPattern().setImage(cardImage(matchPatternName(row, conference)));

    auto& bell = cell.notificationButton();
    // The order counts: the animation must exist before its progress can be set, and the selected
    // state must be in place before updateNotificationButton runs. The rewind comes last so that a
    // bell without a subscription rests on the first frame.
    bell.setupWithAnimation(BundesligaTeaserCell::kBellAnimation, 36, 36);
    bell.setSelected(MatchAlerts::subscriptionActiveForMatchId(apiID));
    cell.updateNotificationButton();
    if (!bell.isSelected() && bell.animation()) bell.animation()->setCurrentProgress(0);
    cell.setNeedsLayout();
}

// Returns true only when a play request was posted. The timing is worked out again at the tap,
// since a match may have ended after its card was drawn.
bool PodcastTeaserCards::didSelectMatch(const Match& match, const void* carousel) {
    const std::string apiID = match.apiID().value_or("");
    if (apiID.empty()) return false;
    auto& em = EntityManager::sharedInstance();
    const ObjectPtr station = em.stationWithSubdomain(apiID, em.mainContext(), 0);
    if (!station || !bundesligaMatchTiming(match, station).live) return false;
    const Value info = PlayingInfo::playInfoWithStationListName(station, std::string(kPlayListName),
                                                                Value(), Value(), nullptr, false);
    if (info.isNull()) return false;
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, carousel,
                                                         info);
    return true;
}

void PodcastTeaserCards::didSelectAdfreeStation(std::string_view podcastId,
                                                std::optional<std::string> listName,
                                                const ModuleTracker& carousel) {
    if (podcastId.empty()) return;
    auto& em = EntityManager::sharedInstance();
    const ObjectPtr station = em.radioForSubdomain(podcastId);
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    auto board = ui::Storyboard::storyboardWithName("Radio");
    auto page = board ? board->instantiateViewControllerWithIdentifier("StationDetails") : nullptr;
    // Checked before anything is changed, so a tap that cannot lead to a page neither logs a play
    // nor pushes a view.
    if (!station || !tabs || !page) return;
    std::vector<ObjectPtr> ordered;
    if (auto set = em.stationSetForSystemName("AdfreeRadios")) ordered = set->array();
    // The page gets its station and play info before it is pushed, because it is to start playing
    // when it appears. The list passed along holds the ad-free stations in stored order, or
    // nothing if there is no such set.
    if (auto* input = dynamic_cast<PlayableDetailsInput*>(page.get())) {
        input->setStationMO(station);
        input->setPlayAfterAppear(true);
        input->setPlayInfoAfterAppear(PlayingInfo::playInfoWithStationListName(
            station, std::move(listName), Value(), Value(), &ordered, false));
    }
    TNRAnalyticsHelper::sharedInstance().logPlayForModule(
        carousel, podcastTeaserCardsText(station->valueForKey("subdomain")), false);
    if (auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedTabContainer()))
        nav->pushViewController(page, true);
}

void PodcastTeaserCards::didSelectPodcast(std::string_view podcastId) {
    // Logged ahead of the checks, so a tap counts even when the id is empty or the podcast is
    // unknown.
    TNRAnalyticsHelper::sharedInstance().logActionForModuleSystemName(
        std::string("teaser_carousel"));
    if (podcastId.empty()) return;
    auto& em = EntityManager::sharedInstance();
    // Uses the same lookup arguments as the podcast branch of configureStageCell, so the tap asks
    // for the object the card was filled from.
    auto podcast =
        em.stationWithSubdomain(podcastId, em.mainContext(), true, false, std::nullopt, false, 1);
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (podcast && tabs) tabs->showPlayableMO(podcast);
}

}  // namespace tunora
