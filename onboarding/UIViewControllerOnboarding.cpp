/*
 * Presents the onboarding sheet over the root tab bar and adds the bar button that reopens it. The
 * button's tap looks up the tab bar controller and passes it on as the presenter, while the
 * receiver stays the one an alert is shown from. The container scene gets its style, presentation
 * controller factory and delegate before it is presented, and that delegate is one shared object
 * that outlives each sheet. A missing scene or tab bar controller is logged and nothing is
 * presented.
 */
#include "onboarding/UIViewControllerOnboarding.h"

#include <memory>
#include <string_view>

#include "measurement/TNRAnalyticsHelper.h"
#include "onboarding/CustomPresentationController.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingLog.h"
#include "ui/AlertController.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/PresentationController.h"
#include "ui/Screen.h"
#include "ui/Storyboard.h"
#include "ui/TabBarController.h"
#include "ui/ViewController.h"

namespace tunora::UIViewControllerOnboarding {

namespace {

// Goes by a substring of the class name, so renaming the presented container class changes how the
// sheet adapts and whether it can be dismissed. A null controller counts as not onboarding.
bool isOnboarding(const ui::ViewController* controller) {
    return controller &&
           std::string_view(controller->className()).find("Onboarding") != std::string_view::npos;
}

// The answers the presenting tab bar gives for the sheet: full screen in compact
// environments, no interactive dismissal.
class SheetAnswers : public ui::PresentationControllerDelegate {
public:
    ui::ModalPresentationStyle adaptivePresentationStyle(ui::PresentationController& p,
                                                         const ui::TraitCollection&) override {
        // Outside the phone idiom the answer is None even for the onboarding, which leaves the
        // custom style chosen at presentation in place.
        if (ui::Screen::mainScreen().idiom() != ui::UserInterfaceIdiom::Phone)
            return ui::ModalPresentationStyle::None;
        return isOnboarding(p.presentedViewController()) ? ui::ModalPresentationStyle::FullScreen
                                                         : ui::ModalPresentationStyle::None;
    }
    bool presentationControllerShouldDismiss(ui::PresentationController& p) override {
        return !isOnboarding(p.presentedViewController());
    }
};

// The delegate is handed over as a plain pointer, so it has to live as long as any sheet. It holds
// no state, so one instance serves them all.
SheetAnswers& sheetAnswers() {
    static SheetAnswers answers;
    return answers;
}

}  // namespace

void showOnboardingLayerOnTabVC(ui::ViewController& receiver, ui::ViewController& presenter) {
    // The switch is looked at only on debug runs and test devices; elsewhere the sheet is built
    // whatever onboardingEnabled says.
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice() &&
        !OnboardingConfig::shared().onboardingEnabled) {
        auto alert = ui::AlertController::create(
            std::string("No Onboarding available"),
            std::string("Remote config not yet available or onboarding switched off"),
            ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create("Try later", ui::AlertActionStyle::Default));
        receiver.presentViewController(alert, true);
        return;
    }
    auto board = ui::Storyboard::storyboardWithName(kStoryboard);
    auto container =
        board ? board->instantiateViewControllerWithIdentifier(kContainerScene) : nullptr;
    if (!container) {
        onboarding_log::log().error("No onboarding container scene");
        return;
    }
    if (ui::Screen::mainScreen().idiom() != ui::UserInterfaceIdiom::Phone) {
        container->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
    } else {
        container->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        container->setPreferredContentSize(
            {CustomPresentationController::kWidth, CustomPresentationController::kHeight});
    }
    // The presenter's transitioning answers, set on the sheet itself.
    container->setPresentationControllerFactory(
        [](ui::ViewController& presented, ui::ViewController* presenting) {
            return std::make_shared<CustomPresentationController>(presented, presenting);
        });
    container->setModalInPresentation(true);
    // Set once the style and the factory are in place and before presenting; without a
    // presentation controller the sheet goes up with no delegate.
    if (auto* p = container->presentationController()) p->setDelegate(&sheetAnswers());
    presenter.presentViewController(container, true);
}

void addOnboardingIconToNavBar(ui::ViewController& receiver) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setFrame({0, 0, 40, 40});
    button->setImage(ui::Image::systemImageNamed("checkmark.circle"), ui::ControlStateNormal);
    button->setAccessibilityLabel(std::string("Onboarding"));
    // The button ends up in the receiver's own navigation item, so a strong capture would keep the
    // receiver alive through itself. The cast back from Responder holds because the pointer was
    // taken from a ViewController.
    std::weak_ptr<ui::Responder> weak = receiver.weak_from_this();
    button->addTarget(nullptr, ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto strong = weak.lock())
            showOnboardingLayerFromNavBar(static_cast<ui::ViewController&>(*strong));
    });
    // Existing items are kept and the button goes last. Nothing looks for an earlier one, so a
    // second call adds a second button.
    auto items = receiver.navigationItem().rightBarButtonItems();
    items.push_back(ui::BarButtonItem::withCustomView(button));
    receiver.navigationItem().setRightBarButtonItems(std::move(items));
}

void showOnboardingLayerFromNavBar(ui::ViewController& receiver) {
    ui::ViewController* tabBar = receiver.tabBarController();
    if (!tabBar) {
        onboarding_log::log().error("showOnboardingLayerFromNavBar without a tab bar controller");
        return;
    }
    showOnboardingLayerOnTabVC(receiver, *tabBar);
}

}  // namespace tunora::UIViewControllerOnboarding
