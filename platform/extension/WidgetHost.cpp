/*
 * Hosts a bundle's widgets and activities: it asks providers for timelines, draws entries and
 * activity presentations to PNG files and can show them in a window. start() records the placed
 * widgets, requests the first timelines and then sets up either a folder watch with a one-shot
 * timer or a repeating timer. Both lead to pollWidgets and pollActivities, which compare signals
 * and stored states with those last seen. Provider answers move to the main loop before they touch
 * the state; the mutex guards just the error list and the timeline count.
 */
#include "extension/WidgetHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

#include "extension/SingleInstance.h"
#include "extension/WidgetCenter.h"
#include "extension/internal/ActivityStore.h"
#include "extension/internal/AppGroupFiles.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "ui/Color.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace extension {

using foundation::Date;
using foundation::Value;

namespace {

const foundation::Logger& widgetHostLog() {
    static const foundation::Logger log("tunora.extension", "WidgetHost");
    return log;
}

// The names end up in the PNG file names. The order matters too: pollActivities takes an
// activity's link from the first presentation that has one, so the lock screen goes first.
constexpr const char* kPresentations[] = {"lockScreen", "expanded", "compact", "minimal"};

constexpr double kKeylineWidth = 1.5;
constexpr double kExpandedCornerRadius = 40;

// The last line serves both "lockScreen" and "expanded".
ui::Size presentationSize(std::string_view p) {
    if (p == "compact") return {250, 36};
    if (p == "minimal") return {36, 36};
    return {360, 160};
}

std::string policyName(const TimelineReloadPolicy& p) {
    switch (p.kind) {
        case TimelineReloadPolicy::Kind::atEnd:
            return "atEnd";
        case TimelineReloadPolicy::Kind::after:
            return "after";
        case TimelineReloadPolicy::Kind::never:
            return "never";
    }
    return "atEnd";
}

// Watches folders for files whose names `wanted` accepts being written, renamed into place
// or removed, and calls `changed` (on its own thread) after each batch of such events.
class FolderWatch {
public:
    // Any failure returns before the thread is started, which is what isWatching() reports; the
    // destructor still closes whatever was opened.
    FolderWatch(const std::vector<std::string>& folders,
                std::function<bool(std::string_view)> wanted, std::function<void()> changed) {
        // Non-blocking, so that the read loop below ends when the queue is empty instead of
        // hanging there and missing the stop signal.
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (inotify_ < 0 || stop_ < 0) return;
        for (const auto& f : folders) {
            // inotify can only watch a folder that exists.
            foundation::paths::ensureDirectory(f);
            // Both write events mean a finished file: closed after writing or renamed into place.
            // Creation and single writes are not asked for, since the content could still be
            // incomplete.
            if (::inotify_add_watch(inotify_, f.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) <
                0)
                return;
        }
        thread_ = std::thread([this, wanted = std::move(wanted), changed = std::move(changed)] {
            // Aligned because the records are read in place through inotify_event pointers. The
            // size holds many records, and one with the longest file name fits easily.
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                // Built anew each turn, so after an interrupted poll no stop event is left over
                // and the loop simply finds nothing to read.
                pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
                // Stopping comes before reading: events still queued at that moment are dropped.
                if (fds[1].revents) return;
                bool relevant = false;
                ssize_t n;
                // Empties the queue first, so a burst of file events leads to a single call of
                // `changed`.
                while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                    for (char* p = buffer; p < buffer + n;) {
                        auto* ev = reinterpret_cast<inotify_event*>(p);
                        if (ev->len && wanted(ev->name)) relevant = true;
                        // Records vary in length: `len` counts the name with its padding, and is 0
                        // for an event that carries no name.
                        p += sizeof(inotify_event) + ev->len;
                    }
                }
                if (relevant) changed();
            }
        });
    }
    ~FolderWatch() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Makes the eventfd readable, which wakes the endless poll. The join has to come
            // before the descriptors are closed, because the thread uses them until it ends.
            [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (inotify_ >= 0) ::close(inotify_);
        if (stop_ >= 0) ::close(stop_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool isWatching() const { return thread_.joinable(); }

private:
    int inotify_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

// The application's writes the widget process reacts to (its own renders are not).
bool isApplicationSignal(std::string_view name) {
    // Rendered pictures land in the watched folders as well; reacting to them would make each
    // drawing start another pass.
    return name.rfind("reload-", 0) == 0 || name == "activities.plist";
}

}  // namespace

// Held by a shared_ptr so that timers, provider completions and tap handlers can keep weak
// pointers and do nothing once the host is gone. Apart from `errors` and `timelines`, its state
// belongs to the main loop and has no lock.
struct WidgetHost::Impl : std::enable_shared_from_this<WidgetHost::Impl> {
    WidgetBundle bundle;
    Options options;
    std::shared_ptr<foundation::Timer> pollTimer;
    std::unique_ptr<FolderWatch> watch;
    std::shared_ptr<foundation::Timer> dueTimer;
    // Guards `errors` and `timelines`, which the public accessors read under the same lock.
    mutable std::mutex mutex;
    std::vector<std::string> errors;
    int timelines = 0;

    struct WidgetState {
        WidgetInfo info;
        // Points into bundle.widgets, so that vector must not change after the constructor has
        // filled this in.
        const WidgetConfiguration* config = nullptr;
        // The reload signal last seen for this kind; a different number in the file means a new
        // request.
        long long generation = 0;
        // True from the request until its answer arrives on the main loop; meanwhile no second
        // request goes out.
        bool requesting = false;
        Timeline timeline;
        double receivedAt = -1;  // monotonic time of the last timeline
        // SIZE_MAX means that no entry of this timeline has been drawn, so the next showCurrent
        // draws whatever it picks.
        size_t currentIndex = SIZE_MAX;
        WidgetView current;
    };
    // Filled in the constructor and not resized later: pending completions find their widget by
    // its index here.
    std::vector<WidgetState> widgets;
    long long allGeneration = 0;

    struct ActivityShown {
        // Kept with `state` as the mark of what was drawn; a record that matches both is not drawn
        // again.
        std::string stateJSON;
        ActivityState state;
        WidgetView lockScreen;
        // What a tap on the shown activity opens: the lock screen's link, else the first one
        // the island's forms carry (a desktop has no island to expand, so the expanded
        // form's link is reached this way).
        std::string link;
    };
    std::map<std::string, ActivityShown> activities;

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::WindowHost> windowHost;

    void fail(const std::string& message) {
        widgetHostLog().error(message);
        std::lock_guard lock(mutex);
        errors.push_back(message);
    }

    TimelineProviderContext contextFor(const WidgetInfo& w, bool preview) const {
        return {w.family, widgetFamilySize(w.family), preview};
    }

    // Draws a view into a PNG file. Each failure, from a missing view to an unwritten file, is
    // added to the errors and gives false; it does not stop the host.
    bool render(const WidgetView& v, ui::Size size, const std::string& path) {
        if (!v.view) {
            fail("Nothing to render for " + path);
            return false;
        }
        // The size must be set and the layout done before the snapshot, which draws the view as it
        // stands.
        v.view->setFrame({{0, 0}, size});
        v.view->layoutIfNeeded();
        auto image = ui::Renderer::snapshot(*v.view, options.scale);
        auto png = image ? image->pngData()
                         : foundation::Result<std::vector<std::uint8_t>>(
                               foundation::Error{"WidgetHost", 1, "No image"});
        if (!png) {
            fail("Rendering " + path + " failed: " + png.error().message);
            return false;
        }
        auto st = internal::writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        if (!st) fail(st.error().message);
        return st.ok();
    }

    // For the placeholder and the snapshot: it writes a file with the variant in its name and
    // leaves the widget's current entry and the window alone.
    void renderEntry(WidgetState& w, const TimelineEntry& entry, std::string_view variant) {
        render(w.config->content(entry), widgetFamilySize(w.info.family),
               WidgetHost::renderedWidgetPath(w.info, variant));
    }

    void requestTimeline(size_t index) {
        auto& w = widgets[index];
        if (w.requesting) return;
        w.requesting = true;
        // The provider may keep the completion for long, so it holds only a weak pointer, and the
        // state is touched only after the hop to the main loop.
        std::weak_ptr<Impl> weak = weak_from_this();
        w.config->provider->getTimeline(contextFor(w.info, false), [weak, index](Timeline t) {
            foundation::dispatch::mainAsync([weak, index, t = std::move(t)]() mutable {
                if (auto s = weak.lock()) s->receiveTimeline(index, std::move(t));
            });
        });
    }

    // Takes over a provider's answer: sorts it, writes a description of it beside the pictures,
    // draws the entry that is current now and sets the timer for the next step.
    void receiveTimeline(size_t index, Timeline t) {
        auto& w = widgets[index];
        w.requesting = false;
        // Monotonic time, so that setting the wall clock does not shorten or stretch the minimum
        // reload interval.
        w.receivedAt = foundation::Clock::current().monotonic();
        // showCurrent, reloadDue and secondsUntilDue rely on this order, for instance when they
        // take back() as the latest entry. Being stable, the sort leaves entries of equal date in
        // the provider's order.
        std::stable_sort(t.entries.begin(), t.entries.end(),
                         [](const auto& a, const auto& b) { return a->date < b->date; });
        w.timeline = std::move(t);
        // The new timeline may pick the same index as the old one, for example 0, with other
        // content; without the reset showCurrent would take it as already drawn.
        w.currentIndex = SIZE_MAX;
        {
            std::lock_guard lock(mutex);
            ++timelines;
        }
        Value entries = Value::array();
        for (const auto& e : w.timeline.entries) entries.append(Value(e->date));
        Value info = Value::dictionary({{"entries", entries},
                                        {"policy", Value(policyName(w.timeline.policy))},
                                        {"renderedAt", Value(foundation::Clock::current().now())}});
        if (w.timeline.policy.kind == TimelineReloadPolicy::Kind::after)
            info.set("reloadDate", Value(w.timeline.policy.date));
        internal::writeFileAtomically(internal::widgetsDirectory() + "/" + w.info.kind + "-" +
                                          widgetFamilyName(w.info.family) + ".plist",
                                      foundation::plist::writeXML(info));
        showCurrent(w);
        // The new entries and policy change what is due next, so the timer set before no longer
        // fits.
        scheduleDue();
    }

    // Draws the entry whose date has come (the first one before any has).
    void showCurrent(WidgetState& w) {
        // An empty timeline leaves the former picture in place.
        if (w.timeline.entries.empty()) return;
        const Date now = foundation::Clock::current().now();
        size_t idx = 0;
        for (size_t i = 0; i < w.timeline.entries.size(); ++i) {
            // The last entry that is not in the future wins. With entries at 10:00, 10:30 and
            // 11:00, 10:40 gives index 1 and 9:00 gives index 0; of several with the same date the
            // last is taken.
            if (w.timeline.entries[i]->date <= now) idx = i;
        }
        // Makes frequent passes cheap: content is built and drawn only when the entry changes.
        if (idx == w.currentIndex) return;
        w.currentIndex = idx;
        w.current = w.config->content(*w.timeline.entries[idx]);
        render(w.current, widgetFamilySize(w.info.family), WidgetHost::renderedWidgetPath(w.info));
        refreshWindow();
    }

    // Decides on a reload from the policy alone; signals from the application are compared in
    // pollWidgets.
    bool reloadDue(const WidgetState& w) const {
        // Before the first answer there is no policy to follow, and the request sent by start() is
        // still out.
        if (w.receivedAt < 0 || w.requesting) return false;
        const Date now = foundation::Clock::current().now();
        const double since = foundation::Clock::current().monotonic() - w.receivedAt;
        switch (w.timeline.policy.kind) {
            case TimelineReloadPolicy::Kind::never:
                return false;
            case TimelineReloadPolicy::Kind::after:
                return now >= w.timeline.policy.date;
            case TimelineReloadPolicy::Kind::atEnd:
                // Both conditions must hold: the minimum interval keeps a timeline that is empty
                // or already over from being requested again at every pass.
                return since >= options.minimumReloadInterval &&
                       (w.timeline.entries.empty() || now >= w.timeline.entries.back()->date);
        }
        return false;
    }

    // Seconds until an entry's date comes or a reload is due; infinity when none will.
    double secondsUntilDue() const {
        const Date now = foundation::Clock::current().now();
        const double mono = foundation::Clock::current().monotonic();
        double best = INFINITY;
        for (const auto& w : widgets) {
            for (const auto& e : w.timeline.entries)
                if (e->date > now) {
                    // Entries are sorted, so the first one in the future is the nearest and the
                    // rest can be skipped.
                    best = std::min(best, e->date.timeIntervalSinceDate(now));
                    break;
                }
            if (w.receivedAt < 0 || w.requesting) continue;
            switch (w.timeline.policy.kind) {
                case TimelineReloadPolicy::Kind::never:
                    break;
                case TimelineReloadPolicy::Kind::after:
                    best = std::min(best, w.timeline.policy.date.timeIntervalSinceDate(now));
                    break;
                case TimelineReloadPolicy::Kind::atEnd: {
                    // The later of the two limits counts. Received at 100 with an interval of 60
                    // and the monotonic clock now at 130, 30 s remain; if the last entry is 45 s
                    // away, the result is 45.
                    double at = w.receivedAt + options.minimumReloadInterval - mono;
                    if (!w.timeline.entries.empty())
                        at = std::max(at,
                                      w.timeline.entries.back()->date.timeIntervalSinceDate(now));
                    best = std::min(best, at);
                    break;
                }
            }
        }
        // Something already overdue gives a negative time, which becomes 0; infinity passes
        // through unchanged.
        return std::max(best, 0.0);
    }

    // Watching: one timer for the next thing due (a clock set forward is seen within the
    // cap).
    void scheduleDue() {
        // Without a watch the repeating timer of start() does this work, so calls from
        // receiveTimeline end here.
        if (!watch) return;
        // Keeps a single timer pending, however often this is called.
        if (dueTimer) dueTimer->invalidate();
        constexpr double kCap = 300;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The extra millisecond puts the call just past the due moment, so that comparisons such
        // as `date <= now` hold. Due in 12 s gives 12.001; nothing due turns infinity into the
        // cap, 300.001.
        dueTimer = foundation::Timer::scheduledTimer(foundation::RunLoop::main(),
                                                     std::min(secondsUntilDue(), kCap) + 0.001,
                                                     false, [weak](foundation::Timer&) {
                                                         if (auto s = weak.lock()) s->pollAll();
                                                     });
    }

    void pollAll() {
        pollWidgets();
        pollActivities();
        // Comes last so that the waiting time is worked out from the state the two passes leave
        // behind. The timer fires once, so without this call the chain would end.
        scheduleDue();
    }

    // Tries to watch both folders; on failure `watch` stays empty, which start() takes as the sign
    // to poll at an interval instead.
    void startWatching() {
        std::weak_ptr<Impl> weak = weak_from_this();
        // `pending` merges bursts: while one pass is queued on the main loop, further changes add
        // no other. It is shared because the watching thread and the queued call both use it, and
        // the call may outlive the watch.
        watch = std::make_unique<FolderWatch>(
            std::vector<std::string>{internal::widgetsDirectory(), internal::activitiesDirectory()},
            isApplicationSignal, [weak, pending = std::make_shared<std::atomic<bool>>(false)] {
                // Only the main thread holds the host: this thread never keeps it alive.
                if (pending->exchange(true)) return;
                // The flag is cleared before the pass starts, so a change that arrives while files
                // are being read queues a new pass instead of being missed.
                foundation::dispatch::mainAsync([weak, pending] {
                    *pending = false;
                    if (auto s = weak.lock()) s->pollAll();
                });
            });
        if (watch->isWatching()) return;
        widgetHostLog().info("The app-group folder cannot be watched: looking at it every " +
                             std::to_string(options.pollInterval) + " s");
        watch.reset();
    }

    // Requests a new timeline for widgets that were signalled or are due, and lets the others move
    // on to their current entry.
    void pollWidgets() {
        const long long all = WidgetCenter::reloadGeneration("*");
        const bool allChanged = all != allGeneration;
        // Stored once before the loop: `allChanged` then applies to each widget in this pass and
        // to none in the next.
        allGeneration = all;
        for (size_t i = 0; i < widgets.size(); ++i) {
            auto& w = widgets[i];
            const long long g = WidgetCenter::reloadGeneration(w.info.kind);
            // Tests for a difference, not for a larger number, so a signal file that starts over
            // also counts. Going from 3 to 4 requests once; the next pass compares 4 with 4.
            const bool signalled = g != w.generation || allChanged;
            w.generation = g;
            if (signalled || reloadDue(w))
                requestTimeline(i);
            else
                showCurrent(w);
        }
    }

    const ActivityConfiguration* activityConfig(const std::string& type) const {
        for (const auto& a : bundle.activities) {
            if (a.attributesType == type) return &a;
        }
        return nullptr;
    }

    // Builds the new set of shown activities in `seen`, reusing unchanged ones, and then removes
    // the pictures of those that are no longer in it.
    void pollActivities() {
        const auto records = internal::loadActivities().records;
        std::map<std::string, ActivityShown> seen;
        for (const auto& r : records) {
            const auto* config = activityConfig(r.attributesType);
            // A type the bundle does not present stays out of `seen`, so it gets neither pictures
            // nor a place in the window.
            if (!config) continue;
            auto old = activities.find(r.id);
            if (old != activities.end() && old->second.stateJSON == r.stateJSON &&
                old->second.state == r.state) {
                // Carries the views already drawn over to the new set, with no parsing or
                // rendering.
                seen.insert(*old);
                continue;
            }
            auto attributes = foundation::json::parse(r.attributesJSON);
            auto state = foundation::json::parse(r.stateJSON);
            if (!attributes || !state || !attributes->isDictionary() || !state->isDictionary()) {
                fail("Malformed coded state of activity " + r.id);
                // Remembered without a view: the same malformed text is then reported once instead
                // of at each pass, and refreshWindow leaves the activity out.
                seen[r.id] = {r.stateJSON, r.state, {}};
                continue;
            }
            ActivityViewContext ctx{
                r.id, attributes.value(), state.value(), r.state,
                r.staleDate && *r.staleDate <= foundation::Clock::current().now()};
            ActivityShown shown{r.stateJSON, r.state, {}};
            for (const char* p : kPresentations) {
                WidgetView v = drawPresentation(*config, p, ctx);
                if (std::string_view(p) == "lockScreen") shown.lockScreen = v;
                // Within one presentation the link of the whole view goes before the first of its
                // region links. Once a link is found, later presentations no longer change it.
                if (shown.link.empty())
                    shown.link = v.url.empty() && !v.links.empty() ? v.links.front().url : v.url;
                render(v, presentationSize(p), WidgetHost::renderedActivityPath(r.id, p));
            }
            seen[r.id] = std::move(shown);
        }
        // What was shown before but is not in `seen` has ended. The error code is ignored, since a
        // picture that was never written is no problem here.
        for (const auto& [id, _] : activities) {
            if (seen.count(id)) continue;
            for (const char* p : kPresentations) {
                std::error_code ec;
                std::filesystem::remove(WidgetHost::renderedActivityPath(id, p), ec);
            }
        }
        const bool changed = seen.size() != activities.size();
        activities = std::move(seen);
        if (changed) refreshWindow();
    }

    // Builds the view of one presentation together with its links. The lock screen is returned as
    // the configuration made it; the others are placed inside a black shape.
    WidgetView drawPresentation(const ActivityConfiguration& c, std::string_view p,
                                const ActivityViewContext& ctx) {
        auto call = [&](const ActivityConfiguration::Presentation& f) {
            // A presentation that was not configured becomes an empty view, so the code below can
            // set frames and add it like any other.
            return f ? f(ctx) : WidgetView{ui::View::create(), {}, {}};
        };
        if (p == "lockScreen") return call(c.lockScreen);
        // The island's forms sit in its black shape, outlined in the keyline tint.
        auto island = [&c](double cornerRadius) {
            auto shape = ui::View::create();
            shape->setBackgroundColor(ui::Color::black());
            shape->layer()->setCornerRadius(cornerRadius);
            // Keeps the content inside the rounded corners.
            shape->setClipsToBounds(true);
            if (c.keylineTint) {
                shape->layer()->setBorderColor(*c.keylineTint);
                shape->layer()->setBorderWidth(kKeylineWidth);
            }
            return shape;
        };
        // The shape takes the presentation's place: links keep their regions, which lie in
        // the presentation's views.
        auto wrap = [](std::shared_ptr<ui::View> shape, const WidgetView& v) {
            return WidgetView{std::move(shape), v.url, v.links};
        };
        if (p == "expanded") {
            auto v = call(c.expanded);
            auto shape = island(kExpandedCornerRadius);
            const auto size = presentationSize(p);
            shape->setFrame({0, 0, size.width, size.height});
            v.view->setFrame({0, 0, size.width, size.height});
            // Lets the content follow when the shape is given another frame.
            v.view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                        ui::ViewAutoresizingFlexibleHeight);
            shape->addSubview(v.view);
            return wrap(std::move(shape), v);
        }
        if (p == "minimal") {
            auto v = call(c.minimal);
            auto pill = island(18);
            // Centred in the 36 by 36 shape: 6 + 24 + 6. The corner radius of 18 is half its side,
            // which makes it a circle.
            v.view->setFrame({6, 6, 24, 24});
            pill->addSubview(v.view);
            return wrap(std::move(pill), v);
        }
        // Compact: the leading and trailing parts either side of the island.
        auto leading = call(c.compactLeading);
        auto trailing = call(c.compactTrailing);
        auto pill = island(18);
        // The parts fill the 250 by 36 pill: leading from 10 to 120, trailing from 130 to 240,
        // with 10 points at the ends and between them, and 4 + 28 + 4 in height.
        leading.view->setFrame({10, 4, 110, 28});
        trailing.view->setFrame({130, 4, 110, 28});
        pill->addSubview(leading.view);
        pill->addSubview(trailing.view);
        auto links = leading.links;
        links.insert(links.end(), trailing.links.begin(), trailing.links.end());
        // A pill has room for one link of its own, so the leading part's goes first; the region
        // links of both are joined, leading ones in front.
        return {pill, leading.url.empty() ? trailing.url : leading.url, std::move(links)};
    }

    // An empty link means a plain activation of the application. Otherwise options.openURL takes
    // the link if it is set, and only without it is the link forwarded to the running application.
    void open(const std::string& url) {
        if (url.empty()) {
            auto st = SingleInstance::forwardActivate();
            if (!st) fail("The application is not running: " + st.error().message);
            return;
        }
        if (options.openURL) {
            options.openURL(url);
            return;
        }
        auto st = SingleInstance::forwardURL(url);
        if (!st) fail("Link not handed to the application: " + st.error().message);
    }

    // --- window (when not headless) ---
    void openWindow() {
        // Fits the widest and tallest family, 364 by 382, placed at 10, 10: it reaches 374 and
        // 392.
        window = ui::Window::create({0, 0, 380, 400});
        ui::WindowHostOptions o;
        o.width = 380;
        o.height = 400;
        o.title = "Tunora Vantra widgets";
        o.safeAreaInsets = {};
        o.resizable = false;  // the widgets are laid out for this one size
        windowHost = std::make_unique<ui::WindowHost>(window, o);
        auto st = windowHost->open();
        // Having no display is not an error. With `window` empty again, refreshWindow returns at
        // once and the pictures are still written to files.
        if (!st) {
            widgetHostLog().info("No window (" + st.error().message + "); rendering to files only");
            windowHost.reset();
            window.reset();
            return;
        }
        window->setBackgroundColor(ui::Color::white(0.9));
        window->makeKeyAndVisible();
        windowHost->attachToRunLoop();
        refreshWindow();
    }

    // Rebuilds the window's content from the current views: widgets in their configured order from
    // the top, then an activity below them.
    void refreshWindow() {
        if (!window) return;
        // Goes through a copy, because removing a view changes the window's own list.
        for (auto& v : std::vector<ui::View::Ptr>(window->subviews())) v->removeFromSuperview();
        std::weak_ptr<Impl> weak = weak_from_this();
        double y = 10;
        for (auto& w : widgets) {
            // A widget has no view until its first entry is drawn; it takes up no space until
            // then.
            if (!w.current.view) continue;
            const auto size = widgetFamilySize(w.info.family);
            place(w.current, {10, y, size.width, size.height});
            // A small widget at 10 puts the next one at 10 + 170 + 10 = 190.
            y += size.height + 10;
        }
        for (auto& [id, a] : activities) {
            if (!a.lockScreen.view) continue;
            place(a.lockScreen, {10, y, 360, 160}, a.link);
            y += 170;
            break;  // one lock-screen activity is what fits
        }
    }

    // A tap opens the link under the finger, else `otherwise` (an activity's own link).
    void place(const WidgetView& shown, ui::Rect frame, const std::string& otherwise = {}) {
        const auto& view = shown.view;
        // Rendering to a file has put the view at the origin, so its place in the window has to be
        // set here.
        view->setFrame(frame);
        std::weak_ptr<Impl> weak = weak_from_this();
        std::weak_ptr<ui::View> weakView = view;
        // The links without the view that holds the recognizer (no cycle).
        view->addGestureRecognizer(
            ui::TapGestureRecognizer::create([weak, weakView, url = shown.url, links = shown.links,
                                              otherwise](ui::GestureRecognizer& tap) {
                auto s = weak.lock();
                auto v = weakView.lock();
                if (!s || !v) return;
                const WidgetView tapped{v, url, links};
                // Taken in the view's own coordinates, so the region links match wherever the view
                // sits in the window.
                const std::string at = tapped.urlAt(tap.locationInView(v.get()));
                // If neither gives a link, open() receives an empty text and activates the
                // application.
                s->open(at.empty() ? otherwise : at);
            }));
        window->addSubview(view);
    }
};

