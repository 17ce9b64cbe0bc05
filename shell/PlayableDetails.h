#pragma once
// Whether a catalogue record can be played as it stands, and the request that plays it when
// its details arrive. A record created bare by a link or known only from a list has no
// streams yet: a play request for it would have nothing to play.
#include <memory>
#include <string_view>

namespace store {
class ManagedObject;
class ManagedObjectContext;
}  // namespace store

namespace tunora {

class PlayableDetails {
public:
    // Kinds: 0 radio station, 1 podcast, 2 episode.
    static constexpr unsigned kEpisode = 2;

    // A radio with streams, a podcast with episodes, an episode
    // with an audio address or a download.
    static bool hasDetails(const std::shared_ptr<store::ManagedObject>& playable);
    // The same, read again from the store when the context's copy lacks them: details a
    // background save stored may not have been merged into the context yet.
    static bool hasCurrentDetails(const std::shared_ptr<store::ManagedObject>& playable,
                                  const std::shared_ptr<store::ManagedObjectContext>& context);
    // Creates the record when missing, marks it to play when its details arrive and asks the
    // backend for them.
    static void requestWithAutoplay(std::string_view id, unsigned kind);
};

}  // namespace tunora
