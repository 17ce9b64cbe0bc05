/*
 * Collects usage reports from the application and passes them to the analytics service, with logs
 * and speech for test devices beside them. Two routes lead out: screen views and the first open go
 * directly to the service from the Firebase queue, while other events pass a consent gate that
 * sends, parks, holds or drops them. Screen views are first debounced on the main run loop, so the
 * last of a quick series is the one sent. The state's mutex guards what several threads read,
 * while the pending screen name stays on the main thread. The ad id is created on demand, kept in
 * the user defaults and replaced after a confirmed deletion.
 */
#include "measurement/TNRAnalyticsHelper.h"

#include <algorithm>
#include <cstdlib>

#include "av/SpeechSynthesizer.h"
#include "av/SpeechUtterance.h"
#include "backend/QueryValue.h"
#include "backend/RadioRestAPI.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/ProcessInfo.h"
#include "foundation/RunLoop.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"
#include "measurement/ModuleTracker.h"
#include "measurement/TNRAnalyticsHelperState.h"
#include "measurement/TNRAnalyticsScreen.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataTask.h"
#include "playback/Player.h"
#include "services/Airship.h"
#include "services/Analytics.h"
#include "services/CallLog.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "ui/Image.h"
#include "ui/ViewController.h"

namespace tunora {
namespace {

constexpr const char* kBundleId = "de.tunora.tunora";
constexpr const char* kPpidKey = "TNR-ppid";
constexpr const char* kDebugBadgeKey = "TNRDebugBadgeValue";
constexpr const char* kScreensFeedback = "TNRAnalyticsScreensFeedback";
// Names the delayed request: scheduleScreenView registers it under this text and
// withdrawPendingScreenView cancels it by the same text, so both must keep using one constant.
constexpr const char* kDebouncedScreenView = "debouncedLogScreenViewWithParameters:";

// Guards only the pointer to the shared instance; the fields of the helper have their own mutex in
// State.
std::mutex gTNRAnalyticsHelperMutex;
std::shared_ptr<TNRAnalyticsHelper> gTNRAnalyticsHelperInstance;

foundation::UserDefaults& tnrAnalyticsHelperDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
const foundation::Logger& statsLog() {
    static const foundation::Logger log(kBundleId, "Stats");
    return log;
}
const foundation::Logger& generalLog() {
    static const foundation::Logger log(kBundleId, "General");
    return log;
}
const foundation::Logger& adjustLog() {
    static const foundation::Logger log(kBundleId, "AdjustDelegate");
    return log;
}

// A missing value becomes "?", while a present but empty string stays empty, so the two can be
// told apart in the reports.
foundation::Value orQuestionMark(const std::optional<std::string>& value) {
    return foundation::Value(value ? *value : std::string("?"));
}

TNRAnalyticsHelper::State::State() : firebaseQueue("firebaseQueue", 1), ivwQueue("ivwQueue", 1) {}

TNRAnalyticsHelper& TNRAnalyticsHelper::sharedInstance() {
    // Held across the check and the creation, so two first callers get the same instance.
    std::lock_guard<std::mutex> lock(gTNRAnalyticsHelperMutex);
    if (!gTNRAnalyticsHelperInstance)
        gTNRAnalyticsHelperInstance = std::make_shared<TNRAnalyticsHelper>();
    return *gTNRAnalyticsHelperInstance;
}

// Callers of sharedInstance() hold plain references that do not keep the old instance alive, so
// swap only when nobody still uses one. Passing null makes the next sharedInstance() build a fresh
// helper.
void TNRAnalyticsHelper::setSharedInstanceForTesting(std::shared_ptr<TNRAnalyticsHelper> instance) {
    std::lock_guard<std::mutex> lock(gTNRAnalyticsHelperMutex);
    gTNRAnalyticsHelperInstance = std::move(instance);
}

TNRAnalyticsHelper::TNRAnalyticsHelper() : TNRAnalyticsHelper(Options{}) {}

TNRAnalyticsHelper::TNRAnalyticsHelper(Options options)
    : options_(std::move(options)), state_(std::make_unique<State>()) {
    // The badge counts from 0 in every process (written only when it is not 0 already).
    if (tnrAnalyticsHelperDefaults().integerForKey(kDebugBadgeKey) != 0)
        tnrAnalyticsHelperDefaults().setInteger(0, kDebugBadgeKey);
}

TNRAnalyticsHelper::~TNRAnalyticsHelper() {
    // Queued reports hold `this`: let them end before the state goes.
    state_->firebaseQueue.waitUntilAllOperationsAreFinished();
    state_->ivwQueue.waitUntilAllOperationsAreFinished();
    // The debounce is registered on the main run loop, so it is cancelled only when the destructor
    // runs there.
    if (foundation::RunLoop::isMainThread())
        foundation::dispatch::cancelPreviousPerformRequests(this);
}

// --- predicates ---

bool TNRAnalyticsHelper::isTestDevice() {
    // Decided once and kept for the helper's lifetime. A value in the options wins over the build
    // flag, which wins over the start argument.
    std::call_once(state_->testDeviceOnce, [this] {
        if (options_.testDevice) {
            state_->testDevice = *options_.testDevice;
            return;
        }
#ifdef TUNORA_TEST_DEVICE_BUILD
        state_->testDevice = true;
#else
        const auto& args = foundation::ProcessInfo::processInfo().arguments();
        state_->testDevice =
            std::find(args.begin(), args.end(), kTestDeviceStartOption) != args.end();
#endif
    });
    return state_->testDevice;
}

bool TNRAnalyticsHelper::isDebugRun() {
    // Order of decision: the option, then the value of TUNORA_DEBUG_RUN, then NDEBUG. Unlike the
    // test-device answer this is worked out again on each call.
    if (options_.debugRun) return *options_.debugRun;
#if defined(TUNORA_DEBUG_RUN)
    // The macro's value counts, not just its presence: defined as 0 it gives false even in a build
    // without NDEBUG.
    return TUNORA_DEBUG_RUN != 0;
#elif defined(NDEBUG)
    return false;
#else
    return true;
#endif
}

bool TNRAnalyticsHelper::isDebugRunOrTestDevice() { return isDebugRun() || isTestDevice(); }

bool TNRAnalyticsHelper::isCallingAllStations() {
    // The stored switch counts only in a debug run or on a test device; left on in the defaults,
    // it has no effect elsewhere.
    return isDebugRunOrTestDevice() &&
           tnrAnalyticsHelperDefaults().boolForKey("TNRCallingAllStations");
}

bool TNRAnalyticsHelper::prerollCanPlayInBackground() {
    return tnrAnalyticsHelperDefaults().boolForKey("TNRPrerollBackgroundEnabled");
}

bool TNRAnalyticsHelper::cmpActive() {
    return tnrAnalyticsHelperDefaults().boolForKey("TNRCmpActive");
}

bool TNRAnalyticsHelper::consentAllows(std::string_view flagKey) {
    // With the platform inactive the flag is not looked at. With it active, a flag that was never
    // written reads as false and so refuses.
    return !cmpActive() || tnrAnalyticsHelperDefaults().boolForKey(flagKey);
}

// --- state ---

std::string TNRAnalyticsHelper::usedAnalyticsModule() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->usedModule;
}
void TNRAnalyticsHelper::setUsedAnalyticsModule(std::string_view module) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->usedModule = module;
}
std::string TNRAnalyticsHelper::usedAnalyticsScreen() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->usedScreen;
}
void TNRAnalyticsHelper::setUsedAnalyticsScreen(std::string_view screen) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->usedScreen = screen;
}
foundation::OperationQueue& TNRAnalyticsHelper::firebaseQueue() { return state_->firebaseQueue; }
foundation::OperationQueue& TNRAnalyticsHelper::ivwQueue() { return state_->ivwQueue; }
double TNRAnalyticsHelper::screenTrackingDebouncingDelay() const { return state_->screenDelay; }
std::optional<std::string> TNRAnalyticsHelper::lastScreenName() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastScreenName;
}
std::optional<std::string> TNRAnalyticsHelper::lastItemId() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastItemId;
}
std::optional<std::string> TNRAnalyticsHelper::lastContentType() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastContentType;
}
foundation::Value TNRAnalyticsHelper::delayedOnboardingEvents() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->delayedOnboardingEvents ? *state_->delayedOnboardingEvents : foundation::Value();
}
void TNRAnalyticsHelper::addDebugBarButton(const std::shared_ptr<TNRDebugBadgeTarget>& button) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Each weak entry is locked for the comparison, so adding the same live button twice keeps one
    // entry.
    for (const auto& held : state_->debugBarButtons)
        if (held.lock() == button) return;
    state_->debugBarButtons.push_back(button);
}
std::size_t TNRAnalyticsHelper::debugBarButtonCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Entries of destroyed buttons stay in the list, so they are left out here instead of using
    // the list's size.
    return static_cast<std::size_t>(std::count_if(state_->debugBarButtons.begin(),
                                                  state_->debugBarButtons.end(),
                                                  [](const auto& b) { return !b.expired(); }));
}

