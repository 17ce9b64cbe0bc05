/*
 * Keeps three list controllers, their container views and a stack view behind read-only accessors,
 * while the root controller, the analytics names and the previous search can be set from outside.
 * A search term comes in through updateSearchTerm for the page as a whole and through
 * updateResultVC for one list. Being paged in or out comes in through the two segment callbacks,
 * apart from the view's own life cycle.
 */
#pragma once
// The first results page: the first two stations, podcasts and episodes of the search in
// three short lists. It sends no request of its own (the segment pages do); it re-reads the
// stored results and counts itself as seen once per search.
#include <memory>
#include <optional>
#include <string>

#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class LayoutConstraint;
class StackView;
}  // namespace ui

namespace tunora {

class PlayableTableVC;
class SegmentedSearchTVC;

class AllSearchResultsVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    using Ptr = std::shared_ptr<AllSearchResultsVC>;
    static constexpr const char* kScene = "AllSearchResultsVC";
    AllSearchResultsVC();
    ~AllSearchResultsVC() override;
    const char* className() const override { return "AllSearchResultsVC"; }

    // The three list accessors hand out references to the page's own pointers: copy the shared_ptr
    // to hold a list beyond the page's life.
    const std::shared_ptr<PlayableTableVC>& stationSearchResultsVC() const { return stations_; }
    const std::shared_ptr<PlayableTableVC>& podcastSearchResultsVC() const { return podcasts_; }
    const std::shared_ptr<PlayableTableVC>& episodeSearchResultsVC() const { return episodes_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    SegmentedSearchTVC* searchTVC() const { return searchTVC_; }
    // A plain pointer that the page does not own: it is null until set here, and it must be reset
    // before the root goes away if the page can still use it.
    void setSearchTVC(SegmentedSearchTVC* root) { searchTVC_ = root; }
    std::string analyticsScreenName() const override { return analyticsScreenName_; }
    void setAnalyticsScreenName(std::string v) { analyticsScreenName_ = std::move(v); }
    const std::optional<std::string>& analyticsModule() const { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> v) { analyticsModule_ = std::move(v); }
    const std::optional<std::string>& prevSearch() const { return prevSearch_; }
    // Starts without a value, which is a different state from holding an empty term.
    void setPrevSearch(std::optional<std::string> v) { prevSearch_ = std::move(v); }

    void updateSearchTerm(const std::string& term);
    void updateResultVC(PlayableTableVC& module, const std::string& term);
    void reportSearchAllStatsIfAppropriate();
    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    std::shared_ptr<PlayableTableVC> stations_, podcasts_, episodes_;
    std::shared_ptr<ui::LayoutConstraint> top_;
    std::shared_ptr<ui::StackView> stack_;
    std::shared_ptr<ui::View> stationsContainer_, podcastsContainer_, episodesContainer_;
    SegmentedSearchTVC* searchTVC_ = nullptr;
    std::string analyticsScreenName_;
    std::optional<std::string> analyticsModule_, prevSearch_;
};

}  // namespace tunora
