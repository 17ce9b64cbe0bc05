/*
 * Runs the frame around the onboarding pages: it reacts to page reports, retitles the two buttons
 * and turns taps into stored answers, analytics, permission requests and page changes. The pages
 * object reports through willLeavePage and didShowPage; the latter records screenType_, which the
 * tap handlers switch on, and reopens the tap gate pageShown_. On the next button, values and
 * interests advance straight from the tap, while location and notifications advance from a later
 * status change, registration callback or timer. Deferred work carries a weak copy of alive_ and
 * checks it before touching the container.
 */
#include "onboarding/OnboardingContainer.h"

#include "backend/GeoLocationManager.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "notify/UserNotificationCenter.h"
#include "onboarding/OnboardingLog.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingText.h"
#include "services/Airship.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/Layer.h"
#include "ui/PageControl.h"
#include "ui/Screen.h"
#include "ui/StoryboardSegue.h"
#include "ui/TraitCollection.h"

namespace tunora {

using onboarding_log::defaults;
using onboarding_log::log;
using onboarding_text::configuredOr;
using onboarding_text::localized;

namespace {

// True only while the container exists and its destructor has not begun. The value matters as well
// as the lock: the destructor writes false before alive_ itself is released, so a callback during
// teardown already sees a dead container.
bool live(const std::weak_ptr<bool>& alive) {
    auto a = alive.lock();
    return a && *a;
}

// Does nothing while Airship is not flying, so shared() is reached only after that check.
void setInAppMessagesPaused(bool paused) {
    if (services::Airship::isFlying())
        services::Airship::shared().inAppMessaging().setPaused(paused);
}

const char* screenName(OnboardingScreenType type) {
    switch (type) {
        case OnboardingScreenType::values:
            return "onboarding_values";
        case OnboardingScreenType::interests:
            return "onboarding_interests";
        case OnboardingScreenType::location:
            return "onboarding_location";
        case OnboardingScreenType::notifications:
            return "onboarding_notifications";
    }
    // Reached only for a value outside the enumerators above. The switch has no default, so a
    // compiler can warn when a new screen type lacks a name.
    return "";
}

ui::Image::Ptr solidImage(ui::Color color, ui::Size size) {
    // A button that is not laid out yet has an empty size: 0 x 48 becomes 1 x 1, so the context
    // still has something to fill.
    if (size.width <= 0 || size.height <= 0) size = {1, 1};
    ui::ImageContext context(size, ui::Screen::mainScreen().scale());
    context.fillRect({0, 0, size.width, size.height}, color);
    return context.image();
}

}  // namespace

OnboardingContainer::OnboardingContainer() = default;

// The flag goes down first, so that a callback arriving during the rest of the teardown stops at
// live(). The timer and both observers capture this, so they are cancelled as well.
OnboardingContainer::~OnboardingContainer() {
    *alive_ = false;
    if (registrationFallback_) registrationFallback_->invalidate();
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (progressObserver_) center.removeObserver(progressObserver_);
    if (locationObserver_) center.removeObserver(locationObserver_);
}

// Only a segue that leads to an OnboardingPages is taken; others leave pages_ as it is. While
// pages_ is null, didShowPage returns early and the tap handlers have nothing to advance.
void OnboardingContainer::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto pages = std::dynamic_pointer_cast<OnboardingPages>(segue.destinationViewController());
    if (!pages) return;
    pages_ = pages;
    pages_->setOnboardingPagesDelegate(this);
}

// Shift between a page index and its dot, because the values page has no dot of its own. With
// values, interests and location in the flow, interests is page 1 and gets dot 0; with the flag
// off it is page 0 and gets dot 0 as well.
long OnboardingContainer::offset() const {
    return defaults().boolForKey(OnboardingConfig::kValuesEnabledKey) ? 1 : 0;
}

