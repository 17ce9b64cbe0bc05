/*
 * Finds cast receivers through a channel, combines them with the session manager's connection into
 * one cast state, and posts a notification when that state changes. Construction resolves the
 * receiver address, attaches the session manager to the channel and starts discovery. The answer
 * rebuilds the device list, announces the state and then tries to resume a stored session. Without
 * an address there is no channel, and the context stays without devices. A separate path shows the
 * one-time instructions over a button's window.
 */
#include "services/CastContext.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "services/CastButton.h"
#include "services/internal/CastChannel.h"
#include "ui/Color.h"
#include "ui/Label.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

namespace services {

using foundation::Value;

namespace {

constexpr const char* kReceiverSetting = "TUNORA_CAST_RECEIVER_URL";
constexpr const char* kReceiverDefault = "CastReceiverURL";
constexpr const char* kInstructionsShownKey = "CastInstructionsShown";
// English unless the application's strings table translates it.
constexpr const char* kInstructionsText = "Touch to cast media to your TV and speakers";

const foundation::Logger& castContextLog() {
    static const foundation::Logger log("tunora.services", "Cast");
    return log;
}

// A function-local static is built on first use, so the slot is ready even for callers that run
// during static initialisation.
std::shared_ptr<CastContext>& sharedSlot() {
    static std::shared_ptr<CastContext> slot;
    return slot;
}

// An environment variable that is set but empty counts as unset, so the user default still gets
// its turn.
std::string receiverURL(const CastOptions& o) {
    if (!o.receiverURL.empty()) return o.receiverURL;
    if (const char* env = std::getenv(kReceiverSetting); env && *env) return env;
    return foundation::UserDefaults::standardUserDefaults()
        .stringForKey(kReceiverDefault)
        .value_or("");
}

}  // namespace

// The alive flag has its strong reference here and dies with the context; pending answers hold it
// weakly to learn whether their captured this is still valid.
struct CastContext::Impl {
    std::shared_ptr<internal::CastChannel> channel;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

void CastContext::setSharedInstanceWithOptions(const CastOptions& options) {
    // The new context is fully constructed before it replaces the old one, which is destroyed here
    // unless someone else still holds it.
    sharedSlot() = std::make_shared<CastContext>(options);
}

CastContext& CastContext::sharedInstance() {
    if (!sharedSlot()) sharedSlot() = std::make_shared<CastContext>(CastOptions());
    return *sharedSlot();
}

void CastContext::setSharedInstanceForTesting(std::shared_ptr<CastContext> context) {
    sharedSlot() = std::move(context);
}

CastContext::CastContext(const CastOptions& options)
    : options_(options), impl_(std::make_shared<Impl>()) {
    const std::string url = receiverURL(options_);
    if (!url.empty()) {
        // Trailing slashes are removed because request paths start with one: a base ending in
        // "cast//" becomes "cast", and "/cast/receivers" then joins with a single slash.
        std::string base = url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        impl_->channel = std::make_shared<internal::CastChannel>(base);
        // Attached before discovery starts, since the discovery answer may ask the session manager
        // to resume a session.
        sessionManager_.attach(impl_->channel, options_.discoveryCriteria.applicationID,
                               [this] { stateMayHaveChanged(); });
    }
    startDiscovery();
}

CastContext::~CastContext() = default;

void CastContext::startDiscovery() {
    if (!impl_->channel) {
        castContextLog().info("No cast receiver configured");
        return;
    }
    std::weak_ptr<bool> alive = impl_->alive;
    impl_->channel->send(
        "GET", "/cast/receivers", Value(), [this, alive](foundation::Result<Value> answer) {
            if (!alive.lock()) return;
            // Cleared on failure too, so an unsuccessful refresh leaves no receivers on offer.
            devices_.clear();
            if (answer && answer.value()["receivers"].isArray()) {
                for (const Value& v : answer.value()["receivers"].arrayValue()) {
                    // A receiver without a non-empty text id is skipped.
                    if (!v["deviceId"].isString() || v["deviceId"].string().empty()) continue;
                    devices_.push_back({v["deviceId"].string(), v["friendlyName"].stringValue(),
                                        v["modelName"].stringValue()});
                }
            }
            if (devices_.empty())
                castContextLog().info(
                    "No cast receiver found: " +
                    (answer ? std::string("none in the answer") : answer.error().message));
            // The state is announced with the new list before the resume, so observers see the
            // receivers first and any connecting state after that.
            stateMayHaveChanged();
            if (!devices_.empty()) sessionManager_.resumeStoredSession(devices_);
        });
}

// The session outranks the list: while connected the state stays Connected even if a refresh finds
// no receiver.
CastState CastContext::castState() const {
    switch (sessionManager_.connectionState()) {
        case ConnectionState::Connected:
            return CastState::Connected;
        case ConnectionState::Connecting:
            return CastState::Connecting;
        default:
            break;
    }
    return devices_.empty() ? CastState::NoDevicesAvailable : CastState::NotConnected;
}

// Posts only on a real change, so a refresh from two receivers to three stays silent. The last
// state is updated before posting, so an observer that leads back here does not cause the same
// notification twice.
void CastContext::stateMayHaveChanged() {
    const CastState now = castState();
    if (now == lastState_) return;
    lastState_ = now;
    foundation::NotificationCenter::defaultCenter().post(CastStateDidChangeNotification, this);
}

bool CastContext::presentCastInstructionsViewControllerOnceWithCastButton(
    const std::shared_ptr<CastButton>& button) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A null button returns before the flag is written, so it does not use up the one showing.
    if (!button || defaults.boolForKey(kInstructionsShownKey)) return false;
    defaults.setBool(true, kInstructionsShownKey);
    if (auto* window = button->window()) {
        auto overlay = ui::View::create(window->bounds());
        overlay->setBackgroundColor(ui::Color::black().withAlpha(0.75));
        auto text = std::make_shared<ui::Label>();
        text->setText(foundation::Bundle::mainBundle().localizedStringForKey(kInstructionsText,
                                                                             kInstructionsText));
        text->setTextColor(ui::Color::white());
        text->setNumberOfLines(0);
        // Margins of 24 on both sides, centred in height: a window of 390 by 844 gives x 24, y
        // 382, width 342 and height 80, whose middle is 422.
        text->setFrame(
            {24, window->bounds().size.height / 2 - 40, window->bounds().size.width - 48, 80});
        overlay->addSubview(text);
        // Held weakly because the overlay keeps its recogniser; a strong pointer in the handler
        // would keep the overlay alive through itself.
        std::weak_ptr<ui::View> weak = overlay;
        overlay->addGestureRecognizer(
            ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
                if (auto o = weak.lock()) o->removeFromSuperview();
            }));
        window->addSubview(overlay);
    }
    castContextLog().info("Cast instructions shown");
    return true;
}

}  // namespace services
