/*
 * Takes a station or episode choice to sound on one audio engine and keeps the published state
 * (stream status, now-playing information, saved configuration) in step with it. A switch runs
 * through switchTo, fetchAndPlay and prepare, which attaches an item; after the pre-roll gate,
 * playNow seeks and the seek's completion starts the engine. Engine reports return through the
 * Observer to onKeyValueChange, which confirms sound or enters failureLadder, whose retries lead
 * back into switchTo. Two counters guard the asynchronous steps: generation_ tells a replaced
 * preparation from the current one, playRequest_ a superseded play command. The static methods
 * forward to one shared instance.
 */
#include "playback/Player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "av/AudioSession.h"
#include "av/KeyValueObserver.h"
#include "av/MediaError.h"
#include "av/MetadataItem.h"
#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/PlayerItemMetadataOutput.h"
#include "av/TimedMetadataGroup.h"
#include "av/URLAsset.h"
#include "backend/NetworkMonitor.h"
#include "backend/Playlog.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationQueue.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "foundation/StringFormat.h"
#include "foundation/StringUtils.h"
#include "foundation/Trace.h"
#include "foundation/URL.h"
#include "foundation/UUID.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAdsAudio.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"
#include "playback/NowPlayingArtwork.h"
#include "playback/PrerollManager.h"
#include "services/AdViewController.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "toolkit/Formatter.h"
#include "toolkit/TNRDeviceModel.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/Pasteboard.h"
#include "ui/PopupBarController.h"

namespace tunora {
namespace fs = std::filesystem;
using foundation::Value;

namespace {
// Guards the pointer below, not the player's own members: sharedInstance gives out its reference
// after the lock is released.
std::mutex gPlayerMutex;
std::shared_ptr<Player> gPlayerInstance;

const foundation::Logger& playerLog() {
    static const foundation::Logger l("de.tunora.tunora", "Player");
    return l;
}

std::string playerFmt(std::string_view text, const std::vector<Value>& args) {
    return foundation::stringWithFormat(text, args);
}

foundation::UserDefaults& playerDefaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

// A missing key or a value of another type becomes nullopt; an empty string stays a string, so
// callers that need content test for that themselves.
std::optional<std::string> optionalString(const Value& v) {
    if (v.isString()) return v.string();
    return std::nullopt;
}

// Stream URLs the engine may open: http and https only.
bool isStreamScheme(const std::string& url) {
    auto parsed = foundation::URL::fromString(url);
    if (!parsed) return false;
    const std::string scheme = foundation::StringUtils::lowercase(parsed->scheme());
    return scheme == "http" || scheme == "https";
}

// saneSpeed clamps to this range, and changeToNextPlaybackRate starts again at the lower end once
// the upper one is reached.
constexpr float kMinSpeed = 0.5f, kMaxSpeed = 2.0f;

// Codes after which a playlist URL is not retried as it is: authentication required,
// resource unavailable, unsupported URL, no permission to read, file does not exist.
bool isPermanentCode(long long code) {
    return code == -1013 || code == -1008 || code == -1002 || code == -1102 || code == -1100;
}
// For a radio that is not yet among the blocking ones, failureLadder reads this code as a refused
// user agent and tries the neutral one.
constexpr long long kConnectionLost = -1005;
// failureLadder builds a new engine on this code before it goes on to any retry.
constexpr long long kMediaServicesReset = -11819;

bool isPlaylistURL(const std::string& url) {
    for (const char* ext : {".m3u", ".m3u8", ".pls"})
        if (foundation::StringUtils::hasSuffix(url, ext)) return true;
    return false;
}

bool playerOnTestDevice() { return TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice(); }

// A status sentence: logged, and spoken on test devices that asked for play feedback.
void playerSays(std::string_view sentence) {
    playerLog().info(sentence);
    TNRAnalyticsHelper::sharedInstance().speak(sentence, true, Player::PlayFeedbackKey);
}

// What a retry of the ladder is about to do, shown on test devices only: at the bottom,
// for 15 s, beside whatever toast is up, with a tinted symbol.
void showRetryToastOnTestDevice(const std::string& text, const char* title, const char* symbol,
                                ui::Color tint) {
    if (!playerOnTestDevice()) return;
    std::shared_ptr<ui::Image> image;
    // As a template the symbol takes the tint instead of its own colours. A symbol that is not
    // found leaves the toast without an image.
    if (auto glyph = ui::Image::systemImageNamed(symbol))
        image = UIImageRadio::imageWithColor(
            *glyph->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate), tint);
    TNRAppDelegate::sharedInstance().showToast(text, 15, title, std::move(image), false, 1);
}

constexpr ui::Color kRetryBlue(0, 0, 1), kRetryRed(1, 0, 0);

// The full-screen player on screen is collapsed and, once closed, opened again, so that it
// shows what the play command starts.
void reopenFullscreenPlayer() {
    auto& app = TNRAppDelegate::sharedInstance();
    if (!app.fullscreenPlayerVisible()) return;
    auto tabs = app.tabBarController();
    if (!tabs) return;
    // The popup finishes closing later, and the callback must not keep the tab bar alive until
    // then; if it has gone meanwhile, nothing is opened.
    std::weak_ptr<TabBarController> weak = tabs;
    tabs->popupBarController().closePopup(true, [weak] {
        if (auto t = weak.lock()) t->popupBarController().openPopup(true);
    });
}

// nullptr for a value that is no data, for empty data and for an image that does not decode; the
// failure toast takes its logo from here.
std::shared_ptr<ui::Image> imageOfData(const Value& data) {
    if (!data.isData() || data.data().empty()) return nullptr;
    auto image = ui::Image::decode(data.data());
    return image.ok() ? image.value() : nullptr;
}
}  // namespace

// While sound comes, the last-streaming date is kept in memory each second and written at
// most every kStreamingDateWriteInterval: a write a second kept the defaults file and its
// observers busy for as long as a station played. Whoever reads the date takes the newest
// (writePendingStreamingDate), and so does the process's end.
namespace {

// Seconds on the monotonic clock. With one tick a second, about one date in thirty reaches the
// defaults.
constexpr double kStreamingDateWriteInterval = 30;

struct StreamingDate {
    // Guards the fields below. It is not recursive, so a function that locks it must release it
    // before calling another one that does.
    std::mutex mutex;
    std::optional<foundation::Date> pending;  // newer than what the defaults hold
    Value written;                            // what was written last
    // So far in the past that the first date seen is at least one interval away and is written at
    // once.
    double writtenAt = -1e300;                // monotonic
};

StreamingDate& streamingDate() {
    static auto* d = new StreamingDate;  // never destroyed: the shutdown step reaches it
    return *d;
}

// Brings the defaults up to the newest date kept in memory. Code that is about to read or copy the
// stored date calls this first.
void writePendingStreamingDate() {
    auto& d = streamingDate();
    std::lock_guard lock(d.mutex);
    if (!d.pending) return;
    const Value date(*d.pending);
    // Cleared before the comparison below, so that a date which loses against another writer is
    // dropped for good and not offered again at the next call.
    d.pending.reset();
    // Another writer (a reset, a restored date) wins over a date kept back.
    if (playerDefaults().objectForKey(Player::LastStreamingDateKey) != d.written) return;
    playerDefaults().setObject(date, Player::LastStreamingDateKey);
    // Has to match the defaults from here on: the comparisons here and in noteStreaming recognise
    // another writer by a difference from this value.
    d.written = date;
}

// Writes the date at once and starts a new interval; noteStreaming decides when that is due.
void writeStreamingDate(const foundation::Date& date) {
    auto& d = streamingDate();
    // The shutdown step is added once per process, with the first date written. Without it, a date
    // still held in memory at the end would be lost, up to one interval of streaming.
    static std::once_flag atEnd;
    std::call_once(atEnd, [] {
        foundation::Shutdown::addStep(foundation::Shutdown::Clients, "last streaming date",
                                      [] { writePendingStreamingDate(); });
    });
    std::lock_guard lock(d.mutex);
    // What was kept back is older than the date written here; left in place, a later flush would
    // put the older one over it.
    d.pending.reset();
    d.written = Value(date);
    d.writtenAt = foundation::Clock::current().monotonic();
    playerDefaults().setObject(d.written, Player::LastStreamingDateKey);
}

}  // namespace

// Stands between the player and whatever calls back into it: engine, items, notification centre,
// timers. They hold this object, shared or weak, and the player is reached through owner, which
// the player's destructor clears, so a late callback ends here instead of in a destroyed player.
struct Player::Observer : av::KeyValueObserver, av::PlayerItemMetadataOutputPushDelegate {
    Player* owner = nullptr;
    std::vector<foundation::NotificationCenter::ObserverToken> tokens;
    void observeValueForKeyPath(std::string_view keyPath, const void* object,
                                const Value& newValue) override {
        if (owner) owner->onKeyValueChange(keyPath, object, newValue);
    }
    // Only the first item of the first group is looked at.
    void metadataOutputDidOutputTimedMetadataGroups(
        av::PlayerItemMetadataOutput&, const std::vector<av::TimedMetadataGroup>& groups) override {
        if (!owner || groups.empty() || groups.front().items().empty()) return;
        owner->parseMetadata(groups.front().items().front());
    }
};

// Builds the player at first use. The constructor runs while gPlayerMutex is held, so nothing it
// calls directly may come back to sharedInstance; the remote command handlers it registers do so
// later, when they are invoked.
Player& Player::sharedInstance() {
    std::lock_guard<std::mutex> lock(gPlayerMutex);
    if (!gPlayerInstance) gPlayerInstance = std::make_shared<Player>();
    return *gPlayerInstance;
}

// A null pointer makes the next sharedInstance build a new player. References handed out earlier
// hold only as long as someone else still owns the old instance.
void Player::setSharedInstanceForTesting(std::shared_ptr<Player> instance) {
    std::lock_guard<std::mutex> lock(gPlayerMutex);
    gPlayerInstance = std::move(instance);
}

void Player::registerDefaultPreferences() {
    playerDefaults().registerDefaults(Value::dictionary({{PlaybackSpeedKey, 1.0}}));
}

// Registers for notifications and remote commands but builds no engine; that waits for the first
// avPlayer call. The owner is set first, so that a callback finds the player from the moment
// anything is registered.
Player::Player()
    : metadataOutput_(std::make_shared<av::PlayerItemMetadataOutput>()),
      observer_(std::make_shared<Observer>()) {
    observer_->owner = this;
    metadataOutput_->setDelegate(observer_);
    listenToRemoteCommandCenter();
    loadSpeed();
    auto& center = foundation::NotificationCenter::defaultCenter();
    using Delivery = foundation::NotificationCenter::Delivery;
    // The handlers hold the observer weakly and do not capture this: a notification already queued
    // for the main queue when the player goes finds no owner and does nothing.
    observer_->tokens.push_back(center.addObserver(
        av::PlayerItem::DidPlayToEndTimeNotification, nullptr, Delivery::MainQueue,
        [o = std::weak_ptr<Observer>(observer_)](const foundation::Notification& n) {
            if (auto s = o.lock(); s && s->owner) s->owner->onItemEnd(n);
        }));
    observer_->tokens.push_back(center.addObserver(
        av::PlayerItem::FailedToPlayToEndTimeNotification, nullptr, Delivery::MainQueue,
        [o = std::weak_ptr<Observer>(observer_)](const foundation::Notification& n) {
            if (auto s = o.lock(); s && s->owner) s->owner->onItemFailedToEnd(n);
        }));
    observer_->tokens.push_back(center.addObserver(
        av::AudioSession::InterruptionNotification, nullptr, Delivery::MainQueue,
        [o = std::weak_ptr<Observer>(observer_)](const foundation::Notification& n) {
            if (auto s = o.lock(); s && s->owner) s->owner->onInterruption(n);
        }));
    observer_->tokens.push_back(center.addObserver(
        av::AudioSession::RouteChangeNotification, nullptr, Delivery::MainQueue,
        [o = std::weak_ptr<Observer>(observer_)](const foundation::Notification& n) {
            if (auto s = o.lock(); s && s->owner) s->owner->onRouteChange(n);
        }));
    // The store saved the playing station's logo: the lock screen takes it.
    observer_->tokens.push_back(center.addObserver(
        PlayerNotification::NowPlayingImage, nullptr, Delivery::MainQueue,
        [o = std::weak_ptr<Observer>(observer_)](const foundation::Notification&) {
            if (auto s = o.lock(); s && s->owner) s->owner->pushNowPlaying();
        }));
}

// Whoever watches the engine is told first, while the engine still exists, so that the plain
// pointer it was given can be dropped in time. The observer is then taken off everything that
// could call it.
Player::~Player() {
    if (engineObserver_) engineObserver_(nullptr);
    if (avPlayer_)
        foundation::NotificationCenter::defaultCenter().post(PlayerNotification::EngineChanged);
    // From here on, callbacks that are already under way find no owner.
    observer_->owner = nullptr;
    for (auto& t : observer_->tokens)
        foundation::NotificationCenter::defaultCenter().removeObserver(t);
    // Both remove functions work through avPlayer_ and its current item, so they have to run
    // before the member is destroyed.
    if (avPlayer_) {
        removePeriodicTimeObserver();
        removeObserverFromCurrentItem();
        avPlayer_->removeObserver(observer_.get(), "rate");
        avPlayer_->removeObserver(observer_.get(), "timeControlStatus");
    }
}

// Creates the engine when there is none. Code that must not bring one into being, such as pause,
// stop and the readers, tests avPlayer_ instead.
av::Player& Player::avPlayer() {
    if (!avPlayer_) resetInternalPlayer();
    return *avPlayer_;
}

