/*
 * Plays items with timers and arithmetic instead of a media pipeline. attach() makes a Run for the
 * item and schedules its script as timers on the main run loop; those steps and the direct calls
 * such as stall() all go through perform(), which drives the item's own callbacks. The position is
 * computed from a base and a start time, so starting, pausing and seeking must each renew them.
 * Delayed work holds weak references to the Run, so it does nothing once the item is detached.
 */
#include "av/ScriptedEngine.h"

#include <algorithm>

#include "av/MediaError.h"
#include "av/URLAsset.h"
#include "av/detail/PlayerItemImpl.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"

namespace av {

namespace {

std::shared_ptr<ScriptedEngine>& installedEngine() {
    static std::shared_ptr<ScriptedEngine> engine;
    return engine;
}

// The current clock is looked up on each call, so a clock swapped in later takes effect.
double now() { return foundation::Clock::current().monotonic(); }

}  // namespace

// One attached item: its script timers and its timeline.
struct ScriptedEngine::Run {
    std::weak_ptr<PlayerItem::Impl> item;
    // An identity for runOf(), compared but not dereferenced. It still matches once the weak
    // pointer has expired.
    const PlayerItem::Impl* raw = nullptr;
    std::string url;
    std::vector<std::shared_ptr<foundation::Timer>> timers;
    // Until this is set, setPlaying() and Stall steps are ignored.
    bool ready = false;
    bool playing = false;  // the "pipeline" is in its playing state
    double base = 0;       // position when playing last started
    double since = 0;      // monotonic time playing last started

    // With base 10, a start at time 100 and rate 1.5, the position at time 104 is 10 + 4 * 1.5 =
    // 16. While paused it stays at base.
    double position(double rate) const { return playing ? base + (now() - since) * rate : base; }
    void cancel() {
        for (auto& t : timers) t->invalidate();
        timers.clear();
    }
};

void ScriptedEngine::install(std::shared_ptr<ScriptedEngine> engine) {
    installedEngine() = std::move(engine);
}

std::shared_ptr<ScriptedEngine> ScriptedEngine::installed() { return installedEngine(); }

ScriptedEngine::ScriptedEngine() = default;

ScriptedEngine::~ScriptedEngine() {
    for (auto& r : runs_) r->cancel();
}

void ScriptedEngine::setScript(std::string url, std::vector<Step> steps) {
    // The sort is stable, so steps with equal times keep the order in which the caller gave them.
    // Items already attached keep the steps copied into their timers.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.at < b.at; });
    for (auto& [u, s] : scripts_) {
        if (u == url) {
            s = std::move(steps);
            return;
        }
    }
    scripts_.emplace_back(std::move(url), std::move(steps));
}

std::shared_ptr<ScriptedEngine::Run> ScriptedEngine::runFor(std::string_view url) const {
    // Searched from the newest, so after a retry of the same URL the latest live item is the one
    // acted on.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
        if ((*it)->url == url && !(*it)->item.expired()) return *it;
    }
    return nullptr;
}

std::shared_ptr<ScriptedEngine::Run> ScriptedEngine::runOf(const PlayerItem::Impl* item) const {
    for (const auto& r : runs_) {
        if (r->raw == item) return r;
    }
    return nullptr;
}

void ScriptedEngine::attach(const std::shared_ptr<PlayerItem::Impl>& item) {
    auto run = std::make_shared<Run>();
    run->item = item;
    run->raw = item.get();
    run->url = item->asset->URL().absoluteString();
    runs_.push_back(run);
    attached_.push_back(run->url);

    std::vector<Step> steps;
    // Kept apart from an empty step list: a URL registered with no steps gets no timers and does
    // not become ready by itself, while an unregistered URL gets a Ready step.
    bool scripted = false;
    for (const auto& [u, s] : scripts_) {
        if (u == run->url) {
            steps = s;
            scripted = true;
        }
    }
    if (!scripted) steps.push_back(Step{prepareDelay_, Step::Kind::Ready});
    // This needs the engine to be owned by a shared_ptr. Otherwise the pointer is empty and no
    // scheduled step runs.
    std::weak_ptr<ScriptedEngine> weakSelf = weak_from_this();
    std::weak_ptr<Run> weakRun = run;
    for (auto& step : steps) {
        // Times count from the attachment, and a negative one is treated as 0.
        run->timers.push_back(
            foundation::Timer::scheduledTimer(foundation::RunLoop::main(), std::max(0.0, step.at),
                                              false, [weakSelf, weakRun, step](foundation::Timer&) {
                                                  auto self = weakSelf.lock();
                                                  auto r = weakRun.lock();
                                                  if (self && r) self->perform(r, step);
                                              }));
    }
}

void ScriptedEngine::detach(const PlayerItem::Impl* item) {
    auto run = runOf(item);
    if (!run) return;
    // The local shared pointer keeps the Run alive until both the timers and the list entry are
    // gone.
    run->cancel();
    std::erase(runs_, run);
}

