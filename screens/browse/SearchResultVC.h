/*
 * Declares a page controller that ties three shared objects together: a table controller, a
 * container view and that container's top constraint. Search terms arrive through updateSearchTerm
 * and page changes through the two segment overrides, while the loading and layout hooks stay
 * protected. The accessors only read the fields and do not load the view, so they hand out
 * whatever is held at that moment, which is null before it is set.
 */
#pragma once
// One long result list of the search (stations, podcasts or episodes), a page of the tab
// root's results: it runs the list's search and starts and stops the list with the page.
#include <memory>
#include <optional>
#include <string>

#include "toolkit/PagingSegmentedDelegate.h"
#include "ui/ViewController.h"

namespace ui {
class LayoutConstraint;
class View;
}  // namespace ui

namespace tunora {

class PlayableTableVC;
class SegmentedSearchTVC;

class SearchResultVC : public ui::ViewController, public PagingSegmentedDelegate {
public:
    using Ptr = std::shared_ptr<SearchResultVC>;
    static constexpr const char* kScene = "SearchResultVC";
    SearchResultVC();
    ~SearchResultVC() override;
    const char* className() const override { return "SearchResultVC"; }

    const std::shared_ptr<PlayableTableVC>& resultVC() const { return resultVC_; }
    const std::shared_ptr<ui::View>& resultContainer() const { return container_; }
    const std::shared_ptr<ui::LayoutConstraint>& resultContainerTopConstraint() const {
        return top_;
    }
    std::string analyticsScreenName() const override { return analyticsScreenName_; }
    void setAnalyticsScreenName(std::string v) { analyticsScreenName_ = std::move(v); }
    const std::optional<std::string>& analyticsModule() const { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> v) { analyticsModule_ = std::move(v); }

    // Both views are borrowed for the call only; text needed later has to be copied.
    void updateSearchTerm(std::string_view term, std::string_view segment);
    void segmentDidAppear() override;
    void segmentDidDisAppear() override;

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    // Hands out a raw pointer, so the page takes no share in the tab root's lifetime.
    SegmentedSearchTVC* owningTabRoot() const;
    std::shared_ptr<PlayableTableVC> resultVC_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::LayoutConstraint> top_;
    std::string analyticsScreenName_;
    std::optional<std::string> analyticsModule_;
};

}  // namespace tunora
