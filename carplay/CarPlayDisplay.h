#pragma once
// What a car row or content item shows of a catalogue object: its logo, the detail text of
// a radio or podcast, play progress and the playing mark.
#include <memory>
#include <string>

namespace store {
class ManagedObject;
}
namespace ui {
class Image;
}

namespace tunora::CarPlayDisplay {

using ObjectPtr = std::shared_ptr<store::ManagedObject>;

// Streams loading or playing.
bool isPlaying(const ObjectPtr& object);
// 0 to 1: 0 for anything but an episode, 1 when completed or within 5 s of the end.
double playbackProgress(const ObjectPtr& object);
// A radio's country and, on a second line, its genres; empty otherwise.
std::string countryAndGenresLabelText(const ObjectPtr& object);
// A podcast's topics, sorted and joined; empty otherwise.
std::string podcastDescriptionText(const ObjectPtr& object);
// An episode's day, duration or time left, or the completed text.
std::string episodeSubtitle(const ObjectPtr& episode);
// The first stored logo of `keys` that decodes (an episode uses its podcast's), else none.
std::shared_ptr<ui::Image> storedLogo(const ObjectPtr& object, bool largestFirst);

}  // namespace tunora::CarPlayDisplay