// Replaces the engine, or makes the first one. The new engine has no item, so a prepare has to
// follow before anything can sound; the ladder and onItemEnd come here with itemDied_ set, which
// makes that prepare build a new item. The removals come first because they act on the engine
// still held in avPlayer_.
void Player::resetInternalPlayer() {
    std::optional<float> volume;
    if (avPlayer_) {
        volume = avPlayer_->volume();
        removePeriodicTimeObserver();
        removeObserverFromCurrentItem();
        avPlayer_->removeObserver(observer_.get(), "rate");
        avPlayer_->removeObserver(observer_.get(), "timeControlStatus");
        avPlayer_->pause();
        ++generation_;  // late completions of the old engine start nothing
        // The old engine may be the one reporting right now: it goes in the next turn.
        std::shared_ptr<av::Player> old(avPlayer_.release());
        foundation::dispatch::mainAsync([old] {});
    }
    avPlayer_ = std::make_unique<av::Player>();
    avPlayer_->addObserver(observer_, "rate");
    avPlayer_->addObserver(observer_, "timeControlStatus");
    avPlayer_->setAllowsExternalPlayback(false);
    // The listener's volume stays with the player, not with one engine.
    if (volume) avPlayer_->setVolume(*volume);
    // The observer gets a plain pointer that is good until its next call, which comes with the
    // next engine or with nullptr from the destructor.
    if (engineObserver_) engineObserver_(avPlayer_.get());
    foundation::NotificationCenter::defaultCenter().post(PlayerNotification::EngineChanged,
                                                         avPlayer_.get());
}

// Calls the observer at once with the current engine, building one if needed, so that it does not
// have to wait for the next reset. An empty function ends the observation.
void Player::setEngineObserver(std::function<void(av::Player*)> observer) {
    engineObserver_ = std::move(observer);
    if (engineObserver_) engineObserver_(&avPlayer());
}

// --- properties ---

std::optional<std::string> Player::currentEpisodeId() const { return currentEpisodeId_; }

void Player::setCurrentEpisodeId(std::optional<std::string> episodeId) {
    currentEpisodeId_ = std::move(episodeId);
}

std::optional<std::string> Player::currentStationSubdomain() const {
    return currentStationSubdomain_;
}

// The fallback artwork: used when the station has no logo that decodes.
void Player::setLegacyImageData(const std::vector<std::uint8_t>& data) { legacyImageData_ = data; }

std::shared_ptr<store::ManagedObject> Player::stationMO() const { return stationMO_; }

std::shared_ptr<store::ManagedObject> Player::episodeMO() const { return episodeMO_; }

namespace {
// An absent or broken preference must not leave an episode silent while "playing".
float saneSpeed(float speed) {
    // Written as a negation so that NaN is caught too. Thus 0, -1 and NaN give 1.0, while 0.1
    // becomes 0.5 and 3 becomes 2.0.
    if (!(speed > 0)) return 1.0f;
    return std::clamp(speed, kMinSpeed, kMaxSpeed);
}
}  // namespace

void Player::loadSpeed() { speed_ = saneSpeed(playerDefaults().floatForKey(PlaybackSpeedKey)); }

// The speed is stored whatever is on, but reaches the engine only for an episode: a radio runs at
// 1.0 and the new speed waits for the next podcast.
void Player::setSpeed(float speed) {
    speed_ = saneSpeed(speed);
    playerDefaults().setFloat(speed_, PlaybackSpeedKey);
    if (avPlayer_ && currentStationType_ == kTypePodcast) {
        // The default rate serves the next play. The running rate is touched only in the playing
        // state, so that choosing a speed leaves a paused episode paused.
        avPlayer_->setDefaultRate(speed_);
        if (playState_ == PlayStatePlaying) {
            avPlayer_->setRate(speed_);
            // Rate and position are published together, so that the position the desktop
            // extrapolates follows the new rate from here.
            updateNowPlayingInfoCenter();
        }
    }
}

void Player::changeToNextPlaybackRate() {
    auto& p = sharedInstance();
    p.setSpeed(p.speed_ >= kMaxSpeed ? kMinSpeed : p.speed_ + 0.25f);
}

// Writes what restoreNow reads back: the list the item was started from, its sorting and the item
// itself. A change to a key or a shape here has to be made there as well.
void Player::saveConfig() {
    auto& d = playerDefaults();
    // A list context without a format text is stored as nil, so that an older predicate does not
    // survive under a new list.
    d.setObject(stationListPredicate_["format"].isString() ? stationListPredicate_ : Value(),
                PlayerListPredicateKey);
    // One sort descriptor is kept, the first, split into its key and its direction; restoreNow
    // builds a list of one from the two.
    const Value& first = stationListSortDescriptors_[0];
    d.setObject(first["key"].isString() ? first["key"] : Value(), PlayerSortDescriptorKey);
    d.setObject(Value(first["ascending"].boolValue()), PlayerSortDescriptorAscendingKey);
    d.setObject(entityName_.empty() ? Value() : Value(entityName_), PlayerEntityKey);
    d.setObject(stationListName_.isString() ? stationListName_ : Value(), PlayerListTitleKey);
    // While an episode is on, the stored subdomain stays that of the last radio.
    if (currentStationType_ != kTypePodcast)
        d.setObject(currentStationSubdomain_ ? Value(*currentStationSubdomain_) : Value(),
                    PlayerActiveSubdomainKey);
    // A radio has no episode id and leaves the stored one as it is, so the last episode can still
    // be found.
    if (currentEpisodeId_) d.setObject(Value(*currentEpisodeId_), PlayerActiveEpisodeIdKey);
    TNRAppDelegate::sharedInstance().savePlayStateToCloud();
}

void Player::restoreConfig() {
    // On the main thread at once, so that the caller reads the restored list context.
    if (foundation::RunLoop::isMainThread()) return restoreNow();
    // From elsewhere it runs on main later, unless an item was asked for meanwhile.
    const std::uint64_t generation = generation_;
    // The block captures the number and looks the player up again, so it does not depend on this
    // instance still being there. Both a queued switch and a finished prepare raise generation_.
    foundation::dispatch::mainAsync([generation] {
        auto& p = sharedInstance();
        if (p.generation_ != generation) {
            playerLog().debug("Not restoring play item: another item was asked for meanwhile");
            return;
        }
        p.restoreNow();
    });
}

void Player::restoreNow() {
    // A switch whose preparation is still queued has published "loading" already.
    if (playState_ == PlayStateLoading || playState_ == PlayStateWaiting ||
        playState_ == PlayStatePlaying || streamPlayingStatus_ == StreamIsLoading) {
        playerLog().debug("Not restoring play item from iCloud because playing");
        return;
    }
    auto& d = playerDefaults();
    const Value entity = d.objectForKey(PlayerEntityKey);
    // The entity name marks a saved configuration. Without one, none of the members below is
    // touched.
    if (!entity.isString() || entity.string().empty()) return;
    entityName_ = entity.string();
    // Only a format text with plain arguments that the store's parser accepts is taken.
    const Value predicate = d.objectForKey(PlayerListPredicateKey);
    // A predicate that is refused leaves the member as it was, and so does a missing sort key
    // below; the two are taken independently of each other.
    if (PlayingInfo::predicateFromValue(predicate))
        stationListPredicate_ =
            PlayingInfo::listPredicate(predicate["format"].string(), predicate["arguments"]);
    const Value sortKey = d.objectForKey(PlayerSortDescriptorKey);
    if (sortKey.isString())
        stationListSortDescriptors_ = Value::array({PlayingInfo::sortDescriptor(
            sortKey.string(), d.boolForKey(PlayerSortDescriptorAscendingKey))});
    stationListName_ = d.objectForKey(PlayerListTitleKey);
    currentStationSubdomain_ = optionalString(d.objectForKey(PlayerActiveSubdomainKey));
    currentEpisodeId_ = optionalString(d.objectForKey(PlayerActiveEpisodeIdKey));
    // A first value from the defaults, good until the block below has found the episode and takes
    // the position stored with it.
    currentPlayTime_ = d.doubleForKey(PlayerActiveEpisodePlayPositionKey);
    auto& entities = EntityManager::sharedInstance();
    if (currentStationSubdomain_)
        stationMO_ = entities.radioForSubdomain(*currentStationSubdomain_);
    if (currentEpisodeId_) {
        // The episode is looked up in a later turn of the main queue, so a caller that reads
        // episodeMO_ right after restoreConfig may still see the earlier value.
        foundation::OperationQueue::main().addOperation([id = *currentEpisodeId_] {
            auto& p = sharedInstance();
            auto& em = EntityManager::sharedInstance();
            p.episodeMO_ = em.episodeForId(id);
            // An episode that the store does not have leaves the position from the defaults in
            // place.
            if (!p.episodeMO_) return;
            p.currentPlayTime_ =
                static_cast<double>(p.episodeMO_->valueForKey("lastPlayedPosition").integerValue());
            // The duration is stored as text. One that cannot be read counts as 0, for which
            // currentPercentage answers 0.
            p.currentTotalTime_ =
                static_cast<double>(Formatter::totalSecondsForDurationString(
                                        p.episodeMO_->valueForKey("duration").stringValue())
                                        .value_or(0));
        });
    }
}

// --- blocking radios ---

const std::set<std::string>& Player::blockingRadios() {
    // Read from the defaults once, at the first question, and kept in memory from then on; later
    // changes to the stored array are not seen by this player.
    if (!blockingRadios_) {
        blockingRadios_.emplace();
        for (const auto& v : playerDefaults().arrayForKey(ArrayOfBlockingRadiosKey).arrayValue())
            if (v.isString()) blockingRadios_->insert(v.string());
    }
    return *blockingRadios_;
}

// Adds the station for the life of this player. The stored array is not written here.
void Player::addBlockingRadio(std::string_view subdomain) {
    // Called for its effect: it fills the optional that the insert below dereferences.
    blockingRadios();
    playerLog().debug(
        playerFmt("UserAgent: Add %@ '%@' to blocking radios", {currentStationName_, subdomain}));
    blockingRadios_->insert(std::string(subdomain));
}

// Both sides are lowered before comparing, which is why the set is walked and not searched: an
// entry "Radio1" matches "radio1".
bool Player::isBlockingRadio(std::string_view subdomain) {
    const std::string wanted = foundation::StringUtils::lowercase(subdomain);
    for (const auto& s : blockingRadios())
        if (foundation::StringUtils::lowercase(s) == wanted) return true;
    return false;
}

// --- readers ---

long long Player::currentTime() {
    // Whole seconds, cut off and not rounded: 59.9 reads as 59.
    return static_cast<long long>(sharedInstance().currentPlayTime_);
}

long long Player::totalTime() { return static_cast<long long>(sharedInstance().currentTotalTime_); }

// Integer arithmetic, cut off: 59 s of 180 s is 5900 / 180, which gives 32. An unknown position or
// length gives 0, which also keeps the division away from zero.
long long Player::currentPercentage() {
    const long long c = currentTime(), t = totalTime();
    return c == 0 || t == 0 ? 0 : c * 100 / t;
}

bool Player::isPlayingPodcast() { return sharedInstance().currentStationType_ == kTypePodcast; }

Value Player::currentStation() { return sharedInstance().station_; }

// --- road to sound ---

void Player::switchToStation(const Value& station, std::optional<std::string> episodeId) {
    sharedInstance().switchTo(station, std::move(episodeId), false);
}

void Player::switchToStation(const Value& station, std::optional<std::string> episodeId,
                             bool isAutoRetry) {
    sharedInstance().switchTo(station, std::move(episodeId), isAutoRetry);
}

void Player::fetchAndPlayStreamForStation(const Value& station,
                                          std::optional<std::string> episodeId) {
    sharedInstance().fetchAndPlay(station, std::move(episodeId));
}

void Player::prepareToPlayEpisode(std::optional<std::string> episodeId, const Value& station,
                                  std::optional<std::string> streamURL,
                                  std::shared_ptr<av::PlayerItem> nextEpisodeItem) {
    sharedInstance().prepare(std::move(episodeId), station, std::move(streamURL),
                             std::move(nextEpisodeItem));
}

