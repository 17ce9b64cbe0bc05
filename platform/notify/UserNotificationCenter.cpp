/*
 * Schedules, delivers and remembers local notifications, and keeps the user's permission for them.
 * Requests wait in a pending list with one main-loop timer set for the earliest; when it fires,
 * fireDue moves what is due to the delivered list and passes it to the delegate or straight to the
 * presenter. The user's answer returns through the presenter's response handler to respond, which
 * tells the delegate. Impl holds this state under one mutex and writes the lasting part to a
 * property list after changes. Timers and posted work that need Impl hold it weakly and do nothing
 * once it is gone.
 */
#include "notify/UserNotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "notify/DesktopNotificationPresenter.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/TimeIntervalNotificationTrigger.h"
#include "notify/internal/NotificationCoding.h"

namespace notify {

using foundation::Date;
using foundation::Error;
using foundation::Value;

namespace {

const foundation::Logger& userNotificationCenterLog() {
    static const foundation::Logger log("tunora.notify", "Center");
    return log;
}

// The fire date is fixed when the request is added and stored with it, so an interval does not
// start over when the program restarts.
struct Pending {
    NotificationRequest request;
    Date fireDate;
};

// Calls the wrapped handler once; later calls are ignored, and a handler dropped without
// a call completes with `fallback`.
template <class... A>
class OnceHandler {
public:
    // The wrapped function must not be empty, as it is called without a check, while the fallback
    // may be. The text is kept as a bare pointer and has to outlive the state; the callers here
    // pass literals.
    OnceHandler(std::function<void(A...)> f, std::function<void()> fallback, const char* what)
        : state_(std::make_shared<State>(std::move(f), std::move(fallback), what)) {}
    void operator()(A... args) const {
        // The atomic exchange lets one caller through even when two threads call copies of the
        // handler at the same moment.
        if (state_->called.exchange(true)) {
            userNotificationCenterLog().error(std::string(state_->what) +
                                              ": completion handler called again");
            return;
        }
        state_->f(args...);
    }

private:
    // Held by shared pointer because std::function copies its target: the copies count as one
    // handler, and the destructor runs when the last of them is gone.
    struct State {
        State(std::function<void(A...)> f, std::function<void()> fb, const char* w)
            : f(std::move(f)), fallback(std::move(fb)), what(w) {}
        ~State() {
            if (!called.load()) {
                userNotificationCenterLog().error(std::string(what) +
                                                  ": completion handler never called");
                if (fallback) fallback();
            }
        }
        std::function<void(A...)> f;
        std::function<void()> fallback;
        const char* what;
        std::atomic<bool> called{false};
    };
    std::shared_ptr<State> state_;
};

std::shared_ptr<UserNotificationCenter>& currentSlot() {
    static std::shared_ptr<UserNotificationCenter> slot;
    return slot;
}
// Guards the slot. It is not recursive, so nothing that the centre's constructor runs on the same
// thread may ask for the current centre.
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

// Tries the desktop only when a session bus address is set and not empty; without one, or when
// connecting fails, notifications are recorded and the centre still works.
std::shared_ptr<NotificationPresenter> defaultPresenter() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus) {
        auto desktop = DesktopNotificationPresenter::connect({});
        if (desktop) return *desktop;
        userNotificationCenterLog().info("Desktop notifications unavailable (" +
                                         desktop.error().message + "); notifications are recorded");
    }
    return std::make_shared<RecordingNotificationPresenter>();
}

}  // namespace

// Kept apart from the centre and owned by shared pointer, so that callbacks can hold a weak
// pointer and find out whether it still exists.
struct UserNotificationCenter::Impl : std::enable_shared_from_this<UserNotificationCenter::Impl> {
    UserNotificationCenter* owner = nullptr;
    std::string storePath;
    std::shared_ptr<NotificationPresenter> presenter;

