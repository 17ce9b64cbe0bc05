#include <gtest/gtest.h>

#include "TestDefaults.h"
#include "foundation/NotificationCenter.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationItem.h"
#include "ui/ViewController.h"

namespace tunora {
namespace {

// The cast context reads the receiver's address from the standard user defaults.
const std::string& kChromeCastConfigHome = testing::isolatedConfigHome();

using namespace UIViewControllerChromeCast;

struct CastScene {
    CastScene() {
        // No receiver address: no discovery leaves the machine.
        services::CastContext::setSharedInstanceForTesting(
            std::make_shared<services::CastContext>(services::CastOptions()));
        // Not a debug run (whatever the build type): that would add the onboarding icon.
        TNRAnalyticsHelper::setSharedInstanceForTesting(
            std::make_shared<TNRAnalyticsHelper>(TNRAnalyticsHelper::Options{{}, false, {}}));
    }
    ~CastScene() {
        setCastButtonTapReporter({});
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
    }
    static void post(const char* name) {
        foundation::NotificationCenter::defaultCenter().post(name);
    }
};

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
    auto own = ui::BarButtonItem::withTitle("Edit");
    screen->navigationItem().setRightBarButtonItem(own);
    setupChromeCast(*screen);
    ASSERT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItems()[0], own);
}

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
    CastScene::post(ui::Application::DidBecomeActiveNotification);
}

}  // namespace
}  // namespace tunora
