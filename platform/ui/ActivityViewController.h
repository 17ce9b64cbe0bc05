#pragma once
// The share sheet: items (text, links, images) and what can be done with them here:
// copy to the clipboard, send by mail, open the link. The sheet dismisses itself when an
// activity ends and then reports which one ran and whether it completed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/URL.h"
#include "ui/ViewController.h"

namespace ui {

class ActivityItemSource;

enum class ActivityType { CopyToPasteboard, Mail, Open };

struct ActivityItem {
    // Source: an item provider, asked when the sheet needs the item.
    enum class Kind { Text, URL, Image, Source };
    Kind kind = Kind::Text;
    std::string text;
    std::optional<foundation::URL> url;
    std::vector<std::uint8_t> imageData;
    std::string imageMimeType;
    std::shared_ptr<ActivityItemSource> source;

    static ActivityItem withText(std::string text);
    static ActivityItem withURL(const foundation::URL& url);
    static ActivityItem withImage(std::vector<std::uint8_t> data,
                                  std::string mimeType = "image/png");
    static ActivityItem withSource(std::shared_ptr<ActivityItemSource> source);
};

class ActivityViewController : public ViewController {
public:
    using Ptr = std::shared_ptr<ActivityViewController>;
    // The activity chosen (none when the person closed the sheet) and whether it completed.
    using Completion = std::function<void(std::optional<ActivityType>, bool completed)>;

    static Ptr create(std::vector<ActivityItem> items) {
        return std::make_shared<ActivityViewController>(std::move(items));
    }
    explicit ActivityViewController(std::vector<ActivityItem> items);
    ~ActivityViewController() override;
    const char* className() const override { return "ActivityViewController"; }

    const std::vector<ActivityItem>& activityItems() const { return items_; }
    void setExcludedActivityTypes(std::vector<ActivityType> types) { excluded_ = std::move(types); }
    // What the sheet offers for its items, in display order.
    std::vector<ActivityType> availableActivities() const;
    void setCompletionWithItemsHandler(Completion handler) { completion_ = std::move(handler); }

    // The person picks an activity or closes the sheet (tests call these). An activity
    // that is not offered completes as not done.
    void performActivity(ActivityType type);
    void cancel();

private:
    class MailDelegate;
    void finish(std::optional<ActivityType> type, bool completed);
    // The items with each source asked: for an activity, or for its placeholder.
    std::vector<ActivityItem> resolvedItems(std::optional<ActivityType> type) const;
    static std::string sharedText(const std::vector<ActivityItem>& items);

    std::vector<ActivityItem> items_;
    std::vector<ActivityType> excluded_;
    Completion completion_;
    std::unique_ptr<MailDelegate> mailDelegate_;
    std::shared_ptr<ViewController> mail_;
    bool finished_ = false;
};

}  // namespace ui
