#include <gtest/gtest.h>

#include "SnapshotCompare.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "toolkit/HalfwaysPresentationController.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/VisualEffectView.h"
#include "ui/Window.h"

namespace tunora {
namespace {

using foundation::RunLoop;

// Counts each request and then really dismisses itself, so a test can follow the backdrop until it
// has left the window.
class Sheet : public ui::ViewController, public DismissControllerResponder {
public:
    int dismissals = 0;
    void dismissController(const std::any&) override {
        ++dismissals;
        dismissViewControllerAnimated(true);
    }

protected:
    void viewDidLoad() override { view()->setBackgroundColor(ui::Color::white()); }
};

class AlternativeStationsVC : public Sheet, public PreferredHeightProvider {
public:
    // OtherSheet offers a height as well but leaves this name alone, and it gets the standard
    // height instead of its own.
    const char* className() const override { return "AlternativeStationsVC"; }
    double preferredHeight() const override { return 402; }
};

// Answers the height question but is not the alternatives sheet.
class OtherSheet : public Sheet, public PreferredHeightProvider {
public:
    // Differs from the expected 440 on purpose: if this value were used, the sheet would start at
    // 644 instead of 404.
    double preferredHeight() const override { return 200; }
};

// Not a Sheet, so a tap has to arrive through closeSearchFilterVC. It is merely counted, and the
// filter stays presented.
class SearchFilter : public ui::ViewController, public CloseSearchFilterResponder {
public:
    int closes = 0;
    void closeSearchFilterVC(const std::any&) override { ++closes; }
};

struct PresentScene {
    // Declared first, so virtual time is in force before the window and root exist and until both
    // are destroyed.
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window;
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    PresentScene(ui::Size size, bool regular) {
        window = ui::Window::create({0, 0, size.width, size.height});
        // Changes a copy of the window's traits and sets it back, which leaves the other traits as
        // they were.
        ui::TraitCollection traits = window->traitCollection();
        traits.horizontalSizeClass =
            regular ? ui::UserInterfaceSizeClass::Regular : ui::UserInterfaceSizeClass::Compact;
        window->setTraitCollection(traits);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Finishes the work queued by showing the window before a test starts to present.
        RunLoop::main().runUntilIdle();
    }
    // Style and factory are set before the presentation starts, because they decide which
    // presentation controller is used. The result is null if that is another type. The pointer
    // does not own the controller.
    HalfwaysPresentationController* present(const std::shared_ptr<ui::ViewController>& vc) {
        vc->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
        vc->setPresentationControllerFactory(HalfwaysPresentationController::factory());
        root->presentViewController(vc, true);
        // Moves virtual time past the animation without really waiting.
        RunLoop::main().advance(0.5);
        window->layoutIfNeeded();
        return dynamic_cast<HalfwaysPresentationController*>(vc->presentationController());
    }
};

TEST(HalfwaysPresentation, AlternativesSheetOnAPhoneIsAFullWidthBottomSheet) {
    PresentScene s({390, 844}, false);
    auto sheet = std::make_shared<AlternativeStationsVC>();
    auto* pc = s.present(sheet);
    ASSERT_TRUE(pc);
    // The sheet keeps its preferred height and sits at the bottom: 844 - 402 = 442.
    EXPECT_EQ(sheet->view()->frame(), ui::Rect(0, 442, 390, 402));
    // The backdrop fills the container and holds the sheet.
    EXPECT_EQ(pc->dimmingView()->frame(), s.window->bounds());
    EXPECT_EQ(sheet->view()->superview(), pc->dimmingView()->contentView().get());
    EXPECT_EQ(pc->dimmingView()->alpha(), 1);
    // Top corners rounded, bottom ones square.
    auto image = ui::Renderer::snapshot(*sheet->view(), 1);
    // At scale 1 a pixel is a point. The top left corner must be cut away, while the bottom left
    // corner and the middle of the top edge stay filled.
    EXPECT_LT(image->pixelColor(1, 1).a, 0.1);
    EXPECT_GT(image->pixelColor(1, 400).a, 0.9);
    EXPECT_GT(image->pixelColor(195, 1).a, 0.9);
}

TEST(HalfwaysPresentation, OnAPadInRegularWidthTheSheetIsACentredCard) {
    PresentScene s({1024, 768}, true);
    auto sheet = std::make_shared<AlternativeStationsVC>();
    s.present(sheet);
    // Centred both ways: (1024 - 520) / 2 = 252 and (768 - 402) / 2 = 183.
    EXPECT_EQ(sheet->view()->frame(), ui::Rect(252, 183, 520, 402));
    auto image = ui::Renderer::snapshot(*sheet->view(), 1);
    EXPECT_LT(image->pixelColor(1, 1).a, 0.1);
    // Unlike on the phone, the bottom corner is rounded too.
    EXPECT_LT(image->pixelColor(1, 400).a, 0.1);
}

TEST(HalfwaysPresentation, ANarrowRegularContainerGivesAFullWidthCard) {
    PresentScene s({500, 700}, true);
    auto sheet = std::make_shared<AlternativeStationsVC>();
    s.present(sheet);
    // The container is narrower than the 520 of a card, so the width shrinks to 500 and x becomes
    // 0; y is still centred, (700 - 402) / 2 = 149.
    EXPECT_EQ(sheet->view()->frame(), ui::Rect(0, 149, 500, 402));
}

TEST(HalfwaysPresentation, OtherSheetsAre440High) {
    PresentScene s({390, 844}, false);
    auto sheet = std::make_shared<OtherSheet>();
    s.present(sheet);
    EXPECT_EQ(sheet->view()->frame(), ui::Rect(0, 404, 390, 440));
}

TEST(HalfwaysPresentation, ASearchFilterGetsTheLowerHalfSquareAndItsCloseOnTap) {
    PresentScene s({390, 844}, false);
    auto filter = std::make_shared<SearchFilter>();
    s.present(filter);
    // Half of 844 is 422, for the height and the top edge alike.
    EXPECT_EQ(filter->view()->frame(), ui::Rect(0, 422, 390, 422));
    EXPECT_FALSE(filter->view()->layer()->mask());
    // y = 100 lies above the filter's top edge at 422, so the touch lands on the backdrop. Both
    // phases carry the same touch number and position, which makes them one tap.
    s.window->sendTouch(1, ui::TouchPhase::Began, {200, 100});
    s.window->sendTouch(1, ui::TouchPhase::Ended, {200, 100});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(filter->closes, 1);
}

TEST(HalfwaysPresentation, ATapOnTheBackdropDismissesASheetAndTheBackdropFadesOut) {
    PresentScene s({390, 844}, false);
    auto sheet = std::make_shared<AlternativeStationsVC>();
    auto* pc = s.present(sheet);
    // Taken before the tap, so that the later checks need not go through pc once the sheet is
    // being dismissed.
    auto backdrop = pc->dimmingView();
    s.window->sendTouch(1, ui::TouchPhase::Began, {200, 100});
    s.window->sendTouch(1, ui::TouchPhase::Ended, {200, 100});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(sheet->dismissals, 1);
    // The alpha is at its final value as soon as the dismissal starts; the backdrop leaves the
    // window after the animation time has passed.
    EXPECT_EQ(backdrop->alpha(), 0);
    RunLoop::main().advance(0.5);
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    EXPECT_EQ(backdrop->window(), nullptr);
}

TEST(HalfwaysPresentation, ACancelledPresentationLeavesNoBackdrop) {
    PresentScene s({390, 844}, false);
    auto sheet = std::make_shared<AlternativeStationsVC>();
    auto* pc = s.present(sheet);
    // Reports a presentation that did not complete by calling the hook directly, without a real
    // cancelled transition.
    pc->presentationTransitionDidEnd(false);
    EXPECT_EQ(pc->dimmingView()->superview(), nullptr);
}

TEST(HalfwaysPresentationSnapshot, TheSheetOverAListMatchesTheReviewedReference) {
    PresentScene s({390, 844}, false);
    s.root->view()->setBackgroundColor(UIColorRadio::grey0Color());
    // The rows run from y = 20 to 796. The sheet's edge at 442 cuts through the eighth, which
    // spans 412 to 460, so the picture shows list content right up to the rounded corners.
    for (int i = 0; i < 14; ++i) {
        auto row = std::make_shared<ui::Label>(ui::Rect{16, 20.0 + 56 * i, 358, 48});
        row->setText("Station " + std::to_string(i + 1));
        row->setTextColor(ui::Color::black());
        row->setBackgroundColor(i % 2 ? UIColorRadio::radioGreenColor() : ui::Color::white(0.85));
        s.root->view()->addSubview(row);
    }
    auto sheet = std::make_shared<AlternativeStationsVC>();
    sheet->view()->setBackgroundColor(ui::Color::white());
    auto title = std::make_shared<ui::Label>(ui::Rect{20, 20, 350, 30});
    title->setText("Similar stations");
    title->setTextColor(ui::Color::black());
    sheet->view()->addSubview(title);
    s.present(sheet);
    s.window->layoutIfNeeded();
    // Takes the window, not the sheet's view, so that the backdrop and the list under it are
    // compared too.
    testing::expectMatchesReference(*ui::Renderer::snapshot(*s.window, 1), "half_screen_sheet");
}

}  // namespace
}  // namespace tunora
