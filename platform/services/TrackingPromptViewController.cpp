/*
 * Builds a card with a question, an explanation and two buttons, and reports the choice once
 * through the callback given at construction. Both buttons lead to finish, which uses the callback
 * up.
 */
#include "services/TrackingPromptViewController.h"

#include "services/internal/ScreenKit.h"

namespace services {

using namespace internal;

TrackingPromptViewController::TrackingPromptViewController(std::string applicationName,
                                                           std::string explanation, Answer answer)
    : appName_(std::move(applicationName)),
      explanation_(std::move(explanation)),
      answer_(std::move(answer)) {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    setModalInPresentation(true);
}

// allowButton and askNotToTrackButton return null until this has run.
void TrackingPromptViewController::loadView() {
    auto card = std::make_shared<ColumnView>(10, ui::EdgeInsets{22, 20, 18, 20});
    auto title = makeLabel(
        "Allow \u201c" + appName_ +
            "\u201d to track your activity across other companies\u2019 apps and websites?",
        17, true);
    title->setTextAlignment(ui::TextAlignment::Center);
    auto text = makeLabel(explanation_, 14, false, ui::Color::rgb255(72, 72, 76));
    text->setTextAlignment(ui::TextAlignment::Center);
    // The handlers capture a plain this, because the controller owns the buttons and a shared
    // pointer would keep both alive in a cycle.
    deny_ = makeButton("Ask App Not to Track", ButtonStyle::Outlined, [this] { finish(false); });
    allow_ = makeButton("Allow", ButtonStyle::Filled, [this] { finish(true); });
    for (ui::View::Ptr v :
         {ui::View::Ptr(title), ui::View::Ptr(text), ui::View::Ptr(deny_), ui::View::Ptr(allow_)})
        card->addSubview(v);
    setView(makeBackdrop(card, 300));
}

void TrackingPromptViewController::finish(bool allowed) {
    // Moving the callback into a local makes it run at most once and keeps it usable if dismissal
    // releases this controller. The member is set to null explicitly because a moved-from
    // std::function has no specified content.
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (!answer) return;  // a second tap while dismissing
    if (presentingViewController()) dismissViewControllerAnimated(false);
    answer(allowed);
}

}  // namespace services
