/*
 * Declares a controller that is configured through its setters and then activated, either by its
 * own appearance callbacks or by a segmented parent. Activation leads to a tag list being read and
 * cached, and the overridden data source and layout methods work from that cache and the current
 * view width. Observer tokens live from activation to deactivation, while the lifetime token
 * covers the whole object.
 */
#pragma once
// The tags of one category as a grid of tiles, three rows deep, under a header with the
// category's name and "show all". A tile opens the station list of its tag; the header the
// full A-to-Z tag list.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "ui/CollectionViewController.h"
#include "ui/CollectionViewFlowLayout.h"

namespace ui {
class ActivityIndicatorView;
class LayoutConstraint;
}  // namespace ui

namespace tunora {

class TileModuleViewController : public ui::CollectionViewController,
                                 public ui::CollectionViewDelegateFlowLayout {
public:
    using Ptr = std::shared_ptr<TileModuleViewController>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "TileModuleViewController";
    static constexpr double kTileHeight = 84;
    // Used for the gaps between tiles and for the side and bottom insets, so the tile width
    // calculation depends on it.
    static constexpr double kSpacing = 12;

    TileModuleViewController();
    ~TileModuleViewController() override;
    const char* className() const override { return "TileModuleViewController"; }
    static void registerScenes();
    static Ptr instantiate();

    const std::string& tagCategory() const { return tagCategory_; }
    // The category doubles as the user defaults key of the tag array. Set it before activation,
    // since changing it does not discard a list already loaded.
    void setTagCategory(std::string v) { tagCategory_ = std::move(v); }
    const std::string& tagType() const { return tagType_; }
    void setTagType(std::string v) { tagType_ = std::move(v); }
    unsigned long moduleContentType() const { return moduleContentType_; }
    void setModuleContentType(unsigned long v) { moduleContentType_ = v; }
    const std::optional<std::string>& systemName() const { return systemName_; }
    void setSystemName(std::optional<std::string> v) { systemName_ = std::move(v); }
    const std::optional<std::string>& analyticsModule() const { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> v) { analyticsModule_ = std::move(v); }
    bool isPartOfSegmentedController() const { return partOfSegmented_; }
    // When true, appearing and disappearing no longer activate or deactivate the grid.
    void setIsPartOfSegmentedController(bool v) { partOfSegmented_ = v; }
    bool adjustNavBarHeightForPush() const { return adjustNavBar_; }
    void setAdjustNavBarHeightForPush(bool v) { adjustNavBar_ = v; }

    // Nil until a stored array has been read, and again briefly while short lists are refreshed.
    const foundation::Value& tagList() const { return tagList_; }
    // Null if the tags were already stored at activation. Once made, the spinner is kept after it
    // stops.
    ui::ActivityIndicatorView* activityIndicator() const { return spinner_.get(); }

    void activateController();
    void deactivateController();
    // Reads the stored tags unless a list is already held; call it again only after tagList_ is
    // reset if fresh data is wanted.
    void setupForTagList();
    long itemCountPerRowForCurrentViewSize();
    void handleHeaderTap();

    long numberOfItemsInSection(ui::CollectionView&, long section) override;
    ui::CollectionViewCell::Ptr cellForItemAtIndexPath(ui::CollectionView&,
                                                       const ui::IndexPath&) override;
    ui::CollectionReusableView::Ptr viewForSupplementaryElementOfKind(
        ui::CollectionView&, const std::string& kind, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    ui::Size sizeForItemAtIndexPath(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                    const ui::IndexPath&) override;
    ui::Size referenceSizeForHeaderInSection(ui::CollectionView&, ui::CollectionViewFlowLayout&,
                                             long) override;

protected:
    // Whether a new set of short lists re-reads the tags (the grid of podcast categories
    // keeps the list it read first).
    virtual bool reloadsOnShortListsUpdate() const { return true; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

private:
    void push(const ui::ViewController::Ptr& screen);
    std::string categoryTitle() const;

    std::string tagCategory_, tagType_;
    unsigned long moduleContentType_ = 0;
    // The system name goes along with the analytics action for both tile and header taps.
    std::optional<std::string> systemName_, analyticsModule_;
    bool partOfSegmented_ = false, adjustNavBar_ = false;
    foundation::Value tagList_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    // Tokens of the current activation; empty while deactivated.
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<ui::LayoutConstraint> containerViewHeightConstraint_;
    // Not owned; kept together with the height constraint between layout passes.
    ui::View* constrainedSuperview_ = nullptr;
    // This object holds the only strong reference and callbacks keep weak ones, so expiry means
    // the controller is being destroyed. The stored value is irrelevant.
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>(0);
};

}  // namespace tunora