// The one way in for a listener's choice and for a retry. A listener's switch forgets retries and
// the streaming date, tells the store what stops, and returns early if the same thing already
// sounds. A retry keeps all that and prepares currentStreamURL_ again at once, without a store
// lookup and without pre-roll.
void Player::switchTo(const Value& station, std::optional<std::string> episodeId,
                      bool isAutoRetry) {
    foundation::trace::mark("player.switch");
    // The stream's chain loads beside the preparation and the connection.
    av::Player::prepareStreamChain();
    runAfterStart();  // what an earlier switch left waiting
    // prepare and playNow read this flag: while it is set they keep the last streaming date, on
    // which the reconnect window rests. The remote play commands clear it again.
    isAutoRetry_ = isAutoRetry;
    isAutomaticRetryStart_ = isAutoRetry;
    if (isAutoRetry) isAutoRetryWithAudioStartTracking_ = true;  // a retry's start is reported
    const std::string subdomain = station["subdomain"].stringValue();
    if (!isAutoRetry) {
        // Has to come before the new choice is taken over: the timers restart whatever station_
        // holds when they fire, so one left from the old station would start the new one a second
        // time.
        cancelPendingRestart();
        sameURLRetries_ = 0;
        reconnecting_ = false;
        // This happens before the early returns below too. What plays on gets a new date with its
        // next tick, since noteStreaming writes at once when none is known.
        resetLastStreamingDate();
        // The old item is read here, before the members are overwritten, because the store has to
        // be told by name what is no longer playing.
        const auto old = currentStationSubdomain_;
        const auto oldEpisode = currentEpisodeId_;
        const bool podcastPlays = currentStationType_ == kTypePodcast;
        const float rate = avPlayer_ ? avPlayer_->rate() : 0.0f;
        auto& entities = EntityManager::sharedInstance();
        if (episodeId) {
            // The same episode with a rate above 0 needs nothing. A paused one goes through the
            // whole switch.
            if (podcastPlays && currentEpisodeId_ == episodeId && rate > 0) return;
            // An episode is marked as stopped under its station and its own id, a radio under the
            // station alone, depending on what was on before.
            if (podcastPlays && episodeId != oldEpisode && old)
                entities.setStreamPlayingStatus(StreamIsNotPlaying, *old, oldEpisode);
            else if (!podcastPlays && old)
                entities.setStreamPlayingStatus(StreamIsNotPlaying, *old);
        } else if (podcastPlays) {
            if (old) entities.setStreamPlayingStatus(StreamIsNotPlaying, *old, oldEpisode);
        } else {
            const long long stored =
                stationMO_ ? stationMO_->valueForKey("streamPlayingStatus").integerValue() : 0;
            // All conditions are needed: a positive rate alone may belong to an item that has
            // already died, and the store must also list the station in state 1 or 2. Otherwise
            // the tap on the station starts it afresh.
            if (old == subdomain && rate > 0 && !itemDied_ && (stored == 1 || stored == 2)) {
                playerLog().debug(playerFmt("Station %@ already plays", {subdomain}));
                return;
            }
            if (old && *old != subdomain) entities.setStreamPlayingStatus(StreamIsNotPlaying, *old);
        }
    }
    // Set before the status goes out, because notifyAboutStreamStatus reads the station and the
    // episode from the members. The current subdomain and type are left alone: prepare still needs
    // the old ones to report what was stopped.
    station_ = station;
    currentEpisodeId_ = episodeId;
    notifyAboutStreamStatus(StreamIsLoading);
    // Ticks of the old item would otherwise move the position while the new one loads.
    removePeriodicTimeObserver();
    if (isAutoRetry) {
        // The URL may be another than last time: failureLadder puts the station's next stream into
        // currentStreamURL_ before it asks for a retry.
        prepare(episodeId, station, currentStreamURL_, nullptr);
        auto& gate = PrerollManager::sharedInstance();
        // Has to be set before the gate is asked to play, so that a retry goes back to the stream
        // without an ad in front.
        gate.setNoPrerollAd(true);
        gate.playAfterPreroll();
    } else {
        fetchAndPlay(station, episodeId);
    }
    // The donations write the suggestions file (and may scale a logo): they wait until the
    // stream plays, fails or is paused, so the start does not share the machine with them.
    afterStart_.push_back([this, station, episodeId] {
        donatePlayShortcutForStation(station, episodeId);
        donatePlayRequestForStation(station);
    });
}

// The list is moved out before it is run, so a block that adds another one does not disturb the
// loop, and a nested call finds nothing left to do. Called when sound comes, on failure, pause and
// stop, and at the start of the next switch.
void Player::runAfterStart() {
    auto blocks = std::move(afterStart_);
    afterStart_.clear();
    for (auto& block : blocks) block();
}

// Chooses the source. An episode with a stored file plays from there; an episode without one, or
// one the store does not know, goes on to the first stream URL like a radio.
void Player::fetchAndPlay(const Value& station, std::optional<std::string> episodeId) {
    if (station.isNil()) return;
    if (episodeId || station["type"].integerValue() == kTypePodcast) {
        // Must run before episodeMO_ is replaced: it saves the current position under the episode
        // held there, which is still the previous one.
        rememberLastPlayedPosition();
        auto& entities = EntityManager::sharedInstance();
        const std::string subdomain = station["subdomain"].stringValue();
        episodeMO_ = entities.episodeForSubdomain(subdomain, episodeId);
        if (auto context = entities.mainContext(); context && episodeMO_) {
            std::optional<std::string> localFile;
            // The call returns after the block has run, so the block can fill localFile by
            // reference and the code below can read it.
            context->performAndWait([&] {
                auto& e = *episodeMO_;
                e.setValueForKey("isNew", Value(false));
                const std::string title =
                    station.valueForKeyPath("nowPlaying.streamTitle").stringValue();
                if (auto podcast = e.objectValueForKey("station"))
                    podcast->setValueForKey("nowPlaying", Value(title));
                currentSongTitle_ = title;
                // Position and length come from the store before the item exists, so that the
                // readers show the resume point while the episode still loads.
                currentPlayTime_ =
                    static_cast<double>(e.valueForKey("lastPlayedPosition").integerValue());
                currentTotalTime_ = static_cast<double>(Formatter::totalSecondsForDurationString(
                                                            e.valueForKey("duration").stringValue())
                                                            .value_or(0));
                if (e.valueForKey("downloaded").boolValue()) {
                    const Value fileName = e.valueForKey("fileName");
                    // A download mark without a file name leads nowhere: the mark is taken back,
                    // localFile stays empty and the episode is streamed.
                    if (!fileName.isString() || fileName.string().empty()) {
                        playerLog().debug(
                            "Episode is marked downloaded but has no file name, resetting "
                            "downloaded flag");
                        e.setValueForKey("downloaded", Value(false));
                        e.setValueForKey("downloadedDate", nullptr);
                    } else {
                        localFile = fileName.string();
                    }
                }
            });
            entities.saveContext();
            if (localFile) {
                playerLog().debug("Playing downloaded episode from local data.");
                playLocalEpisode(station, episodeMO_->valueForKey("id").stringValue(), *localFile);
                return;
            }
        }
    }
    playFirstURLForStation(station, episodeId);
}

std::string Player::episodesDirectory() {
    return TNRAppDelegate::sharedInstance().applicationDocumentsDirectory() + "/episodes";
}

