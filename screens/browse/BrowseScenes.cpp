#include "screens/browse/BrowseScenes.h"

#include "screens/browse/SearchSuggestionVC.h"
#include "ui/Storyboard.h"

namespace tunora {
namespace {

void registerIfMissing(const std::string& storyboard, const std::string& identifier,
                       ui::Storyboard::Factory factory) {
    if (ui::Storyboard::hasScene(storyboard, identifier)) return;
    ui::Storyboard::registerScene(storyboard, identifier, std::move(factory));
}

}  // namespace

void BrowseScenes::registerScenes() {
    registerIfMissing(SearchSuggestionVC::kStoryboard, SearchSuggestionVC::kScene,
                      [] { return std::make_shared<SearchSuggestionVC>(); });
}

}  // namespace tunora
