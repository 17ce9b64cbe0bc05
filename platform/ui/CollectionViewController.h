#pragma once
// A controller whose view is a collection view with the given layout and which is its
// data source and delegate; subclasses answer the questions.
#include <memory>

#include "ui/CollectionView.h"
#include "ui/CollectionViewLayout.h"
#include "ui/ViewController.h"

namespace ui {

class CollectionViewController : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegate {
public:
    using Ptr = std::shared_ptr<CollectionViewController>;
    // A flow layout when none is given.
    explicit CollectionViewController(std::shared_ptr<CollectionViewLayout> layout = nullptr);
    const char* className() const override { return "CollectionViewController"; }

    CollectionView& collectionView();
    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    // The selected items are deselected each time the view will appear.
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    long numberOfItemsInSection(CollectionView&, long) override { return 0; }
    CollectionViewCell::Ptr cellForItemAtIndexPath(CollectionView&, const IndexPath&) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<CollectionViewLayout> layout_;
    bool clearsSelection_ = true;
};

}  // namespace ui
