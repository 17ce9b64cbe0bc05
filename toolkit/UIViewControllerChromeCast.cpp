/*
 * Puts a cast button into a screen's navigation bar and takes it off while the application is
 * inactive. Setting up a screen also registers its two activation observers: one removes the right
 * bar item, the other runs the setup again, which builds a new button if the bar is empty. The tap
 * reporter and the tester hook are shared by all screens.
 */
#include "toolkit/UIViewControllerChromeCast.h"

#include <memory>
#include <set>

#include "foundation/NotificationCenter.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationItem.h"
#include "ui/ViewController.h"

namespace tunora::UIViewControllerChromeCast {

namespace {

std::function<void()>& tapReporter() {
    static std::function<void()> reporter;
    return reporter;
}

std::function<void(ui::ViewController&)>& testerNavBarItems() {
    static std::function<void(ui::ViewController&)> add;
    return add;
}

// Screens whose activation observers are registered (once per screen, never removed).
std::set<std::weak_ptr<ui::Responder>, std::owner_less<std::weak_ptr<ui::Responder>>>&
observedScreens() {
    // Ordering by owner keeps an entry's identity after its screen is gone, so a new screen at the
    // same address still counts as new.
    static std::set<std::weak_ptr<ui::Responder>, std::owner_less<std::weak_ptr<ui::Responder>>> s;
    return s;
}

}  // namespace

void setCastButtonTapReporter(std::function<void()> reporter) {
    tapReporter() = std::move(reporter);
}

// The hook is read during setup, so it has to be set before the screens that need it are set up.
void setTesterNavBarItems(std::function<void(ui::ViewController&)> add) {
    testerNavBarItems() = std::move(add);
}

void setupChromeCast(ui::ViewController& screen) {
    ui::NavigationItem& item = screen.navigationItem();
    // Leaves existing items alone and prevents a second button when setup runs again. A screen
    // that returns here gets no observers from this call either.
    if (!item.rightBarButtonItems().empty()) return;
    auto button = services::CastButton::create(services::CastContext::sharedInstance());
    button->setFrame({0, 0, 26, 50});
    button->setTintColor(ui::Color::white());
    button->setContentEdgeInsets({0, 0, 0, -2});
    // The reporter is looked up at each tap, so one set later also serves buttons that already
    // exist.
    button->addTarget(nullptr, ui::ControlEventTouchUpInside, [](ui::Control&, unsigned) {
        if (tapReporter()) tapReporter()();
    });
    auto barItem = ui::BarButtonItem::withCustomView(button);
    hideCastIconDuringScreenshot(screen);
    item.setRightBarButtonItems({barItem});
    // Runs after the cast item is set, since setting the list afterwards would replace what the
    // hook added.
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice() && testerNavBarItems())
        testerNavBarItems()(screen);
}

void hideCastIconDuringScreenshot(ui::ViewController& screen) {
    std::weak_ptr<ui::Responder> weak = screen.weak_from_this();
    // A screen not owned by a shared_ptr cannot be tracked and is skipped. A failed insert means
    // the observers exist already, which keeps repeated setups from adding more.
    if (weak.expired() || !observedScreens().insert(weak).second) return;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The observers are never removed, so they hold the screen weakly and do nothing once it is
    // gone. The cast is valid because only view controllers are registered here.
    auto screenOf = [weak]() -> ui::ViewController* {
        auto strong = weak.lock();
        return strong ? static_cast<ui::ViewController*>(strong.get()) : nullptr;
    };
    center.addObserver(ui::Application::WillResignActiveNotification, nullptr,
                       foundation::NotificationCenter::Delivery::PostingThread,
                       [screenOf](const foundation::Notification&) {
                           if (auto* s = screenOf())
                               s->navigationItem().setRightBarButtonItem(nullptr);
                       });
    center.addObserver(ui::Application::DidBecomeActiveNotification, nullptr,
                       foundation::NotificationCenter::Delivery::PostingThread,
                       [screenOf](const foundation::Notification&) {
                           if (auto* s = screenOf()) setupChromeCast(*s);
                       });
}

}  // namespace tunora::UIViewControllerChromeCast
