/*
 * Publishes the app's playback on D-Bus through the MPRIS interfaces and turns calls from there
 * into remote commands. On the main thread, refresh() builds a Snapshot from the now-playing info,
 * the commands, the volume and the player, compares it with the last one and queues signals for
 * what changed. The D-Bus thread runs loop(), answers property reads from the Snapshot under the
 * mutex and hands commands back to the main thread. start() registers the interfaces before that
 * thread begins, and stop() joins it before freeing the object and the connection.
 */
#include "media/MprisService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "av/KeyValueObserver.h"
#include "av/Player.h"
#include "av/SystemVolume.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Trace.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"

namespace media {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The path that MPRIS reserves for "no track"; metadata() returns it alone while there is no info.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

const foundation::Logger& mprisServiceLog() {
    static const foundation::Logger log("tunora.media", "MPRIS");
    return log;
}

using Metadata = std::map<std::string, sdbus::Variant>;

// What D-Bus readers see; written on the main thread, read on the D-Bus thread.
struct Snapshot {
    std::string title, artist, album, artUrl;
    long long trackNumber = 0;
    // In microseconds; 0 means unknown, and metadata() then leaves the length out.
    long long lengthUs = 0;
    std::string playbackStatus = "Stopped";
    // Seconds at the moment `setAt` on the monotonic clock; positionUs() counts on from there.
    double elapsed = 0;
    double rate = 1;
    double volume = 1;
    double setAt = 0;
    bool hasInfo = false;
    bool canGoNext = false, canGoPrevious = false, canPlay = false, canPause = false,
         canSeek = false, canControl = true;
    bool operator==(const Snapshot&) const = default;
};

// Works byte by byte, so a space becomes %20 and a UTF-8 "ü" (bytes C3 BC) becomes %C3%BC. The
// slash stays, as it separates the parts of the path.
std::string percentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned matters: a negative char is not a valid argument for isalnum and would index
    // outside `hex`.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Goes by the signature bytes in the data itself. Each size check comes before the reads it
// covers, so short data is not read past its end; whatever matches nothing becomes "img".
const char* imageExtension(const foundation::Data& d) {
    if (d.size() > 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return "png";
    if (d.size() > 3 && d[0] == 0xFF && d[1] == 0xD8) return "jpg";
    if (d.size() > 12 && d[8] == 'W' && d[9] == 'E' && d[10] == 'B' && d[11] == 'P') return "webp";
    return "img";
}

}  // namespace

// Refreshes the publication when the observed player changes.
struct PlayerWatch : av::KeyValueObserver {
    std::function<void()> changed;
    // The key does not matter, because refresh() reads the whole state anew.
    void observeValueForKeyPath(std::string_view, const void*, const foundation::Value&) override {
        if (changed) changed();
    }
};

// setPlayer() adds and removes its observers over this one list, which keeps the two in step.
constexpr const char* kWatchedKeys[] = {"rate", "timeControlStatus", "currentItem", "volume"};

// Held by shared_ptr so that bus handlers and queued tasks can keep weak pointers and do nothing
// once the service is gone. Only the thread started in start() holds a strong one, until stop()
// joins it.
struct MprisService::Impl : std::enable_shared_from_this<MprisService::Impl> {
    Options options;
    std::string busName;  // the name taken (with an instance suffix when the plain one was taken)
    av::Player* player = nullptr;  // main thread only
    std::shared_ptr<PlayerWatch> watch;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IObject> object;
    std::thread thread;
    // An eventfd that ends the poll() in loop(); -1 before start() creates it and again after
    // stop().
    int wakeFd = -1;
    std::atomic<bool> running{false};

    // Guards `snapshot` and `busTasks`, the state that both threads touch.
    std::mutex mutex;
    Snapshot snapshot;
    std::deque<std::function<void()>> busTasks;  // run on the D-Bus thread
    // Tell the D-Bus thread whether a handler is set, so that it never has to touch the handlers
    // themselves, which belong to the main thread.
    std::atomic<bool> canRaise{false}, canQuit{false};
    std::function<void()> raiseHandler, quitHandler;  // main thread
    std::atomic<bool> canOpenUri{false};
    std::function<void(const std::string&)> openUriHandler;  // main thread

