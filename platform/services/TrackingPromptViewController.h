#pragma once
// The system's tracking prompt: the question, the application's explanation and the two
// answers "Ask App Not to Track" and "Allow".
#include <functional>
#include <memory>
#include <string>

#include "ui/ViewController.h"

namespace ui {
class Button;
}

namespace services {

class TrackingPromptViewController : public ui::ViewController {
public:
    using Answer = std::function<void(bool allowed)>;
    TrackingPromptViewController(std::string applicationName, std::string explanation,
                                 Answer answer);
    const char* className() const override { return "TrackingPromptViewController"; }

    std::shared_ptr<ui::Button> allowButton() const { return allow_; }
    std::shared_ptr<ui::Button> askNotToTrackButton() const { return deny_; }

protected:
    void loadView() override;

private:
    void finish(bool allowed);
    std::string appName_, explanation_;
    Answer answer_;
    std::shared_ptr<ui::Button> allow_, deny_;
};

}  // namespace services
