// Audience measurement: a session per client generation at launch, a view event per screen
// and an audio event per stream start, newer client first, in report order on ivwQueue.
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsHelperState.h"
#include "services/AudienceSession.h"

namespace tunora {
namespace {

using foundation::Value;
using services::AudienceEvent;
using services::AudienceGeneration;
using services::AudienceSession;

bool prefersGerman() {
    // Only the first preferred language counts, and only its beginning: "de-AT" matches, "en-DE"
    // does not. An empty list counts as not German.
    const auto languages = foundation::Locale::preferredLanguages();
    return !languages.empty() && languages.front().rfind("de", 0) == 0;
}

// The publisher's offer at the measurement service (a setting; the development offer
// otherwise).
std::string offerIdentifier() {
    // A setting that exists but is empty is treated like a missing one, so both sessions start
    // with a non-empty offer.
    auto stored = foundation::UserDefaults::standardUserDefaults().stringForKey("TNRIvwOffer");
    return stored && !stored->empty() ? *stored : std::string("tunora");
}

}  // namespace

// Separates "not answered yet" from "refused", which a plain bool read can't do. Without an active
// consent platform there is no question to wait for, so the answer counts as known.
bool TNRAnalyticsHelper::consentAnswerKnown() {
    return !cmpActive() ||
           !foundation::UserDefaults::standardUserDefaults().objectForKey("CmpAllowsIvw").isNull();
}

namespace {

bool ivwAllowed(TNRAnalyticsHelper& hub) {
    return !hub.cmpActive() ||
           foundation::UserDefaults::standardUserDefaults().boolForKey("CmpAllowsIvw");
}

}  // namespace

// Starts both client generations or neither. Events may already have been logged to the unstarted
// sessions while the answer was open; see applyIVWConsent() for what becomes of them.
void TNRAnalyticsHelper::configureIVW() {
    if (!consentAnswerKnown() || !ivwAllowed(*this)) {
        statsLog().debug("IVWTracking: sessions wait for consent");
        return;
    }
    AudienceSession::defaultSession(AudienceGeneration::Legacy).start(offerIdentifier(), 1);
    configureIVWNewGeneration();
}

// Settles the open state once an answer exists: permission starts the sessions, refusal discards
// what was logged to them while they were waiting. Before an answer it does nothing, so waiting
// events stay put.
void TNRAnalyticsHelper::applyIVWConsent() {
    if (!consentAnswerKnown()) return;
    if (ivwAllowed(*this)) {
        // Checking the newer generation is enough, because configureIVW() starts it last, after
        // the legacy one. Repeated calls with consent therefore don't start the sessions twice.
        if (!AudienceSession::defaultSession(AudienceGeneration::NextGen).isStarted())
            configureIVW();
        return;
    }
    for (auto generation : {AudienceGeneration::NextGen, AudienceGeneration::Legacy}) {
        auto& session = AudienceSession::defaultSession(generation);
        // Only sessions that were never started are emptied here. New events after a refusal are
        // stopped earlier, in the two push methods.
        if (!session.isStarted()) session.discardLoggedEvents();
    }
}

void TNRAnalyticsHelper::configureIVWNewGeneration() {
    services::AudienceSessionConfiguration configuration;
    configuration.offerIdentifier = offerIdentifier();
    if (auto url = foundation::UserDefaults::standardUserDefaults().stringForKey("TNRIvwBaseURL"))
        configuration.baseURL = *url;
    AudienceSession::defaultSession(AudienceGeneration::NextGen).start(configuration);
}

void TNRAnalyticsHelper::logIVWForScreen(std::optional<std::string> name) {
    pushToIVWIfPermittedViewAppearedEventWithCategory(name.value_or(""));
}

// Built once and then reused, so the language chosen at the first call holds for the life of the
// state, even if the device language changes later. The lock covers both the build and the copy
// returned, which lets ivwQueue and other threads call this together.
Value TNRAnalyticsHelper::ivwAnalyticsMappings() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->ivwMappings) {
        const bool german = prefersGerman();
        const Value screen(german ? "__01_dbrsmaften_radio-ios" : "__01_abrsmaften_radio-ios");
        const Value settings(german ? "__01_dbrsmaftuk_radio-ios" : "__01_abrsmaftuk_radio-ios");
        Value mappings = Value::dictionary();
        // Screens listed here share one code, except "settings", which has its own. A new screen
        // must be added to this list to be mapped; otherwise its bare name is reported as the
        // category.
        for (const char* name : {"radio_discover",
                                 "podcast_discover",
                                 "full_list",
                                 "home",
                                 "radio_my",
                                 "podcast_my",
                                 "full_list_favorite_podcast",
                                 "podcast_user_playlist",
                                 "podcast_downloads_level1",
                                 "podcast_downloads",
                                 "settings",
                                 "sleeptimer",
                                 "alarm",
                                 "station_detail",
                                 "podcast_detail",
                                 "episode_detail",
                                 "full_screen_player",
                                 "search_recommendation",
                                 "search_all",
                                 "search_station",
                                 "search_song",
                                 "search_podcast",
                                 "search_episode"})
            mappings.set(name, std::string_view(name) == "settings" ? settings : screen);
        state_->ivwMappings = std::move(mappings);
    }
    return *state_->ivwMappings;
}

