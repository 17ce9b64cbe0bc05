/*
 * Shows one podcast episode: a stage with title, date, play, download and share buttons, then a
 * seek slider, a banner, the description and a one-row list with the episode's podcast. The views
 * are built once after loading; notification observers registered on appearing and dropped on
 * disappearing keep them current. Playing goes out as a posted request and its result comes back
 * as a status notification, while download and seek work goes through EpisodePlayback. The
 * isProgressDragging_ flag ties the slider handlers together: while it is set, playback updates
 * leave the slider and time labels alone.
 */
#include "screens/details/EpisodeDetailsVC.h"

#include <algorithm>

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/ProgressCircleView.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/Player.h"
#include "playback/PlayerNotifications.h"
#include "screens/details/DetailsLog.h"
#include "screens/details/EpisodePlayback.h"
#include "screens/details/FullscreenPlayerNotifications.h"
#include "screens/details/PlayerProgressSlider.h"
#include "shell/TNRAppDelegate.h"
#include "shell/UIViewControllerRadioNavigation.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/Formatter.h"
#include "toolkit/PlayPauseButton.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UITextViewRadio.h"
#include "ui/AnimationView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

using foundation::LocalizedString;
using foundation::NotificationCenter;

// Applied on both sides, so full-width content on a 375-point page is 375 - 2 * 16 = 343 points
// wide.
constexpr double kEpisodeDetailsVCMargin = 16;
// Has to cover the frames set in heightOfModule: the slider spans 8 to 36 and the time labels 36
// to 52, which leaves 4 points below them.
constexpr double kProgressHeight = 56;

// Loading counts as playing, so a tap on the play button while the stream still loads asks for a
// pause and not for a second start.
bool episodeDetailsVCLoadingOrPlaying(long long status) {
    return status == StreamIsLoading || status == StreamIsPlaying;
}

}  // namespace

EpisodeDetailsVC::EpisodeDetailsVC() = default;

EpisodeDetailsVC::~EpisodeDetailsVC() = default;

// Gives an empty string when the page has no episode; viewDidLoad tests for that before it fetches
// or compares the pushed id.
std::string EpisodeDetailsVC::episodeId() const {
    return episodeMO_ ? episodeMO_->valueForKey("id").stringValue() : std::string();
}

