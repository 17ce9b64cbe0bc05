/*
 * Reads a catalogue object's stored values by key and turns them into what a car row shows: text,
 * a progress fraction, a playing mark and a logo. The functions keep no state between calls, so a
 * row has to ask again once the object changes. The progress and text functions give zero or empty
 * for an object of the wrong kind.
 */
#include "carplay/CarPlayDisplay.h"

#include <algorithm>

#include "catalogue/PlayingInfo.h"
#include "foundation/StringUtils.h"
#include "playback/PlayerNotifications.h"
#include "store/ManagedObject.h"
#include "toolkit/Formatter.h"
#include "ui/Image.h"

namespace tunora::CarPlayDisplay {

namespace {

// The object must not be null, as it is dereferenced at once. Related names "rock", "" and "Jazz"
// come back as "Jazz, rock".
std::string sortedNames(const ObjectPtr& object, const char* relation) {
    std::vector<std::string> names;
    for (const auto& o : object->objectsValueForKey(relation))
        if (o) {
            auto n = o->valueForKey("name").stringValue();
            if (!n.empty()) names.push_back(n);
        }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return foundation::StringUtils::caseInsensitiveCompare(a, b) < 0;
    });
    std::string out;
    // Empty names were dropped above, so an empty `out` can only mean the first name, and no
    // separator leads or doubles.
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

bool isPlaying(const ObjectPtr& object) {
    if (!object) return false;
    // A stream that is still loading counts as playing, so the mark does not wait for sound.
    const auto status = object->valueForKey("streamPlayingStatus").integerValue();
    return status == StreamIsLoading || status == StreamIsPlaying;
}

double playbackProgress(const ObjectPtr& object) {
    if (!PlayingInfo::isEpisode(object)) return 0;
    // Tested before the duration is parsed, so a completed episode without a usable duration still
    // shows as full.
    if (object->valueForKey("completed").boolValue()) return 1;
    const auto total =
        Formatter::totalSecondsForDurationString(object->valueForKey("duration").stringValue());
    // Keeps a missing, unreadable or zero duration out of the division below.
    if (!total || *total <= 0) return 0;
    const double position = object->valueForKey("lastPlayedPosition").doubleValue();
    // With a duration of 100 s, position 95 already gives 1, while 50 goes on to the division and
    // gives 0.5.
    if (position >= double(*total) - 5) return 1;
    // Positions near the end have returned already, so the clamp matters for a negative one, which
    // becomes 0.
    return std::clamp(position / double(*total), 0.0, 1.0);
}

std::string countryAndGenresLabelText(const ObjectPtr& object) {
    if (!PlayingInfo::isRadio(object)) return {};
    const auto country = object->valueForKey("country").stringValue();
    const auto genres = sortedNames(object, "genres");
    // Both parts are needed: a country without genres, or genres without a country, gives no text
    // rather than a single line.
    if (country.empty() || genres.empty()) return {};
    return country + "\n" + genres;
}

std::string podcastDescriptionText(const ObjectPtr& object) {
    if (!object || object->entityName() != "Station" || !PlayingInfo::isPodcast(object)) return {};
    return sortedNames(object, "topics");
}

std::shared_ptr<ui::Image> storedLogo(const ObjectPtr& object, bool largestFirst) {
    if (!object) return nullptr;
    ObjectPtr station =
        PlayingInfo::isEpisode(object) ? object->objectValueForKey("station") : object;
    if (!station) return nullptr;
    static const char* const kLargest[] = {"logo300x300Data", "logo175x175Data", "logo100x100Data"};
    static const char* const kSmallest[] = {"logo100x100Data", "logo175x175Data",
                                            "logo300x300Data"};
    // Sizes without data are skipped, but the first one that has data settles the result, whether
    // or not it decodes.
    for (const char* key : largestFirst ? kLargest : kSmallest) {
        auto value = station->valueForKey(key);
        if (!value.isData() || value.data().empty()) continue;
        // Data that is no image counts as no logo.
        if (auto image = ui::Image::decode(value.data()); image.ok()) return image.value();
        return nullptr;
    }
    return nullptr;
}

}  // namespace tunora::CarPlayDisplay

namespace tunora::CarPlayDisplay {

std::string episodeSubtitle(const ObjectPtr& episode) {
    // The list modules own the episode subtitle; it reaches the car once they provide it.
    (void)episode;
    return {};
}

}  // namespace tunora::CarPlayDisplay
