#include "screens/details/StationDetailsVC.h"

#include <algorithm>
#include <cmath>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/NotificationQueue.h"
#include "foundation/URL.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/AlarmManager.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/ExpandableInfoViewController.h"
#include "screens/details/FavoriteButtonAnimation.h"
#include "screens/details/FullscreenPlayerNotifications.h"
#include "screens/details/SongTableViewController.h"
#include "shell/TNRAppDelegate.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "ui/AlertController.h"
#include "ui/AnimationView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/RefreshControl.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

using foundation::LocalizedString;
using foundation::NotificationCenter;

constexpr double kModuleRevealDuration = 0.3;
constexpr double kStationDetailsVCLogoSize = 100;

bool isLoadingOrPlaying(unsigned long status) {
    return status == StreamIsLoading || status == StreamIsPlaying;
}

foundation::Array familyNames(const store::ManagedObjectPtr& station) {
    foundation::Array out;
    if (auto names = PlayingInfo::families(station))
        for (auto& n : *names) out.emplace_back(std::move(n));
    return out;
}

}  // namespace

StationDetailsVC::StationDetailsVC() = default;

StationDetailsVC::~StationDetailsVC() {
    auto& center = NotificationCenter::defaultCenter();
    if (sponsorObserver_) center.removeObserver(*sponsorObserver_);
}

std::string StationDetailsVC::subdomain() const {
    return stationMO_ ? stationMO_->valueForKey("subdomain").stringValue() : std::string();
}

std::shared_ptr<NativeCustomTemplateAd> StationDetailsVC::nativeCustomTemplateAd() const {
    return RadioRestAPI::sharedInstance().nativeAdStation();
}

// --- loading ---

void StationDetailsVC::viewDidLoad() {
    DetailsVC::viewDidLoad();
    view()->setAccessibilityIdentifier("StationDetailsVC");
    embedModules();
}

