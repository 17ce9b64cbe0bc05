// The settings button of the tab roots and the diagnostics button beside it, on the real root
// tab bar: what a store build and a test device show, what each tap opens, the badge.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "SnapshotCompare.h"
#include "TestDefaults.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "screens/settings/DebugVC.h"
#include "screens/settings/SettingsContainer.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "testsupport/TempDir.h"
#include "toolkit/UIViewControllerSettings.h"
#include "ui/BarButtonBadge.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/PopoverPresentationController.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace tunora {
namespace {

using foundation::RunLoop;

// Initialised before main, so the isolated home is requested before the first test touches the
// user defaults.
const std::string& kSettingsButtonConfigHome = testing::isolatedConfigHome();

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// Removes the six stored diagnostic lists from the defaults. The scene calls it at the start of
// each case, and the popover test once more just before its picture.
void clearDiagnosticsLogs() {
    for (const char* key :
         {"TNRTestDeviceTrackedFirebaseEvents", "TNRTestDeviceTrackedIvwEvents",
          "TNRTestDeviceTrackedRequestedAdTags", "TNRTestDeviceTrackedServerProblems",
          "TNRTestDeviceTrackedFailedDisplayAds", "TNRTestDeviceTrackedFailedPrerollAds"})
        defaults().removeObjectForKey(key);
}

// Builds the root tab bar in a window with its own analytics hub and app delegate. Both are
// installed as the shared instances, which is how screens deep inside the tabs get at them. Only
// one scene may live at a time, because its destructor clears those shared instances.
struct RootScene {
    foundation::ScopedVirtualClock clock;
    testsupport::TempDir home;
    std::shared_ptr<TNRAnalyticsHelper> hub;
    std::shared_ptr<TNRAppDelegate> delegate = std::make_shared<TNRAppDelegate>();
    TabBarController::Ptr tabs;
    ui::Window::Ptr window;

