/*
 * Builds the view of a message toast in a single call: make measures the text against a share of
 * the host's size, then derives the toast's own size from what it measured. The image comes first
 * because it decides where the text column starts. Title and message are measured next, and are
 * framed and added only once both widths are known. The result sits at the origin, so whoever
 * shows it has to place it.
 */
#include "ui/ToastView.h"

#include <algorithm>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace ui {

ToastView::ToastView() = default;
ToastView::~ToastView() = default;

ToastView::Ptr ToastView::make(std::optional<std::string> message, std::optional<std::string> title,
                               Image::Ptr image, const ToastStyle& style, Size hostSize) {
    if (!message && !title && !image) return nullptr;
    auto toast = std::make_shared<ToastView>();
    toast->setBackgroundColor(style.backgroundColor);
    toast->layer()->setCornerRadius(style.cornerRadius);
    toast->setClipsToBounds(true);
    // With all four margins flexible and the size fixed, the toast keeps its relative place when
    // the host is resized.
    toast->setAutoresizingMask(
        ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin |
        ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
    const double hp = style.horizontalPadding, vp = style.verticalPadding;
    const double maxWidth = hostSize.width * style.maxWidthPercentage;
    const double maxHeight = hostSize.height * style.maxHeightPercentage;

    Rect imageRect;
    if (image) {
        toast->imageView_ = std::make_shared<ImageView>(image);
        toast->imageView_->setContentMode(ContentMode::ScaleAspectFit);
        imageRect = {hp, vp, style.imageSize.width, style.imageSize.height};
        toast->imageView_->setFrame(imageRect);
        toast->addSubview(toast->imageView_);
    }
    // With padding 10, an 80 wide image and a host of 400 at 0.8, the text starts at 10 + 80 + 10
    // = 100 and gets 320 - 100 - 10 = 210. The floor of 0 covers hosts too narrow for any text.
    const double textLeft = image ? imageRect.maxX() + hp : hp;
    const double textWidth = std::max(0.0, maxWidth - textLeft - hp);

    // A missing part keeps an empty rectangle whose edges are 0, so it drops out of the max calls
    // below.
    Rect titleRect, messageRect;
    if (title) {
        auto label = std::make_shared<Label>();
        label->setFont(style.titleFont);
        label->setTextColor(style.titleColor);
        label->setTextAlignment(style.titleAlignment);
        label->setNumberOfLines(style.titleNumberOfLines);
        label->setLineBreakMode(LineBreakMode::ByWordWrapping);
        label->setText(*title);
        Size s = label->sizeThatFits({textWidth, maxHeight});
        titleRect = {textLeft, vp, std::min(s.width, textWidth), std::min(s.height, maxHeight)};
        toast->titleLabel_ = label;
    }
    if (message) {
        auto label = std::make_shared<Label>();
        label->setFont(style.messageFont);
        label->setTextColor(style.messageColor);
        label->setTextAlignment(style.messageAlignment);
        label->setNumberOfLines(style.messageNumberOfLines);
        label->setLineBreakMode(LineBreakMode::ByWordWrapping);
        label->setText(*message);
        Size s = label->sizeThatFits({textWidth, maxHeight});
        // Below a title 20 high, with padding 10, the message starts at 10 + 20 + 10 = 40 and may
        // use only the height left under that.
        const double top = title ? titleRect.maxY() + vp : vp;
        messageRect = {textLeft, top, std::min(s.width, textWidth),
                       std::min(s.height, std::max(0.0, maxHeight - top))};
        toast->messageLabel_ = label;
    }
    // Title and message share the wider of the two widths, so alignments line up.
    const double textRight = std::max(titleRect.maxX(), messageRect.maxX());
    const double width = std::max(imageRect.maxX(), textRight) + hp;
    const double height = std::max({imageRect.maxY(), titleRect.maxY(), messageRect.maxY()}) + vp;
    if (toast->titleLabel_) {
        titleRect.size.width = textRight - textLeft;
        toast->titleLabel_->setFrame(titleRect);
        toast->addSubview(toast->titleLabel_);
    }
    if (toast->messageLabel_) {
        messageRect.size.width = textRight - textLeft;
        toast->messageLabel_->setFrame(messageRect);
        toast->addSubview(toast->messageLabel_);
    }
    // Only the size counts here; the origin is a placeholder until the toast is centred on its
    // host.
    toast->setFrame({0, 0, width, height});
    return toast;
}

}  // namespace ui
