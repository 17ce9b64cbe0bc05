/*
 * Drives an audio route button and a volume view through in-memory sources and checks what they
 * show and what they write back. The fakes hold plain state that a test edits directly; a stored
 * handler then tells the view to read it again. User input goes the other way, from synthetic
 * touches or triggered sheet actions into the fakes, where the test reads the result. Presenting
 * and dismissing need the main run loop advanced before their outcome is checked. Sources are
 * declared ahead of the views in each test, so they are destroyed after them.
 */
#include <gtest/gtest.h>

#include "SnapshotCheck.h"
#include "foundation/Clock.h"
#include "foundation/Locale.h"
#include "foundation/RunLoop.h"
#include "ui/AlertController.h"
#include "ui/AudioRouteSource.h"
#include "ui/RoutePickerButton.h"
#include "ui/Slider.h"
#include "ui/VolumeSource.h"
#include "ui/VolumeView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;

namespace {
struct FakeRoutes : AudioRouteSource {
    // Only `current` moves when a route is selected; the flags in this list keep their initial
    // values, so after a switch to sink-1 the two no longer agree.
    std::vector<Route> list{{"sink-0", "Speakers", true}, {"sink-1", "Headphones", false}};
    std::string current = "sink-0";
    std::vector<std::string> selected;
    std::function<void()> handler;
    std::vector<Route> routes() const override { return list; }
    std::string currentRouteUID() const override { return current; }
    bool selectRoute(const std::string& uid) override {
        // Recorded before the lookup, so an unknown UID also lands in `selected`, although the
        // call then returns false and leaves `current` alone.
        selected.push_back(uid);
        for (auto& r : list)
            if (r.UID == uid) {
                current = uid;
                return true;
            }
        return false;
    }
    void setRoutesChangedHandler(std::function<void()> h) override { handler = std::move(h); }
    // Does nothing until a handler is registered. Edit `list` or `current` first, since the
    // handler is what tells a view to look again.
    void change() {
        if (handler) handler();
    }
};

struct FakeVolume : VolumeSource {
    float value = 0.5f;
    bool adjustable = true;
    std::function<void()> handler;
    float volume() const override { return value; }
    // Stores the value without calling the handler, so a write from the slider is not echoed back.
    // Tests that change the volume from outside must call `handler` themselves, and it must be set
    // by then: calling an empty std::function throws.
    void setVolume(float v) override { value = v; }
    void setVolumeChangedHandler(std::function<void()> h) override { handler = std::move(h); }
    bool isAdjustable() const override { return adjustable; }
};

// Keeps both callbacks in one list, so a test can check their order and pairing as well as their
// number.
struct RoutePickerLog : RoutePickerButtonDelegate {
    std::vector<std::string> events;
    void routePickerViewWillBeginPresentingRoutes(RoutePickerButton&) override {
        events.push_back("will");
    }
    void routePickerViewDidEndPresentingRoutes(RoutePickerButton&) override {
        events.push_back("end");
    }
};

struct RoutePickerScene {
    // The sources outlive the views that show them.
    FakeRoutes routes;
    // Declared before the button, like the sources, because the button is handed a plain pointer
    // to it.
    RoutePickerLog log;
    foundation::ScopedVirtualClock clock;
    Window::Ptr window = Window::create({0, 0, 390, 844});
    ViewController::Ptr root = std::make_shared<ViewController>();
    RoutePickerButton::Ptr button = RoutePickerButton::create();
    RoutePickerScene() {
        window->setRootViewController(root);
        root->view()->addSubview(button);
        button->setSource(&routes);
        button->setDelegate(&log);
        window->layoutIfNeeded();
    }
    // Null when nothing is presented, and also when the presented controller is not an
    // AlertController.
    AlertController* sheet() {
        return dynamic_cast<AlertController*>(root->presentedViewController());
    }
    // Dereferences the sheet unchecked, so call it only once a list is known to be showing.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto& a : sheet()->actions()) out.push_back(a->title());
        return out;
    }
};
}  // namespace

