#pragma once
// Registers the browse and search scenes of the storyboard "Radio" (the tab roots, the
// result pages, the landing page, the chip view and the filter sheet). Idempotent.
namespace tunora {

class BrowseScenes {
public:
    static void registerScenes();
};

}  // namespace tunora