// The base runs first because the code below dereferences its stageInfoLabel_ and contentView().
// The modules are created next, and setupContent comes after them since it writes into the
// description views.
void EpisodeDetailsVC::viewDidLoad() {
    DetailsVC::viewDidLoad();
    view()->setAccessibilityIdentifier("EpisodeDetailsVC");
    stageInfoLabel_->setNumberOfLines(2);

    progressContainer_ = std::make_shared<ui::View>();
    progressSlider_ = std::make_shared<PlayerProgressSlider>();
    progressSlider_->setAccessibilityIdentifier("EpisodeDetailsVC.progressSlider");
    progressSlider_->setMinimumTrackTintColor(
        ui::Color::colorWithDisplayP3Red(126 / 255.0, 211 / 255.0, 33 / 255.0));
    progressSlider_->setMaximumTrackTintColor(
        ui::Color::colorWithDisplayP3Red(126 / 255.0, 211 / 255.0, 33 / 255.0, 0.5));
    if (auto thumb = ui::Image::named("progress_slider_thumb"))
        progressSlider_->setThumbImage(thumb);
    // Moving the thumb only previews the new time in the labels; the seek itself waits until the
    // touch ends.
    progressSlider_->addTarget(this, ui::ControlEventValueChanged,
                               [this](ui::Control&, unsigned) { progressSliderValueChanged(); });
    progressSlider_->addTarget(this, ui::ControlEventTouchDown,
                               [this](ui::Control&, unsigned) { isProgressDragging_ = true; });
    // A release inside, a release outside and a cancelled touch all end in the seek, because its
    // callback is what clears isProgressDragging_. If one of them were left out, playback updates
    // would stay ignored after such a touch.
    progressSlider_->addTarget(this,
                               ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside |
                                   ui::ControlEventTouchCancel,
                               [this](ui::Control&, unsigned) { seekToSliderPosition(); });
    // A tap on the track jumps to that spot: at x = 75 on a slider 300 points wide the value
    // becomes 0.25. It then takes the same two steps as a drag, first the label preview, which
    // also sets the dragging flag, then the seek, which clears it.
    progressSlider_->addGestureRecognizer(
        ui::TapGestureRecognizer::create([this](ui::GestureRecognizer& tap) {
            const double w = progressSlider_->bounds().size.width;
            // Before the first layout the slider has no width, and the division below would have
            // no usable result.
            if (w <= 0) return;
            const double x = tap.locationInView(progressSlider_.get()).x;
            progressSlider_->setValue(float(std::clamp(x / w, 0.0, 1.0)), false);
            progressSliderValueChanged();
            seekToSliderPosition();
        }));
    auto label = [](const char* id) {
        auto l = std::make_shared<ui::Label>();
        l->setAccessibilityIdentifier(id);
        l->setFont(UIFontRadio::tnr_smallTextFont());
        l->setTextColor(UIColorRadio::grey80Color());
        return l;
    };
    currentTimeLabel_ = label("EpisodeDetailsVC.currentTimeLabel");
    totalTimeLabel_ = label("EpisodeDetailsVC.totalTimeLabel");
    totalTimeLabel_->setTextAlignment(ui::TextAlignment::Right);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             progressSlider_, currentTimeLabel_, totalTimeLabel_})
        progressContainer_->addSubview(v);
    contentView().addSubview(progressContainer_);

    descriptionContainer_ = std::make_shared<ui::View>();
    description_ = std::make_shared<ui::TextView>();
    description_->setAccessibilityIdentifier("EpisodeDetailsVC.episodeDescriptionTextView");
    description_->setEditable(false);
    description_->setSelectable(false);
    description_->setBackgroundColor(ui::Color::clear());
    description_->setTextColor(UIColorRadio::grey100Color());
    // With no inset and no line padding the text starts exactly at the view's frame, so it lines
    // up with the page margin and heightOfModule needs to add only its own spacing.
    description_->setTextContainerInset({0, 0, 0, 0});
    auto container = description_->textContainer();
    container.lineFragmentPadding = 0;
    description_->setTextContainer(container);
    descriptionContainer_->addSubview(description_);
    contentView().addSubview(descriptionContainer_);

    relatedContainer_ = std::make_shared<ui::View>();
    relatedContainer_->setClipsToBounds(false);
    contentView().addSubview(relatedContainer_);
    // The related podcast is an ordinary playable list cut down to one station row without a
    // header, embedded as a child so that it brings its own table and fetching.
    auto related = std::make_shared<PlayableTableVC>();
    related->setIsCarousel(false);
    related->setFetchLimit(1);
    related->setIsLongVersion(false);
    related->setNeedsNowPlaying(false);
    related->setFetchEntityName(std::string("Station"));
    related->setModuleContentType(2);
    related->setListName(LocalizedString("Related Podcast"));
    related->setShowLoadingStateIfNeeded(true);
    related->setHideHeader(true);
    // The station is reached through the episode's relation, which may not be filled in yet; the
    // PodcastEpisodesSaved handler builds the same predicate again from the refreshed episode.
    const auto podcastSub =
        episodeMO_ ? episodeMO_->valueForKeyPath("station.subdomain").stringValue() : "";
    related->setFetchPredicate(store::Predicate::predicateWithFormat(
        "isPodcastStation == %@ AND subdomain == %@", {true, podcastSub}));
    related->setSortDescriptors({store::SortDescriptor("name", false)});
    related->setAnalyticsModule(related->listName());
    relatedPodcastModule_ = related;
    embedModule(related, relatedContainer_);

    setupContent();
    auto& api = RadioRestAPI::sharedInstance();
    const auto id = episodeId();
    // The page already shows what is stored, and this asks for newer data. Saved episodes reach
    // the page through the PodcastEpisodesSaved observer, not through a return value here.
    if (!id.empty()) api.fetchEpisodeForId(id);
    // The parent's id serves as the podcast's subdomain in both the station lookup and the fetch
    // below.
    const auto parent = episodeMO_ ? episodeMO_->valueForKey("parentId").stringValue() : "";
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The key is removed only by the page of the episode it names.
    if (!id.empty() && defaults.stringForKey(kPushEpisodeKey) == id) {
        // Removing the key before the work makes the forced logo update happen once per stored id,
        // also when the podcast is not found.
        defaults.removeObjectForKey(kPushEpisodeKey);
        auto& em = EntityManager::sharedInstance();
        auto context = TNRAppDelegate::sharedInstance().managedObjectContext();
        if (auto podcast = em.stationWithSubdomain(parent, context, false, false, 1u)) {
            // The flag is set synchronously on the context, so it is in place before
            // checkMissingLogosForStation is called with the podcast.
            context->performAndWait([&] { podcast->setValueForKey("forceLogoUpdate", true); });
            em.checkMissingLogosForStation(podcast);
        }
    }
    if (!parent.empty()) api.fetchStationForSubdomain(parent, 1);
}