    // Recursive because the answer callback is called with it held and may itself call the centre
    // on the same thread.
    mutable std::recursive_mutex mutex;
    std::weak_ptr<UserNotificationCenterDelegate> delegate;
    std::function<bool()> inForeground;
    std::function<void()> bringForward;
    AuthorizationStatus status = AuthorizationStatus::NotDetermined;
    // Bits gathered over successive requests. They survive a later denial, so they have to be read
    // together with the status.
    unsigned grantedOptions = 0;
    // Decides at once when no asker is set; by default it says yes.
    std::function<bool(unsigned)> answer = [](unsigned) { return true; };
    UserNotificationCenter::AuthorizationAsker asker;
    // Requests waiting for the open question's answer (empty: none open).
    struct Waiting {
        unsigned options;
        std::function<void(bool, std::optional<Error>)> completion;
    };
    std::vector<Waiting> waiting;

    // The person's answer to the open question.
    void answered(bool granted) {
        std::vector<Waiting> done;
        {
            std::lock_guard lock(mutex);
            if (waiting.empty()) return;  // a second answer
            // The list is emptied under the lock, which closes the question: a second answer finds
            // nothing, and a request made from now on is handled by the new status.
            done = std::move(waiting);
            waiting.clear();
            status = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
            // One answer covers the waiting requests together: options 1 and 4 waiting add 5 to
            // the granted bits. A refusal leaves the bits as they were.
            if (granted)
                for (const auto& w : done) grantedOptions |= w.options;
            save();
        }
        // Completions are posted after the lock is released, so they neither run under it nor hold
        // up the answer.
        for (auto& w : done)
            if (w.completion)
                foundation::dispatch::globalAsync(
                    [c = std::move(w.completion), granted] { c(granted, std::nullopt); });
    }
    std::vector<NotificationCategory> categories;
    std::vector<Pending> pending;
    std::vector<Notification> delivered;
    std::shared_ptr<foundation::Timer> timer;

    // Fills the empty lists from the store; a missing file leaves the defaults. It neither
    // delivers nor sets the timer, so the constructor calls fireDue afterwards.
    void load() {
        std::error_code ec;
        if (!std::filesystem::exists(storePath, ec)) return;
        auto doc = foundation::plist::readFile(storePath);
        if (!doc) {
            // Keep the unreadable file for a look later instead of overwriting it.
            userNotificationCenterLog().error("Unreadable notification store " + storePath + ": " +
                                              doc.error().message);
            std::filesystem::rename(storePath, storePath + ".damaged", ec);
            return;
        }
        const Value& v = doc->value;
        // The status and options are stored as plain integers, so renumbering their enums would
        // change the meaning of existing stores.
        status = static_cast<AuthorizationStatus>(v["authorizationStatus"].integerValue());
        grantedOptions = static_cast<unsigned>(v["authorizationOptions"].integerValue());
        for (const auto& c : v["categories"].arrayValue()) {
            if (auto cat = internal::decodeCategory(c)) categories.push_back(*cat);
        }
        for (const auto& p : v["pending"].arrayValue()) {
            auto r = internal::decodeRequest(p);
            // An entry that cannot be decoded or has no fire date is left out, and the rest are
            // still loaded.
            if (!r || !p["fireDate"].isDate()) continue;
            pending.push_back({*r, p["fireDate"].date()});
        }
        for (const auto& d : v["delivered"].arrayValue()) {
            auto r = internal::decodeRequest(d);
            if (!r) continue;
            delivered.push_back({d["date"].date(), *r});
        }
    }