void StationDetailsVC::embedModules() {
    infoContainer_ = makeModuleContainer("StationDetailsVC.infoContainer");
    songsContainer_ = makeModuleContainer("StationDetailsVC.songsContainer");
    stationPodcastsContainer_ = makeModuleContainer("StationDetailsVC.stationPodcastsContainer");
    familyStationsContainer_ = makeModuleContainer("StationDetailsVC.familyStationsContainer");
    similarStationsContainer_ = makeModuleContainer("StationDetailsVC.similarStationsContainer");
    sponsoredPlayableContainer_ =
        makeModuleContainer("StationDetailsVC.sponsoredPlayableContainer");

    const auto sub = subdomain();

    stationInfoVC_ = std::make_shared<ExpandableInfoViewController>();
    stationInfoVC_->setReferencingViewForLayoutAnimation(
        std::static_pointer_cast<ui::View>(scrollView().shared_from_this()));
    embedModule(stationInfoVC_, infoContainer_);

    songsVC_ = std::make_shared<SongTableViewController>();
    songsVC_->setIsLongVersion(false);
    songsVC_->setStationMO(stationMO_);
    songsVC_->setFetchLimit(3);
    songsVC_->setListName(LocalizedString("tnr_played_songs"));
    embedModule(songsVC_, songsContainer_);

    auto similar = std::make_shared<PlayableTableVC>();
    similar->setListName(LocalizedString("tnr_label_similarStations"));
    similar->setIsCarousel(true);
    similar->setCarouselShouldUpdateOnPlayChanges(true);
    similar->setIsLongVersion(false);
    similar->setNeedsNowPlaying(false);
    similar->setFetchLimit(8);
    similar->setModuleContentType(1);
    similar->setModuleListType(25);
    similar->setRadioSubdomain(sub);
    if (stationMO_)
        similar->setPlayableElements(
            PlayableElements(stationMO_->mutableOrderedSetValueForKey("similarStations")));
    similar->setShowLoadingStateIfNeeded(true);
    similar->setAnalyticsModule(LocalizedString("tnr_label_similarStations"));
    similarVC_ = similar;
    embedModule(similar, similarStationsContainer_);

    auto podcasts = std::make_shared<PlayableTableVC>();
    podcasts->setListName(LocalizedString("tnr_label_stationPodcasts"));
    podcasts->setIsCarousel(true);
    podcasts->setIsLongVersion(false);
    podcasts->setFetchLimit(8);
    podcasts->setModuleContentType(2);
    podcasts->setModuleListType(27);
    podcasts->setShowLoadingStateIfNeeded(false);
    podcasts->setRadioSubdomain(sub);
    if (stationMO_)
        podcasts->setPlayableElements(
            PlayableElements(stationMO_->mutableOrderedSetValueForKey("familyPodcasts")));
    podcasts->setPlaceholderText(LocalizedString("tnr_label_stationPodcastsEmpty"));
    podcasts->setAnalyticsModule(LocalizedString("tnr_label_stationPodcasts"));
    podcastsVC_ = podcasts;
    embedModule(podcasts, stationPodcastsContainer_);

    auto family = std::make_shared<PlayableTableVC>();
    family->setListName(LocalizedString("tnr_label_familyStations"));
    family->setIsCarousel(true);
    family->setCarouselShouldUpdateOnPlayChanges(true);
    family->setIsLongVersion(false);
    family->setNeedsNowPlaying(false);
    family->setFetchLimit(stationMO_ && stationMO_->valueForKey("isVantra").boolValue() ? 20 : 8);
    family->setModuleContentType(1);
    family->setModuleListType(26);
    family->setRadioSubdomain(sub);
    family->setShowLoadingStateIfNeeded(false);
    if (stationMO_)
        family->setPlayableElements(
            PlayableElements(stationMO_->objectsValueForKey("familyStations")));
    family->setAnalyticsModule(LocalizedString("tnr_label_familyStations"));
    familyVC_ = family;
    embedModule(family, familyStationsContainer_);

    auto sponsored = std::make_shared<PlayableTableVC>();
    sponsored->setIsLongVersion(false);
    sponsored->setNeedsNowPlaying(false);
    sponsored->setFetchLimit(1);
    sponsored->setFetchEntityName(std::string("Station"));
    sponsored->setModuleContentType(1);
    sponsored->setModuleListType(9);
    sponsored->setFetchPredicate(
        store::Predicate::predicateWithFormat("isRadioDetailsSponsoredStation == YES"));
    sponsored->setSortDescriptors({store::SortDescriptor("name", true)});
    sponsoredVC_ = sponsored;
    embedModule(sponsored, sponsoredPlayableContainer_);
    setupDescription();
}

std::vector<std::shared_ptr<ui::View>> StationDetailsVC::modules() const {
    auto base = DetailsVC::modules();  // below-stage banner, partner, below-fold banner
    return {base[0],
            base[1],
            infoContainer_,
            songsContainer_,
            stationPodcastsContainer_,
            familyStationsContainer_,
            similarStationsContainer_,
            sponsoredPlayableContainer_,
            base[2]};
}

double StationDetailsVC::heightOfModule(const ui::View& module, double width) const {
    if (&module == infoContainer_.get() && stationInfoVC_)
        return fitModule(stationInfoVC_, width, stationInfoVC_->heightForWidth(width));
    if (&module == songsContainer_.get() && songsVC_)
        return fitModule(songsVC_, width, songsVC_->containerHeight());
    if (auto h =
            listModuleHeight(module, width, {podcastsVC_, familyVC_, similarVC_, sponsoredVC_}))
        return *h;
    return DetailsVC::heightOfModule(module, width);
}

// --- stage ---

void StationDetailsVC::setupStage() {
    DetailsVC::setupStage();
    if (!stationImageView_) {
        stationImageView_ = makeStageLogo("StationDetailsVC.stationImageView");
        playPauseBtn_ = PlayPauseButton::create();
        playPauseBtn_->setAccessibilityIdentifier("StationDetailsVC.playPauseBtn");
        playPauseBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                                 [this](ui::Control&, unsigned) { handlePlayBtn(); });
        favBtn_ = std::make_shared<AnimatedButton>();
        favBtn_->setAccessibilityIdentifier("StationDetailsVC.favBtn");
        favBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                           [this](ui::Control&, unsigned) { handleFavBtn(); });
        moreBtn_ = std::make_shared<AnimatedButton>();
        moreBtn_->setAccessibilityIdentifier("StationDetailsVC.moreBtn");
        moreBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                            [this](ui::Control&, unsigned) { handleMoreBtn(); });
        for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
                 stationImageView_, playPauseBtn_, favBtn_, moreBtn_})
            stageContainer_->addSubview(v);
    }
    setupImage();
    navigationItem().setTitle(stationMO_ ? stationMO_->valueForKey("name").stringValue() : "");
    stageInfoLabel_->setText(PlayingInfo::countryAndGenresLabelText(stationMO_));
    playPauseBtn_->setupWithSize(78, 78);
    favBtn_->setupWithAnimation("favorite_white", 36, 36);
    moreBtn_->setupWithAnimation("more", 36, 36);
    updateFavButton();
}