    // The two flags choose what the hub takes the build for; with both false it is a store build.
    // Size and width class default to a phone, and a tablet case must give both, since the class
    // is not derived from the size.
    explicit RootScene(bool testDevice, bool debugRun = false, ui::Size size = {390, 844},
                       bool regular = false) {
        // File paths go to a temporary directory before the hub and the tabs are made, so whatever
        // those write lands there.
        foundation::paths::setRootForTesting(home.path());
        // The process's defaults outlive each case: what an earlier case's screens logged
        // (on the hub's queues, possibly late) is not this case's diagnostics.
        clearDiagnosticsLogs();
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../resources/images"});
        TNRAnalyticsHelper::Options options;
        options.testDevice = testDevice;
        options.debugRun = debugRun;
        hub = std::make_shared<TNRAnalyticsHelper>(options);
        // Hub and delegate are installed before the tab bar is created, so screens that look them
        // up while loading find the ones of this scene.
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        tabs = TabBarController::create();
        window = ui::Window::create({0, 0, size.width, size.height});
        // Only the horizontal class is changed in the window's traits; the rest goes back as it
        // was. This happens before the tabs become the root, so they are laid out with the right
        // class from the start.
        ui::TraitCollection traits = window->traitCollection();
        traits.horizontalSizeClass =
            regular ? ui::UserInterfaceSizeClass::Regular : ui::UserInterfaceSizeClass::Compact;
        window->setTraitCollection(traits);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
    }
    ~RootScene() {
        // The screens leave the window first and their pending work runs while hub and delegate
        // are still installed. After that the shared instances can be taken away.
        window->setRootViewController(nullptr);
        RunLoop::main().runUntilIdle();
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        ui::Image::setResourceDirectories({});
        foundation::paths::setRootForTesting({});
        // The badge count and the start date live in the defaults, which outlast the scene. Left
        // behind, they would give a later case a badge or a title date.
        defaults().removeObjectForKey("TNRDebugBadgeValue");
        defaults().removeObjectForKey("TNRTestDeviceLoggingStartDate");
    }
    // The root screen of a tab, its view loaded.
    ui::ViewController& root(std::size_t tab) {
        tabs->switchToTabIndex(tab);
        RunLoop::main().runUntilIdle();
        auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController());
        // ASSERT_TRUE can't be used in a function that returns a value, so this check is an
        // EXPECT.
        EXPECT_TRUE(nav);
        auto& screen = *nav->viewControllers().front();
        // A view loads only when needed, and the tests read the bar items that the screen sets up,
        // so loading is forced here.
        screen.loadViewIfNeeded();
        return screen;
    }
    static ui::Button& buttonOf(const ui::BarButtonItem::Ptr& item) {
        // The cast is to a reference, so a custom view that is no button throws and fails the test
        // instead of giving null.
        return dynamic_cast<ui::Button&>(*item->customView());
    }
    // Runs what is waiting, gives animations a second, runs what they set off at their end, and
    // then lays out, so frames can be read afterwards.
    void settle() {
        RunLoop::main().runUntilIdle();
        RunLoop::main().advance(1);
        RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
};

// Whether the button's image is drawn in yellow (the test-device tint) rather than white.
bool isYellow(const ui::Button& button) {
    auto image = button.imageForState(ui::ControlStateNormal);
    if (!image) return false;
    for (long i = 0; i < long(image->pixelWidth()) * image->pixelHeight(); ++i) {
        const std::uint32_t p = image->pixels()[i];
        // The soft edges of the drawing are partly transparent and would blur the answer. The
        // first pixel with an alpha of 200 or more decides for the whole image.
        if ((p >> 24) < 200) continue;  // only opaque pixels tell the colour
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        // Blue tells the two apart: yellow (255, 255, 0) passes, while white (255, 255, 255) has
        // the same red and green but fails on blue.
        return r > 200 && g > 200 && b < 60;
    }
    return false;
}

TEST(SettingsButton, AStoreBuildShowsOnlyTheUntintedSettingsButtonOnTheTabRoots) {
    RootScene s(false);
    for (std::size_t tab : {TabBarController::PodcastTab, TabBarController::FavoritesTab,
                            TabBarController::SearchTab}) {
        // Adds the tab's number to a failure message, since the same checks run for three tabs.
        SCOPED_TRACE(tab);
        const auto& items = s.root(tab).navigationItem().leftBarButtonItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(isYellow(RootScene::buttonOf(items[0])));
    }
    // The radio tab's root has none.
    EXPECT_TRUE(s.root(TabBarController::RadioTab).navigationItem().leftBarButtonItems().empty());
}

TEST(SettingsButton, ATestDeviceTintsItAndAddsTheDiagnosticsButtonWithItsBadge) {
    RootScene s(true);
    // The stored count must be set before the screen loads, because a new button takes its first
    // badge from it.
    defaults().setInteger(0, "TNRDebugBadgeValue");
    auto& screen = s.root(TabBarController::PodcastTab);
    const auto items = screen.navigationItem().leftBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(isYellow(RootScene::buttonOf(items[0])));
    auto& bug = RootScene::buttonOf(items[1]);
    EXPECT_EQ(bug.layer()->cornerRadius(), 4);
    EXPECT_TRUE(bug.clipsToBounds());
    EXPECT_TRUE(items[1]->badge().isHidden());  // 0 shows no badge
    EXPECT_EQ(items[1]->badgeOriginX(), 20);
    // New diagnostic entries raise the badge of every diagnostics button.
    s.hub->increaseDebugBadgeCount();
    s.hub->increaseDebugBadgeCount();
    // Runs the main loop, so updates waiting there have reached the buttons before the badge is
    // read. Two raises from 0 give "2".
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(items[1]->badgeValue(), "2");
    EXPECT_FALSE(items[1]->badge().isHidden());
    // A button made later starts from the stored count.
    auto other = std::make_shared<ui::ViewController>();
    // This screen is in no window and was made after the raises, so its "2" can only come from the
    // stored count.
    UIViewControllerSettings::configureNavBarSettingsButton(*other);
    EXPECT_EQ(other->navigationItem().leftBarButtonItems().at(1)->badgeValue(), "2");
}

TEST(SettingsButton, ADebugRunAddsTheDiagnosticsButtonToTheUntintedOne) {
    // Not a test device, but a debug run. The second button comes with either of the two, the
    // yellow tint only with a test device.
    RootScene s(false, true);
    const auto& items = s.root(TabBarController::SearchTab).navigationItem().leftBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(isYellow(RootScene::buttonOf(items[0])));
}

TEST(SettingsButton, AScreenWithItsOwnLeftItemGetsNeither) {
    // A test device would normally get both buttons, so a list that still holds just the close
    // item shows that the screen was left alone.
    RootScene s(true);
    auto screen = std::make_shared<ui::ViewController>();
    auto close = ui::BarButtonItem::withTitle("Close");
    screen->navigationItem().setLeftBarButtonItem(close);
    UIViewControllerSettings::configureNavBarSettingsButton(*screen);
    ASSERT_EQ(screen->navigationItem().leftBarButtonItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem().leftBarButtonItems()[0], close);
}

TEST(SettingsButton, TheSettingsButtonOpensTheSettingsAsAFormSheetTellingWhatItCovers) {
    RootScene s(false);
    // The settings take over the hub's current screen and module names when they open, so they are
    // set before the tap.
    s.hub->setUsedAnalyticsScreen("podcast_discover");
    s.hub->setUsedAnalyticsModule("top_podcasts");
    auto& screen = s.root(TabBarController::PodcastTab);
    // Sends the button's tap action directly, without touches through the window.
    RootScene::buttonOf(screen.navigationItem().leftBarButtonItems()[0])
        .sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    s.settle();
    // The cast gives null both when nothing is presented and when it is another screen, so the one
    // check below covers both cases.
    auto* settings = dynamic_cast<SettingsContainer*>(
        s.tabs->selectedViewController()->presentedViewController());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(settings->coveredScreenName(), "podcast_discover");
    EXPECT_EQ(settings->coveredModuleName(), "top_podcasts");
}

TEST(SettingsButton, TheDiagnosticsButtonOpensThePopoverUnderItself) {
    // A tablet window with the regular width class, which gives the popover its room.
    RootScene s(true, false, {820, 1180}, true);
    // 1781870400 seconds after 1970 is noon UTC on 19 June 2026, the time the popover's title has
    // to show below.
    defaults().setObject(foundation::Value(foundation::Date::fromTimeIntervalSince1970(1781870400)),
                         "TNRTestDeviceLoggingStartDate");
    // Stored before the tab is opened, so the button starts with "3".
    defaults().setInteger(3, "TNRDebugBadgeValue");
    auto& screen = s.root(TabBarController::FavoritesTab);
    // The pages must have done their loading before the lists are cleared below, or their entries
    // would turn up in the picture again.
    s.settle();
    // The tabs' pages log their own measurement and ad requests: the picture shows none.
    clearDiagnosticsLogs();
    const auto items = screen.navigationItem().leftBarButtonItems();
    EXPECT_EQ(items[1]->badgeValue(), "3");
    EXPECT_FALSE(items[1]->badge().isHidden());
    RootScene::buttonOf(items[1]).sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    s.settle();
    auto* debug =
        dynamic_cast<DebugVC*>(s.tabs->selectedViewController()->presentedViewController());
    ASSERT_TRUE(debug);
    EXPECT_EQ(debug->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
    // A square: the smaller of 0.8 x the screen's width and height.
    EXPECT_EQ(debug->preferredContentSize(), ui::Size(656, 656));
    // 0.8 * 820 = 656 and 0.8 * 1180 = 944, so the width decides. The presented view must get the
    // preferred size without being cut down.
    EXPECT_EQ(debug->view()->frame().size, ui::Size(656, 656));
    EXPECT_EQ(debug->title(), "🚀 2026-06-19 12:00:00 UTC");
    auto* popover = debug->popoverPresentationController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->sourceView(), items[1]->customView().get());
    // The arrow may only point up, which places the popover below the button it belongs to.
    EXPECT_EQ(popover->permittedArrowDirections(), unsigned(ui::PopoverArrowDirectionUp));
    EXPECT_EQ(popover->arrowDirection(), unsigned(ui::PopoverArrowDirectionUp));
    // Below the button.
    const ui::Rect button =
        items[1]->customView()->convertRectToView(items[1]->customView()->bounds(), nullptr);
    // The popover may start at the button's lower edge or further down, which leaves room for its
    // arrow.
    EXPECT_GE(debug->view()->frame().origin.y, button.origin.y + button.size.height);

    auto image = ui::Renderer::snapshot(*s.window, 1);
    ASSERT_TRUE(image);
    testing::expectMatchesReference(*image, "settings_buttons");
}

// A phone-sized window has no room for the popover: the diagnostics come up as a sheet that
// leaves the page above it to tap.
TEST(SettingsButton, OnAPhoneTheDiagnosticsAreASheet) {
    RootScene s(true);
    auto& screen = s.root(TabBarController::PodcastTab);
    RootScene::buttonOf(screen.navigationItem().leftBarButtonItems()[1])
        .sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    s.settle();
    auto* debug =
        dynamic_cast<DebugVC*>(s.tabs->selectedViewController()->presentedViewController());
    ASSERT_TRUE(debug);
    // With no start date stored the title is only the prefix. This relies on each scene removing
    // that date when it ends.
    EXPECT_EQ(debug->title(), "🚀 ");  // no diagnostic logs started yet
    ASSERT_TRUE(debug->presentationController());
    EXPECT_EQ(debug->presentationController()->presentationStyle(),
              ui::ModalPresentationStyle::PageSheet);
    // 10 + 834 = 844: the sheet reaches the bottom of the window and leaves a strip of 10 points
    // at the top.
    EXPECT_EQ(debug->view()->frame(), ui::Rect(0, 10, 390, 834));
}

}  // namespace
}  // namespace tunora

