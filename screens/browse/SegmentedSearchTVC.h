#pragma once
// The root screen of every tab: a search bar in the navigation bar over two containers that
// replace each other, the tab's own page before a search and four result pages after it.
// Typing runs a search after a short pause; the root keeps the recent search terms, opens
// the results page the routes stored, and runs the landing page's chip searches.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "shell/TabRootRouting.h"
#include "ui/GestureRecognizer.h"
#include "ui/SearchBar.h"
#include "ui/SearchController.h"
#include "ui/ViewController.h"

namespace tunora {

class AllSearchResultsVC;
class PagingSegmentedVC;
class SearchResultVC;

class SegmentedSearchTVC : public ui::ViewController,
                           public TabRootRouting,
                           public ui::SearchControllerDelegate,
                           public ui::SearchResultsUpdating,
                           public ui::SearchBarDelegate,
                           public ui::GestureRecognizerDelegate {
public:
    using Ptr = std::shared_ptr<SegmentedSearchTVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "SegmentedSearchTVC";
    static constexpr const char* kRecentSearchTerms = "RecentSearchTerms";
    static constexpr const char* kRecentSearchTermsUpdated = "RecentSearchTermsUpdated";
    static constexpr const char* kSearchScope = "SearchScope";
    static constexpr const char* kTypingDelayKey = "TNRSearchTypingDelayMilliseconds";
    static constexpr double kDefaultTypingDelayMilliseconds = 250;
    static constexpr std::size_t kMaxRecentSearchTerms = 5;
    static constexpr std::size_t kMinimumTermLength = 2;

    // `beforeSearchScene`: the identifier (storyboard "Radio") of the tab's own page.
    explicit SegmentedSearchTVC(std::string beforeSearchScene, bool settingsButton = true);
    ~SegmentedSearchTVC() override;
    const char* className() const override { return "SegmentedSearchTVC"; }

    // --- outlets and state ---
    const std::shared_ptr<ui::SearchController>& searchController() const { return search_; }
    const std::shared_ptr<ui::View>& beforeSearchContainerView() const { return beforeContainer_; }
    const std::shared_ptr<ui::View>& searchResultsContainer() const { return resultsContainer_; }
    ui::ViewController* beforeSearchVC() const { return beforeSearchVC_.lock().get(); }
    const std::shared_ptr<PagingSegmentedVC>& searchResultsSegmentedVC() const { return paging_; }
    const std::shared_ptr<AllSearchResultsVC>& allSearchResultsVC() const { return all_; }
    const std::shared_ptr<SearchResultVC>& stationSearchResultsVC() const { return stations_; }
    const std::shared_ptr<SearchResultVC>& podcastSearchResultsVC() const { return podcasts_; }
    const std::shared_ptr<SearchResultVC>& episodeSearchResultsVC() const { return episodes_; }
    const std::vector<std::string>& recentSearchTerms() const { return recent_; }
    const std::optional<std::string>& latestSearchTerm() const { return latest_; }
    bool currentSearchTextEmpty() const { return currentSearchTextEmpty_; }
    void setCurrentSearchTextEmpty(bool v) { currentSearchTextEmpty_ = v; }
    bool searchHasSearchSuggestionButtons() const { return hasSuggestionButtons_; }
    // The typing delay in seconds.
    double searchTypeDelayMilliseconds() const { return typingDelay_; }
    const std::shared_ptr<ui::View>& statusbarColoredView() const { return statusStrip_; }
    // Kept for the song search, which does not exist here: a flag without effect.
    bool skipSongAutoSearchOnAppear() const { return skipSongAutoSearch_; }
    void setSkipSongAutoSearchOnAppear(bool v) { skipSongAutoSearch_ = v; }
    // Whether the results are shown (the before-search page hidden).
    bool showsResults() const;

    // --- operations ---
    void searchWithUserInput();
    void searchWithUserInput(std::optional<std::string> term);
    void updateRecentSearchesWithTerm(std::optional<std::string> term);
    void checkSearchTargetScope() override;
    void deactivateSearchAnimated(bool animated);
    void clearRecentSearches();
    std::string analyticsScreenName() const;
    void handleViewTap();
    void segmentedControlChangedValue();
    // Embeds the result pages (once): on the first search, results page or scope.
    void loadSearchResults();
    // The tab bar's reset when the selected tab is tapped again on its results.
    void resetToBeforeSearch();

    // TabRootRouting.
    void setBeforeSearchInitialSegmentIndex(long index) override;
    void jumpBeforeSearchToIndex(long index) override;
    long beforeSearchSegmentIndex() const override;
    // On the results: their page to the top, else back to the before-search page.
    bool tabTappedAgain() override;

    // --- search controller and bar ---
    void updateSearchResultsForSearchController(ui::SearchController&) override {}
    void didPresentSearchController(ui::SearchController&) override;
    bool searchBarShouldBeginEditing(ui::SearchBar&) override { return true; }
    bool searchBarShouldEndEditing(ui::SearchBar&) override { return true; }
    bool searchBarShouldChangeTextInRange(ui::SearchBar&, ui::TextRange,
                                          std::string_view) override {
        return true;
    }
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override;

    static constexpr double kTapDeactivationDelay = 0.1;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void registerObservers();
    void chipSearch(const std::string& term);
    void showResultsContainer(bool results);
    std::string searchBarText() const;

    std::string beforeSearchScene_;
    bool settingsButton_;
    std::shared_ptr<ui::SearchController> search_;
    std::shared_ptr<ui::View> beforeContainer_, resultsContainer_, statusStrip_;
    std::weak_ptr<ui::ViewController> beforeSearchVC_;
    std::shared_ptr<PagingSegmentedVC> paging_;
    std::shared_ptr<AllSearchResultsVC> all_;
    std::shared_ptr<SearchResultVC> stations_, podcasts_, episodes_;
    std::vector<std::string> recent_;
    std::optional<std::string> latest_;
    bool currentSearchTextEmpty_ = true, hasSuggestionButtons_ = false, skipSongAutoSearch_ = false;
    double typingDelay_ = kDefaultTypingDelayMilliseconds / 1000;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<ui::GestureRecognizer> tap_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
