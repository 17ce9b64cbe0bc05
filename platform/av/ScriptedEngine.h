#pragma once
// A playback engine for tests: while one is installed, items attached to a Player are
// played by it instead of GStreamer. Everything it reports (item status, buffer flags,
// the player's time-control status and reasons for waiting, errors, end of item, timed
// metadata, seek completions) arrives on the main run loop's clock, so a virtual clock
// drives a whole failure ladder without real time.
//
// An item runs the script registered for its URL (times in seconds after the item was
// attached to a player); a URL without a script becomes ready after prepareDelay() and
// then plays for ever. Tests may also act on the latest item of a URL at once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "av/MetadataItem.h"
#include "av/PlayerItem.h"

namespace av {

class ScriptedEngine : public std::enable_shared_from_this<ScriptedEngine> {
public:
    struct Step {
        enum class Kind {
            Ready,     // loaded: status ready to play, buffer likely to keep up
            Stall,     // the sink ran dry: waiting to minimise stalls, buffer empty
            Refill,    // the cushion is back: playing again
            Fail,      // an error with `code` (see fail())
            End,       // the item played to its end
            Metadata,  // timed metadata `metadata`
            Duration,  // the item's duration becomes `seconds` and it can seek
        };
        double at = 0;
        Kind kind = Kind::Ready;
        long long code = 0;
        double seconds = 0;
        std::vector<MetadataItem> metadata;
    };

    // Installs an engine for items attached from now on; nullptr goes back to GStreamer.
    static void install(std::shared_ptr<ScriptedEngine> engine);
    static std::shared_ptr<ScriptedEngine> installed();

    ScriptedEngine();
    ~ScriptedEngine();
    ScriptedEngine(const ScriptedEngine&) = delete;
    ScriptedEngine& operator=(const ScriptedEngine&) = delete;

    // The script of items whose asset URL (absolute string) is `url`; replaces an earlier one.
    void setScript(std::string url, std::vector<Step> steps);
    // Loading time of URLs without a script (default 0.3 s).
    void setPrepareDelay(double seconds) { prepareDelay_ = seconds; }
    double prepareDelay() const { return prepareDelay_; }
    // Time a seek takes before its completion runs (default 0.1 s).
    void setSeekDelay(double seconds) { seekDelay_ = seconds; }
    double seekDelay() const { return seekDelay_; }

    // Act at once on the latest attached item of `url`; false when there is none.
    bool becomeReady(std::string_view url);
    bool stall(std::string_view url);
    bool refill(std::string_view url);
    // Before the item became ready: its status becomes failed with the code's error. After
    // that: a network or source code ends the run with the failed-to-play-to-end
    // notification; the media pipeline's own code (-16830) fails the item (see PlayerItem).
    bool fail(std::string_view url, long long code);
    bool end(std::string_view url);
    bool deliverMetadata(std::string_view url, std::vector<MetadataItem> items);

    // URLs in the order their items were attached (retries show up as repeats).
    const std::vector<std::string>& attachedURLs() const { return attached_; }
    // Whether the latest item of `url` is attached and its pipeline is playing.
    bool isRunning(std::string_view url) const;

    struct Run;
    // Internal: called by PlayerItem.
    void attach(const std::shared_ptr<PlayerItem::Impl>& item);
    void detach(const PlayerItem::Impl* item);
    void setPlaying(PlayerItem::Impl* item, bool playing);
    double position(const PlayerItem::Impl* item) const;
    void seek(PlayerItem::Impl* item, double seconds);

private:
    std::shared_ptr<Run> runFor(std::string_view url) const;
    std::shared_ptr<Run> runOf(const PlayerItem::Impl* item) const;
    void perform(const std::shared_ptr<Run>& run, const Step& step);

    double prepareDelay_ = 0.3;
    double seekDelay_ = 0.1;
    std::vector<std::pair<std::string, std::vector<Step>>> scripts_;
    std::vector<std::shared_ptr<Run>> runs_;
    std::vector<std::string> attached_;
};

}  // namespace av