void ScriptedEngine::setPlaying(PlayerItem::Impl* item, bool playing) {
    auto run = runOf(item);
    // A request before the item is ready can be dropped, because the Ready step looks at the
    // target state and starts playback itself.
    if (!run || !run->ready) return;
    // The state change is reported on a later turn of the loop, as a pipeline's would be.
    std::weak_ptr<Run> weakRun = run;
    foundation::dispatch::mainAsync([weakRun, playing] {
        auto r = weakRun.lock();
        if (!r) return;
        auto impl = r->item.lock();
        if (!impl || !impl->scriptedRunning) return;
        // The target is checked again when the task runs. If play and pause follow each other in
        // one turn, the play task finds a paused target and the pause task finds nothing playing,
        // so neither reports a change.
        const bool want = impl->targetState == GST_STATE_PLAYING;
        if (want != playing || r->playing == playing) return;
        if (playing) {
            r->since = now();
        } else {
            // Must come before the flag below changes: position() returns the old base once
            // playing is false, and the time just played would be lost.
            r->base = r->position(impl->rate);
        }
        r->playing = playing;
        impl->onStateChanged(playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    });
}

double ScriptedEngine::position(const PlayerItem::Impl* item) const {
    auto run = runOf(item);
    if (!run) return 0;
    double p = run->position(item->rate);
    // A duration of 0 or less means no known end, so the position is not capped.
    if (item->duration > 0) p = std::min(p, item->duration);
    return p;
}

void ScriptedEngine::seek(PlayerItem::Impl* item, double seconds) {
    auto run = runOf(item);
    if (!run) return;
    // The position jumps to the target at once, while the completion waits for the seek delay.
    run->base = seconds;
    run->since = now();
    std::weak_ptr<Run> weakRun = run;
    run->timers.push_back(foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), seekDelay_, false, [weakRun, seconds](foundation::Timer&) {
            auto r = weakRun.lock();
            if (!r) return;
            auto impl = r->item.lock();
            if (!impl || !impl->scriptedRunning || !impl->seekInFlight) return;
            // A newer seek has replaced the target. After seeks to 30 and then 60, the first timer
            // finds 60 and leaves the completion to the second.
            if (impl->seekTarget != seconds) return;
            // Renewed so that the delay doesn't count as playing time: with a delay of 0.1 s, a
            // seek to 30 would otherwise complete at 30.1.
            r->base = seconds;
            r->since = now();
            impl->onAsyncDone();
        }));
}

void ScriptedEngine::perform(const std::shared_ptr<Run>& run, const Step& step) {
    // Holding the item here keeps it alive through the callbacks below, even if one of them drops
    // the last other reference.
    auto impl = run->item.lock();
    if (!impl || !impl->scriptedRunning) return;
    switch (step.kind) {
        case Step::Kind::Ready:
            // Ready takes effect once, so a script's own Ready step does nothing after
            // becomeReady().
            if (run->ready) return;
            run->ready = true;
            impl->bufferingPercent = 100;
            impl->buffering = false;
            impl->onStateChanged(GST_STATE_PAUSED);  // prerolled: ready to play
            // Both values are read after the callback, which may have stopped the item or changed
            // its target.
            if (impl->scriptedRunning && impl->targetState == GST_STATE_PLAYING) {
                setPlaying(impl.get(), true);
            }
            break;
        case Step::Kind::Stall:
            if (!run->ready) return;
            run->base = run->position(impl->rate);
            run->since = now();
            impl->everPlayed = true;
            impl->onSinkDry();
            break;
        case Step::Kind::Refill:
            impl->onRefilled();
            break;
        case Step::Kind::Fail:
            run->cancel();
            impl->onError(step.code);
            break;
        case Step::Kind::End:
            run->cancel();
            impl->onEndOfStream();
            break;
        case Step::Kind::Metadata:
            impl->onMetadata(step.metadata);
            break;
        case Step::Kind::Duration:
            impl->duration = step.seconds;
            // A duration of 0 also makes the item unseekable.
            impl->seekable = step.seconds > 0;
            impl->asset->setDuration(step.seconds);
            break;
    }
}

bool ScriptedEngine::becomeReady(std::string_view url) {
    auto run = runFor(url);
    if (!run) return false;
    // True means that a live item was found, not that the step had an effect. The same holds for
    // the calls below: stall() on an item that isn't ready returns true and changes nothing.
    perform(run, Step{0, Step::Kind::Ready});
    return true;
}

bool ScriptedEngine::stall(std::string_view url) {
    auto run = runFor(url);
    if (!run) return false;
    perform(run, Step{0, Step::Kind::Stall});
    return true;
}

bool ScriptedEngine::refill(std::string_view url) {
    auto run = runFor(url);
    if (!run) return false;
    perform(run, Step{0, Step::Kind::Refill});
    return true;
}

bool ScriptedEngine::fail(std::string_view url, long long code) {
    auto run = runFor(url);
    if (!run) return false;
    Step step{0, Step::Kind::Fail};
    step.code = code;
    perform(run, step);
    return true;
}

bool ScriptedEngine::end(std::string_view url) {
    auto run = runFor(url);
    if (!run) return false;
    perform(run, Step{0, Step::Kind::End});
    return true;
}

bool ScriptedEngine::deliverMetadata(std::string_view url, std::vector<MetadataItem> items) {
    auto run = runFor(url);
    if (!run) return false;
    Step step{0, Step::Kind::Metadata};
    step.metadata = std::move(items);
    perform(run, step);
    return true;
}

bool ScriptedEngine::isRunning(std::string_view url) const {
    auto run = runFor(url);
    // Follows the reported state, so it changes a loop turn after setPlaying() is called.
    return run && run->playing;
}

}  // namespace av
