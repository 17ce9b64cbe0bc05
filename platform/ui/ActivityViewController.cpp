/*
 * Runs a share sheet that offers to copy, open or mail a list of items. The rows are built from
 * placeholder items; a tap leads to performActivity(), which asks the sources again for the items
 * meant for that activity. The attempt ends either in finish(), which closes the sheet and
 * reports, or in failed(), which reports but leaves the sheet open with a reason shown. The
 * finished_ flag is shared by all these paths and stops late answers and the closing itself from
 * reporting a second outcome. The controller must be owned by a shared_ptr before its view loads
 * or an activity runs, because both use shared_from_this().
 */
#include "ui/ActivityViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"
#include "ui/ActivityItemSource.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/MailComposeViewController.h"
#include "ui/Pasteboard.h"
#include "ui/ProgramLauncher.h"
#include "ui/SheetPresentationController.h"

namespace ui {

namespace {
// The sheet's texts, English unless the application's strings table translates them.
std::string activitySheetText(const char* english) {
    return foundation::Bundle::mainBundle().localizedStringForKey(english, english);
}

constexpr const char* kCopyLinkTitle = "Copy Link";
constexpr const char* kCopyTitle = "Copy";
constexpr const char* kOpenTitle = "Open in Browser";
constexpr const char* kMailTitle = "Send by Mail";
constexpr const char* kCancelTitle = "Cancel";
constexpr const char* kNotCopied = "Nothing was copied: the clipboard did not take it.";
constexpr const char* kNotOpened = "No browser could open the link.";
constexpr const char* kNoLink = "There is no link to open.";
constexpr const char* kNotMailed = "No mail program took the message.";

// contentHeightForWidth() and layoutSheet() add up the same heights from these values and from
// literal gaps (24, 12, 8 and 2). A change to one of the two has to be made in the other, or the
// sheet's height no longer fits its content.
constexpr double kSheetMargin = 16;
constexpr double kThumbnailSide = 56;
constexpr double kRowHeight = 52;
constexpr double kCancelHeight = 50;
constexpr double kIconSide = 22;

const char* activitySymbol(ActivityType type) {
    switch (type) {
        case ActivityType::CopyToPasteboard:
            return "doc.on.doc";
        case ActivityType::Open:
            return "safari";
        case ActivityType::Mail:
            return "envelope";
    }
    // Reached only with a value outside the enum. Without a default case, a compiler can warn when
    // a new activity has no symbol here.
    return "";
}

// A mail program reached through the desktop's URL opener gets the text as a mailto body.
std::optional<foundation::URL> mailtoURL(const std::string& body) {
    // Everything but these characters is escaped, so shared text cannot end the body field early:
    // "a&b" gives "mailto:?body=a%26b".
    static const auto kAllowed = foundation::CharacterSet::fromCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return foundation::URL::fromString("mailto:?body=" +
                                       foundation::addingPercentEncoding(body, kAllowed));
}
}  // namespace

// These factories fill just the fields that belong to the kind, so readers have to test kind
// before they use a field.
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

// A null source is accepted here and skipped later by resolvedItems().
ActivityItem ActivityItem::withSource(std::shared_ptr<ActivityItemSource> source) {
    ActivityItem item;
    item.kind = Kind::Source;
    item.source = std::move(source);
    return item;
}

// Turns the mail composer's result into finish() or failed(). The controller owns this object
// while the composer is given a raw pointer to it, so it has to stay in place for as long as the
// composer may still report.
class ActivityViewController::MailDelegate : public MailComposeViewControllerDelegate {
public:
    explicit MailDelegate(ActivityViewController& owner) : owner_(owner) {}
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult result,
                                        const std::optional<foundation::Error>&) override {
        // Only a mail program that took the message counts; a draft file nobody opens does not.
        if (result == MailComposeResult::Sent)
            owner_.finish(ActivityType::Mail, true);
        else
            owner_.failed(ActivityType::Mail, activitySheetText(kNotMailed));
    }

private:
    ActivityViewController& owner_;
};

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items)
    : items_(std::move(items)) {
    // As tall as its content: what is above stays in sight, and a tap there closes it.
    if (auto* sheet = sheetPresentationController()) {
        // The height is worked out from the container's width, which is known only once the sheet
        // is being presented; until then the full height is returned. The bottom safe area is
        // added on top because contentHeightForWidth() does not count it.
        sheet->setDetents(
            {SheetPresentationController::Detent::custom("activities", [this](double maximum) {
                auto* pc = presentationController();
                auto container = pc ? pc->containerView() : nullptr;
                if (!container) return maximum;
                return contentHeightForWidth(container->bounds().width()) +
                       container->safeAreaInsets().bottom;
            })});
        sheet->setPrefersGrabberVisible(true);
    }
}

