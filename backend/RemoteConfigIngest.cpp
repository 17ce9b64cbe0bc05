/*
 * Copies the values of the remote configuration service into the app's settings and hands its
 * station and podcast lists to the store. After a fetch is activated, three steps run on the main
 * loop: keep the onboarding configuration, show the onboarding, then mirror the values and ask for
 * consent; a real-time update keeps the configuration and mirrors, but shows nothing. The mirror
 * walks two key tables with the list savers between them. Background list saves form a chain in
 * which each waits for the one before, and the change notification is its last link. Work put off
 * to the main loop holds the instance weakly, so a shared pointer must own it.
 */
#include "backend/RemoteConfigIngest.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "backend/BackendLog.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRTrackingPermission.h"
#include "services/RemoteConfig.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;
using services::RemoteConfigSource;

const foundation::Logger& configLog() {
    static const foundation::Logger log("de.tunora.tunora", "Remote Config");
    return log;
}
const foundation::Logger& cmpLog() {
    static const foundation::Logger log("de.tunora.tunora", "CMP");
    return log;
}

// Fifteen minutes. A configuration fetched more recently than this is used again without a new
// request, unless the fetch is forced or runs on a debug or test device.
constexpr double kExpirationSeconds = 900;

// Decides how a value is read and what stops it from being written: a Number must pass the range
// check and Json must not be empty text, while Bool and String are written as they come.
enum class Kind { Bool, Number, String, Json };
// Always overwrites the setting on each mirror. Seeded writes only while the setting has no value,
// so one that is already there is not set back by the next configuration. SeededMinutes does the
// same but stores seconds: 30 becomes 1800.
enum class Rule { Always, Seeded, SeededMinutes };

// One row of the mirror: where a value comes from, how it is read, which setting it goes to and
// when it may replace what is there.
struct Mirrored {
    const char* remoteKey;
    Kind kind;
    const char* defaultsKey;
    Rule rule;
    const char* logName;  // the name in the "Config: " log line
};

// The mirror in the order it is written; the list values and the discover lists are
// handled apart.
const Mirrored kHeadKeys[] = {
    {"neutral_useragent_for_radios", Kind::Json, "TNRArrayOfBlockingRadios", Rule::Always,
     "neutralUserAgentForRadios"},
    {"feature_podcast_header_play", Kind::Bool, "TNRPodcastHeaderPlay", Rule::Always,
     "podcastHeaderPlay"},
    {"push_send_empty_favs_to_old_api", Kind::Bool, "TNRSendEmptyFavsToOldApi", Rule::Always,
     "sendEmptyFavsToOldApi"},
};

