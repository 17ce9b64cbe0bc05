/*
 * Builds the ordered list of onboarding pages and steps forward through it, telling the delegate
 * which page is left and which is visible. viewDidLoad collects the pages by their flags and by
 * the permissions already asked for, but the list is stored and shown only in finishBuilding, once
 * the notification settings have arrived. From then on showNextPage drives the flow: it either
 * swaps in the next page or, after the last one, dismisses the sheet. Indexes and neighbours are
 * computed from pages_.
 */
#include "onboarding/OnboardingPages.h"

#include "backend/GeoLocationManager.h"
#include "foundation/Dispatch.h"
#include "notify/UserNotificationCenter.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingLog.h"
#include "onboarding/OnboardingScenes.h"
#include "onboarding/OnboardingScreen.h"
#include "ui/ScrollView.h"
#include "ui/Storyboard.h"

namespace tunora {

using onboarding_log::defaults;
using onboarding_log::log;

namespace {

// A null page fails the cast too, so it is logged as unknown rather than dereferenced.
const char* identifierOf(const ui::ViewController* page) {
    auto* screen = dynamic_cast<const OnboardingScreen*>(page);
    return screen ? screen->restorationIdentifier() : "unknown";
}

}  // namespace

OnboardingPages::OnboardingPages() = default;

// Stops a pagesDidLoad call still in the queue, which holds a plain delegate pointer and checks
// this flag first.
OnboardingPages::~OnboardingPages() { *alive_ = false; }

void OnboardingPages::viewDidLoad() {
    ui::PageViewController::viewDidLoad();
    setDataSource(this);
    setDelegate(this);
    // Pages change only through showNextPage.
    scrollView().setScrollEnabled(false);

    auto board = ui::Storyboard::storyboardWithName(OnboardingScenes::kStoryboard);
    // Gives null without a storyboard. Each page is therefore tested before it joins the list,
    // which never holds a null entry.
    auto make = [&board](const char* id) {
        return board ? board->instantiateViewControllerWithIdentifier(id) : nullptr;
    };
    auto values = make(OnboardingScenes::kValues);
    auto interests = make(OnboardingScenes::kInterests);
    auto location = make(OnboardingScenes::kLocation);
    auto notifications = make(OnboardingScenes::kNotifications);

    auto& d = defaults();
    std::vector<ui::ViewController::Ptr> pages;
    // The order of these steps is the order on screen. A page left out leaves no gap: with values
    // on and interests off, location gets index 1.
    if (d.boolForKey(OnboardingConfig::kValuesEnabledKey) && values) pages.push_back(values);
    if (d.boolForKey(OnboardingConfig::kInterestsEnabledKey) && interests)
        pages.push_back(interests);
    if (GeoLocationManager::sharedInstance().askedForLocationAuthorisation()) {
        log().debug("Onboarding shows no location screen because we already asked for location");
    } else if (d.boolForKey(OnboardingConfig::kLocationEnabledKey) && location) {
        log().debug("Onboarding shows location screen because we did not ask before");
        pages.push_back(location);
    }

    // The list is complete, and the first page shown, once the notification settings are
    // known: the dots then count every page.
    const bool notificationsOn = d.boolForKey(OnboardingConfig::kNotificationsEnabledKey);
    // Weak, so that a pending settings query does not keep a closed flow alive. The pages gathered
    // so far travel in the closure.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    notify::UserNotificationCenter::currentNotificationCenter()
        .getNotificationSettingsWithCompletionHandler(
            [weak, pages, notifications, notificationsOn](notify::NotificationSettings settings) {
                const auto status = settings.authorizationStatus;
                // The settings handler may run off the main thread, and the steps below touch
                // views.
                foundation::dispatch::mainAsync(
                    [weak, pages, notifications, notificationsOn, status]() mutable {
                        auto self = std::static_pointer_cast<OnboardingPages>(weak.lock());
                        if (!self) return;
                        bool show = false;
                        // Only notDetermined and provisional ask for the page; in every other case
                        // show stays false. The enabling flag and the page itself are required as
                        // well.
                        switch (status) {
                            case notify::AuthorizationStatus::NotDetermined:
                                log().debug(
                                    "Onboarding shows notifications screen because we have "
                                    "authorizationStatus notDetermined");
                                show = true;
                                break;
                            case notify::AuthorizationStatus::Provisional:
                                log().debug(
                                    "Onboarding shows notifications screen because we have "
                                    "authorizationStatus provisional");
                                show = true;
                                break;
                            case notify::AuthorizationStatus::Denied:
                                log().debug(
                                    "Onboarding shows no notifications screen because we have "
                                    "authorizationStatus denied");
                                break;
                            case notify::AuthorizationStatus::Authorized:
                                log().debug(
                                    "Onboarding shows no notifications screen because we have "
                                    "authorizationStatus authorized ");
                                break;
                            case notify::AuthorizationStatus::Ephemeral:
                                log().debug("Onboarding authorizationStatus ephemeral");
                                break;
                            default:
                                log().debug("Onboarding authorizationStatus unknown");
                        }
                        if (show && notificationsOn && notifications)
                            pages.push_back(notifications);
                        self->finishBuilding(std::move(pages));
                    });
            });
}

// Stores the list before anything is reported, because both reports look up their index in pages_.
void OnboardingPages::finishBuilding(std::vector<ui::ViewController::Ptr> pages) {
    pages_ = std::move(pages);
    built_ = true;
    if (pages_.empty()) {
        // Nothing to show: the flow is over before it began.
        log().debug("Onboarding has no pages");
        endFlow();
        return;
    }
    setViewControllers({pages_.front()}, ui::PageViewControllerNavigationDirection::Forward, true);
    log().debug(std::string("Visible controller: ") + identifierOf(pages_.front().get()));
    // Queued ahead of the closure from reportVisiblePage, so the delegate learns the count before
    // it hears of the first page. A delegate set after this point gets no count.
    if (delegate_) {
        const long count = static_cast<long>(pages_.size());
        std::weak_ptr<bool> alive = alive_;
        auto* delegate = delegate_;
        foundation::dispatch::mainAsync([alive, delegate, count] {
            if (auto a = alive.lock(); a && *a) delegate->pagesDidLoad(count);
        });
    }
    reportVisiblePage();
}

// Returns -1 for a controller outside the list and for null, so callers can pass the visible page
// without testing it first.
long OnboardingPages::indexOf(const ui::ViewController* page) const {
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].get() == page) return static_cast<long>(i);
    return -1;
}

