#pragma once
// The mini-player bar above the tab bar: logo and name of the last or current station or
// podcast, the scrolling now-playing text or episode title, play/pause, and for podcasts a
// thin progress bar and 15-second skips. The tab bar decides when it shows; a tap or an
// upward drag on it opens the full-screen player (the popup bar's own behaviour).
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "ui/ViewController.h"

namespace store {
class ManagedObject;
}
namespace ui {
class Button;
class ImageView;
class Label;
class MarqueeLabel;
class ProgressView;
class View;
}  // namespace ui

namespace tunora {

class PlayPauseButton;

class StickyPlayerVC : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<StickyPlayerVC>;
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "StickyPlayerVC";
    static constexpr double kHeight = 64;
    // Appended to every now-playing text: the gap before the scrolling text repeats.
    static constexpr const char* kGap = "\xC2\xA0\xC2\xA0\xC2\xA0";

    StickyPlayerVC();
    ~StickyPlayerVC() override;
    const char* className() const override { return "StickyPlayerVC"; }

    const ObjectPtr& stationMO() const { return stationMO_; }
    const ObjectPtr& episodeMO() const { return episodeMO_; }
    const foundation::Value& playInfo() const { return playInfo_; }
    const std::string& analyticsModule() const { return analyticsModule_; }

    void setupWithRecentStation();
    void updateLayoutToCurrentStationAnimated(bool animated);
    void updatePreferredHeightToContent();
    void updateWithNotificationInfo(const foundation::Value& info);
    void handlePlaybackProgressUpdate();
    void handlePlayBtn();
    void handleRewind();
    void handleForward();
    void updatePodcastControls();
    void updateStationImage();

    ui::Label& nameLabel() const { return *nameLabel_; }
    ui::MarqueeLabel& nowPlayingLabel() const { return *nowPlayingLabel_; }
    PlayPauseButton& playPauseBtn() const { return *playPauseBtn_; }
    ui::Button& rewindBtn() const { return *rewindBtn_; }
    ui::Button& forwardBtn() const { return *forwardBtn_; }
    ui::ImageView& stationLogo() const { return *stationLogo_; }
    ui::ImageView& volumeImage() const { return *volumeImage_; }
    ui::ProgressView& progressView() const { return *progressView_; }
    ui::View& progressBgPlaying() const { return *progressBgPlaying_; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void buildViews();
    void addBlurToBackgroundView();
    void setNowPlayingText(const std::string& text);
    void startVolumeAnimation();
    void stopVolumeAnimation();
    void updateProgressBgGradient();
    bool isPodcast() const;

    ObjectPtr stationMO_, episodeMO_;
    std::string analyticsModule_ = "Sticky Player";
    foundation::Value playInfo_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<ui::ImageView> bgLogoImageView_, stationLogo_, volumeImage_;
    std::shared_ptr<ui::View> bgLogoBlurContainer_, contentStackView_, progressBgNotPlaying_,
        progressBgPlaying_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::MarqueeLabel> nowPlayingLabel_;
    std::shared_ptr<PlayPauseButton> playPauseBtn_;
    std::shared_ptr<ui::Button> rewindBtn_, forwardBtn_;
    std::shared_ptr<ui::ProgressView> progressView_;
    unsigned long long statusGeneration_ = 0;
    // Set up before anything was played (built ahead of the first play): the recent station
    // is read again when the bar first shows.
    bool awaitsRecentStation_ = false;
};

}  // namespace tunora