// Runs again whenever this episode is saved anew, so it has two halves: the controls are created
// on the first run only, while title, logo and date are refreshed on each run.
void EpisodeDetailsVC::setupStage() {
    DetailsVC::setupStage();
    // playPauseBtn_ stands for the whole group of controls. Without this check a second run would
    // add another set of buttons and targets on top of the first.
    if (!playPauseBtn_) {
        stageDetailsInfoLabel_ = std::make_shared<ui::Label>();
        stageDetailsInfoLabel_->setAccessibilityIdentifier(
            "EpisodeDetailsVC.stageDetailsInfoLabel");
        stageDetailsInfoLabel_->setFont(UIFontRadio::tnr_smallTextFont());
        stageDetailsInfoLabel_->setTextColor(ui::Color::white());
        playPauseBtn_ = PlayPauseButton::create();
        playPauseBtn_->setAccessibilityIdentifier("EpisodeDetailsVC.playPauseBtn");
        playPauseBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                                 [this](ui::Control&, unsigned) { handlePlayBtn(); });
        downloadBtn_ = std::make_shared<AnimatedButton>();
        downloadBtn_->setAccessibilityIdentifier("EpisodeDetailsVC.downloadBtn");
        downloadBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                                [this](ui::Control&, unsigned) { handleDownloadBtn(); });
        downloadProgressView_ = ProgressCircleView::create();
        // The progress ring shares its place with the download button, so it takes no touches, and
        // it is added before the button so that the button lies above it.
        downloadProgressView_->setUserInteractionEnabled(false);
        shareBtn_ = std::make_shared<ui::Button>();
        shareBtn_->setAccessibilityIdentifier("EpisodeDetailsVC.shareBtn");
        // As a template the image takes the white tint set below instead of its own colours.
        if (auto img = ui::Image::named("share_episode"))
            shareBtn_->setImage(img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
        shareBtn_->setTintColor(ui::Color::white());
        shareBtn_->addTarget(this, ui::ControlEventTouchUpInside,
                             [this](ui::Control&, unsigned) { handleShareBtn(); });
        for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
                 stageDetailsInfoLabel_, playPauseBtn_, downloadProgressView_, downloadBtn_,
                 shareBtn_})
            stageContainer_->addSubview(v);
    }
    navigationItem().setTitle(episodeMO_ ? episodeMO_->valueForKeyPath("station.name").stringValue()
                                         : "");
    setupImage();
    const auto published = episodeMO_ ? episodeMO_->valueForKey("published") : foundation::Value();
    // A missing or unreadable publication date leaves the label blank.
    stageDetailsInfoLabel_->setText(
        published.isDate() ? Formatter::dayNameRelative(published.date()) : "");
    downloadBtn_->setupWithAnimation("stageDownload", 24, 24);
    playPauseBtn_->setupWithSize(76, 76);
}