// Written after the list savers have been called. All the numeric keys are here, among them the
// three seeded ones; a new key needs only a row, as long as one of the kinds and rules fits it.
const Mirrored kTailKeys[] = {
    {"podcast_lang_tags", Kind::Json, "TNRPodcastLangTags", Rule::Always, "podcastLangTags"},
    {"search_popular_terms", Kind::Json, "TNRPopularSearchTerms", Rule::Always,
     "popularSearchTerms"},
    {"slow_network_timer_seconds", Kind::Number, "TNRSlowNetworkTimerSeconds", Rule::Always,
     "slowNetworkTimerSeconds"},
    {"reconnect_retries", Kind::Number, "TNRReconnectRetries", Rule::Always, "reconnectRetries"},
    {"alternative_radios_popup", Kind::Bool, "TNRAlternativeRadiosPopup", Rule::Always,
     "alternativeRadiosPopup"},
    {"auto_reconnect", Kind::Bool, "TNRAutoReconnect", Rule::Always, "autoReconnect"},
    {"use_all_streams", Kind::Bool, "TNRUseAllStreams", Rule::Always, "use_all_streams"},
    {"preroll_background_enabled", Kind::Bool, "TNRPrerollBackgroundEnabled", Rule::Always,
     "prerollBackgroundEnabled"},
    {"preroll_start_timeout", Kind::Number, "TNRPrerollStartTimeout", Rule::Always,
     "prerollStartTimeout"},
    {"preroll_lagging_timeout", Kind::Number, "TNRPrerollLaggingTimeout", Rule::Always,
     "prerollLaggingTimeout"},
    {"fsp_auto_switch_seconds", Kind::Number, "TNRFspAutoSwitchSeconds", Rule::Always,
     "fspAutoSwitchSeconds"},
    {"search_typing_delay_milliseconds", Kind::Number, "TNRSearchTypingDelayMilliseconds",
     Rule::Always, "searchTypingDelayMilliseconds"},
    {"station_rect_request_delay", Kind::Number, "TNRRequestStationRectAdAfterSeconds",
     Rule::Always, "requestStationRectAdAfterSeconds"},
    {"station_rect_display_duration", Kind::Number, "TNRDisplayStationRectAdForSeconds",
     Rule::Always, "displayStationRectAdForSeconds"},
    {"button_feedback_big_display_duration", Kind::Number, "TNRDisplayButtonBigFeedbackForSeconds",
     Rule::Always, "displayButtonBigFeedbackForSeconds"},
    {"button_feedback_display_duration", Kind::Number, "TNRDisplayButtonFeedbackForSeconds",
     Rule::Always, "displayButtonFeedbackForSeconds"},
    {"prerolls_after_stream_starts", Kind::Number, "TNRRemainingAdFreeStreamStarts", Rule::Seeded,
     "configuredNumberOfFreeStreamStarts"},
    {"att_delay_after_stream_start", Kind::Number, "TNRSecondsDelayForATT", Rule::Always,
     "secondsDelayForATT"},
    {"att_after_stream_starts", Kind::Number, "TNRRemainingSuccessfulStreamStartsBeforeAskingATT",
     Rule::Seeded, "streamStartsBeforeAskingATT"},
    {"rating_delay_after_stream_start", Kind::Number, "TNRSecondsDelayForAppRating", Rule::Always,
     "secondsDelayForAppRating"},
    {"rating_after_stream_starts", Kind::Number,
     "TNRNecessaryNumberOfSuccessfulStreamStartsBeforeAppRating", Rule::Always,
     "streamStartsBeforeAppRating"},
    {"rating_after_app_starts", Kind::Number, "TNRNecessaryNumberOfAppStartsBeforeAppRating",
     Rule::Always, "appStartsBeforeAppRating"},
    {"prerolls_after_streaming_minutes", Kind::Number, "TNRRemainingAdFreeStreamingSeconds",
     Rule::SeededMinutes, "configuredNumberOfFreeMinutes"},
    {"zendesk_info_url", Kind::String, "TNRMoreInfoButtonURL", Rule::Always, "moreInfoButtonURL"},
    {"terms_and_conditions_url", Kind::String, "TNRTermsAndConditionsURL", Rule::Always,
     "termsAndConditionsURL"},
    {"legal_imprint_url", Kind::String, "TNRLegalAndImprintURL", Rule::Always,
     "legalAndImprintURL"},
    {"privacy_policy_url", Kind::String, "TNRPrivacyPolicyURL", Rule::Always, "privacyPolicyURL"},
    {"news_url", Kind::String, "TNRNewsURL", Rule::Always, "newsURL"},
};

// A number as the service reads it: whole numbers stay integers.
Value numberObject(double n) {
    // Below 9.0e15 a double still holds each whole number exactly, so the cast loses nothing: 15.0
    // is stored as the integer 15, while 7.5 stays a double. The finite check comes first because
    // casting nan or inf to an integer is undefined.
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9.0e15)
        return Value(static_cast<long long>(n));
    return Value(n);
}

// The widest number a mirrored setting takes: seconds, milliseconds, minutes and counts
// all stay far below it, and it keeps every cast and the minutes' product in range.
constexpr double kMaxMirroredNumber = 1.0e6;

// A value from outside that is not a number in range (nan, inf, negative, huge, text) is
// refused; each key says so once per run.
// The whole text must be a decimal number ("nan", "inf", "" and "12abc" are not).
std::optional<double> decimalNumber(std::string_view text) {
    // Blanks around the number are accepted, so " 15 " reads as 15. The cast to unsigned char is
    // needed because isspace is undefined for negative char values.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // Blank text ends up empty here and is refused, as is anything longer than 64 characters.
    if (text.empty() || text.size() > 64) return std::nullopt;
    // strtod alone would also take "nan", "inf" and hexadecimal such as "0x1F"; allowing only
    // these characters shuts them out. "1e3" passes and gives 1000.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
            c != 'e' && c != 'E')
            return std::nullopt;
    // strtod reads up to a terminating zero, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double n = std::strtod(copy.c_str(), &end);
    // The number must use up the whole text. For "1.2.3" strtod stops after "1.2", and for "e" it
    // does not start at all, so both are refused.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return n;
}

// Tells whether a number may be mirrored, and logs the refusal if not. 0 and 1000000 are both
// allowed, -1 is not, and "1e999" fails because it parses to infinity.
bool numberInRange(const Mirrored& m, std::string_view text, std::optional<double> parsed) {
    if (parsed && std::isfinite(*parsed) && *parsed >= 0 && *parsed <= kMaxMirroredNumber)
        return true;
    // Shared by the whole process rather than held per instance, so a key stays reported even if
    // the instance is replaced. The mutex guards the set when two mirrors run at once.
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    // insert() reports true only the first time a key is added, which limits the log to one line
    // per key. The value is cut to 40 characters to keep that line short.
    if (reported.insert(m.remoteKey).second)
        configLog().error(std::string("Config: ") + m.logName + " value '" +
                          std::string(text.substr(0, 40)) + "' out of range; default kept");
    return false;
}

