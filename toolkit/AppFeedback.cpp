/*
 * Shows alerts and toasts, plays haptics and resolves app directories for the whole app through
 * one shared object. Alert and toast calls build their content on the caller's thread and queue
 * the rest on the main queue, where the presenter or host view is looked up, so the result depends
 * on the screen at that later moment. The hooks in host_ are asked first, and the key window's
 * controllers serve when a hook is unset. All toast calls end in showOnMain, which picks the host
 * view, draws one of three kinds of toast and remembers the host weakly so that hideAllToasts can
 * find it.
 */
#include "toolkit/AppFeedback.h"

#include <algorithm>
#include <mutex>

#include "backend/NetworkMonitor.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "store/ManagedObject.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Application.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/NotificationFeedbackGenerator.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

const foundation::Logger& appFeedbackGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

// The one slot behind both sharedInstance() and the test setter; it is built at first use, so it
// does not depend on the order of static initialisation.
std::shared_ptr<AppFeedback>& instanceSlot() {
    static std::shared_ptr<AppFeedback> instance;
    return instance;
}

std::string appFeedbackLocalized(std::string_view key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, "");
}

// The controller a screen shows on top: through tab bars, navigation stacks and
// presentations.
ui::ViewController* topOf(ui::ViewController* vc) {
    // Each turn goes one container deeper: a tab bar whose selected tab is a navigation controller
    // yields that stack's top controller. A container with nothing selected or on its stack is
    // itself the answer, so null comes back only for null input. Presented controllers are not
    // followed here; showOnMain looks at those itself.
    while (vc) {
        if (auto* tabs = dynamic_cast<ui::TabBarController*>(vc);
            tabs && tabs->selectedViewController())
            vc = tabs->selectedViewController();
        else if (auto* nav = dynamic_cast<ui::NavigationController*>(vc);
                 nav && nav->topViewController())
            vc = nav->topViewController();
        else
            return vc;
    }
    return nullptr;
}

}  // namespace

AppFeedback& AppFeedback::sharedInstance() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!instanceSlot()) instanceSlot() = std::make_shared<AppFeedback>();
    });
    return *instanceSlot();
}

void AppFeedback::setSharedInstanceForTesting(std::shared_ptr<AppFeedback> instance) {
    // Uses up the once-only creation before the slot is replaced. Passing null installs a fresh
    // default object, so the slot is never left empty. References handed out earlier by
    // sharedInstance() do not keep the previous object alive.
    sharedInstance();
    instanceSlot() = instance ? std::move(instance) : std::make_shared<AppFeedback>();
}

AppFeedback::AppFeedback()
    : feedbackGenerator_(std::make_shared<ui::NotificationFeedbackGenerator>()) {
    feedbackGenerator_->prepare();
}

AppFeedback::~AppFeedback() = default;

bool AppFeedback::isDebugRunOrTestDevice() {
    return TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice();
}

ui::Window* AppFeedback::window() const {
    // A hook that is set has the last word: if it returns null, the key window is not tried.
    // topViewController() treats its own hook the same way.
    if (host_.window) return host_.window();
    return ui::Window::keyWindow();
}

ui::ViewController* AppFeedback::topViewController() const {
    if (host_.topViewController) return host_.topViewController();
    ui::Window* w = window();
    return w ? topOf(w->rootViewController().get()) : nullptr;
}

// --- alerts ---