// Uses the station's stored logo and falls back to the default picture when there is no episode,
// no data, or data that does not decode. The image-saved observer calls this again once the logo
// has arrived.
void EpisodeDetailsVC::setupImage() {
    std::shared_ptr<ui::Image> image;
    if (episodeMO_) {
        const auto data = episodeMO_->valueForKeyPath("station.logo100x100Data");
        if (data.isData())
            if (auto decoded = ui::Image::decode(data.data()); decoded.ok())
                image = decoded.value();
    }
    if (!image) image = ui::Image::named("default_station_logo_100");
    bgLogoIV_->setImage(image);
}

// Opening the page counts as having seen the episode, hence the cleared isNew. It also runs after
// a save, so a refreshed episode that is marked new again is cleared as well.
void EpisodeDetailsVC::setupContent() {
    if (!episodeMO_) return;
    episodeMO_->setValueForKey("isNew", false);
    stageInfoLabel_->setText(episodeMO_->valueForKey("title").stringValue());
    const auto text = episodeMO_->valueForKey("contentDescription").stringValue();
    // A hidden module takes no room in the column, so an episode without a description leaves no
    // gap.
    descriptionContainer_->setHidden(text.empty());
    UITextViewRadio::setHtml(*description_, text, UIFontRadio::tnr_descriptionTextFont());
    // Screen readers read the description's plain text.
    description_->setAccessibilityValue(description_->text());
    // The description's height depends on its text, so the column has to be measured again through
    // heightOfModule.
    view()->setNeedsLayout();
}

// Relies on infoTop_, which updateStageLayout sets together with the stage height; changing one
// without the other shifts the texts against the button row.
void EpisodeDetailsVC::layoutStage(double width, double height) {
    stageInfoLabel_->setTextAlignment(ui::TextAlignment::Left);
    stageInfoLabel_->setFont(UIFontRadio::tnr_articleBoldTextFont());
    stageDetailsInfoLabel_->setFrame(
        {kEpisodeDetailsVCMargin, infoTop_, width - 2 * kEpisodeDetailsVCMargin, 16});
    stageInfoLabel_->setFrame(
        {kEpisodeDetailsVCMargin, infoTop_ + 18, width - 2 * kEpisodeDetailsVCMargin, 40});
    // The row sits 4 points above the stage's lower edge, but not higher than 2 points below the
    // title, which ends at infoTop_ + 58. With infoTop_ 94 and height 244 that is max(154, 164) =
    // 164, so the play button spans 164 to 240.
    const double row = std::max(infoTop_ + 60, height - 76 - 4);
    playPauseBtn_->setFrame({(width - 76) / 2, row, 76, 76});
    // The 24-point icon is centred in the 36-point ring, 6 points in from each side, and both
    // share the vertical centre of the play button at row + 38.
    downloadBtn_->setFrame({kEpisodeDetailsVCMargin + 6, row + 26, 24, 24});
    downloadProgressView_->setFrame({kEpisodeDetailsVCMargin, row + 20, 36, 36});
    shareBtn_->setFrame({width - kEpisodeDetailsVCMargin - 36, row + 20, 36, 36});
}

// Takes over just the first of the base's modules and places it between the slider and the
// description, so the base must return at least one. The order here is the order on the page.
std::vector<std::shared_ptr<ui::View>> EpisodeDetailsVC::modules() const {
    auto base = DetailsVC::modules();
    return {progressContainer_, base[0], descriptionContainer_, relatedContainer_};
}

