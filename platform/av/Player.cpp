/*
 * Drives one item at a time and derives the player's public status from the wanted rate and the
 * item's pipeline state. Calls on the player and callbacks from the item both end in
 * Impl::update(), which picks the pipeline's target state, the status and the reason for waiting,
 * then tells the observers. Timers and seek completions hold the Impl weakly, so they do nothing
 * once the player is gone.
 */
#include "av/Player.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>

#include "av/KeyValueObserver.h"
#include "av/PlayerItem.h"
#include "av/detail/Gst.h"
#include "av/detail/ObserverList.h"
#include "av/detail/PlayerItemImpl.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"

namespace av {

namespace {

// A one-second observer may thus fire about 0.15 s late.
constexpr double kTimeObserverTolerance = 0.15;  // of the observer's interval

// The environment is read once, on first use, and an empty variable counts as unset. The reference
// lets setDefaultAudioSink() overwrite the value.
std::string& defaultSinkStorage() {
    static std::string sink = [] {
        const char* env = std::getenv("TUNORA_AUDIO_SINK");
        return std::string(env && *env ? env : "autoaudiosink");
    }();
    return sink;
}

}  // namespace

struct Player::Impl : detail::ItemHost, std::enable_shared_from_this<Player::Impl> {
    // Passed to observers as the changed object; null once the player is destroyed.
    Player* owner = nullptr;
    std::shared_ptr<PlayerItem> item;
    // The rate asked for, with 0 meaning paused. It can be above 0 while nothing sounds yet;
    // status tells what really happens.
    float rate = 0;
    // A seek whose completion plays is pending (see seekToTime); counted, so that the
    // completion of a seek another one replaced leaves it alone.
    bool playsAfterSeek = false;
    std::uint64_t seeks = 0;
    bool waitsToMinimizeStalling = true;
    TimeControlStatus status = TimeControlStatus::Paused;
    std::string reason;
    detail::ObserverList observers;

    struct TimeObserver {
        double interval;
        std::function<void(double)> block;
        std::shared_ptr<foundation::Timer> timer;
    };
    std::map<TimeObserverToken, TimeObserver> timeObservers;
    TimeObserverToken nextToken = 1;

    void itemStateChanged() override { update(); }
    bool wantsToPlay() const override { return rate > 0; }
    void itemStopped() override {
        // The item's run is over (end or failure): the player pauses.
        setRateValue(0);
        update();
    }

    // Returns early on an equal value, so observers hear real changes only. It does not recompute
    // the status: callers follow it with update().
    void setRateValue(float r) {
        if (r == rate) return;
        rate = r;
        observers.notify("rate", owner, static_cast<double>(r));
    }

    // Recomputes everything from current state, so it may be called after any change. With rate 1
    // and an item still prerolling, the target stays paused and the status is waiting; once the
    // item has prerolled the target becomes playing, and the status follows when the pipeline
    // reports that state and the item is ready.
    void update() {
        TimeControlStatus s = TimeControlStatus::Paused;
        std::string why;
        GstState target = GST_STATE_PAUSED;
        if (rate > 0) {
            if (!item) {
                s = TimeControlStatus::WaitingToPlayAtSpecifiedRate;
                why = WaitingWithNoItemToPlayReason;
            } else {
                auto& i = *item->impl_;
                // A failed or ended item shows as paused even while the rate is still above 0.
                const bool failedOrEnded = i.status == PlayerItem::Status::Failed || i.ended;
                const bool stalled = waitsToMinimizeStalling && i.buffering;
                // Playing is asked for once the pipeline has prerolled: a pause for buffering
                // that lands while the pipeline carries on from preroll to playing by itself
                // leaves it paused for good.
                if (!failedOrEnded && !stalled && i.prerolled) target = GST_STATE_PLAYING;
                if (failedOrEnded) {
                    s = TimeControlStatus::Paused;
                } else if (target == GST_STATE_PLAYING && i.currentState == GST_STATE_PLAYING &&
                           !i.seekInFlight && i.status == PlayerItem::Status::ReadyToPlay) {
                    s = TimeControlStatus::Playing;
                } else {
                    s = TimeControlStatus::WaitingToPlayAtSpecifiedRate;
                    // Buffering counts as a stall only after the item has played; before that it
                    // is part of the first start.
                    why = (i.everPlayed && i.buffering) ? WaitingToMinimizeStallsReason
                                                        : WaitingWhileEvaluatingBufferingRateReason;
                }
            }
        }
        if (item) {
            // The first start need not wait for the main loop to see the preroll.
            const bool wantsSound = (rate > 0 || playsAfterSeek) &&
                                    item->impl_->status != PlayerItem::Status::Failed &&
                                    !item->impl_->ended;
            // A pending seek that will play counts as wanting sound although the rate is still 0
            // and the target remains paused.
            item->impl_->setStartWanted(wantsSound, waitsToMinimizeStalling);
            item->impl_->setTargetState(target);
        }
        // Set before the status is announced, so an observer reads the matching reason. A change
        // of reason alone notifies nobody.
        reason = why;
        if (s != status) {
            const bool startedPlaying = s == TimeControlStatus::Playing;
            status = s;
            observers.notify("timeControlStatus", owner, static_cast<int>(s));
            // Reports the time at once on entering playback, rather than after the first full
            // interval.
            if (startedPlaying) fireTimeObservers();
        }
    }

