#pragma once
// A stand-alone tab container (no scene of the program presents it; the tab roots embed the
// pages directly): a two-page paging container over the listener's radio page and the radio
// discover page. The podcast container (PodcastVC) and the my-stuff container (FavoritesVC)
// are built on it.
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
    // The app's navigation-bar style, opaque, when in a navigation controller.
    void applyNavigationBarLook();
    void jumpOnNextTurn(unsigned long index, std::function<void()> after);

    std::shared_ptr<PagingSegmentedVC> segmentedVC_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);

private:
    const char* titleKey_;
    std::vector<Page> pages_;
    std::shared_ptr<ui::View> container_;
    unsigned long initialSegmentIndex_ = 0;
};

}  // namespace tunora