// The stored audio is copied under a generated name, off the main thread, into the
// episodes folder only (the backend's file name never becomes a path); the copy of the
// previous play is removed. The stored audio itself is only read.
void Player::playLocalEpisode(const Value& station, std::string episodeId, std::string fileName) {
    auto context = EntityManager::sharedInstance().createPrivateContext();
    // Claims the player for this episode. The copy takes time off the main thread, and any switch
    // or preparation in between raises the number again, which the check after the copy sees.
    const std::uint64_t generation = ++generation_;
    const std::string folder = episodesDirectory();
    std::string extension;
    // Of the stored name only a plain ending is used, up to five letters or digits: "show.mp3"
    // gives "mp3", while "show.mp3?x" gives "mp3?x", which holds a sign that is neither and is
    // dropped. The target is then a generated name with or without that ending.
    if (auto dot = fileName.rfind('.'); dot != std::string::npos) {
        extension = fileName.substr(dot + 1);
        // The parameter is an unsigned char because isalnum is undefined for negative values,
        // which a plain char can have outside ASCII.
        const bool plain =
            extension.size() <= 5 && std::all_of(extension.begin(), extension.end(),
                                                 [](unsigned char c) { return std::isalnum(c); });
        if (!plain) extension.clear();
    }
    const std::string target =
        folder + "/" + foundation::UUID().UUIDString() + (extension.empty() ? "" : "." + extension);
    // Everything is captured by value and this is not among it; the player is looked up again once
    // the work is back on the main queue.
    foundation::dispatch::globalAsync([context, episodeId, folder, target, station, generation] {
        foundation::Data bytes;
        if (context)
            context->performAndWait([&] {
                // The episode is fetched again by id in the private context, and the bytes are
                // copied out while its block runs; the object the player holds belongs to the main
                // context.
                if (auto e = EntityManager::sharedInstance().episodeForId(episodeId, context))
                    if (auto d = e->valueForKey("data"); d.isData()) bytes = d.data();
            });
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Cleared before the new copy is written, since afterwards the loop would remove that one
        // too. With the error code form, a folder that cannot be opened gives an empty loop
        // instead of an exception.
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
        {
            // The braces close the stream, and so write out what it still buffers, before the main
            // queue is told the path.
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        foundation::dispatch::mainAsync([station, episodeId, target, generation] {
            auto& player = sharedInstance();
            if (player.generation_ != generation) return;  // another item was asked for meanwhile
            auto url = foundation::URL::fromString("file://" + target);
            if (!url) return;
            auto item = std::make_shared<av::PlayerItem>(std::make_shared<av::URLAsset>(*url));
            foundation::OperationQueue::main().addOperation([station, episodeId, item] {
                // The finished item is handed over with no stream URL: the http(s) test in prepare
                // is made on stream URLs, and this item carries a file URL.
                prepareToPlayEpisode(episodeId, station, std::nullopt, item);
                PrerollManager::sharedInstance().playAfterPreroll();
            });
        });
    });
}

// Prepares the first of the station's streams in a later turn of the main queue. The others come
// into play in failureLadder, one after the other.
void Player::playFirstURLForStation(const Value& station, std::optional<std::string> episodeId) {
    const Value& first = station["streams"][0];
    std::optional<std::string> url = optionalString(first["streamUrl"]);
    // An empty text counts as no URL and takes the failure path below.
    if (url && url->empty()) url.reset();
    auto& player = sharedInstance();
    // Each switch takes a number before its block is queued. If switch A takes 5 and switch B
    // takes 6 before the queue runs, A's block finds 6 and ends, and only B is prepared.
    const std::uint64_t generation = ++player.generation_;
    foundation::OperationQueue::main().addOperation([station, episodeId, url, generation] {
        auto& p = sharedInstance();
        if (p.generation_ != generation) return;  // a later switch replaced this one
        foundation::trace::mark("player.prepare");
        if (!url) {
            // With neither URL nor item, prepare returns soon after clearing currentStreamURL_, so
            // that no later step plays the old one; the failure itself is published by
            // failPreparation.
            p.prepare(episodeId, station, std::nullopt, nullptr);
            playerLog().debug(playerFmt("No stream URL for %@", {station["subdomain"]}));
            p.failPreparation(0);
            return;
        }
        if (!isStreamScheme(*url)) {
            playerLog().info(
                playerFmt("Refusing stream URL of %@: not http(s)", {station["subdomain"]}));
            p.prepare(episodeId, station, std::nullopt, nullptr);
            p.failPreparation(UnsupportedURLErrorCode);
            return;
        }
        p.prepare(episodeId, station, url, nullptr);
        PrerollManager::sharedInstance().playAfterPreroll();
    });
}

// The URL must have passed isStreamScheme, as prepare makes sure of: the parse result is used
// below without another test.
std::shared_ptr<av::PlayerItem> Player::makeStreamItem(const std::string& url, unsigned type,
                                                       const std::string& subdomain) {
    // Read again for each stream item, so that a speed stored elsewhere in the meantime takes
    // effect. The caller sets the engine's default rate after this.
    loadSpeed();
    Value headers =
        Value::dictionary({{UserAgentHeaderField,
                            foundation::Bundle::mainBundle().localizedStringForKey("Tunora", "")}});
    // The Wi-Fi-only preference travels with the asset: when it is set, the connection is opened
    // without cellular access.
    Value options =
        Value::dictionary({{av::URLAsset::HTTPHeaderFieldsKey, headers},
                           {av::URLAsset::AllowsCellularAccessKey,
                            playerDefaults().boolForKey(StreamingViaWiFiOnlyKey) ? 0 : 1}});
    // Only a radio on the blocking list goes out without the app's own user agent; an episode gets
    // it in any case. failureLadder relies on this when it adds a station to the list and simply
    // retries.
    if (type != kTypeRadio || !isBlockingRadio(subdomain)) {
        const std::string agent = RadioRestAPI::sharedInstance().userAgent();
        playerLog().debug(playerFmt("UserAgent: Using custom user-agent for radio %@ '%@'",
                                    {currentStationName_, subdomain}));
        options.set(av::URLAsset::HTTPUserAgentKey, agent);
    } else {
        playerLog().debug(playerFmt("UserAgent: Using neutral user-agent for radio %@ '%@'",
                                    {currentStationName_, subdomain}));
    }
    auto parsed = foundation::URL::fromString(url);
    auto asset = std::make_shared<av::URLAsset>(*parsed, std::move(options));
    return std::make_shared<av::PlayerItem>(asset);
}

// Attaches the item without starting it: takes the new station over, reports the old one as
// stopped, observes and installs the item and publishes its title. Playing is left to playNow. It
// needs a stream URL or a ready item; with neither it returns early.
void Player::prepare(std::optional<std::string> episodeId, const Value& station,
                     std::optional<std::string> streamURL, std::shared_ptr<av::PlayerItem> item) {
    const unsigned type = static_cast<unsigned>(station["type"].integerValue());
    // Kept before the member is overwritten further down; it decides whether something else was on
    // and whether this is the same item again.
    const auto old = currentStationSubdomain_;
    const std::string subdomain = station["subdomain"].stringValue();
    auto& engine = avPlayer();
    // An episode asked for again with the same URL on a live item keeps that item and what it has
    // loaded. A radio, a dead item or another URL gets a new one. streamURL is tested because two
    // absent URLs would compare equal.
    const bool same = engine.currentItem() && !itemDied_ && type == kTypePodcast && streamURL &&
                      currentStreamURL_ == streamURL && old == subdomain;
    currentStreamURL_ = streamURL;
    if (!streamURL && !item) return;
    if (streamURL && !isStreamScheme(*streamURL)) {
        // Only http(s) streams are opened; anything else fails the item.
        station_ = station;
        currentEpisodeId_ = episodeId;
        currentStationSubdomain_ = subdomain;
        // Cleared so that playNow, which rebuilds a dead item from this URL, does not try the
        // refused one again.
        currentStreamURL_.reset();
        failPreparation(UnsupportedURLErrorCode);
        return;
    }
    auto& entities = EntityManager::sharedInstance();
    currentStationSubdomain_ = subdomain;
    currentStationName_ = station["name"].stringValue();
    if (old) {
        PrerollManager::stopCountingFreeStreamingTime();
        // currentStationType_ is still the old item's type here; it is set to the new one further
        // down, and that order has to stay.
        if (!same) entities.userStoppedStation(*old, currentStationType_);
        if (type != kTypePodcast) currentSongTitle_.clear();
    }
    station_ = station;
    currentEpisodeId_ = episodeId;
    engine.pause();
    playState_ = PlayStateIdle;
    // A wait of the old item is over with it; left set, the flag would publish the new episode
    // with rate 0.
    nowPlayingWaits_ = false;
    removePeriodicTimeObserver();
    // An automatic retry keeps the last streaming moment, so that the reconnect window
    // still counts from when sound last came (see lastStreamingDateWasRecently).
    if (!isAutoRetry_) resetLastStreamingDate();
    if (!item) item = same ? engine.currentItem() : makeStreamItem(*streamURL, type, subdomain);
    currentStationType_ = type;
    // An episode runs at the listener's speed, a live stream at 1.0. It has to follow the making
    // of the item, which may just have reloaded speed_.
    engine.setDefaultRate(type == kTypePodcast ? speed_ : 1.0f);
    auto& commands = media::RemoteCommandCenter::sharedCommandCenter();
    commands.skipForwardCommand().setEnabled(type == kTypePodcast);
    commands.skipBackwardCommand().setEnabled(type == kTypePodcast);
    if (!same) {
        // The order matters: the removal works on the engine's current item, so it must come
        // before the replacement, and the new item is observed before it is installed so that its
        // first status report is not missed.
        removeObserverFromCurrentItem();
        observeItem(item);
        engine.replaceCurrentItemWithPlayerItem(item);
        itemDied_ = false;
    }
    // Loading from the moment an item is attached until it plays or fails.
    playState_ = PlayStateLoading;
    // Ends what was still pending for the item before: a seek completion or an episode copy
    // started under the old number does nothing when it arrives.
    ++generation_;
    // Until the stream names its own, the title is the one last stored for the station.
    std::string storedTitle;
    if (auto context = entities.mainContext()) {
        stationMO_ = entities.stationWithSubdomain(subdomain, context, type);
        // Without an episode the pointer is cleared, so that progress is not saved to the one that
        // played before.
        episodeMO_ = episodeId ? entities.episodeForId(*episodeId) : nullptr;
        context->performAndWait([&] {
            if (episodeMO_)
                episodeMO_->setValueForKey("lastPlayed", Value(foundation::Clock::current().now()));
            if (stationMO_) storedTitle = stationMO_->valueForKey("nowPlaying").stringValue();
        });
    }
    setNowPlayingInfoWithName(currentStationName_, subdomain, storedTitle);
    // An item that was kept is no change of station: its list context is known and the saved
    // configuration still holds.
    if (!same) {
        notifyAboutChangedStation();
        Playlog::sharedInstance().setPushSongInfo(true);
    }
}

// The end of a switch that never got an item. It does not enter the ladder, as there is no stream
// to retry; it silences the old item, publishes the failure and goes straight to giveUp.
void Player::failPreparation(long long code) {
    playerLog().info(
        playerFmt("Item of %@ cannot be played (error %@)", {station_["subdomain"], code}));
    // The previous item must not play on under the new station's name.
    ++generation_;
    if (avPlayer_) {
        avPlayer_->pause();
        // Before the replacement, because it finds the item through the engine.
        removeObserverFromCurrentItem();
        avPlayer_->replaceCurrentItemWithPlayerItem(nullptr);
    }
    removePeriodicTimeObserver();
    PrerollManager::stopCountingFreeStreamingTime();
    stopSlowNetworkWarningTimer();
    playState_ = PlayStateFailed;
    itemDied_ = true;
    notifyAboutStreamStatus(StreamFailedPlaying);
    giveUp();
    // The work put off by switchTo waits for playing, failing or pausing, so a failure has to
    // release it as well.
    runAfterStart();
}

// What follows a failure that is not retried: the alternatives sheet for a radio (outside
// the "CallingAllStations" list), a toast for an episode.
void Player::giveUp() {
    // Nothing more is tried: the published state says so, whatever a retry published before.
    reconnecting_ = false;
    playState_ = PlayStateFailed;
    // Repeating it costs nothing: notifyAboutStreamStatus drops a status that is already published
    // for the same station and episode.
    notifyAboutStreamStatus(StreamFailedPlaying);
    stopSlowNetworkWarningTimer();
    if (station_["type"].integerValue() == kTypePodcast) {
        TNRAppDelegate::sharedInstance().showReconnectGivingUpToast();
        return;
    }
    if (station_.valueForKeyPath("dataSource.stationListName").stringValue() ==
        PlayRequest::CallingAllStationsListName)
        return;
    auto& entities = EntityManager::sharedInstance();
    std::shared_ptr<store::ManagedObject> mo;
    if (auto context = entities.mainContext())
        mo =
            entities.stationWithSubdomain(station_["subdomain"].stringValue(), context, kTypeRadio);
    PrerollManager::sharedInstance().showAlternativesForStation(mo);
}

// --- failures and reconnect ---

// Item failed (status): try the same playlist, the neutral user agent, the next stream of
// the station, a reconnect, and otherwise give up.
void Player::failureLadder(const std::optional<foundation::Error>& error) {
    // The steps are tried from top to bottom and the first that applies ends the method: a
    // reconnect already running, the neutral user agent, the same playlist after a pause, the next
    // stream, then a reconnect or giving up. Without a usable connection a toast is all that
    // follows. The URL is copied because currentStreamURL_ changes on the way.
    const std::string u0 = currentStreamURL_.value_or("");
    const long long code = error ? error->code : 0;
    // A seek started by playNow may still be pending; with a new number its completion no longer
    // starts the engine.
    ++playRequest_;
    PrerollManager::stopCountingFreeStreamingTime();
    streamDidFail();
    removePeriodicTimeObserver();
    playState_ = PlayStateFailed;
    notifyAboutStreamStatus(StreamFailedPlaying);

    const bool wifiOnly = playerDefaults().boolForKey(StreamingViaWiFiOnlyKey);
    const int conn = NetworkMonitor::sharedInstance().netStatus();
    const bool podcast = currentStationType_ == kTypePodcast;
    const std::string subdomain = currentStationSubdomain_.value_or("");
    // An error code while a connection exists means that the stream itself is at fault, and giveUp
    // follows once no stream is left. A failure without a code or of the media pipeline says
    // nothing about the stream, so the reconnect window decides there.
    const bool networkError = code != 0 && conn != 0 && code != av::MediaError::MediaPipelineFailed;
    const bool permanent = isPermanentCode(code);
    const bool userAgentBlock = !podcast && code == kConnectionLost && !isBlockingRadio(subdomain);
    // With the Wi-Fi-only preference, connection state 2 counts as not reachable, like state 0,
    // and the toast at the end names that preference.
    const bool wifiBlocked = wifiOnly && conn == 2;
    // A playlist is retried as it is, but only a few times in a row.
    const bool sameURL = !permanent && isPlaylistURL(u0) && sameURLRetries_ < MaxSameURLRetries;
    const bool reachable = conn != 0 && !wifiBlocked;
    if (error && playerOnTestDevice()) ui::Pasteboard::general().setString(error->description());

    // The new engine has no item. The caller has set itemDied_ already, so the retry that follows
    // builds one instead of reusing the old.
    if (code == kMediaServicesReset || code == av::MediaError::MediaPipelineFailed)
        resetInternalPlayer();
    // Failures without a usable connection are not reported, as they say nothing about the
    // station. The local record below is written in either case.
    if (reachable)
        analyticsSendErrorWithCode(std::to_string(code), error ? error->description() : "",
                                   subdomain);
    saveErrorDetails(error);

    // A reconnect that fails (the server's mount is not back yet: refused, 404) is followed
    // by the next one while the last sound is recent; the window's end gives up.
    if (reconnecting_ && reachable) {
        if (lastStreamingDateWasRecently()) {
            playerLog().debug(
                playerFmt("Reconnect: the reconnect to %@ failed, trying again", {u0}));
            debouncedReconnectCurrentStream();
        } else {
            giveUp();
        }
        return;
    }

    if (userAgentBlock) {
        playerSays("User-agent block, trying again with neutral user-agent.");
        showRetryToastOnTestDevice("Trying same stream\n" + u0 + "\n again with neutral user-agent",
                                   "Trying neutral user-agent", "repeat.1.circle.fill", kRetryBlue);
        // From now on makeStreamItem leaves the app's agent out for this station. It also makes
        // userAgentBlock false next time, so this step is taken once per station and a further
        // failure goes down the ladder.
        addBlockingRadio(subdomain);
        automaticRetry();
        return;
    }
    if (!podcast && reachable) {
        std::vector<std::string> urls;
        // One entry per stream, even an empty one, so that an index in urls is the stream's
        // position in the station. Either spelling of the key is read, "streamURL" first.
        for (const Value& stream : station_["streams"].arrayValue()) {
            std::string url = stream["streamURL"].stringValue();
            if (url.empty()) url = stream["streamUrl"].stringValue();
            urls.push_back(std::move(url));
        }
        const auto found = std::find(urls.begin(), urls.end(), u0);
        // A URL that is not among the station's streams has no next stream.
        const bool more = !sameURL && playerDefaults().boolForKey(UseAllStreamsKey) &&
                          found != urls.end() && found + 1 != urls.end();
        if (!playerDefaults().boolForKey(UseAllStreamsKey))
            playerLog().debug("Reconnect: Using all streams is turned off by remote config.");
        const std::size_t count = urls.size();
        const std::size_t at = static_cast<std::size_t>(found - urls.begin());
        if (sameURL || more) {
            playerSays("Trying another stream of the same radio.");
            // urls[at + 1] is read only when sameURL is false, and then more must hold, which has
            // checked that there is a next entry.
            const std::string& next = sameURL ? u0 : urls[at + 1];
            const std::size_t position = sameURL ? at : at + 1;
            showRetryToastOnTestDevice(
                std::string(sameURL ? "Trying same unbroken adaptive stream again "
                                    : "Trying next available stream") +
                    "\n" + next + "\n" +
                    playerFmt(
                        "at position %@ / %@ after failed play of",
                        {static_cast<long long>(position + 1), static_cast<long long>(count)}) +
                    "\n" + u0,
                sameURL ? "Trying same adaptive stream" : "Trying next stream",
                sameURL ? "repeat.circle.fill" : "forward.fill", kRetryRed);
        }
        if (sameURL) {
            playerSays("Automatic Retry: Trying same adaptive stream again.");
            // The wait doubles with each try in a row: the backoff times 1, 2 and 4 for counts 0,
            // 1 and 2. The count goes back to 0 when sound comes or the listener switches.
            const double delay = SameURLRetryBackoff * (1 << sameURLRetries_);
            ++sameURLRetries_;
            playerLog().info(
                playerFmt("Automatic Retry: Trying same adaptive stream again in %@ s (%@ / %@).",
                          {delay, sameURLRetries_, MaxSameURLRetries}));
            std::weak_ptr<Observer> weak = observer_;
            // The block holds the observer, not the player, so a timer that outlives the player
            // does nothing. A pause or a listener's switch cancels it through
            // cancelPendingRestart.
            retryTimer_ =
                foundation::Timer::scheduledTimer(delay, false, [weak](foundation::Timer&) {
                    if (auto s = weak.lock(); s && s->owner) s->owner->automaticRetry();
                });
            return;
        }
        if (more) {
            const auto next = static_cast<std::size_t>(found - urls.begin()) + 1;
            playerLog().info(
                playerFmt("Automatic Retry: Trying next available stream %@ at position %@ / %@ "
                          "after failed play of %@",
                          {urls[next], next + 1, urls.size(), u0}));
            // Moved on before the retry, which prepares this member. The next failure then starts
            // its search here: with streams A, B and C, A leads to B and B to C, and after C there
            // is no next one.
            currentStreamURL_ = urls[next];
            automaticRetry();
            return;
        }
        if (networkError) {
            playerSays(
                "Giving up reconnecting because of a streaming error while network was available.");
            // Reached when neither the same URL nor another stream is left. The connection works
            // and the error has a code, so waiting for a reconnect is not tried.
            giveUp();
        } else if (lastStreamingDateWasRecently()) {
            playerLog().debug(
                playerFmt("Reconnect: Reconnect after AVPlayerItemStatusFailed %@", {u0}));
            debouncedReconnectCurrentStream();
        } else {
            playerSays(
                "Giving up reconnecting because all streams failed and reconnect time is over.");
            giveUp();
        }
        return;
    }
    // An episode has no other streams to turn to: it reconnects while sound came recently, and
    // otherwise gives up.
    if (podcast && reachable) {
        if (lastStreamingDateWasRecently()) {
            debouncedReconnectCurrentStream();
        } else {
            playerSays("Reconnect timeout for podcast.");
            giveUp();
        }
        return;
    }
    // Only failures without a usable connection come this far, as both branches for a reachable
    // network have returned. No alternatives are offered, since they would fail in the same way.
    playerSays("Playing did finally fail.");
    stopSlowNetworkWarningTimer();
    auto& bundle = foundation::Bundle::mainBundle();
    const char* titleKey = wifiBlocked ? "tnr_pref_label_wifionly" : "tnr_pref_label_streaming";
    std::string title = bundle.localizedStringForKey(titleKey, titleKey);
    // Test devices read why it failed.
    if (!wifiBlocked && error && playerOnTestDevice()) title = error->failureReason;
    TNRAppDelegate::sharedInstance().showToast(error ? error->message : std::string(), 10, title,
                                               imageOfData(station_["logo175Data"]));
}

// Starts the current stream URL again without pre-roll; the gate plays it once.
void Player::automaticRetry() {
    // The timer has done its work; dropping it makes hasPendingRetry answer no while the retry
    // itself is running. A direct call from the ladder finds nothing to drop.
    retryTimer_.reset();
    switchTo(station_, currentEpisodeId_, true);
}

// For the moments that make a restart pointless: a listener's switch, a pause, or sound that has
// come. A timer left running would start again what was just stopped, or interrupt what plays.
void Player::cancelPendingRestart() {
    if (reconnectTimer_) reconnectTimer_->invalidate();
    if (retryTimer_) retryTimer_->invalidate();
    reconnectTimer_.reset();
    retryTimer_.reset();
}

bool Player::hasPendingReconnect() const { return reconnectTimer_ && reconnectTimer_->isValid(); }

bool Player::hasPendingRetry() const { return retryTimer_ && retryTimer_->isValid(); }

// Decides whether a reconnect is still worth trying, and does more than answer: when the last
// sound is too old it also pauses and stops the player. Callers cannot count on an attached item
// after a false.
bool Player::lastStreamingDateWasRecently() {
    auto& d = playerDefaults();
    if (!d.boolForKey(AutoReconnectKey)) {
        playerLog().debug("Reconnect: Reconnect feature is turned off by remote config.");
        return false;
    }
    // A missing preference counts as 5 minutes, which gives a window of 300 s: 299 s since the
    // last sound still reconnects, 300 s does not.
    const long long minutes =
        d.objectForKey(ReconnectRetriesKey).isNil() ? 5 : d.integerForKey(ReconnectRetriesKey);
    // The newest date may still be in memory only; judged by the stored one, the window would
    // close up to one write interval early.
    writePendingStreamingDate();
    const Value date = EntityManager::sharedInstance().lastDateForAction(LastStreamingDateKey);
    if (!date.isDate()) {
        playerSays("No reconnect without streaming before.");
        return false;
    }
    // The absolute value is taken, so a device clock that was set back does not make an old date
    // look recent.
    const double distance =
        std::abs(foundation::Clock::current().now().timeIntervalSinceDate(date.date()));
    if (distance < static_cast<double>(minutes) * 60) {
        playerSays("Last streaming was recently. Going on with reconnect.");
        return true;
    }
    playerSays("Last streaming was too long ago. Giving up with reconnecting.");
    // The pause cancels timers and publishes the stop, the stop then detaches the item. A caller
    // that goes on to giveUp publishes the failure over it.
    pauseNow();
    stopNow();
    return false;
}

// Each call starts the delay again, so several failure notices in close succession end in one
// reconnect, counted from the last of them.
void Player::debouncedReconnectCurrentStream() {
    if (reconnectTimer_) reconnectTimer_->invalidate();
    notifyAboutStreamStatus(StreamIsLoading);  // a reconnect is coming, not silence for good
    std::weak_ptr<Observer> weak = observer_;
    reconnectTimer_ =
        foundation::Timer::scheduledTimer(ReconnectDelay, false, [weak](foundation::Timer&) {
            if (auto s = weak.lock(); s && s->owner) s->owner->reconnectCurrentStream();
        });
}

// Lets the broken item go and starts the current stream again as a retry, without pre-roll. Only
// failureLadder and failedToPlayToEnd schedule it, through the timer above.
void Player::reconnectCurrentStream() {
    playerSays("Trying a reconnect.");
    // The timer has fired; without it hasPendingReconnect answers no.
    reconnectTimer_.reset();
    // The window counts from the last sound, not from this attempt: the stop keeps the date.
    writePendingStreamingDate();
    // stopNow removes the stored date, so it is read before and put back after. Without that each
    // attempt would lose the start of the window, and the next failure would find no streaming to
    // count from.
    const Value lastStreaming = playerDefaults().objectForKey(LastStreamingDateKey);
    stopNow();
    if (!lastStreaming.isNil()) playerDefaults().setObject(lastStreaming, LastStreamingDateKey);
    // Tells failureLadder that a failure from here on belongs to a reconnect, so it tries again
    // within the window instead of going through the streams. The retry switch below leaves the
    // flag set; sound, giveUp or a listener's switch clears it.
    reconnecting_ = true;
    if (PrerollManager::audioVideoDisplayRunning())
        if (const auto& ad = PrerollManager::sharedInstance().imaViewController())
            ad->skipVideoAdWithReason("player_reconnect");
    switchTo(station_, currentEpisodeId_, true);
}

// A snapshot of what was playing and in what surroundings, added to each error record by
// saveErrorDetails. Values that are not known appear as "n/a" or "?".
Value Player::playerDetails() {
    auto& d = playerDefaults();
    const Value lat = d.objectForKey("latitude"), lon = d.objectForKey("longitude");
    // The two coordinates count only together: if one is missing, both read "n/a".
    const bool located = !lat.isNil() && !lon.isNil();
    const auto locale = foundation::Locale::current();
    const std::string language = locale.languageCode();
    const bool podcast = currentStationType_ == kTypePodcast;
    bool downloaded = false;
    if (podcast && episodeMO_)
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->performAndWait(
                [&] { downloaded = episodeMO_->valueForKey("downloaded").boolValue(); });
    // Asked from the item, because tick keeps currentPlayTime_ for episodes only. It goes into the
    // record as whole seconds not below 0: 12.7 becomes 12, and no item gives 0.
    double position = 0;
    if (avPlayer_ && avPlayer_->currentItem()) position = avPlayer_->currentItem()->currentTime();
    return Value::dictionary({
        {"network_connection", NetworkMonitor::sharedInstance().networkConnectionName()},
        {"rough_latitude", located ? lat.stringValue() : "n/a"},
        {"rough_longitude", located ? lon.stringValue() : "n/a"},
        {"languageCode", language.empty() ? "n/a" : language},
        {"countryCode", locale.regionCode().value_or("n/a")},
        {"scriptCode", locale.scriptCode().value_or("n/a")},
        {"stream_type", podcast ? "episode" : "station"},
        {"stream_url", currentStreamURL_.value_or("?")},
        {"stream_id",
         podcast ? currentEpisodeId_.value_or("") : currentStationSubdomain_.value_or("")},
        {"stream_status", podcast && downloaded ? "offline" : "online"},
        {"stream_duration", static_cast<long long>(std::max(0.0, std::floor(position)))},
        {"stream_progress", currentPercentage()},
    });
}

// Puts one record in front of the stored list of errors and posts it. The description is used only
// when there is no error object, for a stream that went silent without one.
void Player::saveErrorDetails(const std::optional<foundation::Error>& error,
                              std::optional<std::string> reconnectDescription) {
    Value record = Value::dictionary();
    if (error) {
        record = error->completeDescription();
    } else {
        record.set("debugDescription",
                   reconnectDescription.value_or("Player has no error but stream did not play"));
    }
    record.set("player_details", playerDetails());
    record.set("UTC_time",
               Formatter::timezoneUTCinISO8601format(foundation::Clock::current().now()));
    // Newest first, so the cut below takes the oldest away: ten stored records and a new one make
    // eleven, and the last is dropped.
    foundation::Array history{record};
    for (const Value& old : playerDefaults().objectForKey(LastStreamingErrorsKey).arrayValue())
        history.push_back(old);
    const std::size_t limit =
        TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice() ? 100 : 10;
    // The test matters, as resize on a shorter list would fill it up with empty values.
    if (history.size() > limit) history.resize(limit);
    playerDefaults().setObject(Value(std::move(history)), LastStreamingErrorsKey);
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(PlayerNotification::PlaybackError, this, record),
        foundation::PostingStyle::ASAP, foundation::NotificationNoCoalescing);
}