// JSON with fragments allowed; nil (null) when the text does not parse.
Value parseJSON(std::string_view raw) {
    auto parsed = foundation::json::parse(raw);
    return parsed.ok() ? parsed.value() : Value();
}

// Present, even empty: a choice of id-less interests writes an empty array and its lists
// are the listener's too.
bool interestsWereChosen() {
    return defaults().arrayForKey(RemoteConfigIngest::kSelectedInterestsKey).isArray();
}

// Spoken feedback for testers; on other devices this does nothing.
void speakFeedback(std::string_view text) {
    if (!TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) return;
    TNRAnalyticsHelper::sharedInstance().speak(text, true, "TNRAnalyticsRemoteConfigFeedback");
}

// Finished by hand when a list save has written its list: the next list save depends on it.
class ListWritten : public foundation::Operation {
public:
    void written() { finish(); }
};

// Ends a list save's turn when its last holder lets it go: once the save has run, or when
// its block is dropped unrun (a queue ended), so the saves behind it are not held forever.
struct ListTurn {
    explicit ListTurn(std::shared_ptr<ListWritten> op) : written(std::move(op)) {}
    // Runs when the last shared pointer to the turn goes away. Copying is forbidden below because
    // a copy would end the turn early, when the first of the two was destroyed.
    ~ListTurn() { written->written(); }
    ListTurn(const ListTurn&) = delete;
    ListTurn& operator=(const ListTurn&) = delete;
    std::shared_ptr<ListWritten> written;
};

// Guards the pointer below, both when it is created on first use and when a test replaces it.
std::mutex gRemoteConfigIngestMutex;
std::shared_ptr<RemoteConfigIngest> gRemoteConfigIngestInstance;

}  // namespace

RemoteConfigIngest& RemoteConfigIngest::sharedInstance() {
    std::lock_guard<std::mutex> lock(gRemoteConfigIngestMutex);
    // Created through make_shared because the callbacks take weak_from_this(), which yields an
    // empty pointer for an object that no shared_ptr owns.
    if (!gRemoteConfigIngestInstance)
        gRemoteConfigIngestInstance = std::make_shared<RemoteConfigIngest>();
    // The reference does not keep the instance alive; the global pointer does, until a test
    // replaces it.
    return *gRemoteConfigIngestInstance;
}

// Passing null clears the instance, and the next sharedInstance() call creates a fresh one.
void RemoteConfigIngest::setSharedInstanceForTesting(std::shared_ptr<RemoteConfigIngest> instance) {
    std::lock_guard<std::mutex> lock(gRemoteConfigIngestMutex);
    gRemoteConfigIngestInstance = std::move(instance);
}

RemoteConfigIngest::RemoteConfigIngest() = default;

RemoteConfigIngest::~RemoteConfigIngest() {
    // Takes the real-time listener off the service, so that it is not called for an instance that
    // is gone.
    if (listener_) listener_->remove();
}

services::RemoteConfig& RemoteConfigIngest::remoteConfig() {
    // An injected configuration goes before the process-wide one. It is asked for anew on each
    // call, so nothing here holds on to the service across an exchange.
    return config_ ? *config_ : services::RemoteConfig::remoteConfig();
}

void RemoteConfigIngest::setRemoteConfig(std::shared_ptr<services::RemoteConfig> config) {
    // Inject it before the first fetch: the real-time listener is registered once and stays with
    // the configuration it was added to.
    config_ = std::move(config);
}

Value RemoteConfigIngest::lastOnboardingConfig() const { return onboardingConfig_; }

std::string RemoteConfigIngest::stringFor(std::string_view key) {
    return remoteConfig().configValueForKey(key).stringValue();
}

