// How the sheet comes on screen: a phone sheet that cannot be swiped away, a tablet card
// over its backdrop, the test-device alert and the reopen button.
#include "OnboardingTestSupport.h"
#include "onboarding/CustomPresentationController.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingScenes.h"
#include "onboarding/UIViewControllerOnboarding.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/BarButtonItem.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/PresentationController.h"
#include "ui/Screen.h"
#include "ui/TabBarController.h"

namespace tunora {
namespace {

using testing::OnboardingTest;

// Starts each test with an applied configuration whose one screen is the values page, so a single
// tap on the next button finishes the flow. Notification permission is already granted.
class PresentationTest : public OnboardingTest {
protected:
    void SetUp() override {
        OnboardingTest::SetUp();
        remote(R"({"enabled":true,"screens":[{"id":"values","enabled":true}]})");
        apply();
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
    }
    void TearDown() override {
        // The idiom belongs to the shared screen object, so it is reset here, where it also
        // happens after a failed assertion. A leftover tablet idiom would change later tests.
        ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Phone);
        OnboardingTest::TearDown();
    }
};

TEST_F(PresentationTest, OnAPhoneTheSheetFillsTheScreenAndCannotBeSwipedAway) {
    makeWindow({390, 844});
    auto* sheet = presentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(sheet->preferredContentSize(), (ui::Size{375, 812}));
    // The sheet asks for a form sheet of 375 by 812, but on a phone the presentation adapts to
    // full screen. Requested and effective style are therefore checked separately.
    EXPECT_EQ(sheet->presentationController()->presentationStyle(),
              ui::ModalPresentationStyle::FullScreen);
    EXPECT_EQ(sheet->view()->frame(), (ui::Rect{0, 0, 390, 844}));
    // A swipe down does not dismiss it.
    EXPECT_FALSE(sheet->presentationController()->dismissInteractively());
    settle(1);
    // Time has passed since the refused swipe, so a dismissal that was merely delayed would be
    // noticed.
    EXPECT_EQ(root->presentedViewController(), sheet);
}

TEST_F(PresentationTest, OnATabletTheSheetIsACentredCardOverTheBackdrop) {
    // Set before presenting, because the sheet's presentation style depends on the idiom.
    ui::Screen::mainScreen().setIdiom(ui::UserInterfaceIdiom::Pad);
    makeWindow({1024, 1366});
    auto* sheet = presentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::Custom);
    auto* custom = dynamic_cast<CustomPresentationController*>(sheet->presentationController());
    ASSERT_TRUE(custom);
    // Centring gives an origin of (1024 - 375) / 2 = 324.5 and (1366 - 812) / 2 = 277.
    EXPECT_EQ(sheet->view()->frame(), (ui::Rect{(1024 - 375) / 2.0, (1366 - 812) / 2.0, 375, 812}));
    EXPECT_EQ(custom->sizeForChildContentContainer({1024, 1366}), (ui::Size{375, 812}));
    // Held in a local because its alpha is read once more after the sheet is gone.
    auto backdrop = custom->dimmingView();
    EXPECT_TRUE(backdrop->image());
    EXPECT_EQ(backdrop->superview(), custom->containerView().get());
    EXPECT_DOUBLE_EQ(backdrop->alpha(), 1.0);
    EXPECT_EQ(backdrop->frame(), (ui::Rect{0, 0, 1024, 1366}));
    EXPECT_FALSE(custom->dismissInteractively());
    // The flow's end fades the backdrop out with the dismissal.
    auto* container = dynamic_cast<OnboardingContainer*>(sheet);
    ASSERT_TRUE(container);
    // With the values page as the only screen, this tap ends the flow and starts the dismissal.
    tap(*container->nextButton.lock());
    settle(1);
    EXPECT_DOUBLE_EQ(backdrop->alpha(), 0.0);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(PresentationTest, TestDevicesSeeWhyNothingOpensWhileOnboardingIsOff) {
    remote(R"({"enabled":false})");
    // SetUp already applied an enabled document, so changing the text alone would not switch the
    // flow off. A fresh configuration has to be applied.
    apply();
    makeWindow();
    hub->tester = true;
    UIViewControllerOnboarding::showOnboardingLayerOnTabVC(*root, *root);
    settle(1);
    auto* a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title(), "No Onboarding available");
    // The title is the same as for invalid JSON, so the message is what tells the two causes
    // apart.
    EXPECT_EQ(a->message(), "Remote config not yet available or onboarding switched off");
    ASSERT_EQ(a->actions().size(), 1u);
    EXPECT_EQ(a->actions()[0]->title(), "Try later");
}

// The onboarding, once its scenes are registered, puts its reopen button beside the cast
// button of every screen on debug runs and test devices, and nowhere else.
TEST_F(PresentationTest, TheCastButtonHasTheReopenButtonBesideItOnTestDevices) {
    // SetUp has registered the scenes already. Registering them again must not add a second reopen
    // button, which the count of 2 below would reveal.
    OnboardingScenes::registerScenes();
    for (bool tester : {true, false}) {
        SCOPED_TRACE(tester ? "test device" : "phone");
        hub->tester = tester;
        // A new screen for each round keeps the buttons of the first out of the count of the
        // second.
        auto screen = std::make_shared<ui::ViewController>();
        UIViewControllerChromeCast::setupChromeCast(*screen);
        const auto& items = screen->navigationItem().rightBarButtonItems();
        // An assertion that stops the test, since items[1] is read next.
        ASSERT_EQ(items.size(), tester ? 2u : 1u);
        if (tester) {
            ASSERT_TRUE(items[1]->customView());
            EXPECT_EQ(items[1]->customView()->accessibilityLabel(), "Onboarding");
        }
    }
}

TEST_F(PresentationTest, TheReopenButtonShowsTheSheetAgainFromTheTabBar) {
    hub->tester = true;
    // The flow is marked as done, yet the button must still open it.
    defaults().setBool(true, "TNROnboardingDone");
    auto screen = std::make_shared<ui::ViewController>();
    auto nav = ui::NavigationController::create(screen);
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav});
    auto cast = ui::BarButtonItem::withCustomView(ui::View::create({0, 0, 26, 50}));
    screen->navigationItem().setRightBarButtonItems({cast});
    UIViewControllerOnboarding::addOnboardingIconToNavBar(*screen);
    // Made 40 x 40; the bar fits it to its height.
    EXPECT_EQ(screen->navigationItem().rightBarButtonItems().back()->customView()->frame().size,
              (ui::Size{40, 40}));
    // Built by hand because the root has to be the tab bar controller. Using the member window
    // keeps tap() and settle() working.
    window = ui::Window::create({0, 0, 390, 844});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    settle(1);
    const auto& items = screen->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    // The reopen button is appended, so the cast button keeps its place at index 0.
    EXPECT_EQ(items[0], cast);
    auto button = items[1]->customView();
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->window()) << "the button is not on screen";
    tap(*button);
    settle(1);
    // The sheet is presented by the tab bar controller, not by the screen that holds the button.
    EXPECT_TRUE(dynamic_cast<OnboardingContainer*>(tabs->presentedViewController()));
    // The sheet is dismissed and the root detached here, while the local controllers are still
    // alive.
    tabs->dismissViewControllerAnimated(false);
    settle(1);
    window->setRootViewController(nullptr);
    settle();
}

}  // namespace
}  // namespace tunora