    foundation::NotificationCenter::ObserverToken infoToken, commandsToken, volumeToken;
    // The last cover written and the hash of its bytes; writeArtwork() uses them to skip equal
    // data and to remove the file once a newer one replaces it.
    std::string artworkPath;
    std::size_t artworkHash = 0;
    // Goes up by one for each new track and ends up in the track's object path.
    long long trackCounter = 0;

    // --- D-Bus thread ---
    void loop() {
        // Each round answers the waiting bus requests, runs the queued tasks and then sleeps until
        // the bus, its timeout or the eventfd wakes it.
        while (running.load()) {
            try {
                while (connection->processPendingRequest()) {
                }
            } catch (const sdbus::Error& e) {
                mprisServiceLog().error(std::string("D-Bus: ") + e.what());
            }
            runBusTasks();
            // Fetched after the tasks have run, since sending signals can change which events and
            // which timeout to wait for.
            const auto poll = connection->getEventLoopPollData();
            int timeoutMs = -1;
            // UINT64_MAX means no timeout, and -1 lets poll() wait without limit. Any other value
            // is a point in time on the monotonic clock in microseconds, while poll() wants
            // milliseconds from now. The added 1 rounds up: 2500 µs ahead gives 2 + 1 = 3 ms,
            // where 2 would wake too early. A time already past gives 0; testing for it first also
            // keeps the unsigned subtraction from wrapping.
            if (poll.timeout_usec != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs =
                    std::uint64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
                timeoutMs =
                    poll.timeout_usec > nowUs ? int((poll.timeout_usec - nowUs) / 1000) + 1 : 0;
            }
            pollfd fds[2] = {{poll.fd, poll.events, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, timeoutMs);
            // Reading sets the eventfd back to zero. Without it poll() would return at once from
            // now on and the loop would spin. Several writes before the read count as one wake-up.
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                (void)!::read(wakeFd, &v, sizeof v);
            }
        }
        // Runs what was queued just before the stop; the object still exists, as stop() resets it
        // only after joining this thread.
        runBusTasks();
    }