// The counterpart of removeObserverFromCurrentItem: a key added here has to be named there too, or
// the observer stays on items that were replaced.
void Player::observeItem(const std::shared_ptr<av::PlayerItem>& item) {
    item->addObserver(observer_, "status", true);
    item->addObserver(observer_, "playbackBufferEmpty");
    item->addObserver(observer_, "playbackLikelyToKeepUp");
    item->addObserver(observer_, "playbackBufferFull");
    item->addOutput(metadataOutput_);
}

// Works on the item the engine holds now, so it must be called before that item is replaced.
// Without an engine or an item it does nothing, which lets the stop paths call it freely.
void Player::removeObserverFromCurrentItem() {
    if (!avPlayer_ || !avPlayer_->currentItem()) return;
    auto& item = *avPlayer_->currentItem();
    for (const char* key :
         {"status", "playbackBufferEmpty", "playbackLikelyToKeepUp", "playbackBufferFull"})
        item.removeObserver(observer_.get(), key);
    item.removeOutput(metadataOutput_);
}

// --- commands ---

void Player::play() { sharedInstance().playNow(); }

// The stream may have failed while an ad was running; the end of the ad must not start it again,
// so the published failure is respected here. A listener's play command has no such limit.
void Player::playFromAdScheduler() {
    auto& p = sharedInstance();
    if (p.streamPlayingStatus_ == StreamFailedPlaying) return;
    p.playNow();
}

void Player::pause() { sharedInstance().pauseNow(); }

void Player::stop() { sharedInstance().stopNow(); }

// Starts what prepare has attached. The engine is first sent to the start position, and the seek's
// completion plays it, provided that nothing newer has happened in between.
void Player::playNow() {
    foundation::trace::mark("player.play");
    stopReported_ = false;
    if (itemDied_ && currentStreamURL_ && !station_.isNil()) {
        // The item's run is over and its connection gone: the same stream plays on a new item.
        playerLog().info(playerFmt("The item of %@ is over; playing it on a new connection",
                                   {station_["subdomain"]}));
        prepare(currentEpisodeId_, station_, currentStreamURL_, nullptr);
    }
    TNRAdsAudio::sharedInstance()->notifyGoogleAdsAboutAppWillStartPlayingMusic();
    startAudioSession();
    auto& engine = avPlayer();
    engine.setAutomaticallyWaitsToMinimizeStalling(true);
    // The tick comes back when the engine reports that it plays, so no positions are taken during
    // the seek.
    removePeriodicTimeObserver();
    // A fresh start has no last sound yet. A retry keeps the date, or the reconnect window would
    // begin anew with each attempt and never run out.
    if (!isAutoRetry_) resetLastStreamingDate();
    long long start = 0;
    if (currentStationType_ == kTypePodcast && episodeMO_) {
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->performAndWait([&] {
                episodeMO_->setValueForKey("hiddenInRecent", Value(false));
                // A completed episode loses its mark and starts at 0; any other goes on at its
                // stored position. A radio keeps the start of 0 set above.
                if (episodeMO_->valueForKey("completed").boolValue())
                    episodeMO_->setValueForKey("completed", Value(false));
                else
                    start = episodeMO_->valueForKey("lastPlayedPosition").integerValue();
            });
    }
    playerLog().debug(playerFmt("Play %@ from %@ s", {station_["subdomain"], start}));
    const std::uint64_t generation = generation_;
    // Each play command takes its own number, and a pause, a stop or a failure takes one too. Of
    // two quick commands, only the completion of the later one finds its number unchanged.
    const std::uint64_t request = ++playRequest_;
    // The engine may start a new item's sound as soon as it is ready, before this completion
    // has had its turn on the main loop (at the normal speed only: another one is set there).
    const bool normalSpeed = currentStationType_ != kTypePodcast || speed_ == 1.0f;
    seekTo(
        start,
        [this, generation, request](bool) {
            // Nothing starts after a newer preparation, a pause, a stop or a failure.
            if (generation != generation_ || request != playRequest_ || !avPlayer_) return;
            foundation::trace::mark("player.seek-done");
            avPlayer_->setDefaultRate(currentStationType_ == kTypePodcast ? speed_ : 1.0f);
            avPlayer_->play();
            PrerollManager::decreaseNumberOfFreeStreamStarts();
            // Set ahead of the engine's own report. Should it wait for data instead,
            // onKeyValueChange turns this into the waiting state.
            playState_ = PlayStatePlaying;
            if (currentStationType_ != kTypePodcast) pushNowPlaying();
        },
        normalSpeed);
    EntityManager::sharedInstance().saveRecentEpisodesToUserDefaultsAndCloud();
}

// What it does depends on the state: a load is dropped together with its item, an idle player
// stays as it is, and anything else is paused with its item kept. In each case pending restarts
// are cancelled and a pending seek no longer starts sound.
void Player::pauseNow() {
    runAfterStart();
    cancelPendingRestart();
    ++playRequest_;
    // A load under way (an item attached, or a switch whose preparation is still queued)
    // is stopped, not left to finish: nothing starts later and no stream stays connected.
    if (playState_ == PlayStateLoading ||
        (playState_ == PlayStateIdle && streamPlayingStatus_ == StreamIsLoading)) {
        stopLoading();
        return;
    }
    if (playState_ == PlayStateIdle) return;
    playerLog().debug("Setting streamPlayingStatus: player pause");
    TNRAdsAudio::sharedInstance()->notifyGoogleAdsAboutMyAppDidStopPlayingMusic();
    stopSlowNetworkWarningTimer();
    analyticsSendStop();
    if (avPlayer_) avPlayer_->pause();
    playState_ = PlayStateIdle;
    nowPlayingWaits_ = false;
    rememberLastPlayedPosition();
    removePeriodicTimeObserver();
    // A pause ends the reconnect window: without a date, a failure that comes in afterwards does
    // not bring the stream back.
    resetLastStreamingDate();
    PrerollManager::stopCountingFreeStreamingTime();
    notifyAboutStreamStatus(StreamIsNotPlaying);
    EntityManager::sharedInstance().userStoppedStation(station_["subdomain"].stringValue(),
                                                       currentStationType_);
}