void AppFeedback::presentAlertController(const ui::AlertController::Ptr& alert) {
    if (!alert) return;
    // The presenter is chosen inside the queued block, so an alert asked for during a screen
    // change goes to the screen shown when the block runs.
    foundation::dispatch::mainAsync([this, alert] {
        ui::ViewController* presenter = nullptr;
        if (host_.alertPresenter) {
            // With this hook set, a null answer means no alert at all; the search from the root
            // controller is the other branch.
            presenter = host_.alertPresenter();
        } else if (ui::Window* w = window(); w && w->rootViewController()) {
            ui::ViewController* root = w->rootViewController().get();
            // A controller already presented over the root comes first, since it covers the root
            // and its tabs; then the selected tab, then the root itself.
            if (root->presentedViewController())
                presenter = root->presentedViewController();
            else if (auto* tabs = dynamic_cast<ui::TabBarController*>(root);
                     tabs && tabs->selectedViewController())
                presenter = tabs->selectedViewController();
            else
                presenter = root;
        }
        if (!presenter) return;
        // The platform refuses a second presentation; the alert is then not shown.
        presenter->presentViewController(alert, true);
    });
}

void AppFeedback::showAlertWithTitle(std::optional<std::string> title,
                                     std::optional<std::string> message,
                                     ui::AlertControllerStyle preferredStyle,
                                     std::string actionTitle, ui::AlertActionStyle actionStyle,
                                     bool allowCancel, std::function<void()> actionHandler) {
    auto alert = ui::AlertController::create(std::move(title), std::move(message), preferredStyle);
    // The handler is wrapped so that an empty function is accepted and the button then merely
    // closes the alert. The Cancel action carries no handler, so the caller is not told of a
    // cancel.
    alert->addAction(ui::AlertAction::create(std::move(actionTitle), actionStyle,
                                             [actionHandler](ui::AlertAction&) {
                                                 if (actionHandler) actionHandler();
                                             }));
    if (allowCancel)
        alert->addAction(
            ui::AlertAction::create(appFeedbackLocalized("Cancel"), ui::AlertActionStyle::Cancel));
    presentAlertController(alert);
}

