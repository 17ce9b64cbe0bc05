/*
 * Drives a text field through a window with touches and key text, and checks what it reports and
 * in which order. The scene writes the field's control events into a log, and the recording
 * delegate writes its calls into the same log, so one comparison fixes the order of both. Tests
 * clear that log between steps to look at a single action, and detach the delegate before it goes
 * out of scope. The last two tests leave events aside and check layout rectangles and rendered
 * pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Button.h"
#include "ui/Renderer.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {

struct TextFieldScene {
    // Declared first, so the virtual clock is in place before the window and field are built and
    // outlives them on the way down.
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    TextField::Ptr field = TextField::create({10, 100, 300, 34});
    std::vector<std::string> log;
    TextFieldScene() {
        window->addSubview(field);
        // Not end-on-exit: listening for it changes what the return key does.
        unsigned events =
            ControlEventEditingDidBegin | ControlEventEditingChanged | ControlEventEditingDidEnd;
        // The handler gets the one event that fired, not the whole mask, so it can switch on it.
        // It captures the scene's address: the scene must not be copied or moved, and the tests
        // hold it as a local.
        field->addTarget(nullptr, events, [this](Control&, unsigned e) {
            switch (e) {
                case ControlEventEditingDidBegin:
                    log.push_back("begin");
                    break;
                case ControlEventEditingChanged:
                    // Reads the field while the event is being sent, so the log also proves that
                    // the text has already changed by then.
                    log.push_back("changed:" + field->text());
                    break;
                case ControlEventEditingDidEnd:
                    log.push_back("end");
                    break;
            }
        });
        window->layoutIfNeeded();
    }
    // The body runs before the members are destroyed, so an "end" event sent by resigning still
    // finds the log, and work queued on the main run loop finishes under the virtual clock.
    ~TextFieldScene() {
        field->resignFirstResponder();
        RunLoop::main().runUntilIdle();
    }
    // Takes a point in window coordinates. The field spans x 10 to 310 and y 100 to 134, so {50,
    // 110} lands on it.
    void tap(Point p) {
        window->sendTouch(1, TouchPhase::Began, p);
        window->sendTouch(1, TouchPhase::Ended, p);
    }
};

// Records the delegate's questions and answers them from its fields.
struct TextFieldRecordingDelegate : TextFieldDelegate {
    // Refers to the scene's log, so the scene has to outlive the delegate.
    std::vector<std::string>& log;
    bool begin = true, end = true, change = true, clear = true, ret = true;
    // Proposed edits, refused ones included, are kept apart from the log, which then shows only
    // calls and events. A range is a start and a length in bytes.
    std::vector<std::pair<TextRange, std::string>> changes;
    explicit TextFieldRecordingDelegate(std::vector<std::string>& l) : log(l) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        log.push_back("shouldBegin");
        return begin;
    }
    void textFieldDidBeginEditing(TextField& f) override {
        // Records whether the field already is first responder when this call arrives.
        log.push_back(f.isFirstResponder() ? "didBegin(first)" : "didBegin");
    }
    bool textFieldShouldEndEditing(TextField&) override {
        log.push_back("shouldEnd");
        return end;
    }
    void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange r,
                                                std::string_view s) override {
        // The view is copied into a string because its characters may be gone once the call
        // returns.
        changes.emplace_back(r, std::string(s));
        return change;
    }
    bool textFieldShouldClear(TextField&) override {
        log.push_back("shouldClear");
        return clear;
    }
    bool textFieldShouldReturn(TextField&) override {
        log.push_back("shouldReturn");
        return ret;
    }
};

}  // namespace

TEST(TextField, TapBeginsEditingAndKeyboardTextEditsAtTheEnd) {
    TextFieldScene s;
    TextFieldRecordingDelegate d(s.log);
    s.field->setDelegate(&d);
    s.field->setText("ab");
    EXPECT_TRUE(s.log.empty());  // text from code: no event, no delegate

    s.tap({50, 110});
    EXPECT_TRUE(s.field->isEditing());
    EXPECT_TRUE(s.field->isFirstResponder());
    EXPECT_EQ(s.log, (std::vector<std::string>{"shouldBegin", "didBegin(first)", "begin"}));
    s.log.clear();

    s.window->sendText("cé");
    s.window->sendDeleteBackward();  // removes the whole two-byte character
    EXPECT_EQ(s.field->text(), "abc");
    EXPECT_EQ(s.log, (std::vector<std::string>{"changed:abcé", "changed:abc"}));
    ASSERT_EQ(d.changes.size(), 2u);
    // Both characters arrive as one insertion at the end of "ab": start 2, nothing replaced.
    EXPECT_EQ(d.changes[0].first, (TextRange{2, 0}));
    EXPECT_EQ(d.changes[0].second, "cé");
    // In "abcé" the é takes bytes 3 and 4, so deleting it proposes the range {3, 2} with an empty
    // replacement. A length of 1 would leave half a character.
    EXPECT_EQ(d.changes[1].first, (TextRange{3, 2}));
    EXPECT_EQ(d.changes[1].second, "");
    // The delegate is declared after the scene and is destroyed first, while the scene's
    // destructor still resigns the field. Without this line the field would be left pointing at a
    // destroyed delegate.
    s.field->setDelegate(nullptr);
}

TEST(TextField, DelegateRefusalsKeepStateAndSendNothing) {
    TextFieldScene s;
    TextFieldRecordingDelegate d(s.log);
    s.field->setDelegate(&d);

    d.begin = false;
    s.tap({50, 110});
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_FALSE(s.field->becomeFirstResponder());
    // The tap and the direct call each ask once, and neither gets as far as "didBegin" or "begin".
    EXPECT_EQ(s.log, (std::vector<std::string>{"shouldBegin", "shouldBegin"}));

    d.begin = true;
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.log.clear();
    d.change = false;
    s.window->sendText("x");
    s.window->sendDeleteBackward();  // empty text: not even asked
    EXPECT_EQ(s.field->text(), "");
    // The single entry is the refused "x".
    EXPECT_EQ(d.changes.size(), 1u);
    EXPECT_TRUE(s.log.empty());

    d.end = false;
    EXPECT_FALSE(s.field->resignFirstResponder());
    EXPECT_TRUE(s.field->isEditing());
    d.end = true;
    EXPECT_TRUE(s.field->resignFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    // The first "shouldEnd" is the refused attempt, which sends nothing further. The second goes
    // on to the delegate's "didEnd" and then the control event.
    EXPECT_EQ(s.log, (std::vector<std::string>{"shouldEnd", "shouldEnd", "didEnd", "end"}));
    s.field->setDelegate(nullptr);
}

TEST(TextField, ReturnKeyAsksDelegateAndEndOnExitTargetsDismiss) {
    TextFieldScene s;
    TextFieldRecordingDelegate d(s.log);
    s.field->setDelegate(&d);
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.log.clear();

    // No end-on-exit target: the field keeps editing after return.
    s.window->sendText("ab\n");
    EXPECT_EQ(s.field->text(), "ab");
    EXPECT_TRUE(s.field->isEditing());
    // The newline is split off: "ab" goes in as one change, then the delegate is asked about
    // return.
    EXPECT_EQ(s.log, (std::vector<std::string>{"changed:ab", "shouldReturn"}));

    // The delegate refuses: nothing is sent.
    s.log.clear();
    d.ret = false;
    s.window->sendText("\n");
    EXPECT_EQ(s.log, std::vector<std::string>{"shouldReturn"});

    // With a target for end-on-exit the field resigns; text after the newline is dropped.
    d.ret = true;
    int exits = 0;
    // The counter's address serves as the target's identity. This is registered only now because
    // its presence changes what return does in the steps above.
    s.field->addTarget(&exits, ControlEventEditingDidEndOnExit, [&](Control&, unsigned) {
        ++exits;
        s.log.push_back("exit");
    });
    s.log.clear();
    s.window->sendText("c\nd");
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_EQ(s.field->text(), "abc");
    // The exit event comes before the field starts to resign, and resigning still asks the
    // delegate for permission.
    EXPECT_EQ(s.log, (std::vector<std::string>{"changed:abc", "shouldReturn", "exit", "shouldEnd",
                                               "didEnd", "end"}));
    s.field->setDelegate(nullptr);
}

TEST(TextField, AnotherResponderOrLeavingTheWindowEndsEditing) {
    TextFieldScene s;
    auto other = TextField::create({10, 200, 300, 34});
    s.window->addSubview(other);
    ASSERT_TRUE(s.field->becomeFirstResponder());
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    EXPECT_TRUE(other->isEditing());
    // The second field has no handler, so both entries come from the first one, which ends editing
    // because the other took over.
    EXPECT_EQ(s.log, (std::vector<std::string>{"begin", "end"}));

    // Keyboard text goes to the new first responder only.
    s.window->sendText("z");
    EXPECT_EQ(other->text(), "z");
    EXPECT_EQ(s.field->text(), "");

    // Not in a window: cannot edit; removed while editing: editing ends.
    other->removeFromSuperview();
    EXPECT_FALSE(other->isEditing());
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    EXPECT_FALSE(other->becomeFirstResponder());
    // This field is still in the window, so being disabled is what makes it refuse.
    s.field->setEnabled(false);
    EXPECT_FALSE(s.field->becomeFirstResponder());
}

TEST(TextField, ClearButtonFollowsItsModeAndClearsThroughTheDelegate) {
    TextFieldScene s;
    TextFieldRecordingDelegate d(s.log);
    s.field->setDelegate(&d);
    s.field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    s.field->setText("rock");
    s.window->layoutIfNeeded();
    EXPECT_TRUE(s.field->clearButton().isHidden());  // not editing
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.window->layoutIfNeeded();
    EXPECT_FALSE(s.field->clearButton().isHidden());
    s.log.clear();

    Rect r = s.field->clearButton().frame();
    // The button's frame is in the field's coordinates. The field sits directly in the window, so
    // adding its origin gives the window point to tap.
    Point centre{s.field->frame().origin.x + r.midX(), s.field->frame().origin.y + r.midY()};
    d.clear = false;
    s.tap(centre);
    EXPECT_EQ(s.field->text(), "rock");
    d.clear = true;
    s.tap(centre);
    EXPECT_EQ(s.field->text(), "");
    EXPECT_TRUE(s.field->isEditing());
    // Both taps ask, but only the allowed one changes the text. No "shouldBegin" appears, so
    // tapping the button does not start editing afresh.
    EXPECT_EQ(s.log, (std::vector<std::string>{"shouldClear", "shouldClear", "changed:"}));
    // No text, no clear button.
    EXPECT_TRUE(s.field->clearButton().isHidden());

    // The field is still editing, so this mode hides the button even though there is text.
    s.field->setClearButtonMode(TextFieldViewMode::UnlessEditing);
    s.field->setText("jazz");
    EXPECT_TRUE(s.field->clearButton().isHidden());
    s.field->setDelegate(nullptr);
}

TEST(TextField, AccessoryViewsNarrowTheTextRect) {
    TextFieldScene s;
    s.field->setBorderStyle(TextBorderStyle::RoundedRect);
    auto left = View::create({0, 0, 30, 20});
    auto right = View::create({0, 0, 40, 20});
    s.field->setLeftView(left);
    s.field->setLeftViewMode(TextFieldViewMode::Always);
    s.field->setRightView(right);
    s.field->setRightViewMode(TextFieldViewMode::UnlessEditing);
    s.window->layoutIfNeeded();
    Rect b = s.field->bounds();
    // Side views are centred vertically, (34 - 20) / 2 = 7, and the right one starts at 300 - 40 =
    // 260. The text gets what lies between them: 260 - 30 = 230.
    EXPECT_EQ(left->frame(), (Rect{0, 7, 30, 20}));
    EXPECT_EQ(right->frame(), (Rect{260, 7, 40, 20}));
    EXPECT_EQ(s.field->textRectForBounds(b), (Rect{30, 0, 230, 34}));
    ASSERT_TRUE(s.field->becomeFirstResponder());
    EXPECT_TRUE(right->isHidden());
    // The hidden right view gives its room back except for 7 points at the edge: 30 + 263 = 293 of
    // 300.
    EXPECT_EQ(s.field->textRectForBounds(b), (Rect{30, 0, 263, 34}));
    s.field->setClearButtonMode(TextFieldViewMode::Always);
    s.field->setText("x");
    Rect clear = s.field->clearButtonRectForBounds(b);
    EXPECT_EQ(s.field->textRectForBounds(b).maxX(), clear.minX() - 5);
}

TEST(TextField, SecureEntryDrawsDotsNotTheText) {
    // Ink width of the rendered text: dots for "WWWW" are far narrower than the letters.
    auto inkWidth = [](bool secure) {
        auto f = TextField::create({0, 0, 200, 30});
        f->setText("WWWW");
        // Switched on after the text is set, so text already in the field has to be hidden too.
        f->setSecureTextEntry(secure);
        auto img = Renderer::snapshot(*f, 1);
        // Start values are inverted so that a blank image gives -1 - 200 = -201 and fails the
        // lower bounds below.
        int minX = 200, maxX = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (img->pixelColor(x, y).a > 0.5) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        return maxX - minX;
    };
    int plain = inkWidth(false), secure = inkWidth(true);
    EXPECT_GT(plain, 40);
    EXPECT_GT(secure, 5);
    // The limit follows the measured letters instead of a fixed width: if they span 60 pixels, the
    // dots must span fewer than 35.
    EXPECT_LT(secure, plain / 2 + 5);
}
