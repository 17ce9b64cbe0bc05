/*
 * Declares a view controller for a teaser module that an owner marks as ad-free radios or as
 * Bundesliga through two flags. The controller shares ownership of its labels, images, constraints
 * and timer, and hands them out as raw pointers for callers to borrow. The carousel goes the other
 * way: it is held weakly and kept alive elsewhere. The progress fields belong together, with a
 * timer, the time it has gathered and a mark that filling has begun.
 */
#pragma once
// The teaser module's header and frame: headline, page indicator filling towards the next
// automatic step, an icon and "show all" above the carousel it embeds ("TeaserCVC").
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/ViewController.h"

namespace foundation {
class Timer;
}
namespace ui {
class ImageView;
class Label;
class LayoutConstraint;
class PageControl;
class SegmentedControl;
class TapGestureRecognizer;
class Button;
class OnScreenWatch;
}  // namespace ui

namespace tunora {

class PodcastTeaserCVC;

class PodcastTeaserVC : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<PodcastTeaserVC>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "PodcastTeaserVC";
    static constexpr const char* kEmbedSegue = "TeaserCVC";
    static constexpr double kHeaderHeight = 44;
    static constexpr double kProgressTick = 0.1;

    PodcastTeaserVC();
    // Defined out of line because progressWatch_ is a unique_ptr to a type that is only forward
    // declared here; deleting it needs the complete type, so a defaulted destructor in this header
    // would not compile where it is used.
    ~PodcastTeaserVC() override;
    const char* className() const override { return "PodcastTeaserVC"; }

    // The setters just store the flags and refresh nothing, so they belong before the content is
    // configured. RadioDiscoverVC sets this one while it prepares the embed segue.
    bool isAdfreeRadios() const { return isAdfreeRadios_; }
    void setIsAdfreeRadios(bool v) { isAdfreeRadios_ = v; }
    bool isBundesliga() const { return isBundesliga_; }
    void setIsBundesliga(bool v) { isBundesliga_ = v; }

    PodcastTeaserCVC* teaserCVC() const;
    // These accessors lend pointers without ownership. Each is null until its member has been
    // assigned and must not be kept beyond the controller's life.
    ui::Label* podcastTeaserHeadline() const { return headline_.get(); }
    ui::Label* teaserShowAllLabel() const { return showAll_.get(); }
    ui::PageControl* podcastTeaserPageControl() const { return pageControl_.get(); }
    ui::ImageView* podcastImageView() const { return icon_.get(); }
    ui::Button* podcastTeaserMoreButton() const { return more_.get(); }
    ui::SegmentedControl* bundesligaDebugControl() const { return debugControl_.get(); }
    ui::View* leadingSpacer() const { return leadingSpacer_.get(); }
    ui::View* trailingSpacer() const { return trailingSpacer_.get(); }
    ui::LayoutConstraint* widthConstraint() const { return widthConstraint_.get(); }
    ui::LayoutConstraint* onboardingHeightConstraint() const { return heightConstraint_.get(); }
    ui::LayoutConstraint* headerImageSizeConstraint() const { return imageSize_.get(); }
    ui::TapGestureRecognizer* headerTapGestureRecognizer() const { return headerTap_.get(); }
    foundation::Timer* progressTimer() const { return progressTimer_.get(); }
    double progressElapsed() const { return elapsed_; }

    void actionForTeaserPosition(const foundation::Notification& notification);
    void restartProgressTimer();
    void configureTextLabels();
    void configurePeekBubble();
    void configureSpacer();
    void updateTeaserData();
    void headerTapAction();
    void bundesligaDebugControlChanged(long segment);

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

private:
    void removeMoreButton();
    std::string headlineText() const;
    void startProgressTicks();

    bool isAdfreeRadios_ = false, isBundesliga_ = false;
    // Lock it before use; it goes empty once the carousel's last owner lets go.
    std::weak_ptr<PodcastTeaserCVC> teaserCVC_;
    std::shared_ptr<ui::View> header_, container_, leadingSpacer_, trailingSpacer_;
    std::shared_ptr<ui::Label> headline_, showAll_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::ImageView> icon_;
    std::shared_ptr<ui::Button> more_;
    std::shared_ptr<ui::SegmentedControl> debugControl_;
    std::shared_ptr<ui::LayoutConstraint> widthConstraint_, heightConstraint_, imageSize_;
    std::shared_ptr<ui::TapGestureRecognizer> headerTap_;
    // The page's container of the module takes the module's height.
    std::shared_ptr<ui::LayoutConstraint> containerViewHeightConstraint_;
    // Not owned, and not reset when the superview goes away, so it must not be dereferenced
    // without knowing that the view still lives.
    ui::View* constrainedSuperview_ = nullptr;
    std::shared_ptr<foundation::Timer> progressTimer_;
    double elapsed_ = 0;
    bool progressStarted_ = false;  // an announcement started the filling
    std::unique_ptr<ui::OnScreenWatch> progressWatch_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    // Deferred blocks can keep a weak copy of this token and test it before touching the
    // controller. As the last member declared it is the first one destroyed, so the token has
    // expired before the other fields go.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
