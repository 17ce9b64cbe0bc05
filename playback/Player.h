#pragma once
// The player. Only what the catalogue reads is declared so far: the id of the episode
// that plays, kept as a plain value until the playback engine is built.
#include <memory>
#include <optional>
#include <string>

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

private:
    std::optional<std::string> currentEpisodeId_;
};

}  // namespace tunora