ActivityViewController::~ActivityViewController() = default;

// Without a type, sources give their placeholders, which is enough to decide what to offer; with a
// type, they give the item for that activity and may decline. Plain items pass through unchanged
// and the order is kept, but the result can be shorter than items_.
std::vector<ActivityItem> ActivityViewController::resolvedItems(
    std::optional<ActivityType> type) const {
    // The source interface takes a non-const controller, while const methods such as
    // availableActivities() need this list as well.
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

// Joins texts and links with line breaks and leaves images out. Empty parts add no blank line: the
// texts "Hi", "" and "there" give "Hi", one line break, "there".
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

// Judges by placeholders alone, so no real item is requested just to build the sheet. The order of
// the offer() calls is the order of the rows.
std::vector<ActivityType> ActivityViewController::availableActivities() const {
    bool hasText = false, hasURL = false;
    auto items = resolvedItems(std::nullopt);
    for (auto& item : items) {
        // A link counts as text too, since sharedText() writes out its address. A list of nothing
        // but images therefore offers no activity.
        hasText |= item.kind != ActivityItem::Kind::Image;
        hasURL |= item.kind == ActivityItem::Kind::URL;
    }
    // Mail goes to the desktop's mail program, or through its URL opener as a mailto link.
    const bool mail = Application::shared().launcher().isAvailable("xdg-email") ||
                      Application::shared().canOpenURL(*foundation::URL::fromString("mailto:"));
    std::vector<ActivityType> out;
    auto offer = [&](ActivityType t, bool when) {
        // Exclusions by the caller win over what the items would allow.
        if (when && std::find(excluded_.begin(), excluded_.end(), t) == excluded_.end())
            out.push_back(t);
    };
    offer(ActivityType::CopyToPasteboard, hasText);
    offer(ActivityType::Open, hasURL);
    offer(ActivityType::Mail, hasText && mail);
    return out;
}

std::string ActivityViewController::titleForActivity(ActivityType type) const {
    switch (type) {
        case ActivityType::CopyToPasteboard: {
            // One link among the placeholders is enough for the "Copy Link" title, wherever it
            // stands in the list.
            for (auto& item : resolvedItems(std::nullopt))
                if (item.kind == ActivityItem::Kind::URL) return activitySheetText(kCopyLinkTitle);
            return activitySheetText(kCopyTitle);
        }
        case ActivityType::Open:
            return activitySheetText(kOpenTitle);
        case ActivityType::Mail:
            return activitySheetText(kMailTitle);
    }
    return {};
}

// Carries out one activity. Copying settles its outcome before returning, while opening a link and
// mailing report through callbacks, so the sheet may still be open when this returns.
void ActivityViewController::performActivity(ActivityType type) {
    if (finished_) return;
    // What is on offer is worked out afresh, because it depends on the sources, the exclusions and
    // the mail programs at this moment. A type that is not offered closes the sheet as not
    // completed instead of showing a reason.
    auto offered = availableActivities();
    if (std::find(offered.begin(), offered.end(), type) == offered.end())
        return finish(type, false);
    // The reason left by an earlier attempt is removed first, so that it does not stand beside the
    // outcome of this one.
    failure_.clear();
    if (failureLabel_) {
        failureLabel_->setText(failure_);
        layoutSheet();
    }
    // Only now are sources asked for the real items; they may differ from the placeholders or be
    // missing.
    auto items = resolvedItems(type);
    switch (type) {
        case ActivityType::CopyToPasteboard:
            Pasteboard::general().setString(sharedText(items));
            // Setting the string is not taken as success: the sheet closes only if the copy
            // reached the desktop, and otherwise stays open with the reason.
            if (Pasteboard::general().lastCopyReachedDesktop())
                finish(type, true);
            else
                failed(type, activitySheetText(kNotCopied));
            break;
        case ActivityType::Mail:
            sendMail(items);
            break;
        case ActivityType::Open: {
            std::optional<foundation::URL> url;
            for (auto& item : items)
                if (item.kind == ActivityItem::Kind::URL && item.url) {
                    // The first link wins; further ones are not opened.
                    url = item.url;
                    break;
                }
            // The provider kept the link from this activity after all.
            if (!url) return failed(type, activitySheetText(kNoLink));
            // The answer may come after the sheet was cancelled or destroyed. The weak pointer and
            // the finished_ test then drop it, so no second outcome is reported.
            std::weak_ptr<ActivityViewController> weak =
                std::static_pointer_cast<ActivityViewController>(shared_from_this());
            Application::shared().openURL(*url, {}, [weak](bool opened) {
                auto self = weak.lock();
                if (!self || self->finished_) return;
                if (opened)
                    self->finish(ActivityType::Open, true);
                else
                    self->failed(ActivityType::Open, activitySheetText(kNotOpened));
            });
            break;
        }
    }
}

// Prefers xdg-email, which can take images as attachments. The mailto route carries only the text
// from sharedText(), so images are left out there.
void ActivityViewController::sendMail(const std::vector<ActivityItem>& items) {
    const std::string body = sharedText(items);
    if (Application::shared().launcher().isAvailable("xdg-email")) {
        auto mail = std::make_shared<MailComposeViewController>();
        mail->setMessageBody(body, false);
        // Numbers count images, not items: a text, a JPEG and a PNG give "image-1.jpg" and
        // "image-2.png". An unlisted type gets the png ending but keeps its own MIME type.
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
        // The delegate is set before send() so that the result has somewhere to go. The member
        // mail_ keeps the composer alive after this method returns, and the local pointer keeps it
        // alive during send() even if finish() clears mail_ meanwhile.
        mailDelegate_ = std::make_unique<MailDelegate>(*this);
        mail->setMailComposeDelegate(mailDelegate_.get());
        mail_ = mail;
        // The desktop's mail program is the composer here.
        mail->send();
        return;
    }
    auto url = mailtoURL(body);
    if (!url) return failed(ActivityType::Mail, activitySheetText(kNotMailed));
    std::weak_ptr<ActivityViewController> weak =
        std::static_pointer_cast<ActivityViewController>(shared_from_this());
    Application::shared().openURL(*url, {}, [weak](bool opened) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (opened)
            self->finish(ActivityType::Mail, true);
        else
            self->failed(ActivityType::Mail, activitySheetText(kNotMailed));
    });
}