// Besides answering the height, this places the module's subviews, as nothing else here sets their
// frames. Modules are recognised by address, and those not handled here go to the base.
double EpisodeDetailsVC::heightOfModule(const ui::View& module, double width) const {
    if (&module == progressContainer_.get()) {
        progressSlider_->setFrame(
            {kEpisodeDetailsVCMargin, 8, width - 2 * kEpisodeDetailsVCMargin, 28});
        currentTimeLabel_->setFrame({kEpisodeDetailsVCMargin, 36, 120, 16});
        totalTimeLabel_->setFrame({width - kEpisodeDetailsVCMargin - 120, 36, 120, 16});
        return kProgressHeight;
    }
    if (&module == descriptionContainer_.get()) {
        // The huge height leaves the text unlimited downwards, so the answer is the full height at
        // this width.
        const double h =
            description_->sizeThatFits({width - 2 * kEpisodeDetailsVCMargin, 1e6}).height;
        description_->setFrame(
            {kEpisodeDetailsVCMargin, 8, width - 2 * kEpisodeDetailsVCMargin, h});
        // The text starts at 8, so the extra 16 gives 8 points of space above and 8 below.
        return h + 16;
    }
    if (&module == relatedContainer_.get() && relatedPodcastModule_ &&
        relatedPodcastModule_->isViewLoaded()) {
        // As tall as its row; the page lays the column out again once the table measured it.
        const double h = relatedPodcastModule_->tableView().intrinsicContentSize().height;
        relatedPodcastModule_->view()->setFrame({0, 0, width, h});
        return h;
    }
    return DetailsVC::heightOfModule(module, width);
}

// Derives the stage's measures from the top inset: with an inset of 88 the stage is 244 high and
// infoTop_ is 94. It also rereads the download and stream state, so it brings the stage up to date
// after the page was off screen or the program in the background.
void EpisodeDetailsVC::updateStageLayout() {
    const double value = stageTopInset();
    setStageHeight(value + 156);
    infoTop_ = value + 26 - 20;
    updateDownloadState();
    updatePlayButton();
    view()->setNeedsLayout();
}

// Sets the icon and the ring to the stored state at once, without playing the animation. The icon
// rests at three points: 0 for no download, kDownloadingFrame as a share of the frames while
// downloading, and 1 when finished.
void EpisodeDetailsVC::updateDownloadState() {
    auto* animation = downloadBtn_->animation().get();
    // The lower limit of 1 keeps the division below defined when the button reports no frames.
    const double frames = std::max(1.0, downloadBtn_->totalFrames());
    switch (EpisodePlayback::downloadState(episodeMO_)) {
        case EpisodePlayback::DownloadState::Downloaded:
            if (animation) animation->setCurrentProgress(1);
            downloadProgressView_->setProgress(1);
            break;
        case EpisodePlayback::DownloadState::Downloading:
            if (animation) animation->setCurrentProgress(kDownloadingFrame / frames);
            downloadProgressView_->setProgress(
                episodeMO_->valueForKey("downloadProgress").doubleValue());
            break;
        case EpisodePlayback::DownloadState::None:
            if (animation) animation->setCurrentProgress(0);
            downloadProgressView_->setProgress(0);
            break;
    }
}

void EpisodeDetailsVC::updatePlayButton() {
    playPauseBtn_->configureForStreamStatus(
        episodeMO_ ? episodeMO_->valueForKey("streamPlayingStatus").integerValue() : 0);
}

// The right label shows the time left with a minus sign: position 90 of 300 leaves 210. The limit
// at 0 covers a position beyond the length, and a length of 0.
void EpisodeDetailsVC::showTimes(long long position, long long total) {
    currentTimeLabel_->setText(Formatter::timeStringFromSeconds(position));
    totalTimeLabel_->setText("-" +
                             Formatter::timeStringFromSeconds(std::max(0LL, total - position)));
}

// Shows the stored position, for the times when no playback update has come in;
// handlePlaybackProgressUpdate takes over while this episode plays. A position of 450 in a length
// of 1800 puts the slider at 0.25, and a position past the end stays at 1.
void EpisodeDetailsVC::updatePodcastControls() {
    const long long position = EpisodePlayback::storedPosition(episodeMO_);
    const long long total = EpisodePlayback::lengthOfEpisode(episodeMO_);
    // A length that cannot be read shows no progress.
    progressSlider_->setValue(
        total > 0 ? float(std::clamp(double(position) / double(total), 0.0, 1.0)) : 0.f);
    showTimes(position, total);
}