    // Writes the whole store anew, so the caller must hold the mutex to keep the lists still. A
    // failed write is logged and the state in memory stays in use. The delegate, the callbacks and
    // an open authorization question are not stored.
    void save() {
        Value v = Value::dictionary();
        v.set("authorizationStatus", Value(static_cast<int>(status)));
        v.set("authorizationOptions", Value(grantedOptions));
        Value cats = Value::array();
        for (const auto& c : categories) cats.append(internal::encodeCategory(c));
        v.set("categories", cats);
        Value p = Value::array();
        for (const auto& e : pending) {
            Value r = internal::encodeRequest(e.request);
            r.set("fireDate", Value(e.fireDate));
            p.append(r);
        }
        v.set("pending", p);
        Value d = Value::array();
        for (const auto& n : delivered) {
            Value r = internal::encodeRequest(n.request);
            r.set("date", Value(n.date));
            d.append(r);
        }
        v.set("delivered", d);
        foundation::paths::ensureDirectory(std::filesystem::path(storePath).parent_path().string());
        auto st = foundation::plist::writeXMLFile(v, storePath);
        if (!st)
            userNotificationCenterLog().error("Cannot save notifications: " + st.error().message);
    }

    // Reads the categories without locking, so the caller holds the mutex. The first category with
    // the request's identifier counts; with no match the notification gets no buttons.
    std::vector<NotificationAction> actionsFor(const NotificationRequest& r) const {
        for (const auto& c : categories) {
            if (c.identifier == r.content.categoryIdentifier) return c.actions;
        }
        return {};
    }

    void addDelivered(const Notification& n) {
        // A newer notification takes the place of a delivered one with the same identifier and
        // moves to the end. The caller holds the mutex and saves.
        std::erase_if(delivered, [&](const Notification& d) {
            return d.request.identifier == n.request.identifier;
        });
        delivered.push_back(n);
    }

    // Replaces the timer with one for the earliest pending request; it has to run after each
    // change to the pending list. With fire dates 40 and 10 the timer is set for 10, and fireDue
    // calls this again to set it for 40.
    void reschedule() {
        std::lock_guard lock(mutex);
        if (timer) timer->invalidate();
        timer.reset();
        if (pending.empty()) return;
        const auto next = std::min_element(pending.begin(), pending.end(), [](auto& a, auto& b) {
            return a.fireDate < b.fireDate;
        });
        // An overdue date gives a negative interval, which becomes 0 so that the timer fires at
        // once.
        const double in = std::max(0.0, next->fireDate.timeIntervalSinceNow());
        std::weak_ptr<Impl> weak = weak_from_this();
        timer = foundation::Timer::scheduledTimer(foundation::RunLoop::main(), in, false,
                                                  [weak](foundation::Timer&) {
                                                      // If the timer comes early by the Clock, fireDue
                                                      // finds nothing due and sets another.
                                                      if (auto s = weak.lock()) s->fireDue(true);
                                                  });
    }