// The pause of something that does not sound yet. The item is detached, not just paused, because
// an attached one would go on loading; the next play therefore needs a new preparation.
void Player::stopLoading() {
    playerLog().debug("Setting streamPlayingStatus: loading stopped");
    ++generation_;  // a preparation still queued finds itself replaced
    stopSlowNetworkWarningTimer();
    removeObserverFromCurrentItem();
    if (avPlayer_) avPlayer_->replaceCurrentItemWithPlayerItem(nullptr);
    removePeriodicTimeObserver();
    playState_ = PlayStateIdle;
    PrerollManager::stopCountingFreeStreamingTime();
    notifyAboutStreamStatus(StreamIsNotPlaying);
    EntityManager::sharedInstance().userStoppedStation(station_["subdomain"].stringValue(),
                                                       currentStationType_);
}

// Detaches the item, and its connection with it. It publishes no status and leaves restart timers
// alone; lastStreamingDateWasRecently calls pauseNow first for that, and reconnectCurrentStream
// follows it with a switch.
void Player::stopNow() {
    runAfterStart();
    playerLog().debug("Setting streamPlayingStatus: player stop");
    ++playRequest_;
    removeObserverFromCurrentItem();
    resetLastStreamingDate();
    if (avPlayer_) avPlayer_->replaceCurrentItemWithPlayerItem(nullptr);
    playState_ = PlayStateIdle;
}

// Counts from the item's own position, which is more exact than the one kept once a second. Going
// back stops at the beginning: 30 s back from second 10 gives 0. Going forward is not limited
// here.
void Player::skipSeconds(long long seconds) {
    auto& p = sharedInstance();
    long long t = 0;
    if (p.avPlayer_ && p.avPlayer_->currentItem())
        t = static_cast<long long>(p.avPlayer_->currentItem()->currentTime());
    t = std::max(0LL, t + seconds);
    p.seekTo(t, {});
}

void Player::seekToSeconds(long long seconds, std::function<void(bool)> completion) {
    sharedInstance().seekTo(seconds, std::move(completion));
}

void Player::seekTo(long long seconds, std::function<void(bool)> completion, bool thenPlays) {
    auto& engine = avPlayer();
    // A live stream has no position to return to, so a radio is sent to 0 whatever second is asked
    // for.
    const double target = currentStationType_ == kTypePodcast ? static_cast<double>(seconds) : 0;
    // The engine reports a cancelled seek in a later turn, also when this player has gone
    // meanwhile (its engine goes with it): the completion then does nothing.
    engine.seekToTime(
        target,
        [this, alive = std::weak_ptr<Observer>(observer_), seconds,
         completion = std::move(completion)](bool finished) {
            const auto o = alive.lock();
            if (!o || !o->owner) return;
            // A cancelled seek leaves the position and everything published as it was. In a
            // finished one the member is set first, because the calls after it save and publish
            // that member.
            if (finished) {
                currentPlayTime_ = static_cast<double>(std::max(0LL, seconds));
                rememberLastPlayedPosition();
                notifyAboutPlaybackPositionUpdate();
                // The published position is the new one at once, not after the next tick.
                updateNowPlayingInfoCenter();
                foundation::NotificationCenter::defaultCenter().post(
                    PlayerNotification::NowPlayingInfoUpdated);
            }
            // Called for a cancelled seek as well. playNow's completion ignores the flag and goes
            // by its two counters instead.
            if (completion) completion(finished);
        },
        thenPlays);
}

// For an episode the position goes into the store and into the defaults, from where restoreNow
// takes its first value; then the play state is sent to the cloud. A radio only does the last.
void Player::rememberLastPlayedPosition() {
    if (currentStationType_ == kTypePodcast && episodeMO_) {
        saveEpisodeProgressForced(true);
        const long long t = static_cast<long long>(currentPlayTime_);
        playerDefaults().setInteger(t, PlayerActiveEpisodePlayPositionKey);
    }
    TNRAppDelegate::sharedInstance().savePlayStateToCloud();
}

// Called unforced by each tick and forced when the position must not be lost: on a pause, a
// finished seek, the end of an episode or a switch to another one.
void Player::saveEpisodeProgressForced(bool forced) {
    if (!episodeMO_) return;
    const long long t = static_cast<long long>(currentPlayTime_);
    if (!forced) {
        // Two ticks can fall into the same second; the second one does not write again.
        if (lastSavedProgressSecond_ == t) return;
        // Unforced saves happen at multiples of the step: a fast device saves at seconds 5, 10 and
        // 15, another one at 15 and 30. Second 12 is passed over on both.
        const long long step = TNRDeviceModel::isFastDevice() ? 5 : 15;
        if (t % step != 0) return;
    }
    lastSavedProgressSecond_ = t;
    playerLog().debug(playerFmt("Saving progress %@ for %@", {t, episodeMO_->valueForKey("id")}));
    auto& entities = EntityManager::sharedInstance();
    if (auto context = entities.mainContext()) {
        context->performAndWait(
            [&] { episodeMO_->setValueForKey("lastPlayedPosition", Value(t)); });
        entities.saveContext();
    }
    updateHomeWidget();
}

void Player::resetLastStreamingDate() {
    {
        // The copy in memory is emptied along with the stored key. An empty one makes
        // noteStreaming write the next date at once instead of holding it back for the rest of the
        // interval.
        auto& d = streamingDate();
        std::lock_guard lock(d.mutex);
        d.pending.reset();
        d.written = Value();
    }
    playerDefaults().removeObjectForKey(LastStreamingDateKey);
}

void Player::setLastStreamingDate() { writeStreamingDate(foundation::Clock::current().now()); }

// Called for each second of sound. With a date written at second 100, those of seconds 101 to 129
// stay in memory and the one of second 130 is written.
void Player::noteStreaming() {
    auto& clock = foundation::Clock::current();
    {
        // The inner block ends the lock before writeStreamingDate, which takes the same mutex and
        // would otherwise wait for itself.
        auto& d = streamingDate();
        std::lock_guard lock(d.mutex);
        const double since = clock.monotonic() - d.writtenAt;
        // The date is held back only if one was written, the interval is still running, and the
        // defaults hold just that one. When someone else has changed the stored date, the new one
        // is written immediately.
        if (!d.written.isNil() && since >= 0 && since < kStreamingDateWriteInterval &&
            playerDefaults().objectForKey(LastStreamingDateKey) == d.written) {
            d.pending = clock.now();
            return;
        }
    }
    writeStreamingDate(clock.now());
}

// --- next and previous ---

void Player::announceStep(bool forward) {
    foundation::NotificationCenter::defaultCenter().post(
        PlayerNotification::WillStepThroughList, this, Value::dictionary({{"forward", forward}}));
}

void Player::autoPlayNextEpisode() {
    playerLog().debug("AutoPlay next episode");
    playNextEpisodeDirectionIsForward(true, true);
}

// Finds the neighbour of the current episode by running the list's query again and asks for it to
// be played. The automatic step after an episode's end obeys the auto-play preference; the next
// and previous commands pass false and ignore it.
void Player::playNextEpisodeDirectionIsForward(bool forward, bool regardAutoPlay) {
    if (regardAutoPlay && !playerDefaults().boolForKey(AutoPlayKey)) {
        playerLog().debug("Not auto-playing next episode because auto play is off");
        return;
    }
    announceStep(forward);
    auto predicate = PlayingInfo::predicateFromValue(stationListPredicate_);
    if (!predicate) {
        playerLog().debug("No station list predicate => no fetched results controller");
        return;
    }
    auto context = EntityManager::sharedInstance().mainContext();
    if (!context) return;
    store::FetchRequest request(entityName_);
    request.setPredicate(*predicate);
    request.setSortDescriptors(PlayingInfo::sortDescriptorsFromValue(stationListSortDescriptors_));
    Value info;
    context->performAndWait([&] {
        auto rows = context->executeFetchRequest(request);
        if (!rows) {
            playerLog().debug(
                playerFmt("Unresolved error %@, %@", {rows.error().description(), ""}));
            return;
        }
        const auto& objects = rows.value().objects;
        if (objects.empty()) return;
        const long long count = static_cast<long long>(objects.size());
        // An episode that is not in the list counts as row 0.
        long long row = 0;
        for (long long i = 0; i < count; ++i)
            if (episodeMO_ && objects[i]->objectID() == episodeMO_->objectID()) row = i;
        // Wraps at both ends: in a list of 5, forward from row 4 gives 5 and so row 0, and back
        // from row 0 gives -1 and so row 4. A list of one gives the same episode again.
        long long next = forward ? row + 1 : row - 1;
        if (next < 0) next = count - 1;
        if (next >= count) next = 0;
        info = PlayingInfo::playInfoForEpisodeListName(
            objects[next], stationListName_.stringValue(), stationListPredicate_,
            stationListSortDescriptors_, nullptr, true);
    });
    if (info.isNil()) return;
    // The step does not play anything itself: the request goes out as a notification with the
    // episode and its list.
    foundation::NotificationCenter::defaultCenter().post(PlayRequest::PlayNotification, this, info);
}

// --- position tick ---

void Player::addPeriodicTimeObserver() {
    // At most one tick is registered at a time: the engine may report playing again after a wait,
    // and a second observer would double each update.
    removePeriodicTimeObserver();
    timeObserverToken_ = avPlayer().addPeriodicTimeObserverForInterval(
        1.0, [o = std::weak_ptr<Observer>(observer_)](double t) {
            if (auto s = o.lock(); s && s->owner) s->owner->tick(t);
        });
}

// The token belongs to the engine that gave it out, so it has to be removed before that engine is
// replaced, as resetInternalPlayer does. Without a token nothing happens.
void Player::removePeriodicTimeObserver() {
    if (timeObserverToken_ && avPlayer_) avPlayer_->removeTimeObserver(*timeObserverToken_);
    timeObserverToken_.reset();
}

bool Player::hasPeriodicTimeObserver() const { return timeObserverToken_.has_value(); }

// Runs once a second while the engine plays. For a radio it only notes that sound comes, which
// feeds the reconnect window; for an episode it also saves progress, learns the length and
// publishes the position.
void Player::tick(double time) {
    if (playState_ == PlayStatePlaying) noteStreaming();
    if (currentStationType_ != kTypePodcast) return;
    currentPlayTime_ = time;
    if (avPlayer_ && avPlayer_->currentItem()) {
        saveEpisodeProgressForced(false);
        const double d = avPlayer_->currentItem()->duration();
        // The length may not be known yet, and then it is not a usable number; the stored one
        // stays until it is.
        if (std::isfinite(d) && d > 0) {
            const std::string text = std::to_string(std::llround(d));
            // The length the item reports replaces the stored text when they differ: "30:00"
            // becomes "1800" once, and from then on the two agree and nothing more is written.
            if (episodeMO_ && episodeMO_->valueForKey("duration").stringValue() != text) {
                // A copy of the pointer, because the member may name another episode by the time
                // the block runs.
                auto episode = episodeMO_;
                foundation::dispatch::mainAsync([episode, text] {
                    episode->setValueForKey("duration", Value(text));
                    EntityManager::sharedInstance().saveContext();
                });
            }
            currentTotalTime_ = d;
        }
    }
    notifyAboutPlaybackPositionUpdate();
    updateNowPlayingInfoCenter();  // the lock screen's and the desktop's position
}

// --- observation (the essentials; retries and reconnects come with the failure ladder) ---

void Player::onKeyValueChange(std::string_view keyPath, const void* object, const Value& value) {
    if (!avPlayer_) return;
    const auto& item = avPlayer_->currentItem();
    if (keyPath == "status") {
        // A status can still arrive from an item that was replaced; acting on it would fail or
        // confirm the wrong stream.
        if (!item || object != item.get()) return;
        const auto status = static_cast<av::PlayerItem::Status>(value.integerValue());
        if (status == av::PlayerItem::Status::Unknown) {
            playState_ = PlayStateLoading;
            notifyAboutStreamStatus(StreamIsLoading);
        } else if (status == av::PlayerItem::Status::ReadyToPlay) {
            PrerollManager::startCountingFreeStreamingTime();
            // An item that is ready counts as streaming, so a reconnect is possible even if the
            // stream breaks before the first tick.
            setLastStreamingDate();
        } else if (status == av::PlayerItem::Status::Failed) {
            // Set before the ladder, whose retries go through prepare: with the flag set, that
            // builds a new item instead of keeping the failed one.
            itemDied_ = true;
            // Taken out beforehand, since the ladder may replace the engine and its item with it.
            const auto error = item->error();
            playerLog().info(
                playerFmt("PlayerItemStatus: error = %@", {error ? error->description() : ""}));
            failureLadder(error);
            runAfterStart();
        }
    } else if (keyPath == "timeControlStatus") {
        // After a failure the engine may still report changes, which must not be published as
        // playing or loading. A new preparation leaves the failed state and opens the way again.
        if (object != avPlayer_.get() || playState_ == PlayStateFailed) return;
        const auto status = static_cast<av::Player::TimeControlStatus>(value.integerValue());
        if (status == av::Player::TimeControlStatus::Playing) {
            streamDidStartPlaying();
            // Sound has come, so everything meant to bring it back ends here: both timers, the
            // count of playlist retries and the reconnect mark.
            cancelPendingRestart();
            sameURLRetries_ = 0;
            reconnecting_ = false;
            playState_ = PlayStatePlaying;
            playerDefaults().removeObjectForKey(PrerollManager::RecentPrerollTimeStampKey);
            addPeriodicTimeObserver();
            notifyAboutStreamStatus(StreamIsPlaying);
            requestTrackingAfterConfiguredStreams();
            runAfterStart();
            if (nowPlayingWaits_) {
                // Cleared before the push, which derives the published rate from it.
                nowPlayingWaits_ = false;
                pushNowPlayingRate();
            }
        } else if (status == av::Player::TimeControlStatus::WaitingToPlayAtSpecifiedRate) {
            // Waiting with no item (or for another reason) is no loading.
            if (!streamIsWaiting()) return;
            // Only a playing item turns to waiting. One that is still loading stays in that state,
            // so that a pause drops it instead of keeping it attached.
            if (playState_ == PlayStatePlaying) playState_ = PlayStateWaiting;
            notifyAboutStreamStatus(StreamIsLoading);
            // No sound flows: the now-playing rate is 0, so the position stands still.
            if (!nowPlayingWaits_) {
                nowPlayingWaits_ = true;
                pushNowPlayingRate();
            }
        }
    }
}