// Position updates concern whatever the player is playing, so they are dropped unless that is this
// page's episode.
void EpisodeDetailsVC::handlePlaybackProgressUpdate() {
    const auto current = Player::sharedInstance().currentEpisodeId();
    if (!current || *current != episodeId()) return;
    progressSlider_->setEnabled(true);
    // Otherwise the running playback would pull the thumb away from under the finger.
    if (isProgressDragging_) return;
    const long long total = Player::totalTime();
    if (total <= 0) return;
    // The player's time may run slightly past the total; the limit keeps the slider at or below 1
    // and the time left at or above 0.
    const long long now = std::min(Player::currentTime(), total);
    showTimes(now, total);
    progressSlider_->setValue(float(double(now) / double(total)));
}

// Previews the time under the thumb without seeking. Setting the flag here too covers the tap,
// which calls this directly.
void EpisodeDetailsVC::progressSliderValueChanged() {
    isProgressDragging_ = true;
    const long long total = EpisodePlayback::effectiveLength(episodeMO_);
    const double value = progressSlider_->value();
    currentTimeLabel_->setText(
        Formatter::timeStringFromSeconds(static_cast<long long>(value * total)));
    // The elapsed part is cut to whole seconds before it is subtracted, so both labels add up to
    // the total: 0.333 of 100 shows 33 and 67.
    totalTimeLabel_->setText(
        "-" + Formatter::timeStringFromSeconds(total - static_cast<long long>(value * total)));
}

// The flag stays set until the seek calls back, so updates still reporting the old position cannot
// throw the thumb back. The callback holds the page weakly because the page may be closed by then.
void EpisodeDetailsVC::seekToSliderPosition() {
    std::weak_ptr<EpisodeDetailsVC> weak =
        std::static_pointer_cast<EpisodeDetailsVC>(shared_from_this());
    EpisodePlayback::seekToFraction(episodeMO_, progressSlider_->value(), [weak] {
        if (auto self = weak.lock()) self->isProgressDragging_ = false;
    });
}

// The page does not touch the player or its own button here: it posts a request, and the button
// changes when StreamStatusChanged arrives. The used module is set before posting so that the
// start is counted for this page.
void EpisodeDetailsVC::handlePlayBtn() {
    if (!episodeMO_) return;
    TNRAnalyticsHelper::sharedInstance().setUsedModule(*this);
    const bool pause = episodeDetailsVCLoadingOrPlaying(
        episodeMO_->valueForKey("streamPlayingStatus").integerValue());
    NotificationCenter::defaultCenter().post(
        pause ? PlayRequest::PauseNotification : PlayRequest::PlayNotification, this,
        PlayingInfo::playInfoForEpisode(episodeMO_));
}

// One button with three meanings, chosen by the download state: delete a finished download, cancel
// a running one, or start a new one.
void EpisodeDetailsVC::handleDownloadBtn() {
    if (!episodeMO_) return;
    // The refresh comes before the state is read, since that state decides both the action and
    // what is logged.
    if (auto context = TNRAppDelegate::sharedInstance().managedObjectContext())
        context->refreshObject(episodeMO_, true);
    const auto state = EpisodePlayback::downloadState(episodeMO_);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    hub.setUsedModule(*this);
    // The flag is true when the tap starts a download and false when it deletes or cancels one.
    hub.logDownloadForEpisodeId(episodeId(), state == EpisodePlayback::DownloadState::None);
    const auto title = episodeMO_->valueForKey("title").stringValue();
    std::weak_ptr<EpisodeDetailsVC> weak =
        std::static_pointer_cast<EpisodeDetailsVC>(shared_from_this());
    switch (state) {
        case EpisodePlayback::DownloadState::Downloaded:
            details_log::general().debug("Episode is already downloaded " + title);
            // The icon and the ring are reset in the callback and not on the tap, so they keep
            // showing the download until the deletion is reported back.
            EpisodePlayback::confirmDelete(episodeMO_, [weak] {
                if (auto self = weak.lock()) {
                    if (self->downloadBtn_->animation())
                        self->downloadBtn_->animation()->setCurrentProgress(0);
                    self->downloadProgressView_->setProgress(0);
                }
            });
            break;
        case EpisodePlayback::DownloadState::Downloading:
            details_log::general().debug("Episode is downloading: " + title);
            EpisodePlayback::cancelDownload(episodeMO_, false);
            if (downloadBtn_->animation()) downloadBtn_->animation()->setCurrentProgress(0);
            downloadProgressView_->setProgress(0);
            break;
        case EpisodePlayback::DownloadState::None:
            EpisodePlayback::startDownload(episodeMO_, this);
            // Plays up to the same point at which updateDownloadState rests a running download.
            // From there the ring follows the progress notifications, and the completed
            // notification plays the rest.
            if (downloadBtn_->animation())
                downloadBtn_->animation()->playToProgress(
                    kDownloadingFrame / std::max(1.0, downloadBtn_->totalFrames()));
            break;
    }
}