    // Delivers what is due. `running`: the application is there to be asked (will-present);
    // otherwise (due while the program was not running) the notification is only shown.
    void fireDue(bool running) {
        const Date now = foundation::Clock::current().now();
        std::vector<Notification> due;
        {
            std::lock_guard lock(mutex);
            // Due notifications go out in order of date, and those with the same date in the order
            // they were added.
            std::stable_sort(pending.begin(), pending.end(),
                             [](auto& a, auto& b) { return a.fireDate < b.fireDate; });
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->fireDate > now) {
                    ++it;
                    continue;
                }
                // While running, the notification carries the moment of delivery; after a restart
                // it carries the date it was due, which may be long past.
                Notification n{running ? now : it->fireDate, it->request};
                due.push_back(n);
                addDelivered(n);
                const auto& trigger = it->request.trigger;
                std::optional<Date> next;
                // Counted from now and not from the old fire date, so missed firings are not made
                // up one by one: a 60-second repeat due at 100 and handled at 250 is delivered
                // once and comes next at 310.
                if (trigger && trigger->repeats()) next = trigger->nextTriggerDateAfter(now);
                if (next) {
                    it->fireDate = *next;
                    ++it;
                } else {
                    it = pending.erase(it);
                }
            }
            // Saved before showing, so that a program ending in between does not deliver the same
            // notifications again at its next start.
            if (!due.empty()) save();
        }
        reschedule();
        std::function<bool()> foreground;
        {
            std::lock_guard lock(mutex);
            foreground = inForeground;
        }
        // The query is called outside the lock, as it is the application's code. Without a query a
        // running application counts as being in the foreground; in the background notifications
        // are shown without asking the delegate.
        const bool ask = running && (!foreground || foreground());
        for (const auto& n : due) {
            if (ask)
                announce(n);
            else
                show(n);
        }
    }

    // The lock covers only the category lookup and is released before the presenter is called.
    // When presenting fails, the error is logged and the notification stays in the delivered list.
    void show(const Notification& n) {
        std::vector<NotificationAction> actions;
        {
            std::lock_guard lock(mutex);
            actions = actionsFor(n.request);
        }
        auto st = presenter->present(n, actions);
        if (!st) userNotificationCenterLog().error("Notification not shown: " + st.error().message);
    }

    void forgetDelivered(const std::string& id) {
        std::lock_guard lock(mutex);
        const auto before = delivered.size();
        std::erase_if(delivered, [&](const Notification& d) { return d.request.identifier == id; });
        // The file is written only if something was removed, so an unknown identifier costs no
        // save.
        if (delivered.size() != before) save();
    }

    // Lets the delegate decide on a notification that fireDue has already put in the delivered
    // list; if it is not to be shown, it is taken out again.
    void announce(const Notification& n) {
        auto d = delegate.lock();
        if (!d) {
            // No one to ask: the running application shows nothing, as in the foreground.
            forgetDelivered(n.request.identifier);
            return;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        auto decide = [weak, n](unsigned options) {
            // The delegate may answer later and from another thread, so the decision is carried
            // out on the main loop.
            foundation::dispatch::mainAsync([weak, n, options] {
                auto s = weak.lock();
                if (!s) return;
                // One of the three visible options is enough to show it. Other bits alone, such as
                // a sound, count as not shown.
                if (options &
                    (PresentationOptionAlert | PresentationOptionBanner | PresentationOptionList)) {
                    s->show(n);
                } else {
                    s->forgetDelivered(n.request.identifier);
                }
            });
        };
        // A delegate that drops the handler without calling it is taken to have answered with no
        // options, so the notification does not linger in the delivered list.
        OnceHandler<unsigned> once(
            decide, [decide] { decide(PresentationOptionNone); }, "willPresent");
        d->userNotificationCenter(*owner, n, std::function<void(unsigned)>(once));
    }

    // Handles a tap, button or dismissal for a delivered notification. Under the lock it gathers
    // what it needs, and after that it calls the application's code.
    void respond(const std::string& id, const std::string& action) {
        std::optional<Notification> found;
        bool customDismiss = false;
        bool opensApplication = action == NotificationResponse::DefaultActionIdentifier;
        std::function<void()> forward;
        {
            std::lock_guard lock(mutex);
            for (const auto& d : delivered) {
                if (d.request.identifier == id) found = d;
            }
            // Also stops repeated answers: the first one removes the notification below, so a
            // second for the same identifier ends here.
            if (!found) return;
            for (const auto& c : categories) {
                if (c.identifier != found->request.content.categoryIdentifier) continue;
                customDismiss = c.options & NotificationCategoryOptionCustomDismissAction;
                // A button brings the application forward only if its action has the foreground
                // option, while a tap on the body does so without a category.
                for (const auto& a : c.actions)
                    if (a.identifier == action && (a.options & NotificationActionOptionForeground))
                        opensApplication = true;
            }
            forward = bringForward;
        }
        forgetDelivered(id);
        // A dismissal reaches the delegate only when the category asked for it, but the
        // notification is forgotten in both cases.
        if (action == NotificationResponse::DismissActionIdentifier && !customDismiss) return;
        // Comes before the delegate call, so the application has been asked to come forward when
        // the delegate handles the response.
        if (opensApplication && forward) forward();
        auto d = delegate.lock();
        if (!d) {
            userNotificationCenterLog().info("Response to " + id + " without a delegate");
            return;
        }
        NotificationResponse response{*found, action};
        // Nothing waits for this completion; the wrapper is there to log a handler called twice or
        // not at all.
        OnceHandler<> once([] {}, {}, "didReceiveResponse");
        d->userNotificationCenter(*owner, response, std::function<void()>(once));
    }
};

