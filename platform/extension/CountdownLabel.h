#pragma once
// A text that counts down to a date by itself ("14:59", "1:02:03", "0:00" once passed),
// ticking once a second while it is in a window.
#include <memory>

#include "foundation/Date.h"
#include "ui/Label.h"

namespace foundation {
class Timer;
}

namespace extension {

class CountdownLabel : public ui::Label {
public:
    static std::shared_ptr<CountdownLabel> create(foundation::Date target) {
        auto l = std::make_shared<CountdownLabel>();
        l->setTargetDate(target);
        return l;
    }
    CountdownLabel() = default;
    ~CountdownLabel() override;
    const char* className() const override { return "CountdownLabel"; }

    void setTargetDate(foundation::Date target);
    foundation::Date targetDate() const { return target_; }
    // The text for `remaining` seconds.
    static std::string countdownText(double remaining);
    void didMoveToWindow() override;

private:
    void tick();
    foundation::Date target_;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace extension