void StationDetailsVC::layoutStage(double width, double) {
    // The logo on the left; the info line and the buttons beside it.
    const double top = stationImageTop_;
    stationImageView_->setFrame({16, top, kStationDetailsVCLogoSize, kStationDetailsVCLogoSize});
    const double x = 16 + kStationDetailsVCLogoSize + 16;
    const double w = std::max(0.0, width - x - 16);
    stageInfoLabel_->setTextAlignment(ui::TextAlignment::Left);
    // Country and genres take two lines: the buttons sit below however many it needs.
    const double infoHeight =
        std::max(20.0, std::ceil(stageInfoLabel_->sizeThatFits({w, 1e6}).height));
    stageInfoLabel_->setFrame({x, top, w, infoHeight});
    const double row = top + infoHeight + 2;
    favBtn_->setFrame({x, row + 21, 36, 36});
    playPauseBtn_->setFrame({x + (w - 78) / 2, row, 78, 78});
    moreBtn_->setFrame({x + w - 36, row + 21, 36, 36});
}

void StationDetailsVC::updateStageLayout() {
    const double value = stageTopInset();
    setStageHeight(value + 286 - 130);
    stationImageTop_ = value + 16;
    updateFavButton();
    updatePlayButton();
    view()->setNeedsLayout();
}

void StationDetailsVC::setupImage() {
    const auto sub = subdomain();
    if (!sub.empty())
        if (auto fresh = EntityManager::sharedInstance().stationForSubdomain(sub, 0))
            stationMO_ = fresh;
    std::shared_ptr<ui::Image> image;
    if (stationMO_) {
        const auto data = stationMO_->valueForKey("logo100x100Data");
        if (data.isData())
            if (auto decoded = ui::Image::decode(data.data()); decoded.ok())
                image = decoded.value();
    }
    if (!image) {
        image = ui::Image::named("default_station_logo_100");
        if (stationMO_) {
            stationMO_->setValueForKey("forceLogoUpdate", true);
            EntityManager::sharedInstance().checkMissingLogosForStation(stationMO_);
        }
    }
    stationImageView_->setImage(image);
    bgLogoIV_->setImage(image);
}

void StationDetailsVC::setupDescription() {
    if (!stationInfoVC_ || !stationMO_) return;
    auto text = [this](const char* key) -> std::optional<std::string> {
        auto v = stationMO_->valueForKey(key);
        if (v.isNull()) return std::nullopt;
        return v.stringValue();
    };
    stationInfoVC_->setupWithTitle(text("name"), text("descriptionText"), text("website"));
    auto& button = stationInfoVC_->websiteBtn();
    button.setTitle(LocalizedString("tnr_label_stationLink"));
    button.removeTarget(this, ui::ControlEventTouchUpInside);
    button.addTarget(this, ui::ControlEventTouchUpInside,
                     [this](ui::Control&, unsigned) { handleWebsiteLink(); });
}

void StationDetailsVC::updatePlayButton() {
    const unsigned long status =
        stationMO_ ? stationMO_->valueForKey("streamPlayingStatus").integerValue() : 0;
    playPauseBtn_->configureForStreamStatus(status);
}

void StationDetailsVC::updateWithNotificationInfo(const foundation::Value& info) {
    if (info["subdomain"].stringValue() != subdomain()) return;
    playPauseBtn_->configureForStreamStatus(info["streamStatus"].integerValue());
}

