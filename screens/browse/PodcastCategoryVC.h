/*
 * Holds the category dictionary, the carousels built from it and the views that carry them. A
 * caller sets the dictionary before the page appears, and each appearance rebuilds the carousels
 * from it.
 */
#pragma once
// A podcast category's page: the category and each of its sub-categories as a carousel of
// podcasts, one under the other; sub-categories known to be empty are left out.
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "screens/browse/DiscoverModuleStack.h"
#include "ui/ViewController.h"

namespace ui {
class LayoutConstraint;
class ScrollView;
class StackView;
}  // namespace ui

namespace tunora {

class PlayableTableVC;

class PodcastCategoryVC : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<PodcastCategoryVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "PodcastCategoryVC";
    static constexpr const char* kScreenName = "podcast_discover";

    PodcastCategoryVC();
    ~PodcastCategoryVC() override;
    const char* className() const override { return "PodcastCategoryVC"; }
    std::string analyticsScreenName() const { return kScreenName; }

    const foundation::Value& categoryDict() const { return categoryDict_; }
    // Only stores the dictionary. Carousels already on the page stay as they are until
    // updateDynamicGroup runs again.
    void setCategoryDict(foundation::Value dict) { categoryDict_ = std::move(dict); }
    const std::vector<std::shared_ptr<PlayableTableVC>>& subCategoriesListModules() const {
        return modules_.modules();
    }
    // These three accessors return null until loadView has run. The page keeps ownership of the
    // objects, so callers must not delete them.
    ui::StackView* subCategoriesStackView() const { return stack_.get(); }
    ui::LayoutConstraint* stackHeightConstraint() const { return stackHeight_.get(); }
    ui::ScrollView* scrollView() const { return scroll_.get(); }

    // Rebuilds the stack of carousels for the category and its sub-categories.
    void updateDynamicGroup();
    void prepareForSegue(ui::StoryboardSegue&, const std::any&) override {}
    void didReceiveMemoryWarning() override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    foundation::Value categoryDict_;
    DiscoverModuleStack modules_;
    // Filled in viewWillAppear and emptied in viewWillDisappear; the destructor removes what is
    // left.
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::StackView> stack_;
    std::shared_ptr<ui::LayoutConstraint> stackHeight_;
    // True from viewDidAppear to viewDidDisappear, and passed on to each rebuild of the modules.
    bool shown_ = false;
    // Notification blocks hold this weakly and test it before they use the page. The value it
    // points to has no meaning, only its lifetime has.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