void ActivityViewController::cancel() {
    // A second tap while the sheet is closing does nothing, because finish() has already set the
    // flag.
    if (!finished_) finish(std::nullopt, false);
}

// Leaves finished_ unset so that another row, or the same one, can be tried. The completion
// handler can therefore run several times for one sheet: once per failure, and again when the
// sheet finally closes.
void ActivityViewController::failed(ActivityType type, std::string why) {
    // Stored before any layout, because both the frames and the sheet's height are computed from
    // it.
    failure_ = std::move(why);
    if (failureLabel_) {
        failureLabel_->setText(failure_);
        layoutSheet();
    }
    // The reason makes the content taller, so the container is asked for a new layout as well, not
    // just the sheet's own view.
    if (auto* pc = isViewLoaded() ? presentationController() : nullptr)
        if (pc->containerView()) pc->containerView()->setNeedsLayout();
    if (completion_) completion_(type, false);
}

void ActivityViewController::finish(std::optional<ActivityType> type, bool completed) {
    // Set before the dismissal starts; otherwise viewDidDisappear() would take the closing for a
    // cancel and report it too.
    finished_ = true;
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    // The strong reference keeps the controller alive until the dismissal is over and the handler
    // has run.
    auto report = [self, type, completed] {
        self->mail_.reset();
        if (self->completion_) self->completion_(type, completed);
    };
    // When presented, the handler runs after the sheet is gone, so it can present something else.
    // When not, there is nothing to wait for and it runs at once.
    if (presentingViewController())
        dismissViewControllerAnimated(true, report);
    else
        report();
}

void ActivityViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Closed without a choice (a tap outside, Escape, a swipe down): that is a cancel.
    if (finished_ || presentingViewController()) return;
    // finish() is not used here, since the sheet is already gone and only the report remains.
    finished_ = true;
    mail_.reset();
    if (completion_) completion_(std::nullopt, false);
}

// --- the sheet ---

void ActivityViewController::loadView() {
    // Creates the subviews without placing them; layoutSheet() sets their frames from the root's
    // real width.
    auto root = View::create({0, 0, 390, 300});
    root->setBackgroundColor(Color::elevatedBackground());
    root->setAccessibilityIdentifier("ActivityViewController.sheet");

    auto items = resolvedItems(std::nullopt);
    std::string text, link;
    const ActivityItem* image = nullptr;
    for (auto& item : items) {
        // The first text that is not empty and the first link make up the header; later ones are
        // shared but not shown.
        if (item.kind == ActivityItem::Kind::Text && text.empty()) text = item.text;
        if (item.kind == ActivityItem::Kind::URL && item.url && link.empty())
            link = item.url->absoluteString();
    }
    // Searches items_ rather than the local list, so the pointer refers to the member's own
    // element and the image data is not copied.
    for (auto& item : items_)
        if (item.kind == ActivityItem::Kind::Image && !image) image = &item;
    // A source's image is asked for once a thumbnail is wanted, as for an activity.
    std::optional<ActivityItem> sourced;
    if (!image)
        for (auto& item : resolvedItems(ActivityType::CopyToPasteboard))
            if (item.kind == ActivityItem::Kind::Image) {
                // The list being looped over is a temporary that ends with the loop, so the item
                // is copied out before image points to it.
                sourced = item;
                image = &*sourced;
                break;
            }
    // With no data, or data that cannot be decoded, thumbnail_ stays unset and the texts get the
    // full width.
    if (image && !image->imageData.empty())
        if (auto decoded = Image::decode(image->imageData)) {
            thumbnail_ = std::make_shared<ImageView>(decoded.value());
            thumbnail_->setContentMode(ContentMode::ScaleAspectFill);
            thumbnail_->layer()->setCornerRadius(10);
            thumbnail_->setClipsToBounds(true);
            root->addSubview(thumbnail_);
        }
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(15));
    titleLabel_->setTextColor(Color::label());
    titleLabel_->setNumberOfLines(2);
    // Without a text, the link moves up into the title and the second label stays empty, so the
    // address is not shown twice.
    titleLabel_->setText(text.empty() ? link : text);
    titleLabel_->setAccessibilityIdentifier("ActivityViewController.title");
    root->addSubview(titleLabel_);
    linkLabel_ = std::make_shared<Label>();
    linkLabel_->setFont(Font::systemFontOfSize(13));
    linkLabel_->setTextColor(Color::secondaryLabel());
    linkLabel_->setLineBreakMode(LineBreakMode::ByTruncatingMiddle);
    linkLabel_->setText(text.empty() ? std::string() : link);
    linkLabel_->setAccessibilityIdentifier("ActivityViewController.link");
    root->addSubview(linkLabel_);

    std::weak_ptr<ActivityViewController> weak =
        std::static_pointer_cast<ActivityViewController>(shared_from_this());
    // Rows and separators are cleared and filled together, because layoutSheet() uses one index
    // for both.
    rows_.clear();
    separators_.clear();
    for (ActivityType type : availableActivities()) {
        auto line = View::create();
        line->setBackgroundColor(Color::separator());
        root->addSubview(line);
        separators_.push_back(line);
        auto row = Button::create();
        const std::string title = titleForActivity(type);
        // The row itself carries the spoken title, and its inner label is taken out of
        // accessibility below so the title is not announced twice.
        row->setAccessibilityLabel(title);
        row->setAccessibilityTraits(AccessibilityTraitButton);
        auto icon = std::make_shared<ImageView>(Image::systemImageNamed(activitySymbol(type), 22));
        icon->setTintColor(Color::label());
        icon->setContentMode(ContentMode::Center);
        icon->setUserInteractionEnabled(false);
        // layoutSheet() recognises the icon by tag 1 and the label by tag 2.
        icon->setTag(1);
        row->addSubview(icon);
        auto label = std::make_shared<Label>();
        label->setText(title);
        label->setFont(Font::systemFontOfSize(17));
        label->setTextColor(Color::label());
        label->setUserInteractionEnabled(false);
        label->setIsAccessibilityElement(false);
        label->setTag(2);
        row->addSubview(label);
        // A strong reference here would form a cycle, since the controller holds the row and the
        // row holds this handler.
        row->addTarget(nullptr, ControlEventTouchUpInside, [weak, type](Control&, unsigned) {
            if (auto self = weak.lock()) self->performActivity(type);
        });
        root->addSubview(row);
        rows_.push_back({type, row});
    }
    failureLabel_ = std::make_shared<Label>();
    failureLabel_->setFont(Font::systemFontOfSize(13));
    failureLabel_->setTextColor(Color::rgb255(215, 0, 21));
    failureLabel_->setNumberOfLines(0);
    failureLabel_->setAccessibilityIdentifier("ActivityViewController.failure");
    root->addSubview(failureLabel_);

    cancelButton_ = Button::create();
    cancelButton_->setTitle(activitySheetText(kCancelTitle));
    cancelButton_->titleLabel()->setFont(Font::boldSystemFontOfSize(17));
    cancelButton_->setTitleColor(Color::label());
    cancelButton_->setBackgroundColor(
        Color::withDark(Color::white(0.93), Color::rgb255(58, 58, 60)));
    cancelButton_->layer()->setCornerRadius(12);
    cancelButton_->setAccessibilityIdentifier("ActivityViewController.cancel");
    cancelButton_->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto self = weak.lock()) self->cancel();
    });
    root->addSubview(cancelButton_);
    setView(root);
}

void ActivityViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    layoutSheet();
}

// Adds up the height without moving anything. At width 390, with a thumbnail taller than the texts
// and three rows, it gives 24 + 56 + 12 + 3 * 52 + 12 + 50 + 12 = 322. Before the view is loaded
// there are no labels or rows, and the result is 110.
double ActivityViewController::contentHeightForWidth(double width) const {
    const double inner = std::max(0.0, width - 2 * kSheetMargin);
    // Below the grabber: the shared item, the rows, the reason a row failed, cancel.
    double y = 24;
    double header = 0;
    if (titleLabel_) {
        // Must equal the width layoutSheet() gives the texts, or they would wrap differently from
        // what was measured: 390 leaves 358 inside the margins and 290 beside a thumbnail.
        const double textWidth = thumbnail_ ? inner - kThumbnailSide - 12 : inner;
        header = titleLabel_->sizeThatFits({textWidth, 1000}).height;
        if (linkLabel_ && !linkLabel_->text().empty())
            header += 2 + linkLabel_->sizeThatFits({textWidth, 1000}).height;
    }
    if (thumbnail_) header = std::max(header, kThumbnailSide);
    y += header + 12;
    y += kRowHeight * double(rows_.size());
    if (!failure_.empty() && failureLabel_) {
        y += 8 + failureLabel_->sizeThatFits({inner, 1000}).height;
    }
    y += 12 + kCancelHeight + 12;
    return y;
}

