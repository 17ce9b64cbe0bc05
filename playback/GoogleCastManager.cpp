/*
 * Mirrors playback onto a cast receiver. Play requests and the start of a cast session lead into
 * playItem, which works out stream, texts and start position, keeps them in fields and ends in
 * loadStreamOnDevice. That hands them to the receiver if a session is up and mutes the device,
 * whose volume comes back when the session ends. The last play request is kept even without a
 * session, so that one started later can pick it up. The instance must be owned by a shared_ptr
 * before setUp runs, because the listener, delegate and observer registrations all use weak
 * pointers to it.
 */
#include "playback/GoogleCastManager.h"

#include <mutex>

#include "av/SystemVolume.h"
#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/ProcessInfo.h"
#include "foundation/StringFormat.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "media/NowPlayingInfoCenter.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "services/CastButton.h"
#include "services/CastContext.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "ui/NavigationItem.h"
#include "ui/ViewController.h"

namespace tunora {

namespace {

// Guards the instance pointer alone; the manager's own fields have no lock.
std::mutex gGoogleCastManagerMutex;
std::shared_ptr<GoogleCastManager> gGoogleCastManagerInstance;

const foundation::Logger& googleCastManagerGeneralLog() {
    static const foundation::Logger l("de.tunora.tunora", "General");
    return l;
}

// A value of another type, such as a missing entry, becomes nullopt rather than an empty string,
// which lets loadStreamOnDevice tell a missing URL or content type and log it.
std::optional<std::string> googleCastManagerText(const foundation::Value& v) {
    if (v.isString()) return v.string();
    return std::nullopt;
}

// A null session counts as not connected. Any state but Disconnected passes, so a session that is
// still connecting is already given the stream.
bool connected(const std::shared_ptr<services::Session>& session) {
    return session && session->connectionState() != services::ConnectionState::Disconnected;
}

}  // namespace

GoogleCastManager& GoogleCastManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(gGoogleCastManagerMutex);
    if (!gGoogleCastManagerInstance) {
        gGoogleCastManagerInstance = create();
        // Set-up runs with the mutex held, and std::mutex is not recursive: nothing reached from
        // setUp may call sharedInstance, or it would block on itself.
        gGoogleCastManagerInstance->setUp();
    }
    return *gGoogleCastManagerInstance;
}

// Dropping the previous instance may destroy it, so references obtained from sharedInstance before
// this call must not be used afterwards.
void GoogleCastManager::setSharedInstanceForTesting(std::shared_ptr<GoogleCastManager> instance) {
    std::lock_guard<std::mutex> lock(gGoogleCastManagerMutex);
    gGoogleCastManagerInstance = std::move(instance);
}

std::shared_ptr<GoogleCastManager> GoogleCastManager::create() {
    return std::make_shared<GoogleCastManager>();
}

GoogleCastManager::GoogleCastManager() = default;

GoogleCastManager::~GoogleCastManager() {
    // The handlers hold weak pointers and would do nothing after this, but without the removal
    // they would stay registered with the centre.
    for (auto& t : tokens_) foundation::NotificationCenter::defaultCenter().removeObserver(t);
}

services::CastContext& GoogleCastManager::context() const {
    return services::CastContext::sharedInstance();
}

// Kept apart from the constructor because weak_from_this is still empty there. The context step
// has to come first: the notification step takes the address of the context it installs.
void GoogleCastManager::setUp() {
    setupGoogleCastContext();
    setupGoogleCastLogging();
    setupGoogleCastNotifications();
    setupGoogleCastAppearance();
}

void GoogleCastManager::setupGoogleCastContext() {
    const std::string appID = foundation::Bundle::mainBundle()
                                  .objectForInfoDictionaryKey(ReceiverApplicationIDKey)
                                  .stringValue();
    // The options go in before the first use of context() below, so that the shared context is the
    // one made for this receiver application.
    services::CastContext::setSharedInstanceWithOptions(
        services::CastOptions(services::DiscoveryCriteria(appID)));
    context().setUseDefaultExpandedMediaControls(true);
    context().sessionManager().addListener(weak_from_this());
}

