/*
 * Hands out one lazily created loader that passes its fixed widget kind to the shared widget
 * centre, so callers need not know the kind.
 */
#include "playback/WidgetContentLoader.h"

#include <mutex>

#include "extension/WidgetCenter.h"

namespace tunora {
namespace {
std::mutex gWidgetContentLoaderMutex;
std::shared_ptr<WidgetContentLoader> gWidgetContentLoaderInstance;
}  // namespace

WidgetContentLoader& WidgetContentLoader::sharedInstance() {
    std::lock_guard<std::mutex> lock(gWidgetContentLoaderMutex);
    if (!gWidgetContentLoaderInstance)
        gWidgetContentLoaderInstance = std::make_shared<WidgetContentLoader>();
    return *gWidgetContentLoaderInstance;
}

// Null drops the instance and the next sharedInstance call makes a new one; references handed out
// earlier must not be used afterwards.
void WidgetContentLoader::setSharedInstanceForTesting(
    std::shared_ptr<WidgetContentLoader> instance) {
    std::lock_guard<std::mutex> lock(gWidgetContentLoaderMutex);
    gWidgetContentLoaderInstance = std::move(instance);
}

void WidgetContentLoader::reloadWidgetContent() {
    extension::WidgetCenter::shared().reloadTimelinesOfKind(WidgetKind);
}

}  // namespace tunora
