#pragma once
// Items in sections placed by a layout object on a scroll view. Only the elements in view
// (plus a margin) have views; cells and supplementary views leaving it are queued for
// reuse by identifier. The layout's snap hook decides where flicks come to rest.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/CollectionViewCell.h"
#include "ui/CollectionViewLayout.h"
#include "ui/IndexPath.h"
#include "ui/ScrollView.h"

namespace ui {

class CollectionView;

class CollectionViewDataSource : public DelegateBase {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual long numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual long numberOfItemsInSection(CollectionView&, long section) = 0;
    virtual CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView&, const IndexPath&) = 0;
    virtual CollectionReusableView::Ptr viewForSupplementaryElementOfKind(CollectionView&,
                                                                          const std::string&,
                                                                          const IndexPath&) {
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

enum class CollectionViewScrollPosition {
    None,
    Top,
    CenteredVertically,
    Bottom,
    Left,
    CenteredHorizontally,
    Right
};

class CollectionView : public ScrollView {
public:
    using Ptr = std::shared_ptr<CollectionView>;
    using CellFactory = std::function<CollectionViewCell::Ptr(const std::string& identifier)>;
    using SupplementaryFactory =
        std::function<CollectionReusableView::Ptr(const std::string& identifier)>;

    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;
    const char* className() const override { return "CollectionView"; }

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    // Not owned. The delegate is also the scroll view's; a delegate that is also a
    // CollectionViewDelegateFlowLayout gives the flow layout its sizes.
    CollectionViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* collectionDelegate() const { return collectionDelegate_.get(); }
    void setCollectionDelegate(CollectionViewDelegate* delegate);

    void registerCell(const std::string& identifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   SupplementaryFactory factory);
    CollectionViewCell::Ptr dequeueReusableCell(const std::string& identifier, const IndexPath&);
    CollectionReusableView::Ptr dequeueReusableSupplementaryView(const std::string& kind,
                                                                 const std::string& identifier,
                                                                 const IndexPath&);

    void reloadData();
    long numberOfSections() const;
    long numberOfItemsInSection(long section) const;

    CollectionViewCell::Ptr cellForItemAtIndexPath(const IndexPath& ip) const;
    std::vector<CollectionViewCell::Ptr> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    CollectionReusableView::Ptr supplementaryView(const std::string& kind,
                                                  const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const IndexPath& ip);
    void scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition position,
                                 bool animated);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool v) { allowsSelection_ = v; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool v) { allowsMultiple_ = v; }
    std::vector<IndexPath> indexPathsForSelectedItems() const {
        return {selected_.begin(), selected_.end()};
    }
    void selectItemAtIndexPath(const IndexPath& ip, bool animated,
                               CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);

    // Updates are checked against the data source's new counts; a mismatch is logged and
    // the collection reloads. The completion runs on the run loop after the animation.
    void performBatchUpdates(const std::function<void()>& updates,
                             std::function<void(bool)> completion = {});
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& ips);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& ips);
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>& ips);
    void moveItemAtIndexPath(const IndexPath& from, const IndexPath& to);
    void insertSections(const std::vector<long>& sections);
    void deleteSections(const std::vector<long>& sections);
    // Every item of the sections gets a new cell (and is measured again).
    void reloadSections(const std::vector<long>& sections);

    // For layouts with self-sizing items: the size the item's cell asks for by its
    // constraints (or sizeThatFits), `estimate` when it asks for none. Measured once per
    // item until the item, its section or the collection reloads.
    Size fittingSizeForItemAtIndexPath(const IndexPath& ip, Size estimate);
    static constexpr double kUpdateAnimationDuration = 0.3;

    void layoutSubviews() override;
    void setBounds(const Rect& bounds) override;
    void boundsSizeDidChange(Size oldSize) override;
    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesCancelled(const std::vector<Touch*>& touches, const Event& event) override;

    static constexpr double kPrefetchMargin = 50;

protected:
    Point targetContentOffsetForDragEnd(Point proposed, Point velocity) override;

private:
    struct Updates;
    using SupplementaryKey = std::pair<std::string, IndexPath>;
    void loadCounts();
    void realize();
    void userSelect(const IndexPath& ip);
    void applyUpdates(std::unique_ptr<Updates> updates);

    std::shared_ptr<CollectionViewLayout> layout_;
    DelegateRef<CollectionViewDataSource> dataSource_;
    DelegateRef<CollectionViewDelegate> collectionDelegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, SupplementaryFactory> supplementaryFactories_;  // kind + "/" + id
    std::map<std::string, std::vector<CollectionReusableView::Ptr>> queue_;
    std::vector<long> counts_;
    bool countsLoaded_ = false;
    std::map<IndexPath, CollectionViewCell::Ptr> cells_;
    // Cells the last reload queued but left in the view, and the items they showed.
    std::vector<std::weak_ptr<CollectionViewCell>> parked_;
    std::map<const CollectionReusableView*, IndexPath> reloadedFrom_;
    std::map<SupplementaryKey, CollectionReusableView::Ptr> supplementary_;
    std::set<IndexPath> selected_;
    std::map<IndexPath, Size> fitted_;
    std::optional<IndexPath> highlighted_;
    bool allowsSelection_ = true, allowsMultiple_ = false;
    int updateDepth_ = 0;
    bool animatingUpdate_ = false;
    std::unique_ptr<Updates> updates_;
};

}  // namespace ui