void GoogleCastManager::setupGoogleCastLogging() {
    // The cast layer logs through the unified log under its own category; nothing of it
    // reaches this manager, so there is nothing to filter or drop here.
}

void GoogleCastManager::setupGoogleCastNotifications() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The handlers capture a weak pointer, so a registration does not keep the manager alive, and
    // each one locks it before use. For an instance without a shared_ptr owner the pointer is
    // empty and every handler returns without effect.
    std::weak_ptr<GoogleCastManager> weak = weak_from_this();
    const void* castContext = &context();
    using Delivery = foundation::NotificationCenter::Delivery;
    tokens_.push_back(center.addObserver(services::CastStateDidChangeNotification, castContext,
                                         Delivery::PostingThread,
                                         [weak](const foundation::Notification&) {
                                             if (auto s = weak.lock()) s->castDeviceDidChange();
                                         }));
    tokens_.push_back(center.addObserver(PlayRequest::PlayNotification, nullptr,
                                         Delivery::PostingThread,
                                         [weak](const foundation::Notification& n) {
                                             if (auto s = weak.lock()) s->play(n.userInfo);
                                         }));
    tokens_.push_back(center.addObserver(PlayRequest::PauseNotification, nullptr,
                                         Delivery::PostingThread,
                                         [weak](const foundation::Notification& n) {
                                             if (auto s = weak.lock()) s->pause(n.userInfo);
                                         }));
    // Keeps the texts in step with the local player between play requests. The new station name is
    // used by the next loadStreamOnDevice that is not preceded by playItem, which sets both texts
    // from its own request.
    tokens_.push_back(center.addObserver(
        PlayerNotification::NowPlayingInfoUpdated, nullptr, Delivery::PostingThread,
        [weak](const foundation::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
            self->nowPlaying_ = googleCastManagerText(info[media::MediaItemPropertyTitle]);
            // Without a title the album entry is ignored and the earlier station name stays, so
            // cleared now-playing information does not wipe it.
            if (self->nowPlaying_ && !self->nowPlaying_->empty())
                self->stationName_ =
                    googleCastManagerText(info[media::MediaItemPropertyAlbumTitle]);
        }));
}

void GoogleCastManager::setupGoogleCastAppearance() {
    // The cast layer's screens draw with the toolkit's own colours; it has no style to set.
}

void GoogleCastManager::play(const foundation::Value& playInfo) {
    playItem(playInfo, std::nullopt);
}

// Reads the saved position of the episode named by episodeId. A missing id, context or episode
// gives 0, as does a completed episode, which thus starts over. A negative stored value is raised
// to 0.
double GoogleCastManager::storedEpisodePosition(const foundation::Value& playInfo) {
    const std::string id = playInfo["episodeId"].stringValue();
    if (id.empty()) return 0;
    auto& entities = EntityManager::sharedInstance();
    auto context = entities.mainContext();
    if (!context) return 0;
    double position = 0;
    // The block writes to a local by reference, which is sound because performAndWait returns only
    // after the block has run.
    context->performAndWait([&] {
        auto episode = entities.episodeForId(id, context);
        if (!episode || episode->valueForKey("completed").boolValue()) return;
        position = std::max(0.0, episode->valueForKey("lastPlayedPosition").doubleValue());
    });
    return position;
}