// The mirror's list saves wait for the store's write lock, which the ingest of the backend's
// answers holds batch after batch at start-up. They run on the queue where those answers are
// stored, in the order the mirror hands them on, so the main thread does not wait behind them.
// Each starts once the list before it is written (the answers' saves pass a waiting one):
// started all at once, each held a block open on a connection of its own, which read the
// whole schema and prepared its statements again, while they waited in line for the lock.
void RemoteConfigIngest::storeInBackground(
    std::function<void(EntityManager&, std::function<void()> done)> save) {
    // This marker, not the save's block, is what the next save depends on. A save may finish its
    // writing after its block has returned, so waiting for the block would let the next one start
    // too soon. The marker is not queued anywhere; it is finished by hand.
    auto written = std::make_shared<ListWritten>();
    auto turn = std::make_shared<ListTurn>(written);
    // The block holds the manager through a shared pointer, so the store's front end outlives a
    // save that waits long in the queue.
    auto op = foundation::BlockOperation::create(
        [manager = EntityManager::sharedInstance().shared_from_this(), save = std::move(save),
         turn = std::move(turn)]() mutable {
            // The turn moves into the done callback. Calling done ends it; if the manager drops
            // the callback uncalled, the destructor of ListTurn ends it instead. Either way the
            // chain goes on.
            save(*manager, [turn = std::move(turn)] { turn->written->written(); });
        });
    {
        // Reading the last marker and putting the new one in its place happen under one lock.
        // Otherwise two callers could depend on the same predecessor and run side by side.
        std::lock_guard lock(listSavesMutex_);
        if (lastListWritten_) op->addDependency(lastListWritten_);
        lastListWritten_ = written;
    }
    // Added only after the dependency is set, since the queue could otherwise start the save
    // before its turn.
    RadioRestAPI::sharedInstance().jsonSaveOperationQueue().addOperation(std::move(op));
}

// --- fetch, activation, real-time updates ---

void RemoteConfigIngest::fetchFirebaseRemoteConfig() {
    configLog().debug("Remote Config fetch prepping");
    const bool forced = defaults().boolForKey(kForceUpdateKey);
    // Removed as soon as it is read, so one request to force an update affects one fetch. The
    // value lives on in forced, which the activation needs later.
    defaults().removeObjectForKey(kForceUpdateKey);
    // Zero makes the service ask the server whatever the age of its last answer.
    const double expiration =
        forced || TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()
            ? 0
            : kExpirationSeconds;
    configLog().debug("Remote Config fetch started with expirationDuration " +
                      Value(expiration).description());
    // The completion holds the instance weakly: if it is gone by the time the service answers, the
    // answer is ignored.
    remoteConfig().fetchWithExpirationDuration(
        expiration, [weak = weak_from_this(), forced](services::RemoteConfigFetchStatus status,
                                                      std::optional<foundation::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            configLog().debug("Remote Config fetch completed");
            if (error) configLog().debug("Remote Config Error " + error->description());
            switch (status) {
                case services::RemoteConfigFetchStatus::NoFetchYet:
                    configLog().debug("Remote Config status 'has never been fetched'.");
                    break;
                case services::RemoteConfigFetchStatus::Success:
                    configLog().debug("Remote Config status 'fetch succeeded'.");
                    configLog().debug("Remote Config activate");
                    // Only a successful fetch is activated. After the other results the settings
                    // stay as the last mirror left them.
                    self->activateAfterFetch(forced);
                    break;
                case services::RemoteConfigFetchStatus::Failure:
                    configLog().debug("Remote Config status 'fetch failed'.");
                    break;
                case services::RemoteConfigFetchStatus::Throttled:
                    configLog().debug("Remote Config status 'fetch was throttled'.");
                    break;
            }
            // Reached after each status, so real-time updates are listened for even if this fetch
            // failed or was throttled.
            self->registerRealtimeListener();
        });
}

void RemoteConfigIngest::activateAfterFetch(bool forced) {
    remoteConfig().activateWithCompletion(
        [this, forced](bool changed, std::optional<foundation::Error> error) {
            configLog().debug("Remote Config activated!");
            if (error) {
                configLog().debug("Remote Config activation error " + error->description());
                return;
            }
            // Read together with the imprint address below to tell whether the settings were ever
            // filled. A missing or non-numeric count is treated like a first start.
            const Value starts = defaults().objectForKey("TNRNumberOfAppStartsForThisVersion");
            const auto imprint = defaults().stringForKey("TNRLegalAndImprintURL");
            // Unchanged values are normally not mirrored again. With 5 starts, a stored imprint
            // address, no force and no debug run, changed == false ends here; with 1 start the
            // same answer is applied.
            const bool apply = TNRAnalyticsHelper::sharedInstance().isDebugRun() || changed ||
                               !starts.isNumber() || starts.integerValue() < 2 || !imprint ||
                               imprint->empty() || forced;
            if (!apply) {
                configLog().debug("Remote Config unchanged");
                return;
            }
            applyFromFetch();
        });
}

void RemoteConfigIngest::applyFromFetch() {
    configLog().debug("Remote Config changed");
    // Run in this order once the current work of the main loop is done: the onboarding
    // configuration is applied on main (where its screens read it) before the flow is shown.
    foundation::RunLoop::main().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        configLog().debug("Save Onboarding");
        self->saveOnboardingConfig(
            self->remoteConfig().configValueForKey("onboarding").JSONValue());
        configLog().debug("Onboarding saved");
    });
    // A step of its own behind the one above, so the configuration is already kept and announced
    // when the layer opens.
    foundation::RunLoop::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showOnboarding();
    });
    // Consent is asked for after the mirror, because saveRemoteConfig() writes the new
    // TNRCmpActive value first.
    foundation::RunLoop::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->saveRemoteConfig();
            self->requestConsentIfCmpActive();
        }
    });
}