// --- screen tracking ---

ui::ViewController* TNRAnalyticsHelper::stackHolderForVC(ui::ViewController* controller) {
    // The search starts with the controller itself, so one that names its own screen is its own
    // holder. A null controller gives null.
    for (auto* vc = controller; vc; vc = vc->parentViewController())
        if (dynamic_cast<TNRAnalyticsScreen*>(vc)) return vc;
    return nullptr;
}

std::optional<std::string> TNRAnalyticsHelper::screenNameForModule(const ModuleTracker& module) {
    // A long list is reported as "full_list" whatever page it sits on, except list type 22: a long
    // list of that type takes the name of its holder, as short lists do.
    if (module.moduleListType() != 22 && module.isLongVersion()) return std::string("full_list");
    // The news tab does not exist in this application's tab bar, so step 2 never applies.
    auto* holder = stackHolderForVC(module.moduleViewController());
    if (!holder) return std::nullopt;
    // The cast cannot give null, because stackHolderForVC returns only controllers that passed the
    // same cast.
    return dynamic_cast<TNRAnalyticsScreen*>(holder)->analyticsScreenName();
}

void TNRAnalyticsHelper::setUsedModule(const ModuleTracker& module) {
    // Both names are worked out before the lock is taken, so no module or controller code runs
    // while the mutex is held.
    const auto screen = screenNameForModule(module);
    const auto name = module.analyticsModule();
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A missing name is stored as an empty string, so the module or screen of the previous
        // report does not linger.
        state_->usedModule = name.value_or("");
        state_->usedScreen = screen.value_or("");
    }
    statsLog().debug("Stats using screen '" + screen.value_or("(null)") + "' module '" +
                     name.value_or("(null)") + "'");
}

