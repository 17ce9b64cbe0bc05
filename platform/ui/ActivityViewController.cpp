#include "ui/ActivityViewController.h"

#include <algorithm>

#include "ui/ActivityItemSource.h"
#include "ui/Application.h"
#include "ui/MailComposeViewController.h"
#include "ui/Pasteboard.h"

namespace ui {

ActivityItem ActivityItem::withText(std::string text) {
    ActivityItem item;
    item.kind = Kind::Text;
    item.text = std::move(text);
    return item;
}

ActivityItem ActivityItem::withURL(const foundation::URL& url) {
    ActivityItem item;
    item.kind = Kind::URL;
    item.url = url;
    return item;
}

ActivityItem ActivityItem::withImage(std::vector<std::uint8_t> data, std::string mimeType) {
    ActivityItem item;
    item.kind = Kind::Image;
    item.imageData = std::move(data);
    item.imageMimeType = std::move(mimeType);
    return item;
}

ActivityItem ActivityItem::withSource(std::shared_ptr<ActivityItemSource> source) {
    ActivityItem item;
    item.kind = Kind::Source;
    item.source = std::move(source);
    return item;
}

class ActivityViewController::MailDelegate : public MailComposeViewControllerDelegate {
public:
    explicit MailDelegate(ActivityViewController& owner) : owner_(owner) {}
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const std::optional<foundation::Error>&) override {
        owner_.finish(ActivityType::Mail,
                      result == MailComposeResult::Sent || result == MailComposeResult::Saved);
    }

private:
    ActivityViewController& owner_;
};

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items)
    : items_(std::move(items)) {}

ActivityViewController::~ActivityViewController() = default;

std::vector<ActivityItem> ActivityViewController::resolvedItems(
    std::optional<ActivityType> type) const {
    auto& self = const_cast<ActivityViewController&>(*this);
    std::vector<ActivityItem> out;
    for (auto& item : items_) {
        if (item.kind != ActivityItem::Kind::Source) {
            out.push_back(item);
            continue;
        }
        if (!item.source) continue;
        std::optional<ActivityItem> given =
            type ? item.source->itemForActivityType(self, *type)
                 : std::optional(item.source->activityViewControllerPlaceholderItem(self));
        // A source answers with a plain item; another source is not followed.
        if (given && given->kind != ActivityItem::Kind::Source) out.push_back(std::move(*given));
    }
    return out;
}

std::string ActivityViewController::sharedText(const std::vector<ActivityItem>& items) {
    std::string text;
    for (auto& item : items) {
        std::string part = item.kind == ActivityItem::Kind::Text ? item.text
                           : item.kind == ActivityItem::Kind::URL && item.url
                               ? item.url->absoluteString()
                               : std::string();
        if (part.empty()) continue;
        text += (text.empty() ? "" : "\n") + part;
    }
    return text;
}

std::vector<ActivityType> ActivityViewController::availableActivities() const {
    bool hasText = false, hasURL = false;
    auto items = resolvedItems(std::nullopt);
    for (auto& item : items) {
        hasText |= item.kind != ActivityItem::Kind::Image;
        hasURL |= item.kind == ActivityItem::Kind::URL;
    }
    std::vector<ActivityType> out;
    auto offer = [&](ActivityType t, bool when) {
        if (when && std::find(excluded_.begin(), excluded_.end(), t) == excluded_.end())
            out.push_back(t);
    };
    offer(ActivityType::CopyToPasteboard, hasText);
    offer(ActivityType::Mail, !items.empty() && MailComposeViewController::canSendMail());
    offer(ActivityType::Open, hasURL);
    return out;
}

void ActivityViewController::performActivity(ActivityType type) {
    if (finished_) return;
    auto offered = availableActivities();
    if (std::find(offered.begin(), offered.end(), type) == offered.end())
        return finish(type, false);
    auto items = resolvedItems(type);
    switch (type) {
        case ActivityType::CopyToPasteboard:
            Pasteboard::general().setString(sharedText(items));
            finish(type, Pasteboard::general().lastCopyReachedDesktop());
            break;
        case ActivityType::Mail: {
            auto mail = std::make_shared<MailComposeViewController>();
            mail->setMessageBody(sharedText(items), false);
            int n = 0;
            for (auto& item : items) {
                if (item.kind != ActivityItem::Kind::Image) continue;
                std::string ext = item.imageMimeType == "image/jpeg"   ? "jpg"
                                  : item.imageMimeType == "image/gif"  ? "gif"
                                  : item.imageMimeType == "image/webp" ? "webp"
                                                                       : "png";
                mail->addAttachmentData(item.imageData, item.imageMimeType,
                                        "image-" + std::to_string(++n) + "." + ext);
            }
            mailDelegate_ = std::make_unique<MailDelegate>(*this);
            mail->setMailComposeDelegate(mailDelegate_.get());
            mail_ = mail;
            // The desktop's mail program (or the draft file) is the composer here.
            mail->send();
            break;
        }
        case ActivityType::Open: {
            const foundation::URL* url = nullptr;
            for (auto& item : items)
                if (item.kind == ActivityItem::Kind::URL && item.url) {
                    url = &*item.url;
                    break;
                }
            // The provider kept the link from this activity after all.
            if (!url) return finish(type, false);
            auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
            Application::shared().openURL(
                *url, {}, [self](bool opened) { self->finish(ActivityType::Open, opened); });
            break;
        }
    }
}

void ActivityViewController::cancel() {
    if (!finished_) finish(std::nullopt, false);
}

void ActivityViewController::finish(std::optional<ActivityType> type, bool completed) {
    finished_ = true;
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    auto report = [self, type, completed] {
        self->mail_.reset();
        if (self->completion_) self->completion_(type, completed);
    };
    if (presentingViewController())
        dismissViewControllerAnimated(true, report);
    else
        report();
}

}  // namespace ui
