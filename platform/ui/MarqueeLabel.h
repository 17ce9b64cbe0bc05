#pragma once
// A one-line label whose text, when wider than the label, scrolls at a set speed: it
// rests at the start, scrolls until its end shows, rests there and scrolls back. Motion
// follows the run loop's clock while the label is in a window.
#include <memory>
#include <string>
#include <string_view>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/View.h"

namespace foundation {
class Timer;
}

namespace ui {

class Label;

class MarqueeLabel : public View {
public:
    using Ptr = std::shared_ptr<MarqueeLabel>;
    explicit MarqueeLabel(const Rect& frame = {});
    ~MarqueeLabel() override;
    const char* className() const override { return "MarqueeLabel"; }

    const std::string& text() const;
    void setText(std::string_view text);
    void setFont(const Font& font);
    void setTextColor(Color color);
    // Points per second (default 30).
    double scrollRate() const { return rate_; }
    void setScrollRate(double pointsPerSecond);
    // The rest at either end, in seconds (default 1.5).
    double pauseDuration() const { return pause_; }
    void setPauseDuration(double seconds);
    // Holds the text still at its start (a plain label).
    bool isLabelized() const { return labelized_; }
    void setLabelized(bool labelized);
    // Starts again from the rest at the start.
    void restartLabel();

    // How far the text is scrolled now (0 at the start).
    double scrollOffset() const { return offset_; }
    // Whether the text does not fit and so moves.
    bool needsScrolling() const;
    Label& textLabel() { return *label_; }

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void windowVisibilityDidChange() override;
    Size intrinsicContentSize() const override;

private:
    double overflow() const;
    void update();
    void tick();
    void startTimer();
    void stopTimer();
    std::shared_ptr<Label> label_;
    double rate_ = 30, pause_ = 1.5;
    bool labelized_ = false;
    double start_ = 0;
    double offset_ = 0;
    double hiddenAt_ = -1;  // when the window went out of sight; -1 while it is shown
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace ui
