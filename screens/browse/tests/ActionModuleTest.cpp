// The call-to-action module: which parts show for a configuration, the buttons' actions and
// reports (by touches), the close button, and the auto-fitting button's measure.
#include "BrowseTestSupport.h"
#include "screens/browse/ActionModuleViewController.h"
#include "screens/browse/AutoFitButton.h"
#include "testsupport/LogCapture.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

namespace tunora {
namespace {

// A screen that embeds the module and counts its actions.
class EmbeddingScreen : public ui::ViewController {
public:
    void first() { ++firsts; }
    void second() { ++seconds; }
    int firsts = 0, seconds = 0;
    std::shared_ptr<ActionModuleViewController> module;

protected:
    // setupWithIconImg comes before the first module->view(), so the module is configured by the
    // time its view is asked for. Each action is a pair handed over as two arguments: "Go" runs
    // first(), "Find" runs second(), and the counters tell which one ran.
    void viewDidLoad() override {
        module = std::make_shared<ActionModuleViewController>();
        const auto a = ActionModuleViewController::action(*this, &EmbeddingScreen::first);
        const auto b = ActionModuleViewController::action(*this, &EmbeddingScreen::second);
        module->setupWithIconImg(ui::Image::named("action_modul_icon_fav"), std::string("Title"),
                                 std::string("Details"), std::string("Go"), a.first, a.second,
                                 std::string("Find"), b.first, b.second);
        addChildViewController(module);
        module->view()->setTranslatesAutoresizingMaskIntoConstraints(true);
        module->view()->setFrame({0, 80, 375, 300});
        view()->addSubview(module->view());
        module->didMoveToParentViewController(this);
    }
};

class ActionModuleTest : public browsetest::BrowseTest {};

// The fields up to secondBtn configure the module, nullopt leaving a part out; the Shown flags are
// what must then be visible. buttonsShown is about the buttons' container: with one title it is
// shown while the other button is hidden, with none it is hidden too.
struct LayoutCase {
    const char* name;
    bool icon;
    std::optional<std::string> first, second, firstBtn, secondBtn;
    bool iconShown, firstShown, secondShown, buttonsShown, firstBtnShown, secondBtnShown;
};

// A part left out collapses in its stack without the layout fighting itself.
TEST_F(ActionModuleTest, LayoutsShowOnlyWhatIsConfiguredWithoutAConflict) {
    const LayoutCase cases[] = {
        {"second text only (alarm selector)", false, std::nullopt, "copy", "Discover", "Search",
         false, false, true, true, true, true},
        {"both button titles nil", true, "Title", "Details", std::nullopt, std::nullopt, true, true,
         true, false, false, false},
        {"all set", true, "Title", "Details", "Discover", "Search", true, true, true, true, true,
         true},
        {"one button", true, "Title", std::nullopt, "Discover", std::nullopt, true, true, false,
         true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before its module, so the check below reads the layout
        // errors of this case alone.
        testsupport::LogCapture log;
        auto module = std::make_shared<ActionModuleViewController>();
        module->setupWithIconImg(c.icon ? ui::Image::named("action_modul_icon_fav") : nullptr,
                                 c.first, c.second, c.firstBtn, {}, {}, c.secondBtn, {}, {});
        show(module);
        EXPECT_EQ(!module->iconImageView()->isHidden(), c.iconShown);
        EXPECT_EQ(!module->firstLabelContainer()->isHidden(), c.firstShown);
        EXPECT_EQ(!module->secondLabelContainer()->isHidden(), c.secondShown);
        EXPECT_EQ(!module->buttonContainer()->isHidden(), c.buttonsShown);
        EXPECT_EQ(!module->firstBtn()->isHidden(), c.firstBtnShown);
        EXPECT_EQ(!module->secondBtn()->isHidden(), c.secondBtnShown);
        if (c.second) EXPECT_EQ(module->secondLabel()->text(), *c.second);
        if (c.firstBtn) EXPECT_EQ(module->firstBtn()->currentTitle(), c.firstBtn);
        // No case calls showCloseButton(), so the close button has to stay hidden.
        EXPECT_TRUE(module->closeButton()->isHidden());
        settle();
        // Only this message counts as a failure; other errors in the log are ignored.
        for (const auto& e : log.errors)
            EXPECT_EQ(e.find("Unable to simultaneously satisfy constraints"), std::string::npos)
                << e;
        // The module leaves the window before the next case, or the next one would be shown on top
        // of it.
        module->willMoveToParentViewController(nullptr);
        module->view()->removeFromSuperview();
        module->removeFromParentViewController();
        settle();
    }
}

TEST_F(ActionModuleTest, TwoLayoutsLeaveOneActionAndOneReportPerButton) {
    auto screen = std::make_shared<EmbeddingScreen>();
    show(screen);
    auto module = screen->module;
    module->updateLayout();  // a second layout (appearance ran the first two)
    // Two targets stand for the action and the report. A layout that wired the button again would
    // show as a higher count or as firsts above 1 after the single tap.
    EXPECT_EQ(module->firstBtn()->allTargets().size(), 2u);
    tap(*module->firstBtn());
    EXPECT_EQ(screen->firsts, 1);
    EXPECT_EQ(screen->seconds, 0);
    tap(*module->secondBtn());
    EXPECT_EQ(screen->seconds, 1);
    const auto taps = hub->named("tap_button");
    const auto modules = hub->named("module_action");
    EXPECT_EQ(taps.size(), 2u);
    EXPECT_EQ(modules.size(), 2u);
    // EXPECT lets the test go on after a failure, and front() of an empty vector is undefined,
    // hence the guard. "Details" is the module's second text, set in EmbeddingScreen.
    if (!taps.empty()) {
        const auto text = taps.front().parameters.description();
        EXPECT_NE(text.find("Details"), std::string::npos) << text;
    }
    if (!modules.empty())
        EXPECT_NE(modules.front().parameters.description().find("action_module"),
                  std::string::npos);
}

TEST_F(ActionModuleTest, TheCloseButtonTurnsTheWelcomeModuleOff) {
    // Stored as true first, so that the false read at the end must come from the tap.
    browsetest::defaults().setBool(true, ActionModuleViewController::kWelcomeModuleKey);
    auto module = std::make_shared<ActionModuleViewController>();
    module->setupWithIconImg(nullptr, std::string("Hello"), std::nullopt, std::nullopt, {}, {},
                             std::nullopt, {}, {});
    show(module);
    module->showCloseButton();
    settle();
    ASSERT_FALSE(module->closeButton()->isHidden());
    tap(*module->closeButton());
    const auto stored =
        browsetest::defaults().objectForKey(ActionModuleViewController::kWelcomeModuleKey);
    // The type is checked first, since a missing value could otherwise pass for false.
    ASSERT_TRUE(stored.isBool() || stored.isNumber());
    EXPECT_FALSE(stored.boolValue());
    browsetest::defaults().removeObjectForKey(ActionModuleViewController::kWelcomeModuleKey);
}

TEST_F(ActionModuleTest, APoppedScreenIsReleasedAndItsButtonsDoNothing) {
    auto base = std::make_shared<ui::ViewController>();
    auto nav = ui::NavigationController::create(base);
    show(nav);
    std::weak_ptr<EmbeddingScreen> weak;
    std::shared_ptr<ActionModuleViewController> module;
    {
        // After this block the navigation controller holds the screen; the test keeps a weak
        // pointer to it and a strong one to the module.
        auto screen = std::make_shared<EmbeddingScreen>();
        weak = screen;
        nav->pushViewController(screen, false);
        settle();
        module = screen->module;
        ASSERT_TRUE(module);
    }
    nav->popViewController(false);
    // One second of virtual time lets delayed work that might still hold the screen run out.
    settle(1);
    EXPECT_TRUE(weak.expired()) << "the module's buttons keep their screen alive";
    // A module that outlives its screen runs no action of it.
    module->firstBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

TEST_F(ActionModuleTest, AutoFitButtonFitsItsTitleIntoItsWidthLessInsets) {
    auto button = std::make_shared<AutoFitButton>(ui::ButtonType::Custom);
    button->setTitle(std::string("Discover the stations of the whole country, near and far"));
    button->setContentEdgeInsets({0, 10, 0, 10});
    // 200 wide less 10 on the left and right leaves 180 for the title, which the label's frame
    // must show after measuring. The expected size adds 20 again to both width and height.
    button->setFrame({0, 0, 200, 44});
    const auto size = button->intrinsicContentSize();
    const auto fitted = button->titleLabel()->sizeThatFits({180, 0});
    EXPECT_DOUBLE_EQ(button->titleLabel()->frame().width(), 180);
    EXPECT_DOUBLE_EQ(size.width, fitted.width + 20);
    EXPECT_DOUBLE_EQ(size.height, fitted.height + 20);
    EXPECT_GT(fitted.height, button->titleLabel()->sizeThatFits({1000, 0}).height);  // wraps
    // Narrower: measured again for the new width.
    button->setBounds({0, 0, 120, 44});
    button->setFrame({0, 0, 120, 44});
    const auto narrow = button->intrinsicContentSize();
    // 120 less 20 leaves 100: a value kept from the 200 wide frame would not match.
    EXPECT_DOUBLE_EQ(narrow.width, button->titleLabel()->sizeThatFits({100, 0}).width + 20);
    // A narrower title takes as many lines or more, so equal heights pass as well.
    EXPECT_GE(narrow.height, size.height);
}

}  // namespace
}  // namespace tunora
