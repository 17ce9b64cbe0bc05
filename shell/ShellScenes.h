#pragma once
// The scenes the shell needs from the storyboards: the start-up screen, the four tab
// navigation controllers with their root screens, the players and the screens the routes
// reach, each registered by the subsystem that builds it. A scene registered already is
// left as it is.
namespace tunora {

class ShellScenes {
public:
    static constexpr const char* kRadioStoryboard = "Radio";
    static constexpr const char* kModulesStoryboard = "Modules";
    // Registers the missing scenes; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