// Creates the centre at first use, with the lock held so that two threads cannot create two. The
// reference lasts as long as the slot, or another owner, keeps that centre.
UserNotificationCenter& UserNotificationCenter::currentNotificationCenter() {
    std::lock_guard lock(currentMutex());
    auto& slot = currentSlot();
    if (!slot) slot = std::make_shared<UserNotificationCenter>();
    return *slot;
}

void UserNotificationCenter::setCurrentForTesting(std::shared_ptr<UserNotificationCenter> center) {
    std::lock_guard lock(currentMutex());
    currentSlot() = std::move(center);
}

// The order matters: owner, store path and presenter are set before load and fireDue use them.
// What came due while the program was not running is shown at the end, without asking, since no
// delegate can be set yet.
UserNotificationCenter::UserNotificationCenter(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    impl_->storePath = options.storePath.empty()
                           ? foundation::paths::dataHome() + "/notifications.plist"
                           : options.storePath;
    impl_->presenter = options.presenter ? options.presenter : defaultPresenter();
    std::weak_ptr<Impl> weak = impl_;
    impl_->presenter->setResponseHandler([weak](const std::string& id, const std::string& action) {
        // The presenter may report from a thread of its own; posting brings the response to the
        // main loop.
        foundation::dispatch::mainAsync([weak, id, action] {
            if (auto s = weak.lock()) s->respond(id, action);
        });
    });
    {
        std::lock_guard lock(impl_->mutex);
        impl_->load();
    }
    impl_->fireDue(false);
}

UserNotificationCenter::~UserNotificationCenter() {
    // The presenter may be shared with the caller and outlive the centre, so its handler is
    // cleared. Pending requests stay in the store for the next run.
    impl_->presenter->setResponseHandler({});
    std::lock_guard lock(impl_->mutex);
    if (impl_->timer) impl_->timer->invalidate();
}

// Held weakly: the caller has to keep the delegate alive, or running notifications are dropped as
// if none had been set.
void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

void UserNotificationCenter::setForegroundResponseHandler(std::function<void()> bringForward) {
    std::lock_guard lock(impl_->mutex);
    impl_->bringForward = std::move(bringForward);
}

void UserNotificationCenter::setForegroundQuery(std::function<bool()> inForeground) {
    std::lock_guard lock(impl_->mutex);
    impl_->inForeground = std::move(inForeground);
}

std::shared_ptr<UserNotificationCenterDelegate> UserNotificationCenter::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}

// Answers from the known status where it can and otherwise asks, through the asker if one is set
// or else through the answer function. Completion runs later on a global queue, with no error even
// for a refusal.
void UserNotificationCenter::requestAuthorizationWithOptions(
    unsigned options, std::function<void(bool, std::optional<Error>)> completion) {
    bool granted = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto& s = impl_->status;
        const bool provisional = options & AuthorizationOptionProvisional;
        // Asks in two cases: nothing decided and a full request, or a provisional status and a
        // full request. A provisional first request is granted quietly, and a denied status is
        // refused without asking again.
        const bool mustAsk = !(s == AuthorizationStatus::NotDetermined && provisional) &&
                             (s == AuthorizationStatus::NotDetermined ||
                              (s == AuthorizationStatus::Provisional && !provisional));
        if ((mustAsk && impl_->asker) || !impl_->waiting.empty()) {
            // A person answers; a request overlapping an open question waits for it.
            const bool first = impl_->waiting.empty();
            impl_->waiting.push_back({options, std::move(completion)});
            // Only the request that opens the question posts the asker; those that come while it
            // is open just join the list.
            if (first) {
                std::weak_ptr<Impl> weak = impl_;
                foundation::dispatch::mainAsync([weak, asker = impl_->asker, options] {
                    asker(options, [weak](bool granted) {
                        if (auto impl = weak.lock()) impl->answered(granted);
                    });
                });
            }
            return;
        }
        if (s == AuthorizationStatus::NotDetermined && provisional) {
            s = AuthorizationStatus::Provisional;
        } else if (mustAsk) {
            s = impl_->answer(options) ? AuthorizationStatus::Authorized
                                       : AuthorizationStatus::Denied;
        }
        // An already authorized status takes in new options here without another question.
        if (s != AuthorizationStatus::Denied) impl_->grantedOptions |= options;
        granted = s != AuthorizationStatus::Denied;
        impl_->save();
    }
    if (completion) {
        foundation::dispatch::globalAsync(
            [completion, granted] { completion(granted, std::nullopt); });
    }
}

