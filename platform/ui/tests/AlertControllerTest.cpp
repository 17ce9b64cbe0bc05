/*
 * Presents alerts and action sheets in a virtual-time window and checks the order of events, the
 * layout of the buttons and the text fields. Triggering an action starts the dismissal, and its
 * handler runs once that is over, so tests of handlers advance the run loop by a transition before
 * they look at the result. The shared scene supplies the window, the presenter and a log that the
 * handlers write to. Tests about layout present without animation and lay the window out before
 * reading frames.
 */
#include <gtest/gtest.h>

#include <fstream>
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/PresentationController.h"
#include "ui/Renderer.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

// Writes what `view` shows to a PNG beside the test binary, for looking at.
void writePicture(ui::View& view, const std::string& name) {
    // A picture that cannot be encoded is left out without failing the test; it is an aid for the
    // eye and no check depends on it.
    auto png = ui::Renderer::snapshot(view, 2)->pngData();
    if (png.ok())
        std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
}

// A phone-sized window with a root controller to present from, and insets of 47 at the top and 34
// at the bottom that the action sheet has to respect. The clock comes first, so it is there before
// the window.
struct AlertControllerScene {
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ViewController::Ptr root = std::make_shared<ViewController>();
    std::vector<std::string> log;
    AlertControllerScene() {
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setRootViewController(root);
    }
    // Makes an action whose handler logs its title, with " (shown)" added while the root still
    // presents something. A bare title in the log thus proves that the dismissal was over before
    // the handler ran. The handler points back to the scene, which must outlive it.
    AlertAction::Ptr action(const std::string& title, AlertActionStyle style) {
        return AlertAction::create(title, style, [this](AlertAction& a) {
            log.push_back(a.title() + (root->presentedViewController() ? " (shown)" : ""));
        });
    }
};
}  // namespace

TEST(AlertController, ActionDismissesThenRunsItsHandler) {
    AlertControllerScene s;
    auto alert = AlertController::create(std::string("Delete station?"),
                                         std::string("It leaves your favourites."),
                                         AlertControllerStyle::Alert);
    alert->addAction(s.action("Cancel", AlertActionStyle::Cancel));
    alert->addAction(s.action("Delete", AlertActionStyle::Destructive));
    s.root->presentViewController(alert, true);
    // Just past the end of the transition, so rounding cannot leave it unfinished.
    RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01);
    ASSERT_EQ(s.root->presentedViewController(), alert.get());
    // Centred, the presenter stays on screen.
    s.window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(alert->view()->frame().midX(), 195);
    EXPECT_DOUBLE_EQ(alert->view()->frame().width(), AlertController::kAlertWidth);
    EXPECT_EQ(s.root->appearanceState(), AppearanceState::Appeared);

    alert->actions()[1]->trigger();
    // The handler does not run inside trigger(); it waits for the animated dismissal.
    EXPECT_TRUE(s.log.empty());
    RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01);
    // "Delete (shown)" here would mean that the handler ran with the alert still up.
    EXPECT_EQ(s.log, (std::vector<std::string>{"Delete"}));
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
}

TEST(AlertController, ButtonOrderAndASingleCancel) {
    AlertControllerScene s;
    auto two = AlertController::create(std::string("T"), std::nullopt, AlertControllerStyle::Alert);
    two->addAction(s.action("OK", AlertActionStyle::Default));
    two->addAction(s.action("Cancel", AlertActionStyle::Cancel));
    two->addAction(s.action("Cancel again", AlertActionStyle::Cancel));
    // Three were added and two are kept: a second cancel action is dropped, and the first stays,
    // as the button title below shows.
    EXPECT_EQ(two->actions().size(), 2u);
    // Asking for the view loads it, which makes the buttons without presenting the alert.
    two->view();
    // Two side by side: cancel on the left.
    ASSERT_EQ(two->actionButtons().size(), 2u);
    EXPECT_EQ(*two->actionButtons()[0]->currentTitle(), "Cancel");
    EXPECT_LT(two->actionButtons()[0]->frame().minX(), two->actionButtons()[1]->frame().minX());

    auto sheet =
        AlertController::create(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->addAction(s.action("Cancel", AlertActionStyle::Cancel));
    sheet->addAction(s.action("Share", AlertActionStyle::Default));
    sheet->addAction(s.action("Remove", AlertActionStyle::Destructive));
    s.root->presentViewController(sheet, false);
    s.window->layoutIfNeeded();
    std::vector<std::string> titles;
    for (auto& b : sheet->actionButtons()) titles.push_back(*b->currentTitle());
    // Cancel was added first and still comes last; the others keep the order in which they were
    // added.
    EXPECT_EQ(titles, (std::vector<std::string>{"Share", "Remove", "Cancel"}));
    // On the bottom edge above the home indicator.
    EXPECT_DOUBLE_EQ(sheet->view()->frame().maxY(), 844 - 34);
    // Tapping the button is the same as triggering the action; a disabled one does nothing.
    sheet->actions()[1]->setEnabled(false);
    sheet->actions()[1]->trigger();
    EXPECT_TRUE(s.log.empty());
    sheet->actionButtons()[2]->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_TRUE(s.log.empty());
    RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01);
    // Holds one entry, so the disabled Share did not run late either, after the time had passed.
    EXPECT_EQ(s.log, (std::vector<std::string>{"Cancel"}));
}

