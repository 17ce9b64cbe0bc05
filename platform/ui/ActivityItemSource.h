#pragma once
// An item of the share sheet decided late: a placeholder tells the sheet what kind of item
// it will be (so it can choose what to offer), the item itself is asked for once an
// activity is picked and may differ per activity (a smaller image for one, none for
// another).
#include <optional>

namespace ui {

class ActivityViewController;
struct ActivityItem;
enum class ActivityType;

class ActivityItemSource {
public:
    virtual ~ActivityItemSource() = default;
    virtual ActivityItem activityViewControllerPlaceholderItem(ActivityViewController&) = 0;
    // Nothing leaves the item out of this activity.
    virtual std::optional<ActivityItem> itemForActivityType(ActivityViewController&,
                                                            ActivityType type) = 0;
};

}  // namespace ui