ui::ViewController::Ptr OnboardingPages::visiblePage() const {
    auto visible = viewControllers();
    return visible.empty() ? nullptr : visible.front();
}

// Wraps around: with 3 pages, the one before index 0 is index 2. A controller outside the list has
// no neighbour.
ui::ViewController::Ptr OnboardingPages::viewControllerBefore(ui::PageViewController&,
                                                              ui::ViewController& page) {
    const long i = indexOf(&page);
    if (i < 0 || pages_.empty()) return nullptr;
    return i == 0 ? pages_.back() : pages_[static_cast<std::size_t>(i - 1)];
}

// Wraps from the last page to the first, which showNextPage uses to recognise the end.
ui::ViewController::Ptr OnboardingPages::viewControllerAfter(ui::PageViewController&,
                                                             ui::ViewController& page) {
    const long i = indexOf(&page);
    if (i < 0 || pages_.empty()) return nullptr;
    return static_cast<std::size_t>(i + 1) == pages_.size()
               ? pages_.front()
               : pages_[static_cast<std::size_t>(i + 1)];
}

void OnboardingPages::willTransitionTo(ui::PageViewController&,
                                       const std::vector<ui::ViewController::Ptr>&) {
    reportLeavingPage();
}

void OnboardingPages::didFinishAnimating(ui::PageViewController&, bool,
                                         const std::vector<ui::ViewController::Ptr>&, bool) {
    reportVisiblePage();
}

// Looks up the page when the closure runs, not when it is queued, so it reports whatever is
// visible then. That is why didFinishAnimating can ignore whether the transition completed.
void OnboardingPages::reportVisiblePage() {
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    foundation::dispatch::mainAsync([weak] {
        auto self = std::static_pointer_cast<OnboardingPages>(weak.lock());
        if (!self) return;
        auto page = self->visiblePage();
        const long i = self->indexOf(page.get());
        if (i < 0) return;
        if (self->delegate_) self->delegate_->didShowPage(i);
        log().debug(std::string("Visible controller: ") + identifierOf(page.get()));
    });
}

// Runs at once, unlike reportVisiblePage: it has to read the visible page before the transition
// replaces it, so setPage calls it first.
void OnboardingPages::reportLeavingPage() {
    auto page = visiblePage();
    const long i = indexOf(page.get());
    if (i < 0) return;
    if (delegate_) delegate_->willLeavePage(i);
    log().debug(std::string("Upcoming controller: ") + identifierOf(page.get()));
}

void OnboardingPages::setPage(const ui::ViewController::Ptr& page,
                              ui::PageViewControllerNavigationDirection direction) {
    reportLeavingPage();
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    // Reporting waits for the completion, so the delegate hears of the new page only after the
    // transition. If the flow is gone by then, nothing is reported.
    setViewControllers({page}, direction, true, [weak](bool) {
        if (auto self = std::static_pointer_cast<OnboardingPages>(weak.lock()))
            self->reportVisiblePage();
    });
}

void OnboardingPages::showNextPage() {
    auto current = visiblePage();
    if (!current) return;
    auto next = viewControllerAfter(*this, *current);
    if (!next) return;
    // When the follower is the first page, the current one was the last: with 3 pages, index 2
    // leads back to 0 and the flow ends. A single page is its own follower and ends the flow too.
    if (next == pages_.front()) {
        endFlow();
        return;
    }
    setPage(next, ui::PageViewControllerNavigationDirection::Forward);
}

// Common end for an empty list and for the last page. Without a parent, the pages controller
// dismisses itself.
void OnboardingPages::endFlow() {
    // The sheet is the parent; dismissing from here ends the presentation it is part of.
    ui::ViewController* sheet = parentViewController() ? parentViewController() : this;
    sheet->dismissViewControllerAnimated(true);
}

}  // namespace tunora