void UserNotificationCenter::getNotificationSettingsWithCompletionHandler(
    std::function<void(NotificationSettings)> completion) {
    NotificationSettings settings;
    {
        std::lock_guard lock(impl_->mutex);
        settings.authorizationStatus = impl_->status;
        const bool allowed = impl_->status == AuthorizationStatus::Authorized ||
                             impl_->status == AuthorizationStatus::Provisional ||
                             impl_->status == AuthorizationStatus::Ephemeral;
        // Before a decision the settings read NotSupported. After it, an option needs both a
        // permitting status and its granted bit: authorized with the alert bit only gives alert
        // Enabled and sound Disabled.
        auto setting = [&](unsigned option) {
            if (impl_->status == AuthorizationStatus::NotDetermined)
                return NotificationSetting::NotSupported;
            return allowed && (impl_->grantedOptions & option) ? NotificationSetting::Enabled
                                                               : NotificationSetting::Disabled;
        };
        settings.alertSetting = setting(AuthorizationOptionAlert);
        settings.soundSetting = setting(AuthorizationOptionSound);
        settings.badgeSetting = setting(AuthorizationOptionBadge);
    }
    if (completion)
        foundation::dispatch::globalAsync([completion, settings] { completion(settings); });
}

void UserNotificationCenter::setAuthorizationAsker(AuthorizationAsker asker) {
    std::lock_guard lock(impl_->mutex);
    impl_->asker = std::move(asker);
}

void UserNotificationCenter::setAuthorizationAnswer(std::function<bool(unsigned)> answer) {
    std::lock_guard lock(impl_->mutex);
    // An empty function restores the default yes, so the call under the lock does not meet an
    // empty target.
    impl_->answer = answer ? std::move(answer) : [](unsigned) { return true; };
}

AuthorizationStatus UserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

// Leaves the granted options alone, so setting Authorized on a fresh centre still gives Disabled
// settings; the overload below replaces them too.
void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status) {
    std::lock_guard lock(impl_->mutex);
    impl_->status = status;
    impl_->save();
}

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus status,
                                                    unsigned grantedOptions) {
    std::lock_guard lock(impl_->mutex);
    impl_->status = status;
    impl_->grantedOptions = grantedOptions;
    impl_->save();
}

void UserNotificationCenter::setNotificationCategories(
    std::vector<NotificationCategory> categories) {
    std::lock_guard lock(impl_->mutex);
    // Replaces the whole set. Categories are looked up when a notification is shown or answered,
    // so the change also affects ones already pending or delivered.
    impl_->categories = std::move(categories);
    impl_->save();
}

std::vector<NotificationCategory> UserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->categories;
}