    // Takes the whole queue under the lock and runs it without, so a task may itself lock the
    // mutex or queue another task. One queued meanwhile waits for the next round.
    void runBusTasks() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex);
            tasks.swap(busTasks);
        }
        for (auto& t : tasks) {
            // Caught per task, so a bus error in one does not drop those behind it.
            try {
                t();
            } catch (const sdbus::Error& e) {
                mprisServiceLog().error(std::string("D-Bus: ") + e.what());
            }
        }
    }

    // The task is queued before the eventfd is written, so the woken loop finds it. Before start()
    // the write fails on the descriptor -1 and is ignored; the task then waits for the first round
    // of loop().
    void onBusThread(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            busTasks.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    // Returns a copy, so the caller works without the lock on values that belong together.
    Snapshot read() {
        std::lock_guard lock(mutex);
        return snapshot;
    }

    // The track id is present in either case, and the title even when empty; artist, album, cover
    // and length are left out when unknown.
    Metadata metadata() {
        const Snapshot s = read();
        Metadata m;
        if (!s.hasInfo) {
            m["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath(kNoTrack));
            return m;
        }
        // The number changes with each new track, so clients can tell two tracks apart by this
        // path.
        m["mpris:trackid"] =
            sdbus::Variant(sdbus::ObjectPath("/org/tunora/track/" + std::to_string(s.trackNumber)));
        m["xesam:title"] = sdbus::Variant(s.title);
        if (!s.artist.empty())
            m["xesam:artist"] = sdbus::Variant(std::vector<std::string>{s.artist});
        if (!s.album.empty()) m["xesam:album"] = sdbus::Variant(s.album);
        if (!s.artUrl.empty()) m["mpris:artUrl"] = sdbus::Variant(s.artUrl);
        // Cast because the length goes out as a 64-bit D-Bus integer, for which sdbus-c++ uses
        // std::int64_t; long long can be a different type.
        if (s.lengthUs > 0) m["mpris:length"] = sdbus::Variant(std::int64_t(s.lengthUs));
        return m;
    }

    // Worked out when asked, so no signals are needed while playback simply runs on. With 30 s
    // elapsed, rate 1.5 and 4 s since `setAt`, the result is 36 s, or 36000000. A known length
    // caps it, and it never goes below 0.
    std::int64_t positionUs() {
        const Snapshot s = read();
        double t = s.elapsed;
        if (s.playbackStatus == "Playing") {
            t += s.rate * (foundation::Clock::current().monotonic() - s.setAt);
        }
        if (s.lengthUs > 0) t = std::min(t, s.lengthUs / 1e6);
        return std::int64_t(std::max(0.0, t) * 1e6);
    }

    // A command from D-Bus, performed on the main run loop.
    void command(RemoteCommand& (RemoteCommandCenter::*which)(), RemoteCommandEvent event = {}) {
        foundation::dispatch::mainAsync([which, event] {
            auto& cmd = (RemoteCommandCenter::sharedCommandCenter().*which)();
            cmd.perform(event);
        });
    }

    // Prefers the skip command for the direction, as the app may give skips their own meaning. If
    // that one is disabled or has no target, the offset becomes an absolute position: 5 s elapsed
    // and an offset of -10 s give 0, not -5.
    void seekBy(std::int64_t offsetUs) {
        foundation::dispatch::mainAsync([offsetUs] {
            auto& center = RemoteCommandCenter::sharedCommandCenter();
            const double seconds = offsetUs / 1e6;
            RemoteCommandEvent event;
            auto& skip = seconds >= 0 ? center.skipForwardCommand() : center.skipBackwardCommand();
            if (skip.isEnabled() && skip.hasTargets()) {
                // The interval is always positive; the choice of command carries the direction.
                event.interval = std::abs(seconds);
                skip.perform(event);
                return;
            }
            event.positionTime =
                std::max(0.0, NowPlayingInfoCenter::defaultCenter().currentElapsedTime() + seconds);
            center.changePlaybackPositionCommand().perform(event);
        });
    }

    // The handlers run on the D-Bus thread. Impl owns the object and the object owns the handlers,
    // so they capture weak pointers: a strong one would keep Impl alive through itself.
    void registerInterfaces() {
        auto& o = *object;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto self = [weak] { return weak.lock(); };
        // Root interface.
        o.registerMethod("Raise").onInterface(kRootInterface).implementedAs([weak] {
            if (auto s = weak.lock()) {
                // The task locks again on its own, since the service or the handler may be gone by
                // the time the main thread gets to it.
                foundation::dispatch::mainAsync([weak] {
                    if (auto s2 = weak.lock(); s2 && s2->raiseHandler) s2->raiseHandler();
                });
            }
        });
        o.registerMethod("Quit").onInterface(kRootInterface).implementedAs([weak] {
            foundation::dispatch::mainAsync([weak] {
                if (auto s = weak.lock(); s && s->quitHandler) s->quitHandler();
            });
        });
        o.registerProperty("CanQuit").onInterface(kRootInterface).withGetter([weak] {
            auto s = weak.lock();
            return s && s->canQuit.load();
        });
        o.registerProperty("CanRaise").onInterface(kRootInterface).withGetter([weak] {
            auto s = weak.lock();
            return s && s->canRaise.load();
        });
        o.registerProperty("HasTrackList").onInterface(kRootInterface).withGetter([] {
            return false;
        });
        // Copied into the getters, which then need neither the Impl nor a lock.
        const std::string identity = options.identity;
        const std::string desktop = options.desktopEntry;
        o.registerProperty("Identity").onInterface(kRootInterface).withGetter([identity] {
            return identity;
        });
        o.registerProperty("DesktopEntry").onInterface(kRootInterface).withGetter([desktop] {
            return desktop;
        });
        o.registerProperty("SupportedUriSchemes").onInterface(kRootInterface).withGetter([] {
            return std::vector<std::string>{};
        });
        o.registerProperty("SupportedMimeTypes").onInterface(kRootInterface).withGetter([] {
            return std::vector<std::string>{};
        });

        // Player interface.
        using C = RemoteCommandCenter;
        // The playback methods only queue a command, so the reply does not wait for it to be
        // performed. A client learns of the effect through the property changes that refresh()
        // sends.
        o.registerMethod("Play").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::playCommand);
        });
        o.registerMethod("Pause").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::pauseCommand);
        });
        o.registerMethod("PlayPause").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::togglePlayPauseCommand);
        });
        o.registerMethod("Stop").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::stopCommand);
        });
        o.registerMethod("Next").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::nextTrackCommand);
        });
        o.registerMethod("Previous").onInterface(kPlayerInterface).implementedAs([weak] {
            if (auto s = weak.lock()) s->command(&C::previousTrackCommand);
        });
        o.registerMethod("Seek")
            .onInterface(kPlayerInterface)
            .withInputParamNames("Offset")
            .implementedAs([weak](std::int64_t offset) {
                if (auto s = weak.lock()) s->seekBy(offset);
            });
        o.registerMethod("SetPosition")
            .onInterface(kPlayerInterface)
            .withInputParamNames("TrackId", "Position")
            .implementedAs([weak](sdbus::ObjectPath, std::int64_t position) {
                auto s = weak.lock();
                // MPRIS wants a position outside the track ignored, so these cases return quietly
                // instead of raising an error. With an unknown length only the negative check
                // applies.
                if (!s || position < 0) return;
                const auto snap = s->read();
                if (snap.lengthUs > 0 && position > snap.lengthUs) return;
                RemoteCommandEvent e;
                e.positionTime = position / 1e6;
                s->command(&C::changePlaybackPositionCommand, e);
            });
        o.registerMethod("OpenUri")
            .onInterface(kPlayerInterface)
            .withInputParamNames("Uri")
            .implementedAs([weak](std::string uri) {
                auto s = weak.lock();
                // Refusals are thrown here, on the D-Bus thread, where they still become an error
                // reply to the caller. Once the work is queued for the main thread, the reply no
                // longer depends on it.
                if (!s || !s->canOpenUri.load()) {
                    throw sdbus::Error("org.freedesktop.DBus.Error.NotSupported", "Not supported");
                }
                if (uri.empty() || uri.size() > 8192) {
                    throw sdbus::Error("org.freedesktop.DBus.Error.InvalidArgs", "Refused URI");
                }
                foundation::trace::mark("mpris.open-uri");
                foundation::dispatch::mainAsync([weak, uri] {
                    if (auto s2 = weak.lock(); s2 && s2->openUriHandler) s2->openUriHandler(uri);
                });
            });
        // Only declared here; refresh() queues the task that sends it.
        o.registerSignal("Seeked")
            .onInterface(kPlayerInterface)
            .withParameters<std::int64_t>("Position");

        o.registerProperty("PlaybackStatus").onInterface(kPlayerInterface).withGetter([weak] {
            auto s = weak.lock();
            // The fallback covers a read that comes in while the service is going away; the
            // getters below do the same with their own defaults.
            return s ? s->read().playbackStatus : std::string("Stopped");
        });
        o.registerProperty("Rate")
            .onInterface(kPlayerInterface)
            .withGetter([weak] {
                auto s = weak.lock();
                return s ? s->read().rate : 1.0;
            })
            .withSetter([weak](const double& rate) {
                auto s = weak.lock();
                // Written as !(rate > 0) so that NaN is refused as well; `rate <= 0` would let it
                // through.
                if (!s || !(rate > 0)) return;
                RemoteCommandEvent e;
                e.playbackRate = static_cast<float>(rate);
                s->command(&C::changePlaybackRateCommand, e);
            });
        o.registerProperty("Metadata").onInterface(kPlayerInterface).withGetter([weak] {
            auto s = weak.lock();
            return s ? s->metadata() : Metadata{};
        });
        o.registerProperty("Volume")
            .onInterface(kPlayerInterface)
            .withGetter([weak] {
                auto s = weak.lock();
                return s ? s->read().volume : 1.0;
            })
            .withSetter([weak](const double& volume) {
                // NaN fails both comparisons in the clamp below and would reach the player
                // unchanged. Other values are brought into 0 to 1, so 1.7 becomes 1.
                if (std::isnan(volume)) return;
                const double v = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
                // Goes straight to the player, as opposed to the rate, which goes through a remote
                // command. Without a player the value is dropped.
                foundation::dispatch::mainAsync([weak, v] {
                    auto s = weak.lock();
                    if (s && s->player) s->player->setVolume(static_cast<float>(v));
                });
            });
        o.registerProperty("Position").onInterface(kPlayerInterface).withGetter([weak] {
            auto s = weak.lock();
            return s ? s->positionUs() : std::int64_t(0);
        });
        o.registerProperty("MinimumRate").onInterface(kPlayerInterface).withGetter([] {
            return 0.5;
        });
        o.registerProperty("MaximumRate").onInterface(kPlayerInterface).withGetter([] {
            return 2.0;
        });
        // Builds the getter for one yes-or-no field of the Snapshot from a pointer to that member.
        auto flag = [weak](bool Snapshot::*member) {
            return [weak, member] {
                auto s = weak.lock();
                return s ? s->read().*member : false;
            };
        };
        o.registerProperty("CanGoNext")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canGoNext));
        o.registerProperty("CanGoPrevious")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canGoPrevious));
        o.registerProperty("CanPlay")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canPlay));
        o.registerProperty("CanPause")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canPause));
        o.registerProperty("CanSeek")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canSeek));
        o.registerProperty("CanControl")
            .onInterface(kPlayerInterface)
            .withGetter(flag(&Snapshot::canControl));
        (void)self;
        // Nothing registered above is visible on the bus before this call.
        o.finishRegistration();
    }

    // --- main thread ---
    std::string writeArtwork(const foundation::Data& data) {
        // The hash of the bytes decides whether the cover is new. refresh() also runs for a mere
        // pause or volume change, and an equal cover is then not written again. The hash is part
        // of the file name too, so a new cover gets a new URL.
        const std::size_t hash = std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (hash == artworkHash && !artworkPath.empty()) return artworkPath;
        namespace fs = std::filesystem;
        const fs::path dir = options.artworkDirectory.empty()
                                 ? fs::path(foundation::paths::cachesDirectory()) / "artwork"
                                 : fs::path(options.artworkDirectory);
        std::error_code ec;
        // A failure is not handled here; it shows when the file cannot be written below.
        fs::create_directories(dir, ec);
        const fs::path file =
            dir / ("nowplaying-" + std::to_string(hash) + "." + imageExtension(data));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // The empty path makes refresh() publish no cover. The stored path and hash stay as they
        // were, so the next refresh tries again.
        if (!out) {
            mprisServiceLog().error("Cannot write artwork to " + file.string());
            return {};
        }
        out.close();
        // The old cover goes only after the new one is complete.
        if (!artworkPath.empty() && artworkPath != file.string()) fs::remove(artworkPath, ec);
        artworkPath = file.string();
        artworkHash = hash;
        return artworkPath;
    }

    // Main thread only. Builds the full state whatever the trigger was and sends signals just for
    // the differences, so an extra call with nothing changed stays silent.
    void refresh() {
        const auto& center = NowPlayingInfoCenter::defaultCenter();
        const auto& info = center.nowPlayingInfo();
        auto& commands = RemoteCommandCenter::sharedCommandCenter();
        // A command that is enabled but has no target would do nothing, so both are needed before
        // a client is told that it can use it.
        auto usable = [](const RemoteCommand& c) { return c.isEnabled() && c.hasTargets(); };

        Snapshot next;
        next.hasInfo = info.isDictionary() && !info.empty();
        next.title = info[MediaItemPropertyTitle].stringValue();
        next.artist = info[MediaItemPropertyArtist].stringValue();
        next.album = info[MediaItemPropertyAlbumTitle].stringValue();
        const auto& art = info[MediaItemPropertyArtwork];
        if (art.isData() && !art.data().empty()) {
            const std::string path = writeArtwork(art.data());
            if (!path.empty()) next.artUrl = "file://" + percentEncodePath(path);
        }
        // 9.0e12 s are 9.0e18 µs, just under the 64-bit limit of about 9.22e18; converting a
        // larger double would be undefined. A track of 215 s becomes 215000000.
        const auto& duration = info[MediaItemPropertyPlaybackDuration];
        // A duration from outside: beyond what microseconds in 64 bits hold, no length.
        if (duration.isNumber() && duration.doubleValue() > 0 && duration.doubleValue() < 9.0e12) {
            next.lengthUs = static_cast<long long>(duration.doubleValue() * 1e6);
        }
        if (player) {
            // The player's own state: the now-playing rate is not set for live radio, so it
            // cannot tell a paused station from a playing one. "Playing" only while sound
            // flows: while the player waits for data (loading, a stall, a source that went
            // away) the position stands still, so clients are told it is paused.
            if (player->rate() > 0 &&
                player->timeControlStatus() == av::Player::TimeControlStatus::Playing) {
                next.playbackStatus = "Playing";
            } else if (player->rate() > 0) {
                next.playbackStatus = "Paused";
            } else {
                // At rate 0 the item decides: one still loaded means paused, none means stopped.
                next.playbackStatus = player->currentItem() ? "Paused" : "Stopped";
            }
            next.volume = player->volume();
        } else {
            // Without a player, the state that the app itself declared is all there is to go by.
            switch (center.playbackState()) {
                case NowPlayingInfoCenter::PlaybackState::Playing:
                    next.playbackStatus = "Playing";
                    break;
                case NowPlayingInfoCenter::PlaybackState::Paused:
                case NowPlayingInfoCenter::PlaybackState::Interrupted:
                    next.playbackStatus = "Paused";
                    break;
                default:
                    next.playbackStatus = "Stopped";
                    break;
            }
        }
        // What is heard here: the device volume scales every player (the cast sender turns it
        // to 0 while a receiver plays), so a silenced stream does not claim full volume.
        next.volume *= av::SystemVolume::sharedInstance().volume();
        const auto& rate = info[NowPlayingInfoPropertyPlaybackRate];
        // MPRIS does not allow a rate of 0: a pause is told by PlaybackStatus alone, so 0 or a
        // missing rate is published as 1.
        next.rate = rate.isNumber() && rate.doubleValue() > 0 ? rate.doubleValue() : 1.0;
        next.elapsed = info[NowPlayingInfoPropertyElapsedPlaybackTime].doubleValue();
        next.setAt = foundation::Clock::current().monotonic();
        next.canGoNext = usable(commands.nextTrackCommand());
        next.canGoPrevious = usable(commands.previousTrackCommand());
        // A toggle command can do either, so it counts for both play and pause.
        next.canPlay = usable(commands.playCommand()) || usable(commands.togglePlayPauseCommand());
        next.canPause =
            usable(commands.pauseCommand()) || usable(commands.togglePlayPauseCommand());
        next.canSeek = next.lengthUs > 0 && (usable(commands.changePlaybackPositionCommand()) ||
                                             usable(commands.skipForwardCommand()));

        std::vector<std::string> changed;
        // -1 stands for "no jump"; a real target is never below 0 once it is sent.
        double jumpedTo = -1;
        {
            std::lock_guard lock(mutex);
            // A reference to the stored state, not a copy: all comparisons have to come before the
            // assignment at the end of this block.
            const Snapshot& prev = snapshot;
            // There is no track id in the info, so a track is recognised by title, artist and
            // album. Two in a row that agree in all three count as the same one.
            const bool newTrack = next.title != prev.title || next.artist != prev.artist ||
                                  next.album != prev.album || next.hasInfo != prev.hasInfo;
            next.trackNumber = newTrack ? ++trackCounter : prev.trackNumber;
            // A cover or length that arrives later updates the metadata but keeps the track
            // number.
            if (newTrack || next.artUrl != prev.artUrl || next.lengthUs != prev.lengthUs) {
                changed.push_back("Metadata");
            }
            if (next.playbackStatus != prev.playbackStatus) changed.push_back("PlaybackStatus");
            if (next.rate != prev.rate) changed.push_back("Rate");
            if (next.volume != prev.volume) changed.push_back("Volume");
            if (next.canGoNext != prev.canGoNext) changed.push_back("CanGoNext");
            if (next.canGoPrevious != prev.canGoPrevious) changed.push_back("CanGoPrevious");
            if (next.canPlay != prev.canPlay) changed.push_back("CanPlay");
            if (next.canPause != prev.canPause) changed.push_back("CanPause");
            if (next.canSeek != prev.canSeek) changed.push_back("CanSeek");
            // A position that does not follow from the last one is a seek.
            double expected = prev.elapsed;
            if (prev.playbackStatus == "Playing") expected += prev.rate * (next.setAt - prev.setAt);
            // Example: 30 s elapsed, playing at rate 1, and 5 s later 35 s are expected. A
            // reported 36 s is within the 2 s of tolerance, while 90 s is a jump. A new track is
            // left out, since its new metadata already implies a new position.
            if (!newTrack && next.lengthUs > 0 && std::abs(next.elapsed - expected) > 2.0) {
                jumpedTo = next.elapsed;
            }
            snapshot = next;
        }
        // The position alone is never listed as changed: clients count on from the last value and
        // need to hear only of jumps.
        if (changed.empty() && jumpedTo < 0) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The new Snapshot is already stored, so getters asked because of the signal answer with
        // the new values.
        onBusThread([weak, changed, jumpedTo] {
            auto s = weak.lock();
            // The object is missing when the service has been stopped since the task was queued.
            if (!s || !s->object) return;
            if (!changed.empty()) s->object->emitPropertiesChangedSignal(kPlayerInterface, changed);
            if (jumpedTo >= 0) {
                s->object->emitSignal("Seeked")
                    .onInterface(kPlayerInterface)
                    .withArguments(std::int64_t(jumpedTo * 1e6));
            }
        });
    }
};