void Player::onItemEnd(const foundation::Notification& n) {
    // The end of an item that was replaced meanwhile says nothing about the current one.
    if (!avPlayer_ || !avPlayer_->currentItem() || n.sender != avPlayer_->currentItem().get())
        return;
    if (currentStationType_ == kTypePodcast) {
        playState_ = PlayStateIdle;
        notifyAboutStreamStatus(StreamIsNotPlaying);
        const long long total = totalTime();
        // An end well before the known length is no completed episode: with 1800 s in total, an
        // end at 1700 s leaves it unfinished and starts nothing else, while one from 1790 s on
        // counts.
        if (currentTime() < total - 10) return;
        // Before the block below, as it stores the position reached; afterwards it would overwrite
        // the 0 with which a completed episode begins again.
        rememberLastPlayedPosition();
        if (episodeMO_)
            if (auto context = EntityManager::sharedInstance().mainContext())
                context->performAndWait([&] {
                    episodeMO_->setValueForKey("completed", Value(true));
                    episodeMO_->setValueForKey("lastPlayedPosition", Value(0.0));
                });
        EntityManager::sharedInstance().enqueueNotificationCoalescedOnName("LastPlayedUpdate");
        autoPlayNextEpisode();
    } else {
        // A live stream is not expected to end.
        playerSays("Radio Item Did Play To EndTime, trying to play again.");
        // The reconnect that follows must build a new item, as this one has run out.
        itemDied_ = true;
        playState_ = PlayStateWaiting;
        notifyAboutStreamStatus(StreamIsLoading);
        resetInternalPlayer();
        failedToPlayToEnd(std::nullopt);
    }
}

void Player::onItemFailedToEnd(const foundation::Notification& n) {
    // Late notices of replaced items are ignored.
    if (!avPlayer_ || !avPlayer_->currentItem() || n.sender != avPlayer_->currentItem().get())
        return;
    // The notification carries the error as a plain value, from which it is built again; without
    // one the failure is handled with no error.
    const Value& e = n.userInfo[av::PlayerItem::FailedToPlayToEndTimeErrorKey];
    std::optional<foundation::Error> error;
    if (!e.isNil()) error = foundation::Error::fromCompleteDescription(e);
    playerLog().info(playerFmt("Player item failed to play to end time: %@",
                               {error ? error->description() : ""}));
    itemDied_ = true;
    failedToPlayToEnd(error);
}

// A run that broke after it had started: reconnect while streaming was recent, otherwise
// fail and give up (silence never stays published as playing).
void Player::failedToPlayToEnd(const std::optional<foundation::Error>& error) {
    // A false answer may already have paused and stopped the player; the lines below then publish
    // the failure over that state.
    if (lastStreamingDateWasRecently()) {
        if (playState_ == PlayStatePlaying) playState_ = PlayStateWaiting;
        notifyAboutStreamStatus(StreamIsLoading);
        debouncedReconnectCurrentStream();
        return;
    }
    if (avPlayer_) avPlayer_->pause();
    removePeriodicTimeObserver();
    PrerollManager::stopCountingFreeStreamingTime();
    playState_ = PlayStateFailed;
    notifyAboutStreamStatus(StreamFailedPlaying);
    // A live stream that simply ended comes without an error, and the sentence given here stands
    // in the record instead.
    saveErrorDetails(error, std::string("Playing did fail to reach the end; no reconnect"));
    giveUp();
}

// --- lock-screen information and remote commands ---

void Player::updateNowPlayingInfoCenter() {
    std::string title;
    if (stationMO_)
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->performAndWait(
                [&] { title = stationMO_->valueForKey("nowPlaying").stringValue(); });
    updateNowPlayingInfoCenterWithName(currentStationName_, currentStationSubdomain_.value_or(""),
                                       title);
}

// Builds the whole information anew and replaces what was published, so a value left out here
// disappears from the lock screen. That is why even a change of rate comes through this method.
void Player::updateNowPlayingInfoCenterWithName(const std::string& name, const std::string&,
                                                const std::string& title) {
    const bool podcast = currentStationType_ == kTypePodcast;
    Value info =
        Value::dictionary({{media::MediaItemPropertyAlbumTitle,
                            foundation::Bundle::mainBundle().localizedStringForKey("Tunora", "")},
                           {media::MediaItemPropertyArtist, name},
                           {media::MediaItemPropertyTitle, title},
                           {media::MediaItemPropertyMediaType,
                            podcast ? media::MediaTypePodcast : media::MediaTypeAnyAudio},
                           {media::NowPlayingInfoPropertyIsLiveStream, podcast ? 0 : 1}});
    // Artwork: the station's logo, else the fallback image, decoded and bounded first.
    std::optional<std::vector<std::uint8_t>> artwork;
    if (stationMO_)
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->performAndWait([&] {
                // The larger logo is tried first. One that is missing or does not decode leaves
                // artwork empty, and the next is tried.
                for (const char* key : {"logo175x175Data", "logo100x100Data"}) {
                    const Value logo = stationMO_->valueForKey(key);
                    if (logo.isData() && (artwork = NowPlayingArtwork::fromImageData(logo.data())))
                        break;
                }
            });
    if (!artwork && !legacyImageData_.empty())
        artwork = NowPlayingArtwork::fromImageData(legacyImageData_);
    if (artwork) info.set(media::MediaItemPropertyArtwork, Value(std::move(*artwork)));
    long long duration = 0;
    if (podcast) {
        // While the player waits for data the engine may still name its wanted rate; 0 keeps a
        // display that extrapolates the position from running ahead.
        info.set(
            media::NowPlayingInfoPropertyPlaybackRate,
            nowPlayingWaits_ ? 0.0 : static_cast<double>(avPlayer_ ? avPlayer_->rate() : 0.0f));
        info.set(media::NowPlayingInfoPropertyDefaultPlaybackRate, 1.0);
        if (episodeMO_)
            if (auto context = EntityManager::sharedInstance().mainContext())
                context->performAndWait([&] {
                    duration = Formatter::totalSecondsForDurationString(
                                   episodeMO_->valueForKey("duration").stringValue())
                                   .value_or(0);
                });
        // Position and length go out together or not at all, since a position without a known
        // length cannot be shown as progress.
        if (duration > 0) {
            info.set(media::NowPlayingInfoPropertyElapsedPlaybackTime, currentPlayTime_);
            info.set(media::MediaItemPropertyPlaybackDuration, duration);
        }
    } else {
        // A station shows no rate while it plays; while it waits for data, rate 0.
        if (nowPlayingWaits_) info.set(media::NowPlayingInfoPropertyPlaybackRate, 0.0);
        updateHomeWidget();
    }
    playerLog().debug(playerFmt(
        "NOWPLAYING: MPNowPlayingInfoCenter setting album: %@ artist: %@ title: %@ "
        "position: %@ duration: %@",
        {info[media::MediaItemPropertyAlbumTitle], name, title, currentPlayTime_, duration}));
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::move(info));
}

// The rate cannot be published alone because the information is replaced as a whole, so the
// current title goes along. Nothing is posted and the song is not reported again, unlike in
// pushNowPlaying.
void Player::pushNowPlayingRate() {
    updateNowPlayingInfoCenterWithName(currentStationName_, currentStationSubdomain_.value_or(""),
                                       currentSongTitle_);
}

void Player::setNowPlayingInfoWithName(const std::string& name, const std::string& subdomain,
                                       const std::string& title) {
    updateNowPlayingInfoCenterWithName(name, subdomain, title);
    foundation::NotificationCenter::defaultCenter().post(PlayerNotification::NowPlayingInfoUpdated);
}

// The command centre is shared by the process, so its targets are added once, however many players
// are built. The handlers look the player up when a command arrives and hold none.
void Player::listenToRemoteCommandCenter() {
    static std::once_flag once;
    std::call_once(once, [] {
        using media::RemoteCommandEvent;
        using media::RemoteCommandHandlerStatus;
        using Action = std::function<void(const RemoteCommandEvent&)>;
        // Wraps each handler alike: while an ad is displayed the command is answered as not
        // available and the action does not run, so the ad cannot be paused or skipped from the
        // lock screen.
        auto guarded = [](const char* name, Action action) {
            return [name, action = std::move(action)](const RemoteCommandEvent& event) {
                if (PrerollManager::audioVideoDisplayRunning()) {
                    playerLog().debug("CommandCenter: audioVideoDisplayRunning");
                    return RemoteCommandHandlerStatus::NoActionableNowPlayingItem;
                }
                playerLog().debug(std::string("CommandCenter: ") + name);
                action(event);
                return RemoteCommandHandlerStatus::Success;
            };
        };
        auto& c = media::RemoteCommandCenter::sharedCommandCenter();
        c.pauseCommand().addTarget(guarded("pause", [](const RemoteCommandEvent&) { pause(); }));
        c.changePlaybackRateCommand().setEnabled(true);
        c.changePlaybackRateCommand().addTarget(guarded(
            "changePlaybackRate", [](const RemoteCommandEvent&) { changeToNextPlaybackRate(); }));
        c.changePlaybackPositionCommand().addTarget(
            guarded("changePlaybackPosition", [](const RemoteCommandEvent& e) {
                seekToSeconds(static_cast<long long>(e.positionTime), [](bool) {});
            }));
        // Stop is treated as a pause: the item stays attached and a play command can go on with
        // it.
        c.stopCommand().addTarget(guarded("stop", [](const RemoteCommandEvent&) { pause(); }));
        c.playCommand().addTarget(guarded("play", [](const RemoteCommandEvent&) {
            reopenFullscreenPlayer();
            // A listener's play is no retry, whatever started the stream last. With the flag
            // cleared, playNow forgets the old streaming date and the reconnect window starts
            // anew.
            sharedInstance().isAutoRetry_ = false;
            play();
        }));
        c.togglePlayPauseCommand().addTarget(
            guarded("toggle play/pause", [](const RemoteCommandEvent&) {
                auto& p = sharedInstance();
                if (p.avPlayer_ && p.avPlayer_->rate() != 0) {
                    pause();
                } else {
                    p.isAutoRetry_ = false;
                    play();
                }
            }));
        c.nextTrackCommand().addTarget(guarded("next track", [](const RemoteCommandEvent&) {
            // The step queries the store and switches, so it runs in the next turn and the command
            // is answered at once. Whether an episode plays is asked there, not here.
            foundation::dispatch::mainAsync([] {
                if (isPlayingPodcast())
                    sharedInstance().playNextEpisode();
                else
                    sharedInstance().playNextFavorite();
            });
        }));
        c.previousTrackCommand().addTarget(guarded("previous track", [](const RemoteCommandEvent&) {
            foundation::dispatch::mainAsync([] {
                if (isPlayingPodcast())
                    sharedInstance().playPreviousEpisode();
                else
                    sharedInstance().playPreviousFavorite();
            });
        }));
        c.skipForwardCommand().setPreferredIntervals({30});
        c.skipForwardCommand().addTarget(guarded("skip forward", [](const RemoteCommandEvent& e) {
            skipSeconds(static_cast<long long>(e.interval));
        }));
        c.skipBackwardCommand().addTarget(guarded("skip backward", [](const RemoteCommandEvent& e) {
            // The event gives a positive interval for both directions; the sign makes it a step
            // back.
            skipSeconds(-static_cast<long long>(e.interval));
        }));
    });
}

void Player::playNextEpisode() { playNextEpisodeDirectionIsForward(true, false); }
void Player::playPreviousEpisode() { playNextEpisodeDirectionIsForward(false, false); }
void Player::playNextFavorite() { skipFavoriteForwards(true); }
void Player::playPreviousFavorite() { skipFavoriteForwards(false); }