void OnboardingContainer::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A first title only; configureButtons sets it again as soon as a page is reported.
    if (defaults().boolForKey(OnboardingConfig::kValuesEnabledKey))
        if (auto next = nextButton.lock()) next->setTitle(localized("Start the onboarding"));
    view()->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Dark);
    setPreferredContentSize({375, 812});
    setInAppMessagesPaused(true);
    // At once: a flow cut short by a crash is not offered again.
    defaults().setBool(true, kDoneKey);
    configurePageControl();
    if (auto next = nextButton.lock()) {
        next->layer()->setCornerRadius(4);
        next->layer()->setMasksToBounds(true);
    }
    std::weak_ptr<bool> alive = alive_;
    // Each progress report refreshes the buttons, so next unlocks the moment enough interests are
    // chosen. The token is kept because the destructor needs it to remove the observer.
    progressObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        kProgressNotification, nullptr, foundation::NotificationCenter::Delivery::PostingThread,
        [this, alive](const foundation::Notification& n) {
            if (!live(alive)) return;
            // Stored before configureButtons runs, which compares it with minSelectCount.
            interestSelectionStep_ = n.userInfo[kInterestStepKey].integerValue();
            configureButtons(OnboardingScreenType::interests);
        });
}

// Redraws only if the enabled state or the size differs from what was last drawn: a button growing
// from 0 x 0 to 300 x 48 is redrawn once, and a further pass at 300 x 48 does nothing. Without the
// test every layout pass would queue another image.
void OnboardingContainer::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // The background images are as large as the button.
    if (auto next = nextButton.lock())
        if (next->isUserInteractionEnabled() != nextEnabledDrawn_ ||
            next->bounds().size != nextSizeDrawn_)
            setNextButtonEnabled(next->isUserInteractionEnabled());
}

void OnboardingContainer::configurePageControl() {
    auto control = pageControl.lock();
    if (!control) return;
    ui::ImageContext dot({6, 6}, ui::Screen::mainScreen().scale());
    if (auto symbol = ui::Image::systemImageNamed("circle.fill"))
        dot.drawImage(*symbol, {0, 0, 6, 6});
    else
        dot.fillEllipse({0, 0, 6, 6}, ui::Color::white());
    control->setPreferredIndicatorImage(dot.image());
    control->setCurrentPageProgress(1.0);
    control->setPageIndicatorTintColor(UIColorRadio::grey20Color());
    control->setCurrentPageIndicatorTintColor(UIColorRadio::radioGreenColor());
    // The dots only mirror the flow. If they took taps, they could point at a page other than the
    // visible one.
    control->setUserInteractionEnabled(false);
    // A starting state; didShowPage decides again for each page it reports.
    control->setHidden(defaults().boolForKey(OnboardingConfig::kValuesEnabledKey));
}

// The count covers the whole list, values included: 4 pages with the values flag on give 4 - 1 = 3
// dots.
void OnboardingContainer::pagesDidLoad(long count) {
    if (auto control = pageControl.lock()) control->setNumberOfPages(count - offset());
}

// The index is that of the page being left, so the dot stays there until didShowPage reports the
// new page, which also sets pageShown_ again.
void OnboardingContainer::willLeavePage(long index) {
    pageShown_ = false;
    if (auto control = pageControl.lock()) control->setCurrentPage(index - offset());
}

// A missing pages_, an index outside the list or a page that is not an OnboardingScreen changes
// nothing; taps then stay blocked if willLeavePage blocked them before.
void OnboardingContainer::didShowPage(long index) {
    if (!pages_ || index < 0 ||
        static_cast<std::size_t>(index) >= pages_->orderedViewControllers().size())
        return;
    auto page = pages_->orderedViewControllers()[static_cast<std::size_t>(index)];
    auto* screen = dynamic_cast<OnboardingScreen*>(page.get());
    if (!screen) return;
    // Copied now, like the dot index below, so that the queued closure needs neither the page nor
    // the user defaults when it runs.
    const std::string identifier = screen->restorationIdentifier();
    std::weak_ptr<bool> alive = alive_;
    const long current = index - offset();
    foundation::dispatch::mainAsync([this, alive, current, identifier] {
        if (!live(alive)) return;
        auto control = pageControl.lock();
        if (!control) return;
        control->setCurrentPage(current);
        control->setCurrentPageProgress(1.0);
        log().debug("Visible controller: " + identifier + " is onboarding");
        control->setHidden(identifier == "OnboardingValues");
    });
    const OnboardingScreenType type = screen->onboardingScreenType();
    configureButtons(type);
    // Set before trackScreen, which derives the screen name from it, and before pageShown_ lets
    // taps through, since their handlers switch on it.
    screenType_ = type;
    pageShown_ = true;
    trackScreen();
}