void StationDetailsVC::updateFavButton() {
    if (!favBtn_ || !favBtn_->animation()) return;
    const bool favorite = PlayingInfo::isStationBookmark(stationMO_);
    setAccessibilitySelected(*favBtn_, favorite);
    FavoriteButtonAnimation::show(*favBtn_, favorite);
}

// --- appearing ---

void StationDetailsVC::viewWillAppear(bool animated) {
    DetailsVC::viewWillAppear(animated);
    updateStageLayout();
    updateModuleVisibiltyAnimated(false);
    const auto sub = subdomain();
    auto& api = RadioRestAPI::sharedInstance();
    if (!sub.empty()) api.fetchSongsForSubdomain(sub);
    api.requestRadioDetailsSponsoredStationAdWithCustomTargeting(
        sub.empty() ? std::nullopt : std::optional<foundation::Value>(customTargeting()));

    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<StationDetailsVC> weak =
        std::static_pointer_cast<StationDetailsVC>(shared_from_this());
    auto observe = [&](std::string_view name,
                       std::function<void(StationDetailsVC&, const foundation::Value&)> f) {
        keepObserver(center.addObserver(name, nullptr, NotificationCenter::Delivery::MainQueue,
                                        [weak, f](const foundation::Notification& n) {
                                            if (auto self = weak.lock()) f(*self, n.userInfo);
                                        }));
    };
    observe(FullscreenPlayerNotifications::kDidClose,
            [](StationDetailsVC& self, const foundation::Value&) {
                if (UIViewControllerRadio::isVisible(self)) self.loadBanners();
            });
    observe(FullscreenPlayerNotifications::kWillClose,
            [](StationDetailsVC& self, const foundation::Value& info) {
                self.updateFavButton();
                const auto other = info["subdomain"].stringValue();
                if (other != self.subdomain())
                    foundation::dispatch::mainAsync([other] {
                        TNRAppDelegate::sharedInstance().showStationForSubdomain(other, 0);
                    });
            });
    observe(PlayerNotification::StreamStatusChanged,
            [](StationDetailsVC& self, const foundation::Value& info) {
                self.updateWithNotificationInfo(info);
            });
    observe("StationsSaved", [](StationDetailsVC& self, const foundation::Value& info) {
        const auto sub = self.subdomain();
        bool named = false;
        for (const auto& id : info["stationIds"].arrayValue())
            if (id.stringValue() == sub) named = true;
        if (!named) return;
        if (auto context = EntityManager::sharedInstance().mainContext())
            context->refreshObject(self.stationMO_, false);
        if (auto fresh = EntityManager::sharedInstance().stationForSubdomain(sub, 0))
            self.stationMO_ = fresh;
        self.setupStage();
        self.setupDescription();
        RadioRestAPI::sharedInstance().fetchPodcastsForRadio(sub, familyNames(self.stationMO_));
        self.view()->setNeedsLayout();
    });
    observe("InageSaved", [](StationDetailsVC& self, const foundation::Value& info) {
        if (info["subdomain"].stringValue() == self.subdomain()) self.setupImage();
    });
    for (const char* name : {"SimilarStationsUpdated", "FamilyPodcastsUpdated",
                             "FamilyStationsUpdated", "TNRPlaylistSavedNotification"})
        observe(name, [](StationDetailsVC& self, const foundation::Value& info) {
            if (info["subdomain"].stringValue() == self.subdomain())
                self.updateModuleVisibiltyAnimated(false);
        });
    sponsorObserver_ = center.addObserver("RadioDetailsSponsorUpdate", nullptr,
                                          NotificationCenter::Delivery::PostingThread,
                                          [weak](const foundation::Notification&) {
                                              if (auto self = weak.lock())
                                                  self->updateModuleVisibiltyAnimated(true);
                                          });
}

void StationDetailsVC::viewDidAppear(bool animated) {
    DetailsVC::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    if (playAfterAppear_) {
        ensureStationIsPlayingOnAppear();
        playAfterAppear_ = false;
        playInfoAfterAppear_ = {};
    } else {
        hub.logIVWForScreen(analyticsScreenName());
    }
    hub.setUsedAnalyticsScreen(analyticsScreenName());
    hub.logScreenViewForScreen(analyticsScreenName(), subdomain(), std::string("station"));
    loadBanners();
    fetchAllStationDataWithThrottle(true);
}

