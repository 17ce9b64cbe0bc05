/*
 * Shows a context's cast state as a button and turns a tap into an action sheet. The factory
 * subscribes the button to the context's state notification and wires the tap; after that,
 * notifications refresh its visibility, icon, dimming and accessibility value. A tap offers the
 * receivers, or a stop choice while connected. The choices only call the session manager; the
 * button's look changes when a new state is posted. The sheet is held weakly with the state it was
 * made for, so a refresh can close one that no longer fits.
 */
#include "services/CastButton.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "services/CastContext.h"
#include "ui/AlertController.h"
#include "ui/Image.h"
#include "ui/ViewController.h"

namespace services {

namespace {

const foundation::Logger& castButtonLog() {
    static const foundation::Logger log("tunora.services", "Cast");
    return log;
}

// The button's and its sheets' texts, English unless the application's strings table
// translates them.
constexpr const char* kCastLabel = "Cast";
constexpr const char* kNotConnected = "Not connected";
constexpr const char* kConnectingTo = "Connecting to %@";
constexpr const char* kConnectedTo = "Connected to %@";
constexpr const char* kCastTo = "Cast to";
constexpr const char* kStopCasting = "Stop casting";
constexpr const char* kCancel = "Cancel";

// The English text is both the lookup key and the fallback, so rewording a constant also changes
// the key that a strings table must contain.
std::string castButtonText(const char* english) {
    return foundation::Bundle::mainBundle().localizedStringForKey(english, english);
}

// Translates the pattern first and fills in the name afterwards, so a translation may place it
// anywhere: "Connected to %@" with the name "Kitchen" gives "Connected to Kitchen".
std::string castButtonText(const char* english, const std::string& name) {
    return foundation::stringWithFormat(castButtonText(english), {foundation::Value(name)});
}

}  // namespace

// The wiring is done here and not in the constructor because a weak pointer to the button exists
// only once a shared pointer owns it. A button built by the constructor alone neither follows the
// state nor reacts to taps.
std::shared_ptr<CastButton> CastButton::create(CastContext& context) {
    auto button = std::make_shared<CastButton>(context);
    std::weak_ptr<CastButton> weak = button;
    // Passing the context as the object limits this to its own notifications. Delivery on the
    // posting thread means update() runs inside the post, before the code that changed the state
    // continues.
    button->token_ = foundation::NotificationCenter::defaultCenter().addObserver(
        CastStateDidChangeNotification, &context,
        foundation::NotificationCenter::Delivery::PostingThread,
        [weak](const foundation::Notification&) {
            if (auto b = weak.lock()) b->update();
        });
    button->addTarget(button.get(), ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto b = weak.lock()) b->presentDeviceChooser();
    });
    // Notifications tell only of changes, so the state that already holds has to be read once
    // here.
    button->update();
    return button;
}

CastButton::CastButton(CastContext& context)
    : ui::Button(ui::ButtonType::Custom), context_(context) {
    // A screen outline while not casting, the screen sending while casting.
    setImage(ui::Image::systemImageNamed("tv"));
    setImage(ui::Image::systemImageNamed("airplayvideo"), ui::ControlStateSelected);
    setAccessibilityLabel(castButtonText(kCastLabel));
}

CastButton::~CastButton() {
    foundation::NotificationCenter::defaultCenter().removeObserver(token_);
}

// Derives everything from the current state instead of from what changed, so calling it again at
// any time is harmless. The selected state is what switches to the second image set in the
// constructor.
void CastButton::update() {
    const CastState state = context_.castState();
    setHidden(state == CastState::NoDevicesAvailable);
    setSelected(state == CastState::Connected);
    // Dimmed until the receiver has answered.
    setAlpha(state == CastState::Connecting ? 0.5 : 1.0);
    // There may be no session even while the state is read, in which case the name is empty.
    auto session = context_.sessionManager().currentSession();
    const std::string name = session ? session->device().friendlyName : "";
    switch (state) {
        case CastState::Connected:
            setAccessibilityValue(castButtonText(kConnectedTo, name));
            break;
        case CastState::Connecting:
            setAccessibilityValue(castButtonText(kConnectingTo, name));
            break;
        default:
            setAccessibilityValue(castButtonText(kNotConnected));
            break;
    }
    // A sheet that offers what no longer holds (a session started or ended elsewhere, the
    // receivers gone) closes; the listener opens it again.
    if (auto sheet = sheet_.lock(); sheet && state != sheetState_)
        for (const auto& a : sheet->actions())
            if (a->style() == ui::AlertActionStyle::Cancel) a->trigger();
}