    // The blocks are copied first because one of them may add or remove observers, which would
    // disturb a loop over the map. All get the same time.
    void fireTimeObservers() {
        std::vector<std::function<void(double)>> blocks;
        for (auto& [token, o] : timeObservers) blocks.push_back(o.block);
        const double t = currentTime();
        for (auto& b : blocks) b(t);
    }

    double currentTime() const { return item ? item->impl_->position() : 0; }
};

// Affects players created afterwards: each copies the default when it is constructed.
void Player::setDefaultAudioSink(std::string description) {
    defaultSinkStorage() = std::move(description);
}

std::string Player::defaultAudioSink() { return defaultSinkStorage(); }

namespace {
// Whether the stream chain's loading was started (it runs once per process).
std::atomic<bool> gStreamChainAsked{false};
}  // namespace

// Loads the plugins on a background queue ahead of the first playback. An element that is not
// installed is skipped.
void Player::prepareEngine() {
    foundation::dispatch::globalAsync([] {
        detail::ensureGstInit();
        for (const char* name : {"playbin", "scaletempo"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) continue;
            // Loading returns a reference of its own, separate from the factory's, so both are
            // released.
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                gst_object_unref(loaded);
            gst_object_unref(factory);
        }
        // The first stream's own threads then find its chain loaded instead of loading it.
        if (!gStreamChainAsked.exchange(true)) detail::warmStreamChain();
    });
}

void Player::prepareStreamChain() {
    // exchange() returns the old value, so only the first caller, here or in prepareEngine(),
    // starts the loading.
    if (gStreamChainAsked.exchange(true)) return;
    foundation::dispatch::globalAsync([] { detail::warmStreamChain(); });
}

Player::Player() : audioSink_(defaultAudioSink()), impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
}

Player::Player(std::shared_ptr<PlayerItem> item) : Player() {
    replaceCurrentItemWithPlayerItem(std::move(item));
}

// The item is shared and may outlive the player, so it is detached here, after the timers have
// been stopped.
Player::~Player() {
    for (auto& [token, o] : impl_->timeObservers) {
        if (o.timer) o.timer->invalidate();
    }
    impl_->timeObservers.clear();
    if (impl_->item) impl_->item->impl_->detach();
    impl_->owner = nullptr;
}

const std::shared_ptr<PlayerItem>& Player::currentItem() const { return impl_->item; }

// Setting the same item again does nothing. The old item is detached before the new one is
// attached, and the new one gets its rate and volume before attach() so that it starts out with
// them.
void Player::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    if (item == impl_->item) return;
    impl_->playsAfterSeek = false;
    if (impl_->item) impl_->item->impl_->detach();
    impl_->item = std::move(item);
    if (impl_->item) {
        auto& i = *impl_->item->impl_;
        // A paused player hands over 1.0 instead of 0; the paused target state is what keeps the
        // item silent.
        i.rate = impl_->rate > 0 ? impl_->rate : 1.0;
        i.volume = volume_;
        i.attach(impl_, audioSink_, impl_->rate > 0 ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    }
    // The value is empty, so observers must ask currentItem() for the new item.
    impl_->observers.notify("currentItem", this, foundation::Value());
    impl_->update();
}

void Player::setAudioSink(std::string description) {
    audioSink_ = std::move(description);
    if (impl_->item) impl_->item->impl_->setSink(audioSink_);
}

void Player::setVolume(float volume) {
    // Clamped before the comparison: 1.5 becomes 1, and a player already at 1 notifies nobody.
    volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    if (volume == volume_) return;
    volume_ = volume;
    if (impl_->item) impl_->item->impl_->setVolume(volume);
    impl_->observers.notify("volume", this, static_cast<double>(volume));
}