void OnboardingContainer::trackScreen() {
    trackingName_ = screenName(screenType_);
    TNRAnalyticsHelper::sharedInstance().logScreenViewForScreen(trackingName_);
}

// Titles change at once, while visibility and the enabled state go through the main queue. The
// enabled state is computed here and captured; as the queue keeps its order, the closure of the
// latest call runs last and decides.
void OnboardingContainer::configureButtons(OnboardingScreenType type) {
    std::weak_ptr<bool> alive = alive_;
    foundation::dispatch::mainAsync([this, alive] {
        if (!live(alive)) return;
        if (auto next = nextButton.lock()) next->setHidden(false);
        if (auto skip = skipButton.lock()) skip->setHidden(false);
        if (auto control = pageControl.lock())
            control->setCurrentPageIndicatorTintColor(UIColorRadio::radioGreenColor());
    });
    const OnboardingConfig& c = OnboardingConfig::shared();
    std::string nextTitle, skipTitle;
    bool enabled = true;
    switch (type) {
        case OnboardingScreenType::values:
            nextTitle = configuredOr(c.valuesScreenCta, "Start the onboarding");
            break;
        case OnboardingScreenType::interests:
            nextTitle = configuredOr(c.interestScreenCta, "Interests done");
            skipTitle = configuredOr(c.interestScreenSkip, "Skip onboarding interests screen");
            // With a minSelectCount of 3, step 2 keeps next locked and step 3 unlocks it. The
            // other pages leave enabled at true.
            enabled = interestSelectionStep_ >= c.minSelectCount;
            break;
        case OnboardingScreenType::location:
            nextTitle = configuredOr(c.locationScreenCta, "Allow location");
            skipTitle = configuredOr(c.locationScreenSkip, "Skip onboarding location screen");
            break;
        case OnboardingScreenType::notifications:
            nextTitle = configuredOr(c.notificationsScreenCta, "Allow notifications");
            skipTitle =
                configuredOr(c.notificationsScreenSkip, "Skip onboarding notifications screen");
            break;
    }
    if (auto next = nextButton.lock()) next->setTitle(nextTitle);
    if (auto skip = skipButton.lock()) {
        skip->setTitle(skipTitle);
        skip->setTitleColor(UIColorRadio::grey50Color());
    }
    foundation::dispatch::mainAsync([this, alive, enabled] {
        if (live(alive)) setNextButtonEnabled(enabled);
    });
}

// Changes interaction, border and title colour at once and queues the background image. The
// button's own interaction flag is the state that the layout and trait callbacks read back, so
// they can redraw without knowing which page is visible.
void OnboardingContainer::setNextButtonEnabled(bool enabled) {
    auto next = nextButton.lock();
    if (!next) return;
    next->setUserInteractionEnabled(enabled);
    const ui::Color background =
        enabled ? UIColorRadio::radioGreenColor() : UIColorRadio::grey100FixColor();
    if (enabled) {
        next->layer()->setBorderWidth(0);
        next->layer()->setBorderColor(UIColorRadio::radioGreenColor());
        next->setTitleColor(UIColorRadio::grey0Color());
    } else {
        next->layer()->setBorderWidth(1.0);
        next->layer()->setBorderColor(UIColorRadio::grey50Color());
        next->setTitleColor(UIColorRadio::grey50Color());
    }
    // Recorded before the image is drawn, so that layout passes in between do not queue the same
    // drawing again.
    nextEnabledDrawn_ = enabled;
    nextSizeDrawn_ = next->bounds().size;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ui::Button> weakNext = next;
    // The size is read when the closure runs, so a layout done in the meantime is already taken
    // into account. Both control states get the same image, which keeps the look independent of
    // which of them is active.
    foundation::dispatch::mainAsync([alive, weakNext, background] {
        auto button = weakNext.lock();
        if (!live(alive) || !button) return;
        auto image = solidImage(background, button->bounds().size);
        button->setBackgroundImage(image, ui::ControlStateNormal);
        button->setBackgroundImage(image, ui::ControlStateDisabled);
    });
}