// Moves the bundle in first and only then creates the widget states, because these point into the
// stored bundle.
WidgetHost::WidgetHost(WidgetBundle bundle, Options options) : impl_(std::make_shared<Impl>()) {
    impl_->bundle = std::move(bundle);
    impl_->options = std::move(options);
    // With no configured widgets given, each widget of the bundle is placed once, in the first
    // family it supports or else the small one.
    if (impl_->options.configured.empty()) {
        for (const auto& w : impl_->bundle.widgets) {
            impl_->options.configured.push_back({w.kind, w.supportedFamilies.empty()
                                                             ? WidgetFamily::systemSmall
                                                             : w.supportedFamilies[0]});
        }
    }
    // The configured order becomes the order in the window. A kind that the bundle does not
    // contain gets no state and is left out without an error.
    for (const auto& info : impl_->options.configured) {
        for (const auto& w : impl_->bundle.widgets) {
            if (w.kind != info.kind) continue;
            Impl::WidgetState s;
            s.info = info;
            s.config = &w;
            impl_->widgets.push_back(std::move(s));
        }
    }
}

WidgetHost::~WidgetHost() { stop(); }

// The order matters: the placed widgets are recorded first, and a failure there returns before any
// window, request or timer exists.
foundation::Status WidgetHost::start() {
    std::vector<WidgetInfo> placed;
    for (const auto& w : impl_->widgets) placed.push_back(w.info);
    auto st = WidgetCenter::setCurrentConfigurations(placed);
    if (!st) return st;
    // Taking the signals as seen before the first requests avoids loading twice: if the file
    // already says 7, the first pass compares 7 with 7 and asks for nothing.
    impl_->allGeneration = WidgetCenter::reloadGeneration("*");
    if (!impl_->options.headless) impl_->openWindow();
    for (size_t i = 0; i < impl_->widgets.size(); ++i) {
        auto& w = impl_->widgets[i];
        w.generation = WidgetCenter::reloadGeneration(w.info.kind);
        // The placeholder is drawn at once, so there is a picture before the provider answers. It
        // is the one request made as a preview.
        auto placeholder = w.config->provider->placeholder(impl_->contextFor(w.info, true));
        if (placeholder) impl_->renderEntry(w, *placeholder, "placeholder");
        std::weak_ptr<Impl> weak = impl_;
        w.config->provider->getSnapshot(
            impl_->contextFor(w.info, false), [weak, i](TimelineEntryPtr entry) {
                // The widget is looked up by index on the main loop, after checking that the host
                // still exists; an empty entry is skipped.
                foundation::dispatch::mainAsync([weak, i, entry] {
                    auto s = weak.lock();
                    if (s && entry) s->renderEntry(s->widgets[i], *entry, "snapshot");
                });
            });
        impl_->requestTimeline(i);
    }
    impl_->pollActivities();
    if (impl_->options.watchFolder) impl_->startWatching();
    // startWatching leaves `watch` empty when it fails, so this also decides on the fallback to
    // the repeating timer.
    if (impl_->watch) {
        impl_->scheduleDue();
        return foundation::okStatus();
    }
    std::weak_ptr<Impl> weak = impl_;
    // Runs the two passes at a fixed interval. It ends itself if the host has gone.
    impl_->pollTimer =
        foundation::Timer::scheduledTimer(foundation::RunLoop::main(), impl_->options.pollInterval,
                                          true, [weak](foundation::Timer& t) {
                                              if (auto s = weak.lock()) {
                                                  s->pollWidgets();
                                                  s->pollActivities();
                                              } else {
                                                  t.invalidate();
                                              }
                                          });
    return foundation::okStatus();
}

