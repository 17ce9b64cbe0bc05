#pragma once
// The item's state and its GStreamer pipeline (playbin). Shared by Player and PlayerItem.
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "av/PlayerItem.h"
#include "av/detail/ObserverList.h"
#include "foundation/URL.h"

namespace av {
class PlayerItemMetadataOutput;
class ScriptedEngine;
class MetadataItem;
}  // namespace av
namespace foundation {
class Timer;
}

namespace av::detail {

// What the item tells the player that plays it.
class ItemHost {
public:
    virtual ~ItemHost() = default;
    // Status, buffering, pipeline state or a seek changed.
    virtual void itemStateChanged() = 0;
    // The item reached its end (played to the end, or failed on the way).
    virtual void itemStopped() = 0;
    // The listener wants sound now (the player's rate is above 0).
    virtual bool wantsToPlay() const = 0;
};

// Tags parsed on GStreamer's threads and handed to the main loop coalesced: only the latest
// value of each key waits, identical values are dropped here, so a stream that sends a
// title block every few bytes costs one pending entry, not a queue of messages.
class TagFeed;

// A pipeline's first start, taken on GStreamer's threads: once the player wants sound, the
// pipeline has prerolled and (when the player waits for it) its buffer has filled, the pipeline
// is set to playing from a GStreamer thread as soon as its bus tells so, instead of after the
// main loop has seen the preroll (which waits behind whatever else the loop has queued). Later
// starts (after a pause or a stall) and every pause stay the main loop's.
class EarlyStart : public std::enable_shared_from_this<EarlyStart> {
public:
    // Main thread: whether the player wants sound as soon as the pipeline is ready. A start
    // already taken is paused again (to `target`, what the main loop last asked for) when
    // the wish ends before the main loop has taken the pipeline over.
    void setWanted(GstElement* pipeline, bool wanted, bool waitForBuffer, GstState target);
    // Main thread: the state the main loop asks for. From then on the main loop is in charge.
    void setState(GstElement* pipeline, GstState state);
    // Main thread: the pipeline goes away; a start on its way does nothing.
    void stop();
    // Bus (any thread): the messages that tell the pipeline is ready.
    void sawMessage(GstElement* pipeline, GstMessage* message);

private:
    // Caller holds mutex_. Hands the start to a GStreamer thread once everything is there.
    void startIfReady(GstElement* pipeline);
    static void start(GstElement* pipeline, gpointer data);

    std::mutex mutex_;  // the flags below; never held while a state changes
    bool wanted_ = false;
    bool waitForBuffer_ = true;
    bool prerolled_ = false;
    bool filling_ = false;  // buffering below 100 % before the first full buffer
    bool bufferedOnce_ = false;
    bool taken_ = false;  // the start was handed over (once per pipeline)
    // Orders the state changes of the early start and of the main loop: held around each.
    std::mutex stateMutex_;
    bool playedAhead_ = false;  // playing by the early start; the main loop has not set a state
};

}  // namespace av::detail

namespace av {

struct PlayerItem::Impl : std::enable_shared_from_this<PlayerItem::Impl> {
    explicit Impl(PlayerItem* owner, std::shared_ptr<URLAsset> asset);
    ~Impl();

    // --- observable state ---
    PlayerItem* owner;
    std::shared_ptr<URLAsset> asset;
    PlayerItem::Status status = PlayerItem::Status::Unknown;
    std::optional<foundation::Error> error;
    bool bufferEmpty = true;
    bool likelyToKeepUp = false;
    bool bufferFull = false;
    std::vector<std::shared_ptr<PlayerItemMetadataOutput>> outputs;
    detail::ObserverList observers;

