/*
 * Puts together what the extension offers, leaving out the sleep-timer activity on systems too old
 * for it.
 */
#include "widget/Widgets.h"

#include "foundation/ProcessInfo.h"
#include "widget/SleepTimerWidget.h"
#include "widget/TuWidget.h"

namespace tunora::widget {

extension::WidgetBundle Widgets::body() {
    extension::WidgetBundle bundle;
    // Asked on each call, not remembered.
    if (foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({16, 1, 0}))
        bundle.activities.push_back(SleepTimerWidget::body());
    bundle.widgets.push_back(TuWidget::body());
    return bundle;
}

}  // namespace tunora::widget