// Checks the request, replaces a pending one with the same identifier and resets the timer. A
// refused request changes nothing, so an earlier one with its identifier stays pending.
void UserNotificationCenter::addNotificationRequest(
    NotificationRequest request, std::function<void(std::optional<Error>)> completion) {
    std::optional<Error> error;
    std::optional<Date> fireDate;
    const Date now = foundation::Clock::current().now();
    if (request.identifier.empty()) {
        error = Error{internal::kErrorDomain, 2, "A notification request needs an identifier"};
    } else if (request.trigger && request.trigger->kind() == NotificationTrigger::Kind::Other) {
        error = Error{internal::kErrorDomain, 3, "Unknown notification trigger"};
    } else if (auto* t =
                   dynamic_cast<const TimeIntervalNotificationTrigger*>(request.trigger.get());
               t && !t->isValid()) {
        error = Error{internal::kErrorDomain, 4,
                      "Invalid time interval " + std::to_string(t->timeInterval())};
    } else if (authorizationStatus() == AuthorizationStatus::Denied) {
        error =
            Error{internal::kErrorDomain, 1, "Notifications are not allowed for this application"};
    } else {
        // Without a trigger the date is now, and the timer delivers it from the main loop, not
        // within this call.
        fireDate = request.trigger ? request.trigger->nextTriggerDateAfter(now) : now;
        if (!fireDate) {
            userNotificationCenterLog().info("Notification " + request.identifier +
                                             " has no future date; not scheduled");
        }
    }
    if (!error) {
        std::lock_guard lock(impl_->mutex);
        std::erase_if(impl_->pending,
                      [&](const Pending& p) { return p.request.identifier == request.identifier; });
        // A trigger with no future date is not an error, yet the earlier request with this
        // identifier is gone by now.
        if (fireDate) impl_->pending.push_back({request, *fireDate});
        impl_->save();
    }
    if (!error) impl_->reschedule();
    if (error) userNotificationCenterLog().error(error->message);
    if (completion) foundation::dispatch::globalAsync([completion, error] { completion(error); });
}

void UserNotificationCenter::removePendingNotificationRequestsWithIdentifiers(
    const std::vector<std::string>& ids) {
    {
        std::lock_guard lock(impl_->mutex);
        std::erase_if(impl_->pending, [&](const Pending& p) {
            return std::find(ids.begin(), ids.end(), p.request.identifier) != ids.end();
        });
        impl_->save();
    }
    // The removed request may have been the one the timer was set for.
    impl_->reschedule();
}

void UserNotificationCenter::removeAllPendingNotificationRequests() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->pending.clear();
        impl_->save();
    }
    impl_->reschedule();
}

void UserNotificationCenter::getPendingNotificationRequestsWithCompletionHandler(
    std::function<void(std::vector<NotificationRequest>)> completion) {
    // The list is copied now, so the handler sees the state at the call and not at the time it
    // runs.
    auto list = pendingNotificationRequests();
    if (completion) foundation::dispatch::globalAsync([completion, list] { completion(list); });
}

void UserNotificationCenter::getDeliveredNotificationsWithCompletionHandler(
    std::function<void(std::vector<Notification>)> completion) {
    auto list = deliveredNotifications();
    if (completion) foundation::dispatch::globalAsync([completion, list] { completion(list); });
}

void UserNotificationCenter::removeDeliveredNotificationsWithIdentifiers(
    const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        // Forgotten before it is withdrawn, so a dismissal the presenter might report for it finds
        // nothing in respond and is ignored.
        impl_->forgetDelivered(id);
        impl_->presenter->withdraw(id);
    }
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    std::vector<std::string> ids;
    // Collects the identifiers from a copy first, because the removal below changes the delivered
    // list.
    for (const auto& n : deliveredNotifications()) ids.push_back(n.request.identifier);
    removeDeliveredNotificationsWithIdentifiers(ids);
}

std::vector<NotificationRequest> UserNotificationCenter::pendingNotificationRequests() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<NotificationRequest> out;
    for (const auto& p : impl_->pending) out.push_back(p.request);
    return out;
}

std::vector<Notification> UserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delivered;
}

std::optional<Date> UserNotificationCenter::nextTriggerDateForRequest(const std::string& id) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& p : impl_->pending) {
        // Gives the stored date, not one computed anew: a 60-second request added at 100 still
        // answers 160 when asked at 130, where its trigger would say 190.
        if (p.request.identifier == id) return p.fireDate;
    }
    return std::nullopt;
}

// Set once in the constructor and needs no lock; the reference must not be kept beyond the
// centre's life.
NotificationPresenter& UserNotificationCenter::presenter() const { return *impl_->presenter; }

}  // namespace notify
