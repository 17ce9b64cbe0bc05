#pragma once
// The configuration of the list module (scene "StationsList" of "Modules") as the routes set
// it before the list loads, without knowing its class.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/Predicate.h"
#include "store/SortDescriptor.h"

namespace ui {
class ViewController;
}

namespace tunora {

class ListModuleInput {
public:
    virtual ~ListModuleInput() = default;
    virtual void setModuleListType(long long) = 0;
    virtual void setModuleContentType(long long) = 0;
    virtual void setListName(std::string) = 0;
    virtual void setSystemName(std::optional<std::string>) = 0;
    virtual void setAnalyticsModule(std::optional<std::string>) = 0;
    virtual void setFetchEntityName(std::optional<std::string>) = 0;
    virtual void setFetchPredicate(std::optional<store::Predicate>) = 0;
    virtual void setSortDescriptors(std::vector<store::SortDescriptor>) = 0;
    virtual void setFetchLimit(unsigned long) = 0;
    virtual void setFetchServerDataBlock(std::function<void()>) = 0;
    virtual void setHideHeader(bool) = 0;
    virtual void setIsLongVersion(bool) = 0;
    virtual void setNeedsNowPlaying(bool) = 0;
    virtual void setIsPlaylist(bool) = 0;
    virtual void setIsBundesliga(bool) = 0;
    virtual void setShowIndices(bool) = 0;
    virtual void setShowLoadingStateIfNeeded(bool) = 0;
    virtual void setIsPartOfSegmentedController(bool) = 0;
    // The long version of this module, as its header's "show all" opens it.
    virtual std::shared_ptr<ui::ViewController> longListScreen() = 0;
};

}  // namespace tunora
