// The share sheet as a person meets it: what is shared, a row per activity and a cancel
// button, touched on the window; a tap outside and Escape close it as cancel does.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/ActivityViewController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/Label.h"
#include "ui/MailComposeViewController.h"
#include "ui/Pasteboard.h"
#include "ui/ProgramLauncher.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace ui {
namespace {

using foundation::RunLoop;

// Stands in for the desktop's program launcher: nothing is started, the arguments are recorded,
// and success depends on whether the program's name is in `available`.
class ActivitySheetLauncher : public ProgramLauncher {
public:
    std::set<std::string> available{"xdg-open", "xdg-email"};
    std::vector<std::vector<std::string>> calls;
    bool launch(const std::vector<std::string>& argv, const std::string&) override {
        // Recorded before the answer is worked out, so a refused launch shows up in `calls` too,
        // and an empty `calls` means that nothing was even tried.
        calls.push_back(argv);
        return available.count(argv.at(0)) > 0;
    }
    bool isAvailable(const std::string& program) const override {
        return available.count(program) > 0;
    }
};

using Done = std::vector<std::pair<std::optional<ActivityType>, bool>>;

// One window with a root controller, ready to present the sheet, with the shared application,
// pasteboard and mail drafts folder pointed at test doubles. The clock is the first member, so it
// is in place before the window and the controllers are made and goes away after them.
struct ActivitySheetStage {
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<ActivitySheetLauncher> launcher = std::make_shared<ActivitySheetLauncher>();
    testsupport::TempDir dir;
    std::shared_ptr<Window> window = Window::create({0, 0, 390, 844});
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<ActivityViewController> sheet;
    // One entry per call of the completion handler, so its size tells how often the sheet reported
    // as well as what it said.
    Done done;

    // The application is reset before the launcher is set; the other way round, the reset could
    // undo the setting.
    ActivitySheetStage() {
        Application::shared().resetForTesting();
        Application::shared().setLauncher(launcher);
        Pasteboard::general().resetForTesting();
        // Takes the place of the desktop clipboard and says that the copy was taken. A test that
        // needs a refusal sets its own writer after the stage is made.
        Pasteboard::general().setDesktopWriter([](const std::string&) { return true; });
        MailComposeViewController::setDraftsDirectory(dir.path());
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::systemBackground());
        window->setRootViewController(root);
        window->layoutIfNeeded();
    }
    // The pasteboard, application and drafts directory outlive the stage, so they are put back for
    // the next test. This body runs before the members are destroyed, so the drafts setting is
    // changed while the temporary directory still exists.
    ~ActivitySheetStage() {
        Pasteboard::general().setDesktopWriter(nullptr);
        Application::shared().resetForTesting();
        MailComposeViewController::setDraftsDirectory("");
    }

