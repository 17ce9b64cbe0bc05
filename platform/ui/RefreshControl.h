#pragma once
// Pull-to-refresh for a scroll view: pulling the content down past a threshold while
// dragging starts refreshing and sends value-changed; while refreshing the control stays in
// view above the content (an extra top inset) until endRefreshing.
#include <optional>

#include "ui/AttributedString.h"
#include "ui/Control.h"

namespace foundation {
class Timer;
}

namespace ui {

class ScrollView;

class RefreshControl : public Control {
public:
    using Ptr = std::shared_ptr<RefreshControl>;
    static Ptr create() { return std::make_shared<RefreshControl>(); }
    RefreshControl();
    ~RefreshControl() override;
    const char* className() const override { return "RefreshControl"; }

    bool isRefreshing() const { return refreshing_; }
    // From code: no value-changed. The scroll view keeps the control in view.
    void beginRefreshing();
    void endRefreshing();

    const std::optional<AttributedString>& attributedTitle() const { return title_; }
    void setAttributedTitle(std::optional<AttributedString> title);

    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

    // Height of the control, and the extra top inset while refreshing.
    static constexpr double kHeight = 60;
    // How far past the top the content must be pulled to start refreshing.
    static constexpr double kPullThreshold = 80;

private:
    friend class ScrollView;
    // Hooks called by the scroll view it belongs to.
    void scrollViewDidScroll(ScrollView& scroll);
    void scrollViewWillEndDragging(ScrollView& scroll);
    ScrollView* scrollView() const;
    void setSpinning(bool spinning);

    bool refreshing_ = false;
    // Set once a pull has started refreshing; cleared when the content is back at the top,
    // so one long pull sends one value-changed.
    bool armed_ = true;
    double pull_ = 0;  // 0...1: how far towards the threshold
    double phase_ = 0;
    std::optional<AttributedString> title_;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
