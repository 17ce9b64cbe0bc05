#pragma once
// A titled block of chips in left-aligned lines. One class for four uses, by chip kind:
// search suggestions (0 recent terms, 1 popular terms) start a search in the search tab;
// filters (3 languages, several at once; 4 publish date, one at a time) toggle and store the
// search filter selection; interests (5) toggle and tell the hosting screen.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewFlowLayout.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class LayoutConstraint;
class View;
}  // namespace ui

namespace tunora {

class DynamicTypeLabel;
class InterestSelectionDelegate;
class ResizingCollectionView;
class SearchSuggestionButton;

class SearchSuggestionVC : public ui::ViewController,
                           public ui::CollectionViewDataSource,
                           public ui::CollectionViewDelegate,
                           public ui::CollectionViewDelegateFlowLayout {
public:
    using Ptr = std::shared_ptr<SearchSuggestionVC>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "SearchSuggestionVC";
    static constexpr const char* kCellIdentifier = "SuggestionCell";
    static constexpr long kChipTag = 666;
    // Posted (kinds 0 and 1) with user info "term".
    static constexpr const char* kAutomaticSearchNotification =
        "AutomaticSearchViaSuggestionButton";

    enum Kind : unsigned long {
        RecentSearches = 0,
        FrequentSearches = 1,
        LanguageFilter = 3,
        DateFilter = 4,
        Interests = 5,
    };

    SearchSuggestionVC();
    ~SearchSuggestionVC() override;
    const char* className() const override { return "SearchSuggestionVC"; }

    // --- set-up by the host ---
    unsigned long suggestionType() const { return suggestionType_; }
    void setSuggestionType(unsigned long kind);
    bool isSearchFilter() const { return isSearchFilter_; }
    void setIsSearchFilter(bool v) { isSearchFilter_ = v; }
    // Held weakly: the host owns the chip view, not the other way round.
    InterestSelectionDelegate* interestSelectionDelegate() const;
    void setInterestSelectionDelegate(std::weak_ptr<InterestSelectionDelegate> delegate);

    void setupWithSuggestions(std::optional<std::vector<std::string>> suggestions);
    void setupWithSuggestions(const foundation::Value& suggestions);
    // An id per chip (foundation::Value::jsonNull() where a chip has none).
    void setupWithSuggestionIds(std::vector<foundation::Value> ids);
    // The row the delegate knows each chip by.
    void setupWithOriginalRows(std::vector<long> rows);

    // --- outlets ---
    const std::shared_ptr<DynamicTypeLabel>& titleLabel();
    const std::shared_ptr<ui::Button>& xButton();
    const std::shared_ptr<ui::View>& suggestionContainer();
    const std::shared_ptr<ResizingCollectionView>& collectionView();
    const std::shared_ptr<ui::LayoutConstraint>& suggestionContainerHeightConstraint() const {
        return containerHeight_;
    }

    const std::vector<std::string>& suggestionsArray() const { return suggestions_; }
    const std::vector<foundation::Value>& suggestionIdsArray() const { return ids_; }
    const std::vector<long>& originalRowsArray() const { return rows_; }
    const std::set<ui::IndexPath>& selectedIndexPathItems() const { return selected_; }
    bool isItemSelectedAtIndexPath(const ui::IndexPath& ip) const {
        return selected_.count(ip) > 0;
    }
    bool viewAppeared() const { return viewAppeared_; }
    // The chip button shown for an item (null when it is not on screen).
    std::shared_ptr<SearchSuggestionButton> chipAtIndex(long item) const;

    // A search chip was tapped.
    void handleSuggestion(SearchSuggestionButton& chip);
    // Sets the container's height from the chips (70 for interests).
    void updateContainerHeight();

    // --- collection view ---
    long numberOfItemsInSection(ui::CollectionView&, long section) override;
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView&,
                                                       const ui::IndexPath&) override;
    bool shouldSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    ui::Size sizeForItemAtIndexPath(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                    const ui::IndexPath&) override;
    ui::EdgeInsets insetForSectionAtIndex(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                          long) override;
    double minimumLineSpacingForSectionAtIndex(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                               long) override;
    double minimumInteritemSpacingForSectionAtIndex(ui::CollectionView&,
                                                    ui::CollectionViewFlowLayout&, long) override;

    void traitCollectionDidChange(const ui::TraitCollection& previous) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // The chip's width and height for a title.
    ui::Size chipSizeForTitle(const std::string& title) const;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

private:
    bool isInterests() const { return suggestionType_ == Interests; }
    long rowForItem(long item) const;
    void restoreSelectionFromStoredFilter();
    void storeLanguageSelection();
    void reloadChips();

    double fittedChipWidth(const std::string& title) const;

    unsigned long suggestionType_ = RecentSearches;
    mutable std::map<std::string, double> fittedWidths_;
    double measuredWidth_ = -1;
    unsigned long generation_ = 0, measuredGeneration_ = ~0ul;
    bool isSearchFilter_ = false, viewAppeared_ = false, measuring_ = false;
    std::weak_ptr<InterestSelectionDelegate> delegate_;
    std::vector<std::string> suggestions_;
    std::vector<foundation::Value> ids_;
    std::vector<long> rows_;
    std::set<ui::IndexPath> selected_;

    std::shared_ptr<DynamicTypeLabel> titleLabel_;
    std::shared_ptr<ui::Button> xButton_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ResizingCollectionView> collectionView_;
    std::shared_ptr<ui::LayoutConstraint> titleHeight_, containerHeight_, containerWidth_,
        collectionTrailing_, titleLeading_;
    std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace tunora