void RemoteConfigIngest::registerRealtimeListener() {
    // Each completed fetch comes through here, and this check keeps it to one listener per
    // instance.
    if (listener_) return;
    std::weak_ptr<RemoteConfigIngest> weak = weak_from_this();
    listener_ = std::make_unique<services::RemoteConfigListenerRegistration>(
        remoteConfig().addOnConfigUpdateListener([weak](const services::RemoteConfigUpdate* update,
                                                        std::optional<foundation::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            // An error reports no update, so nothing is activated and the listener stays
            // registered for later calls.
            if (error) {
                configLog().debug("Error listening for (real time) config updates " +
                                  error->description());
                return;
            }
            std::string keys;
            if (update)
                for (const auto& k : update->updatedKeys) keys += (keys.empty() ? "" : ", ") + k;
            configLog().debug("Updated keys (real time): " + keys);
            // New values become readable only once they are activated, so the mirror waits for the
            // completion. Whether activation changed anything is ignored here, unlike after a
            // fetch.
            self->remoteConfig().activateWithCompletion(
                [weak](bool, std::optional<foundation::Error> activateError) {
                    if (activateError)
                        configLog().debug("Activate error " + activateError->description());
                    // Moved to the main loop because the onboarding configuration is applied
                    // there. The instance is locked again, since it may have gone in between.
                    foundation::RunLoop::main().async([weak] {
                        auto self = weak.lock();
                        if (!self) return;
                        configLog().debug("Remote Config changed (real time)");
                        self->saveOnboardingConfig(
                            self->remoteConfig().configValueForKey("onboarding").JSONValue());
                        // The onboarding layer is not shown from here: a real-time update may
                        // arrive in the middle of a session.
                        self->saveRemoteConfig();
                    });
                });
        }));
}

// --- the mirror ---

void RemoteConfigIngest::saveRemoteConfig() {
    speakFeedback("Saving Remote Config");

    // The old value has to be read before the new one overwrites it, because the choice below
    // rests on the change from one to the other. Off to on asks for consent, on to off stops it,
    // and no change is only logged.
    const bool oldCmp = defaults().boolForKey("TNRCmpActive");
    const bool newCmp = remoteConfig().configValueForKey("cmp_active").boolValue();
    defaults().setBool(newCmp, "TNRCmpActive");
    if (newCmp && !oldCmp) {
        cmpLog().debug("Config: CMP consent should switch on according to Remote Config");
        // While the tracking permission alert is up, no consent request is made from here, so the
        // two do not compete for the screen.
        if (!trackingPermissionAlertIsActive()) requestConsentIfCmpActive();
    } else if (oldCmp && !newCmp) {
        cmpLog().debug("Config: CMP consent should switch off according to Remote Config");
        stopCmp();
    } else {
        cmpLog().debug(std::string("Config: CMP consent should stay ") + (newCmp ? "on" : "off") +
                       " according to Remote Config");
    }

    // Runs on each call, whatever happened to the consent setting.
    mirrorKeys();
}