void AppFeedback::showAlertWithTitle(std::optional<std::string> title,
                                     std::optional<std::string> text) {
    auto alert = ui::AlertController::create(std::move(title), std::move(text),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(
        ui::AlertAction::create(appFeedbackLocalized("tnr_btn_ok"), ui::AlertActionStyle::Default));
    presentAlertController(alert);
}

void AppFeedback::showAlertOnTestDeviceForErrorTitle(std::optional<std::string> title,
                                                     std::optional<std::string> errorText) {
    // On other devices both texts are dropped without a log entry, so errors the listener must see
    // need showAlertWithTitle.
    if (isDebugRunOrTestDevice()) showAlertWithTitle(std::move(title), std::move(errorText));
}

void AppFeedback::stationNotAllowedAlert() {
    auto alert = ui::AlertController::create(
        std::nullopt, appFeedbackLocalized("tnr_msg_error_blacklist_station"),
        ui::AlertControllerStyle::Alert);
    alert->addAction(
        ui::AlertAction::create(appFeedbackLocalized("Ok"), ui::AlertActionStyle::Default));
    presentAlertController(alert);
}

// --- toasts ---

ui::ToastStyle AppFeedback::defaultToastStyle() {
    ui::ToastStyle style = ui::ToastCenter::defaultStyle();
    style.messageFont = UIFontRadio::tnr_bodyTextFont();
    style.titleFont = UIFontRadio::tnr_headerTextFont();
    style.cornerRadius = 4;
    return style;
}

std::optional<AppFeedback::Highlight> AppFeedback::highlightInMessage(std::string_view message) {
    // Worked example: "Now **live** on air" has its marks at a = 4 and b = 10, which gives the
    // text "Now live on air" with start 4 and length 4.
    const std::size_t a = message.find("**");
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = message.find("**", a + 2);
    // A lone mark or a third one rejects the whole message, which showOnMain then shows as
    // ordinary text with its asterisks.
    if (b == std::string_view::npos || message.find("**", b + 2) != std::string_view::npos)
        return std::nullopt;
    Highlight h;
    h.text = std::string(message.substr(0, a)) + std::string(message.substr(a + 2, b - a - 2)) +
             std::string(message.substr(b + 2));
    // The first occurrence of the marked part in the plain text.
    const std::string part(message.substr(a + 2, b - a - 2));
    // Searching for an empty string would give 0, so an empty marked part takes the position of
    // its marks instead.
    h.start = part.empty() ? a : h.text.find(part);
    h.length = part.size();
    return h;
}

void AppFeedback::showToast(std::string message, double duration, std::optional<std::string> title,
                            ui::Image::Ptr image, bool hidePreviousToasts,
                            std::optional<ui::ToastPlacement> position, Completion completion) {
    showToastCustomView(nullptr, std::move(message), duration, std::nullopt, std::move(title),
                        std::move(image), hidePreviousToasts, position, std::move(completion));
}

void AppFeedback::showToastCustomView(std::shared_ptr<ui::View> customView, std::string message,
                                      double duration, std::optional<ui::ToastStyle> style,
                                      std::optional<std::string> title, ui::Image::Ptr image,
                                      bool hidePreviousToasts,
                                      std::optional<ui::ToastPlacement> position,
                                      Completion completion) {
    // The arguments are moved into the block and out again when it runs; it is mutable because
    // moving out changes the captured values.
    foundation::dispatch::mainAsync(
        [this, customView = std::move(customView), message = std::move(message), duration,
         style = std::move(style), title = std::move(title), image = std::move(image),
         hidePreviousToasts, position, completion = std::move(completion)]() mutable {
            showOnMain(std::move(customView), std::move(message), duration, std::move(style),
                       std::move(title), std::move(image), hidePreviousToasts, position,
                       std::move(completion));
        });
}

void AppFeedback::showOnMain(std::shared_ptr<ui::View> customView, std::string message,
                             double duration, std::optional<ui::ToastStyle> style,
                             std::optional<std::string> title, ui::Image::Ptr image,
                             bool hidePreviousToasts, std::optional<ui::ToastPlacement> position,
                             Completion completion) {
    ui::ViewController* top = topViewController();
    // One step to a presented controller, so that the toast is drawn on what covers the screen and
    // not beneath it.
    if (top && top->presentedViewController()) top = top->presentedViewController();
    ui::Window* win = window();
    std::shared_ptr<ui::View> host;
    if (top) host = top->view();
    std::optional<ui::Point> listAnchor;
    // List screens: on the window, above the mini-player bar and the tab bar.
    if (top && win && dynamic_cast<ui::TableView*>(top->view().get())) {
        // From here the host is the window and not the list's own view, so the toast does not
        // scroll with the rows. The anchor is in window coordinates: with a height of 800, a
        // mini-player of 60, a tab bar of 50 and the gap of 30, the toast centres at y = 660. An
        // unset height hook counts as 0.
        host = std::static_pointer_cast<ui::View>(win->shared_from_this());
        const double mini = host_.miniPlayerBarHeight ? host_.miniPlayerBarHeight() : 0;
        const double tabs = host_.tabBarHeight ? host_.tabBarHeight() : 0;
        listAnchor = ui::Point{win->bounds().width() / 2,
                               win->frame().height() - mini - tabs - kListToastGap};
    }
    // An open full-screen player replaces whichever host was chosen above.
    if (host_.fullscreenPlayerView)
        if (ui::View* player = host_.fullscreenPlayerView())
            host = std::static_pointer_cast<ui::View>(player->shared_from_this());
    // The window is the last resort when no controller gave a view; without a window either, the
    // toast is dropped, and its completion is not called.
    if (!host && win) host = std::static_pointer_cast<ui::View>(win->shared_from_this());
    if (!host) return;
    viewForToast_ = host;
    // top may already have moved to its presented controller, so this looks one presentation
    // further. The class is matched by its className() text, so a change of that name must be made
    // here too.
    if (top && top->presentedViewController() &&
        std::string_view(top->presentedViewController()->className()) ==
            "InternalWebViewController")
        host = top->presentedViewController()->view();

    const ui::ToastStyle s = style.value_or(defaultToastStyle());
    if (image) image = UIImageRadio::imageWithRoundedCorners(*image);
    // Gives every toast a callable completion; this one only logs how the toast ended.
    if (!completion)
        completion = [](bool tapped) {
            appFeedbackGeneralLog().debug(tapped ? "completion from tap"
                                                 : "completion without tap");
        };
    // Clears only the host chosen for this toast; toasts in another view stay.
    if (hidePreviousToasts) ui::ToastCenter::hideAllToasts(*host);
    const ui::ToastPlacement asked =
        position.value_or(ui::ToastPlacement::at(ui::ToastPosition::Center));

    if (customView) {
        // The custom view gets its host before it is shown, so it can already close itself when it
        // appears.
        if (auto* receiver = dynamic_cast<ToastHostReceiver*>(customView.get()))
            receiver->setViewForToast(host);
        // The dimming is a square with the window's longer side, 800 by 800 for a window of 400 by
        // 800, centred on the custom view. It therefore reaches far beyond that view, which is why
        // clipping is turned off below. Without a window it has no size.
        const double side = win ? std::max(win->bounds().width(), win->bounds().height()) : 0;
        auto dimming = ui::View::create({0, 0, side, side});
        dimming->setBackgroundColor(ui::Color::black());
        dimming->setAlpha(0.7);
        dimming->setUserInteractionEnabled(true);
        dimming->setCenter({customView->bounds().midX(), customView->bounds().midY()});
        // Index 0 puts the dimming behind the custom view's own content.
        customView->insertSubview(dimming, 0);
        customView->setClipsToBounds(false);
        // Custom views use the requested position and ignore the list anchor; message, title,
        // image and style play no part in this branch.
        ui::ToastCenter::showToast(*host, customView, duration, asked, std::move(completion));
    } else if (auto highlight = highlightInMessage(message)) {
        // White and the message font cover the whole text first; the second set then recolours
        // only the marked range.
        ui::TextAttributes all;
        all.font = s.messageFont;
        all.foregroundColor = ui::Color::white();
        ui::AttributedString text(highlight->text, all);
        ui::TextAttributes green;
        green.foregroundColor = UIColorRadio::radioGreenColor();
        text.addAttributes(green, highlight->start, highlight->length);
        // Four fifths of the window's width, at most 350: a width of 390 gives 312, and 500 would
        // give 400 and is cut to 350.
        const double width =
            std::min(0.8 * (win ? win->frame().width() : host->bounds().width()), 350.0);
        auto view = std::make_shared<ui::TextView>(ui::Rect{0, 0, width, 60});
        view->setEditable(false);
        view->setTextContainerInset({10, 10, 10, 10});
        view->setAttributedText(text);
        view->setTextAlignment(s.messageAlignment);
        view->setBackgroundColor(s.backgroundColor);
        view->setClipsToBounds(true);
        view->layer()->setCornerRadius(4);
        // Comes after text, font and insets are set because the size is measured from them; the
        // height of 60 above is only a start value.
        view->sizeToFit();
        const ui::ToastPlacement placement =
            listAnchor ? ui::ToastPlacement::centeredAt(*listAnchor) : asked;
        ui::ToastCenter::showToast(*host, view, duration, placement, std::move(completion));
    } else {
        const ui::ToastPlacement placement =
            listAnchor ? ui::ToastPlacement::centeredAt(*listAnchor) : asked;
        // The only branch that shows the title and the rounded image; the highlighted toast leaves
        // both out.
        ui::ToastCenter::makeToast(*host, message, duration, placement, title, image, s,
                                   std::move(completion));
    }
    // Reached by all three kinds of toast, so each one shown also asks for the error haptic, which
    // still obeys the listener's setting.
    hapticError();
}

void AppFeedback::hideAllToasts() {
    // The host is held weakly: once its screen is gone there is nothing to hide, and the call does
    // nothing.
    if (auto host = viewForToast_.lock()) ui::ToastCenter::hideAllToasts(*host);
}

void AppFeedback::showReconnectGivingUpToast() {
    // The logo is fetched and decoded here on the calling thread, before the toast is queued.
    showToast(appFeedbackLocalized("Player is giving up with reconnecting"), 5,
              appFeedbackLocalized("Please retry later to play again"), playerStationLogo());
}

void AppFeedback::showSlowNetworkToast() {
    if (playerIsLoadingStream()) {
        // Status 1 is Wi-Fi, as the log line says; a slow start there shows neither the toast nor
        // the alternatives.
        if (netStatus() == 1) {
            appFeedbackGeneralLog().debug("Wifi is in use thus skipping slow network warning");
            return;
        }
        showToast(appFeedbackLocalized("Stream is still loading probably because of slow network"),
                  5, appFeedbackLocalized("Still buffering"), playerStationLogo());
        return;
    }
    // The stream is no longer loading, so the alternatives are offered instead, provided the shell
    // has set the hook.
    if (host_.showAlternativesForActiveStation) host_.showAlternativesForActiveStation();
}

bool AppFeedback::playerIsLoadingStream() {
    return Player::sharedInstance().playerIsLoadingStream();
}

int AppFeedback::netStatus() { return NetworkMonitor::sharedInstance().netStatus(); }

ui::Image::Ptr AppFeedback::playerStationLogo() {
    auto& player = Player::sharedInstance();
    // The stored record first: a logo that arrived after the play began is there only.
    foundation::Value logo;
    if (auto station = player.stationMO()) logo = station->valueForKey("logo175x175Data");
    // The player's own station values serve when the record is missing or its logo is empty or not
    // data. The choice is made before decoding, so bytes that fail to decode give no logo and no
    // second try.
    if (!logo.isData() || logo.data().empty()) logo = player.station()["logo175Data"];
    if (!logo.isData() || logo.data().empty()) return nullptr;
    auto image = ui::Image::decode(logo.data());
    return image.ok() ? image.value() : nullptr;
}

// --- haptics and system ---

bool AppFeedback::isHapticFeedbackEnabled() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey(kHapticFeedbackKey);
}

