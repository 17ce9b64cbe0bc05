// The feedback mail to support (with the app's stored state attached when enabled) and the
// help centre's FAQ.
#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Device.h"
#include "foundation/Locale.h"
#include "foundation/PropertyList.h"
#include "foundation/StringFormat.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/ShellLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "toolkit/UIFontRadio.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/MailComposeViewController.h"
#include "ui/Pasteboard.h"
#include "ui/SafariViewController.h"

namespace tunora {
using shell_log::defaults;
using shell_log::generalLog;

namespace {

// These three texts go into the alert that mailComposeControllerDidFinish builds.
constexpr const char* kNoMailProgramTitle = "No mail program";
// The %@ takes the address recipient() returns, so it must stay in the text or the user is told to
// write without learning where.
constexpr const char* kNoMailProgramMessage =
    "No mail program could take the message on this computer. Write to %@ instead.";
constexpr const char* kCopyAddressTitle = "Copy address";

// Built on the first call and kept for the life of the process, so handing out a reference is
// fine. English is absent on purpose of the callers' fallbacks: it gets the "international"
// mailbox in recipient() and "en-us" in languagePathComponent().
const std::vector<std::string>& supportLanguages() {
    static const std::vector<std::string> languages = {"de", "da", "es", "fr",
                                                       "it", "pl", "pt", "sv"};
    return languages;
}

// Exact, case-sensitive match on the bare code: "pt" is found, "pt-BR" is not. Callers pass the
// result of interfaceLanguage(), which has already cut the region off.
bool isSupportLanguage(const std::string& language) {
    const auto& all = supportLanguages();
    return std::find(all.begin(), all.end(), language) != all.end();
}

// The value's type is not checked here. recipient() and showFAQs() test isString() and use a
// built-in default when the entry is something else.
foundation::Value info(std::string_view key) {
    return foundation::Bundle::mainBundle().objectForInfoDictionaryKey(key);
}

// The support address of a language (info key "TNRSupportMailAddresses": language ->
// address, "international" for the rest); the developers' address on debug runs.
std::string recipient() {
    // Tested before the language, so mail from a debug run never reaches a support mailbox through
    // this function.
    if (TNRAnalyticsHelper::sharedInstance().isDebugRun()) {
        const auto dev = info("TNRDeveloperMailAddress");
        return dev.isString() ? dev.string().str() : "developers@tunora.net";
    }
    const auto language = TabBarController::interfaceLanguage();
    // Languages without their own mailbox share one key: "fr" stays "fr", while "nl" and "en"
    // become "international".
    const std::string key = isSupportLanguage(language) ? language : "international";
    const auto configured = info("TNRSupportMailAddresses")[key];
    // An empty entry counts as not configured. The fallback below then builds the address from the
    // key, so "fr" gives a mailbox name of "support-fr" and "international" gives plain "support".
    if (configured.isString() && !configured.string().empty()) return configured.string();
    return key == "international" ? "support@tunora.net" : "support-" + key + "@tunora.net";
}

// A debug run attaches the stored state whatever the TNRFeedbackAttachments default says; other
// runs need that default switched on.
bool attachmentsOn() {
    return TNRAnalyticsHelper::sharedInstance().isDebugRun() ||
           defaults().boolForKey("TNRFeedbackAttachments");
}

}  // namespace

// Reduces the bundle's first preferred localization to its bare language code, or "en" when the
// list is empty. The mailbox choice, the mail body and the FAQ path all depend on this short form.
std::string TabBarController::interfaceLanguage() {
    const auto localizations = foundation::Bundle::mainBundle().preferredLocalizations();
    std::string language = localizations.empty() ? "en" : localizations.front();
    // Both separators are cut in turn: "pt_BR" becomes "pt" here, and "zh-Hans_CN" becomes
    // "zh-Hans" here and "zh" on the next line. Without a separator find() returns npos and
    // substr() keeps the whole string.
    language = language.substr(0, language.find('_'));
    return language.substr(0, language.find('-'));
}

// Collects app, device, language and the last played item into one text. It reads stored state and
// changes none.
std::string TabBarController::mailBody() {
    const auto language = interfaceLanguage();
    auto& api = RadioRestAPI::sharedInstance();
    auto& device = foundation::Device::currentDevice();
    // This flag picks the defaults key, the type passed to the lookup (1 for a podcast, 0 for a
    // station) and the label in the last line, so all three must follow it together.
    const bool podcast = defaults().boolForKey("recentStationTypeWasPodcast");
    const auto subdomain =
        defaults().stringForKey(podcast ? "recentPodcastSubdomain" : "recentStationSubdomain");
    // Stays in the mail when no subdomain is stored, the lookup finds nothing or the found object
    // has an empty name.
    std::string lastName = "[n. a.]";
    if (subdomain) {
        auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
        if (auto last = EntityManager::sharedInstance().stationWithSubdomain(*subdomain, context,
                                                                             podcast ? 1u : 0u)) {
            const auto name = last->valueForKey("name").stringValue();
            if (!name.empty()) lastName = name;
        }
    }
    // No cellular providers on this desktop: the operator line stays empty.
    const std::string carriers;
    // The arguments fill the %@ marks by position, twelve of each. Adding or moving a field means
    // changing the format and the list together, or every later value lands under the wrong label.
    return foundation::stringWithFormat(
        "%@ %@ Version: %@ (%@)\n %@\n %@ - %@ - %@ - %@\nOperator: %@\nLast Played %@: %@",
        {info("CFBundleName"), foundation::Value(language + "_VANTRA"),
         foundation::Value(api.releaseNumber()), foundation::Value(api.buildNumber()),
         foundation::Value("Vantra App"), foundation::Value(device.model()),
         foundation::Value(device.systemName()), foundation::Value(device.systemVersion()),
         foundation::Value(language), foundation::Value(carriers),
         foundation::Value(podcast ? "Podcast" : "Station"), foundation::Value(lastName)});
}

// Turns one stored default into an XML property list attached under the given name, so
// "streaming_problems" arrives as "streaming_problems.plist". A key with nothing stored adds no
// attachment.
void TabBarController::attachUserDefaultsValueForKey(std::string_view key,
                                                     ui::MailComposeViewController& mail,
                                                     std::string_view fileName) {
    const auto value = defaults().objectForKey(key);
    if (value.isNil()) return;
    const auto xml = foundation::plist::writeXML(value);
    mail.addAttachmentData(std::vector<std::uint8_t>(xml.begin(), xml.end()), "application/xml",
                           std::string(fileName) + ".plist");
}

// Prepares the whole message and hands it over in one step; the outcome comes back through
// mailComposeControllerDidFinish.
void TabBarController::showFeedback() {
    const auto to = recipient();
    if (!ui::MailComposeViewController::canSendMail()) {
        // This route carries the address alone, without the body or attachments. If the address
        // does not form a URL, nothing is opened.
        if (auto mailto = foundation::URL::fromString("mailto:" + to))
            ui::Application::shared().openURL(*mailto);
        return;
    }
    auto mail = std::make_shared<ui::MailComposeViewController>();
    // Set before send(), since the failure alert is shown from this delegate's callback.
    mail->setMailComposeDelegate(this);
    mail->setToRecipients({to});
    mail->setMessageBody(mailBody(), false);
    if (attachmentsOn()) {
        // Pairs of defaults key and attachment name without its extension, which
        // attachUserDefaultsValueForKey adds.
        static const std::pair<const char*, const char*> kTestDevice[] = {
            {"TNRTestDeviceTrackedRequestedAdTags", "requested_ad_tags_test_device"},
            {"TNRTestDeviceTrackedIvwEvents", "tracked_ivw_events_test_device"},
            {"TNRTestDeviceTrackedServerProblems", "tracked_server_problems_test_device"},
            {"TNRTestDeviceTrackedFailedDisplayAds", "tracked_banner_fails_test_device"},
            {"TNRTestDeviceTrackedFailedPrerollAds", "tracked_preroll_fails_test_device"},
            {"TNRTestDeviceTrackedFirebaseEvents", "tracked_firebase_events_test_device"}};
        // Attached whenever attachments are on, with no further test of the device.
        static const std::pair<const char*, const char*> kAlways[] = {
            {"TNRLastStreamingErrors", "streaming_problems"},
            {"RadioFavoriteSubdomains", "radio_favorites"},
            {"PodcastFavoriteSubdomains", "podcast_favorites"},
            {"PodcastPushSubdomains", "podcast_subscriptions"},
            {"EpisodesUserPlaylistIds", "episode_playlist"},
            {"recentStationsSubdomains", "recent_radios"},
            {"recentEpisodesMetaData", "recent_episodes"},
            {"PlayerActiveSubdomain", "player_radio"},
            {"PlayerActiveEpisodeId", "player_episode"},
            {"PlayerActiveEpisodePlayPosition", "player_episode_position"}};
        // A second condition inside attachmentsOn(): a test device that is not a debug run sends
        // these lists only if TNRFeedbackAttachments is also set.
        if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice())
            for (const auto& [key, file] : kTestDevice)
                attachUserDefaultsValueForKey(key, *mail, file);
        for (const auto& [key, file] : kAlways) attachUserDefaultsValueForKey(key, *mail, file);
    }
    // The desktop's mail program is the composer: the message goes to it whole (recipients,
    // body, attachments) instead of a sheet with nothing to write in.
    mail->send();
}