void TNRAnalyticsHelper::logScreenViewForScreen(std::optional<std::string> name) {
    logScreenViewForScreen(std::move(name), std::nullopt, std::nullopt);
}

void TNRAnalyticsHelper::logScreenViewForScreen(std::optional<std::string> name,
                                                std::optional<std::string> itemId,
                                                std::optional<std::string> contentType) {
    if (!foundation::RunLoop::isMainThread()) {
        // The debounce lives on the main run loop.
        foundation::dispatch::mainAsync([this, name, itemId, contentType] {
            // The second call takes the main-thread path. The strings are captured by copy, as the
            // caller's arguments are gone by then.
            logScreenViewForScreen(name, itemId, contentType);
        });
        return;
    }
    statsLog().debug("Trying to log screen_view '" + name.value_or("(null)") + "'");
    const std::string shown = name.value_or("");
    // Screens with "blocked" or "error" in their name are still sent but not remembered. After
    // "radio_my" and then "radio_error", coming to the foreground reports "radio_my" again.
    if (!contains(shown, "blocked") && !contains(shown, "error")) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->lastScreenName = name;
        state_->lastItemId = itemId;
        state_->lastContentType = contentType;
    }
    auto parameters = foundation::Value::dictionary({{"screen_name", orQuestionMark(name)}});
    // The id and the type are sent only as a pair; when one is missing the other is left out too.
    if (itemId && contentType) {
        parameters.set("content_id", foundation::Value(*itemId));
        parameters.set("content_type", foundation::Value(*contentType));
    }
    scheduleScreenView(std::move(parameters));
}

