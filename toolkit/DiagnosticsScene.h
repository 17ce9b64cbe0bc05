#pragma once
// Where the diagnostics screen is registered. The tab roots' diagnostics button opens it by
// these names; the screen registers itself under them.
namespace tunora {

struct DiagnosticsScene {
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "DebugVC";
};

}  // namespace tunora