TEST(RoutePickerButton, TapListsTheOutputsAndSwitchesToThePickedOne) {
    RoutePickerScene s;
    s.window->sendTouch(1, TouchPhase::Began, {22, 22});
    s.window->sendTouch(1, TouchPhase::Ended, {22, 22});
    ASSERT_NE(s.sheet(), nullptr);
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"will"}));
    EXPECT_EQ(s.titles(),
              (std::vector<std::string>{std::string(RoutePickerButton::kCheckmark) + "Speakers",
                                        "Headphones", "Cancel"}));
    // A second tap while the list shows opens nothing more.
    EXPECT_FALSE(s.button->presentRoutes());
    EXPECT_FALSE(s.button->isRouteActive());

    // Index 1 is Headphones: the actions follow the order of the routes, with Cancel after them.
    s.sheet()->actions()[1]->trigger();
    RunLoop::main().advance(1);
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    EXPECT_EQ(s.routes.selected, (std::vector<std::string>{"sink-1"}));
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"will", "end"}));
    EXPECT_TRUE(s.button->isRouteActive());

    // Cancel ends the list without a choice.
    ASSERT_TRUE(s.button->presentRoutes());
    // The checkmark has moved with the source's current UID, not with the flags in the list, which
    // still mark Speakers.
    EXPECT_EQ(s.titles()[1], std::string(RoutePickerButton::kCheckmark) + "Headphones");
    s.sheet()->actions().back()->trigger();
    RunLoop::main().advance(1);
    EXPECT_EQ(s.routes.selected.size(), 1u);
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"will", "end", "will", "end"}));
}

TEST(RoutePickerButton, ClosesAListWhoseOutputsChangedAndRefusesWithoutAHost) {
    RoutePickerScene s;
    ASSERT_TRUE(s.button->presentRoutes());
    // Headphones unplugged while the list shows: the list goes, nothing is chosen.
    s.routes.list.pop_back();
    // The list is shortened before the handler runs, so the button finds one route where its open
    // sheet offers two.
    s.routes.change();
    RunLoop::main().advance(1);
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    EXPECT_TRUE(s.routes.selected.empty());
    EXPECT_EQ(s.log.events, (std::vector<std::string>{"will", "end"}));

    // No outputs, no source, or no controller to present from: nothing opens.
    s.routes.list.clear();
    EXPECT_FALSE(s.button->presentRoutes());
    // One route is back, so the next refusal comes from the missing host and not from an empty
    // list.
    s.routes.list = {{"sink-0", "Speakers", true}};
    auto loose = RoutePickerButton::create();
    loose->setSource(&s.routes);
    EXPECT_FALSE(loose->presentRoutes());
    s.button->setSource(nullptr);
    EXPECT_FALSE(s.button->presentRoutes());
    // Still the one pair from the first list: refused attempts must not reach the delegate.
    EXPECT_EQ(s.log.events.size(), 2u);
}

TEST(VolumeView, SliderFollowsAndSetsTheVolume) {
    FakeVolume volume;
    FakeRoutes routes;
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 844});
    auto view = VolumeView::create({20, 100, 300, 44});
    window->addSubview(view);
    view->setVolumeSource(&volume);
    window->layoutIfNeeded();
    Slider& slider = view->volumeSlider();
    EXPECT_STREQ(slider.className(), "MPVolumeSlider");
    EXPECT_FLOAT_EQ(slider.value(), 0.5f);
    // Without a route source there is no output button; the slider takes the width.
    EXPECT_TRUE(view->routeButton().isHidden());
    EXPECT_DOUBLE_EQ(slider.frame().size.width, 300);

    // Changed elsewhere: the slider follows.
    volume.value = 0.2f;
    volume.handler();
    EXPECT_FLOAT_EQ(slider.value(), 0.2f);

    // Dragged by the thumb to the far end: the volume is full.
    Rect thumb = slider.thumbRectForBounds(
        slider.bounds(), slider.trackRectForBounds(slider.bounds()), slider.value());
    // The thumb rect is in the slider's coordinates while touches are sent in the window's, hence
    // the conversion.
    Point start = slider.convertPointToView({thumb.midX(), thumb.midY()}, window.get());
    window->sendTouch(1, TouchPhase::Began, start);
    RunLoop::main().advance(0.02);
    window->sendTouch(1, TouchPhase::Moved, {start.x + 150, start.y});
    RunLoop::main().advance(0.02);
    // The view spans x 20 to 320 in the window, so 400 points right of any start on it is past the
    // end, and the value has to stop at exactly 1.
    window->sendTouch(1, TouchPhase::Moved, {start.x + 400, start.y});
    window->sendTouch(1, TouchPhase::Ended, {start.x + 400, start.y});
    EXPECT_FLOAT_EQ(volume.value, 1.0f);

    view->setRouteSource(&routes);
    window->layoutIfNeeded();
    EXPECT_FALSE(view->routeButton().isHidden());
    EXPECT_LT(slider.frame().maxX(), view->routeButton().frame().minX());
    view->setShowsRouteButton(false);
    window->layoutIfNeeded();
    EXPECT_TRUE(view->routeButton().isHidden());

    // The view going first leaves the sources without its handlers.
    view->removeFromSuperview();
    // Both references have to go, the window's and this one, before the view is destroyed.
    // `slider` refers into the view and must not be used after this.
    view.reset();
    EXPECT_FALSE(volume.handler);
    EXPECT_FALSE(routes.handler);
}