MprisService::MprisService(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
}

MprisService::~MprisService() { stop(); }

// Does nothing when already running. On a bus error the object and connection are dropped again
// and `running` stays false, so a later call can try afresh.
foundation::Status MprisService::start() {
    if (impl_->running.load()) return foundation::okStatus();
    try {
        impl_->connection =
            impl_->options.busAddress.empty()
                ? sdbus::createSessionBusConnection()
                : sdbus::createSessionBusConnectionWithAddress(impl_->options.busAddress);
        impl_->busName = impl_->options.busName;
        try {
            impl_->connection->requestName(impl_->busName);
        } catch (const sdbus::Error&) {
            // Another instance holds the name: the MPRIS convention for a second one.
            impl_->busName = impl_->options.busName + ".instance" + std::to_string(::getpid());
            // If this name cannot be had either, the error goes to the outer catch and start()
            // fails.
            impl_->connection->requestName(impl_->busName);
        }
        impl_->object = sdbus::createObject(*impl_->connection, kObjectPath);
        impl_->registerInterfaces();
    } catch (const sdbus::Error& e) {
        impl_->object.reset();
        impl_->connection.reset();
        mprisServiceLog().error(std::string("MPRIS unavailable: ") + e.what());
        return foundation::Error{"DBus", -1, e.getMessage()};
    }
    // Has to exist before the thread that polls it. Non-blocking, so that neither the read in
    // loop() nor a write can hold up its thread.
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::weak_ptr<Impl> weak = impl_;
    auto& nc = foundation::NotificationCenter::defaultCenter();
    auto refresh = [weak](const foundation::Notification&) {
        if (auto s = weak.lock()) s->refresh();
    };
    // Delivery on the main queue keeps refresh() on the main thread, where it uses the player and
    // the artwork fields without a lock.
    impl_->infoToken = nc.addObserver(NowPlayingInfoCenter::DidChangeNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::MainQueue, refresh);
    impl_->commandsToken =
        nc.addObserver(RemoteCommandCenter::CommandsDidChangeNotification, nullptr,
                       foundation::NotificationCenter::Delivery::MainQueue, refresh);
    impl_->volumeToken = nc.addObserver(av::SystemVolume::DidChangeNotification, nullptr,
                                        foundation::NotificationCenter::Delivery::MainQueue, refresh);
    // Fills the Snapshot before the thread starts answering, so the first reader does not get the
    // defaults.
    impl_->refresh();
    // Set before the thread is created; otherwise loop() could find it false and end at once.
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_] { impl->loop(); });
    return foundation::okStatus();
}

