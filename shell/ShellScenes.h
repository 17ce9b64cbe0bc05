#pragma once
// The scenes the shell needs from the storyboards: the start-up screen, the four tab
// navigation controllers with their root screens, and the mini player and full-screen
// player. A scene another subsystem has already registered is left as it is, so the
// screens that fill the tabs replace the empty roots by registering their own.
namespace tunora {

class ShellScenes {
public:
    static constexpr const char* kRadioStoryboard = "Radio";
    // Registers the missing scenes; safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
