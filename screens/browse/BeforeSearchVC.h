/*
 * The views and the banner slot come into being in loadView and the chip controllers when their
 * segues run, so the accessors return null before that. The public update methods can be called at
 * any time after loading, besides the page's own calls from its life cycle and observers.
 */
#pragma once
// The search tab's landing page: the recent search terms (with a button that clears them)
// and the popular terms as chips, and one display banner below them.
#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/ViewController.h"

namespace ui {
class StackView;
class View;
}  // namespace ui

namespace tunora {

class PageBannerSlot;
class SearchSuggestionVC;

class BeforeSearchVC : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<BeforeSearchVC>;
    static constexpr const char* kScene = "BeforeSearchVC";
    // Serves as the analytics name, as the banner's screen name and as the value compared before a
    // reload on return to the app, so the three must stay the same string.
    static constexpr const char* kScreenName = "search_recommendation";
    BeforeSearchVC();
    ~BeforeSearchVC() override;
    const char* className() const override { return "BeforeSearchVC"; }

    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::View>& recentSearchesContainer() const { return recentContainer_; }
    const std::shared_ptr<ui::View>& frequentSearchesContainer() const {
        return frequentContainer_;
    }
    const std::shared_ptr<SearchSuggestionVC>& recentSearchesSuggestionVC() const {
        return recentVC_;
    }
    const std::shared_ptr<SearchSuggestionVC>& frequentSearchesSuggestionVC() const {
        return frequentVC_;
    }
    const std::vector<std::string>& recentSearchTerms() const { return recent_; }
    const std::shared_ptr<ui::View>& rectAdBannerContainer() const { return bannerContainer_; }
    const std::shared_ptr<PageBannerSlot>& bannerSlot() const { return banner_; }
    std::string analyticsScreenName() const { return kScreenName; }

    void updateSuggestions();
    void clearRecentSearches();
    void loadRectAd();

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::shared_ptr<ui::StackView> stack_;
    std::shared_ptr<ui::View> recentContainer_, frequentContainer_, bannerContainer_;
    std::shared_ptr<SearchSuggestionVC> recentVC_, frequentVC_;
    // A copy of the stored terms as of the last updateSuggestions; a change made in the store
    // shows up here after the next refresh.
    std::vector<std::string> recent_;
    // Filled while the page is on screen and emptied when it disappears.
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
    std::shared_ptr<PageBannerSlot> banner_;
    // Callbacks hold this weakly, and it expires with the page. Declared last, it is destroyed
    // before the other members, so a callback never finds it alive while they are already gone.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