void RemoteConfigIngest::mirrorKeys() {
    auto& config = remoteConfig();
    // Writes one row of the tables. Each return leaves only this key, so a refused value does not
    // stop the ones after it.
    auto write = [&](const Mirrored& m) {
        const auto value = config.configValueForKey(m.remoteKey);
        // A key the service does not know has no value object: skipped.
        if (value.source() == RemoteConfigSource::Static) return;
        switch (m.kind) {
            case Kind::Bool:
                defaults().setBool(value.boolValue(), m.defaultsKey);
                apiLog().debug(std::string("Config: ") + m.logName + " " +
                               (value.boolValue() ? "YES" : "NO"));
                return;
            case Kind::String:
                defaults().setObject(Value(value.stringValue()), m.defaultsKey);
                apiLog().debug(std::string("Config: ") + m.logName + " " + value.stringValue());
                return;
            case Kind::Json:
                // Empty text leaves the setting as it was; it does not clear a list that was
                // mirrored earlier.
                if (value.stringValue().empty()) {
                    std::string name = m.logName;
                    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
                    apiLog().debug("No " + name + " received?");
                    return;
                }
                defaults().setObject(value.JSONValue(), m.defaultsKey);
                apiLog().debug(std::string("Config: ") + m.logName + " " +
                               value.JSONValue().description());
                return;
            case Kind::Number: {
                // Numbers are parsed from the text instead of being taken from the service's own
                // conversion, so that malformed text can be told apart from a real 0.
                const auto parsed = decimalNumber(value.stringValue());
                if (!numberInRange(m, value.stringValue(), parsed)) {
                    // The key's default: the registered one or the reader's; a seeded
                    // value is seeded by a later valid configuration.
                    if (m.rule == Rule::Always) defaults().removeObjectForKey(m.defaultsKey);
                    return;
                }
                const double raw = *parsed;
                Value number = numberObject(raw);
                if (m.rule != Rule::Always) {
                    // Any stored value blocks seeding, even 0. Checking for null rather than for
                    // zero keeps a counter that has reached 0 from being filled up again.
                    if (!defaults().objectForKey(m.defaultsKey).isNull()) return;
                    if (m.rule == Rule::SeededMinutes)
                        number = Value(static_cast<long long>(raw) * 60);
                }
                defaults().setObject(number, m.defaultsKey);
                apiLog().debug(std::string("Config: ") + m.logName + " " + number.description());
                return;
            }
        }
    };
    for (const auto& m : kHeadKeys) write(m);
    // Comes before the other lists, so its saves take the earliest places in the chain.
    mirrorDiscoverLists();
    saveHighlights(stringFor("highlights"));
    savePlaylists(stringFor("playlists"));
    saveAdfreeRadios(stringFor("adfree_stations"));
    savePodcastTeaser(stringFor("teaser_carousel"));
    saveShortlists(stringFor("shortlists"));
    saveSearchFilterLanguages(stringFor("search_filter_languages"));
    for (const auto& m : kTailKeys) write(m);
    // Posted once the lists above are stored.
    storeInBackground([](EntityManager& manager, std::function<void()> done) {
        // Sent from inside the chain, so observers that read the store find the background list
        // saves of this mirror finished.
        manager.enqueueNotificationCoalescedOnName(kRemoteConfigChangedNotification);
        done();
    });
}

void RemoteConfigIngest::mirrorDiscoverLists() {
    struct List {
        const char* remoteKey;
        const char* rememberedKey;
        const char* flagKey;
        unsigned stationType;
    };
    // The station type, 0 for radio and 1 for podcasts, picks both the saver and the kind of
    // recommendations fetched when the service sends no list.
    const List lists[] = {
        {"station_discover_selection_default", "TNRCurrentLocalFirebaseInterestRadioLists",
         "TNRDynamicGroupStationRecommendationsAreSearchResults", 0},
        {"podcast_discover_selection_default", "TNRCurrentLocalFirebaseInterestPodcastLists",
         "TNRDynamicGroupPodcastRecommendationsAreSearchResults", 1},
    };
    // The lists built from the listener's chosen interests stay theirs.
    if (interestsWereChosen()) {
        apiLog().debug("Config: discover lists kept, interests were chosen");
        return;
    }
    for (const auto& list : lists) {
        // The remembered text is dropped first, so the saver's comparison finds nothing to match
        // and the lists are stored again even if the service sends the same ones.
        defaults().removeObjectForKey(list.rememberedKey);
        const auto value = remoteConfig().configValueForKey(list.remoteKey);
        const Value json = value.JSONValue();
        // Only an array with entries counts as a selection. An empty array, an object or missing
        // JSON leads to the backend's recommendations instead.
        if (json.isArray() && json.count() > 0) {
            // Set before the save is queued, so the flag may already be true while the list still
            // waits for its turn in the background.
            defaults().setBool(true, list.flagKey);
            if (list.stationType == 0)
                saveInterestRadioLists(value.stringValue());
            else
                saveInterestPodcastLists(value.stringValue());
        } else {
            defaults().setBool(false, list.flagKey);
            // The throttle dates must go before the fetch, because a recent successful request
            // would otherwise hold it back. This clears them for all URLs, not just for the
            // recommendations.
            RadioRestAPI::sharedInstance().resetThrottlingForAllURLs();
            RadioRestAPI::sharedInstance().fetchRecommendedStationListsForStationType(
                list.stationType);
        }
    }
}

// --- list savers ---

void RemoteConfigIngest::saveInterestRadioLists(std::string_view raw) {
    // Compares the raw text, so a change in spacing alone counts as a new list. A setting that
    // does not exist differs from any text, even from an empty one.
    if (defaults().stringForKey("TNRCurrentLocalFirebaseInterestRadioLists") == std::string(raw)) {
        apiLog().debug(
            "Firebase RemoteConfig: currentLocalFirebaseInterestRadioLists are the same as "
            "fetched ones");
        return;
    }
    defaults().setObject(Value(raw), "TNRCurrentLocalFirebaseInterestRadioLists");
    // The list is read from the service under its key and not parsed from raw; raw serves the
    // comparison only.
    const Value json =
        remoteConfig().configValueForKey("station_discover_selection_default").JSONValue();
    apiLog().debug("radioListsJSON = " + json.description());
    // The JSON is captured by value because the save runs later, after this method has returned.
    storeInBackground([json](EntityManager& manager, std::function<void()> done) {
        manager.saveInterestRadioLists(json, std::move(done));
    });
}

