#pragma once
// The page of one podcast, or of a podcast playlist: on the stage its logo, topics,
// favourite, the new-episode bell, "more" and, when the remote configuration asks for it, a
// play button for the latest episode; below it the banner, the description box, the episode
// list and similar podcasts. A playlist page has no bell and no banner and is titled
// "Podcast Playlist".
#include <memory>
#include <optional>

#include "screens/details/DetailsVC.h"
#include "shell/PlayableDetailsInput.h"

namespace ui {
class TooltipView;
}

namespace tunora {

class AnimatedButton;
class ExpandableInfoViewController;
class PlayableTableVC;
class PlayPauseButton;

class PodcastDetailsVC : public DetailsVC, public PlayableDetailsInput {
public:
    using Ptr = std::shared_ptr<PodcastDetailsVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "PodcastDetails";
    static constexpr const char* kHeaderPlayKey = "TNRPodcastHeaderPlay";
    PodcastDetailsVC();
    ~PodcastDetailsVC() override;
    const char* className() const override { return "PodcastDetailsVC"; }

    void setPodcastMO(ObjectPtr podcast) override { podcastMO_ = std::move(podcast); }
    ObjectPtr shownObject() const override { return podcastMO_; }
    const ObjectPtr& podcastMO() const { return podcastMO_; }
    std::string analyticsScreenName() const override { return "podcast_detail"; }

    bool isPlaylist() const { return isPlaylist_; }
    bool hasPodcastPlayButton() const { return headerPlay_ && !isPlaylist_; }
    ObjectPtr latestEpisode() const;
    // The episode list's title for the podcast's episode count and whether episodes came.
    static std::string episodesListName(long long count, bool episodesFetched);

    void handlePlayBtn();
    void handleFavBtn();
    void handlePushButton();
    void handleMoreBtn();
    void handleAutoDownloadBtn();
    void handleWebsiteLink();
    void handleRefreshControl() override;
    void handleLongPress(ui::GestureRecognizer& gesture) override;
    void downloadLatestEpisode();
    void cancelLatestEpisodeDownload();
    void updatePushButton();

    PlayPauseButton* playPauseBtn() const { return playPauseBtn_.get(); }
    AnimatedButton* pushButton() const { return pushButton_.get(); }
    AnimatedButton& favBtn() const { return *favBtn_; }
    AnimatedButton& moreBtn() const { return *moreBtn_; }
    ui::TooltipView* pushTooltip() const { return pushTooltip_.get(); }
    PlayableTableVC* episodesListModule() const { return episodesVC_.get(); }
    // A playlist's update badge (hidden on a podcast page).
    ui::Label& updateLabel() const { return *updateLabel_; }
    ExpandableInfoViewController& podcastInfoVC() const { return *podcastInfoVC_; }
    std::size_t statusObserverCount() const { return statusObservers_; }
    // The padding at the end of the column: it lengthens a short page to the view's height,
    // so the whole page moves with a pull or a push past its end.
    ui::View& paddingViewForRubberbandEffect() const { return *paddingViewForRubberbandEffect_; }
    double heightConstraintForRubberbandPadding() const { return paddingHeight_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void enteringForeground() override;
    void reloadBannersOnBecomingActive() override;
    void setupStage() override;
    void layoutStage(double width, double height) override;
    std::vector<std::shared_ptr<ui::View>> modules() const override;
    double heightOfModule(const ui::View& module, double width) const override;

private:
    void enteringBackground();
    void addDataChangeObservers();
    void removeDataChangeObservers();
    void updateEpisodesList();
    void updateStageLayout();
    void setupImage();
    void setupDescription();
    void updateFavButton();
    void updatePlayButton();
    void updateAutoDownloadBtn();
    void updateWithNotificationInfo(const foundation::Value& info);
    void updateAnimationOnPushButtonAnimated(bool animated);
    void showPushTooltip();
    void loadBelowTheStageRectAd();
    void embedModules();
    void resizePadding();
    std::string subdomain() const;

    ObjectPtr podcastMO_;
    bool isPlaylist_ = false, headerPlay_ = false;
    std::size_t statusObservers_ = 0;
    std::shared_ptr<ui::ImageView> podcastImageView_;
    std::shared_ptr<PlayPauseButton> playPauseBtn_;
    std::shared_ptr<AnimatedButton> favBtn_, pushButton_, moreBtn_;
    std::shared_ptr<ui::Button> autoDownloadBtn_;
    std::shared_ptr<ui::Label> playlistName_, updateLabel_;
    std::shared_ptr<ui::View> infoContainer_, episodesContainer_, similarContainer_,
        paddingViewForRubberbandEffect_;
    std::shared_ptr<ExpandableInfoViewController> podcastInfoVC_;
    std::shared_ptr<PlayableTableVC> episodesVC_, similarVC_;
    std::shared_ptr<ui::TooltipView> pushTooltip_;
    std::vector<foundation::NotificationCenter::ObserverToken> lifeObservers_;
    double podcastImageTop_ = 104;
    double paddingHeight_ = 0;
};

}  // namespace tunora
