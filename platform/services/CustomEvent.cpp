#include "services/CustomEvent.h"

#include "services/internal/AirshipCore.h"

namespace services {

void CustomEvent::track() const {
    auto* core = internal::airshipCore();
    if (!core) return;  // before take-off there is no client to send with
    core->upload("custom_event",
                 foundation::Value::dictionary({{"name", name_}, {"properties", properties_}}),
                 AirshipFeatureAnalytics);
}

}  // namespace services
