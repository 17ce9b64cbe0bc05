#pragma once
// Search over a screen: a search bar, and while the search is active a results controller
// shown below the bar. It becomes active when the bar begins editing (or from code) and
// inactive on the cancel button; the results updater hears every text and scope change
// while active.
#include <memory>

#include "ui/ViewController.h"

namespace ui {

class SearchBar;
class SearchController;

class SearchResultsUpdating {
public:
    virtual ~SearchResultsUpdating() = default;
    virtual void updateSearchResultsForSearchController(SearchController&) = 0;
};

class SearchControllerDelegate {
public:
    virtual ~SearchControllerDelegate() = default;
    virtual void willPresentSearchController(SearchController&) {}
    virtual void didPresentSearchController(SearchController&) {}
    virtual void willDismissSearchController(SearchController&) {}
    virtual void didDismissSearchController(SearchController&) {}
};

class SearchController : public ViewController {
public:
    using Ptr = std::shared_ptr<SearchController>;
    static Ptr create(ViewController::Ptr resultsController = nullptr) {
        return std::make_shared<SearchController>(std::move(resultsController));
    }
    explicit SearchController(ViewController::Ptr resultsController = nullptr);
    ~SearchController() override;
    const char* className() const override { return "SearchController"; }

    const std::shared_ptr<SearchBar>& searchBar() const { return searchBar_; }
    const ViewController::Ptr& searchResultsController() const { return results_; }

    // Not owned.
    SearchResultsUpdating* searchResultsUpdater() const { return updater_; }
    void setSearchResultsUpdater(SearchResultsUpdating* u) { updater_ = u; }
    SearchControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchControllerDelegate* d) { delegate_ = d; }

    // Presents (or dismisses) from the presentation context of the controller that shows
    // the search bar (the one whose navigation item holds this search controller, else the
    // nearest controller of the bar): the nearest one up its parents that defines a
    // context, else the root. Without one (a bar outside any window) only the flag and the
    // callbacks change.
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The bar shows its Cancel button while the search is active.
    bool automaticallyShowsCancelButton() const { return autoCancel_; }
    void setAutomaticallyShowsCancelButton(bool v) { autoCancel_ = v; }

    // Dims the screen under the search while there is no results controller.
    bool obscuresBackgroundDuringPresentation() const { return obscures_; }
    void setObscuresBackgroundDuringPresentation(bool v) { obscures_ = v; }
    // Stored for the navigation bar.
    bool hidesNavigationBarDuringPresentation() const { return hidesNavBar_; }
    void setHidesNavigationBarDuringPresentation(bool v) { hidesNavBar_ = v; }
    // Whether the results controller is shown even before text is typed.
    bool showsSearchResultsController() const { return showsResults_; }
    void setShowsSearchResultsController(bool v) { showsResults_ = v; }

    // Where the results start: below the search bar (window coordinates).
    double resultsTopInWindow() const;

protected:
    void loadView() override;
    void viewDidLayoutSubviews() override;
    // Presented by the nearest controller that defines a presentation context.
    bool presentsInContext() const override { return true; }

private:
    ViewController* hostViewController() const;
    void update();

    std::shared_ptr<SearchBar> searchBar_;
    ViewController::Ptr results_;
    SearchResultsUpdating* updater_ = nullptr;
    SearchControllerDelegate* delegate_ = nullptr;
    bool autoCancel_ = true;
    bool active_ = false, obscures_ = true, hidesNavBar_ = true, showsResults_ = true;
    std::shared_ptr<View> dimming_;
};

}  // namespace ui
