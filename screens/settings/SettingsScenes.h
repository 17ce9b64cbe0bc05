#pragma once
// The scenes of the settings and diagnostics screens, registered once at launch.
namespace tunora {

class SettingsScenes {
public:
    // Registers the scenes not registered yet; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