void TNRAnalyticsHelper::scheduleScreenView(foundation::Value parameters) {
    // Each new report cancels the one still waiting: with a delay of 0.3 s, screen A at 0 s and B
    // at 0.1 s lead to one screen view, for B at 0.4 s.
    foundation::dispatch::cancelPreviousPerformRequests(this);
    const double delay = state_->screenDelay;
    // Remembered so withdrawPendingScreenView can tell whose view is waiting; a report without a
    // name is held as "?".
    state_->pendingScreen = parameters["screen_name"].stringValue();
    foundation::dispatch::performAfterDelay(
        this, kDebouncedScreenView, delay, [this, parameters = std::move(parameters)] {
            // Cleared before the work is queued: from here on a withdrawal finds no match, and the
            // view will be sent.
            state_->pendingScreen.reset();
            firebaseQueue().addOperation([this, parameters] {
                const std::string screen = parameters["screen_name"].stringValue();
                statsLog().debug("Logging screen_view '" + screen + "'");
                if (isTestDevice()) {
                    std::string spoken = screen;
                    // Underscores become spaces for the voice only, so "radio_my" is spoken as
                    // "radio my" while the event keeps the original name.
                    std::replace(spoken.begin(), spoken.end(), '_', ' ');
                    speak(spoken, true, kScreensFeedback);
                }
                // The messaging client lives on the main thread and may land meanwhile.
                foundation::dispatch::mainAsync([screen] {
                    if (services::Airship::isFlying())
                        services::Airship::shared().trackScreen(screen);
                });
                logDirectEvent("screen_view", parameters);
            });
        });
    // Only the first report starts this timer. It runs for the same initial delay as that report
    // and then sets the shorter delay of 0.3 s for later ones, even if the first view was replaced
    // or withdrawn.
    if (!state_->firstScreenReported) {
        state_->firstScreenReported = true;
        // The block holds a bare pointer to the state, so it also carries a weak token and leaves
        // the pointer alone once the token has expired.
        foundation::dispatch::mainAfter(
            delay, [state = state_.get(), life = std::weak_ptr<int>(state_->life)] {
                if (!life.expired()) state->screenDelay = 0.3;
            });
    }
}

void TNRAnalyticsHelper::withdrawPendingScreenView(const std::string& name) {
    // The name must match, because a screen reported since has taken the slot and its view must
    // survive. With nothing pending the comparison also fails, and off the main thread the call
    // does nothing.
    if (!foundation::RunLoop::isMainThread() || state_->pendingScreen != name) return;
    foundation::dispatch::cancelPreviousPerformRequests(this, kDebouncedScreenView);
    state_->pendingScreen.reset();
    statsLog().debug("screen_view '" + name +
                     "' withdrawn: the screen was left before it was sent");
}

void TNRAnalyticsHelper::logScreenViewOnForegrounding() {
    std::optional<std::string> name, item, type;
    {
        // Copied out in a block of its own, because logScreenViewForScreen locks the same mutex
        // and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(state_->mutex);
        name = state_->lastScreenName;
        item = state_->lastItemId;
        type = state_->lastContentType;
    }
    // No screen has been remembered yet, so there is nothing to repeat.
    if (!name) return;
    logScreenViewForScreen(name, item, type);
}

void TNRAnalyticsHelper::setAllScreenStatsToSearchInitial() {
    // The screen the search field covers: the active tab's own page.
    std::string name = "search_recommendation";
    // Without a tab bar, or with another tab active, the name stays "search_recommendation". On
    // the favorites tab segment 0 gives "radio_my" and other segments give "podcast_my".
    if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController()) {
        if (tabs->isPodcastTabActive())
            name = "podcast_discover";
        else if (tabs->isRadioTabActive())
            name = "radio_discover";
        else if (tabs->isFavoritesTabActive())
            name = tabs->favoritesSegmentIndex() == 0 ? "radio_my" : "podcast_my";
    }
    // Stops repeated calls from counting the same screen again; the name is stored right below, so
    // a second call in a row ends here.
    if (name == usedAnalyticsScreen()) return;
    setUsedAnalyticsScreen(name);
    logIVWForScreen(name);
    logScreenViewForScreen(name);
}

void TNRAnalyticsHelper::logFirstTimeUserForced() {
    firebaseQueue().addOperation([this] {
        statsLog().debug("Logging first_time_user_app_open");
        if (isTestDevice()) speak("first time user app open", true, kScreensFeedback);
        logDirectEvent("first_time_user_app_open", foundation::Value());
    });
}

// Screen views and the first open go to the analytics service without a consent flag.
void TNRAnalyticsHelper::logDirectEvent(std::string_view name,
                                        const foundation::Value& parameters) {
    // Null is kept as null, since optimiseEventName would turn it into an empty dictionary.
    const auto cleaned =
        parameters.isNil() ? foundation::Value() : optimiseEventName(name, parameters);
    services::Analytics::logEvent(name, cleaned);
    logTrackedFirebaseEventName(name, cleaned);
}

// --- the gate ---