void TabBarController::mailComposeControllerDidFinish(ui::MailComposeViewController& controller,
                                                      ui::MailComposeResult result,
                                                      const std::optional<foundation::Error>&) {
    // showFeedback() sends without presenting the composer, so there may be no sheet to dismiss.
    if (controller.presentingViewController()) controller.dismissViewControllerAnimated(true);
    if (result == ui::MailComposeResult::Sent) return;
    // No mail program took it: say so, with the address to write to.
    const auto to = recipient();
    auto alert = ui::AlertController::create(
        kNoMailProgramTitle, foundation::stringWithFormat(kNoMailProgramMessage, {to}),
        ui::AlertControllerStyle::Alert);
    // The address is captured by value because the button is pressed after this method has
    // returned.
    alert->addAction(ui::AlertAction::create(
        kCopyAddressTitle, ui::AlertActionStyle::Default,
        [to](ui::AlertAction&) { ui::Pasteboard::general().setString(to); }));
    // Kept in a local because the alert needs the same action twice, once in its list and once as
    // the preferred one.
    auto ok = ui::AlertAction::create("OK", ui::AlertActionStyle::Default, nullptr);
    alert->addAction(ok);
    alert->setPreferredAction(ok.get());
    ui::ViewController* top = this;
    // Climbs to the topmost presented controller so the alert appears above open sheets. It stops
    // below one that is being dismissed: with this, A and a closing B, top ends at A.
    while (top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    top->presentViewController(alert, true);
}

// Gives the language part of the help centre path: "fr" stays "fr", languages outside the support
// list become "en-us", and German in Austria becomes "de-at".
std::string TabBarController::languagePathComponent() {
    const auto language = interfaceLanguage();
    if (!isSupportLanguage(language)) return "en-us";
    if (language == "de") {
        auto region = foundation::Locale::current().regionCode().value_or("");
        // Region "AT" becomes "at" so the comparison matches; "CH" or a missing region falls
        // through to plain "de". The lambda takes unsigned char because tolower() is undefined for
        // negative values.
        std::transform(region.begin(), region.end(), region.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (region == "at") return "de-at";
    }
    return language;
}

void TabBarController::showFAQs() {
    const auto base = info("TNRHelpCenterBase");
    std::string host = base.isString() ? base.string().str() : "https://help.tunora.net";
    // Drops one trailing slash so the path does not start with two. The empty test comes first
    // because back() on an empty string is undefined.
    if (!host.empty() && host.back() == '/') host.pop_back();
    auto url = foundation::URL::fromString(host + "/hc/" + languagePathComponent() +
                                           "/categories/203809888");
    if (!url) return;
    auto sheet = ui::SafariViewController::create(*url);
    // A controller that is already presenting cannot take a second sheet, so the FAQ goes onto the
    // presented one. With neither that nor a selected tab, nothing is shown.
    if (auto* presented = presentedViewController()) {
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        presented->presentViewController(sheet, true);
    } else if (auto* tab = selectedTabContainer()) {
        tab->presentViewController(sheet, true);
    }
}

}  // namespace tunora
