#pragma once
// A row of dots, one per page, the current one highlighted. A tap to the left or right
// of the current dot moves one page that way and sends value-changed.
#include <optional>

#include "ui/Control.h"
#include "ui/Image.h"

namespace ui {

class PageControl : public Control {
public:
    using Ptr = std::shared_ptr<PageControl>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<PageControl>(frame); }
    explicit PageControl(const Rect& frame = {});
    ~PageControl() override;
    const char* className() const override { return "PageControl"; }

    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long pages);
    // Clamped to the pages; from code no event is sent.
    long currentPage() const { return current_; }
    void setCurrentPage(long page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);
    std::optional<Color> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<Color> color);
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> color);

    // Images instead of the dots (drawn in the indicator tints, as templates): for every
    // page, and for the current page (which otherwise takes the first).
    Image::Ptr preferredIndicatorImage() const { return indicatorImage_; }
    void setPreferredIndicatorImage(Image::Ptr image);
    Image::Ptr preferredCurrentPageIndicatorImage() const { return currentImage_; }
    void setPreferredCurrentPageIndicatorImage(Image::Ptr image);
    // With a progress (0 to 1) the current page's indicator is a longer capsule filled that
    // far in the current tint; nothing: a plain indicator.
    std::optional<double> currentPageProgress() const { return progress_; }
    void setCurrentPageProgress(std::optional<double> progress);

    Size sizeForNumberOfPages(long pages) const;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 9;
    static constexpr double kHeight = 26;
    static constexpr double kProgressWidth = 3 * kDotSize;

protected:
    bool beginTracking(const Touch& touch, const Event& event) override;
    void didTouchUpInside() override;

private:
    // Centre x of a page's dot in the bounds.
    double dotCentreX(long page) const;
    Image::Ptr imageFor(long page) const;
    // Width of a page's indicator, and of all of them with the spacing between.
    double indicatorWidth(long page) const;
    double indicatorsWidth(long pages) const;
    void updateHidden();
    long pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> tint_, currentTint_;
    double touchX_ = 0;
    Image::Ptr indicatorImage_, currentImage_;
    std::optional<double> progress_;
};

}  // namespace ui
