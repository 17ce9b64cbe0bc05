/*
 * Declares the page that shows one episode object. The object comes in through setEpisodeMO, stays
 * in episodeMO_ and goes out again through shownObject and episodeMO, so those two always agree.
 * The overridden appearance, stage and module hooks are the points where the page is set up, laid
 * out and torn down, and the public handle methods are the entry points for its controls. The
 * private update methods split the refresh, so the layout, the play button and the download state
 * can each be brought up to date alone.
 */
#pragma once
// The page of one podcast episode: title and day on the stage, play/pause, download with its
// progress ring, share, a progress bar with elapsed and remaining time to seek on, the
// description and a one-row module of the episode's podcast. Seeks, stored positions and
// the download button follow the rules shared with the player screens.
#include <memory>

#include "screens/details/DetailsVC.h"
#include "shell/PlayableDetailsInput.h"

namespace ui {
class TextView;
}

namespace tunora {

// Only shared pointers and references to these classes appear below, so declarations are enough
// here; a source that calls into one of the controls has to include that control's own header.
class AnimatedButton;
class PlayableTableVC;
class PlayPauseButton;
class PlayerProgressSlider;
class ProgressCircleView;

class EpisodeDetailsVC : public DetailsVC, public PlayableDetailsInput {
public:
    using Ptr = std::shared_ptr<EpisodeDetailsVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "EpisodeDetails";
    static constexpr const char* kPushEpisodeKey = "EPISODE_ID_FROM_PUSH_NOTIFICATION";
    static constexpr double kDownloadingFrame = 14;
    EpisodeDetailsVC();
    ~EpisodeDetailsVC() override;
    const char* className() const override { return "EpisodeDetailsVC"; }

    // Only swaps the pointer and touches no view: a page already on screen keeps its old content
    // until something else refreshes it. A null episode is accepted, and shownObject then answers
    // null as well.
    void setEpisodeMO(ObjectPtr episode) override { episodeMO_ = std::move(episode); }
    ObjectPtr shownObject() const override { return episodeMO_; }
    const ObjectPtr& episodeMO() const { return episodeMO_; }
    std::string analyticsScreenName() const override { return "episode_detail"; }

    void handlePlayBtn();
    void handleDownloadBtn();
    void handleShareBtn();
    void handleLongPress(ui::GestureRecognizer& gesture) override;
    void handlePlaybackProgressUpdate();
    void progressSliderValueChanged();
    void seekToSliderPosition();
    void updatePodcastControls();
    bool isProgressDragging() const { return isProgressDragging_; }

    // These accessors dereference shared pointers that start out null, so they may be called only
    // once the views have been created. The references stay valid no longer than the page holds
    // the views.
    PlayPauseButton& playPauseBtn() const { return *playPauseBtn_; }
    AnimatedButton& downloadBtn() const { return *downloadBtn_; }
    ProgressCircleView& downloadProgressView() const { return *downloadProgressView_; }
    PlayerProgressSlider& progressSlider() const { return *progressSlider_; }
    ui::Label& currentTimeLabel() const { return *currentTimeLabel_; }
    ui::Label& totalTimeLabel() const { return *totalTimeLabel_; }
    ui::View& descriptionContainer() const { return *descriptionContainer_; }
    ui::TextView& episodeDescriptionTextView() const { return *description_; }

protected:
    // Becoming active again goes through the page's own ad loader.
    void reloadBannersOnBecomingActive() override { loadBelowTheStageRectAd(); }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void viewWillDisappear(bool animated) override;
    void enteringForeground() override;
    void setupStage() override;
    void layoutStage(double width, double height) override;
    std::vector<std::shared_ptr<ui::View>> modules() const override;
    double heightOfModule(const ui::View& module, double width) const override;

private:
    void setupImage();
    void setupContent();
    void updateStageLayout();
    void updateDownloadState();
    void updatePlayButton();
    void showTimes(long long position, long long total);
    void loadBelowTheStageRectAd();
    std::string episodeId() const;

    // Shared ownership keeps the object alive while the page holds it. It is null until
    // setEpisodeMO is called.
    ObjectPtr episodeMO_;
    bool isProgressDragging_ = false;
    std::shared_ptr<ui::Label> stageDetailsInfoLabel_, currentTimeLabel_, totalTimeLabel_;
    std::shared_ptr<PlayPauseButton> playPauseBtn_;
    std::shared_ptr<AnimatedButton> downloadBtn_;
    std::shared_ptr<ui::Button> shareBtn_;
    std::shared_ptr<ProgressCircleView> downloadProgressView_;
    std::shared_ptr<PlayerProgressSlider> progressSlider_;
    std::shared_ptr<ui::View> progressContainer_, descriptionContainer_, relatedContainer_;
    std::shared_ptr<ui::TextView> description_;
    std::shared_ptr<PlayableTableVC> relatedPodcastModule_;
    double infoTop_ = 94;
};

}  // namespace tunora
