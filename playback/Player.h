#pragma once
// The player. Only what the catalogue reads is declared so far: the id of the episode
// that plays, kept as a plain value until the playback engine is built.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {
class ManagedObject;
}

namespace tunora {

class Player {
public:
    static Player& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<Player> instance);

    Player() = default;
    virtual ~Player() = default;

    // Id of the episode that plays; nothing for a radio station.
    virtual std::optional<std::string> currentEpisodeId() const;
    virtual void setCurrentEpisodeId(std::optional<std::string> episodeId);
    // Subdomain of the station or podcast of the current item; nothing when idle.
    virtual std::optional<std::string> currentStationSubdomain() const;
    // Artwork shown while the current item has none of its own.
    virtual void setLegacyImageData(const std::vector<std::uint8_t>& data);
    // The store objects of the current station and episode (main context); none when idle.
    virtual std::shared_ptr<store::ManagedObject> stationMO() const;
    virtual std::shared_ptr<store::ManagedObject> episodeMO() const;
    // Takes over the active item saved in the user defaults. Main thread.
    virtual void restoreConfig();

private:
    std::optional<std::string> currentEpisodeId_;
};

}  // namespace tunora
