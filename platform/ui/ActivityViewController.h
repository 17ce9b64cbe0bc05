#pragma once
// The share sheet: items (text, links, images) and what can be done with them here:
// copy to the clipboard, open the link in the browser, send it by mail. It shows what is
// shared, a row per activity and a cancel button; a tap outside, Escape or a swipe down
// close it as cancel does. When an activity completes the sheet dismisses itself and then
// reports it; one that fails leaves the sheet up with the reason and reports it not done.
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
class Button;
class ImageView;
class Label;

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

    // The title of an activity's row.
    std::string titleForActivity(ActivityType type) const;
    // Why the last activity did not complete, as the sheet shows it; empty when none failed.
    const std::string& failureText() const { return failure_; }
    // The height the sheet's content takes at this width (its bottom inset left out).
    double contentHeightForWidth(double width) const;

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

private:
    class MailDelegate;
    void finish(std::optional<ActivityType> type, bool completed);
    // An activity that did not complete: the sheet stays with `why`, the handler hears it.
    void failed(ActivityType type, std::string why);
    void sendMail(const std::vector<ActivityItem>& items);
    void layoutSheet();
    // The items with each source asked: for an activity, or for its placeholder.
    std::vector<ActivityItem> resolvedItems(std::optional<ActivityType> type) const;
    static std::string sharedText(const std::vector<ActivityItem>& items);

    std::vector<ActivityItem> items_;
    std::vector<ActivityType> excluded_;
    Completion completion_;
    std::unique_ptr<MailDelegate> mailDelegate_;
    std::shared_ptr<ViewController> mail_;
    bool finished_ = false;
    std::string failure_;
    // The sheet's views, made by loadView.
    std::shared_ptr<ImageView> thumbnail_;
    std::shared_ptr<Label> titleLabel_, linkLabel_, failureLabel_;
    std::vector<std::shared_ptr<View>> separators_;
    std::vector<std::pair<ActivityType, std::shared_ptr<Button>>> rows_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace ui