void OnboardingContainer::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    // Other trait changes need no redraw. The background is a finished bitmap that does not follow
    // a style change by itself, so it is drawn again in its present state.
    if (traitCollection().userInterfaceStyle == previous.userInterfaceStyle) return;
    std::weak_ptr<bool> alive = alive_;
    foundation::dispatch::mainAsync([this, alive] {
        if (!live(alive)) return;
        if (auto next = nextButton.lock()) setNextButtonEnabled(next->isUserInteractionEnabled());
    });
}

void OnboardingContainer::didTapNextButton() {
    if (pageShown_) handleCallToAction();
}

void OnboardingContainer::didTapSkipbutton() {
    if (pageShown_) handleSkip();
}

// Stores false under the key of the visible page, where handleCallToAction stores true. It relies
// on its caller having checked pageShown_, which ensures that screenType_ belongs to the page on
// screen.
void OnboardingContainer::handleSkip() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    switch (screenType_) {
        case OnboardingScreenType::values:
            log().debug("Handling skip values");
            hub.logTapButtonName(std::string("onboarding_values_skip"));
            defaults().setBool(false, "TNROnboardingValues");
            if (pages_) pages_->showNextPage();
            break;
        case OnboardingScreenType::interests:
            log().debug("Handling skip interests");
            hub.logTapButtonName(std::string("onboarding_interests_skip"));
            defaults().setBool(false, "TNROnboardingInterests");
            if (pages_) pages_->showNextPage();
            break;
        case OnboardingScreenType::location:
            log().debug("Handling skip location");
            hub.logTapButtonName(std::string("onboarding_location_skip"));
            defaults().setBool(false, "TNROnboardingLocation");
            requestLocation();
            break;
        case OnboardingScreenType::notifications:
            log().debug("Handling skip notifications");
            hub.logTapButtonName(std::string("onboarding_notifications_skip"));
            defaults().setBool(false, "TNROnboardingNotifications");
            if (pages_) pages_->showNextPage();
            break;
    }
}

// Values and interests move on within this call. Location and notifications only start a request
// here; their page changes later, from the location observer or from registrationDidFinish.
void OnboardingContainer::handleCallToAction() {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    switch (screenType_) {
        case OnboardingScreenType::values:
            log().debug("Handling CTA values");
            if (pages_) pages_->showNextPage();
            defaults().setBool(true, "TNROnboardingValues");
            break;
        case OnboardingScreenType::interests:
            log().debug("Handling CTA interests");
            hub.logTapButtonName(std::string("onboarding_interests_accept"));
            if (pages_) pages_->showNextPage();
            defaults().setBool(true, "TNROnboardingInterests");
            break;
        case OnboardingScreenType::location:
            log().debug("Handling CTA location");
            hub.logTapButtonName(std::string("onboarding_location_accept"));
            defaults().setBool(true, "TNROnboardingLocation");
            requestLocation();
            break;
        case OnboardingScreenType::notifications:
            log().debug("Handling CTA notifications");
            hub.logTapButtonName(std::string("onboarding_notifications_accept"));
            defaults().setBool(true, "TNROnboardingNotifications");
            registerForPush();
            break;
    }
}