void ActivityViewController::layoutSheet() {
    View* root = viewIfLoaded().get();
    // The labels used below are created in loadView() before setView(), so a loaded view
    // guarantees that they exist.
    if (!root) return;
    const double width = root->bounds().width();
    const double inner = std::max(0.0, width - 2 * kSheetMargin);
    double y = 24;
    double textX = kSheetMargin, textWidth = inner;
    if (thumbnail_) {
        thumbnail_->setFrame({kSheetMargin, y, kThumbnailSide, kThumbnailSide});
        textX += kThumbnailSide + 12;
        textWidth -= kThumbnailSide + 12;
    }
    const double titleHeight = titleLabel_->sizeThatFits({textWidth, 1000}).height;
    double linkHeight =
        linkLabel_->text().empty() ? 0 : linkLabel_->sizeThatFits({textWidth, 1000}).height;
    // Still the height of the texts alone, which centring needs: a title of 18 and a link of 16
    // make 36, so the texts start at 24 + (56 - 36) / 2 = 34.
    double header = titleHeight + (linkHeight > 0 ? 2 + linkHeight : 0);
    // The texts sit beside the thumbnail's middle.
    double textY = thumbnail_ && header < kThumbnailSide ? y + (kThumbnailSide - header) / 2 : y;
    titleLabel_->setFrame({textX, textY, textWidth, titleHeight});
    linkLabel_->setFrame({textX, textY + titleHeight + 2, textWidth, linkHeight});
    linkLabel_->setHidden(linkHeight <= 0);
    // Raised to the thumbnail's height only after the texts are placed, so that the rows start
    // below whichever is taller.
    if (thumbnail_) header = std::max(header, kThumbnailSide);
    y += header + 12;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        separators_[i]->setFrame({kSheetMargin, y, inner, 0.5});
        auto& row = rows_[i].second;
        // The row spans the whole width, margins included, so a tap at the very edge still hits
        // it; the margin is applied to the icon and label inside.
        row->setFrame({0, y, width, kRowHeight});
        for (auto& sub : row->subviews()) {
            if (sub->tag() == 1)
                sub->setFrame({kSheetMargin, (kRowHeight - kIconSide) / 2, kIconSide, kIconSide});
            // The label starts at 16 + 22 + 16 = 54 and, at width 390, is 320 wide, which ends it
            // at the right margin.
            if (sub->tag() == 2)
                sub->setFrame({kSheetMargin + kIconSide + 16, 0,
                               std::max(0.0, inner - kIconSide - 16), kRowHeight});
        }
        y += kRowHeight;
    }
    // Set again from failure_, so a layout at any later time shows the current reason or hides the
    // label.
    failureLabel_->setText(failure_);
    failureLabel_->setHidden(failure_.empty());
    if (!failure_.empty()) {
        const double h = failureLabel_->sizeThatFits({inner, 1000}).height;
        failureLabel_->setFrame({kSheetMargin, y + 8, inner, h});
        y += 8 + h;
    }
    // Follows the last row or the reason; contentHeightForWidth() counts a further 12 below the
    // button.
    cancelButton_->setFrame({kSheetMargin, y + 12, inner, kCancelHeight});
}

}  // namespace ui