void TNRAnalyticsHelper::pushToIVWIfPermittedViewAppearedEventWithCategory(
    std::optional<std::string> name) {
    // Only a known refusal drops the event. While the answer is open the event still goes to the
    // sessions, where applyIVWConsent() later starts them or discards it. Testing ivwAllowed()
    // alone would lose views shown before the user has answered.
    if (consentAnswerKnown() && !ivwAllowed(*this)) return;
    ivwQueue().addOperation([this, name = name.value_or("")] {
        const Value mapped = ivwAnalyticsMappings()[name];
        // An unmapped name is its own category: "home" becomes the shared screen code, while a
        // name such as "foo" is reported as "foo".
        const std::string category = mapped.isString() ? mapped.string() : name;
        // Both generations are served within one queue operation, so the pair stays together and
        // the newer client comes first.
        AudienceSession::defaultSession(AudienceGeneration::NextGen)
            .logEvent(AudienceEvent::viewAppeared(category));
        statsLog().debug("IVWTracking: appeared " + category);
        logTrackedIVW("NEXTGEN", category, "NextGenViewEventTypeAppeared");
        AudienceSession::defaultSession(AudienceGeneration::Legacy)
            .logEvent(AudienceEvent::viewAppeared(category));
        statsLog().debug("IVWTracking: appeared " + category);
        logTrackedIVW("LEGACY", category, "LegacyViewEventTypeAppeared");
    });
}

void TNRAnalyticsHelper::pushToIVWIfPermittedAudioPlayEvent() {
    // The code is settled before the consent check, so the first call fixes the language even if
    // its event is then dropped. call_once also makes the later unlocked read of audioCode sound,
    // since every caller passes through it first.
    std::call_once(state_->audioCodeOnce, [this] {
        state_->audioCode =
            prefersGerman() ? "__01_darsmaften_radio-ios" : "__01_aarsmaften_radio-ios";
    });
    if (consentAnswerKnown() && !ivwAllowed(*this)) return;
    // The code is copied into the operation, so the queued work doesn't read the shared state.
    ivwQueue().addOperation([this, code = state_->audioCode] {
        AudienceSession::defaultSession(AudienceGeneration::NextGen)
            .logEvent(AudienceEvent::audioPlay(code));
        logTrackedIVW("NEXTGEN", code, "NextGenAudioEventTypePlay");
        AudienceSession::defaultSession(AudienceGeneration::Legacy)
            .logEvent(AudienceEvent::audioPlay(code));
        logTrackedIVW("LEGACY", code, "LegacyAudioEventTypePlay");
    });
}

}  // namespace tunora
