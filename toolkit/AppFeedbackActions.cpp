// The feedback toasts after favourite, playlist and download actions.
#include <array>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/FirstFeedback.h"
#include "toolkit/PodcastFavFeedback.h"
#include "toolkit/PushFeedback.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {

namespace {

// The logger is built on the first call and kept for the rest of the run; callers get a reference
// to that one object.
const foundation::Logger& appFeedbackActionsGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// One row of wording for an action. The button and message fields are localization keys, looked up
// only when a toast is built; icon and background are image names, and the last four fields are
// names passed to analytics.
struct ActionTexts {
    // Defaults key that reads true until the first toast for this action, which sets it to false.
    const char* firstTimeFlag;
    const char* gotoButton;
    const char* addedFirst;
    const char* addedLater;
    const char* removed;
    const char* icon;
    const char* background;
    const char* closeName;
    const char* bigButtonName;
    const char* normalButtonName;
    const char* userAction;
};

// The row index is the action number: 0 radio station, 1 podcast, 2 episode for later, 3 download.
// The checks for action 1 and the choice of target in feedbackToastCompleted rely on this order,
// so a moved row would show or open the wrong thing.
const std::array<ActionTexts, 4> kActions = {{
    {"TNRIsFirstRadioFavorite", "feedback button go to favorite stations",
     "congrats, station was added to favorites", "radio was added to favorites",
     "radio was removed from favorites", "feedback_favorite_icon", "feedback_favorite_background",
     "close_pop_up_favorite_stations", "popup_favorite_stations", "notification_favorite_stations",
     "go_to_favorite_stations"},
    {"TNRIsFirstPodcastFavorite", "feedback button go to favorite podcasts",
     "congrats, podcast was added to favorites", "podcast was added to favorites",
     "podcast was removed from favorites", "feedback_favorite_icon", "feedback_favorite_background",
     "close_pop_up_favorite_podcasts", "popup_favorite_podcasts", "notification_favorite_podcasts",
     "go_to_favorite_podcasts"},
    {"TNRIsFirstEpisodeFavorite", "feedback button go to listen later",
     "congrats, episode was added to listen later", "episode was added to listen later",
     "episode was removed from listen later", "feedback_playlist_icon",
     "feedback_playlist_background", "close_pop_up_user_playlist", "popup_user_playlist",
     "notification_user_playlist", "go_to_user_playlist"},
    {"TNRIsFirstDownload", "feedback button go to downloads",
     "congrats, episode was added to downloads", "episode was added to downloads",
     "episode was removed from downloads", "feedback_download_icon", "feedback_download_background",
     "close_pop_up_downloads", "popup_downloads", "notification_downloads", "go_to_downloads"},
}};

std::string appFeedbackActionsLocalized(std::string_view key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, "");
}

// Removes each "**" and searches again from the start, so "a **b** c" becomes "a b c". A single
// star stays: "***" leaves "*".
std::string withoutMarks(std::string text) {
    for (std::size_t at; (at = text.find("**")) != std::string::npos;) text.erase(at, 2);
    return text;
}

// Fills the parts that every kind of card shares. The additional label is left to the caller,
// since only the podcast and push cards get a text for it.
void setUpCard(FeedbackCard& card, const std::string& button, const std::string& message,
               const char* icon, const char* background, const char* closeName) {
    card.gotoButton()->setTitle(button, ui::ControlStateNormal);
    card.gotoButton()->setClipsToBounds(true);
    card.gotoButton()->layer()->setCornerRadius(card.gotoButton()->frame().height() / 2);
    card.feedbackLabel()->setText(message);
    card.feedbackIcon()->setImage(ui::Image::named(icon));
    card.feedbackBackground()->setImage(ui::Image::named(background));
    card.feedbackBackground()->layer()->setCornerRadius(4);
    card.feedbackBackground()->setClipsToBounds(true);
    card.setAnalyticsCloseButtonName(closeName);
    // Forces the layout now, after title, message and images are in place, so the height read next
    // is the final one. A button 44 high gets a radius of 22, which makes its ends round.
    card.layoutIfNeeded();
    // The button's height is known after layout.
    card.gotoButton()->layer()->setCornerRadius(card.gotoButton()->frame().height() / 2);
}

