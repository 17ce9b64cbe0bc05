#pragma once
// The scenes of the list modules (storyboard "Modules"), registered once at launch.
namespace tunora {

class ListScenes {
public:
    // Registers the list module's scene "StationsList"; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
