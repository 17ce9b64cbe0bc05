#include "playback/WidgetContentLoader.h"

#include <mutex>

#include "extension/WidgetCenter.h"

namespace tunora {
namespace {
std::mutex gMutex;
std::shared_ptr<WidgetContentLoader> gInstance;
}  // namespace

WidgetContentLoader& WidgetContentLoader::sharedInstance() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gInstance) gInstance = std::make_shared<WidgetContentLoader>();
    return *gInstance;
}

void WidgetContentLoader::setSharedInstanceForTesting(
    std::shared_ptr<WidgetContentLoader> instance) {
    std::lock_guard<std::mutex> lock(gMutex);
    gInstance = std::move(instance);
}

void WidgetContentLoader::reloadWidgetContent() {
    extension::WidgetCenter::shared().reloadTimelinesOfKind(WidgetKind);
}

}  // namespace tunora