namespace tunora {
namespace {

// The mean colour distance between the button's drawn pixels and the bar right behind it.
double contrastOnBar(ui::Window& window, ui::View& button, const std::string& name) {
    // Drawn at twice the size, so points are multiplied by 2 below to get pixels. The picture is
    // also saved under the given name, and if encoding fails only the file is skipped, not the
    // measuring.
    auto shot = ui::Renderer::snapshot(window, 2);
    auto png = shot->pngData();
    if (png.ok())
        std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    const ui::Rect r = button.convertRectToView(button.bounds(), &window);
    // The bar's own colour is taken 6 pixels, or 3 points, to the right of the button at half its
    // height. With a right edge at 50 points that is pixel 106. The spot must show the bare bar,
    // or every distance is measured from the wrong colour.
    const ui::Color bar = shot->pixelColor(int(r.maxX() * 2) + 6, int(r.midY() * 2));
    // Keeps the largest distance found for a single pixel. Much of the button's area lets the bar
    // show through, and those pixels score near 0 without lowering the result.
    double best = 0;
    for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
        for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
            const ui::Color c = shot->pixelColor(x, y);
            best = std::max(best,
                            std::abs(c.r - bar.r) + std::abs(c.g - bar.g) + std::abs(c.b - bar.b));
        }
    return best;
}

}  // namespace

TEST(SettingsButton, TheSettingsButtonShowsOnLightAndDarkBars) {
    for (auto style : {ui::UserInterfaceStyle::Light, ui::UserInterfaceStyle::Dark}) {
        const bool dark = style == ui::UserInterfaceStyle::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // Each style gets a scene of its own, so nothing drawn for the light bar carries over to
        // the dark one.
        RootScene s(false);
        s.window->setOverrideUserInterfaceStyle(style);
        for (std::size_t tab : {TabBarController::PodcastTab, TabBarController::SearchTab}) {
            const auto& items = s.root(tab).navigationItem().leftBarButtonItems();
            ASSERT_EQ(items.size(), 1u);
            // The bar must be laid out and at rest before the picture is taken, since the button's
            // frame and the colour beside it are both read from it.
            s.settle();
            // Style and tab are both part of the name, so the four pictures don't overwrite each
            // other.
            const std::string name = std::string("settings_button_") + (dark ? "dark" : "light") +
                                     "_tab" + std::to_string(tab) + ".png";
            // Clearly apart from the bar (a white button on a white bar scores 0).
            EXPECT_GT(contrastOnBar(*s.window, *items[0]->customView(), name), 0.9) << name;
        }
    }
}

}  // namespace tunora