// Switches to the neighbour among the favourite stations, without pre-roll. The playing one is
// paused first, even if there turn out to be no favourites to go to.
void Player::skipFavoriteForwards(bool forward) {
    announceStep(forward);
    // Paused through the player, so the published status follows.
    pauseNow();
    auto& entities = EntityManager::sharedInstance();
    auto context = entities.mainContext();
    if (!context) return;
    const std::string yourStations = foundation::Bundle::mainBundle().localizedStringForKey(
        "tnr_label_your_stations", "tnr_label_your_stations");
    Value info;
    context->performAndWait([&] {
        auto favourites = entities.favoriteStations();
        if (!favourites || favourites->count() == 0) return;
        const std::size_t count = favourites->count();
        const std::size_t at =
            stationMO_ ? favourites->indexOfObject(stationMO_) : store::MutableOrderedSet::NotFound;
        // Wraps around: of 3 favourites, forward from index 2 gives 0 and back from 0 gives 2. A
        // station that is no favourite leads to the first going forward and to the last going
        // back. NotFound is tested first, as it is no index to calculate with.
        std::size_t next;
        if (forward)
            next = at == store::MutableOrderedSet::NotFound ? 0 : (at + 1) % count;
        else
            next = at == store::MutableOrderedSet::NotFound || at == 0 ? count - 1 : at - 1;
        const auto rows = favourites->array();
        info = PlayingInfo::playInfoWithStationListName(rows[next], yourStations, Value(), Value(),
                                                        &rows, false);
    });
    if (info.isNil()) return;
    const Value station = info["station"].isNil() ? info : info["station"];
    // Has to precede the switch, whose path ends at the gate that reads it.
    PrerollManager::sharedInstance().setNoPrerollAd(true);
    // Started once, through the gate, by the switch.
    switchToStation(station, std::nullopt);
    // A full-screen player over another list is opened anew over the favourites.
    if (auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
        tabs && tabs->fullScreenPlayer() && tabs->fullScreenPlayer()->title() != yourStations)
        reopenFullscreenPlayer();
    playerDefaults().setObject(Value(station["subdomain"].stringValue()),
                               RecentStationSubdomainKey);
}

// --- audio session ---

void Player::startAudioSession() {
    // The category comes first, as it says what is being activated; if it is refused, the session
    // is not activated. Both failures are only logged, and playNow goes on regardless.
    auto& session = av::AudioSession::sharedInstance();
    if (auto st = session.setCategory(av::AudioSession::CategoryPlayback); !st) {
        playerLog().info(
            playerFmt("Problem setting AVAudioSession: %@", {st.error().description()}));
        return;
    }
    if (auto st = session.setActive(true); !st)
        playerLog().info(
            playerFmt("Problem activating AVAudioSession: %@", {st.error().description()}));
}

void Player::stopAudioSession() {
    // The alarm clock needs the session to stay active, so it is left alone while this preference
    // is set.
    if (playerDefaults().boolForKey(AudioSessionNeededForAlarmClockKey)) return;
    if (auto st = av::AudioSession::sharedInstance().setActive(false); !st)
        playerLog().info(
            playerFmt("Problem deactivating AVAudioSession: %@", {st.error().description()}));
}

void Player::ensureAudioSessionForAlarmClock() {
    if (playerDefaults().boolForKey(AudioSessionNeededForAlarmClockKey)) startAudioSession();
}

std::optional<std::string> Player::activeAirplayOutputRouteName() {
    // The first AirPlay output decides; nullopt means that none is in use, and isAirplayActive
    // rests on that.
    for (const auto& port : av::AudioSession::sharedInstance().currentRouteOutputs())
        if (port.portType == av::AudioSession::PortAirPlay) return port.portName;
    return std::nullopt;
}

bool Player::isAirplayActive() { return activeAirplayOutputRouteName().has_value(); }

// The beginning pauses and remembers whether there was something to resume; the end resumes only
// if the system says so and that memory is set.
void Player::onInterruption(const foundation::Notification& n) {
    playerLog().debug("Received InterruptionNotification");
    const auto type = n.userInfo[av::AudioSession::InterruptionTypeKey].integerValue();
    if (type == static_cast<long long>(av::AudioSession::InterruptionType::Began)) {
        // This notice is about the time the app was suspended and not about a new interruption, so
        // neither the player nor the memory of what to resume is changed.
        if (n.userInfo[av::AudioSession::InterruptionWasSuspendedKey].boolValue()) {
            playerLog().debug("Interruption began while suspended");
            return;
        }
        // Only what was playing (or about to) comes back when the interruption ends.
        resumeAfterInterruption_ =
            playState_ == PlayStatePlaying || playState_ == PlayStateWaiting ||
            streamPlayingStatus_ == StreamIsLoading || streamPlayingStatus_ == StreamIsPlaying;
        // Comes after the flag is worked out, because the pause changes the very states it is
        // taken from.
        pauseNow();
        return;
    }
    if (n.userInfo[av::AudioSession::InterruptionOptionKey].integerValue() !=
        av::AudioSession::InterruptionOptionShouldResume) {
        playerLog().debug("Interruption Ended - playback should NOT resume");
        resumeAfterInterruption_ = false;
        return;
    }
    if (!resumeAfterInterruption_ || station_.isNil()) return;
    // Used up before the switch, so that a second notice of the same end does not start the stream
    // again.
    resumeAfterInterruption_ = false;
    if (auto st = av::AudioSession::sharedInstance().setActive(true); !st) {
        playerLog().info(
            playerFmt("Problem activating AVAudioSession: %@", {st.error().description()}));
        return;
    }
    // A full switch through the gate starts it once.
    switchTo(station_, currentEpisodeId_, false);
}

void Player::onRouteChange(const foundation::Notification& n) {
    playerLog().debug("Received RouteChangeNotification");
    using Reason = av::AudioSession::RouteChangeReason;
    const auto reason =
        static_cast<Reason>(n.userInfo[av::AudioSession::RouteChangeReasonKey].integerValue());
    // The output in use has gone, as when headphones are unplugged: playback pauses instead of
    // going on through the loudspeaker.
    if (reason == Reason::OldDeviceUnavailable) {
        pauseNow();
    } else if (reason == Reason::CategoryChange) {
        if (isAirplayActive()) {
            auto& hub = TNRAnalyticsHelper::sharedInstance();
            hub.logAirPlayConnected();
            if (avPlayer_ && avPlayer_->rate() > 0) hub.logAirPlayStreaming();
        }
    } else if (reason == Reason::NewDeviceAvailable) {
        // A new output never starts playback that was paused; what plays goes on by itself.
        for (const Value& port :
             n.userInfo[av::AudioSession::RouteChangePreviousRouteKey].arrayValue())
            playerLog().debug(playerFmt("AudioSessionRoute Changed: %@", {port["portType"]}));
    }
}

// --- timed metadata and titles ---

std::string Player::sanitizedTitle(std::string_view raw) {
    std::string out;
    // Counts characters put out, not bytes, so the limit does not cut through a multi-byte
    // character.
    std::size_t chars = 0;
    auto put = [&](std::string_view bytes) {
        out.append(bytes);
        ++chars;
    };
    std::size_t i = 0;
    while (i < raw.size() && chars < MaxTitleLength) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // The first byte tells the length of a UTF-8 sequence: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3 and 0xF0 gives 4. A byte such as 0x80, which can only continue a sequence, gives
        // 0.
        std::size_t len = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
        // The length is checked before the piece is validated. A bad or cut-off sequence costs one
        // byte and gives one replacement character, so reading picks up at the next valid one: "A"
        // followed by a lone 0xC3 gives "A" and U+FFFD.
        if (len == 0 || i + len > raw.size() ||
            !foundation::StringUtils::isValidUTF8(raw.substr(i, len))) {
            put("\xEF\xBF\xBD");  // U+FFFD
            ++i;
            continue;
        }
        // Control characters are dropped and do not count towards the limit; tab and line breaks
        // become a space, so that the words around them stay apart.
        if (len == 1 && (c < 0x20 || c == 0x7F)) {
            if (c == '\t' || c == '\n' || c == '\r') put(" ");
            ++i;
            continue;
        }
        put(raw.substr(i, len));
        i += len;
    }
    return std::string(foundation::StringUtils::trimmingWhitespaceAndNewlines(out));
}

// The text is cleaned before anything else sees it, the log included. Only a title is published at
// once; artist, album and artwork are just kept.
void Player::parseMetadata(const av::MetadataItem& item) {
    const std::string text = sanitizedTitle(item.stringValue().value_or(""));
    playerLog().debug(playerFmt("METADATA: %@: %@", {item.commonKey(), text}));
    if (item.commonKey() == av::MetadataItem::CommonKeyTitle) {
        currentSongTitle_ = text;  // taken whole: "A - B - C" is one title
        pushNowPlaying();
    } else if (item.commonKey() == av::MetadataItem::CommonKeyArtist) {
        currentSongArtist_ = text;
    } else if (item.commonKey() == av::MetadataItem::CommonKeyAlbumName) {
        currentSongAlbumName_ = text;
    } else if (item.commonKey() == av::MetadataItem::CommonKeyArtwork) {
        // Only cover art in the iTunes key space is taken, decoded with the size bound.
        const foundation::Data* bytes = item.dataValue();
        // Artwork that is missing, from another key space or not decodable clears the member, so
        // that the cover of the song before does not stay.
        currentSongArtwork_ = item.keySpace() == av::MetadataItem::KeySpaceiTunes && bytes
                                  ? NowPlayingArtwork::fromImageData(*bytes)
                                  : std::nullopt;
    }
}

// Publishes the current title to the lock screen, to observers and to the playlog. It is called
// for new stream titles, for a newly stored logo and when a radio starts.
void Player::pushNowPlaying() {
    const std::string subdomain = station_["subdomain"].stringValue();
    playerLog().debug(playerFmt("NOWPLAYING: Pushing nowplaying title: %@ subdomain: %@",
                                {currentSongTitle_, subdomain}));
    setNowPlayingInfoWithName(currentStationName_, currentStationSubdomain_.value_or(""),
                              currentSongTitle_);
    // Without a title the lock screen still gets the station's name, but there is no song to
    // report.
    if (currentSongTitle_.empty()) return;
    notifyAboutNowPlayingSong(currentSongTitle_, subdomain);
    Playlog::sharedInstance().pushNowPlayingSong(currentSongTitle_, subdomain);
}

// Not coalesced, so that two titles in quick succession both reach the observers.
void Player::notifyAboutNowPlayingSong(const std::string& title, const std::string& subdomain) {
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(
            PlayerNotification::StreamNowPlayingChanged, this,
            Value::dictionary({{"subdomain", subdomain}, {"nowPlaying", title}})),
        foundation::PostingStyle::ASAP, foundation::NotificationNoCoalescing);
}

// --- published state ---

void Player::notifyAboutStreamStatus(unsigned status) {
    const Value type = station_["type"];
    const std::optional<std::string> subdomain = optionalString(station_["subdomain"]);
    const long long typeValue = type.isNil() ? -1 : type.integerValue();
    // Status, station, episode and type must all be equal for a repeat: the same status for
    // another station is news. A missing type is compared as -1.
    if (lastStreamStatus_ == status && lastStreamStatusSubdomain_ == subdomain &&
        lastStreamStatusEpisodeId_ == currentEpisodeId_ &&
        lastStreamStatusStationType_ == typeValue) {
        playerLog().debug("STREAMSTATUS: unchanged");
        return;
    }
    lastStreamStatus_ = status;
    lastStreamStatusSubdomain_ = subdomain;
    lastStreamStatusStationType_ = typeValue;
    lastStreamStatusEpisodeId_ = currentEpisodeId_;
    // Lock screens, the desktop's media controls and the car show this state; a live stream's
    // information carries no rate to tell a pause from playing.
    using PlaybackState = media::NowPlayingInfoCenter::PlaybackState;
    media::NowPlayingInfoCenter::defaultCenter().setPlaybackState(
        station_.isNil()                                         ? PlaybackState::Stopped
        : status == StreamIsPlaying || status == StreamIsLoading ? PlaybackState::Playing
                                                                 : PlaybackState::Paused);
    // Without a station the system is told that playback has stopped, but there is nothing to name
    // in a notification, and streamPlayingStatus_ keeps its value.
    if (station_.isNil()) return;
    Value info = Value::dictionary(
        {{"subdomain", subdomain.value_or("")}, {"streamStatus", status}, {"playInfo", station_}});
    if (currentEpisodeId_) info.set("episodeId", *currentEpisodeId_);
    // Set before the notification is queued, so that code running in this same turn already reads
    // the new status.
    streamPlayingStatus_ = status;
    playerLog().debug(playerFmt("Setting streamPlayingStatus: Notification %@ %@",
                                {subdomain.value_or(""), status}));
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(PlayerNotification::StreamStatusChanged, this, std::move(info)),
        foundation::PostingStyle::ASAP, foundation::NotificationNoCoalescing);
}

// Takes over the list the new item was started from, on which next and previous rely, then tells
// the observers and saves it all.
void Player::notifyAboutChangedStation() {
    if (station_.isNil()) return;
    const bool podcast = station_["type"].integerValue() == kTypePodcast;
    // Names the kind of object that playNextEpisodeDirectionIsForward fetches and that restoreNow
    // reads back.
    entityName_ = podcast ? "PodcastEpisode" : "Station";
    const Value& source = station_["dataSource"];
    stationListName_ = source["stationListName"];
    stationListPredicate_ = source["stationListPredicate"];
    stationListSortDescriptors_ = source["stationListSortDescriptors"];
    // The last episode list is kept apart, so that a radio started later does not wipe it out.
    if (podcast) {
        lastEpisodeListName_ = stationListName_;
        lastEpisodeListPredicate_ = stationListPredicate_;
        lastEpisodeListSortDescriptors_ = stationListSortDescriptors_;
    }
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(PlayerNotification::StationChanged, this,
                                 Value::dictionary({{"station", station_}})),
        foundation::PostingStyle::ASAP, foundation::NotificationNoCoalescing);
    // Last, because it writes the list members set above.
    saveConfig();
}

// Coalesced by name: several updates waiting in the queue become one. Nothing is lost, since the
// notification carries no position and observers read the current one from the player.
void Player::notifyAboutPlaybackPositionUpdate() {
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        foundation::Notification(PlayerNotification::PlaybackPositionUpdate, this),
        foundation::PostingStyle::ASAP, foundation::NotificationCoalescingOnName);
}

}  // namespace tunora