void TNRAnalyticsHelper::applyEventConsent() {
    // While the answer is still open, the gate could only put the events back into the same queue.
    if (!consentAnswerKnown()) return;
    std::deque<std::pair<std::string, foundation::Value>> waiting;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Emptied by a swap under the lock and replayed without it: logEventWithName takes the
        // mutex itself and may append to this queue during the loop.
        waiting.swap(state_->eventsAwaitingConsent);
    }
    // Through the gate again, now with the answer: sent, held as onboarding, or dropped.
    for (const auto& [name, parameters] : waiting) logEventWithName(name, parameters);
}

void TNRAnalyticsHelper::logEventWithName(std::string_view name,
                                          const foundation::Value& parameters) {
    // The gate has three outcomes: with consent the event is sent now, before an answer it waits,
    // and after a refusal it is offered to the onboarding list, which drops what does not belong
    // there.
    if (!TNRAppDelegate::sharedInstance().cmpAllowsGoogleAdvertisingProducts()) {
        // Before the first answer nothing is refused yet: the event waits for the answer.
        if (!consentAnswerKnown()) {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->eventsAwaitingConsent.emplace_back(std::string(name), parameters);
            // Keeps the newest events: with 200 waiting, the 201st pushes out the oldest.
            while (state_->eventsAwaitingConsent.size() > kMaxEventsAwaitingConsent)
                state_->eventsAwaitingConsent.pop_front();
            return;
        }
        saveOnboardingEventWithName(name, parameters);
        return;
    }
    // Speech gets the parameters as reported, before "module_id" is removed and long strings are
    // cut.
    if (isTestDevice()) debugSpeakEvent(name, parameters);
    const auto cleaned =
        parameters.isNil() ? foundation::Value() : optimiseEventName(name, parameters);
    statsLog().debug("Firebase event name '" + std::string(name) + "' parameters '" +
                     cleaned.description() + "'");
    services::Analytics::logEvent(name, cleaned);
    logTrackedFirebaseEventName(name, cleaned);
    // The campaign event is sent a second time with "test_" before its name and its values, so
    // "newsletter" becomes "test_newsletter". The new name does not match this check, which ends
    // the recursion after one step.
    if (name == "campaign_details") {
        statsLog().debug("Trigger additional test_ event for kFIREventCampaignDetails");
        auto copy = foundation::Value::dictionary();
        // Copied from the uncleaned parameters; the nested call cleans them, so the 100-character
        // limit includes the prefix.
        if (const auto* d = parameters.ifDictionary())
            for (const auto& [key, value] : *d)
                copy.set(key, foundation::Value("test_" + value.stringValue()));
        logEventWithName("test_campaign_details", copy);
    }
}

namespace {
// Byte length of the first `count` characters (code points) of UTF-8 text.
std::size_t utf8PrefixBytes(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut never
        // lands inside one. For "aäb" (bytes 61 C3 A4 62) and a count of 2, the bytes at 0 and 1
        // are counted, 2 is skipped and the result is 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == count) return i;
        ++seen;
    }
    // The text has `count` characters or fewer, so the whole of it fits.
    return text.size();
}
}  // namespace

foundation::Value TNRAnalyticsHelper::optimiseEventName(std::string_view name,
                                                        const foundation::Value& parameters) {
    auto cleaned = foundation::Value::dictionary();
    const auto* d = parameters.ifDictionary();
    // Null or another non-dictionary value yields an empty dictionary.
    if (!d) return cleaned;
    for (const auto& [key, value] : *d) {
        if (key == "module_id") continue;
        if (const auto text = value.ifString()) {
            const std::size_t bytes = utf8PrefixBytes(*text, 100);
            // A result below the full size means there was a 101st character. A string of 120 "ä"
            // has 240 bytes and is cut to 200; one of exactly 100 characters is passed on
            // unchanged.
            if (bytes < text->size()) {
                statsLog().debug("Firebase event '" + std::string(name) + "' key '" + key +
                                 "': Cutting off value at 100 chars: " + *text);
                cleaned.set(key, foundation::Value(text->substr(0, bytes)));
                continue;
            }
        }
        // Reached by strings that fit and by other kinds of value, which are copied as they are.
        cleaned.set(key, value);
    }
    return cleaned;
}