void EpisodeDetailsVC::handleShareBtn() {
    TNRAppDelegate::sharedInstance().sharePlayable(episodeMO_, 3, shareBtn_);
}

void EpisodeDetailsVC::handleLongPress(ui::GestureRecognizer& gesture) {
    // A finger held on the slider is seeking, not asking for diagnostics.
    if (isProgressDragging_ || !diagnosticsRequested(gesture)) return;
    const auto id = episodeMO_ ? episodeMO_->valueForKey("id").stringValue() : std::string();
    showItemDiagnostics(id, "tnr_btn_shareEpisode", 2);
    details_log::general().debug("Item details, episode id: " + id);
}

// Registers the observers anew on each appearance, as viewWillDisappear removes them. The weak
// pointer keeps the registered blocks from holding the page alive, and delivery on the main queue
// lets the handlers touch views directly.
void EpisodeDetailsVC::viewWillAppear(bool animated) {
    DetailsVC::viewWillAppear(animated);
    updateStageLayout();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<EpisodeDetailsVC> weak =
        std::static_pointer_cast<EpisodeDetailsVC>(shared_from_this());
    auto observe = [&](std::string_view name,
                       std::function<void(EpisodeDetailsVC&, const foundation::Value&)> f) {
        keepObserver(center.addObserver(name, nullptr, NotificationCenter::Delivery::MainQueue,
                                        [weak, f](const foundation::Notification& n) {
                                            if (auto self = weak.lock()) f(*self, n.userInfo);
                                        }));
    };
    // Loads the banner again after the full-screen player closes, unless another page is now the
    // visible one.
    observe(FullscreenPlayerNotifications::kDidClose,
            [](EpisodeDetailsVC& self, const foundation::Value&) {
                if (UIViewControllerRadio::isVisible(self)) self.loadBelowTheStageRectAd();
            });
    observe("TNRFavoritesUpdatedNotification",
            [](EpisodeDetailsVC& self, const foundation::Value&) {
                if (self.relatedPodcastModule_)
                    self.relatedPodcastModule_->tableView().reloadData();
            });
    // Takes in a newly saved version of this episode: the stored object is refreshed, replaced if
    // the lookup finds one, and then the stage, texts, related list and slider are filled again
    // from it.
    observe("PodcastEpisodesSaved", [](EpisodeDetailsVC& self, const foundation::Value& info) {
        const auto id = self.episodeId();
        bool named = false;
        for (const auto& e : info["episodeIds"].arrayValue())
            if (e.stringValue() == id) named = true;
        // The notification lists the saved episodes; a save that does not name this one must not
        // rebuild the page.
        if (!named) return;
        auto& em = EntityManager::sharedInstance();
        if (auto context = em.mainContext()) context->refreshObject(self.episodeMO_, false);
        if (auto fresh = em.episodeForId(id)) self.episodeMO_ = fresh;
        self.setupStage();
        self.setupContent();
        if (self.relatedPodcastModule_) {
            self.relatedPodcastModule_->setFetchPredicate(store::Predicate::predicateWithFormat(
                "isPodcastStation == %@ AND subdomain == %@",
                {true, self.episodeMO_->valueForKeyPath("station.subdomain").stringValue()}));
            // The list's current results were fetched with the old predicate, so setting a new one
            // has to be followed by a reset.
            self.relatedPodcastModule_->resetFetchedResultsControllerAndReload();
        }
        self.updatePodcastControls();
    });
    observe("ProgressEpisodeDownload", [](EpisodeDetailsVC& self, const foundation::Value& info) {
        // Other downloads may report at the same time, so the id decides whether the ring moves.
        if (info["EpisodeId"].stringValue() == self.episodeId())
            self.downloadProgressView_->setProgress(info["kEpisodeProgress"].doubleValue());
    });
    observe("EpisodeDownloadCompleted", [](EpisodeDetailsVC& self, const foundation::Value& info) {
        if (info["EpisodeId"].stringValue() != self.episodeId()) return;
        if (self.downloadBtn_->animation()) self.downloadBtn_->animation()->playToProgress(1);
        self.downloadProgressView_->setProgress(1);
    });
    // Needed only while the logo is missing and the default picture is shown; with the logo
    // already stored there is nothing to wait for.
    if (episodeMO_ && !episodeMO_->valueForKeyPath("station.logo100x100Data").isData())
        observe("InageSaved", [](EpisodeDetailsVC& self, const foundation::Value& info) {
            if (info["subdomain"].stringValue() ==
                self.episodeMO_->valueForKeyPath("station.subdomain").stringValue())
                self.setupImage();
        });
    observe(PlayerNotification::StreamStatusChanged,
            [](EpisodeDetailsVC& self, const foundation::Value&) { self.updatePlayButton(); });
    observe(PlayerNotification::PlaybackPositionUpdate,
            [](EpisodeDetailsVC& self, const foundation::Value&) {
                self.handlePlaybackProgressUpdate();
            });
    // No position updates arrived while the page was off screen, so the slider and labels are read
    // again from the stored values.
    updatePodcastControls();
}

