#pragma once
// Feeds the home widget with what was played last. Only the reload request exists so far.
#include <memory>

namespace tunora {

class WidgetContentLoader {
public:
    static WidgetContentLoader& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<WidgetContentLoader> instance);

    WidgetContentLoader() = default;
    virtual ~WidgetContentLoader() = default;

    // Asks the widget to read its content again.
    virtual void reloadWidgetContent();
};

}  // namespace tunora