void OnboardingContainer::requestLocation() {
    // The page changes with the first status change, whatever the answer.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // A repeated request replaces the waiting observer, so that one status change still advances
    // one page.
    if (locationObserver_) center.removeObserver(locationObserver_);
    std::weak_ptr<bool> alive = alive_;
    locationObserver_ = center.addObserver(
        GeoLocationManager::kLocationAuthStatusChangedNotification, nullptr,
        foundation::NotificationCenter::Delivery::PostingThread,
        [this, alive](const foundation::Notification&) {
            // A cleared token means that an earlier change has already moved the flow on. Removing
            // and clearing it before showNextPage keeps further status changes from skipping a
            // page.
            if (!live(alive) || !locationObserver_) return;
            foundation::NotificationCenter::defaultCenter().removeObserver(locationObserver_);
            locationObserver_ = {};
            if (pages_) pages_->showNextPage();
        });
    // Requested after the observer is in place, since a change posted during this call would
    // otherwise be missed.
    GeoLocationManager::sharedInstance().requestLocationAccess();
}

// Sets up two routes to registrationDidFinish: the callbacks this object receives as registration
// delegate, and a timer started after the person's answer. If Airship is not flying only the timer
// is set up, and the page moves on 10 seconds after the answer.
void OnboardingContainer::registerForPush() {
    if (once_.already) return;
    if (services::Airship::isFlying()) {
        auto& push = services::Airship::shared().push();
        // shared_from_this requires the container to be owned by a shared_ptr. The delegate is
        // handed over as a weak pointer, which does not keep the container alive.
        auto self = std::dynamic_pointer_cast<OnboardingContainer>(shared_from_this());
        push.setRegistrationDelegate(std::weak_ptr<services::RegistrationDelegate>(self));
        // Compared before the assignment below overwrites the old value; only options that were
        // already equal lead to the explicit update.
        const bool unchanged = push.notificationOptions() == kPushOptions;
        push.setNotificationOptions(kPushOptions);
        if (unchanged) push.updateRegistration();
    }
    // The same question, asked once for both: its answer starts the fallback, so that an
    // open prompt never ends the flow and a missing callback never traps the listener.
    std::weak_ptr<bool> alive = alive_;
    notify::UserNotificationCenter::currentNotificationCenter().requestAuthorizationWithOptions(
        kPushOptions, [this, alive](bool, std::optional<foundation::Error>) {
            // Members are touched only on the main queue. If registration has already finished or
            // a timer is already waiting, no further timer is started.
            foundation::dispatch::mainAsync([this, alive] {
                if (!live(alive) || once_.already || registrationFallback_) return;
                registrationFallback_ = foundation::Timer::scheduledTimer(
                    kRegistrationFallbackSeconds, false, [this, alive](foundation::Timer&) {
                        if (!live(alive)) return;
                        log().debug("No registration callback: onboarding moves on");
                        registrationDidFinish();
                    });
            });
        });
}

// The first route to arrive wins. A callback 2 seconds after the answer cancels the timer and
// changes the page; with no callback, the timer gets here after 10 seconds. Later calls return at
// the flag, so several callbacks for one registration advance one page.
void OnboardingContainer::registrationDidFinish() {
    if (once_.already) return;
    if (registrationFallback_) {
        registrationFallback_->invalidate();
        registrationFallback_.reset();
    }
    // Detached so that later registration events no longer reach a step that is over.
    if (services::Airship::isFlying())
        services::Airship::shared().push().setRegistrationDelegate({});
    if (pages_) pages_->showNextPage();
    once_.already = true;
}

void OnboardingContainer::notificationRegistrationFinished(
    unsigned, const std::vector<services::PushCategory>&, services::PushAuthorizationStatus) {
    registrationDidFinish();
}

void OnboardingContainer::notificationAuthorizedSettingsDidChange(unsigned) {
    registrationDidFinish();
}

void OnboardingContainer::apnsRegistrationSucceeded(const foundation::Data&) {
    registrationDidFinish();
}

// A failure ends the wait just as a success does: the callbacks ignore their arguments, because
// the flow goes on whatever the outcome.
void OnboardingContainer::apnsRegistrationFailed(const foundation::Error&) {
    registrationDidFinish();
}

// Lifts the pause set in viewDidLoad; without this, in-app messages would stay held back after the
// onboarding.
void OnboardingContainer::viewDidDisappear(bool animated) {
    setInAppMessagesPaused(false);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.updateFirebaseUserProperties();
    hub.requestConsentIfCmpActive();
    ui::ViewController::viewDidDisappear(animated);
}

}  // namespace tunora
