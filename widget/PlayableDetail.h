#pragma once
// The item the home widget shows: the last played station or episode, read from what the
// application leaves in the app group, and the tap link that opens it.
#include <memory>
#include <string>
#include <vector>

#include "extension/TimelineEntry.h"
#include "extension/WidgetInfo.h"
#include "foundation/Date.h"
#include "foundation/Result.h"
#include "foundation/Value.h"
#include "ui/Image.h"

namespace foundation {
class Logger;
class UserDefaults;
}  // namespace foundation

namespace tunora::widget {

constexpr const char* kAppGroupSuite = "group.tunora.shared";
constexpr const char* kPlayableMetaDataKey = "playableMetaDataForHomeWidget";
constexpr const char* kAppProvidedTitleKey = "AppProvidedTitle";
constexpr const char* kRecentRadioLogoKey = "recentRadioLogo";
constexpr const char* kRecentPodcastLogoKey = "recentPodcastLogo";
constexpr const char* kHomeWidgetUsedKey = "HomeWidgetUsed";
constexpr const char* kDefaultLogoAsset = "default_station_logo_100";

struct PlayableDetail {
    bool isRadio = false;
    std::string baseWebURL;
    std::string playableId;
    std::string parentId;
    std::string title;
    std::string name;
    ui::Image::Ptr logo;
    double lastPlayedPosition = 0;
    double duration = 0;
    foundation::Date lastPlayed;
    std::string contentDescription;

    bool operator==(const PlayableDetail& other) const;
    // From the title alone.
    std::size_t hash() const;

    // Made once per process: 38 hyphens, the default logo, 0 of 100.
    static const PlayableDetail& placeholder();
    // The first loadCurrent() of the process, kept for every later snapshot.
    static const PlayableDetail& snapshotDetail();

    // The stored item's dictionary, or the placeholder's when none is stored.
    static foundation::Value storedMetadata(foundation::UserDefaults& suite);
    static ui::Image::Ptr storedLogo(foundation::UserDefaults& suite);
    // Reads the stored item and records whether a home widget is placed. A stored item
    // missing a required key or holding a wrong type reads as the placeholder.
    static PlayableDetail loadCurrent();
    // Builds the record from a stored dictionary; nothing when a required key is missing or
    // of another type.
    static std::optional<PlayableDetail> fromMetadata(const foundation::Value& item,
                                                      ui::Image::Ptr logo);
};

struct SimpleEntry : extension::TimelineEntry {
    PlayableDetail episode;
};

// The widget's tap link (the ids are checked by the application that opens it).
std::string widgetLink(const PlayableDetail& detail);

// The host's answer to which widgets are placed: a date under HomeWidgetUsed when at least
// one is.
void recordWidgetUsage(const foundation::Result<std::vector<extension::WidgetInfo>>& answer,
                       foundation::UserDefaults& suite);

const foundation::Logger& widgetLogger();

}  // namespace tunora::widget