void TNRAnalyticsHelper::saveOnboardingEventWithName(std::string_view name,
                                                     const foundation::Value& parameters) {
    const std::string button = parameters["button_name"].stringValue();
    // rfind with position 0 looks only at the start of the text, so this is a prefix test:
    // "onboarding_next" matches, "my_onboarding_next" does not.
    const bool onboarding = name == "select_interest" || button.rfind("onboarding_", 0) == 0;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The list is unset once sendDelayedOnboardingEvents has flushed it; from then on a refused
    // onboarding event is dropped like the others.
    if (!onboarding || !state_->delayedOnboardingEvents) return;
    auto event = foundation::Value::dictionary({{"name", foundation::Value(name)}});
    if (!parameters.isNil()) event.set("parameters", parameters);
    state_->delayedOnboardingEvents->append(std::move(event));
}

void TNRAnalyticsHelper::sendDelayedOnboardingEvents() {
    // Until onboarding is marked as done the held events stay in the list, and a later call can
    // still send them.
    if (!tnrAnalyticsHelperDefaults().boolForKey("TNROnboardingDone")) return;
    foundation::Value held;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->delayedOnboardingEvents) return;
        held = std::move(*state_->delayedOnboardingEvents);
        // Unset before the replay, which makes the flush happen once. If consent is still refused,
        // the events come back through the gate to saveOnboardingEventWithName, find no list and
        // are dropped.
        state_->delayedOnboardingEvents.reset();
    }
    for (const auto& event : held.arrayValue())
        logEventWithName(event["name"].string(), event["parameters"]);
}

// --- publisher-provided ad id ---

std::string TNRAnalyticsHelper::ppid() {
    std::string value;
    {
        // Held over lookup, creation and storing, so two first callers cannot create two different
        // ids.
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->ppid) {
            auto stored = tnrAnalyticsHelperDefaults().stringForKey(kPpidKey);
            // An empty stored id counts as missing and is replaced by a new UUID, which is written
            // back so the next start finds it.
            if (!stored || stored->empty()) {
                stored = foundation::UUID().UUIDString();
                tnrAnalyticsHelperDefaults().setObject(foundation::Value(*stored), kPpidKey);
            }
            state_->ppid = *stored;
        }
        value = *state_->ppid;
    }
    // Logged after the lock is released, and only in redacted form.
    generalLog().debug("Preroll: TNRppid " + services::redactedIdentifier(value));
    return value;
}

std::string TNRAnalyticsHelper::dataDeletionURL() {
    if (auto url = tnrAnalyticsHelperDefaults().stringForKey("TNRDataDeletionURL");
        url && !url->empty())
        return *url;
    // Used when the user default is missing or empty. Trailing slashes are stripped, so a base
    // ending in "/api//" gives "/api/user_data_deletion".
    const char* base = std::getenv("TUNORA_BACKEND_URL");
    std::string root = base ? base : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + "/user_data_deletion";
}

void TNRAnalyticsHelper::deletePPID() {
    // The id is fixed here and travels with the request, so the answer is matched to the id that
    // was sent and not to whatever is current later.
    const std::string id = ppid();
    const std::string url = dataDeletionURL() + "?ppid=" + query_value::encode(id) +
                            "&iu=" + query_value::encode(RadioRestAPI::adNetworkAccountCode());
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    // Lets the request wait for a connection instead of failing at once while offline.
    configuration.setWaitsForConnectivity(true);
    auto session = net::URLSession::sessionWithConfiguration(configuration);
    auto task = session->dataTaskWithURL(url, [this, id](const foundation::Data&,
                                                         std::shared_ptr<net::URLResponse> response,
                                                         std::optional<foundation::Error> error) {
        // The cast gives null for a missing or non-HTTP response, which then counts as a failure
        // and is logged as "-".
        const auto* http = dynamic_cast<const net::HTTPURLResponse*>(response.get());
        // Only status 200 confirms the deletion; on other answers the old id stays in use and the
        // toast asks to try again later.
        const bool deleted = !error && http && http->statusCode() == 200;
        generalLog().debug("Deleting PPID " + services::redactedIdentifier(id) +
                           " result: " + (http ? std::to_string(http->statusCode()) : "-") +
                           (error ? " " + error->message : ""));
        if (deleted) {
            // The deleted id must not come back with the next ad request.
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Replaces the id only if it is still the one that was deleted. With two requests for
            // the same id, the first answer rotates it and the second leaves the new id alone.
            if (state_->ppid == id) {
                state_->ppid = foundation::UUID().UUIDString();
                tnrAnalyticsHelperDefaults().setObject(foundation::Value(*state_->ppid), kPpidKey);
            }
        }
        auto& bundle = foundation::Bundle::mainBundle();
        const std::string title =
            bundle.localizedStringForKey(deleted ? "PPID deleted" : "Deleting PPID failed");
        const std::string text = bundle.localizedStringForKey(
            deleted ? "Deleting PPID was successful" : "Try again later to delete PPID");
        const std::string symbol = deleted ? "checkmark.square" : "exclamationmark.triangle";
        // The toast is user interface, so it is shown from the main thread; the texts are captured
        // by copy because this callback may have ended by then.
        foundation::dispatch::mainAsync([title, text, symbol] {
            TNRAppDelegate::sharedInstance().showToast(text, 10, title,
                                                       ui::Image::systemImageNamed(symbol));
        });
    });
    task->resume();
    // Lets the running task finish and then releases the session. It has to follow the creation of
    // the task, as an invalidated session accepts no new ones.
    session->finishTasksAndInvalidate();
}