void RemoteConfigIngest::saveInterestPodcastLists(std::string_view raw) {
    // Works like the radio list saver, with its own remembered text, so a change in one list does
    // not cause the other to be saved.
    if (defaults().stringForKey("TNRCurrentLocalFirebaseInterestPodcastLists") ==
        std::string(raw)) {
        apiLog().debug(
            "Firebase RemoteConfig: currentLocalFirebaseInterestPodcastLists are the same as "
            "fetched ones");
        return;
    }
    defaults().setObject(Value(raw), "TNRCurrentLocalFirebaseInterestPodcastLists");
    const Value json =
        remoteConfig().configValueForKey("podcast_discover_selection_default").JSONValue();
    apiLog().debug("podcastListsJSON = " + json.description());
    storeInBackground([json](EntityManager& manager, std::function<void()> done) {
        manager.saveInterestPodcastLists(json, std::move(done));
    });
}

void RemoteConfigIngest::saveHighlights(std::string_view raw) {
    if (defaults().stringForKey("TNRCurrentLocalFirebaseHighlights") == std::string(raw)) {
        apiLog().debug(
            "Firebase RemoteConfig: currentLocalFirebaseHighlights are the same as fetched ones");
        return;
    }
    defaults().setObject(Value(raw), "TNRCurrentLocalFirebaseHighlights");
    // The empty text has been remembered by now, but nothing is handed to the store: highlights
    // saved earlier stay there.
    if (raw.empty()) {
        apiLog().debug("No highlights received?");
        return;
    }
    // Text that does not parse becomes a null value, and that is what the save receives.
    const Value json = parseJSON(raw);
    apiLog().debug("highlights = " + json.description());
    storeInBackground([json](EntityManager& manager, std::function<void()> done) {
        manager.saveHighlightStations(json, std::move(done));
    });
}

void RemoteConfigIngest::savePlaylists(std::string_view raw) {
    // The same text is not enough to skip here. The playlists must also be in the store, so a
    // store that has lost them is filled again from the unchanged configuration.
    if (defaults().stringForKey("currentLocalFirebasePlaylists") == std::string(raw)) {
        apiLog().debug(
            "Firebase RemoteConfig: currentLocalFirebasePlaylists are the same as fetched ones");
        const std::size_t count = EntityManager::sharedInstance().podcastPlaylistsCount();
        apiLog().debug("Firebase RemoteConfig: Number of playlists on device: " +
                       std::to_string(count));
        // With a count of 0 the code falls through and saves, although the text matches.
        if (count > 0) {
            apiLog().debug(
                "Firebase RemoteConfig: playlists the same and are available on device, "
                "skipping save");
            return;
        }
    }
    defaults().setObject(Value(raw), "currentLocalFirebasePlaylists");
    if (raw.empty()) {
        apiLog().debug("No playlists received?");
        return;
    }
    const Value json = parseJSON(raw);
    apiLog().debug("playlists = " + json.description());
    storeInBackground([json](EntityManager& manager, std::function<void()> done) {
        manager.savePlaylists(json, std::string("Remote Config"), std::move(done));
    });
}

void RemoteConfigIngest::saveAdfreeRadios(std::string_view raw) {
    // Unlike the highlights, an empty value clears the stored setting and tells the observers. No
    // earlier text is remembered, so a list that is not empty is saved on each mirror.
    if (raw.empty()) {
        apiLog().debug("No adfreeRadios received?");
        defaults().removeObjectForKey("AdfreeRadios");
        EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("AddfreeRadiosUpdated");
        return;
    }
    const Value json = parseJSON(raw);
    apiLog().debug("adfreeRadios = " + json.description());
    storeInBackground([json](EntityManager& manager, std::function<void()> done) {
        manager.saveAdfreeRadios(json, std::move(done));
    });
}

void RemoteConfigIngest::savePodcastTeaser(std::string_view raw) {
    // An empty teaser removes the stored one and notifies at once, without waiting for the chain.
    if (raw.empty()) {
        apiLog().debug("No podcastTeaser received?");
        defaults().removeObjectForKey("PodcastTeaser");
        EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("PodcastTeaserUpdated");
        return;
    }
    const Value json = parseJSON(raw);
    apiLog().debug("podcastTeaser = " + json.description());
    // Called directly on the calling thread, not through storeInBackground(), so it has no fixed
    // order against the queued list saves.
    EntityManager::sharedInstance().savePodcastTeaser(json);
}

