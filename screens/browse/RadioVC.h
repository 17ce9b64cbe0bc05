#pragma once
// Stand-alone tab containers (no scene of the program presents them; the tab roots embed
// the pages directly): a two-page paging container over the listener's page and the
// discover page, of the radio (RadioVC) or of the podcasts (PodcastVC).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ui {
class View;
}

namespace tunora {

class PagingSegmentedVC;

class RadioVC : public ui::ViewController {
public:
    static constexpr const char* kScene = "RadioVC";
    RadioVC();
    const char* className() const override { return "RadioVC"; }

    // 0 means no pending jump.
    unsigned long initialSegmentIndex() const { return initialSegmentIndex_; }
    void setInitialSegmentIndex(unsigned long index) { initialSegmentIndex_ = index; }
    const std::shared_ptr<PagingSegmentedVC>& segmentedVC() const { return segmentedVC_; }

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override;

protected:
    struct Page {
        const char* scene;
        const char* titleKey;
    };
    RadioVC(const char* titleKey, std::vector<Page> pages);
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Tells the selected page it appeared, when it follows the paging protocol.
    void tellSelectedPage();
    void jumpOnNextTurn(unsigned long index, std::function<void()> after);

    std::shared_ptr<PagingSegmentedVC> segmentedVC_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);

private:
    const char* titleKey_;
    std::vector<Page> pages_;
    std::shared_ptr<ui::View> container_;
    unsigned long initialSegmentIndex_ = 0;
};

class PodcastVC : public RadioVC {
public:
    static constexpr const char* kScene = "PodcastVC";
    static constexpr const char* kInitialSegmentKey = "PodcastInitialSegmentIndex";
    PodcastVC();
    const char* className() const override { return "PodcastVC"; }

    // Nil: not chosen yet.
    const std::optional<long>& podcastInitialSegmentIndex() const { return podcastInitial_; }
    void setPodcastInitialSegmentIndex(std::optional<long> index) { podcastInitial_ = index; }
    // The page the last appearance chose.
    long chosenIndex() const { return chosen_; }

protected:
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::optional<long> podcastInitial_;
    long chosen_ = -1;
};

}  // namespace tunora