void StationDetailsVC::viewWillDisappear(bool animated) {
    if (sponsorObserver_) NotificationCenter::defaultCenter().removeObserver(*sponsorObserver_);
    sponsorObserver_.reset();
    EntityManager::sharedInstance().clearRadioDetailsSponsoredStation();
    DetailsVC::viewWillDisappear(animated);
}

void StationDetailsVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    DetailsVC::traitCollectionDidChange(previous);
    const auto& now = traitCollection();
    if (!isViewLoaded() || (now.verticalSizeClass == previous.verticalSizeClass &&
                            now.horizontalSizeClass == previous.horizontalSizeClass))
        return;
    // The classes change before the new size reaches the page: the banners are chosen for
    // the width once the resize is through.
    std::weak_ptr<StationDetailsVC> weak =
        std::static_pointer_cast<StationDetailsVC>(shared_from_this());
    foundation::dispatch::mainAsync([weak] {
        if (auto self = weak.lock()) self->loadBanners();
    });
}

void StationDetailsVC::ensureStationIsPlayingOnAppear() {
    const unsigned long status =
        stationMO_ ? stationMO_->valueForKey("streamPlayingStatus").integerValue() : 0;
    if (isLoadingOrPlaying(status)) {
        TNRAnalyticsHelper::sharedInstance().logIVWForScreen(analyticsScreenName());
        return;
    }
    foundation::Notification request(PlayRequest::PlayNotification, nullptr, playInfoAfterAppear_);
    if (orderedSetAfterAppear_) {
        EntityManager::sharedInstance().setEntity("Station", *orderedSetAfterAppear_);
        orderedSetAfterAppear_.reset();
    }
    foundation::NotificationQueue::defaultQueue().enqueueNotification(
        request, foundation::PostingStyle::WhenIdle);
}

void StationDetailsVC::fetchAllStationDataWithThrottle(bool throttle) {
    const auto sub = subdomain();
    if (sub.empty()) return;
    auto& api = RadioRestAPI::sharedInstance();
    if (!throttle) api.resetThrottlingForURLsContaining(sub);
    api.fetchStationForSubdomain(sub, 0);
    api.fetchSimilarStationsForStation(sub, 10);
    api.fetchFamilyStationsForStation(sub, 10);
    api.fetchPodcastsForRadio(sub, familyNames(stationMO_));
}

void StationDetailsVC::handleRefreshControl() {
    if (auto* control = refreshControl()) control->endRefreshing();
    RadioRestAPI::sharedInstance().resetDuplicateImageDownloadDetection();
    if (stationMO_) EntityManager::sharedInstance().deleteLogosInStationMO(stationMO_, {}, {});
    fetchAllStationDataWithThrottle(false);
    setupImage();
}

foundation::Value StationDetailsVC::customTargeting() const {
    const auto sub = subdomain();
    if (sub.empty()) return {};
    auto dict = RadioRestAPI::sharedInstance().appVersionAndInterestsDict();
    if (!dict.isDictionary()) dict = foundation::Value::dictionary();
    dict.set("station", sub);
    const auto params = stationMO_->valueForKey("adParamsString");
    if (!params.isNull() && !params.stringValue().empty())
        dict.set("cust_params", params.stringValue());
    return dict;
}

void StationDetailsVC::loadBanners() {
    const auto content =
        TNRAdUnits::contentURL(TNRAppDelegate::sharedInstance().baseWebURL(), false, subdomain());
    loadBelowStageBanner(TNRBannerPlacement::StationDetail, content);
    loadBelowFoldBanner(TNRBannerPlacement::StationDetailBelowFold, content);
}

// --- modules ---

bool StationDetailsVC::shouldShowSimilarStations() const {
    if (!stationMO_) return false;
    return !stationMO_->objectsValueForKey("similarStations").empty() ||
           !stationMO_->valueForKey("similarStationsFetched").boolValue();
}

bool StationDetailsVC::shouldShowSponsor() const {
    return EntityManager::sharedInstance().fetchElementCountForEntity(
               "Station",
               store::Predicate::predicateWithFormat("isRadioDetailsSponsoredStation == YES")) > 0;
}