// Without the removal each return to the page would add a second set of observers, and every
// notification would be handled several times.
void EpisodeDetailsVC::viewWillDisappear(bool animated) {
    removeKeptObservers();
    DetailsVC::viewWillDisappear(animated);
}

// A change of size class can move the page across the width at which the banner switches between
// its narrow and wide unit, so the banner is loaded again. Other trait changes are passed over.
void EpisodeDetailsVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    DetailsVC::traitCollectionDidChange(previous);
    const auto& now = traitCollection();
    if (!isViewLoaded() || (now.verticalSizeClass == previous.verticalSizeClass &&
                            now.horizontalSizeClass == previous.horizontalSizeClass))
        return;
    // Chosen for the width once the resize that changed the classes is laid out.
    std::weak_ptr<EpisodeDetailsVC> weak =
        std::static_pointer_cast<EpisodeDetailsVC>(shared_from_this());
    foundation::dispatch::mainAsync([weak] {
        if (auto self = weak.lock()) self->loadBelowTheStageRectAd();
    });
}

void EpisodeDetailsVC::viewDidAppear(bool animated) {
    DetailsVC::viewDidAppear(animated);
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // The current screen is set before the two log calls, so it already names this page when they
    // run.
    hub.setUsedAnalyticsScreen(analyticsScreenName());
    hub.logScreenViewForScreen(analyticsScreenName(), episodeId(), std::string("episode"));
    hub.logIVWForScreen(analyticsScreenName());
    loadBelowTheStageRectAd();
}

// Downloads and playback may have moved on in the background, and updateStageLayout rereads both
// along with the inset.
void EpisodeDetailsVC::enteringForeground() {
    DetailsVC::enteringForeground();
    updateStageLayout();
}

// The single entry for appearing, a closed full-screen player and a changed size class, so the
// placement is named in one place. No web address is passed as content.
void EpisodeDetailsVC::loadBelowTheStageRectAd() {
    loadBelowStageBanner(TNRBannerPlacement::EpisodeDetail, {});
}

}  // namespace tunora