    // Shares a text, a link and a picture together, so that one sheet has something for copying,
    // opening and mailing. It returns once the transition has had its time and the window is laid
    // out, so frames can be read straight away.
    void present() {
        ImageContext logo({40, 40}, 1);
        logo.fillRect({0, 0, 40, 40}, Color::rgb255(200, 30, 60));
        sheet = ActivityViewController::create(
            {ActivityItem::withText("Listen to Radio One on Tunora Vantra"),
             ActivityItem::withURL(*foundation::URL::fromString("https://www.example.org/s/one")),
             ActivityItem::withImage(logo.image()->pngData().value())});
        // The handler keeps a plain pointer to the stage, so the stage has to outlive any call of
        // it.
        sheet->setCompletionWithItemsHandler([this](std::optional<ActivityType> t, bool ok) {
            done.push_back({t, ok});
        });
        root->presentViewController(sheet, true);
        settle();
    }
    // One virtual second gives a transition time to end; the layout pass after it brings frames up
    // to date before a test measures or touches them.
    void settle() {
        RunLoop::main().advance(1);
        window->layoutIfNeeded();
    }
    // The shown view of the sheet labelled so.
    View* labelled(const std::string& text) {
        // Goes through the window depth first and keeps the first match. A hidden view is skipped
        // with its whole subtree, and a plain label with the same text does not count, because the
        // result must be a button that can be tapped. A button without an accessibility label is
        // known by its title.
        View* found = nullptr;
        std::function<void(View&)> walk = [&](View& v) {
            if (v.isHidden()) return;
            std::string label = v.accessibilityLabel();
            if (label.empty())
                if (auto* b = dynamic_cast<Button*>(&v)) label = b->currentTitle().value_or("");
            if (!found && label == text && dynamic_cast<Button*>(&v)) found = &v;
            for (auto& sub : v.subviews()) walk(*sub);
        };
        walk(*window);
        return found;
    }
    // Began and Ended share touch id 1, so they make one touch, held for 0.05 virtual seconds. The
    // settling afterwards lets whatever the tap started run on, such as the sheet closing.
    void tap(Point p) {
        window->sendTouch(1, TouchPhase::Began, p);
        RunLoop::main().advance(0.05);
        window->sendTouch(1, TouchPhase::Ended, p);
        settle();
    }
    // Returns false when no shown button has that label, so the caller can assert on it and a
    // missing row does not pass as a tap without effect.
    bool tapLabelled(const std::string& text) {
        View* v = labelled(text);
        if (!v) return false;
        // A button's bounds are in its own coordinates while the touch is sent in the window's, so
        // the rectangle is converted before its middle is taken.
        Rect r = v->convertRectToView(v->bounds(), window.get());
        tap({r.midX(), r.midY()});
        return true;
    }
};

