/*
 * Each timer keeps a target date and re-derives the remaining seconds from the current clock
 * whenever it arms a plain interval timer on its run loop. One detached process-wide thread blocks
 * on a timerfd and turns a clock change into a notification posted on the main loop. The observer
 * registered by scheduledTimer answers it by calling arm() again for the same date. Firing, an
 * explicit call and destruction all end in invalidate(), which stops the inner timer and removes
 * the observer.
 */
#include "foundation/WallClockTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace foundation {

namespace {

const Logger& wallClockTimerLog() {
    static const Logger l("de.tunora.tunora", "General");
    return l;
}

// One thread for the process: a timerfd on the real-time clock, armed far ahead with
// cancel-on-set, wakes with ECANCELED whenever the system clock is set.
void watchSystemClockOnce() {
    static std::once_flag once;
    // A failed timerfd_create also completes the once call, so the error is logged one time and
    // creation is not tried again.
    std::call_once(once, [] {
        const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
        if (fd < 0) {
            wallClockTimerLog().error("WallClockTimer: no timerfd, clock changes are not seen");
            return;
        }
        std::thread([fd] {
            for (;;) {
                itimerspec spec{};
                spec.it_value.tv_sec = 0x7fffffff;  // far ahead: only a clock change wakes us
                if (::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec,
                                      nullptr) != 0) {
                    return;
                }
                std::uint64_t expirations = 0;
                const ssize_t n = ::read(fd, &expirations, sizeof expirations);
                if (n < 0 && errno == ECANCELED) {
                    // The observers ask for delivery on the posting thread, so posting from the
                    // main loop keeps their re-arming off this helper thread.
                    RunLoop::main().async([] {
                        NotificationCenter::defaultCenter().post(
                            Clock::SystemClockDidChangeNotification);
                    });
                } else if (n < 0 && errno != EINTR) {
                    return;
                }
            }
        }).detach();
    });
}

}  // namespace

struct WallClockTimer::State {
    std::shared_ptr<Timer> timer;
    NotificationCenter::ObserverToken token;
    bool valid = true;
    Block block;
};

std::shared_ptr<WallClockTimer> WallClockTimer::scheduledTimer(Date date, Block block) {
    return scheduledTimer(RunLoop::main(), date, std::move(block));
}

std::shared_ptr<WallClockTimer> WallClockTimer::scheduledTimer(RunLoop& loop, Date date,
                                                               Block block) {
    std::shared_ptr<WallClockTimer> timer(new WallClockTimer(loop, date, std::move(block)));
    if (!Clock::current().isVirtual()) watchSystemClockOnce();
    // The observer holds the timer weakly; a strong capture would let the notification center keep
    // a dropped timer alive.
    std::weak_ptr<WallClockTimer> weak = timer;
    timer->state_->token = NotificationCenter::defaultCenter().addObserver(
        Clock::SystemClockDidChangeNotification, nullptr,
        NotificationCenter::Delivery::PostingThread, [weak](const Notification&) {
            auto self = weak.lock();
            if (!self || !self->isValid()) return;
            ++self->rearms_;
            self->arm();
        });
    // arm() relies on weak_from_this(), which is empty until a shared_ptr owns the object, so it
    // cannot run in the constructor.
    timer->arm();
    return timer;
}

WallClockTimer::WallClockTimer(RunLoop& loop, Date date, Block block)
    : loop_(loop), fireDate_(date), state_(std::make_shared<State>()) {
    state_->block = std::move(block);
}

WallClockTimer::~WallClockTimer() { invalidate(); }

bool WallClockTimer::isValid() const { return state_->valid; }

void WallClockTimer::invalidate() {
    if (!state_->valid) return;
    state_->valid = false;
    if (state_->timer) state_->timer->invalidate();
    state_->timer.reset();
    NotificationCenter::defaultCenter().removeObserver(state_->token);
}

void WallClockTimer::arm() {
    if (state_->timer) state_->timer->invalidate();
    // With a fire date of 10:00, setting the clock to 9:30 gives 1800 s; setting it to 10:05 gives
    // -300, which is raised to 0.
    const double interval = fireDate_.timeIntervalSinceDate(Clock::current().now());
    std::weak_ptr<WallClockTimer> weak = weak_from_this();
    state_->timer =
        Timer::scheduledTimer(loop_, interval > 0 ? interval : 0, false, [weak](Timer&) {
            auto self = weak.lock();
            if (!self || !self->isValid()) return;
            // The timer is invalidated before the block runs, so the block sees isValid() as false
            // and a clock change cannot arm it again.
            auto block = self->state_->block;
            self->invalidate();
            if (block) block(*self);
        });
}

}  // namespace foundation