TEST(AlertController, TwoButtonsThatDoNotFitSideBySideAreStackedUncut) {
    // `sideBySide` is the expected arrangement. In the last case one title is short, yet a single
    // long one is enough to stack both.
    struct Case {
        const char* first;
        const char* second;
        bool sideBySide;
    };
    for (const Case& c :
         {Case{"Cancel", "OK", true}, Case{"Don't Allow", "Allow While Using App", false},
          Case{"Don't show again", "OK", false}}) {
        AlertControllerScene s;
        auto alert = AlertController::create(std::string("Location"), std::nullopt,
                                             AlertControllerStyle::Alert);
        alert->addAction(s.action(c.first, AlertActionStyle::Cancel));
        alert->addAction(s.action(c.second, AlertActionStyle::Default));
        s.root->presentViewController(alert, false);
        s.window->layoutIfNeeded();
        ASSERT_EQ(alert->actionButtons().size(), 2u);
        writePicture(*s.window, std::string("alert_buttons_") + c.first);
        const auto& a = *alert->actionButtons()[0];
        const auto& b = *alert->actionButtons()[1];
        // Equal top edges mean that the buttons share a row.
        EXPECT_EQ(a.frame().minY() == b.frame().minY(), c.sideBySide) << c.second;
        // Whichever way they are arranged, no title may be cut; that is the reason for stacking.
        for (const auto* button : {&a, &b})
            EXPECT_FALSE(button->titleLabel()->isTruncated()) << *button->currentTitle();
        if (!c.sideBySide) {
            // Stacked: cancel last, and the card grows to hold both rows.
            EXPECT_EQ(*b.currentTitle(), c.first);
            EXPECT_LE(b.frame().maxY(), alert->view()->bounds().height());
        }
    }
}

TEST(AlertController, TappingOutsideAnAlertDoesNotDismissIt) {
    AlertControllerScene s;
    auto alert =
        AlertController::create(std::string("T"), std::nullopt, AlertControllerStyle::Alert);
    alert->addAction(s.action("OK", AlertActionStyle::Default));
    s.root->presentViewController(alert, false);
    // False means that the request to dismiss was refused, and the alert is still presented
    // afterwards.
    EXPECT_FALSE(alert->presentationController()->dismissInteractively());
    EXPECT_EQ(s.root->presentedViewController(), alert.get());
}

TEST(AlertController, TextFieldsAreTypedIntoAndReadByTheHandler) {
    AlertControllerScene s;
    auto alert = AlertController::create(std::string("New playlist"), std::nullopt,
                                         AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](TextField& f) { f.setPlaceholder("Name"); });
    std::string created;
    // Captures the alert by reference, so the action does not own the alert that owns it. The
    // handler runs after the dismissal, so the field must still hold its text then.
    alert->addAction(AlertAction::create("Create", AlertActionStyle::Default, [&](AlertAction&) {
        created = alert->textFields()[0]->text();
    }));
    auto sheet =
        AlertController::create(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    sheet->addTextFieldWithConfigurationHandler();
    // An action sheet takes no text fields: the call is ignored.
    EXPECT_TRUE(sheet->textFields().empty());

    s.root->presentViewController(alert, true);
    RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01);
    auto& field = alert->textFields().at(0);
    EXPECT_EQ(field->placeholder(), "Name");
    EXPECT_TRUE(field->isDescendantOfView(alert->view().get()));
    // The buttons sit below the field.
    EXPECT_GE(alert->actionButtons()[0]
                  ->convertRectToView(alert->actionButtons()[0]->bounds(), nullptr)
                  .minY(),
              field->convertRectToView(field->bounds(), nullptr).maxY());
    // The field must be on screen to take the focus, hence the presentation before it, and typing
    // goes on only if the focus was taken.
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("Night drive");
    alert->actions()[0]->trigger();
    RunLoop::main().advance(PresentationController::kTransitionDuration + 0.01);
    EXPECT_EQ(created, "Night drive");
}
