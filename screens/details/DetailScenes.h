#pragma once
// The scenes of the player and detail screens, registered once at launch.
namespace tunora {

class DetailScenes {
public:
    // Registers the scenes not registered yet; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