    // --- pipeline ---
    std::weak_ptr<detail::ItemHost> host;
    GstElement* pipeline = nullptr;
    // Set when a scripted engine plays the item instead of GStreamer (tests).
    std::shared_ptr<ScriptedEngine> scripted;
    bool scriptedRunning = false;  // the scripted "pipeline" exists
    bool resolving = false;
    bool prerolled = false;
    bool seekable = false;
    bool ended = false;
    bool everPlayed = false;
    double duration;
    int bufferingPercent = 100;
    bool buffering = false;
    bool bufferedOnce = false;
    std::shared_ptr<std::atomic<bool>> icy;
    std::shared_ptr<detail::TagFeed> tags;           // of the pipeline that runs
    std::shared_ptr<detail::EarlyStart> earlyStart;  // of the pipeline that runs
    bool startWanted = false;
    bool startWaitsForBuffer = true;
    double lastTagDelivery = -1;  // monotonic seconds
    GstState currentState = GST_STATE_NULL;
    GstState targetState = GST_STATE_PAUSED;
    double volume = 1.0;
    std::shared_ptr<void> systemVolumeToken;  // applies system volume changes
    double rate = 1.0;                        // wanted
    double appliedRate = 1.0;                 // in the pipeline's segment
    double lastPosition = 0;
    // Seeks: one waits for preroll, one runs in the pipeline.
    std::optional<double> pendingSeek;
    std::function<void(bool)> pendingCompletion;
    bool seekInFlight = false;
    double seekTarget = 0;
    std::function<void(bool)> inFlightCompletion;
    // Stall watch once started: the sink ran dry when the position stood still while
    // the pipeline played; the item then refills a cushion before it plays again.
    GstElement* outputBin = nullptr;      // the bin holding the audio sink (a ref)
    GstElement* downloadQueue = nullptr;  // queue2 of a plain HTTP stream (a ref)
    std::shared_ptr<foundation::Timer> stallWatch;
    double watchPosition = -1;
    double watchSince = 0;  // since when the position stands (or stood, estimated) still
    double watchTime = 0;   // when watchPosition was read
    bool dry = false;       // stalled after the start: waiting for the cushion
    double drySince = 0;
    // The source's connection ended (the server closed it); a live run that is meant to
    // play ends with connection lost once the audio before it has played out.
    bool sourceEnded = false;
    bool adaptive = false;  // an adaptive stream (HLS, DASH): its sources come and go

    void attach(std::weak_ptr<detail::ItemHost> host, const std::string& sink, GstState target);
    void detach();
    // Moves the output to another sink, at once when the pipeline runs.
    void setSink(const std::string& sink);
    const std::string& sink() const;
    bool isAttached() const { return !host.expired() && (pipeline || resolving); }
    bool isLive() const;
    void setTargetState(GstState state);
    // Whether the player wants sound from the moment the pipeline is ready (see EarlyStart).
    void setStartWanted(bool wanted, bool waitForBuffer);
    void seek(double seconds, std::function<void(bool)> completion);
    void setRate(double rate);
    void setVolume(double volume);
    double position();
    void handleMessageFromBus(GstMessage* message);

    // --- engine events (from the GStreamer bus or a scripted engine) ---
    void onError(long long code);
    void onError(const foundation::Error& error);
    void onEndOfStream();
    void onBuffering(int percent);
    void onAsyncDone();
    void onStateChanged(GstState newState);
    void onMetadata(std::vector<MetadataItem> items);
    // The sink ran dry after the start (stall) / the cushion is back.
    void onSinkDry();
    void onRefilled();
    // The HTTP source of the pipeline sent its end (connection closed by the server).
    void onSourceEnded();
    // Coalesced tags of the running pipeline are due on the main loop.
    void deliverTags();

private:
    std::string sink_;
    void buildPipeline(const foundation::URL& url);
    void handleMessage(GstMessage* message);
    void onPrerolled();
    void startSeek(double seconds, std::function<void(bool)> completion);
    void applyRateIfNeeded();
    void fail(const foundation::Error& error);
    void stopWithError(const foundation::Error& error);
    void setStatus(PlayerItem::Status status);
    void setBuffer(bool empty, bool likely, bool full);
    void checkSourceEnded();
    bool hostWantsToPlay() const;
    long long streamBitrate() const;
    void queryDuration();
    void tearDown();
    void notifyHost();
    void updateStallWatch();
    void armStallWatch(double delay);
    // Returns when to look again.
    double checkStall();
    bool pipelineLive() const;
};

}  // namespace av