void AppFeedback::hapticFeedbackType(int type, bool ignoreSettings) {
    // ignoreSettings plays the haptic even when the listener has switched haptics off.
    if (!ignoreSettings && !isHapticFeedbackEnabled()) return;
    // Types outside 0 to 2 are pulled to the nearest end before the cast, so 7 plays as 2 and -1
    // as 0.
    feedbackGenerator_->notificationOccurred(
        static_cast<ui::NotificationFeedbackType>(std::clamp(type, 0, 2)));
    // Readies the generator for the next haptic, as the constructor did for the first.
    feedbackGenerator_->prepare();
}

void AppFeedback::openSettings() { ui::Application::shared().openSettings(); }

// --- directories ---

std::string AppFeedback::applicationDocumentsDirectory() {
    // The path is looked up and the directory created once per object; later calls return the kept
    // string without checking the disk, so a directory deleted meanwhile is not made again. The
    // library directory works the same way.
    if (!documents_) {
        documents_ = foundation::paths::documentsDirectory();
        foundation::paths::ensureDirectory(*documents_);
    }
    return *documents_;
}

std::string AppFeedback::applicationDocumentsPath() { return applicationDocumentsDirectory(); }

std::string AppFeedback::applicationLibraryDirectory() {
    if (!library_) {
        library_ = foundation::paths::dataHome() + "/Library";
        foundation::paths::ensureDirectory(*library_);
    }
    return *library_;
}

std::string AppFeedback::applicationLibraryPath() { return applicationLibraryDirectory(); }

std::string AppFeedback::applicationTemporaryDirectory() {
    // Asked for anew on each call, unlike the two directories above, and nothing is kept here.
    return foundation::paths::temporaryDirectory();
}

std::string AppFeedback::applicationTemporaryPath() {
    return foundation::paths::temporaryDirectory();
}

}  // namespace tunora
