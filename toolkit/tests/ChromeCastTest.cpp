/*
 * Checks how the cast button gets into a screen's navigation item, how it goes and returns with
 * the app's active state, and how it looks idle and casting. CastScene first installs a shared
 * cast context without a receiver and a plain analytics helper, so it must exist before
 * setupChromeCast runs. The tests then post application notifications or tap the button and read
 * the right bar items back. The last test replaces that context with one that finds a local
 * development server and runs a real session against it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "SnapshotCompare.h"
#include "TestDefaults.h"
#include "dev-backend/Server.h"
#include "foundation/FilePaths.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "testsupport/TempDir.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Renderer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora {
namespace {

// The cast context reads the receiver's address from the standard user defaults.
const std::string& kChromeCastConfigHome = testing::isolatedConfigHome();

using namespace UIViewControllerChromeCast;

// Puts known shared instances in place for one test. The cast context and the analytics helper are
// process-wide, so setupChromeCast would otherwise depend on what ran before.
struct CastScene {
    CastScene() {
        // No receiver address: no discovery leaves the machine.
        services::CastContext::setSharedInstanceForTesting(
            std::make_shared<services::CastContext>(services::CastOptions()));
        // Not a debug run (whatever the build type): that would add the onboarding icon.
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<TNRAnalyticsHelper>(TNRAnalyticsHelper::Options{{}, false, {}}));
    }
    // The reporter set by a test captures that test's local counter by reference, so it is cleared
    // here before another test can tap a button.
    ~CastScene() {
        setCastButtonTapReporter({});
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    }
    static void post(const char* name) {
        foundation::NotificationCenter::defaultCenter().post(name);
    }
};

// The reporter is set before the button is made, and a simulated touch-up must reach it exactly
// once.
TEST(ChromeCast, TheCastButtonBecomesTheOnlyRightItem) {
    CastScene s;
    auto screen = std::make_shared<ui::ViewController>();
    int taps = 0;
    setCastButtonTapReporter([&] { ++taps; });
    setupChromeCast(*screen);
    const auto& items = screen->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 1u);
    auto button = std::dynamic_pointer_cast<services::CastButton>(items[0]->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), ui::Rect(0, 0, 26, 50));
    EXPECT_EQ(button->contentEdgeInsets(), ui::EdgeInsets(0, 0, 0, -2));
    EXPECT_EQ(button->tintColor(), ui::Color::white());
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(taps, 1);
}

TEST(ChromeCast, AScreenWithRightItemsGetsNoCastButton) {
    CastScene s;
    auto screen = std::make_shared<ui::ViewController>();
    // Kept in a variable so that the check below can compare identity: the screen's own item must
    // stay, not be swapped for another one.
    auto own = ui::BarButtonItem::withTitle("Edit");
    screen->navigationItem().setRightBarButtonItem(own);
    setupChromeCast(*screen);
    ASSERT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItems()[0], own);
}

// Repeating the cycle shows leftovers that a single round would hide: a button that was added
// twice, or not removed, would make the count differ from 1 or 0 in some round.
TEST(ChromeCast, EachInactiveCycleRemovesAndRestoresExactlyOneButton) {
    CastScene s;
    auto screen = std::make_shared<ui::ViewController>();
    setupChromeCast(*screen);
    for (int cycle = 0; cycle < 3; ++cycle) {
        CastScene::post(ui::Application::WillResignActiveNotification);
        EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty());
        CastScene::post(ui::Application::DidBecomeActiveNotification);
        EXPECT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
    }
    // A screen that went away is not touched.
    screen.reset();
    // The test has dropped its reference to the screen, and this notification must still pass
    // without touching it. There is no value to check; getting to the end is the result.
    CastScene::post(ui::Application::DidBecomeActiveNotification);
}

// The tab root's bar with a receiver around: the cast icon at the right, and while casting the
// icon of a screen being sent to.
TEST(ChromeCast, TheBarShowsTheCastIconAndWhetherItCasts) {
    CastScene s;
    testsupport::TempDir dir;
    // Redirected before the server and the new context are made, so that what they store through
    // the foundation paths lands in the temporary directory.
    foundation::paths::setRootForTesting(dir.path());
    devbackend::Server backend;
    ASSERT_TRUE(backend.start());
    services::CastOptions options(services::DiscoveryCriteria("0F5096E8"));
    // The address is known only once the server has started, and the options must carry it before
    // the context is built from them.
    options.receiverURL = backend.baseUrl();
    auto context = std::make_shared<services::CastContext>(options);
    services::CastContext::setSharedInstanceForTesting(context);
    // Discovery and session changes arrive through the main run loop, so each of them is awaited
    // by running the loop until the condition holds or the limit of 15 is reached.
    auto wait = [](const std::function<bool()>& done) {
        return foundation::RunLoop::main().runUntil(done, 15);
    };
    ASSERT_TRUE(wait([&] { return !context->devices().empty(); }));

    auto window = ui::Window::create({0, 0, 390, 100});
    auto root = std::make_shared<ui::ViewController>();
    root->setTitle("Radio");
    auto nav = std::make_shared<ui::NavigationController>(root);
    ui::NavigationBar::Appearance look;
    look.backgroundColor = UIColorRadio::grey100FixColor();
    look.titleColor = ui::Color::white();
    look.translucent = false;
    nav->navigationBar().setStandardAppearance(look);
    window->setRootViewController(nav);
    // The button is set up after the new context has found its device, so it can be visible from
    // the first layout.
    setupChromeCast(*root);
    auto button = std::dynamic_pointer_cast<services::CastButton>(
        root->navigationItem().rightBarButtonItems().at(0)->customView());
    ASSERT_TRUE(button);
    window->layoutIfNeeded();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->titleForState(ui::ControlStateNormal), std::nullopt) << "a word, not an icon";
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 2), "cast_button_idle");

    // Index 0 is valid because the wait above has seen a device in the list. The button's selected
    // state then tells that the session has reached the bar.
    context->sessionManager().startSessionWithDevice(context->devices()[0]);
    ASSERT_TRUE(wait([&] { return button->isSelected(); }));
    window->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 2), "cast_button_casting");

    context->sessionManager().endSession();
    // Ending a session takes turns of the loop too. The shared context is let go only after the
    // session is gone.
    ASSERT_TRUE(wait([&] { return !context->sessionManager().currentSession(); }));
    services::CastContext::setSharedInstanceForTesting(nullptr);
    foundation::paths::setRootForTesting({});
}

}  // namespace
}  // namespace tunora