bool CastButton::presentDeviceChooser() {
    // The weak pointer locks as long as a sheet is alive, so a second tap cannot stack another
    // one. The handlers below reset it at once, without waiting for the sheet to be destroyed.
    if (sheet_.lock()) return false;
    const CastState state = context_.castState();
    if (state != CastState::Connected && state != CastState::NotConnected) return false;
    ui::ViewController* host = nullptr;
    // Climbs the responder chain to the nearest view controller, then the loop further down
    // follows its presented controllers to the topmost one, since that is the one free to present.
    for (ui::Responder* r = nextResponder(); r; r = r->nextResponder())
        if ((host = dynamic_cast<ui::ViewController*>(r))) break;
    if (!host) {
        castButtonLog().info("Cast button: no view controller to present the receivers from");
        return false;
    }
    while (host->presentedViewController()) host = host->presentedViewController();

    // The sheet's actions may outlive the button, so they hold it weakly and do nothing once it is
    // gone.
    std::weak_ptr<CastButton> weak = std::static_pointer_cast<CastButton>(shared_from_this());
    std::shared_ptr<ui::AlertController> sheet;
    if (state == CastState::Connected) {
        auto session = context_.sessionManager().currentSession();
        sheet =
            ui::AlertController::create(session ? session->device().friendlyName : std::string(),
                                        std::nullopt, ui::AlertControllerStyle::ActionSheet);
        sheet->addAction(ui::AlertAction::create(castButtonText(kStopCasting),
                                                 ui::AlertActionStyle::Destructive,
                                                 [weak](ui::AlertAction&) {
                                                     if (auto b = weak.lock()) {
                                                         // Forget the sheet before acting. A state change
                                                         // caused by the call below may run update() at once,
                                                         // which would otherwise find this sheet outdated and
                                                         // trigger its Cancel action in the middle of this
                                                         // one.
                                                         b->sheet_.reset();
                                                         b->stopCasting();
                                                     }
                                                 }));
    } else {
        sheet = ui::AlertController::create(castButtonText(kCastTo), std::nullopt,
                                            ui::AlertControllerStyle::ActionSheet);
        // Each action captures its own copy of the device, because a new discovery clears the
        // context's list while the sheet may still be up.
        for (const Device& device : context_.devices())
            sheet->addAction(ui::AlertAction::create(device.friendlyName,
                                                     ui::AlertActionStyle::Default,
                                                     [weak, device](ui::AlertAction&) {
                                                         if (auto b = weak.lock()) {
                                                             b->sheet_.reset();
                                                             b->castTo(device);
                                                         }
                                                     }));
    }
    sheet->addAction(ui::AlertAction::create(castButtonText(kCancel), ui::AlertActionStyle::Cancel,
                                             [weak](ui::AlertAction&) {
                                                 // Runs for a person's cancel and also when update()
                                                 // closes an outdated sheet; either way the next tap
                                                 // may open a new one.
                                                 if (auto b = weak.lock()) b->sheet_.reset();
                                             }));
    sheet_ = sheet;
    // Remembered so that update() can tell a sheet that still fits from one made for another
    // state.
    sheetState_ = state;
    host->presentViewController(sheet, true);
    return true;
}

void CastButton::castTo(const Device& device) {
    // A refusal is only logged; the button keeps showing whatever the context's state says.
    if (!context_.sessionManager().startSessionWithDevice(device))
        castButtonLog().info("Cast button: no session started with " + device.friendlyName);
}

void CastButton::stopCasting() { context_.sessionManager().endSessionAndStopCasting(true); }

}  // namespace services