// With all four margins flexible the card keeps its size and its relative position when the view
// around it is resized.
constexpr unsigned kFlexibleMargins =
    ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
    ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;

}  // namespace

std::string AppFeedback::usedAnalyticsScreen() {
    return tunora::TNRAnalyticsHelper::sharedInstance().usedAnalyticsScreen();
}

void AppFeedback::logTapButtonName(const std::string& buttonName, std::string_view userAction,
                                   std::string_view screenName) {
    tunora::TNRAnalyticsHelper::sharedInstance().logTapButtonName(buttonName, userAction,
                                                                  screenName);
}

// Works in three steps: choose message and card for the action, choose style and timing, then show
// the toast with a completion that leads to feedbackToastCompleted. A toast without a card shows
// the message alone.
void AppFeedback::showToastFeedbackForAction(unsigned long action, bool isAdded) {
    // An unknown action shows nothing and leaves the defaults untouched. A negative number
    // converted to the unsigned parameter becomes huge and ends here too.
    if (action >= kActions.size()) return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const bool pushOptIn = defaults.boolForKey(kPushOptInKey);
    const bool onPodcastDetail = usedAnalyticsScreen() == "podcast_detail";
    const ActionTexts& texts = kActions[action];

    // Read before the next line clears it, or no call would ever count as the first. Each action
    // has its own flag, and a removal clears it just as an addition does.
    const bool first = defaults.boolForKey(texts.firstTimeFlag);
    defaults.setBool(false, texts.firstTimeFlag);

    // These four carry the decision to the code below: a null card means a plain toast, big marks
    // the first use, and pushVariant marks the card that leads to the settings.
    std::shared_ptr<FeedbackCard> card;
    std::string message;
    bool big = false;
    bool pushVariant = false;
    // Stations, episodes and downloads share one rule: only the first addition gets a card. With
    // the flag still set, adding a station shows the "congrats" text on a card; adding a second
    // one shows the short text as a plain toast.
    if (action != 1) {
        message = appFeedbackActionsLocalized(!isAdded ? texts.removed
                                              : first  ? texts.addedFirst
                                                       : texts.addedLater);
        if (first && isAdded) {
            card = FirstFeedback::firstFeedback();
            setUpCard(*card, appFeedbackActionsLocalized(texts.gotoButton), message, texts.icon,
                      texts.background, texts.closeName);
        }
        // Follows the flag alone, so a removal that is the first use gets the big timing as well,
        // though it has no card.
        big = first;
    } else if (!isAdded) {
        message = appFeedbackActionsLocalized(texts.removed);
        // From here on a podcast is being added and push is opted in. The podcast detail screen
        // gets the card every time, other screens only the first time.
        big = first;
    } else if (pushOptIn) {
        message = appFeedbackActionsLocalized(onPodcastDetail || first ? texts.addedFirst
                                                                       : texts.addedLater);
        if (onPodcastDetail || first) {
            card = PodcastFavFeedback::podcastFavFeedback();
            // On the detail screen the "**" marks are taken out before the text reaches the card;
            // on other screens the text is passed on with them.
            if (onPodcastDetail) message = withoutMarks(message);
            setUpCard(*card, appFeedbackActionsLocalized(texts.gotoButton), message, texts.icon,
                      texts.background, "close_pop_up_favorite_podcasts");
            card->additionalLabel()->setText(
                appFeedbackActionsLocalized("we will notify you about new episodes"));
            big = first;
        }
    } else {
        // Without push opt-in, adding a podcast asks for notifications instead of confirming the
        // favourite, whether or not it is the first. big stays false here; pushVariant selects the
        // timing and the tap target.
        message = appFeedbackActionsLocalized("please enable user notification in system settings");
        card = PushFeedback::pushFeedback();
        setUpCard(*card, appFeedbackActionsLocalized("feedback button go to notification settings"),
                  message, "feedback_bell_icon", "feedback_favorite_background",
                  "close_pop_up_favorite_podcasts");
        card->additionalLabel()->setText(
            appFeedbackActionsLocalized("we would like to notify you about new episodes"));
        pushVariant = true;
    }
    if (card) {
        card->setAutoresizingMask(kFlexibleMargins);
        card->setClipsToBounds(true);
        card->layer()->setCornerRadius(4);
    }

    ui::ToastStyle style = ui::ToastCenter::defaultStyle();
    style.messageFont = UIFontRadio::tnr_bodyTextFont();
    style.messageColor = UIColorRadio::radioGreenColor();
    style.cornerRadius = 4;
    style.titleAlignment = ui::TextAlignment::Center;
    style.messageAlignment = ui::TextAlignment::Center;
    // Only toasts that are not big get their own background, slightly see-through. If the host has
    // set no isDarkInterface callback, the interface counts as light.
    if (!big) {
        const bool dark = host_.isDarkInterface && host_.isDarkInterface();
        style.backgroundColor = (dark ? ui::Color::rgb255(142, 142, 147)
                                      : UIColorRadio::grey100FixColor().resolved(false))
                                    .withAlpha(0.9);
        style.messageFont = UIFontRadio::tnr_bodyTextFont();
    }

    // Wider than big: it also covers the push card and any podcast added on the detail screen. A
    // second podcast added there has big false but is still centred and timed as big, while a tap
    // on it is logged under the normal button name, because the completion receives big and not
    // this value.
    const bool bigTiming = pushVariant || big || (action == 1 && onPodcastDetail && isAdded);
    const double duration =
        defaults.doubleForKey(bigTiming ? kBigFeedbackSecondsKey : kFeedbackSecondsKey);
    const ui::ToastPlacement position =
        ui::ToastPlacement::at(bigTiming ? ui::ToastPosition::Center : ui::ToastPosition::Bottom);
    // The choices are captured by value, so the completion sees them as they were when the toast
    // was shown. this is captured as a plain pointer, so the object has to exist until the toast
    // completes.
    showToastCustomView(card, message, duration, style, std::nullopt, nullptr, true, position,
                        [this, action, big, pushVariant](bool tapped) {
                            feedbackToastCompleted(action, big, pushVariant, tapped);
                        });
}

