/*
 * Puts the notification and location permission questions to the person as alerts. install() hands
 * one asker each to the notification centre and the location layer. When one is called, it builds
 * the texts in the person's language and passes them with the answer callback to ask(), which
 * presents the alert on the window's topmost controller. uninstall() replaces both askers with
 * empty functions.
 */
#include "shell/PermissionPrompts.h"

#include <functional>

#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "location/LocationManager.h"
#include "notify/UserNotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora {

namespace {

const foundation::Logger& permissionPromptsLog() {
    static const foundation::Logger logger("de.tunora.tunora", "Permissions");
    return logger;
}

// Shows the question on the window's topmost controller; `answer` runs once, on the main
// loop, with the person's choice.
void ask(const std::weak_ptr<ui::Window>& weakWindow, const PermissionPrompts::Texts& texts,
         std::function<void(bool)> answer) {
    auto window = weakWindow.lock();
    ui::ViewController* top = window ? window->rootViewController().get() : nullptr;
    // With no window or root controller the callback gets false right away, before ask() returns,
    // so the requester is not left waiting.
    if (!top) {
        permissionPromptsLog().error("No window to ask for a permission on: not granted");
        answer(false);
        return;
    }
    // Presents above whatever is already shown, but stops below a controller on its way out, which
    // would be a poor host for the alert.
    while (top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    auto alert =
        ui::AlertController::create(texts.title, texts.message, ui::AlertControllerStyle::Alert);
    // Each button's handler holds its own copy of `answer`, because either one may be the one
    // tapped.
    alert->addAction(ui::AlertAction::create(texts.deny, ui::AlertActionStyle::Default,
                                             [answer](ui::AlertAction&) { answer(false); }));
    auto allow = ui::AlertAction::create(texts.allow, ui::AlertActionStyle::Default,
                                         [answer](ui::AlertAction&) { answer(true); });
    alert->addAction(allow);
    // The preferred action is passed as a raw pointer, so the action is added to the alert first.
    alert->setPreferredAction(allow.get());
    permissionPromptsLog().info("Asking: " + texts.title);
    top->presentViewController(alert, true);
}

}  // namespace

bool PermissionPrompts::prefersGerman() {
    auto languages = foundation::Locale::preferredLanguages();
    // Looks at the first preferred language alone and tests for a prefix: "de-AT" gives German,
    // "en-DE" gives English. An empty list gives English too.
    return !languages.empty() && languages.front().rfind("de", 0) == 0;
}

std::string PermissionPrompts::applicationName() {
    const auto& bundle = foundation::Bundle::mainBundle();
    auto name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName");
    // An empty display name is treated like a missing one, since it would leave empty quotes in
    // the alert's title.
    if (!name.isString() || name.string().empty())
        name = bundle.objectForInfoDictionaryKey("CFBundleName");
    return name.isString() ? name.string() : std::string("Tunora Vantra");
}

PermissionPrompts::Texts PermissionPrompts::notificationTexts(const std::string& app) {
    if (prefersGerman())
        return {"\u201E" + app + "\u201C m\u00F6chte dir Mitteilungen senden",
                "Mitteilungen k\u00F6nnen Hinweise, T\u00F6ne und Kennzeichensymbole enthalten. "
                "Diese k\u00F6nnen in den Einstellungen konfiguriert werden.",
                "Erlauben", "Nicht erlauben"};
    return {"\u201C" + app + "\u201D Would Like to Send You Notifications",
            "Notifications may include alerts, sounds, and icon badges. These can be configured "
            "in Settings.",
            "Allow", "Don\u2019t Allow"};
}

PermissionPrompts::Texts PermissionPrompts::locationTexts(const std::string& app) {
    // The purpose the application gives, when it gives one.
    std::optional<std::string> purpose;
    auto text = foundation::Bundle::mainBundle().objectForInfoDictionaryKey(
        "NSLocationWhenInUseUsageDescription");
    // An empty text counts as no purpose, so the alert gets no message rather than a blank one.
    if (text.isString() && !text.string().empty()) purpose = text.string();
    if (prefersGerman())
        return {"Darf \u201E" + app + "\u201C deinen Standort verwenden?", purpose,
                "Beim Verwenden der App erlauben", "Nicht erlauben"};
    return {"Allow \u201C" + app + "\u201D to use your location?", purpose, "Allow While Using App",
            "Don\u2019t Allow"};
}

void PermissionPrompts::install(std::weak_ptr<ui::Window> window) {
    // The window is held weakly and locked when a question comes up, so the asker does not keep it
    // alive. Name and texts are also built at that moment, not at install. The requested options
    // are ignored, as the wording is the same for all of them.
    notify::UserNotificationCenter::currentNotificationCenter().setAuthorizationAsker(
        [window](unsigned, std::function<void(bool)> answer) {
            ask(window, notificationTexts(applicationName()), std::move(answer));
        });
    location::LocationManager::setAuthorizationAsker([window](std::function<void(bool)> answer) {
        ask(window, locationTexts(applicationName()), std::move(answer));
    });
}

void PermissionPrompts::uninstall() {
    // Empty functions take the place of the askers, which also releases the weak window references
    // they captured.
    notify::UserNotificationCenter::currentNotificationCenter().setAuthorizationAsker({});
    location::LocationManager::setAuthorizationAsker({});
}

}  // namespace tunora
