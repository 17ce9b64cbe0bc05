#pragma once
// Asks the widget host to reload the home widget's timelines. Holds no state; the
// singleton exists so tests can count the reloads.
#include <memory>

namespace tunora {

class WidgetContentLoader {
public:
    static WidgetContentLoader& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<WidgetContentLoader> instance);

    WidgetContentLoader() = default;
    virtual ~WidgetContentLoader() = default;

    static constexpr const char* WidgetKind = "TuWidget";

    // Reloads the timelines of the widget kind "TuWidget".
    virtual void reloadWidgetContent();
};

}  // namespace tunora