// Can be called again, as the destructor does after an explicit stop: each part is checked or
// already empty. Timeline answers that arrive later are still drawn to files but set no timer,
// because `watch` is empty.
void WidgetHost::stop() {
    if (impl_->pollTimer) impl_->pollTimer->invalidate();
    impl_->pollTimer.reset();
    // Waits for the watching thread to end, so no new passes are queued after this.
    impl_->watch.reset();
    if (impl_->dueTimer) impl_->dueTimer->invalidate();
    impl_->dueTimer.reset();
    if (impl_->windowHost) impl_->windowHost->detachFromRunLoop();
    // The window host goes before the window it was created for.
    impl_->windowHost.reset();
    impl_->window.reset();
}

// One pass by hand, for a caller that does not wait for a timer; it leaves the timers as they are.
void WidgetHost::poll() {
    impl_->pollWidgets();
    impl_->pollActivities();
}

// Acts on the link of the whole widget, without a position, so region links play no part. A widget
// without a link activates the application; one that is not placed is ignored.
void WidgetHost::tapWidget(const WidgetInfo& widget) {
    for (const auto& w : impl_->widgets) {
        if (w.info == widget) {
            impl_->open(w.current.url);
            return;
        }
    }
}

// An unknown activity is ignored, while a known one without a link activates the application.
void WidgetHost::tapActivity(const std::string& activityID) {
    auto it = impl_->activities.find(activityID);
    if (it != impl_->activities.end()) impl_->open(it->second.link);
}

// The kind "clock" in the small family gives "clock-systemSmall.png", and with the variant
// "snapshot" it gives "clock-systemSmall-snapshot.png".
std::string WidgetHost::renderedWidgetPath(const WidgetInfo& widget, std::string_view variant) {
    std::string name = widget.kind + "-" + widgetFamilyName(widget.family);
    if (!variant.empty()) name += "-" + std::string(variant);
    return internal::widgetsDirectory() + "/" + name + ".png";
}

// pollActivities uses this name both to write and to remove pictures, so an activity's files are
// found again when it ends.
std::string WidgetHost::renderedActivityPath(const std::string& activityID,
                                             std::string_view presentation) {
    return internal::activitiesDirectory() + "/" + activityID + "-" + std::string(presentation) +
           ".png";
}

// Counts the timelines received, including empty ones, not the pictures drawn.
int WidgetHost::timelinesRendered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timelines;
}

// Returns a copy made under the lock, so the caller can read it while new errors are added.
std::vector<std::string> WidgetHost::errors() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->errors;
}

}  // namespace extension
