#pragma once
// The storyboard "Onboarding", registered in code: the sheet with its embedded pages and
// the four page scenes.
namespace tunora {

class OnboardingScenes {
public:
    static constexpr const char* kStoryboard = "Onboarding";
    static constexpr const char* kContainer = "OnboardingContainer";
    static constexpr const char* kValues = "OnboardingValues";
    static constexpr const char* kInterests = "OnboardingInterests";
    static constexpr const char* kLocation = "OnboardingLocation";
    static constexpr const char* kNotifications = "OnboardingNotifications";
    // Safe to call more than once.
    static void registerScenes();
};

}  // namespace tunora