bool StationDetailsVC::shouldShowStationPodcasts() const {
    return stationMO_ && !stationMO_->objectsValueForKey("familyPodcasts").empty();
}

bool StationDetailsVC::shouldShowFamilyStations() const {
    return stationMO_ && !stationMO_->objectsValueForKey("familyStations").empty();
}

bool StationDetailsVC::shouldShowPlayedSongs() const {
    return stationMO_ && !stationMO_->objectsValueForKey("playlist").empty();
}

void StationDetailsVC::updateModuleVisibiltyAnimated(bool animated) {
    if (!isViewLoaded()) return;
    if (familyVC_ && stationMO_)
        familyVC_->setPlayableElements(
            PlayableElements(stationMO_->objectsValueForKey("familyStations")));
    updateModuleVisibility(*similarStationsContainer_, shouldShowSimilarStations(), animated);
    updateModuleVisibility(*sponsoredPlayableContainer_, shouldShowSponsor(), animated);
    updateModuleVisibility(*stationPodcastsContainer_, shouldShowStationPodcasts(), animated);
    updateModuleVisibility(*familyStationsContainer_, shouldShowFamilyStations(), animated);
    updateModuleVisibility(*songsContainer_, shouldShowPlayedSongs(), animated);
}

void StationDetailsVC::updateModuleVisibility(ui::View& container, bool show, bool animated) {
    if (container.isHidden() && show && animated) {
        ui::View::animate(kModuleRevealDuration, [this, &container] {
            container.setHidden(false);
            layoutContent();
        });
        return;
    }
    container.setHidden(!show);
    view()->setNeedsLayout();
}

// --- buttons ---

void StationDetailsVC::handlePlayBtn() {
    if (!stationMO_) return;
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    const unsigned long status = stationMO_->valueForKey("streamPlayingStatus").integerValue();
    const bool pause = isLoadingOrPlaying(status);
    if (pause) stationMO_->setValueForKey("streamPlayingStatus", 0LL);
    NotificationCenter::defaultCenter().post(
        pause ? PlayRequest::PauseNotification : PlayRequest::PlayNotification, this,
        PlayingInfo::playInfo(stationMO_));
}

void StationDetailsVC::handleFavBtn() {
    if (!stationMO_) return;
    const bool was = PlayingInfo::isStationBookmark(stationMO_);
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    PlayingInfo::toggleBookmark(stationMO_);
    setAccessibilitySelected(*favBtn_, !was);
    FavoriteButtonAnimation::playToggle(favBtn_, was);
}

void StationDetailsVC::handleMoreBtn() {
    if (moreBtn_->animation()) moreBtn_->animation()->playToProgress(1.0);
    auto sheet = ui::AlertController::create(std::nullopt, std::nullopt,
                                             ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(ui::AlertAction::create(
        LocalizedString("tnr_btn_setSleepTimer"), ui::AlertActionStyle::Default,
        [](ui::AlertAction&) { TNRAppDelegate::sharedInstance().showSleepTimer(); }));
    const auto sub = subdomain();
    sheet->addAction(ui::AlertAction::create(
        LocalizedString("tnr_btn_setAlarm"), ui::AlertActionStyle::Default,
        [sub](ui::AlertAction&) {
            if (!sub.empty()) AlarmManager::sharedInstance().setCurrentAlarmSubdomain(sub);
            TNRAppDelegate::sharedInstance().showAlarm();
        }));
    addShareAction(*sheet, "tnr_btn_shareStation", stationMO_, 1, moreBtn_);
    sheet->addAction(
        ui::AlertAction::create(LocalizedString("tnr_btn_cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

void StationDetailsVC::handleWebsiteLink() { openWebsiteOf(stationMO_); }

void StationDetailsVC::handleLongPress(ui::GestureRecognizer& gesture) {
    if (!diagnosticsRequested(gesture)) return;
    const auto& stream = Player::sharedInstance().currentStreamURL();
    const std::string url = stream ? *stream : std::string();
    const std::string id = subdomain();
    showItemDiagnostics(id + "\n" + url, "tnr_btn_shareStation", 6);
    const std::string line = "Item details, Station id: " + id + ", Stream: " + url;
    details_log::general().debug(line);
    details_log::player().debug(line);
}

}  // namespace tunora
