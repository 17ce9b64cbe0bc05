/*
 * Works out whether a match has started, is live or has ended. Each entry point feeds the next: a
 * match gives its kick-off text, the text is parsed into a date, and at() compares that date with
 * the clock's now. Only at() is free of outside state; the steps before it read the user defaults,
 * the clock and the test-device flag.
 */
#include "football/MatchTiming.h"

#include "football/Match.h"
#include "football/Strapi.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "toolkit/Formatter.h"

namespace tunora {

std::optional<std::string> MatchTiming::kickOffText(const Match& match) {
    std::optional<std::string> text;
    if (match.apiID() && *match.apiID() == Strapi::kConferenceApiID) {
        // Strapi::ingest stores this date under the same key; before the first ingest there may be
        // none.
        const auto v = foundation::UserDefaults::standardUserDefaults().objectForKey(
            Strapi::kConferenceDateKey);
        if (v.isString()) text = v.stringValue();
    } else {
        text = match.startDate();
    }
    // An empty text counts as no kick-off, so forKickOffText() does not log it as unreadable.
    if (text && text->empty()) text.reset();
    return text;
}

MatchTiming MatchTiming::forMatch(const Match& match, bool finishedByScores) {
    return forKickOffText(kickOffText(match), match.apiID().value_or("(null)"), finishedByScores);
}

MatchTiming MatchTiming::forKickOffText(const std::optional<std::string>& text,
                                        std::string_view matchId, bool finishedByScores) {
    const auto kickOff = Formatter::readableDateForLastModifiedStringWithZeros(text);
    // Only a text that is present but cannot be parsed is logged; either way at() runs without a
    // kick-off.
    if (!kickOff && text) {
        static const foundation::Logger log("de.tunora.tunora", "Bundesliga");
        log.error("Unreadable kick-off '" + *text + "' of match " + std::string(matchId));
    }
    const auto modus = foundation::UserDefaults::standardUserDefaults().objectForKey(kTimeModusKey);
    return at(kickOff, foundation::Clock::current().now(), finishedByScores,
              modus.isString() ? modus.stringValue() : std::string(),
              TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice());
}

MatchTiming MatchTiming::at(std::optional<foundation::Date> kickOff, foundation::Date now,
                            bool finishedByScores, std::string_view timeModus, bool testDevice) {
    MatchTiming t;
    t.kickOff = kickOff;
    if (kickOff) {
        // Strictly later: with kick-off at second 1000, second 1000 is not started, 1001 is live,
        // 11799 is still live and 11800 is ended.
        t.started = *kickOff < now;
        t.ended = !(now < kickOff->dateByAddingTimeInterval(kMatchLength));
    }
    // The scores know a match is over (or called off) before its three hours are.
    if (t.started && finishedByScores) t.ended = true;
    // The override comes after the scores rule and so wins over it. An empty or unknown mode
    // matches none of the three cases and leaves the computed flags alone.
    if (testDevice && timeModus != "BundesligaTimeModusRealtime") {
        if (timeModus == "BundesligaTimeModusBefore") t.started = t.ended = false;
        if (timeModus == "BundesligaTimeModusLive") t.started = true, t.ended = false;
        if (timeModus == "BundesligaTimeModusFinished") t.started = t.ended = true;
    }
    // Derived last, so that it agrees with the flags after any override.
    t.live = t.started && !t.ended;
    return t;
}

}  // namespace tunora