void RemoteConfigIngest::saveShortlists(std::string_view raw) {
    // Unchanged shortlists are skipped without asking the store, in contrast to the playlists
    // above.
    if (defaults().stringForKey("currentLocalFirebaseShortlists") == std::string(raw)) {
        apiLog().debug(
            "Firebase RemoteConfig: currentLocalFirebaseShortlists are the same as fetched ones");
        return;
    }
    defaults().setObject(Value(raw), "currentLocalFirebaseShortlists");
    if (raw.empty()) {
        apiLog().debug("No shortlists received?");
        return;
    }
    const Value json = parseJSON(raw);
    apiLog().debug("shortlists = " + json.description());
    // Also a direct call. It runs before this method returns and takes no place in the chain.
    EntityManager::sharedInstance().saveShortlistStations(json);
}

void RemoteConfigIngest::saveSearchFilterLanguages(std::string_view raw) {
    if (raw.empty()) {
        apiLog().debug("No searchFilterLanguages received?");
        return;
    }
    const Value json = parseJSON(raw);
    // Both unparsable text and a single object end here, so the setting keeps its last good array.
    if (!json.isArray()) {
        apiLog().debug("Not an array for searchFilterLanguages received?");
        return;
    }
    defaults().setObject(json, "SearchFilterLanguages");
    apiLog().debug("searchFilterLanguages = " + json.description());
}

// --- onboarding ---

void RemoteConfigIngest::showOnboarding() {
    // Nothing is shown on top of a screen that is already presented. The call simply ends; the
    // next applied fetch tries again.
    if (isPresentingViewController()) return;
    // All three must fit: a first-time user, onboarding enabled and not yet done. The mirror step
    // comes after this one, so the flags are read as they stood before it.
    if (!defaults().boolForKey("TNRFirstTimeUser") ||
        !defaults().boolForKey("TNROnboardingEnabled") ||
        defaults().boolForKey("TNROnboardingDone"))
        return;
    speakFeedback("Onboarding is shown");
    showOnboardingLayer();
}

namespace {

RemoteConfigIngest::OnboardingHandlers& onboardingHandlers() {
    // One set of handlers for the whole process, created on first use. It does not belong to an
    // instance, so replacing the shared instance in a test leaves the handlers in place.
    static RemoteConfigIngest::OnboardingHandlers handlers;
    return handlers;
}

}  // namespace

void RemoteConfigIngest::setOnboardingHandlers(OnboardingHandlers handlers) {
    // Replaces both handlers together; one left empty in the argument is empty afterwards.
    onboardingHandlers() = std::move(handlers);
}

void RemoteConfigIngest::saveOnboardingConfig(const Value& onboarding) {
    // Kept before the handler is called, so that the handler can read it through
    // lastOnboardingConfig(). Without an installed handler the value is still kept, and the error
    // is logged.
    onboardingConfig_ = onboarding;
    if (const auto& received = onboardingHandlers().configurationReceived)
        received();
    else
        configLog().error("Onboarding configuration received, but no onboarding is installed");
}

bool RemoteConfigIngest::isPresentingViewController() {
    auto tabBar = TNRAppDelegate::sharedInstance().tabBarController();
    // Without a tab bar the answer is false, so showOnboarding() may go on to
    // showOnboardingLayer(), which checks for the tab bar itself.
    return tabBar && tabBar->presentedViewController() != nullptr;
}

void RemoteConfigIngest::showOnboardingLayer() {
    auto tabBar = TNRAppDelegate::sharedInstance().tabBarController();
    // The layer needs the tab bar as its host. Before that exists the call is only logged, and no
    // retry is scheduled here.
    if (!tabBar) {
        configLog().debug("showOnboardingLayerOnTabVC: no tab bar yet");
        return;
    }
    if (const auto& show = onboardingHandlers().showLayer)
        show(*tabBar);
    else
        configLog().error("Onboarding to show, but no onboarding is installed");
}

bool RemoteConfigIngest::trackingPermissionAlertIsActive() {
    // Asked at the moment of the decision and not cached, because the alert can open or close
    // between two mirrors.
    return TNRTrackingPermission::sharedInstance().trackingPermissionAlertIsActive();
}

void RemoteConfigIngest::requestConsentIfCmpActive() {
    // Forwards without checking the flag here; callers write TNRCmpActive before they come to this
    // point.
    TNRAnalyticsHelper::sharedInstance().requestConsentIfCmpActive();
}

void RemoteConfigIngest::stopCmp() {
    // The tab bar carries out the stop. If there is none yet, only a log line is written, while
    // TNRCmpActive has already been set to false by the caller.
    if (auto tabBar = TNRAppDelegate::sharedInstance().tabBarController())
        tabBar->stopCmp();
    else
        cmpLog().debug("stopCmp: no tab bar yet");
}

}  // namespace tunora
