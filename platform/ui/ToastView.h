#pragma once
// The view of a message toast: an optional image on the left, an optional title and the
// message, on the style's rounded background, sized for the host view it will be shown in.
#include <memory>
#include <optional>
#include <string>

#include "ui/Image.h"
#include "ui/ToastStyle.h"
#include "ui/View.h"

namespace ui {

class Label;
class ImageView;

class ToastView : public View {
public:
    using Ptr = std::shared_ptr<ToastView>;
    // Nothing when there is neither message, title nor image.
    static Ptr make(std::optional<std::string> message, std::optional<std::string> title,
                    Image::Ptr image, const ToastStyle& style, Size hostSize);
    ToastView();
    ~ToastView() override;
    const char* className() const override { return "ToastView"; }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

private:
    std::shared_ptr<Label> titleLabel_, messageLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
