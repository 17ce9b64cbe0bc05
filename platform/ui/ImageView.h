#pragma once
// A view that shows an image per its content mode; template images take the tint colour.
// It can also cycle through animation frames on the run loop's clock.
#include <memory>
#include <vector>

#include "ui/Image.h"
#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

class OnScreenWatch;

class ImageView : public View {
public:
    using Ptr = std::shared_ptr<ImageView>;
    explicit ImageView(const Rect& frame = {});
    explicit ImageView(Image::Ptr image);
    ~ImageView() override;
    const char* className() const override { return "ImageView"; }

    const Image::Ptr& image() const { return image_; }
    void setImage(Image::Ptr image);
    const Image::Ptr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(Image::Ptr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    const std::vector<Image::Ptr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<Image::Ptr> images);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    // 0 repeats for ever.
    int animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int count) { animationRepeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The frame shown now (the still image when not animating).
    Image::Ptr currentImage() const;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    // The rectangle an image of `imageSize` occupies in `bounds` for a content mode.
    static Rect contentRect(ContentMode mode, Size imageSize, const Rect& bounds);

private:
    void startFrameTimer();
    Image::Ptr image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<Image::Ptr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    double animationStart_ = 0;
    int frame_ = 0;
    std::shared_ptr<foundation::Timer> timer_;
    // While animating: the frame timer runs only while the view can be seen.
    std::unique_ptr<OnScreenWatch> watch_;
};

}  // namespace ui