// Each row does its activity; the sheet goes, and then the completion says which one ran.
TEST(ActivitySheet, EachRowDoesItsActivityAndTheSheetClosesAndReports) {
    // `launched` holds the leading arguments expected of the launcher; empty means that the row
    // must not launch anything.
    struct Case {
        const char* row;
        ActivityType type;
        std::vector<std::string> launched;
    };
    const std::vector<Case> cases = {
        {"Copy Link", ActivityType::CopyToPasteboard, {}},
        {"Open in Browser", ActivityType::Open, {"xdg-open", "https://www.example.org/s/one"}},
        {"Send by Mail", ActivityType::Mail, {"xdg-email"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // A new stage for each row, so the recorded calls and reports start from none and a count
        // of 1 belongs to this row.
        ActivitySheetStage s;
        s.present();
        ASSERT_EQ(s.root->presentedViewController(), s.sheet.get());
        ASSERT_TRUE(s.tapLabelled(c.row));
        EXPECT_EQ(s.root->presentedViewController(), nullptr);
        // Stops here if the handler did not report exactly once, since the next line reads the
        // first entry.
        ASSERT_EQ(s.done.size(), 1u);
        EXPECT_EQ(s.done[0], std::make_pair(std::optional<ActivityType>(c.type), true));
        if (c.launched.empty()) {
            EXPECT_TRUE(s.launcher->calls.empty());
            // The text and the link are joined by a line break; the picture adds nothing to the
            // copied string.
            EXPECT_EQ(Pasteboard::general().string(),
                      "Listen to Radio One on Tunora Vantra\nhttps://www.example.org/s/one");
        } else {
            ASSERT_EQ(s.launcher->calls.size(), 1u);
            // Compares just as many leading arguments as the case names. For mail that is one, the
            // program, whatever follows it; for the browser it is the program and the link. The
            // minimum keeps the range inside a recorded call that is shorter than expected, which
            // then fails as unequal.
            EXPECT_EQ(std::vector<std::string>(
                          s.launcher->calls[0].begin(),
                          s.launcher->calls[0].begin() +
                              std::min(c.launched.size(), s.launcher->calls[0].size())),
                      c.launched);
        }
    }
}

// Cancel, a tap above the sheet and Escape each close it without an activity, reported once.
TEST(ActivitySheet, CancelATapOutsideAndEscapeCloseIt) {
    enum class Way { Cancel, TapOutside, Escape };
    for (Way way : {Way::Cancel, Way::TapOutside, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        ActivitySheetStage s;
        s.present();
        // Read while the sheet is up, because the tap outside is aimed by the card's top edge.
        const Rect card = s.sheet->view()->frame();
        ASSERT_GT(card.minY(), 300) << "the sheet leaves the page above it in sight";
        switch (way) {
            case Way::Cancel:
                ASSERT_TRUE(s.tapLabelled("Cancel"));
                break;
            case Way::TapOutside:
                // 195 is the middle of the 390 wide window, and half the card's top lies well
                // above it: with a top at 500 the touch lands at 250.
                s.tap({195, card.minY() / 2});
                break;
            case Way::Escape:
                EXPECT_TRUE(s.window->sendKey({Key::Escape}));
                s.settle();
                break;
        }
        EXPECT_EQ(s.root->presentedViewController(), nullptr);
        // No activity and not completed, and one entry in total: closing the sheet must not report
        // a second time.
        EXPECT_EQ(s.done, (Done{{std::nullopt, false}}));
        EXPECT_TRUE(s.launcher->calls.empty());
    }
}

// A copy the clipboard did not take is not reported done: the sheet stays and says so.
TEST(ActivitySheet, ACopyThatDidNotHappenIsShownAndNotReportedDone) {
    ActivitySheetStage s;
    // Has to come after the stage is made, because its constructor installs a writer that accepts.
    Pasteboard::general().setDesktopWriter([](const std::string&) { return false; });
    s.present();
    const double before = s.sheet->view()->frame().height();
    ASSERT_TRUE(s.tapLabelled("Copy Link"));
    EXPECT_EQ(s.root->presentedViewController(), s.sheet.get());
    // The attempt is reported with its activity and false, though the sheet stays up; a report
    // therefore does not mean that the sheet has closed.
    EXPECT_EQ(s.done, (Done{{ActivityType::CopyToPasteboard, false}}));
    EXPECT_EQ(s.sheet->failureText(), "Nothing was copied: the clipboard did not take it.");
    EXPECT_GT(s.sheet->view()->frame().height(), before) << "the reason has room";
    auto image = Renderer::snapshot(*s.window, 2);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(TEST_BINARY_DIR) + "/ActivitySheet-notcopied.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()),
               static_cast<std::streamsize>(png.value().size()));
}

// The sheet drawn: the shared text and link beside the logo, three rows and cancel, light and
// dark, written beside the test for a look.
TEST(ActivitySheet, ItsPictureShowsWhatIsSharedAndTheChoices) {
    for (bool dark : {false, true}) {
        ActivitySheetStage s;
        if (dark) {
            // A copy of the window's traits with just the style changed, so the others stay as
            // they were. It is set before presenting, so the sheet comes up in a window that is
            // already dark.
            TraitCollection traits = s.window->windowTraitCollection();
            traits.userInterfaceStyle = UserInterfaceStyle::Dark;
            s.window->setTraitCollection(traits);
        }
        s.present();
        for (const char* row : {"Copy Link", "Open in Browser", "Send by Mail", "Cancel"}) {
            View* v = s.labelled(row);
            ASSERT_TRUE(v) << row;
            Rect r = v->convertRectToView(v->bounds(), s.window.get());
            // Top edge no higher than the card's and bottom edge within the 844 high window, so a
            // row can neither stick out of the sheet nor run off the screen.
            EXPECT_GE(r.minY(), s.sheet->view()->frame().minY()) << row;
            EXPECT_LE(r.maxY(), 844) << row;
        }
        auto image = Renderer::snapshot(*s.window, 2);
        // Below the rows' separators the sheet is the card's colour, above it the dimmed page.
        const Rect card = s.sheet->view()->frame();
        // The picture is drawn at scale 2, so points are doubled to get pixels. With the card's
        // top at 500 points, pixel rows 980 and 1020 are compared, 10 points above and below the
        // edge.
        EXPECT_NE(image->pixelColor(20, int(card.minY() * 2) - 20),
                  image->pixelColor(20, int(card.minY() * 2) + 20));
        auto png = image->pngData();
        ASSERT_TRUE(png.ok());
        std::ofstream(
            std::string(TEST_BINARY_DIR) + "/ActivitySheet-" + (dark ? "dark" : "light") + ".png",
            std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()),
                   static_cast<std::streamsize>(png.value().size()));
    }
}

}  // namespace
}  // namespace ui