void Player::play() { setRate(defaultRate_); }
void Player::pause() { setRate(0); }
float Player::rate() const { return impl_->rate; }

// Negative rates count as 0, a pause. An explicit rate also cancels the start a pending seek had
// in view. The item is told only rates above 0, so a pause leaves its speed as it was.
void Player::setRate(float rate) {
    if (rate < 0) rate = 0;
    impl_->playsAfterSeek = false;
    impl_->setRateValue(rate);
    if (impl_->item && rate > 0) impl_->item->impl_->setRate(rate);
    impl_->update();
}

Player::TimeControlStatus Player::timeControlStatus() const { return impl_->status; }
std::string Player::reasonForWaitingToPlay() const { return impl_->reason; }
bool Player::automaticallyWaitsToMinimizeStalling() const { return impl_->waitsToMinimizeStalling; }

void Player::setAutomaticallyWaitsToMinimizeStalling(bool waits) {
    impl_->waitsToMinimizeStalling = waits;
    // A player held back by buffering may start right away once waiting is turned off.
    impl_->update();
}

double Player::currentTime() const { return impl_->currentTime(); }

// Does nothing without an item, and the completion is then not called. With thenPlays, an item not
// yet prerolled and still at 0 may begin to sound before the completion has called play().
void Player::seekToTime(double seconds, std::function<void(bool finished)> completion,
                        bool thenPlays) {
    if (!impl_->item) return;
    auto& item = *impl_->item->impl_;
    const std::uint64_t seek = ++impl_->seeks;
    // Only a seek that moves nothing: the item may start before it has run.
    impl_->playsAfterSeek = thenPlays && !item.prerolled && seconds == 0 && item.lastPosition == 0;
    if (impl_->playsAfterSeek) {
        completion = [weak = std::weak_ptr<Impl>(impl_), seek,
                      completion = std::move(completion)](bool finished) {
            if (completion) completion(finished);
            // The completion has decided: without its play, what already sounds pauses.
            auto self = weak.lock();
            // If the completion called play() or pause(), setRate() has already cleared the flag
            // and nothing is left to do. If seek 2 replaced seek 1, the counter is 2 and the
            // completion of seek 1 leaves the flag to seek 2.
            if (!self || self->seeks != seek || !self->playsAfterSeek) return;
            self->playsAfterSeek = false;
            self->update();
        };
    }
    item.seek(seconds, std::move(completion));
    // Passes the wish to start on to the item, since the rate has not changed.
    impl_->update();
}

Player::TimeObserverToken Player::addPeriodicTimeObserverForInterval(
    double interval, std::function<void(double time)> block) {
    const TimeObserverToken token = impl_->nextToken++;
    // The Impl owns the timer, so a strong capture would keep both alive in a cycle.
    std::weak_ptr<Impl> weak = impl_;
    auto timer = foundation::Timer::scheduledTimer(
        foundation::RunLoop::main(), interval, true, [weak, token](foundation::Timer&) {
            auto self = weak.lock();
            if (!self || self->status != TimeControlStatus::Playing) return;
            auto it = self->timeObservers.find(token);
            if (it == self->timeObservers.end()) return;
            // Copied because the block may remove its own observer, which would destroy the stored
            // function while it runs.
            auto block = it->second.block;
            block(self->currentTime());
        });
    // The time shown may lag a little: the wake goes with the next frame of an animation.
    timer->setTolerance(interval * kTimeObserverTolerance);
    impl_->timeObservers[token] = Impl::TimeObserver{interval, std::move(block), timer};
    return token;
}

// An unknown or already removed token is ignored.
void Player::removeTimeObserver(TimeObserverToken token) {
    auto it = impl_->timeObservers.find(token);
    if (it == impl_->timeObservers.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    impl_->timeObservers.erase(it);
}

void Player::addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath,
                         bool initial) {
    // The strong reference keeps the observer alive through the initial call below; one that has
    // already expired is not added.
    auto strong = observer.lock();
    if (!strong) return;
    impl_->observers.add(std::move(observer), keyPath);
    if (!initial) return;
    // Key paths other than these three, such as currentItem, report an empty initial value.
    foundation::Value v;
    if (keyPath == "rate") v = static_cast<double>(impl_->rate);
    if (keyPath == "timeControlStatus") v = static_cast<int>(impl_->status);
    if (keyPath == "volume") v = static_cast<double>(volume_);
    strong->observeValueForKeyPath(keyPath, this, v);
}

void Player::removeObserver(const KeyValueObserver* observer, std::string_view keyPath) {
    impl_->observers.remove(observer, keyPath);
}

}  // namespace av