// Central step of a play request. A given position wins over the derived one; didStartCastSession
// uses this to start where the local player is. The comparisons with streamBestUrl_ need the
// previous URL, so they must stay above the line that overwrites it.
void GoogleCastManager::playItem(const foundation::Value& playInfo,
                                 std::optional<double> position) {
    googleCastManagerGeneralLog().debug("GoogleCast: play");
    auto session = context().sessionManager().currentSession();
    if (!playInfo.isDictionary()) return;
    // Stored before any connection check, since didStartCastSession replays this value when a
    // receiver is connected later.
    stationStatus_ = playInfo;
    const foundation::Value& station = playInfo["station"];
    const foundation::Value& streams = station["streams"];
    // The first stream in the list is the one cast. A missing or empty list gives an empty value,
    // and with it no URL and no content type.
    const foundation::Value stream = streams.isArray() && !streams.arrayValue().empty()
                                         ? streams.arrayValue().front()
                                         : foundation::Value();
    const std::optional<std::string> url = googleCastManagerText(stream["streamUrl"]);
    // Another URL than the last one ends the previous episode's start time. On the very first
    // request there is nothing to compare and nothing to reset.
    if (streamBestUrl_ && streamBestUrl_ != url) lastPodcastStartTime_.reset();
    isPodCast_ = station["type"].integerValue() == 1;
    // The start time is kept when the same episode is requested again during a connected session.
    // Without a session each podcast request stamps it anew.
    if (isPodCast_ && (!lastPodcastStartTime_ || !connected(session)))
        lastPodcastStartTime_ = foundation::Clock::current().now();
    // Two requests that both lack a URL do not count as the same item, because the stored URL must
    // be present too.
    const bool sameItem = streamBestUrl_ && streamBestUrl_ == url;
    if (sameItem && session)
        if (auto client = session->remoteMediaClient()) client->play();
    // Where the receiver starts: an episode where the listener is in it (the player's time
    // for the item already playing, else its stored position, 0 once completed).
    if (position)
        playPosition_ = *position;
    else if (!isPodCast_)
        playPosition_ = 0;
    else if (sameItem)
        playPosition_ = static_cast<double>(Player::currentTime());
    else
        playPosition_ = storedEpisodePosition(playInfo);

    streamBestUrl_ = url;
    contentType_ = googleCastManagerText(stream["contentType"]);
    stationLogoUrl_ = googleCastManagerText(station["logo300URL"]);
    // An empty logo address is treated like a missing one, so loadStreamOnDevice adds no image for
    // it.
    if (stationLogoUrl_ && stationLogoUrl_->empty()) stationLogoUrl_.reset();
    nowPlaying_ = googleCastManagerText(station["nowPlaying"]["streamTitle"]);
    stationName_ = googleCastManagerText(station["name"]);
    loadStreamOnDevice();
}

// Acts on the receiver's state, not the local player's. Without a connected session or a media
// client it does nothing.
void GoogleCastManager::pause(const foundation::Value& playInfo) {
    googleCastManagerGeneralLog().debug("GoogleCast: pause");
    auto session = context().sessionManager().currentSession();
    if (!connected(session)) return;
    auto client = session->remoteMediaClient();
    if (!client) return;
    using State = services::MediaPlayerState;
    const auto& status = client->mediaStatus();
    // No status from the receiver is read as Unknown, which leads to the last branch and loads the
    // item.
    const State state = status ? status->playerState : State::Unknown;
    // Buffering and Loading count as playing, so a toggle while the stream is still starting
    // pauses it instead of loading it again.
    if (state == State::Playing || state == State::Buffering || state == State::Loading) {
        client->pause()->setDelegate(weak_from_this());
    } else if (state == State::Paused) {
        // The default argument of this method is no dictionary, so a call without play information
        // can pause or resume but not load.
        client->play()->setDelegate(weak_from_this());
    } else if (playInfo.isDictionary()) {
        play(playInfo);
    }
}

