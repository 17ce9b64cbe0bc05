#pragma once
// A row of dots, one per page, the current one highlighted. A tap to the left or right
// of the current dot moves one page that way and sends value-changed.
#include <optional>

#include "ui/Control.h"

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

    Size sizeForNumberOfPages(long pages) const;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 9;
    static constexpr double kHeight = 26;

protected:
    bool beginTracking(const Touch& touch, const Event& event) override;
    void didTouchUpInside() override;

private:
    // Centre x of a page's dot in the bounds.
    double dotCentreX(long page) const;
    void updateHidden();
    long pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> tint_, currentTint_;
    double touchX_ = 0;
};

}  // namespace ui
