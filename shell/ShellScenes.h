#pragma once
// The scenes the shell needs from the storyboards: the start-up screen, the four tab
// navigation controllers with their root screens, the mini player and full-screen player,
// and placeholders for the screens the routes reach that are not built yet. A scene another
// subsystem has already registered is left as it is, so the screens that fill the tabs
// replace the empty roots and placeholders by registering their own.
namespace tunora {

class ShellScenes {
public:
    static constexpr const char* kRadioStoryboard = "Radio";
    static constexpr const char* kModulesStoryboard = "Modules";
    // Registers the missing scenes; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