// --- forwarding and feedback ---

void TNRAnalyticsHelper::requestConsentIfCmpActive() {
    auto tabBar = TNRAppDelegate::sharedInstance().tabBarController();
    if (!tabBar) return;
    // Does not ask while the tab bar is already presenting another controller. If the tab bar is
    // not a view controller the cast gives null and the request goes ahead.
    if (auto* vc = dynamic_cast<ui::ViewController*>(tabBar.get());
        vc && vc->presentedViewController())
        return;
    tabBar->requestConsentIfCmpActive();
}

void TNRAnalyticsHelper::updateFirebaseUserProperties() {
    TNRAppDelegate::sharedInstance().updateFirebaseUserProperties();
}

av::SpeechSynthesizer& TNRAnalyticsHelper::speechSynthesizer() {
    // Built by the first caller and then shared, even when several threads ask at once.
    std::call_once(state_->speechOnce,
                   [this] { state_->synthesizer = std::make_unique<av::SpeechSynthesizer>(); });
    return *state_->synthesizer;
}

void TNRAnalyticsHelper::speak(std::string_view text, bool forceEnglish,
                               std::optional<std::string_view> regardPreference) {
    std::optional<std::string> key;
    // The view is copied into a string, because the text it points to may be gone when the block
    // runs on the main thread.
    if (regardPreference) key = std::string(*regardPreference);
    foundation::dispatch::mainAsync([this, life = std::weak_ptr<int>(state_->life),
                                     text = std::string(text), forceEnglish, key] {
        // The token is checked first, and the short-circuit keeps isTestDevice() from being called
        // on a destroyed helper.
        if (life.expired() || !isTestDevice()) return;
        // Read when the block runs, so a preference switched off in the meantime still silences
        // the text. Without a key this check is skipped.
        if (key && !tnrAnalyticsHelperDefaults().boolForKey(*key)) return;
        av::SpeechUtterance utterance(text);
        utterance.setRate(0.5f);
        if (forceEnglish) utterance.setVoiceLanguage("en-US");
        speechSynthesizer().speakUtterance(utterance);
    });
}

// --- stream state of the player ---

std::string TNRAnalyticsHelper::currentStreamURL() {
    return Player::sharedInstance().currentStreamURL().value_or("?");
}

std::optional<std::string> TNRAnalyticsHelper::currentEpisodeId() {
    return Player::sharedInstance().currentEpisodeId();
}

std::optional<std::string> TNRAnalyticsHelper::currentEpisodeTitle() {
    auto episode = Player::sharedInstance().episodeMO();
    if (!episode) return std::nullopt;
    const auto title = episode->valueForKey("title");
    // A missing title or one of another type counts as no title, as does having no episode.
    if (!title.isString()) return std::nullopt;
    return title.string();
}

void TNRAnalyticsHelper::sendPushProviderListenEvent(bool isPodcast) {
    auto& app = TNRAppDelegate::sharedInstance();
    const foundation::Value station = Player::sharedInstance().station();
    // Podcast events also carry the current episode's id and title, either of which may be unset;
    // station events carry the station alone.
    if (isPodcast)
        app.trackPushProviderCustomEventListenToPodcast(station, currentEpisodeId(),
                                                        currentEpisodeTitle());
    else
        app.trackPushProviderCustomEventListenToStation(station);
}

}  // namespace tunora
