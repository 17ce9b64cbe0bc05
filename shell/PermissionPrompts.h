#pragma once
// The system's permission questions, asked as alerts on the application's window: the
// notification centre's authorisation and the location layer's when-in-use permission.
// Installed when the application has a window; without one (headless runs, tests) the
// layers keep their configured answers. Texts are the system's, in English or German after
// the user's preferred language.
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Window;
}

namespace tunora {

class PermissionPrompts {
public:
    struct Texts {
        std::string title;
        std::optional<std::string> message;
        std::string allow;
        std::string deny;
    };
    // Questions go to the window's top controller while the window lives.
    static void install(std::weak_ptr<ui::Window> window);
    // Back to the configured answers.
    static void uninstall();

    // For `appName`, in English unless the preferred language is German.
    static Texts notificationTexts(const std::string& appName);
    static Texts locationTexts(const std::string& appName);
    static bool prefersGerman();
    static std::string applicationName();
};

}  // namespace tunora
