// The analytics vocabulary: what each report sends through the gate.
#include <algorithm>
#include <cctype>

#include "measurement/ModuleTracker.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRAnalyticsHelperState.h"

namespace tunora {
namespace {

using foundation::Value;

// Turns what the listener does (playing, pausing, saving, searching, tapping, casting) into named
// events with a parameter dictionary, and passes each to logEventWithName, the common exit. The
// module, screen, stream and episode are read from the hub's current state when a report is made,
// so that state must be up to date before the call. Missing ids go out as "?", while a missing
// search term drops the report. Module reports first pass through trackingNameForModuleListType,
// and without a name no event is sent. debugSpeakEvent works from the finished event: it picks
// words by event name and parameters and speaks them.
Value text(std::string_view s) { return Value(s); }

// The same two words serve as the stream_type of starts, pauses, bookmarks, subscriptions and
// module events. Share and setting reports use playableKind instead, because they can also concern
// an episode.
const char* streamType(bool isPodcast) { return isPodcast ? "podcast" : "station"; }
const char* actionType(bool isAdded) { return isAdded ? "add" : "remove"; }
const char* streamStatus(bool isPlayingDownload) {
    return isPlayingDownload ? "offline" : "online";
}

// The playable kind of share and setting reports: 1 station, 2 podcast, else episode.
const char* playableKind(long long type) {
    // A further kind of playable would be reported as "episode" until it has its own line here.
    if (type == 1) return "station";
    if (type == 2) return "podcast";
    return "episode";
}

// Bookmark and subscribe reports: the module, the playable and the action.
Value itemActionParameters(const std::string& module, bool isPodcast,
                           const std::optional<std::string>& id, bool isAdded) {
    // For a podcast, stream_id is the podcast's own id here, whereas in audio start and pause
    // events it is the episode's. An added podcast "p1" in module "top" gives module_id "top",
    // stream_type "podcast", stream_id "p1", action_type "add".
    return Value::dictionary({
        {"module_id", text(module)},
        {"stream_type", text(streamType(isPodcast))},
        {"stream_id", orQuestionMark(id)},
        {"action_type", text(actionType(isAdded))},
    });
}

}  // namespace

// One start sends two events, a specific one and the general "audiostart", and then informs the
// Adjust, IVW and push provider reporting. isPlayingDownload changes nothing but stream_status, so
// a downloaded episode goes through the same steps as a streamed one.
void TNRAnalyticsHelper::logStreamStartForStationId(std::optional<std::string> stationId,
                                                    bool isPodcast, bool isPlayingDownload) {
    // Read once, so that both events below name the same episode even if playback moves on in
    // between. The stationId argument holds the podcast's id when isPodcast is set.
    const auto episodeId = currentEpisodeId();
    // Google Analytics counts an event logged in the background towards the session only when it
    // carries extend_session, and audio often starts or pauses with the app out of sight.
    auto first = Value::dictionary({{"extend_session", Value(true)}});
    // A podcast "p1" without a known episode gives podcast_id "p1" and episode_id "?". A station
    // "s1" gives station_id "s1" and no episode key.
    first.set(isPodcast ? "podcast_id" : "station_id", orQuestionMark(stationId));
    if (isPodcast) first.set("episode_id", orQuestionMark(episodeId));
    logEventWithName(isPodcast ? "audiostart_podcast" : "audiostart_station", first);

    // Here stream_id is the episode for a podcast, so the podcast's own id appears just in the
    // specific event above.
    logAudioStartWithParameters(Value::dictionary({
        {"extend_session", Value(true)},
        {"module_id", text(usedAnalyticsModule())},
        {"stream_type", text(streamType(isPodcast))},
        {"stream_url", text(currentStreamURL())},
        {"stream_id", isPodcast ? orQuestionMark(episodeId) : orQuestionMark(stationId)},
        {"stream_status", text(streamStatus(isPlayingDownload))},
    }));

    // The general Adjust event goes out for both kinds, followed by exactly one of the two
    // specific ones.
    trackAdjustEventAudioStart();
    if (isPodcast)
        trackAdjustEventAudioStartPodcast();
    else
        trackAdjustEventAudioStartStation();
    pushToIVWIfPermittedAudioPlayEvent();
    sendPushProviderListenEvent(isPodcast);
}

// A pause is a single event for both kinds, told apart by stream_type. Unlike the start it carries
// the screen, the duration and the progress, and triggers no Adjust, IVW or push provider report.
void TNRAnalyticsHelper::logStreamPauseForStationId(std::optional<std::string> stationId,
                                                    bool isPodcast, bool isPlayingDownload,
                                                    unsigned long long duration,
                                                    long long progress) {
    const auto episodeId = currentEpisodeId();
    // Duration and progress are passed on in the caller's unit. The unsigned duration is cast to
    // the signed type that progress already has, so both reach the report as the same kind of
    // number.
    logEventWithName(
        "audiopause",
        Value::dictionary({
            {"screen_name", text(usedAnalyticsScreen())},
            {"extend_session", Value(true)},
            {"module_id", text(usedAnalyticsModule())},
            {"stream_type", text(streamType(isPodcast))},
            {"stream_url", text(currentStreamURL())},
            {"stream_id", isPodcast ? orQuestionMark(episodeId) : orQuestionMark(stationId)},
            {"stream_status", text(streamStatus(isPlayingDownload))},
            {"stream_duration", Value(static_cast<long long>(duration))},
            {"stream_progress", Value(progress)},
        }));
}

// Sends the dictionary exactly as given, so the caller has to fill in the "?" for missing values
// itself, as logStreamStartForStationId does.
void TNRAnalyticsHelper::logAudioStartWithParameters(const Value& parameters) {
    logEventWithName("audiostart", parameters);
}

// debugSpeakEvent compares with this exact event name, so the two strings must change together.
void TNRAnalyticsHelper::logAudioErrorWithParameters(const Value& parameters) {
    logEventWithName("audioerror", parameters);
}

// The stream type is fixed to "podcast" although the id is an episode's, which matches how audio
// start reports an episode.
void TNRAnalyticsHelper::logUserPlaylistForEpisodeId(std::optional<std::string> episodeId,
                                                     bool isAdded) {
    logEventWithName("userplaylist", Value::dictionary({
                                         {"module_id", text(usedAnalyticsModule())},
                                         {"stream_type", text("podcast")},
                                         {"stream_id", orQuestionMark(episodeId)},
                                         {"action_type", text(actionType(isAdded))},
                                     }));
}

// Differs from logSubscribePushForStationId in the event name alone; both take their parameters
// from itemActionParameters, so a change there reaches both events.
void TNRAnalyticsHelper::logBookmarkForStationId(std::optional<std::string> stationId,
                                                 bool isPodcast, bool isAdded) {
    logEventWithName("bookmark",
                     itemActionParameters(usedAnalyticsModule(), isPodcast, stationId, isAdded));
}

void TNRAnalyticsHelper::logSubscribePushForStationId(std::optional<std::string> stationId,
                                                      bool isPodcast, bool isAdded) {
    logEventWithName("subscribe",
                     itemActionParameters(usedAnalyticsModule(), isPodcast, stationId, isAdded));
}

// The flag passed on has no influence on the event, so both overloads report the same thing.
void TNRAnalyticsHelper::logDownloadForEpisodeId(std::string_view episodeId, bool isAdded) {
    logDownloadForEpisodeId(episodeId, isAdded, false);
}

void TNRAnalyticsHelper::logDownloadForEpisodeId(std::string_view episodeId, bool isAdded,
                                                 bool /*isManual: not sent*/) {
    // Queued instead of sent on the calling thread. The id is copied into a string because the
    // view's characters may be gone when the operation runs. The block holds a plain this, so the
    // hub has to outlive whatever is still queued.
    firebaseQueue().addOperation([this, id = std::string(episodeId), isAdded] {
        // The id is no optional here, so an empty one stands for a missing one and is replaced by
        // the same "?" that orQuestionMark gives elsewhere.
        logEventWithName("download",
                         Value::dictionary({{"stream_id", text(id.empty() ? "?" : id)},
                                            {"action_type", text(actionType(isAdded))}}));
    });
}

// The two values are independent: a tap with neither of them known is still reported, with "?" for
// both.
void TNRAnalyticsHelper::logActionOnSponsoredItemId(std::optional<std::string> itemId,
                                                    std::optional<std::string> contentType) {
    logEventWithName("sponsored_tap",
                     Value::dictionary({{"content_id", orQuestionMark(itemId)},
                                        {"content_type", orQuestionMark(contentType)}}));
}

// The numeric parameter hides the helper function streamType inside this method; the number is
// translated by playableKind. Type 2 with id "p1" gives stream_type "podcast", stream_id "p1".
void TNRAnalyticsHelper::logShareForStreamId(std::optional<std::string> streamId,
                                             long long streamType) {
    logEventWithName("share", Value::dictionary({{"stream_type", text(playableKind(streamType))},
                                                 {"stream_id", orQuestionMark(streamId)}}));
}

// Any of the three texts may be missing without stopping the report; each is replaced by "?" on
// its own.
void TNRAnalyticsHelper::logSettingForStreamId(std::optional<std::string> streamId,
                                               long long streamType,
                                               std::optional<std::string> settingName,
                                               std::optional<std::string> settingValue) {
    logEventWithName("setting", Value::dictionary({
                                    {"stream_type", text(playableKind(streamType))},
                                    {"stream_id", orQuestionMark(streamId)},
                                    {"setting_name", orQuestionMark(settingName)},
                                    {"setting_value", orQuestionMark(settingValue)},
                                }));
}

// Shares the event name "setting" with the longer report, but leaves out the stream and value keys
// altogether instead of sending "?" for them.
void TNRAnalyticsHelper::logSettingName(std::optional<std::string> settingName) {
    logEventWithName("setting", Value::dictionary({{"setting_name", orQuestionMark(settingName)}}));
}

void TNRAnalyticsHelper::logTapButtonName(std::optional<std::string> buttonName) {
    logEventWithName("tap_button",
                     Value::dictionary({{"button_name", orQuestionMark(buttonName)}}));
}

// The user action and the screen are dropped, so this overload and the short one produce identical
// events.
void TNRAnalyticsHelper::logTapButtonName(std::optional<std::string> buttonName,
                                          std::string_view /*userAction: not sent*/,
                                          std::string_view /*screenName: not sent*/) {
    logTapButtonName(std::move(buttonName));
}

// The button is named "chromecast_icon", while the connection and streaming events below name the
// device "chromecast"; a tap does not yet mean that a connection exists.
void TNRAnalyticsHelper::logTouchOnGoogleCastButton() { logTapButtonName("chromecast_icon"); }
void TNRAnalyticsHelper::logTouchOnAirPlayButton() { logTapButtonName("airplay"); }

// The event name tells the stage, connected or streaming, and cast_name tells the technology. The
// four methods here are the combinations of the two.
void TNRAnalyticsHelper::logGoogleCastConnected() {
    logEventWithName("cast_connected", Value::dictionary({{"cast_name", text("chromecast")}}));
}
void TNRAnalyticsHelper::logAirPlayConnected() {
    logEventWithName("cast_connected", Value::dictionary({{"cast_name", text("airplay")}}));
}
void TNRAnalyticsHelper::logGoogleCastStreaming() {
    logEventWithName("cast_streaming", Value::dictionary({{"cast_name", text("chromecast")}}));
}
void TNRAnalyticsHelper::logAirPlayStreaming() {
    logEventWithName("cast_streaming", Value::dictionary({{"cast_name", text("airplay")}}));
}

void TNRAnalyticsHelper::pushSearchEvent(std::optional<std::string> term,
                                         long long /*segment: not sent*/) {
    // Only an absent term is refused. The check is on the optional, not on the text, so a present
    // but empty term is still reported.
    if (!term) {
        statsLog().debug("Ignoring Firebase Event: searchTerm missing");
        return;
    }
    logEventWithName("search", Value::dictionary({{"search_term", text(*term)}}));
}

// The two optionals are treated differently: a search without a term says nothing and is dropped,
// while a missing user action is sent as "?".
void TNRAnalyticsHelper::pushSearchPositiveEventForTerm(std::optional<std::string> term,
                                                        std::optional<std::string> userAction,
                                                        std::string_view /*screen: not sent*/) {
    if (!term) {
        statsLog().debug("Ignoring Firebase Event: searchTerm missing");
        return;
    }
    logEventWithName("search_positive",
                     Value::dictionary({{"search_term", text(*term)},
                                        {"user_action", orQuestionMark(userAction)}}));
}

void TNRAnalyticsHelper::logCampaignDetailsForMedium(std::optional<std::string> medium,
                                                     std::optional<std::string> campaign,
                                                     std::optional<std::string> source,
                                                     std::optional<std::string> term,
                                                     std::optional<std::string> content) {
    // A finished in-app message calls this whether or not it carries campaign fields, so a message
    // without any of them ends here and sends nothing.
    if (!medium && !campaign && !source && !term && !content) return;
    // One present field is enough for the event, and all five keys are then sent. With just the
    // campaign "spring" set, the other four carry the fallback text and not "?", unlike the other
    // reports.
    logEventWithName("campaign_details", Value::dictionary({
                                             {"source", text(source.value_or(""))},
                                             {"campaign", text(campaign.value_or(""))},
                                             {"medium", text(medium.value_or(""))},
                                             {"term", text(term.value_or(""))},
                                             {"content", text(content.value_or(""))},
                                         }));
}

// Sent by name alone, without a parameter dictionary.
void TNRAnalyticsHelper::logPrerollPlay() { logEventWithName("preroll_play"); }

void TNRAnalyticsHelper::logPrerollKilledBy(std::optional<std::string> killedBy) {
    logEventWithName("preroll_kill", Value::dictionary({{"killed_by", orQuestionMark(killedBy)}}));
}

// --- module events ---

std::optional<std::string> TNRAnalyticsHelper::trackingNameForModuleListType(
    long long listType, long long contentType, bool isLongVersion,
    std::optional<std::string> systemName) {
    // A given system name wins over both numbers, and the switch is reached only without one.
    // Returns nothing when neither yields a name, which callers must take as "do not report".
    std::optional<std::string> name = systemName;
    if (!name) {
        switch (listType) {
            case 2:
                name = "continue_listening";
                break;
            case 3:
                name = "stations_my_favorites";
                break;
            case 4:
                name = "podcasts_my_favorites";
                break;
            case 5:
                name = "downloaded_podcasts";
                break;
            case 6:
                name = "downloaded_episodes";
                break;
            case 7:
                name = "user_playlist_episodes";
                break;
            // Three list types share one name, so the reports can't tell these banners apart.
            case 8:
            case 9:
            case 10:
                name = "sponsored_banner";
                break;
            // The capital letters here do not reach the report: the name is lowered at the end,
            // giving "stations_local".
            case 11:
                name = "STATIONS_LOCAL";
                break;
            case 12:
                name = "new_episodes_of_favorite_podcasts";
                break;
            case 13:
                name = "last_listened_episodes";
                break;
            case 14:
                name = "last_listened_stations";
                break;
            case 15:
                name = "STATIONS_TOP";
                break;
            case 16:
                name = "PODCASTS_TOP";
                break;
            case 17:
                name = "TRENDING_PODCASTS";
                break;
            case 18:
                name = "podcast_playlist";
                break;
            case 19:
                name = "podcasts_of_local_stations";
                break;
            case 20:
                name = "podcasts_of_favorite_stations";
                break;
            // "undefined" is a real name here and the event is sent, in contrast to a list type
            // without a case, which suppresses it.
            case 21:
                name = "undefined";
                break;
            // The one list type whose name depends on the content type; for the others contentType
            // is ignored.
            case 22:
                switch (contentType) {
                    case 1:
                        name = "search_result_station";
                        break;
                    case 2:
                        name = "search_result_podcast";
                        break;
                    case 3:
                        name = "search_result_episode";
                        break;
                    // This 28 is a content type and has nothing to do with list type 28 further
                    // down, which means "played_songs".
                    case 28:
                        name = "search_result_song";
                        break;
                    default:
                        name = "undefined";
                        break;
                }
                break;
            case 25:
                name = "stations_similar";
                break;
            case 26:
                name = "stations_family";
                break;
            case 27:
                name = "podcasts_of_station";
                break;
            case 28:
                name = "played_songs";
                break;
            // List types without a case, such as 0, 1, 23 and 24, leave the name empty. The
            // reports by system name rely on this for 0, which they pass as a filler.
            default:
                break;
        }
    }
    if (!name) return std::nullopt;
    // The prefix and the lower-casing apply to system names too. List type 15 in the long version
    // becomes "full_list_STATIONS_TOP" and then "full_list_stations_top".
    std::string result = isLongVersion ? "full_list_" + *name : *name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for non-ASCII text.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// All module events come together here; the shorter overloads and the play and action methods only
// fill in arguments. The event has module_name, and the stream keys when an id is given.
void TNRAnalyticsHelper::logModuleEventWithName(std::string_view name, long long listType,
                                                long long contentType, bool isLongVersion,
                                                std::optional<std::string> systemName,
                                                std::optional<std::string> stationId,
                                                bool isPodcast) {
    const auto tracking =
        trackingNameForModuleListType(listType, contentType, isLongVersion, systemName);
    // No tracking name means no event and no log line.
    if (!tracking) return;
    statsLog().debug("Firebase track module '" + *tracking + "' event '" + std::string(name) + "'");
    auto parameters = Value::dictionary({{"module_name", text(*tracking)}});
    // The stream type goes out only together with an id, so isPodcast has no effect when stationId
    // is missing.
    if (stationId) {
        parameters.set("stream_id", text(*stationId));
        parameters.set("stream_type", text(streamType(isPodcast)));
    }
    logEventWithName(name, parameters);
}

// The overloads are told apart by their number of arguments; this one reports the short version of
// a list.
void TNRAnalyticsHelper::logModuleEventWithName(std::string_view name, long long listType,
                                                long long contentType,
                                                std::optional<std::string> systemName,
                                                std::optional<std::string> stationId,
                                                bool isPodcast) {
    logModuleEventWithName(name, listType, contentType, false, std::move(systemName),
                           std::move(stationId), isPodcast);
}

void TNRAnalyticsHelper::logModuleEventWithName(std::string_view name, long long listType,
                                                long long contentType,
                                                std::optional<std::string> systemName) {
    logModuleEventWithName(name, listType, contentType, false, std::move(systemName), std::nullopt,
                           false);
}

// Takes the list type, content type, length and system name from the tracker at the moment of the
// call and adds what was played.
void TNRAnalyticsHelper::logPlayForModule(const ModuleTracker& module,
                                          std::optional<std::string> stationId, bool isPodcast) {
    logModuleEventWithName("module_play", module.moduleListType(), module.moduleContentType(),
                           module.isLongVersion(), module.systemName(), std::move(stationId),
                           isPodcast);
}

// An action on the module itself, such as opening it, concerns no single stream, so the event has
// no stream keys.
void TNRAnalyticsHelper::logActionForModule(const ModuleTracker& module) {
    logModuleEventWithName("module_action", module.moduleListType(), module.moduleContentType(),
                           module.isLongVersion(), module.systemName(), std::nullopt, false);
}

void TNRAnalyticsHelper::logPlayForModuleSystemName(std::optional<std::string> systemName,
                                                    std::optional<std::string> stationId,
                                                    bool isPodcast) {
    // With both numbers 0 the system name is the only possible source of a tracking name, so
    // without it there is nothing to report.
    if (!systemName) return;
    logModuleEventWithName("module_play", 0, 0, false, std::move(systemName), std::move(stationId),
                           isPodcast);
}

void TNRAnalyticsHelper::logActionForModuleSystemName(std::optional<std::string> systemName) {
    // No check is needed here: list type 0 has no case in the name table, so a missing system name
    // ends in the same silence.
    logModuleEventWithName("module_action", 0, 0, std::move(systemName));
}

// The list type counts only if systemName is missing; otherwise the system name is reported.
void TNRAnalyticsHelper::logActionForModuleListType(long long listType, long long contentType,
                                                    std::optional<std::string> systemName) {
    logModuleEventWithName("module_action", listType, contentType, std::move(systemName));
}

// --- event speech on test devices ---

void TNRAnalyticsHelper::debugSpeakEvent(std::string_view name, const Value& parameters) {
    // A key the event lacks is spoken as "?", so a gap in the parameters can be heard.
    auto param = [&](const char* key) {
        const auto& v = parameters[key];
        return v.isNil() ? std::string("?") : v.stringValue();
    };
    // Plain searches stay silent; only "search_positive" is spoken.
    if (name == "search") return;
    if (name == "search_positive") {
        speak("search positive for user action: " + param("user_action") + ", on screen: " +
                  param("screen_name") + ", after search term: " + param("search_term") + ", ",
              true, "TNRAnalyticsScreensFeedback");
        return;
    }
    // rfind with position 0 tests for a prefix. The underscore keeps the general "audiostart" out,
    // so a start that logs two events is announced once, by its specific one.
    if (name.rfind("audiostart_", 0) == 0 || name == "audioerror") {
        const bool hasScreen = !parameters["screen_name"].isNil();
        const std::string what = name == "audioerror" ? "audio error" : "audio start";
        speak(what + " " + (hasScreen ? "on screen" : "") + " " +
                  (hasScreen ? parameters["screen_name"].stringValue() : ""),
              true, "TNRAnalyticsPlayFeedback");
        return;
    }
    std::string button = parameters["button_name"].stringValue();
    std::string lower = button;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Looks for "att_" anywhere in the button name, whatever its case, so "Show_ATT_Prompt"
    // matches. The original spelling is spoken, not the lowered copy.
    if (lower.find("att_") != std::string::npos) {
        speak(button, true, "TNRAnalyticsIAPFeedback");
        return;
    }
    // Covers "module_play" and "module_action", for example "module_play for stations_top". An
    // event that matches none of the tests is not spoken.
    if (name.rfind("module_", 0) == 0)
        speak(std::string(name) + " for " + param("module_name"), true,
              "TNRAnalyticsModulesFeedback");
}

}  // namespace tunora
