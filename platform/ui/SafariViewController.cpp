#include "ui/SafariViewController.h"

#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace ui {

SafariViewController::SafariViewController(foundation::URL url) : url_(std::move(url)) {}

SafariViewController::~SafariViewController() = default;

void SafariViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (shown_) return;
    shown_ = true;
    opened_ = Application::shared().openOnDesktop(url_);
    if (delegate_) delegate_->didCompleteInitialLoad(*this, opened_);
    // Dismissed on the next turn, once the presentation has finished.
    auto self = std::static_pointer_cast<SafariViewController>(shared_from_this());
    foundation::RunLoop::main().async([self, animated] {
        if (!self->presentingViewController()) return;
        self->dismissViewControllerAnimated(animated, [self] {
            if (self->delegate_) self->delegate_->safariViewControllerDidFinish(*self);
        });
    });
}

}  // namespace ui