void GoogleCastManager::loadStreamOnDevice() {
    const std::string name = stationName_.value_or("");
    auto session = context().sessionManager().currentCastSession();
    services::MediaMetadata metadata(services::MediaMetadataType::MusicTrack);
    metadata.setString(name, services::kMediaMetadataKeyTitle);
    // Leaving here sends nothing, keeps the device volume and counts nothing in the analytics. The
    // fields set by playItem remain.
    if (!connected(session)) {
        googleCastManagerGeneralLog().debug(foundation::stringWithFormat(
            "GoogleCast: No device connected, ignoring to play %@", {name}));
        return;
    }
    if (stationLogoUrl_) metadata.addImage({*stationLogoUrl_, 300, 300});
    if (!streamBestUrl_)
        googleCastManagerGeneralLog().debug(foundation::stringWithFormat(
            "GoogleCast: Stream URL for station %@ is missing", {name}));
    if (!contentType_)
        googleCastManagerGeneralLog().debug(foundation::stringWithFormat(
            "GoogleCast: Content Type for station %@ is missing", {name}));
    services::MediaInformation information{streamBestUrl_.value_or(""), contentType_.value_or(""),
                                           services::MediaStreamType::Buffered, metadata};
    if (auto client = session->remoteMediaClient()) {
        services::MediaLoadOptions options;
        // Seconds into the item, as worked out by playItem: 0 for a live station, 754 for an
        // episode left at 12:34.
        options.playPosition = playPosition_;
        client->loadMedia(information, options)->setDelegate(weak_from_this());
        // Muted only when there is a client to take the stream; otherwise the listener would lose
        // the local sound with nothing playing elsewhere.
        silenceDeviceVolume();
    }
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.logTapButtonName(std::string("Cast"), "Cast Stream", "");
    analytics.logGoogleCastStreaming();
}

// Shows the cast instructions at the cast button once a device is available. It needs a selected
// tab other than search whose first right bar item holds a CastButton; if any of these is missing
// it returns, and a later state change tries again.
void GoogleCastManager::castDeviceDidChange() {
    if (context().castState() == services::CastState::NoDevicesAvailable) return;
    if (TNRAppDelegate::isRunningUnitTests(foundation::ProcessInfo::processInfo().arguments()))
        return;
    auto tabs = TNRAppDelegate::sharedInstance().tabBarController();
    if (!tabs || tabs->isSearchTabActive()) return;
    ui::ViewController* selected = tabs->selectedViewController();
    if (!selected) return;
    const auto& items = selected->navigationItem().rightBarButtonItems();
    if (items.empty() || !items.front()) return;
    if (auto button = std::dynamic_pointer_cast<services::CastButton>(items.front()->customView()))
        context().presentCastInstructionsViewControllerOnceWithCastButton(button);
}

void GoogleCastManager::silenceDeviceVolume() {
    auto& volume = av::SystemVolume::sharedInstance();
    // Only the first load of a session saves the volume: a later one would save the 0.
    if (!volumeSavedThisSession_) {
        volumeBeforeGoogleCast_ = volume.volume();
        volumeSavedThisSession_ = true;
    }
    volume.setVolume(0);
}

void GoogleCastManager::restoreDeviceVolume() {
    volumeSavedThisSession_ = false;
    if (volumeBeforeGoogleCast_ > 0)
        av::SystemVolume::sharedInstance().setVolume(volumeBeforeGoogleCast_);
}

void GoogleCastManager::didStartCastSession(services::SessionManager&, services::CastSession&) {
    // Must precede playItem, whose load mutes the device: with the flag still set, the volume the
    // listener has now would not be saved.
    volumeSavedThisSession_ = false;
    // The item last asked for starts on the receiver, where the local player is in it.
    if (stationStatus_.isDictionary())
        playItem(stationStatus_, stationStatus_["station"]["type"].integerValue() == 1
                                     ? std::optional<double>(Player::currentTime())
                                     : std::optional<double>(0));
    auto& analytics = TNRAnalyticsHelper::sharedInstance();
    analytics.logTapButtonName(std::string("Cast"), "Connect", "");
    analytics.logGoogleCastConnected();
}

void GoogleCastManager::didEndSession(services::SessionManager&, services::Session&,
                                      const std::optional<foundation::Error>&) {
    restoreDeviceVolume();
}

}  // namespace tunora