// The exchange lets only one call through, so the destructor may call this again after an explicit
// stop, or without any start.
void MprisService::stop() {
    if (!impl_->running.exchange(false)) return;
    // Wakes the thread from poll(), which may be waiting without limit; the join below would
    // otherwise hang until the next bus event.
    const std::uint64_t one = 1;
    (void)!::write(impl_->wakeFd, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
    auto& nc = foundation::NotificationCenter::defaultCenter();
    nc.removeObserver(impl_->infoToken);
    nc.removeObserver(impl_->commandsToken);
    nc.removeObserver(impl_->volumeToken);
    // Only after the join, since the thread uses both. The object goes before the connection it is
    // registered on.
    impl_->object.reset();
    try {
        // An error can be ignored, because closing the connection gives up the name as well.
        impl_->connection->releaseName(impl_->busName);
    } catch (const sdbus::Error&) {
    }
    impl_->connection.reset();
    ::close(impl_->wakeFd);
    impl_->wakeFd = -1;
}

bool MprisService::isRunning() const { return impl_->running.load(); }

// Empty before the first start(); stop() leaves the last name in place.
const std::string& MprisService::busName() const { return impl_->busName; }

// Main thread only. The player is not owned, and the next call still uses the old pointer to
// remove the observers. Pass nullptr before the current player is destroyed.
void MprisService::setPlayer(av::Player* player) {
    if (impl_->player && impl_->watch) {
        for (const char* key : kWatchedKeys) impl_->player->removeObserver(impl_->watch.get(), key);
    }
    impl_->player = player;
    if (player) {
        // Made once and reused for later players; the weak pointer keeps the watch from holding
        // the Impl that owns it.
        if (!impl_->watch) {
            impl_->watch = std::make_shared<PlayerWatch>();
            std::weak_ptr<Impl> weak = impl_;
            impl_->watch->changed = [weak] {
                if (auto s = weak.lock()) s->refresh();
            };
        }
        for (const char* key : kWatchedKeys) player->addObserver(impl_->watch, key);
    }
    // Publishes the new player's state at once, since none of its watched keys need have changed.
    impl_->refresh();
}

// An empty handler turns CanRaise off; Raise then still succeeds but does nothing.
void MprisService::setRaiseHandler(std::function<void()> handler) {
    impl_->canRaise = static_cast<bool>(handler);
    impl_->raiseHandler = std::move(handler);
}

// Without a handler OpenUri answers with a NotSupported error, unlike Raise and Quit, which stay
// silent.
void MprisService::setOpenUriHandler(std::function<void(const std::string&)> handler) {
    impl_->canOpenUri = static_cast<bool>(handler);
    impl_->openUriHandler = std::move(handler);
}

// Works as for Raise: CanQuit follows from whether a handler is set, and the handler itself runs
// on the main thread.
void MprisService::setQuitHandler(std::function<void()> handler) {
    impl_->canQuit = static_cast<bool>(handler);
    impl_->quitHandler = std::move(handler);
}

}  // namespace media