// A source whose volume would not be heard: the slider shows it, disabled, and a drag over it
// sets nothing; once it is adjustable again the slider takes touches again.
TEST(VolumeView, ASourceThatCannotBeAdjustedDisablesTheSlider) {
    FakeVolume volume;
    foundation::ScopedVirtualClock clock;
    foundation::Locale::setCurrentForTesting(foundation::Locale("en_US"));
    // The percent strings below depend on the locale. A destructor puts the override back however
    // the test is left, so later tests do not inherit it.
    struct Restore {
        ~Restore() { foundation::Locale::setCurrentForTesting(std::nullopt); }
    } restore;
    auto window = Window::create({0, 0, 390, 844});
    auto view = VolumeView::create({20, 100, 300, 44});
    window->addSubview(view);
    view->setVolumeSource(&volume);
    window->layoutIfNeeded();
    Slider& slider = view->volumeSlider();
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_EQ(slider.accessibilityValue(), "50%");
    EXPECT_EQ(slider.accessibilityTraits(), AccessibilityTraitAdjustable);

    volume.value = 0;
    volume.adjustable = false;
    // One call announces both changes, so the value and the adjustable flag are set before it.
    volume.handler();
    EXPECT_FALSE(slider.isEnabled());
    EXPECT_FLOAT_EQ(slider.value(), 0.0f);
    EXPECT_EQ(slider.accessibilityValue(), "0%");
    EXPECT_EQ(slider.accessibilityTraits(),
              AccessibilityTraitAdjustable | AccessibilityTraitNotEnabled);
    // Finds the thumb afresh on each call, because it sits at 0 for the first drag and at 0.4 for
    // the second.
    auto drag = [&] {
        Rect thumb = slider.thumbRectForBounds(
            slider.bounds(), slider.trackRectForBounds(slider.bounds()), slider.value());
        Point start = slider.convertPointToView({thumb.midX(), thumb.midY()}, window.get());
        window->sendTouch(1, TouchPhase::Began, start);
        RunLoop::main().advance(0.02);
        window->sendTouch(1, TouchPhase::Moved, {start.x + 150, start.y});
        window->sendTouch(1, TouchPhase::Ended, {start.x + 150, start.y});
    };
    drag();
    EXPECT_FLOAT_EQ(volume.value, 0.0f) << "a disabled slider set the volume";

    volume.value = 0.4f;
    volume.adjustable = true;
    volume.handler();
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_FLOAT_EQ(slider.value(), 0.4f);
    drag();
    // The drag covers 150 points of a 300-point-wide view, about half the range. The exact result
    // depends on the track and thumb geometry, so only the direction is checked.
    EXPECT_GT(volume.value, 0.4f);
    EXPECT_EQ(slider.accessibilityTraits(), AccessibilityTraitAdjustable);
    EXPECT_NE(slider.accessibilityValue(), "40%") << "a drag left the old value told";
    view->setVolumeSource(nullptr);
}

TEST(VolumeView, Snapshot) {
    FakeVolume volume;
    volume.value = 0.65f;
    // The active state follows from a source's current route, so showing both states in one
    // picture takes two sources.
    FakeRoutes routes, active;
    foundation::ScopedVirtualClock clock;
    auto window = Window::create({0, 0, 390, 140});
    window->setBackgroundColor(Color::rgb255(28, 28, 30));
    window->setTintColor(Color::white());
    auto view = VolumeView::create({20, 20, 350, 44});
    view->setVolumeSource(&volume);
    view->setRouteSource(&routes);
    window->addSubview(view);
    // The button alone, as the player screen places it, in the default and active states.
    auto plain = RoutePickerButton::create({20, 80, 44, 44});
    // This source now serves the volume view and this button but stores a single handler, so
    // `change()` would reach only the last one registered.
    plain->setSource(&routes);
    window->addSubview(plain);
    // Set before the button gets its source; no change is announced afterwards.
    active.current = "sink-1";
    auto lit = RoutePickerButton::create({80, 80, 44, 44});
    lit->setActiveTintColor(Color::rgb255(10, 132, 255));
    lit->setSource(&active);
    window->addSubview(lit);
    ui::tests::checkAgainstReference(*window, "volume_view");
}