// A toast that ends without a tap is only logged. A tap is logged to analytics first and then
// opens either the settings or the list that belongs to the action.
void AppFeedback::feedbackToastCompleted(unsigned long action, bool big, bool pushVariant,
                                         bool tapped) {
    if (!tapped) {
        appFeedbackActionsGeneralLog().debug("completion of feedback toast without tap");
        return;
    }
    appFeedbackActionsGeneralLog().debug("completion from tap on feedback toast");
    // Goes out on every tap, before the settings or a list is opened.
    foundation::NotificationCenter::defaultCenter().post(kRemoveFullscreenPlayerNotification,
                                                         &TNRAppDelegate::sharedInstance());
    if (action >= kActions.size()) return;
    // Read before anything is opened, so the tap is logged for the screen on which it happened.
    const std::string screen = usedAnalyticsScreen();
    // The push card returns here, so its tap opens the settings and not the favourite podcasts.
    if (action == 1 && pushVariant) {
        logTapButtonName("go_to_settings_pop_up", "go_to_settings", screen);
        openSettings();
        return;
    }
    const ActionTexts& texts = kActions[action];
    logTapButtonName(big ? texts.bigButtonName : texts.normalButtonName, texts.userAction, screen);
    // Points at the host's callback instead of copying it. The last case can only be action 3,
    // since larger numbers have returned above; an unset callback ends in the error log.
    const std::function<void()>* target = action == 0   ? &host_.showMyRadioFavorites
                                          : action == 1 ? &host_.showMyPodcastsFavorites
                                          : action == 2 ? &host_.showMyPodcastPlaylist
                                                        : &host_.showMyDownloadedEpisodes;
    if (*target)
        (*target)();
    else
        appFeedbackActionsGeneralLog().error(std::string("no route set for the feedback target ") +
                                             texts.userAction);
}

}  // namespace tunora
