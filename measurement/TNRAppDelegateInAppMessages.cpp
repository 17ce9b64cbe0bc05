// The in-app message delegate: the campaign fields of a finished message and the action of
// the button that closed it.
#include "catalogue/EntityManager.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAppDelegatePush.h"
#include "measurement/TNRPushLog.h"
#include "services/InAppMessage.h"
#include "shell/TNRLinkRules.h"
#include "ui/Application.h"

namespace tunora {

using foundation::Value;
using push_log::defaults;
using push_log::pushLog;

// Follows an in-app message from display to close. Messages pass through unchanged and their
// display is just logged; the work happens when one has finished. Its campaign fields are then
// reported to the analytics hub, and if a button closed it, the message's extras and the button's
// first action decide what the app does next.
services::InAppMessage TNRAppDelegatePush::extendMessage(const services::InAppMessage& message) {
    return message;
}

void TNRAppDelegatePush::messageWillBeDisplayed(const services::InAppMessage& message,
                                                const std::string&) {
    pushLog().debug("Airship: messageWillBeDisplayed: " + message.description());
}

void TNRAppDelegatePush::messageFinishedDisplaying(
    const services::InAppMessage& message, const std::string&,
    const services::InAppMessageResolution& resolution) {
    pushLog().debug("Airship: messageFinishedDisplaying: " + message.description());
    const Value& extras = message.extras;
    // Reads one text from the message's extras, empty when payloadText finds none. It refers to
    // the message by reference, so it must not outlive this call.
    auto field = [&](std::string_view key) { return TNRPushActions::payloadText(extras, key); };
    // Comes before the button check, so a message closed without any button still counts for its
    // campaign.
    TNRAnalyticsHelper::sharedInstance().logCampaignDetailsForMedium(
        field("utm_medium"), field("utm_campaign"), field("utm_source"), field("utm_term"),
        field("utm_content"));
    if (!resolution.buttonInfo) {
        pushLog().debug("Airship: message just closed without action: " + message.description());
        return;
    }
    const auto& button = *resolution.buttonInfo;
    pushLog().debug("Airship: message closed with button label '" +
                    (button.label.empty() ? std::string("?") : button.label) + "' identifier '" +
                    (button.identifier.empty() ? std::string("?") : button.identifier) + "'");
    // A MessageAction takes precedence: the button's own action and the target page are looked at
    // only without one. A value other than the two below does nothing.
    const auto action = field("MessageAction");
    if (!action) {
        // The rating request wins over a target page when a message has both.
        if (button.firstActionName() == "rate_app_action")
            ui::Application::shared().requestReview();
        else if (field("target"))
            handleGoToPageActionWithNotification(extras);
        return;
    }
    if (*action == "FavoriteRecentPodcast") {
        // The stored id must pass validId before it is used. The second argument below is 1 for a
        // podcast and 0 for a station.
        const auto stored = defaults().stringForKey("recentPodcastSubdomain");
        const auto recent = stored ? TNRLinkRules::validId(*stored) : std::nullopt;
        if (recent)
            EntityManager::sharedInstance().addFavoriteStation(*recent, 1);
        else
            pushLog().debug("No recent podcast, no action taken.");
    } else if (*action == "FavoriteRecentStation") {
        const auto stored = defaults().stringForKey("recentStationSubdomain");
        const auto recent = stored ? TNRLinkRules::validId(*stored) : std::nullopt;
        if (recent)
            EntityManager::sharedInstance().addFavoriteStation(*recent, 0);
        else
            pushLog().debug("No recent station, no action taken.");
    }
}

}  // namespace tunora
